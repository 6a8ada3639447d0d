#pragma once

#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {

// A container of tools that links pins by data bindings and decides whether
// a contained tool may run.
class ZORVEX_OPTIRA_CORE_API ILinkManager : public virtual IObject {
public:
    virtual bool AddLink(const Implementation::ToolPin& first, const Implementation::ToolPin& second) = 0;
    virtual bool CanLink(const Implementation::ToolPin& first, const Implementation::ToolPin& second,
                         bool throwOnFailure) const = 0;
    virtual bool RemoveLink(const Implementation::ToolPin& first, const Implementation::ToolPin& second) = 0;
    virtual int RemoveLinks(IToolPtr tool) = 0;
    virtual int RemoveLinks(const Implementation::ToolPin& pin) = 0;
    virtual int RemoveAllLinks() = 0;
    virtual Implementation::ToolPinCollectionPtr GetLinkablePins(const Implementation::ToolPin& pin) const = 0;
    virtual Implementation::ToolPinCollectionPtr GetLinkedPins(const Implementation::ToolPin& pin,
                                                               LinkStateConstants linkState) const = 0;
    // Called before a contained tool runs; throwing refuses the run.
    virtual void CheckRunConditionsForSubTool(IToolPtr tool) const = 0;

    RTTR_ENABLE(IObject)
};

} // namespace Zorvex::Optira
