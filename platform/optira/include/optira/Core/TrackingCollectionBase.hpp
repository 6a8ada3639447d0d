#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <plix/IDictionary.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ITrackingCollectionTrackedItem.hpp>

namespace Zorvex::Optira::Implementation {

namespace TrackingDetail {
// Messages of the refusals, shared by every instance.
ZORVEX_OPTIRA_CORE_API extern const std::string RkItemNull;
ZORVEX_OPTIRA_CORE_API extern const std::string RkItemAlreadyHere;
ZORVEX_OPTIRA_CORE_API extern const std::string RkItemHasParent;
ZORVEX_OPTIRA_CORE_API extern const std::string RkNoItemWithName;

// Tells values met for the first time from repeats: up to kFew values by a scan of those
// kept (a tool's few pins need no hash set), more through a hash set.
template <class K>
class FirstMeetings {
public:
    static constexpr std::size_t kFew = 8;
    // `expected`: how many values may be met for the first time at most.
    explicit FirstMeetings(std::size_t expected) : few_(expected <= kFew)
    {
        if (!few_) {
            met_.reserve(expected);
        }
    }
    // True when `value` was not met before; it is kept then (and may be moved from).
    bool Meet(K& value)
    {
        if (!few_) {
            return met_.insert(value).second;
        }
        if (std::find(kept_, kept_ + count_, value) != kept_ + count_) {
            return false;
        }
        kept_[count_++] = std::move(value);
        return true;
    }

private:
    bool few_;
    K kept_[kFew];
    std::size_t count_ = 0;
    std::unordered_set<K> met_;
};

} // namespace TrackingDetail

// A collection of tracked items (tools, pins) with a name- and ID-keyed view.
// It is the parent of its items and refuses an item that already belongs to
// a collection, or that it holds already. Names are looked up anew on every
// query; with several items of one name the first in collection order answers.
template <typename T>
class TrackingCollectionBase : public CollectionBase<T>, public virtual Plix::IReadOnlyDictionary<std::string, T> {
public:
    TrackingCollectionBase() = default;
    ~TrackingCollectionBase() override = default;

    virtual void setParent(const IObjectPtr& parent) { parent_ = parent; }
    IObjectPtr Parent() const { return parent_.lock(); }

    // IReadOnlyDictionary by name.
    bool ContainsKey(const std::string& name) const override { return IndexOfName(name) >= 0; }
    bool TryGetValue(const std::string& name, T& value) const override
    {
        const int index = IndexOfName(name);
        if (index < 0) {
            return false;
        }
        value = this->GetDataC()[static_cast<std::size_t>(index)];
        return true;
    }
    // Throws ArgumentException when no item has that name.
    T ItemByKey(const std::string& name) const override
    {
        const int index = IndexOfName(name);
        if (index < 0) {
            throw ArgumentException(RkNoItemWithNameText(name));
        }
        return this->GetDataC()[static_cast<std::size_t>(index)];
    }
    // The distinct names in collection order.
    std::vector<std::string> Keys() const override
    {
        std::vector<std::string> keys;
        std::unordered_set<std::string> seen;
        for (const T& item : this->GetDataC()) {
            if (item && seen.insert(item->Name()).second) {
                keys.push_back(item->Name());
            }
        }
        return keys;
    }
    int Count() const override { return CollectionBase<T>::Count(); }

    // Index of the first item with this name, or -1.
    int IndexOfName(const std::string& name) const
    {
        const auto& items = this->GetDataC();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] && items[i]->Name() == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The item with this ID, empty when none.
    T ItemByID(const std::string& id) const
    {
        for (const T& item : this->GetDataC()) {
            if (item && item->ID() == id) {
                return item;
            }
        }
        return T();
    }

    // Gives a new ID to every item whose ID is empty or repeats the ID of an
    // earlier item, so that IDs identify the items of the collection.
    void ReInitNamesAndIDs()
    {
        const auto& items = this->GetDataC();
        TrackingDetail::FirstMeetings<std::string> ids(items.size());
        for (const T& item : items) {
            if (!item) {
                continue;
            }
            std::string id = item->ID();
            while (id.empty() || !ids.Meet(id)) {
                item->ReGuid();
                id = item->ID();
            }
        }
    }

    // Stored: the ChangedEventShareableBase part, the item count, the items.
    // Loading places the items directly (no event), refuses what an insert
    // would refuse (an item twice, an item of another collection) with
    // SerializationException, then ReInitNamesAndIDs and OnItemLoaded for
    // each item in order.
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (CollectionDetail::IsLoading<Ar>()) {
            CheckSerializationVersionMismatch(version, 1, "TrackingCollectionBase<>::serialize()");
            ar(cereal::base_class<ChangedEventShareableBase>(this));
            cereal::size_type count = 0;
            ar(cereal::make_size_tag(count));
            CollectionDetail::LoadItems(ar, this->Items(), count);
            ThrowIfLoadedItemsCannotBeAdopted();
            ReInitNamesAndIDs();
            for (std::size_t i = 0; i < this->GetDataC().size(); ++i) {
                const T item = this->GetDataC()[i];
                OnItemLoaded(item);
            }
        } else {
            ar(cereal::base_class<ChangedEventShareableBase>(this));
            CollectionDetail::SaveItems(ar, this->GetDataC());
        }
    }

protected:
    // Called once per item, in order, after loading: adopts the item.
    virtual void OnItemLoaded(const T& item)
    {
        if (item) {
            Attach(item);
        }
    }
    // Called after an item joined the collection (its parent is set) and after
    // one left it (its parent is cleared).
    virtual void OnItemAttached(const T&) {}
    virtual void OnItemDetached(const T&) {}

    // Refuses items that belong elsewhere or are here already, then raises the event.
    void OnInsertingItem(int index, const T& item) override
    {
        ThrowIfCannotAdopt(item);
        CollectionBase<T>::OnInsertingItem(index, item);
    }
    void OnInsertedItem(int index, const T& item) override
    {
        Attach(item);
        CollectionBase<T>::OnInsertedItem(index, item);
    }
    void OnRemovedItem(int index, const T& item) override
    {
        Detach(item);
        CollectionBase<T>::OnRemovedItem(index, item);
    }
    void OnReplacingItem(int index, const T& oldItem, const T& newItem) override
    {
        if (oldItem.get() != newItem.get()) {
            ThrowIfCannotAdopt(newItem);
        }
        CollectionBase<T>::OnReplacingItem(index, oldItem, newItem);
    }
    void OnReplacedItem(int index, const T& oldItem, const T& newItem) override
    {
        if (oldItem.get() != newItem.get()) {
            Detach(oldItem);
            Attach(newItem);
        }
        CollectionBase<T>::OnReplacedItem(index, oldItem, newItem);
    }
    void OnClearing() override
    {
        CollectionBase<T>::OnClearing();
        clearing_ = this->GetDataC();
    }
    void OnCleared() override
    {
        std::vector<T> released;
        released.swap(clearing_);
        for (const T& item : released) {
            Detach(item);
        }
        CollectionBase<T>::OnCleared();
    }

    // The collection as a shared object; empty when it is not held by a shared pointer.
    IObjectPtr SelfObject() const
    {
        return std::const_pointer_cast<ShareableBase>(this->weak_from_this().lock());
    }

private:
    static std::string RkNoItemWithNameText(const std::string& name)
    {
        std::string text = TrackingDetail::RkNoItemWithName;
        const auto at = text.find("%1");
        if (at != std::string::npos) {
            text.replace(at, 2, name);
        }
        return text;
    }

    void ThrowIfCannotAdopt(const T& item) const
    {
        if (!item) {
            throw ArgumentNullException(TrackingDetail::RkItemNull);
        }
        if (this->Contains(item)) {
            throw InvalidOperationException(TrackingDetail::RkItemAlreadyHere);
        }
        if (item->Parent()) {
            throw InvalidOperationException(TrackingDetail::RkItemHasParent);
        }
    }

    void ThrowIfLoadedItemsCannotBeAdopted() const
    {
        const auto& items = this->GetDataC();
        TrackingDetail::FirstMeetings<const void*> seen(items.size());
        for (const T& item : items) {
            if (!item) {
                continue;
            }
            const void* identity = item.get();
            if (!seen.Meet(identity)) {
                throw SerializationException(TrackingDetail::RkItemAlreadyHere);
            }
            if (item->Parent()) {
                throw SerializationException(TrackingDetail::RkItemHasParent);
            }
        }
    }

    void Attach(const T& item)
    {
        if (!item) {
            return;
        }
        item->setParent(SelfObject());
        OnItemAttached(item);
    }

    void Detach(const T& item)
    {
        if (!item) {
            return;
        }
        const IObjectPtr parent = item->Parent();
        if (parent && parent.get() == static_cast<const IObject*>(this)) {
            item->setParent(IObjectPtr());
        }
        OnItemDetached(item);
    }

    std::weak_ptr<IObject> parent_;
    std::vector<T> clearing_;

    RTTR_ENABLE(CollectionBase<T>, Plix::IReadOnlyDictionary<std::string, T>)
};

} // namespace Zorvex::Optira::Implementation
