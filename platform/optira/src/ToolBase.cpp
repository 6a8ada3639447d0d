/*
 * Carries the run cycle, pins, records, copying and 9.x conversion that concrete tools inherit. A
 * run passes through the condition check, the running hook and event, the derived InternalRun, a
 * new status and record, and last the change and ran notices; ordinary errors up to the record end
 * in the status instead of reaching the caller. Pins live in two collections whose parent is the
 * tool, a link that needs a shared pointer to the tool. Construction therefore has two steps, the
 * constructor and then FinalConstruct, while Qmp9xConvert attaches the collections itself.
 */
#include <optira/Core/ToolBase.hpp>

#include <chrono>
#include <exception>
#include <sstream>
#include <utility>

#include <cxxabi.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/ToolCollection.hpp>

#include "ToolsDetail.hpp"

namespace Zorvex::Optira::Implementation {
namespace {

const std::string kNotRunMessage = "The tool has not run.";
// The run status message for an error that is not a std::exception.
const std::string kUnknownErrorMessage = "Unknown error.";

bool ToBool(const rttr::variant& value, bool& result)
{
    if (value.is_type<bool>()) {
        result = value.get_value<bool>();
        return true;
    }
    if (value.get_type().is_arithmetic()) {
        bool ok = false;
        const double number = value.to_double(&ok);
        if (ok) {
            result = number != 0;
        }
        return ok;
    }
    return false;
}

} // namespace

ToolBase::ToolBase() : ToolBase(PinModeConstants::Value) {}

// Creates no collections and no status here; AttachPinCollections fills in whichever are still
// null afterwards.
ToolBase::ToolBase(ForLoading) : TrackedItemBase(ForLoading{}) {}

// An unknown pin mode throws from the initializer list, so no half-built tool is left. Until the
// first run the status reads Error with the "not run" text and a time of 0.
ToolBase::ToolBase(PinModeConstants pinMode)
    : pinMode_(CheckedPinMode(static_cast<std::int32_t>(pinMode))),
      inputs_(std::make_shared<ToolPinTrackingCollection>()),
      outputs_(std::make_shared<ToolPinTrackingCollection>()),
      runStatus_(std::make_shared<Implementation::RunStatus>(ToolResultConstants::Error, kNotRunMessage, 0.0))
{
}

ToolBase::~ToolBase() = default;

PinModeConstants ToolBase::CheckedPinMode(std::int32_t value)
{
    if (value != static_cast<std::int32_t>(PinModeConstants::Value) &&
        value != static_cast<std::int32_t>(PinModeConstants::Property)) {
        throw ArgumentOutOfRangeException("pinMode");
    }
    return static_cast<PinModeConstants>(value);
}

// Second step of construction, to be called once a shared pointer owns the tool. Inside the
// constructor no owner exists yet, so the pin collections could not be given their parent there.
void ToolBase::FinalConstruct()
{
    // Throws std::bad_weak_ptr when the tool is not held by a shared pointer.
    (void)ShareableBase::shared_from_this();
    AttachPinCollections();
    OnFinalConstruct();
}

// Creates only what is still null, so collections and a status that are already present survive
// and the method can be called again.
void ToolBase::AttachPinCollections()
{
    if (!inputs_) {
        inputs_ = std::make_shared<ToolPinTrackingCollection>();
    }
    if (!outputs_) {
        outputs_ = std::make_shared<ToolPinTrackingCollection>();
    }
    if (!runStatus_) {
        runStatus_ = std::make_shared<Implementation::RunStatus>(ToolResultConstants::Error, kNotRunMessage, 0.0);
    }
    // Unlike shared_from_this, this does not throw for a tool without an owner; the collections
    // then get a null parent, and their pins find no tool.
    const IObjectPtr self = weak_from_this().lock();
    inputs_->setParent(self);
    outputs_->setParent(self);
}

std::string ToolBase::Name() const { return TrackedItemBase::Name(); }

void ToolBase::setName(const std::string& name) { TrackedItemBase::setName(name); }

IRunStatusPtr ToolBase::RunStatus() const { return runStatus_; }

void ToolBase::setEnabled(bool enabled)
{
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    OnChanged_(SfEnabled);
}

void ToolBase::setFailOnInvalidDataBinding(bool value)
{
    if (value == failOnInvalidDataBinding_) {
        return;
    }
    failOnInvalidDataBinding_ = value;
    OnChanged_(SfFailOnInvalidDataBinding);
}

// The tool's own entry is only a named container without content; a derived tool adds its inputs
// below it in InternalCreateCurrentRecord.
RecordPtr ToolBase::CreateCurrentRecord()
{
    RecordPtr record =
        Record::Create(Name(), rttr::type::get<void>(), RecordUsageConstants::Input, false, rttr::variant(), Name());
    InternalCreateCurrentRecord(record, 0);
    return record;
}

RecordPtr ToolBase::CreateLastRunRecord()
{
    RecordPtr record =
        Record::Create(Name(), rttr::type::get<void>(), RecordUsageConstants::Result, false, rttr::variant(), Name());
    InternalCreateLastRunRecord(record, lastRunRecordEnable_, 0);
    return record;
}

// containerTools_ is weak, so a tool does not keep its collection alive. A null parent, or one
// that is not a tool collection, empties it, and with it goes the way to the link manager.
void ToolBase::setParent(const IObjectPtr& parent)
{
    TrackedItemBase::setParent(parent);
    containerTools_ = std::dynamic_pointer_cast<ToolTrackingCollection>(parent);
}

ILinkManagerPtr ToolBase::GetContainerAsILinkManager() const
{
    const auto tools = containerTools_.lock();
    return tools ? tools->LinkManager() : ILinkManagerPtr();
}

void ToolBase::CheckRunConditionsSelf() const {}

bool ToolBase::IsCheckRunConditionsDelegateToOwner() const { return GetContainerAsILinkManager() != nullptr; }

// Inside a link manager the decision is the manager's alone, and CheckRunConditionsSelf is not
// called from here. A refusal is reported by throwing, which Run turns into an Error status.
void ToolBase::CheckRunConditions()
{
    if (const ILinkManagerPtr manager = GetContainerAsILinkManager()) {
        const auto self = weak_from_this().lock();
        // The pointer shares ownership with `self` but points at the ITool part of this object, so
        // the manager gets the right interface without a cast.
        manager->CheckRunConditionsForSubTool(self ? IToolPtr(self, static_cast<ITool*>(this)) : IToolPtr());
        return;
    }
    CheckRunConditionsSelf();
}

// Runs the tool once and reports the outcome through the status and the last run record. A throw
// from the check skips the running hook, the running event and InternalRun, yet OnRan and the ran
// event still follow, so a listener must not expect the two events in pairs.
void ToolBase::Run()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::string message;
    ToolResultConstants result = ToolResultConstants::Error;
    try {
        CheckRunConditions();
        OnRunning();
        if (runningEvent_.HasSubscribers()) {
            runningEvent_.Raise();
        }
        result = InternalRun(message);
    } catch (const abi::__forced_unwind&) {
        // The C++ runtime ends the process when a handler swallows this exception, and catch (...)
        // below would do so; this clause has to stay ahead of it.
        throw; // thread cancellation must go on
    } catch (const std::exception& error) {
        result = ToolResultConstants::Error;
        message = error.what();
    } catch (...) {
        result = ToolResultConstants::Error;
        message = kUnknownErrorMessage;
    }
    // The time covers the check, the running handlers and InternalRun, but not the building of the
    // record.
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The status is replaced before the record is built, so an override of
    // InternalCreateLastRunRecord already sees the outcome of this run.
    runStatus_ = std::make_shared<Implementation::RunStatus>(result, std::move(message), milliseconds);
    try {
        lastRunRecord_ = CreateLastRunRecord();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& error) {
        lastRunRecord_.reset();
        // A record that cannot be built turns even an accepted run into an Error; the measured
        // time is kept.
        runStatus_ = std::make_shared<Implementation::RunStatus>(ToolResultConstants::Error, error.what(), milliseconds);
    } catch (...) {
        lastRunRecord_.reset();
        runStatus_ =
            std::make_shared<Implementation::RunStatus>(ToolResultConstants::Error, kUnknownErrorMessage, milliseconds);
    }
    // Raised once, after both members are replaced, so a listener sees the status and record of
    // the same run. ToolTrackingCollection waits for the record flag.
    OnChanged_(SfRunStatus | SfLastRunRecord);
    OnRan();
    if (ranEvent_.HasSubscribers()) {
        ranEvent_.Raise();
    }
}

// Copies by writing the tool to memory and reading it back, so the copy holds just what
// serialization carries. The tool must be owned by a shared pointer, otherwise shared_from_this
// throws. Archive errors come out as SerializationException.
IToolPtr ToolBase::CopyBase(ToolCopyModeConstants mode) const
{
    const auto self = std::dynamic_pointer_cast<ITool>(std::const_pointer_cast<ShareableBase>(shared_from_this()));
    IToolPtr copy;
    try {
        std::stringstream stream;
        {
            OptiraBinaryOutputArchive output(stream, SerializerOptionsConstants::Default);
            output(self);
        }
        OptiraBinaryInputArchive input(stream, SerializerOptionsConstants::Default);
        input(copy);
    } catch (const cereal::Exception& error) {
        throw SerializationException(error.what());
    }
    // The mode is a bit set, so ReGuid is tested as one bit. The pins need new identifiers too,
    // since they were read back from the same data as the tool's own.
    if (copy && (static_cast<std::int32_t>(mode) & static_cast<std::int32_t>(ToolCopyModeConstants::ReGuid)) != 0) {
        copy->ReGuid();
        for (const auto& pins : {copy->Inputs(), copy->Outputs()}) {
            if (!pins) {
                continue;
            }
            for (const ToolPinPtr& pin : *pins) {
                if (pin) {
                    pin->ReGuid();
                }
            }
        }
    }
    return copy;
}

void ToolBase::Qmp9xConvert(long long id, void* objectTable)
{
    // Throws std::out_of_range "invalid map<K, T> key" for an unknown identifier.
    const Qmp9xConverter::ObjectInfoPtr info = Qmp9xConverter::TableOf(objectTable).At(id);
    // Needed first, because an object made through the loading constructor may have no collections
    // yet.
    AttachPinCollections();
    // Both fields are optional: one that is absent or of an unusable type leaves the current
    // setting alone.
    if (const Qmp9xConverter::FieldRecord* name = info->Field("name")) {
        if (name->value.is_type<std::string>()) {
            setName(name->value.get_value<std::string>());
        }
    }
    if (const Qmp9xConverter::FieldRecord* enabled = info->Field("enabled")) {
        bool value = true;
        if (ToBool(enabled->value, value)) {
            setEnabled(value);
        }
    }
}

void ToolBase::InternalCreateCurrentRecord(const RecordPtr&, std::uint32_t) {}

void ToolBase::InternalCreateLastRunRecord(const RecordPtr&, std::uint32_t, std::uint32_t) {}

void ToolBase::OnRan() {}

void ToolBase::OnRunning() {}

void ToolBase::OnFinalConstruct() {}

// The start value is applied only to Value pins. A Property pin writes through to its tool, and
// before it is added it has none, so setValue would throw.
ToolPinPtr ToolBase::AddInput(const std::string& name, const rttr::type& type, const rttr::variant& value)
{
    ToolPinPtr pin = ToolPin::Create(name, type, pinMode_);
    if (value.is_valid() && pinMode_ == PinModeConstants::Value) {
        pin->setValue(value);
    }
    return AddInput(pin);
}

ToolPinPtr ToolBase::AddOutput(const std::string& name, const rttr::type& type, const rttr::variant& value)
{
    ToolPinPtr pin = ToolPin::Create(name, type, pinMode_);
    if (value.is_valid() && pinMode_ == PinModeConstants::Value) {
        pin->setValue(value);
    }
    return AddOutput(pin);
}

// Hands back the pin it was given, so that a derived constructor can add it and keep it in one
// statement.
ToolPinPtr ToolBase::AddInput(const ToolPinPtr& pin)
{
    inputs_->Add(pin);
    OnChanged_(SfPins);
    return pin;
}

ToolPinPtr ToolBase::AddOutput(const ToolPinPtr& pin)
{
    outputs_->Add(pin);
    OnChanged_(SfPins);
    return pin;
}

} // namespace Zorvex::Optira::Implementation
