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
        // A tool's few pins are checked against each other without a hash set.
        const bool few = items.size() <= kFewItems;
        std::string earlier[kFewItems];
        std::size_t taken = 0;
        std::unordered_set<std::string> ids;
        if (!few) {
            ids.reserve(items.size());
        }
        // True when the ID is not taken yet; it is then taken (and `id` may be moved from).
        const auto claim = [&](std::string& id) {
            if (!few) {
                return ids.insert(id).second;
            }
            if (std::find(earlier, earlier + taken, id) != earlier + taken) {
                return false;
            }
            earlier[taken++] = std::move(id);
            return true;
        };
        for (const T& item : items) {
            if (!item) {
                continue;
            }
            std::string id = item->ID();
            while (id.empty() || !claim(id)) {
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
        const bool few = items.size() <= kFewItems;
        std::unordered_set<const void*> seen;
        if (!few) {
            seen.reserve(items.size());
        }
        for (auto at = items.begin(); at != items.end(); ++at) {
            const T& item = *at;
            if (!item) {
                continue;
            }
            const bool repeated =
                few ? std::any_of(items.begin(), at, [&item](const T& earlier) { return earlier.get() == item.get(); })
                    : !seen.insert(item.get()).second;
            if (repeated) {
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

    // Up to this many items, loading checks them against each other without a hash set.
    static constexpr std::size_t kFewItems = 8;

    std::weak_ptr<IObject> parent_;
    std::vector<T> clearing_;

    RTTR_ENABLE(CollectionBase<T>, Plix::IReadOnlyDictionary<std::string, T>)
};

} // namespace Zorvex::Optira::Implementation
