#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/TrackedItemBase.hpp>

namespace Zorvex::Optira::Implementation {

// Base of every tool. A tool is built in two phases: the constructor, then
// FinalConstruct once the tool is held by a shared pointer.
//
// Run: the containing link manager's CheckRunConditionsForSubTool (or
// CheckRunConditionsSelf for a tool outside a link manager), then OnRunning
// and RunningEvent, InternalRun, the run status, a fresh last-run record,
// the change SfRunStatus | SfLastRunRecord, OnRan and RanEvent. An error of a
// refused run condition, of InternalRun or of the record ends in run status
// Error with the error's message ("Unknown error." for one that is not a
// std::exception); Run does not throw it.
class ZORVEX_OPTIRA_CORE_API ToolBase : public TrackedItemBase, public virtual ITool {
public:
    static constexpr std::int64_t SfEnabled = 0x4;
    // The tool's last-run record can differ from the one made before.
    static constexpr std::int64_t SfLastRunRecord = 0x8;
    static constexpr std::int64_t SfRunStatus = 0x10;
    static constexpr std::int64_t SfFailOnInvalidDataBinding = 0x20;
    // A pin was added through AddInput or AddOutput.
    static constexpr std::int64_t SfPins = 0x40;
    static constexpr std::int64_t sf0_ = 0x4;
    static constexpr std::int64_t sfNextSf_ = 0x80;

    explicit ToolBase(PinModeConstants pinMode);
    ~ToolBase() override;

    // Second construction phase: makes the tool the parent of its pin
    // collections, then runs OnFinalConstruct. Needs the tool to be held by a
    // shared pointer (std::bad_weak_ptr otherwise).
    void FinalConstruct();

    // ITrackingCollectionTrackedItem
    std::string Name() const override;
    void setName(const std::string& name) override;
    // Also keeps the parent as a tool collection, for GetContainerAsILinkManager.
    void setParent(const IObjectPtr& parent) override;

    // ITool
    ToolPinTrackingCollectionPtr Inputs() const override { return inputs_; }
    ToolPinTrackingCollectionPtr Outputs() const override { return outputs_; }
    IRunStatusPtr RunStatus() const override;
    bool Enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    // A new root record (key: the tool's name, usage Input), then InternalCreateCurrentRecord(record, 0).
    RecordPtr CreateCurrentRecord() override;
    // A new root record (key: the tool's name, usage Result), then
    // InternalCreateLastRunRecord(record, lastRunRecordEnable_, 0).
    RecordPtr CreateLastRunRecord() override;
    Plix::Event<>& RanEvent() override { return ranEvent_; }
    void Run() override;
    // Nothing to check in the base.
    void CheckRunConditionsSelf() const override;
    // True when the tool sits in a link manager, which then decides.
    bool IsCheckRunConditionsDelegateToOwner() const override;
    Plix::Event<>& RunningEvent() override { return runningEvent_; }
    // A deep copy through an in-memory archive; with the ReGuid bit the copy
    // and its pins get new IDs. The copy has no parent. cereal errors become
    // SerializationException.
    IToolPtr CopyBase(ToolCopyModeConstants mode) const override;

    // When set, a run whose inputs or outputs come through a failed link fails.
    bool FailOnInvalidDataBinding() const noexcept { return failOnInvalidDataBinding_; }
    void setFailOnInvalidDataBinding(bool value);

    PinModeConstants PinMode() const noexcept { return pinMode_; }

    // The record made at the end of the last run; empty before the first run.
    RecordPtr LastRunRecord() const { return lastRunRecord_; }

    // The link manager that contains the tool: its Parent as a
    // ToolTrackingCollection, that collection's Parent as an ILinkManager.
    ILinkManagerPtr GetContainerAsILinkManager() const;

    // Converts the tool-base part of the 9.x object `id` of `objectTable` (a
    // Qmp9xConverter::ObjectTable*): the fields "name" (text) and "enabled"
    // (bool or number), each when present, and makes the tool the parent of
    // its pin collections (the conversion runs OnFinalConstruct, not
    // FinalConstruct). An identifier not in the table throws std::out_of_range
    // "invalid map<K, T> key"; a null table std::invalid_argument.
    void Qmp9xConvert(long long id, void* objectTable);

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

protected:
    ToolBase(); // for loading
    // No identity, pin collections or run status: loading reads them.
    explicit ToolBase(ForLoading);

    virtual void InternalCreateCurrentRecord(const RecordPtr& record, std::uint32_t flags);
    virtual void InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t flags, std::uint32_t second);
    virtual ToolResultConstants InternalRun(std::string& message) = 0;
    virtual void OnRan();
    virtual void OnRunning();
    virtual void OnFinalConstruct();

    // Adds a pin of the tool's pin mode (path: the name) to Inputs or Outputs.
    // `value`, when given, is set in mode Value. Raises SfPins.
    ToolPinPtr AddInput(const std::string& name, const rttr::type& type, const rttr::variant& value = rttr::variant());
    ToolPinPtr AddOutput(const std::string& name, const rttr::type& type, const rttr::variant& value = rttr::variant());
    // Adds a ready-made pin (any mode) to Inputs or Outputs. Raises SfPins.
    ToolPinPtr AddInput(const ToolPinPtr& pin);
    ToolPinPtr AddOutput(const ToolPinPtr& pin);

    // What the tool's last-run record holds; passed to InternalCreateLastRunRecord.
    std::uint32_t lastRunRecordEnable_ = 0;

private:
    // Makes the tool the parent of its pin collections (after construction and after loading).
    void AttachPinCollections();
    void CheckRunConditions();
    static PinModeConstants CheckedPinMode(std::int32_t value);

    PinModeConstants pinMode_ = PinModeConstants::Value;
    ToolPinTrackingCollectionPtr inputs_;
    ToolPinTrackingCollectionPtr outputs_;
    RunStatusPtr runStatus_;
    bool enabled_ = true;
    bool failOnInvalidDataBinding_ = true;
    Plix::Event<> ranEvent_;
    Plix::Event<> runningEvent_;
    RecordPtr lastRunRecord_;
    std::weak_ptr<ToolTrackingCollection> containerTools_;

    RTTR_ENABLE(TrackedItemBase, ITool)
};

// Stored: the tracked-item part, the pin mode (32 bits), enabled, the
// fail-on-invalid-binding flag, lastRunRecordEnable_ (32 bits), Inputs,
// Outputs and the run status (polymorphic shared pointers). Not the parent.
// Loading makes the tool the parent of the loaded pin collections.
template <class Ar>
void ToolBase::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "ToolBase::serialize()");
        ar(cereal::base_class<TrackedItemBase>(this));
        std::int32_t pinMode = 0;
        ar(pinMode);
        pinMode_ = CheckedPinMode(pinMode);
        ar(enabled_, failOnInvalidDataBinding_, lastRunRecordEnable_);
        ar(inputs_, outputs_, runStatus_);
        AttachPinCollections();
    } else {
        ar(cereal::base_class<TrackedItemBase>(this));
        ar(static_cast<std::int32_t>(pinMode_));
        ar(enabled_, failOnInvalidDataBinding_, lastRunRecordEnable_);
        ar(inputs_, outputs_, runStatus_);
    }
}

} // namespace Zorvex::Optira::Implementation
