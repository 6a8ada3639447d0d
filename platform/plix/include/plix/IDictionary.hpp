/*
 * Abstract contracts for a keyed container that can be observed, split like the collection ones
 * into reading, events and a mutating interface that derives from both. Storage and the raising of
 * events are left to the implementing class.
 */
#pragma once

#include <vector>

#include <rttr/type>

#include <plix/Event.hpp>
#include <plix/ICollection.hpp>

namespace Zorvex::Plix {

// Read access by key. `TryGetValue` leaves `value` untouched when the key is missing.
template <typename K, typename V>
class IReadOnlyDictionary : public virtual ICountable {
public:
    virtual bool ContainsKey(const K& key) const = 0;
    virtual bool TryGetValue(const K& key, V& value) const = 0;
    virtual V ItemByKey(const K& key) const = 0;
    // Returned by value, so the caller may change the dictionary while looping over the keys.
    virtual std::vector<K> Keys() const = 0;

    RTTR_ENABLE(ICountable)
};

template <typename K, typename V>
class IDictionaryEvents {
public:
    virtual ~IDictionaryEvents() = default;
    // Handlers receive references, so one that needs the key or value later must copy it.
    virtual Event<const K&, const V&>& AddingEvent() = 0;
    virtual Event<const K&, const V&>& AddedEvent() = 0;
    virtual Event<const K&, const V&>& RemovingEvent() = 0;
    virtual Event<const K&, const V&>& RemovedEvent() = 0;
    virtual Event<>& ClearingEvent() = 0;
    virtual Event<>& ClearedEvent() = 0;

    RTTR_ENABLE()
};

template <typename K, typename V>
class IDictionary : public virtual IReadOnlyDictionary<K, V>, public virtual IDictionaryEvents<K, V> {
public:
    virtual void Add(const K& key, const V& value) = 0;
    virtual bool RemoveKey(const K& key) = 0;
    virtual void setItemByKey(const K& key, const V& value) = 0;
    virtual void Clear() = 0;

    RTTR_ENABLE(IReadOnlyDictionary<K, V>, IDictionaryEvents<K, V>)
};

} // namespace Zorvex::Plix
