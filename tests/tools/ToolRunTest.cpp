/*
 * Checks what one call of Run does to a tool: the order of its steps, how a refused check or a
 * thrown error ends in the run status, and how records, change flags, names and IDs behave around
 * it. The tests make a new StepTool for themselves, inject failures through its hooks and read its
 * counters and lists afterwards. Where the container matters, ManagedStepTool puts the tool under
 * a link manager and lets manager, tool and event handlers write to the same log, so one vector
 * shows the order across all of them.
 */
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Tools.hpp>

#include <tools/ToolsTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::ToolBase;

// A StepTool in a collection held by a fake link manager, with every step of
// a run (events included) written to one log.
struct ManagedStepTool : ManagedTools {
    // The handlers capture this, so the fixture has to stay at the address where it was built.
    // They are connected after Add, which keeps anything raised by the insertion out of the log.
    ManagedStepTool()
    {
        tools->Add(tool);
        // The manager gets the plain address of the tool's own vector. Replacing the tool in a
        // test would mean setting log again.
        manager->log = &tool->steps;
        running = Plix::Connect(tool->RunningEvent(), [this] { tool->steps.push_back("RunningEvent"); });
        ran = Plix::Connect(tool->RanEvent(), [this] { tool->steps.push_back("RanEvent"); });
        changed = Plix::Connect(tool->ChangedEvent(), [this](const ChangedEventArgsPtr& args) {
            tool->steps.push_back("changed " + std::to_string(args->StateFlags()));
        });
    }
    // Declared ahead of the connections because members are destroyed in reverse order: the
    // handlers are disconnected before the pointer they write through is released.
    std::shared_ptr<StepTool> tool = StepTool::Create();
    boost::signals2::scoped_connection running;
    boost::signals2::scoped_connection ran;
    boost::signals2::scoped_connection changed;
};

// Both bits in one number, since a run is expected to announce status and record in a single
// change. Two separate notifications would add a second "changed" entry and fail the comparisons
// below.
const std::string kRunFlags = std::to_string(ToolBase::SfRunStatus | ToolBase::SfLastRunRecord);

TEST(ToolRun, RunsTheStepsInOrderStartingWithTheContainersCheck)
{
    ManagedStepTool f;
    f.tool->Run();
    // The whole vector is compared, so a repeated or additional step fails just as a wrong order
    // does. The change has its place after the record is built and before OnRan.
    const std::vector<std::string> expected{"check",  "OnRunning",            "RunningEvent", "InternalRun",
                                            "record", "changed " + kRunFlags, "OnRan",        "RanEvent"};
    EXPECT_EQ(f.tool->steps, expected);
    // An ASSERT, because the next line reads element 0 and must not be reached when the list is
    // empty.
    ASSERT_EQ(f.manager->checked.size(), 1u);
    // Both sides are compared as ITool pointers; with several base classes, the address of the
    // ITool part may differ from that of the tool itself.
    EXPECT_EQ(f.manager->checked[0].get(), static_cast<ITool*>(f.tool.get()));
    EXPECT_TRUE(f.tool->IsCheckRunConditionsDelegateToOwner());
}

TEST(ToolRun, RefusedCheckEndsInErrorWithoutInternalRun)
{
    ManagedStepTool f;
    f.manager->refusal = "not now";
    f.tool->Run();
    EXPECT_EQ(f.tool->internalRuns, 0);
    EXPECT_EQ(f.tool->RunStatus()->Result(), ToolResultConstants::Error);
    EXPECT_EQ(f.tool->RunStatus()->Message(), "not now");
    // OnRunning, RunningEvent and InternalRun drop out, but the record, the change and the closing
    // events remain. A subscriber to RanEvent therefore cannot count on an earlier RunningEvent.
    const std::vector<std::string> expected{"check", "record", "changed " + kRunFlags, "OnRan", "RanEvent"};
    EXPECT_EQ(f.tool->steps, expected);
}

TEST(ToolRun, ErrorOfInternalRunBecomesTheRunStatus)
{
    struct Case {
        std::function<void()> fail;
        std::string message;
    };
    // One error from the standard library and one of the library's own types: in both cases the
    // text arrives in the status unchanged, with no type name in front.
    const std::vector<Case> cases{
        {[] { throw std::runtime_error("plain failure"); }, "plain failure"},
        {[] { throw InvalidCastException("typed failure"); }, "typed failure"},
    };
    for (const Case& c : cases) {
        const auto tool = StepTool::Create();
        tool->onInternalRun = c.fail;
        EXPECT_NO_THROW(tool->Run());
        EXPECT_EQ(tool->RunStatus()->Result(), ToolResultConstants::Error);
        EXPECT_EQ(tool->RunStatus()->Message(), c.message);
    }
}

TEST(ToolRun, ErrorsOutsideTheStandardFamilyDoNotEscapeEither)
{
    // Like int and std::string, this type does not derive from std::exception, so a handler for
    // that base would let it through. With no text to take over, the status gets a fixed message.
    struct NotAStandardError {};
    enum class Step { Check, InternalRun, Record };
    struct Case {
        const char* what;
        Step step;
        std::function<void()> fail;
    };
    const std::vector<Case> cases{
        {"refused check, int", Step::Check, [] { throw 42; }},
        {"InternalRun, int", Step::InternalRun, [] { throw 42; }},
        {"InternalRun, text", Step::InternalRun, [] { throw std::string("not an exception"); }},
        {"InternalRun, plain struct", Step::InternalRun, [] { throw NotAStandardError{}; }},
        {"record, plain struct", Step::Record, [] { throw NotAStandardError{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that neither a failing hook nor logged steps carry over
        // to the next one.
        ManagedStepTool f;
        switch (c.step) {
        case Step::Check:
            f.manager->onCheck = c.fail;
            break;
        case Step::InternalRun:
            f.tool->onInternalRun = c.fail;
            break;
        case Step::Record:
            f.tool->onRecord = c.fail;
            break;
        }
        EXPECT_NO_THROW(f.tool->Run());
        EXPECT_EQ(f.tool->RunStatus()->Result(), ToolResultConstants::Error);
        EXPECT_EQ(f.tool->RunStatus()->Message(), "Unknown error.");
        // A refused check ends the run before InternalRun, hence 0. A failure while the record is
        // built comes after it, hence 1, and still turns the result into Error.
        EXPECT_EQ(f.tool->internalRuns, c.step == Step::Check ? 0 : 1);
        if (c.step == Step::Record) {
            EXPECT_EQ(f.tool->LastRunRecord(), nullptr);
        } else {
            EXPECT_NE(f.tool->LastRunRecord(), nullptr);
        }
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // logged.
        ASSERT_FALSE(f.tool->steps.empty());
        EXPECT_EQ(f.tool->steps.back(), "RanEvent") << "the run goes on to its end";
    }
}

TEST(ToolRun, KeepsResultAndMessageOfEachRun)
{
    const auto tool = Tools::ResultTool::Create();
    // Before the first run there is already a status object, with the result Error, so callers can
    // read it without a null check.
    EXPECT_EQ(tool->RunStatus()->Result(), ToolResultConstants::Error);
    EXPECT_EQ(tool->RunStatus()->Message(), "The tool has not run.");
    const std::vector<std::pair<ToolResultConstants, std::string>> cases{
        {ToolResultConstants::Warning, "careful"},
        {ToolResultConstants::Reject, "no"},
        {ToolResultConstants::Accept, ""},
        {ToolResultConstants::Error, "broken"},
    };
    for (const auto& [result, message] : cases) {
        tool->setResult(result);
        tool->setMessage(message);
        // Holding the old status keeps its memory in use, so the new one cannot get the same
        // address and the pointer comparison below means something.
        const IRunStatusPtr before = tool->RunStatus();
        tool->Run();
        const IRunStatusPtr after = tool->RunStatus();
        EXPECT_NE(after, before) << "a run makes a new status; one handed out earlier stays as it was";
        EXPECT_EQ(after->Result(), result);
        EXPECT_EQ(after->Message(), message);
        EXPECT_GE(after->ProcessingTime(), 0.0);
    }
    // Four cases, four runs: those ending in Reject or Error count as well.
    EXPECT_EQ(tool->RunCount(), 4);
}

TEST(ToolRun, ToolOutsideALinkManagerChecksItself)
{
    const auto tool = StepTool::Create();
    EXPECT_FALSE(tool->IsCheckRunConditionsDelegateToOwner());
    // A collection without a link manager above it does not delegate either.
    const auto tools = std::make_shared<ToolTrackingCollection>();
    tools->Add(tool);
    EXPECT_FALSE(tool->IsCheckRunConditionsDelegateToOwner());
    tool->Run();
    EXPECT_EQ(tool->RunStatus()->Result(), ToolResultConstants::Accept);
}

TEST(ToolRun, EveryRecordIsBuiltAfreshWithTheToolsFlags)
{
    const auto tool = StepTool::Create();
    tool->SetRecordFlags(5);
    tool->Run();
    const RecordPtr kept = tool->LastRunRecord();
    ASSERT_NE(kept, nullptr);
    const RecordPtr first = tool->CreateLastRunRecord();
    const RecordPtr second = tool->CreateLastRunRecord();
    EXPECT_NE(first, second);
    EXPECT_NE(first, kept);
    EXPECT_NE(first->SubRecords()->Item(0), second->SubRecords()->Item(0));
    EXPECT_EQ(first->RecordKey(), "Step");
    EXPECT_EQ(first->SubRecords()->Count(), 1);
    // One entry from Run and one from each explicit CreateLastRunRecord call make three. The check
    // stands before the second Run, which builds another record.
    EXPECT_EQ(tool->recordFlags, (std::vector<std::uint32_t>{5, 5, 5}));
    tool->Run();
    EXPECT_NE(tool->LastRunRecord(), kept);
}

TEST(ToolRun, SettersRaiseTheirFlagOnlyOnChange)
{
    const auto tool = StepTool::Create();
    EXPECT_TRUE(tool->Enabled());
    EXPECT_TRUE(tool->FailOnInvalidDataBinding());
    ChangeLog log(*tool);
    tool->setEnabled(true);
    tool->setFailOnInvalidDataBinding(true);
    // "Step" is the name the tool already has, so this is the third setter called with an
    // unchanged value.
    tool->setName("Step");
    EXPECT_TRUE(log.flags.empty());
    tool->setEnabled(false);
    tool->setFailOnInvalidDataBinding(false);
    tool->setName("Other");
    tool->ReGuid();
    EXPECT_EQ(log.flags, (std::vector<std::int64_t>{ToolBase::SfEnabled, ToolBase::SfFailOnInvalidDataBinding,
                                                    Implementation::TrackedItemBase::SfName,
                                                    Implementation::TrackedItemBase::SfID}));
}

TEST(ToolRun, NameChangingSubscriberSeesBothNamesAndMayRefuse)
{
    const auto tool = StepTool::Create();
    std::vector<std::string> seen;
    const auto connection =
        Plix::Connect(tool->NameChangingEvent(), [&](const std::string& oldName, const std::string& newName) {
            seen.push_back(oldName + ">" + newName);
            if (newName == "forbidden") {
                throw InvalidOperationException("name refused");
            }
        });
    tool->setName("Fine");
    // The event is raised before the name is stored, so a throwing subscriber vetoes the change:
    // the exception reaches the caller and the name stays "Fine".
    EXPECT_THROW(tool->setName("forbidden"), InvalidOperationException);
    EXPECT_EQ(tool->Name(), "Fine");
    EXPECT_EQ(seen, (std::vector<std::string>{"Step>Fine", "Fine>forbidden"}));
}

TEST(ToolRun, IdsAreFreshGuidTexts)
{
    const auto a = StepTool::Create();
    const auto b = StepTool::Create();
    EXPECT_NE(a->ID(), b->ID());
    EXPECT_EQ(a->ID().size(), 36u);
    // Two groups of 8 and 4 digits with their hyphens fill positions 0 to 13, so position 14 is
    // the version digit of a random GUID.
    EXPECT_EQ(a->ID()[14], '4');
    for (int i = 0; i < 200; ++i) {
        const std::string id = StepTool::Create()->ID();
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << id;
    }
    const std::string before = a->ID();
    a->ReGuid();
    EXPECT_NE(a->ID(), before);
}

TEST(ToolRun, FinalConstructNeedsASharedToolAndRunsTheHook)
{
    // Lives on the stack without a shared_ptr as owner, so asking it for a shared pointer to
    // itself throws bad_weak_ptr.
    StepTool loose;
    EXPECT_THROW(loose.FinalConstruct(), std::bad_weak_ptr);
    const auto tool = StepTool::Create();
    // Create has already run the second construction phase, so the hook counts one call without a
    // further FinalConstruct here.
    EXPECT_EQ(tool->finalConstructs, 1);
    EXPECT_EQ(tool->Inputs()->Parent().get(), static_cast<IObject*>(tool.get()));
    EXPECT_EQ(tool->Outputs()->Parent().get(), static_cast<IObject*>(tool.get()));
}

} // namespace
} // namespace Zorvex::Optira::Tests
