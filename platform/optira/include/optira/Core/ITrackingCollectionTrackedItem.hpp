#pragma once

#include <string>

#include <plix/Event.hpp>

#include <optira/Core/Fwd.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {

// An item of a tracking collection: it has an identity, a name and a parent
// (the collection that holds it, kept weakly).
class ZORVEX_OPTIRA_CORE_API ITrackingCollectionTrackedItem : public virtual IChangedEvent {
public:
    using NameChangingEventType = Plix::Event<const std::string& /*oldName*/, const std::string& /*newName*/>;

    virtual std::string ID() const = 0;
    virtual std::string Name() const = 0;
    virtual void setName(const std::string& name) = 0;
    virtual IObjectPtr Parent() const = 0;
    virtual void setParent(const IObjectPtr& parent) = 0;
    // Gives the item a new identity.
    virtual void ReGuid() = 0;
    // Raised before the name changes; a subscriber may refuse by throwing.
    virtual NameChangingEventType& NameChangingEvent() = 0;

    RTTR_ENABLE(IChangedEvent)
};

} // namespace Zorvex::Optira
