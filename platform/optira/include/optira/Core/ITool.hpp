#pragma once

#include <plix/Event.hpp>

#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ITrackingCollectionTrackedItem.hpp>

namespace Zorvex::Optira {

// The outcome of a tool run.
class ZORVEX_OPTIRA_CORE_API IRunStatus : public virtual IObject {
public:
    virtual ToolResultConstants Result() const = 0;
    virtual std::string Message() const = 0;
    // Wall time of the run in milliseconds.
    virtual double ProcessingTime() const = 0;

    RTTR_ENABLE(IObject)
};

// A tool: inputs and outputs, a run that leaves a run status, records.
class ZORVEX_OPTIRA_CORE_API ITool : public virtual ITrackingCollectionTrackedItem {
public:
    virtual Implementation::ToolPinTrackingCollectionPtr Inputs() const = 0;
    virtual Implementation::ToolPinTrackingCollectionPtr Outputs() const = 0;
    virtual IRunStatusPtr RunStatus() const = 0;
    virtual bool Enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // A record of the tool's current inputs and settings, built afresh.
    virtual RecordPtr CreateCurrentRecord() = 0;
    // A record of what the last run produced, built afresh on every call.
    virtual RecordPtr CreateLastRunRecord() = 0;
    virtual Plix::Event<>& RanEvent() = 0;
    // Runs the tool. Never throws for a failed run: the run status tells.
    virtual void Run() = 0;
    // Throws when the tool cannot run in its present state.
    virtual void CheckRunConditionsSelf() const = 0;
    virtual bool IsCheckRunConditionsDelegateToOwner() const = 0;
    virtual Plix::Event<>& RunningEvent() = 0;
    // A deep copy of the tool.
    virtual IToolPtr CopyBase(ToolCopyModeConstants mode) const = 0;

    RTTR_ENABLE(ITrackingCollectionTrackedItem)
};

} // namespace Zorvex::Optira
