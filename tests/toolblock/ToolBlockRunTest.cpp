/*
 * Runs blocks and checks the resulting status, the message and which contained tools ran. The
 * result is composed from the tools first; a run that is still accepted is then checked for failed
 * links into the block's output terminals. ResultTool stands for a tool with a chosen outcome, and
 * ProbeTool for one whose pins can fail on reading or writing. Faults are set before links are
 * added, because a link is already updated when it is added and holds its error from then on.
 * Expected binding messages are built with BindingFailedText from the tool and pin at each end.
 */
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/RunStatus.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Tools::ResultTool;
using Tools::ResultToolPtr;
using Tools::ScaleTool;
using R = ToolResultConstants;

// The defaults let a row give just a result and a message. {R::Error, "e2", false} is a disabled
// tool, and {R::Accept, "boom", true, true} is an enabled one that throws "boom" when run.
struct ToolSpec {
    R result;
    std::string message;
    bool enabled = true;
    bool throws = false;
};

// A block of ResultTools named T1, T2, ... as `specs` give them.
std::vector<ResultToolPtr> AddResultTools(const ToolBlockPtr& block, const std::vector<ToolSpec>& specs)
{
    std::vector<ResultToolPtr> tools;
    for (const ToolSpec& spec : specs) {
        auto tool = ResultTool::Create();
        // The size is read before the push_back below, so the first tool becomes T1; the expected
        // messages rely on these names.
        tool->setName("T" + std::to_string(tools.size() + 1));
        tool->setResult(spec.result);
        tool->setMessage(spec.message);
        tool->setEnabled(spec.enabled);
        tool->setThrowOnRun(spec.throws);
        block->Tools()->Add(tool);
        tools.push_back(tool);
    }
    return tools;
}

TEST(ToolBlockRunTest, ResultsAndMessagesOfTheTools)
{
    // The entries of runs stand in the order of tools, and each gives how often that tool must
    // have run.
    struct Case {
        const char* name;
        std::vector<ToolSpec> tools;
        bool abort;
        R result;
        std::string message;
        std::vector<int> runs;
    };
    // Error outranks Reject, which outranks Warning, and a later tool takes over only with a
    // strictly worse result. For warning, error, reject with abort on, T2 replaces T1's result and
    // ends the run, giving counts {1, 1, 0}. With abort off T3 runs as well, {1, 1, 1}, but its
    // Reject does not displace the Error. The message belongs to the tool that set the result, and
    // an accepted run has none.
    const std::vector<Case> cases = {
        {"warning, reject, warning: the worst wins",
         {{R::Warning, "w1"}, {R::Reject, "r2"}, {R::Warning, "w3"}}, true, R::Reject, "Tool \"T2\" reject. r2",
         {1, 1, 1}},
        {"reject, reject: the first of equals", {{R::Reject, "first"}, {R::Reject, "second"}}, true, R::Reject,
         "Tool \"T1\" reject. first", {1, 1}},
        {"warning, error, reject, abort on", {{R::Warning, "w"}, {R::Error, "e"}, {R::Reject, "r"}}, true, R::Error,
         "Tool \"T2\" failed. e", {1, 1, 0}},
        {"warning, error, reject, abort off", {{R::Warning, "w"}, {R::Error, "e"}, {R::Reject, "r"}}, false,
         R::Error, "Tool \"T2\" failed. e", {1, 1, 1}},
        {"error then reject, abort off: error stays", {{R::Error, "e1"}, {R::Error, "e2"}, {R::Reject, "r3"}}, false,
         R::Error, "Tool \"T1\" failed. e1", {1, 1, 1}},
        {"reject then warning", {{R::Reject, ""}, {R::Warning, "w"}}, true, R::Reject, "Tool \"T1\" reject.", {1, 1}},
        {"a disabled tool neither runs nor counts",
         {{R::Warning, "w1"}, {R::Error, "e2", false}, {R::Reject, "r3"}}, true, R::Reject,
         "Tool \"T3\" reject. r3", {1, 0, 1}},
        {"a disabled failing tool does not abort", {{R::Error, "e1", false}, {R::Warning, "w2"}}, true, R::Warning,
         "Tool \"T2\" warning. w2", {0, 1}},
        {"an empty status message adds no blank", {{R::Warning, ""}}, true, R::Warning, "Tool \"T1\" warning.", {1}},
        {"accepting tools compose nothing", {{R::Accept, "fine"}, {R::Accept, "also fine"}}, true, R::Accept, "",
         {1, 1}},
        {"a throwing tool fails with its error", {{R::Accept, "boom", true, true}, {R::Accept, ""}}, true, R::Error,
         "Tool \"T1\" failed. boom", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = NewBlock("Block");
        block->setAbortRunOnToolFailure(c.abort);
        const auto tools = AddResultTools(block, c.tools);
        block->Run();
        EXPECT_EQ(block->RunStatus()->Result(), c.result);
        EXPECT_EQ(block->RunStatus()->Message(), c.message);
        std::vector<int> runs;
        for (const auto& tool : tools) {
            runs.push_back(tool->RunCount());
        }
        // The counts catch what the status cannot: with abort on or off, the warning, error,
        // reject rows end in the same result and message.
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(ToolBlockRunTest, AnEmptyBlockAccepts)
{
    const auto block = NewBlock("Block");
    FlagLog log(*block);
    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), R::Accept);
    EXPECT_EQ(block->RunStatus()->Message(), "");
    // front() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(log.flags.empty());
    EXPECT_EQ(log.flags.front(), Implementation::ToolBase::SfLastRunRecord) << "the run starts with flag 8 alone";
}

TEST(ToolBlockRunTest, AFailedCompileResultLetsTheToolsRun)
{
    const auto block = NewBlock("Block");
    const auto tools = AddResultTools(block, {{R::Warning, "w"}});
    // Puts a failed compile result into the block's script without compiling. The status is still
    // expected to come from T1 alone, with no trace of the failure.
    Framework::Implementation::ScriptBaseTestAccess::SetResult(*block->Script(), ScriptTest::FailedResult());
    block->Run();
    EXPECT_EQ(tools[0]->RunCount(), 1);
    EXPECT_EQ(block->RunStatus()->Result(), R::Warning);
    EXPECT_EQ(block->RunStatus()->Message(), "Tool \"T1\" warning. w");
}

TEST(ToolBlockRunTest, AToolAddedDuringTheRunRunsToo)
{
    const auto block = NewBlock("Block");
    const auto adder = ProbeTool::Create("Adder");
    const auto late = ResultTool::Create();
    late->setName("Late");
    late->setResult(R::Reject);
    // Appends a tool while the block is in the middle of its run. A loop that fixed the number of
    // tools at the start would end after Adder and never reach Late.
    adder->onRun = [&] { block->Tools()->Add(late); };
    block->Tools()->Add(adder);
    block->Run();
    EXPECT_EQ(late->RunCount(), 1);
    EXPECT_EQ(block->RunStatus()->Message(), "Tool \"Late\" reject.");
}

TEST(ToolBlockRunTest, ValuesFlowFromAnInputTerminalToAnOutputTerminal)
{
    const auto block = NewBlock("Block");
    const auto in = AddInputTerminal(block, "In");
    const auto gain = AddInputTerminal(block, "Gain");
    const auto out = AddOutputTerminal(block, "Out");
    const auto doubler = ScaleTool::Create();
    doubler->setName("Doubler");
    const auto shifter = ScaleTool::Create();
    shifter->setName("Shifter");
    // The factor of this tool is left alone, so it adds 0.5 to what it receives and makes its part
    // visible in the output.
    shifter->setOffset(0.5);
    block->Tools()->Add(doubler);
    block->Tools()->Add(shifter);
    ASSERT_TRUE(block->AddLink(*in, *doubler->ValuePin()));
    ASSERT_TRUE(block->AddLink(*gain, *doubler->FactorPin()));
    ASSERT_TRUE(block->AddLink(*doubler->ResultPin(), *shifter->ValuePin()));
    // AddLink finds the direction from the pins, so the output terminal may come first although it
    // receives the value.
    ASSERT_TRUE(block->AddLink(*out, *shifter->ResultPin())) << "destination first";

    // Two passes over one block show that the links carry new values on each run: 20 * 2 + 0.5
    // gives 40.5, then -3 * 4 + 0.5 gives -11.5. These values are exact in binary, so comparing
    // doubles for equality is sound.
    for (const auto& [value, factor] : std::vector<std::pair<double, double>>{{20, 2}, {-3, 4}}) {
        in->setValue(value);
        gain->setValue(factor);
        block->Run();
        ASSERT_EQ(block->RunStatus()->Result(), R::Accept) << block->RunStatus()->Message();
        // The type is asserted first because get_value<double> requires the variant to hold
        // exactly a double.
        ASSERT_TRUE(out->Value().is_type<double>());
        EXPECT_EQ(out->Value().get_value<double>(), value * factor + 0.5);
        EXPECT_EQ(doubler->Factor(), factor) << "the property pin writes the property";
    }
    for (int i = 0; i < block->Links()->Count(); ++i) {
        EXPECT_FALSE(block->Links()->Item(i)->UpdateException());
    }
}

// A block "Block" whose output terminals take the readings of probes.
struct OutputFixture {
    ToolBlockPtr block = NewBlock("Block");
    // Tests that must tell a terminal's name from its path pass both.
    ToolPinPtr Terminal(const std::string& name, const std::string& path = "")
    {
        return AddOutputTerminal(block, name, rttr::type::get<double>(), path);
    }
    // A null fault gives a probe that reads without error. The fault is in place before the caller
    // can link the probe, so the link fails as soon as it is added.
    std::shared_ptr<ProbeTool> Probe(const std::string& name, OptiraExceptionPtr fault)
    {
        auto probe = ProbeTool::Create(name);
        probe->readFault = std::move(fault);
        block->Tools()->Add(probe);
        return probe;
    }
};

OptiraExceptionPtr Fault(const std::string& message) { return std::make_shared<InvalidOperationException>(message); }

TEST(ToolBlockRunTest, TheOutputCheckNamesTheFirstFailedLinkInLinkOrder)
{
    OutputFixture f;
    const auto outA = f.Terminal("OutA");
    const auto outB = f.Terminal("OutB");
    const auto good = f.Probe("Good", nullptr);
    const auto p1 = f.Probe("P1", Fault("b is offline"));
    const auto p2 = f.Probe("P2", Fault("a is offline"));
    const auto goodOut = f.Terminal("GoodOut");
    // A healthy link comes first, so the check has to pass over it and cannot simply report the
    // first link.
    ASSERT_TRUE(f.block->AddLink(*good->ReadingPin(), *goodOut));
    // OutB is linked before OutA although its terminal was created later. The expected message
    // names OutB, which shows that links are searched in their own order and not in that of the
    // terminals.
    ASSERT_TRUE(f.block->AddLink(*p1->ReadingPin(), *outB));
    ASSERT_TRUE(f.block->AddLink(*p2->ReadingPin(), *outA));
    f.block->Run();
    EXPECT_EQ(f.block->RunStatus()->Result(), R::Error);
    EXPECT_EQ(f.block->RunStatus()->Message(), BindingFailedText("Block", "OutB", "P1", "ReadingPin", "b is offline"));
}

TEST(ToolBlockRunTest, TheOutputCheckRunsOnlyForAnAcceptedRunThatAsksForIt)
{
    struct Case {
        const char* name;
        std::function<void(OutputFixture&)> arrange;
        R result;
        std::string message;
    };
    // Shared by three rows: on its own it turns an accepted run into an error, so each of the
    // others shows the effect of its one extra step.
    const auto failedOutput = [](OutputFixture& f) {
        ASSERT_TRUE(f.block->AddLink(*f.Probe("Probe", Fault("offline"))->ReadingPin(), *f.Terminal("Out")));
    };
    const std::vector<Case> cases = {
        {"accepted and asked", failedOutput, R::Error,
         BindingFailedText("Block", "Out", "Probe", "ReadingPin", "offline")},
        {"not asked",
         [&](OutputFixture& f) {
             failedOutput(f);
             f.block->setFailOnInvalidDataBinding(false);
         },
         R::Accept, ""},
        {"a tool warned",
         [&](OutputFixture& f) {
             failedOutput(f);
             // The warning already decides the result, so the failed output link is not reported
             // and the tool's message stays.
             f.Probe("Careful", nullptr)->result = R::Warning;
         },
         R::Warning, "Tool \"Careful\" warning."},
        {"a failed link into a disabled tool only",
         [](OutputFixture& f) {
             const auto in = AddInputTerminal(f.block, "In");
             const auto probe = f.Probe("Probe", nullptr);
             probe->writeFault = Fault("refused");
             // Disabled, the probe is skipped by the run. Its failed link ends in a tool and not
             // in an output terminal, so the output check does not count it either.
             probe->setEnabled(false);
             ASSERT_TRUE(f.block->AddLink(*in, *probe->LevelPin()));
             // Confirms that the link has really failed; otherwise the accepted run would prove
             // nothing.
             ASSERT_TRUE(f.block->Links()->Item(0)->UpdateException());
         },
         R::Accept, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps the links and faults of one row out of the next.
        OutputFixture f;
        c.arrange(f);
        f.block->Run();
        EXPECT_EQ(f.block->RunStatus()->Result(), c.result);
        EXPECT_EQ(f.block->RunStatus()->Message(), c.message);
    }
}

TEST(ToolBlockRunTest, TheOutputCheckReportsTheDeepestNonEmptyMessage)
{
    const auto composite = [](const std::string& message, OptiraExceptionPtr inner) -> OptiraExceptionPtr {
        return std::make_shared<CompositeException>(message, std::move(inner));
    };
    struct Case {
        const char* name;
        OptiraExceptionPtr fault;
        std::string reported;
    };
    // The chain of inner errors is followed to its end, and the last message that is not empty
    // wins. "outer", "", "", "deepest" gives "deepest"; "outer", "middle", "" gives "middle",
    // because the empty innermost message does not replace it. If all are empty, the reported text
    // is empty but the run still fails.
    const std::vector<Case> cases = {
        {"a plain error", Fault("plain"), "plain"},
        {"an empty composite over an inner error", composite("", Fault("inner")), "inner"},
        {"the deepest of a chain", composite("outer", composite("", composite("", Fault("deepest")))), "deepest"},
        {"an empty innermost keeps the last non-empty", composite("outer", composite("middle", Fault(""))),
         "middle"},
        {"a composite without inner error", composite("alone", nullptr), "alone"},
        {"nothing but empty messages", composite("", composite("", Fault(""))), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFixture f;
        const auto probe = f.Probe("Probe", c.fault);
        ASSERT_TRUE(f.block->AddLink(*probe->ReadingPin(), *f.Terminal("Out")));
        const auto held = f.block->Links()->Item(0)->UpdateException();
        ASSERT_TRUE(held);
        // typeid on the dereferenced pointers compares the dynamic types, so a fault wrapped in
        // another exception by the binding would show here and not as a puzzling message later.
        ASSERT_EQ(typeid(*held), typeid(*c.fault)) << "the binding holds the fault as thrown";
        f.block->Run();
        EXPECT_EQ(f.block->RunStatus()->Result(), R::Error);
        EXPECT_EQ(f.block->RunStatus()->Message(), BindingFailedText("Block", "Out", "Probe", "ReadingPin", c.reported));
    }
}

// An end that no longer resolves to a pin is named by the tool its subject
// denotes and by its stored path.
TEST(ToolBlockRunTest, AFailedLinkWhoseEndsNoLongerResolveIsStillReported)
{
    struct Case {
        const char* name;
        std::function<DataBindingPtr(OutputFixture&, const ToolPinPtr& out)> arrange;
        // For an end that does not resolve, the pin is the stored path, as in "OutPath"; an end
        // that still resolves gives the name of its pin, as in "OutName".
        std::string destinationTool, destinationPin, sourceTool, sourcePin;
    };
    const std::vector<Case> cases = {
        {"destination terminal renamed",
         [](OutputFixture& f, const ToolPinPtr& out) {
             const auto scale = ScaleTool::Create();
             scale->setName("Scale");
             f.block->Tools()->Add(scale);
             EXPECT_TRUE(f.block->AddLink(*scale->ResultPin(), *out));
             // The link keeps the path it was made with, so after this change "OutPath" leads to
             // no terminal.
             out->setPath("Moved");
             return f.block->Links()->Item(0);
         },
         "Block", "OutPath", "Scale", "Outputs.Result"},
        {"destination terminal removed",
         [](OutputFixture& f, const ToolPinPtr& out) {
             const auto probe = f.Probe("Probe", nullptr);
             EXPECT_TRUE(f.block->AddLink(*probe->ReadingPin(), *out));
             f.block->Outputs()->Remove(out);
             return f.block->Links()->Item(0);
         },
         "Block", "OutPath", "Probe", "ReadingPin"},
        {"source terminal of a nested block renamed",
         [](OutputFixture& f, const ToolPinPtr& out) {
             const auto nested = NewBlock("Nested");
             const auto innerOut = AddOutputTerminal(nested, "InnerOut", rttr::type::get<double>(), "InnerPath");
             f.block->Tools()->Add(nested);
             EXPECT_TRUE(f.block->AddLink(*innerOut, *out));
             // The source end is stored relative to the nested block, hence the "Outputs." prefix
             // in the expected path, which the block's own terminal lacks.
             innerOut->setPath("Moved");
             return f.block->Links()->Item(0);
         },
         "Block", "OutName", "Nested", "Outputs.InnerPath"},
        {"source subject empty",
         [](OutputFixture& f, const ToolPinPtr&) {
             // AddLink needs two pins, and an empty subject has none, so this link is built by
             // hand and appended through the test access. With no tool to ask, the expected source
             // tool name is empty.
             const auto link = std::make_shared<DataBinding>(IToolPtr(), "Outputs.Result",
                                                             rttr::variant(f.block->Outputs()), "OutPath");
             link->FinalConstruct();
             ToolBlockTestAccess::AppendLink(*f.block, link);
             return link;
         },
         "Block", "OutName", "", "Outputs.Result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFixture f;
        const auto out = f.Terminal("OutName", "OutPath");
        const DataBindingPtr link = c.arrange(f, out);
        // Updates the link after its ends were changed, so that it holds the error of the failed
        // lookup before the run.
        link->Update();
        const auto error = link->UpdateException();
        ASSERT_TRUE(error);
        f.block->Run();
        EXPECT_EQ(f.block->RunStatus()->Result(), R::Error);
        // The last part is taken from the link's own error, so the test fixes how the ends are
        // named and not the wording of the lookup failure.
        EXPECT_EQ(f.block->RunStatus()->Message(),
                  BindingFailedText(c.destinationTool, c.destinationPin, c.sourceTool, c.sourcePin, error->Message()));
    }
}

TEST(ToolBlockRunTest, CheckRunConditionsForSubTool)
{
    const auto block = NewBlock("Block");
    // Name and path differ on purpose, so the expected texts show which of the two is reported for
    // a terminal that resolves.
    const auto in = AddInputTerminal(block, "InName", rttr::type::get<double>(), "InPath");
    const auto in2 = AddInputTerminal(block, "In2Name", rttr::type::get<double>(), "In2Path");
    const auto probe = ProbeTool::Create("Probe");
    const auto scale = ScaleTool::Create();
    const auto pinless = ScaleTool::Create();
    pinless->setName("Pinless");
    block->Tools()->Add(scale);
    block->Tools()->Add(probe);
    block->Tools()->Add(pinless);
    // Set before the links are added, so both links into the probe fail at once, as the assertions
    // below confirm.
    probe->writeFault = Fault("refused");
    ASSERT_TRUE(block->AddLink(*in, *scale->ValuePin()));
    // Goes in before the link to LevelPin. Both fail, and refusedProbe expects the earlier one to
    // be named.
    ASSERT_TRUE(block->AddLink(*in2, *probe->LimitPin()));
    ASSERT_TRUE(block->AddLink(*in, *probe->LevelPin()));
    ASSERT_TRUE(block->AddLink(*in2, *pinless->ValuePin()));
    ASSERT_TRUE(block->Links()->Item(1)->UpdateException());
    ASSERT_TRUE(block->Links()->Item(2)->UpdateException());
    const std::string refusedProbe = BindingFailedText("Probe", "LimitPin", "Block", "In2Name", "refused");
    // A destination pin that is gone is named by its stored path.
    pinless->Inputs()->Remove(pinless->ValuePin());
    const DataBindingPtr pinlessLink = block->Links()->Item(3);
    // Removing the pin is followed by an explicit update, so that the link holds its error before
    // the text is read from it below.
    pinlessLink->Update();
    ASSERT_TRUE(pinlessLink->UpdateException());
    const std::string refusedPinless = BindingFailedText("Pinless", "Inputs.Value", "Block", "In2Name",
                                                         pinlessLink->UpdateException()->Message());

    const ILinkManager& manager = Manager(*block);
    const std::string notToolBase = "ToolBlock expects contained tools can be cast to ToolBase.";
    // A null tool and one that is not a ToolBase end in the same cast error, so a caller cannot
    // tell them apart by the message.
    EXPECT_EQ(MessageOf<InvalidCastException>([&] { manager.CheckRunConditionsForSubTool(nullptr); }), notToolBase);
    EXPECT_EQ(MessageOf<InvalidCastException>(
                  [&] { manager.CheckRunConditionsForSubTool(std::make_shared<ForeignTool>()); }),
              notToolBase);
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { manager.CheckRunConditionsForSubTool(probe); }),
              refusedProbe);
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { manager.CheckRunConditionsForSubTool(pinless); }),
              refusedPinless);
    // The other links of the block have failed, but the only one into scale is good, so a tool
    // answers just for its own links.
    EXPECT_NO_THROW(manager.CheckRunConditionsForSubTool(scale));
    // No link leads to this tool, so there is nothing to refuse.
    EXPECT_NO_THROW(manager.CheckRunConditionsForSubTool(ScaleTool::Create())) << "a tool outside the block";

    // The tool base asks before the contained tool runs.
    block->Run();
    // A count of zero shows that the refusal came before the tool's own code and not as a result
    // of running it.
    EXPECT_EQ(probe->runs, 0);
    EXPECT_EQ(block->RunStatus()->Result(), R::Error);
    // The refusal is reported like any failure of a contained tool, with its text after the usual
    // prefix. Pinless would fail too, but the probe stands before it and abort is on by default.
    EXPECT_EQ(block->RunStatus()->Message(), "Tool \"Probe\" failed. " + refusedProbe);
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
