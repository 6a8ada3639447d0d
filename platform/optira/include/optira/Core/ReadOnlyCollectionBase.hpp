/*
 * Holds a vector of items that public callers can index, search, iterate and archive but not
 * alter. Item passes its index through throwIfBadIndex, which measures it against Count, while
 * Contains relies on IndexOf. Contents arrive through serialize when loading, or from a derived
 * class through the protected members, and neither SetItems nor Items announces a change.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <plix/ICollection.hpp>

#include <optira/Core/CollectionBase.hpp>

namespace Zorvex::Optira::Implementation {

// An ordered list of T that offers no change: the items are set only by
// loading, or by a derived class through SetItems. No events, no flags.
template <typename T>
class ReadOnlyCollectionBase : public ShareableBase,
                               public virtual Plix::IReadOnlyCollection<T>,
                               public virtual Meta::IHaveFakePropertyMeta {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    ReadOnlyCollectionBase() = default;
    ~ReadOnlyCollectionBase() override = default;

    virtual std::int64_t Capacity() const { return static_cast<std::int64_t>(items_.capacity()); }
    virtual bool IsReadOnly() const { return true; }
    virtual bool Contains(const T& item) const { return IndexOf(item) >= 0; }
    virtual int IndexOf(const T& item) const
    {
        // Linear scan by ItemEquals, so with duplicates the lowest index wins: for items a, b, b a
        // search for b gives 1.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (CollectionDetail::ItemEquals(items_[i], item)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    virtual void throwIfBadIndex(int index) const
    {
        // Valid indexes run from 0 to Count() - 1: with three items, -1 and 3 both throw, and an
        // empty collection refuses every index.
        if (index < 0 || index >= Count()) {
            ThrowInvalidCollectionIndexException();
        }
    }

    int Count() const override { return static_cast<int>(items_.size()); }
    T Item(int index) const override
    {
        // Must come before the access, because the vector's operator[] does no range check of its
        // own.
        throwIfBadIndex(index);
        return items_[static_cast<std::size_t>(index)];
    }

    std::string ToString() const override { return "ReadOnlyCollectionBase"; }

    // The no-argument methods, then one read-only property per item.
    Meta::FakePropertyListPtr GetFakeProperties() const override
    {
        return CollectionDetail::AddIndexedFakeProperties(this->get_type(), Count(), rttr::type::get<T>(), false);
    }

    const std::vector<T>& GetDataC() const noexcept { return items_; }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (CollectionDetail::IsLoading<Archive>()) {
            // Checked before anything is read, so a mismatch that throws leaves the items
            // untouched.
            CheckSerializationVersionMismatch(version, 1, "ReadOnlyCollectionBase::serialize()");
            ar(cereal::base_class<ShareableBase>(this));
            cereal::size_type count = 0;
            ar(cereal::make_size_tag(count));
            CollectionDetail::LoadItems(ar, items_, count);
        } else {
            ar(cereal::base_class<ShareableBase>(this));
            CollectionDetail::SaveItems(ar, items_);
        }
    }

protected:
    // Replaces the items; raises nothing.
    void SetItems(std::vector<T> items) { items_ = std::move(items); }
    // Gives derived classes the stored vector itself; adding or removing items can invalidate
    // iterators obtained from begin() and end().
    std::vector<T>& Items() noexcept { return items_; }

private:
    std::vector<T> items_;

    RTTR_ENABLE(ShareableBase, Plix::IReadOnlyCollection<T>, Meta::IHaveFakePropertyMeta)
};

} // namespace Zorvex::Optira::Implementation
