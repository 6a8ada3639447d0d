/*
 * Abstract contracts for an indexed collection that can be observed: reading, change events and
 * mutation are separate interfaces, joined by the last one. Nothing here stores items or raises
 * events; that is left to the implementing class.
 */
#pragma once

#include <rttr/type>

#include <plix/Event.hpp>

namespace Zorvex::Plix {

class ICountable {
public:
    virtual ~ICountable() = default;
    virtual int Count() const = 0;

    RTTR_ENABLE()
};

// Virtual inheritance leaves a single ICountable in a class that reaches it along several paths,
// so Count stays unambiguous.
template <typename T>
class IReadOnlyCollection : public virtual ICountable {
public:
    virtual T Item(int index) const = 0;

    RTTR_ENABLE(ICountable)
};

template <typename T>
class ICollectionEvents {
public:
    virtual ~ICollectionEvents() = default;
    // Event cannot be copied, so these accessors hand out references; the implementer must keep
    // the events alive while callers use them.
    virtual Event<>& ClearingEvent() = 0;
    virtual Event<>& ClearedEvent() = 0;
    virtual Event<int, const T&>& InsertingItemEvent() = 0;
    virtual Event<int, const T&>& InsertedItemEvent() = 0;
    virtual Event<int, int>& MovingItemEvent() = 0;
    virtual Event<int, int>& MovedItemEvent() = 0;
    virtual Event<int, const T&>& RemovingItemEvent() = 0;
    virtual Event<int, const T&>& RemovedItemEvent() = 0;
    virtual Event<int, const T&, const T&>& ReplacingItemEvent() = 0;
    virtual Event<int, const T&, const T&>& ReplacedItemEvent() = 0;

    RTTR_ENABLE()
};

template <typename T>
class ICollection : public virtual IReadOnlyCollection<T>, public virtual ICollectionEvents<T> {
public:
    virtual void Add(const T& item) = 0;
    virtual bool Contains(const T& item) const = 0;
    virtual int IndexOf(const T& item) const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual void setItem(int index, const T& value) = 0;
    virtual void Clear() = 0;
    virtual void Insert(int index, const T& item) = 0;
    virtual void Move(int fromIndex, int toIndex) = 0;
    virtual bool Remove(const T& item) = 0;
    virtual void RemoveAt(int index) = 0;

    RTTR_ENABLE(IReadOnlyCollection<T>, ICollectionEvents<T>)
};

} // namespace Zorvex::Plix
