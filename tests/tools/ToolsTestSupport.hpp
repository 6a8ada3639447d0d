/*
 * Gives tool tests a fake link manager, a tool that logs its run steps, a change recorder and
 * archive round-trip helpers. The fakes expose public fields that a test sets before a run and
 * reads afterwards, so behaviour is steered without subclassing. FakeLinkManager can write into a
 * string log supplied by the test, which allows its checks to be ordered against other recorded
 * steps. SaveToBytes and LoadFromBytes use the same serializer options, and RoundTrip chains them.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include <plix/Event.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPinCollection.hpp>

namespace Zorvex::Optira::Tests {

using Implementation::ToolPin;
using Implementation::ToolPinPtr;

// A link manager that records the tools it is asked about and refuses them
// while `refusal` is set; `onCheck`, when set, runs after the refusal test.
class FakeLinkManager : public ShareableBase, public virtual ILinkManager {
public:
    using Pin = Implementation::ToolPin;

    // The link and pin operations are inert stubs, so a test can influence or observe this manager
    // just through the run-condition check.
    bool AddLink(const Pin&, const Pin&) override { return false; }
    bool CanLink(const Pin&, const Pin&, bool) const override { return false; }
    bool RemoveLink(const Pin&, const Pin&) override { return false; }
    int RemoveLinks(IToolPtr) override { return 0; }
    int RemoveLinks(const Pin&) override { return 0; }
    int RemoveAllLinks() override { return 0; }
    Implementation::ToolPinCollectionPtr GetLinkablePins(const Pin&) const override { return nullptr; }
    Implementation::ToolPinCollectionPtr GetLinkedPins(const Pin&, LinkStateConstants) const override
    {
        return nullptr;
    }
    void CheckRunConditionsForSubTool(IToolPtr tool) const override
    {
        // Recording comes before the refusal test, so a refused tool still appears in `checked`
        // and in the log.
        checked.push_back(tool);
        if (log) {
            log->push_back("check");
        }
        if (!refusal.empty()) {
            throw InvalidOperationException(refusal);
        }
        if (onCheck) {
            onCheck();
        }
    }

    // Mutable because the check that fills it is const.
    mutable std::vector<IToolPtr> checked;
    std::string refusal;
    std::function<void()> onCheck;
    // Not owned: the vector must outlive every check made while this is set. Pointing it at a
    // StepTool's `steps` puts "check" in the same sequence as that tool's own steps.
    std::vector<std::string>* log = nullptr;

    RTTR_ENABLE(ShareableBase, ILinkManager)
};

// A tool that records the steps of its runs.
class StepTool : public Implementation::ToolBase {
public:
    static std::shared_ptr<StepTool> Create()
    {
        auto tool = std::make_shared<StepTool>();
        // Called once the object is complete and shared, because virtual calls made inside the
        // constructor would not reach overrides of a further derived class. A tool built by
        // make_shared alone skips this step.
        tool->FinalConstruct();
        return tool;
    }

    StepTool() : ToolBase(PinModeConstants::Value) { setName("Step"); }

    void SetRecordFlags(std::uint32_t flags) { lastRunRecordEnable_ = flags; }

    std::vector<std::string> steps;
    ToolResultConstants result = ToolResultConstants::Accept;
    std::string message;
    std::function<void()> onInternalRun;
    // Runs while the last-run record is built.
    std::function<void()> onRecord;
    int internalRuns = 0;
    int finalConstructs = 0;
    std::vector<std::uint32_t> recordFlags;

protected:
    ToolResultConstants InternalRun(std::string& text) override
    {
        // Counted before the callback, so `onInternalRun` already sees the number of the current
        // run, 1 on the first. `message` and `result` are read after it, so the callback can still
        // change the outcome of this same run.
        ++internalRuns;
        steps.push_back("InternalRun");
        if (onInternalRun) {
            onInternalRun();
        }
        text = message;
        return result;
    }
    void InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t flags, std::uint32_t) override
    {
        steps.push_back("record");
        recordFlags.push_back(flags);
        if (onRecord) {
            onRecord();
        }
        // Stores the run count as the value, so the record of a second run holds 2 and can be told
        // from the first. If `onRecord` throws, the step and flags are kept but no sub-record is
        // added.
        record->SubRecords()->Add(Record::Create("Step", rttr::type::get<int>(), RecordUsageConstants::Result, false,
                                                internalRuns, "Step"));
    }
    void OnRunning() override { steps.push_back("OnRunning"); }
    void OnRan() override { steps.push_back("OnRan"); }
    void OnFinalConstruct() override { ++finalConstructs; }

    RTTR_ENABLE(Implementation::ToolBase)
};

// The state flags of every change an object raises, in order.
class ChangeLog {
public:
    // The handler captures the address of this log, so the log must stay where it was constructed
    // while connected.
    explicit ChangeLog(IChangedEvent& source)
        : connection_(Plix::Connect(source.ChangedEvent(),
                                    [this](const ChangedEventArgsPtr& args) { flags.push_back(args->StateFlags()); }))
    {
    }
    // Counts events, not bits: an event matches when it shares at least one bit with `flag`. With
    // logged flags 3 and 2, Count(2) and Count(3) both give 2.
    int Count(std::int64_t flag) const
    {
        int count = 0;
        for (const std::int64_t f : flags) {
            count += (f & flag) != 0 ? 1 : 0;
        }
        return count;
    }

    std::vector<std::int64_t> flags;

private:
    // Declared after `flags` so that it is destroyed first, which disconnects the handler before
    // the vector it writes to is gone.
    boost::signals2::scoped_connection connection_;
};

// A tools collection held by a fake link manager, as a tool block holds its tools.
struct ManagedTools {
    // Both members are already built when this body runs, since their initializers come first.
    ManagedTools() { tools->setParent(manager); }
    std::shared_ptr<FakeLinkManager> manager = std::make_shared<FakeLinkManager>();
    ToolTrackingCollectionPtr tools = std::make_shared<ToolTrackingCollection>();
};

template <class T>
std::string SaveToBytes(const std::shared_ptr<T>& root)
{
    std::ostringstream stream(std::ios::binary);
    {
        // The inner scope destroys the archive before the stream is read, so output it finishes on
        // destruction is included in the bytes.
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        out(root);
    }
    return stream.str();
}

template <class T>
std::shared_ptr<T> LoadFromBytes(const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
    // Starts null and is filled by the archive. T should be the same pointer type that was saved.
    std::shared_ptr<T> root;
    in(root);
    return root;
}

template <class T>
std::shared_ptr<T> RoundTrip(const std::shared_ptr<T>& root)
{
    return LoadFromBytes<T>(SaveToBytes(root));
}

} // namespace Zorvex::Optira::Tests
