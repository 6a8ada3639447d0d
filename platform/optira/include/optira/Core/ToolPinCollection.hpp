#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/TrackingCollectionBase.hpp>

namespace Zorvex::Optira::Implementation {

// A plain ordered list of pins (query results); it does not adopt its pins.
class ZORVEX_OPTIRA_CORE_API ToolPinCollection : public CollectionBase<ToolPinPtr> {
public:
    ToolPinCollection();
    ~ToolPinCollection() override;

    std::shared_ptr<ToolPinCollection> shared_from_this();
    std::shared_ptr<const ToolPinCollection> shared_from_this() const;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (CollectionDetail::IsLoading<Ar>()) {
            CheckSerializationVersionMismatch(version, 1, "ToolPinCollection::serialize()");
        }
        ar(cereal::base_class<CollectionBase<ToolPinPtr>>(this));
    }

    RTTR_ENABLE(CollectionBase<ToolPinPtr>)
};

// A tool's Inputs or Outputs: the parent of its pins; its own parent is the tool.
class ZORVEX_OPTIRA_CORE_API ToolPinTrackingCollection : public TrackingCollectionBase<ToolPinPtr> {
public:
    ToolPinTrackingCollection();
    ~ToolPinTrackingCollection() override;

    std::shared_ptr<ToolPinTrackingCollection> shared_from_this();
    std::shared_ptr<const ToolPinTrackingCollection> shared_from_this() const;

    // The first pin whose Path is `path`, empty when none.
    ToolPinPtr ItemByPath(const std::string& path) const;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (CollectionDetail::IsLoading<Ar>()) {
            CheckSerializationVersionMismatch(version, 1, "ToolPinTrackingCollection::serialize()");
        }
        ar(cereal::base_class<TrackingCollectionBase<ToolPinPtr>>(this));
    }

    RTTR_ENABLE(TrackingCollectionBase<ToolPinPtr>)
};

} // namespace Zorvex::Optira::Implementation

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Implementation::ToolPinCollection)
ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Implementation::ToolPinTrackingCollection)
