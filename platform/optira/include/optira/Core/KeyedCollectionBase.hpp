#pragma once

#include <cstdint>
#include <vector>

#include <plix/IDictionary.hpp>

#include <optira/Core/CollectionBase.hpp>

namespace Zorvex::Optira::Implementation {

// A collection whose items also answer by key. The key of an item comes from
// GetKeyForItem and is looked up anew on every query, so an item whose key
// changes is found under its new key. With several items of one key the
// first one in collection order answers.
template <typename K, typename V>
class KeyedCollectionBase : public CollectionBase<V>, public virtual Plix::IReadOnlyDictionary<K, V> {
public:
    KeyedCollectionBase() = default;
    KeyedCollectionBase(std::initializer_list<V> items) : CollectionBase<V>(items) {}
    ~KeyedCollectionBase() override = default;

    virtual K GetKeyForItem(const V& item) const = 0;

    int Count() const override { return CollectionBase<V>::Count(); }

    bool ContainsKey(const K& key) const override { return IndexOfKey(key) >= 0; }

    bool TryGetValue(const K& key, V& value) const override
    {
        const int index = IndexOfKey(key);
        if (index < 0) {
            return false;
        }
        value = this->GetDataC()[static_cast<std::size_t>(index)];
        return true;
    }

    // Throws ArgumentException when no item has the key.
    V ItemByKey(const K& key) const override
    {
        const int index = IndexOfKey(key);
        if (index < 0) {
            throw ArgumentException("The given key was not present in the collection.");
        }
        return this->GetDataC()[static_cast<std::size_t>(index)];
    }

    // The keys of the items in collection order.
    std::vector<K> Keys() const override
    {
        std::vector<K> keys;
        keys.reserve(this->GetDataC().size());
        for (const V& item : this->GetDataC()) {
            keys.push_back(GetKeyForItem(item));
        }
        return keys;
    }

    // Index of the first item with the key, or -1.
    int IndexOfKey(const K& key) const
    {
        const auto& items = this->GetDataC();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (GetKeyForItem(items[i]) == key) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Only the CollectionBase part is stored.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t)
    {
        ar(cereal::base_class<CollectionBase<V>>(this));
    }

    RTTR_ENABLE(CollectionBase<V>, Plix::IReadOnlyDictionary<K, V>)
};

} // namespace Zorvex::Optira::Implementation
