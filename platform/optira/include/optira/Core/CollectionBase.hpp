/*
 * Keeps a list of values in a vector and announces changes made through its public mutators. A
 * mutator checks its index, copies the values it will report, calls the -ing hook, edits the
 * vector, then calls the -ed hook, which raises its event and passes change flags to OnChanged.
 * The free functions in CollectionDetail decide by item type how items are compared, written and
 * read, so the class template itself has no special cases for strings, variants or shared
 * pointers. Saving and loading go through serialize, which works on the vector directly and raises
 * none of the item events. Derived classes can override the hooks or reach the vector through
 * Items().
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <cereal/cereal.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <plix/Event.hpp>
#include <plix/ICollection.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/VariantArchive.hpp>

namespace Zorvex::Optira::Implementation {

namespace CollectionDetail {

// Picks the pointer branch in ItemEquals. The match is on the exact type, so weak or raw pointers
// fall through to operator==.
template <typename T>
struct is_shared_ptr : std::false_type {};
template <typename T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};

// Item identity: shared pointers by the object they point to, other values by value.
template <typename T>
bool ItemEquals(const T& left, const T& right)
{
    // Two pointers to separate objects with equal contents count as different, while two empty
    // pointers count as equal. IndexOf, Contains and Remove all inherit this rule.
    if constexpr (is_shared_ptr<T>::value) {
        return left.get() == right.get();
    } else if constexpr (std::is_same_v<T, rttr::variant>) {
        return RttrUtils::VariantEqual(left, right);
    } else {
        return left == right;
    }
}

using VariantLoader = void (*)(cereal::PortableBinaryInputArchive&, rttr::variant&);

// The loader of one stored variant value; installed by the module that reads
// variant collections. Without one, the core's LoadVariantRecord reads them.
ZORVEX_OPTIRA_CORE_API void SetVariantLoader(VariantLoader loader);
ZORVEX_OPTIRA_CORE_API VariantLoader GetVariantLoader();

// LoadItem must mirror this function branch by branch: the stream holds no type tag written here,
// so a change to the form on one side alone makes stored collections unreadable.
template <typename T>
void SaveItem(cereal::PortableBinaryOutputArchive& ar, const T& item)
{
    if constexpr (std::is_same_v<T, std::string>) {
        Archive::String(ar, item);
    } else if constexpr (std::is_same_v<T, rttr::variant>) {
        SaveVariant(ar, item);
    } else {
        ar(item);
    }
}

template <typename T>
void LoadItem(cereal::PortableBinaryInputArchive& ar, T& item)
{
    if constexpr (std::is_same_v<T, std::string>) {
        Archive::LoadString(ar, item);
    } else if constexpr (std::is_same_v<T, rttr::variant>) {
        // The loader is looked up for each item, so one installed later applies to the next
        // variant read, and a null one selects LoadVariantRecord.
        const VariantLoader loader = GetVariantLoader();
        (loader != nullptr ? loader : &LoadVariantRecord)(ar, item);
    } else {
        ar(item);
    }
}

// Loads `count` items over `items`. Existing items are assigned in place;
// further ones are appended one at a time as they are read, so a forged count
// ends at the end of the stream instead of in one huge allocation.
template <typename T>
void LoadItems(cereal::PortableBinaryInputArchive& ar, std::vector<T>& items, std::uint64_t count)
{
    // Surplus items are dropped first, so the list ends with exactly `count` items. With 5 present
    // and a count of 3, the last two go and the other three are overwritten.
    if (count < items.size()) {
        items.resize(static_cast<std::size_t>(count));
    }
    // Room for what a stored count may ask without trusting it for a large allocation.
    constexpr std::uint64_t kTrustedCount = 1024;
    // Only the first 1024 slots are reserved up front: a count of 5000 reserves 1024, and the
    // vector grows by itself beyond that as items really arrive. A larger existing capacity is
    // kept, since reserve does not shrink.
    items.reserve(static_cast<std::size_t>(std::min(count, kTrustedCount)));
    for (std::uint64_t i = 0; i < count; ++i) {
        // With 3 items present and a count of 5, indices 0 to 2 are overwritten and 3 and 4 are
        // appended first, then filled. If a read throws, the items read so far stay in the list.
        if (i >= items.size()) {
            items.emplace_back();
        }
        LoadItem(ar, items[static_cast<std::size_t>(i)]);
    }
}

template <typename T>
void SaveItems(cereal::PortableBinaryOutputArchive& ar, const std::vector<T>& items)
{
    // The count goes ahead of the items because serialize has to read it before it can call
    // LoadItems.
    ar(cereal::make_size_tag(static_cast<cereal::size_type>(items.size())));
    for (const auto& item : items) {
        SaveItem(ar, item);
    }
}

// Evaluated at compile time so that serialize can discard the branch for the other direction,
// which would not compile: LoadItems takes an input archive and SaveItems an output one. The
// template parameter hides the Archive namespace here.
template <class Archive>
constexpr bool IsLoading()
{
    return std::is_base_of_v<cereal::detail::InputArchiveBase, Archive>;
}

// One fake property per item index, served by "Item" (and "setItem").
ZORVEX_OPTIRA_CORE_API Meta::FakePropertyListPtr AddIndexedFakeProperties(const rttr::type& dynamicType, int count,
                                                                        const rttr::type& itemType, bool lookForSetter);

} // namespace CollectionDetail

// An ordered, observable list of T: -ing events before a change, -ed events
// after it, then the change flags SfItem and SfCount.
template <typename T>
class CollectionBase : public ChangedEventShareableBase,
                       public virtual Plix::ICollection<T>,
                       public virtual Meta::IHaveFakePropertyMeta {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    // The flags are bits and are combined with |. Insert, remove and clear report both (3); a move
    // or a replacement leaves the count alone and reports SfItem only.
    static constexpr std::int64_t SfItem = 1;
    static constexpr std::int64_t SfCount = 2;

    CollectionBase() = default;
    CollectionBase(std::initializer_list<T> items) : items_(items) {}
    // During construction the virtual call reaches this class's Reserve, not an override in a
    // derived class.
    explicit CollectionBase(std::int64_t capacity) { Reserve(capacity); }
    CollectionBase(const CollectionBase&) = delete;
    CollectionBase& operator=(const CollectionBase&) = delete;
    ~CollectionBase() override = default;

    virtual void Reserve(std::int64_t minimumCapacity)
    {
        // A negative capacity turns into a huge unsigned number (-1 becomes 2^64 - 1), so it fails
        // the max_size test below and throws length_error instead of being ignored.
        const auto wanted = static_cast<std::uint64_t>(minimumCapacity);
        if (wanted <= items_.capacity()) {
            return;
        }
        if (wanted > items_.max_size()) {
            throw std::length_error("vector too long");
        }
        items_.reserve(static_cast<std::size_t>(wanted));
    }

    // ICountable / IReadOnlyCollection
    int Count() const override { return static_cast<int>(items_.size()); }
    // Returns a copy, so assigning to the result does not alter the list; setItem does that. For
    // shared pointers the copy still refers to the same object.
    T Item(int index) const override
    {
        throwIfBadIndex(index);
        return items_[static_cast<std::size_t>(index)];
    }

    // ICollection
    void Add(const T& item) override
    {
        // The argument may refer to an element of this very list, which push_back can relocate.
        // The copy keeps the value valid for the insertion and for both events.
        const T copy(item);
        const int index = Count();
        OnInsertingItem(index, copy);
        items_.push_back(copy);
        OnInsertedItem(index, copy);
    }

    void Insert(int index, const T& item) override
    {
        // Index Count() is allowed here and appends, which is why throwIfBadIndex, which rejects
        // it, is not used.
        if (index < 0 || index > Count()) {
            ThrowInvalidCollectionIndexException();
        }
        const T copy(item);
        OnInsertingItem(index, copy);
        items_.insert(items_.begin() + index, copy);
        OnInsertedItem(index, copy);
    }

    void RemoveAt(int index) override
    {
        throwIfBadIndex(index);
        // Taken before the erase because the -ed event still has to report the item once it has
        // left the vector.
        const T copy(items_[static_cast<std::size_t>(index)]);
        OnRemovingItem(index, copy);
        items_.erase(items_.begin() + index);
        OnRemovedItem(index, copy);
    }

    bool Remove(const T& item) override
    {
        // Callers may pass a reference into the list, which the erase would invalidate before
        // OnRemovedItem uses it. Only the first match is removed, and a missing item returns false
        // without raising anything.
        const T copy(item);
        const int index = IndexOf(copy);
        if (index < 0) {
            return false;
        }
        OnRemovingItem(index, copy);
        items_.erase(items_.begin() + index);
        OnRemovedItem(index, copy);
        return true;
    }

    void Move(int fromIndex, int toIndex) override
    {
        throwIfBadIndex(fromIndex);
        throwIfBadIndex(toIndex);
        // A move onto itself raises no events and no change flags.
        if (fromIndex == toIndex) {
            return;
        }
        OnMovingItem(fromIndex, toIndex);
        // toIndex is the position in the finished list, after the item has been taken out. For A B
        // C D, Move(0, 2) leaves B C D and inserts at 2, giving B C A D; Move(0, 3) finds toIndex
        // equal to the reduced size of 3 and appends, giving B C D A.
        T moved(items_[static_cast<std::size_t>(fromIndex)]);
        items_.erase(items_.begin() + fromIndex);
        if (static_cast<std::size_t>(toIndex) == items_.size()) {
            items_.push_back(std::move(moved));
        } else {
            items_.insert(items_.begin() + toIndex, std::move(moved));
        }
        OnMovedItem(fromIndex, toIndex);
    }

    void setItem(int index, const T& value) override
    {
        throwIfBadIndex(index);
        // Both values are copied so that the -ed event can report the old one after it is
        // overwritten, and the new one even if `value` refers to an element of this list. Equal
        // values are not filtered out: events are raised regardless.
        const T oldItem(items_[static_cast<std::size_t>(index)]);
        const T newItem(value);
        OnReplacingItem(index, oldItem, newItem);
        items_[static_cast<std::size_t>(index)] = newItem;
        OnReplacedItem(index, oldItem, newItem);
    }

    void Clear() override
    {
        // Runs for an empty list too, so subscribers hear of every Clear call.
        OnClearing();
        items_.clear();
        OnCleared();
    }

    bool Contains(const T& item) const override { return IndexOf(item) >= 0; }

    // Linear search from the front that returns the first match, or -1, which Contains and Remove
    // rely on.
    int IndexOf(const T& item) const override
    {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (CollectionDetail::ItemEquals(items_[i], item)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    bool IsReadOnly() const override { return false; }

    std::int64_t Capacity() const { return static_cast<std::int64_t>(items_.capacity()); }

    // ICollectionEvents
    Plix::Event<>& ClearingEvent() override { return clearingEvent_; }
    Plix::Event<>& ClearedEvent() override { return clearedEvent_; }
    Plix::Event<int, const T&>& InsertingItemEvent() override { return insertingItemEvent_; }
    Plix::Event<int, const T&>& InsertedItemEvent() override { return insertedItemEvent_; }
    Plix::Event<int, int>& MovingItemEvent() override { return movingItemEvent_; }
    Plix::Event<int, int>& MovedItemEvent() override { return movedItemEvent_; }
    Plix::Event<int, const T&>& RemovingItemEvent() override { return removingItemEvent_; }
    Plix::Event<int, const T&>& RemovedItemEvent() override { return removedItemEvent_; }
    Plix::Event<int, const T&, const T&>& ReplacingItemEvent() override { return replacingItemEvent_; }
    Plix::Event<int, const T&, const T&>& ReplacedItemEvent() override { return replacedItemEvent_; }

    // Browsing: the no-argument methods, then one property per item.
    Meta::FakePropertyListPtr GetFakeProperties() const override
    {
        // The type is the object's dynamic one, so a derived collection is described as itself.
        // The item count is the one at this call; later changes need a new list.
        return CollectionDetail::AddIndexedFakeProperties(this->get_type(), Count(), rttr::type::get<T>(), true);
    }

    // Direct read access to the items.
    const std::vector<T>& GetDataC() const noexcept { return items_; }
    // Iteration is read-only, so items cannot be replaced behind the events' back. As with any
    // vector, inserting or erasing during a loop, even from an event handler, can invalidate the
    // iterators.
    const_iterator begin() const noexcept { return items_.cbegin(); }
    const_iterator cbegin() const noexcept { return items_.cbegin(); }
    const_iterator end() const noexcept { return items_.cend(); }
    const_iterator cend() const noexcept { return items_.cend(); }
    const_reverse_iterator crbegin() const noexcept { return items_.crbegin(); }
    const_reverse_iterator crend() const noexcept { return items_.crend(); }

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (CollectionDetail::IsLoading<Archive>()) {
            // Checked before anything is read, while the list is still untouched. The reads that
            // follow must keep the order of the saving branch: base class, count, items.
            CheckSerializationVersionMismatch(version, 1, "Collection<>::serialize()");
            ar(cereal::base_class<ChangedEventShareableBase>(this));
            cereal::size_type count = 0;
            ar(cereal::make_size_tag(count));
            CollectionDetail::LoadItems(ar, items_, count);
        } else {
            ar(cereal::base_class<ChangedEventShareableBase>(this));
            CollectionDetail::SaveItems(ar, items_);
        }
    }

protected:
    // The item hooks report their flags through this one virtual, so an override sees them all.
    virtual void OnChanged(std::int64_t stateFlags) { this->OnChanged_(stateFlags); }

    virtual void OnClearing() { clearingEvent_.Raise(); }
    virtual void OnCleared()
    {
        clearedEvent_.Raise();
        OnChanged(SfItem | SfCount);
    }
    // Exceptions that leave an -ing hook stop the mutator before the vector is edited.
    virtual void OnInsertingItem(int index, const T& item)
    {
        if (insertingItemEvent_.HasSubscribers()) {
            insertingItemEvent_.Raise(index, item);
        }
    }
    // An override that does not call this version suppresses both the event and the change flags;
    // the same holds for the other -ed hooks.
    virtual void OnInsertedItem(int index, const T& item)
    {
        if (insertedItemEvent_.HasSubscribers()) {
            insertedItemEvent_.Raise(index, item);
        }
        OnChanged(SfItem | SfCount);
    }
    virtual void OnMovingItem(int fromIndex, int toIndex)
    {
        if (movingItemEvent_.HasSubscribers()) {
            movingItemEvent_.Raise(fromIndex, toIndex);
        }
    }
    virtual void OnMovedItem(int fromIndex, int toIndex)
    {
        if (movedItemEvent_.HasSubscribers()) {
            movedItemEvent_.Raise(fromIndex, toIndex);
        }
        OnChanged(SfItem);
    }
    virtual void OnRemovingItem(int index, const T& item)
    {
        if (removingItemEvent_.HasSubscribers()) {
            removingItemEvent_.Raise(index, item);
        }
    }
    virtual void OnRemovedItem(int index, const T& item)
    {
        if (removedItemEvent_.HasSubscribers()) {
            removedItemEvent_.Raise(index, item);
        }
        OnChanged(SfItem | SfCount);
    }
    virtual void OnReplacingItem(int index, const T& oldItem, const T& newItem)
    {
        if (replacingItemEvent_.HasSubscribers()) {
            replacingItemEvent_.Raise(index, oldItem, newItem);
        }
    }
    virtual void OnReplacedItem(int index, const T& oldItem, const T& newItem)
    {
        if (replacedItemEvent_.HasSubscribers()) {
            replacedItemEvent_.Raise(index, oldItem, newItem);
        }
        OnChanged(SfItem);
    }
    // Valid indices run from 0 to Count() - 1, so an empty list rejects every index.
    virtual void throwIfBadIndex(int index) const
    {
        if (index < 0 || index >= Count()) {
            ThrowInvalidCollectionIndexException();
        }
    }

    // Storage for derived collections and loaders; changes made here raise nothing.
    std::vector<T>& Items() noexcept { return items_; }

private:
    std::vector<T> items_;
    // Subscriptions are not part of the serialized state; loading into an existing collection
    // leaves them in place.
    Plix::Event<> clearingEvent_;
    Plix::Event<> clearedEvent_;
    Plix::Event<int, const T&> insertingItemEvent_;
    Plix::Event<int, const T&> insertedItemEvent_;
    Plix::Event<int, int> movingItemEvent_;
    Plix::Event<int, int> movedItemEvent_;
    Plix::Event<int, const T&> removingItemEvent_;
    Plix::Event<int, const T&> removedItemEvent_;
    Plix::Event<int, const T&, const T&> replacingItemEvent_;
    Plix::Event<int, const T&, const T&> replacedItemEvent_;

    // Tells RTTR the base classes, so its casts can follow them, and supplies the get_type() that
    // GetFakeProperties calls.
    RTTR_ENABLE(ChangedEventShareableBase, Plix::ICollection<T>, Meta::IHaveFakePropertyMeta)
};

} // namespace Zorvex::Optira::Implementation
