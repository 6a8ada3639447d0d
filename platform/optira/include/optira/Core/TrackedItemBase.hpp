#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <cereal/types/string.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/ITrackingCollectionTrackedItem.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira::Implementation {

// Identity, name and weak parent of an item of a tracking collection. The ID
// is a random GUID text made at construction.
class ZORVEX_OPTIRA_CORE_API TrackedItemBase : public ChangedEventShareableBase,
                                               public virtual ITrackingCollectionTrackedItem {
public:
    static constexpr std::int64_t SfName = 0x1;
    static constexpr std::int64_t SfID = 0x2;

    TrackedItemBase();
    explicit TrackedItemBase(std::string name);
    ~TrackedItemBase() override;

    std::string ID() const override { return id_; }
    std::string Name() const override { return name_; }
    // The stored name, by reference (the reflected "Name" reads it).
    const std::string& NameRef() const noexcept { return name_; }
    // Nothing for the current name; else NameChangingEvent(old, new) (a
    // subscriber refuses by throwing), then the new name and SfName.
    void setName(const std::string& name) override;
    IObjectPtr Parent() const override { return parent_.lock(); }
    void setParent(const IObjectPtr& parent) override { parent_ = parent; }
    // A new ID, then SfID.
    void ReGuid() override;
    NameChangingEventType& NameChangingEvent() override { return nameChangingEvent_; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
            CheckSerializationVersionMismatch(version, 1, "TrackedItemBase::serialize()");
        }
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        Archive::String(ar, id_);
        Archive::String(ar, name_);
    }

protected:
    // No identity yet: loading reads it.
    explicit TrackedItemBase(ForLoading) {}

    // A new random identity text.
    static std::string NewID();

private:
    std::string id_;
    std::string name_;
    std::weak_ptr<IObject> parent_;
    NameChangingEventType nameChangingEvent_;

    RTTR_ENABLE(ChangedEventShareableBase, ITrackingCollectionTrackedItem)
};

} // namespace Zorvex::Optira::Implementation
