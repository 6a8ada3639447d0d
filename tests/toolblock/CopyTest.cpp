// Clipboard copy and paste of tools, and copies of whole blocks.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rttr/type>

#include <plix/TypeRegistration.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>
#include <support/FrameworkMessages.hpp>
#include <support/VariantCast.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::Framework::Implementation {

// The copied tools and links of a payload.
struct ToolBlockClipboardDataTestAccess {
    // Hands out the payload's own collection, not a copy, so a test that edits a tool through it
    // edits what later pastes will read.
    static std::shared_ptr<ToolCollection> Tools(const ToolBlockClipboardData& data) { return data.copiedTools_; }
    static DataBindingCollectionPtr Links(const ToolBlockClipboardData& data) { return data.copiedLinks_; }
};

} // namespace Zorvex::Optira::Framework::Implementation

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Framework::Implementation::ScriptBaseTestAccess;
using Framework::Implementation::ToolBlockClipboardData;
using Framework::Implementation::ToolBlockClipboardDataPtr;
using Framework::Implementation::ToolBlockClipboardDataTestAccess;
using Framework::Implementation::ToolBlockScriptTestAccess;
using Framework::Support::VariantToSharedPtr;
using testing::HasSubstr;
using Tools::ResultTool;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;
using R = ToolResultConstants;

// The offset is left alone; a later test reads it back as 0, so a fresh scale tool multiplies its
// value by the factor and adds nothing.
ScaleToolPtr Scale(const std::string& name, double factor = 1)
{
    auto tool = ScaleTool::Create();
    tool->setName(name);
    tool->setFactor(factor);
    return tool;
}

// "Block": terminals In, Out; scale tools A (factor 2), B, C and a block Inner
// (terminal InnerIn -> InnerScale.Value). Links, in this order:
//   In -> A.Value, A.Result -> B.Value, C.Result -> B.Factor, B.Result -> Out,
//   A.Result -> Inner.InnerIn.
struct CopyFixture {
    // The members below are already built when this body runs, so it only joins them: first the
    // inner block with its single link, then the tools, then the five links. The order of the
    // links matters, because tests compare lists of links and address single ones by index.
    CopyFixture()
    {
        inner->Tools()->Add(innerScale);
        // EXPECT and not ASSERT, because the fatal GoogleTest assertions return from the function
        // and cannot be used in a constructor. A refused link is still reported in each test that
        // builds the fixture.
        EXPECT_TRUE(inner->AddLink(*innerIn, *innerScale->ValuePin()));
        for (const IToolPtr& tool : {IToolPtr(a), IToolPtr(b), IToolPtr(c), IToolPtr(inner)}) {
            block->Tools()->Add(tool);
        }
        EXPECT_TRUE(block->AddLink(*in, *a->ValuePin()));
        EXPECT_TRUE(block->AddLink(*a->ResultPin(), *b->ValuePin()));
        EXPECT_TRUE(block->AddLink(*c->ResultPin(), *b->FactorPin()));
        EXPECT_TRUE(block->AddLink(*b->ResultPin(), *out));
        EXPECT_TRUE(block->AddLink(*a->ResultPin(), *innerIn));
    }

    // Builds a fresh collection in the given order and leaves the block's own one out of it. Null
    // entries, foreign tools and an empty list go in unchecked, since the tests for refused copies
    // need such selections.
    std::shared_ptr<ToolCollection> Selection(const std::vector<IToolPtr>& tools) const
    {
        auto selection = std::make_shared<ToolCollection>();
        for (const auto& tool : tools) {
            selection->Add(tool);
        }
        return selection;
    }

    // Members are initialised in the order of declaration, and the terminals below take their
    // block as an argument. The block must therefore stay above In and Out, and the inner block
    // above its terminal.
    ToolBlockPtr block = NewBlock("Block");
    ToolPinPtr in = AddInputTerminal(block, "In");
    ToolPinPtr out = AddOutputTerminal(block, "Out");
    ScaleToolPtr a = Scale("A", 2);
    ScaleToolPtr b = Scale("B");
    ScaleToolPtr c = Scale("C");
    ToolBlockPtr inner = NewBlock("Inner");
    ToolPinPtr innerIn = AddInputTerminal(inner, "InnerIn");
    ScaleToolPtr innerScale = Scale("InnerScale");
};

// Keeps the order of the collection, so comparing the result checks positions as well as names.
// Each entry is dereferenced, so the collection must hold no null tool.
std::vector<std::string> NamesOf(const Plix::ICollection<IToolPtr>& tools)
{
    std::vector<std::string> names;
    for (int i = 0; i < tools.Count(); ++i) {
        names.push_back(tools.Item(i)->Name());
    }
    return names;
}

// The end of a link at a block's terminal is a pin collection and not a tool. The cast then gives
// null and the fixed text stands in for a name, so links to terminals can still be described and
// compared.
std::string ToolName(const rttr::variant& subject)
{
    const auto tool = VariantToSharedPtr<ITool>(subject);
    return tool ? tool->Name() : std::string("(not a tool)");
}

// "source tool.source path -> destination tool.destination path"
std::string Describe(const DataBindingPtr& link)
{
    // For example "C.Outputs.Result -> B.Factor". Tools appear by name only, so a link between
    // copies reads just like the link between their originals; tests that must tell them apart
    // also check the ends with Holds.
    return ToolName(link->Source()) + "." + link->SourcePath() + " -> " + ToolName(link->Destination()) + "." +
           link->DestinationPath();
}

// One text for each link in collection order, so equality of two results also means the same order
// of links.
std::vector<std::string> LinksOf(const std::shared_ptr<const DataBindingCollection>& links)
{
    std::vector<std::string> described;
    for (const auto& link : *links) {
        described.push_back(Describe(link));
    }
    return described;
}

// Looks the tool up as an object, where the texts of Describe know only names. A subject that is
// no tool, such as a terminal's pin collection, gives false instead of an error.
bool Holds(const Plix::ICollection<IToolPtr>& tools, const rttr::variant& subject)
{
    const auto tool = VariantToSharedPtr<ITool>(subject);
    return tool && tools.Contains(tool);
}

// Clipboard copy

TEST(CopyTest, CopyToolsRefusesWhatItCannotCopy)
{
    // Three kinds of refusal are covered: no collection, an empty one, and one with an entry that
    // is not directly in the block. In the mixed selections the valid tool A comes first, so one
    // bad entry is enough to refuse the whole copy.
    CopyFixture f;
    const auto other = NewBlock("Other");
    const auto foreign = Scale("Foreign");
    other->Tools()->Add(foreign);
    const auto loose = Scale("Loose");
    const struct {
        const char* name;
        std::function<void()> copy;
        std::string error;
    } cases[] = {
        {"no collection", [&] { f.block->CopyToolsToClipboardData(nullptr); }, ArgNullText("toolsToCopy")},
        {"no tools", [&] { f.block->CopyToolsToClipboardData(f.Selection({})); }, "No tools provided."},
        {"a tool of a nested block", [&] { f.block->CopyToolsToClipboardData(f.Selection({f.a, f.innerScale})); },
         "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock."},
        {"a tool of another block", [&] { f.block->CopyToolsToClipboardData(f.Selection({foreign})); },
         "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock."},
        {"a tool of no block", [&] { f.block->CopyToolsToClipboardData(f.Selection({f.a, loose})); },
         "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock."},
        {"an empty tool", [&] { f.block->CopyToolsToClipboardData(f.Selection({f.a, nullptr})); },
         "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock."},
        {"the block itself", [&] { f.block->CopyToolsToClipboardData(f.Selection({f.block})); },
         "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock."},
    };
    // Created after the fixture has made its edits, so that the log holds only what the refused
    // copies might raise.
    FlagLog log(*f.block);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.copy();
            // Reached only when the copy did not throw. Without this line a case that wrongly
            // succeeds would pass unnoticed.
            ADD_FAILURE() << "copied";
        } catch (const OptiraException& error) {
            EXPECT_EQ(error.Message(), c.error);
        }
    }
    // The loop catches by the common base class and compares only texts. These three lines check
    // the exception types, one for each kind of refusal.
    EXPECT_THROW(f.block->CopyToolsToClipboardData(nullptr), ArgumentNullException);
    EXPECT_THROW(f.block->CopyToolsToClipboardData(f.Selection({})), ArgumentException);
    EXPECT_THROW(f.block->CopyToolsToClipboardData(f.Selection({loose})), InvalidOperationException);
    EXPECT_TRUE(log.flags.empty());
    // The five links of the outer block; the link inside Inner belongs to that block and is not
    // counted here.
    EXPECT_EQ(f.block->Links()->Count(), 5);
}

TEST(CopyTest, APayloadHoldsCopiesOfTheToolsAndOnlyTheLinksAmongThem)
{
    CopyFixture f;
    const struct {
        const char* name;
        // The tools to select, then the expected names and links. A link is expected only when
        // both its ends are selected: B alone has links with A, C and Out, yet its payload holds
        // none. Swapping A and B changes the order of the names but not the direction of the link.
        std::vector<IToolPtr> tools;
        std::vector<std::string> names;
        std::vector<std::string> links;
    } cases[] = {
        {"two linked tools", {f.a, f.b}, {"A", "B"}, {"A.Outputs.Result -> B.Inputs.Value"}},
        {"in the caller's order", {f.b, f.a}, {"B", "A"}, {"A.Outputs.Result -> B.Inputs.Value"}},
        {"with the tool a link comes from",
         {f.a, f.b, f.c},
         {"A", "B", "C"},
         {"A.Outputs.Result -> B.Inputs.Value", "C.Outputs.Result -> B.Factor"}},
        {"with a nested block",
         {f.inner, f.a},
         {"Inner", "A"},
         {"A.Outputs.Result -> Inner.Inputs.InnerIn"}},
        {"a tool linked only to terminals and tools left out", {f.b}, {"B"}, {}},
    };
    FlagLog log(*f.block);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable so that the end of the loop can check that the copy neither changed
        // nor adopted the caller's collection.
        const auto selection = f.Selection(c.tools);
        const ToolBlockClipboardDataPtr payload = f.block->CopyToolsToClipboardData(selection);
        ASSERT_NE(payload, nullptr);
        const auto tools = ToolBlockClipboardDataTestAccess::Tools(*payload);
        const auto links = ToolBlockClipboardDataTestAccess::Links(*payload);
        ASSERT_TRUE(tools && links);
        EXPECT_NE(tools, selection);
        EXPECT_EQ(NamesOf(*tools), c.names);
        EXPECT_EQ(LinksOf(links), c.links);
        for (int i = 0; i < tools->Count(); ++i) {
            EXPECT_NE(tools->Item(i), c.tools[static_cast<std::size_t>(i)]) << "a copy, not the block's tool";
            // A copied tool belongs to no block while it waits in the payload; a paste gives it
            // its parent.
            EXPECT_EQ(tools->Item(i)->Parent(), nullptr);
        }
        // The texts compared above would be the same if the links still led to the block's own
        // tools, because the names are equal. This shows that both ends were moved over to the
        // copies.
        for (const auto& link : *links) {
            EXPECT_TRUE(Holds(*tools, link->Source()));
            EXPECT_TRUE(Holds(*tools, link->Destination()));
        }
        // The caller's collection and the block stay as they were.
        EXPECT_EQ(NamesOf(*selection), c.names);
        EXPECT_EQ(selection->Item(0), c.tools[0]);
    }
    // The log has been open across all the cases, so none of the copies raised a change on the
    // block.
    EXPECT_TRUE(log.flags.empty());
    EXPECT_EQ(f.block->Links()->Count(), 5);
    EXPECT_EQ(NamesOf(*f.block->Tools()), (std::vector<std::string>{"A", "B", "C", "Inner"}));
}

TEST(CopyTest, APayloadAndItsBlockAreIndependent)
{
    CopyFixture f;
    // The payload is taken while A still has its fixture name and factor 2; the edits that follow
    // test both directions, first block to payload, then payload to block.
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.b}));
    const auto copiedA = std::dynamic_pointer_cast<ScaleTool>(ToolBlockClipboardDataTestAccess::Tools(*payload)->Item(0));
    ASSERT_NE(copiedA, nullptr);

    f.a->setName("Renamed");
    f.a->setFactor(7);
    EXPECT_EQ(copiedA->Name(), "A");
    EXPECT_EQ(copiedA->Factor(), 2);

    copiedA->setFactor(11);
    EXPECT_EQ(f.a->Factor(), 7);

    // A paste copies the payload again: it stays as it was.
    const auto target = NewBlock("Target");
    target->PasteToolsFromClipboardData(0, payload);
    const auto pastedA = std::dynamic_pointer_cast<ScaleTool>(target->Tools()->Item(0));
    ASSERT_NE(pastedA, nullptr);
    EXPECT_NE(pastedA, copiedA);
    // Three objects now hold three factors: 7 in the block, 11 in the payload and 13 in the
    // target. The payload still showing 11 proves that the paste did not hand out its own tool.
    pastedA->setFactor(13);
    EXPECT_EQ(copiedA->Factor(), 11);
    EXPECT_EQ(ToolBlockClipboardDataTestAccess::Tools(*payload)->Count(), 2);
}

TEST(CopyTest, ASerializationErrorBecomesASerializationException)
{
    CopyFixture f;
    const auto probe = ProbeTool::Create("Probe");
    // The fifth tool of the block. It has no archive binding, so any copy that has to serialise it
    // must fail.
    f.block->Tools()->Add(probe);
    FlagLog log(*f.block);
    // Both ways of copying go through serialisation, the clipboard copy for the selected tools and
    // CopyBase for the whole block, so both must translate the same error.
    for (const auto& copy : std::vector<std::function<void()>>{
             [&] { f.block->CopyToolsToClipboardData(f.Selection({f.a, probe})); },
             [&] { f.block->CopyBase(ToolCopyModeConstants::Default); }}) {
        try {
            copy();
            ADD_FAILURE() << "copied a tool that has no archive binding";
        } catch (const SerializationException& error) {
            // Only a part of the text is compared, because it comes from cereal and the rest of
            // its message names the type concerned.
            EXPECT_THAT(error.Message(), HasSubstr("unregistered polymorphic type"));
        }
    }
    EXPECT_TRUE(log.flags.empty());
    // Four fixture tools and the probe: the failed copies took nothing out and left nothing
    // behind.
    EXPECT_EQ(f.block->Tools()->Count(), 5);
}

// Paste

TEST(CopyTest, PasteInsertsTheToolsInPayloadOrderAtTheIndex)
{
    CopyFixture f;
    // One payload serves all the cases, which works only because a paste leaves it unchanged.
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.b}));
    const struct {
        // The position that the first pasted tool gets; the others follow it. With X and Y in the
        // target, index 1 gives X, A, B, Y, and index 2, equal to the count, appends.
        int index;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"A", "B", "X", "Y"}},
        {1, {"X", "A", "B", "Y"}},
        {2, {"X", "Y", "A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto target = NewBlock("Target");
        target->Tools()->Add(Scale("X"));
        target->Tools()->Add(Scale("Y"));
        target->PasteToolsFromClipboardData(c.index, payload);
        EXPECT_EQ(NamesOf(*target->Tools()), c.names);
        for (const auto& tool : *target->Tools()) {
            // The parent of a tool is the block's tool collection and not the block itself. The
            // cast only brings both sides to the same pointer type for the comparison.
            EXPECT_EQ(tool->Parent(), std::static_pointer_cast<IObject>(target->Tools()));
        }
        EXPECT_EQ(LinksOf(target->Links()), std::vector<std::string>{"A.Outputs.Result -> B.Inputs.Value"});
    }
}

TEST(CopyTest, PasteRefusesABadIndexOrNoPayload)
{
    CopyFixture f;
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.b}));
    const auto target = NewBlock("Target");
    target->Tools()->Add(Scale("X"));
    target->Tools()->Add(Scale("Y"));
    FlagLog log(*target);
    // With two tools in the target the accepted range is 0 to 2, since 2 appends. The values lie
    // just below it, just above it and far outside.
    for (const int index : {-1, 3, -100}) {
        SCOPED_TRACE(index);
        try {
            target->PasteToolsFromClipboardData(index, payload);
            ADD_FAILURE() << "pasted";
        } catch (const ArgumentOutOfRangeException&) {
            ADD_FAILURE() << "an ArgumentException only";
        } catch (const ArgumentException& error) {
            // The upper limit in the message is the number of tools in the target, here 2, and not
            // the last used index.
            EXPECT_EQ(error.Message(), Framework::Support::FormatMessageArgs(Strings::IDS_Zor_InvalidArgRange_3,
                                                                             {"index", "0", "2"}));
        }
    }
    EXPECT_EQ(MessageOf<ArgumentNullException>([&] { target->PasteToolsFromClipboardData(0, nullptr); }),
              ArgNullText("clipboardData"));
    EXPECT_EQ(NamesOf(*target->Tools()), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(target->Links()->Count(), 0);
    EXPECT_TRUE(log.flags.empty());
}

TEST(CopyTest, PastedToolsWhoseNamesAreTakenAreNamedAfterTheirType)
{
    CopyFixture f;
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.b}));
    const struct {
        const char* name;
        // Tools are named one after another in payload order. With A and ScaleTool taken, the
        // pasted A tries ScaleTool, finds it used and becomes ScaleTool1, while B is free and
        // keeps its name. With A and B taken, the second pasted tool must also avoid the ScaleTool
        // just given to the first.
        std::vector<std::string> existing;
        std::vector<std::string> names;
    } cases[] = {
        {"into an empty block", {}, {"A", "B"}},
        {"one name taken", {"B"}, {"B", "A", "ScaleTool"}},
        {"both names taken", {"A", "B"}, {"A", "B", "ScaleTool", "ScaleTool1"}},
        {"the type name taken too", {"A", "ScaleTool"}, {"A", "ScaleTool", "ScaleTool1", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = NewBlock("Target");
        for (const auto& name : c.existing) {
            // The occupants are of another type than the pasted tools, so a new name built from
            // ScaleTool can only come from the tool being pasted.
            auto tool = ResultTool::Create();
            tool->setName(name);
            target->Tools()->Add(tool);
        }
        target->PasteToolsFromClipboardData(target->Tools()->Count(), payload);
        EXPECT_EQ(NamesOf(*target->Tools()), c.names);
    }

    // Back into the block it came from.
    f.block->PasteToolsFromClipboardData(f.block->Tools()->Count(), payload);
    EXPECT_EQ(NamesOf(*f.block->Tools()), (std::vector<std::string>{"A", "B", "C", "Inner", "ScaleTool", "ScaleTool1"}));
    // The five links of the fixture and the one from the payload, which is appended and so has
    // index 5. It joins the two renamed tools, which shows that a pasted link follows its tool
    // objects and not their names.
    EXPECT_EQ(f.block->Links()->Count(), 6);
    EXPECT_EQ(Describe(f.block->Links()->Item(5)), "ScaleTool.Outputs.Result -> ScaleTool1.Inputs.Value");
}

TEST(CopyTest, EveryPasteGivesThePastedToolsNewIdentities)
{
    CopyFixture f;
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.inner}));
    const auto target = NewBlock("Target");
    target->PasteToolsFromClipboardData(0, payload);
    // Index 2 is the end after the first paste, so the target now holds a scale tool, a block, a
    // scale tool and a block. The loop over 1 and 3 below relies on this layout.
    target->PasteToolsFromClipboardData(2, payload);
    ASSERT_EQ(target->Tools()->Count(), 4);

    std::set<std::string> ids{f.a->ID(), f.inner->ID()};
    for (const auto& tool : *ToolBlockClipboardDataTestAccess::Tools(*payload)) {
        // The result of this insert is not checked: a tool in the payload may share the ID of its
        // original. What counts is that no pasted tool repeats either of them.
        ids.insert(tool->ID());
    }
    std::set<const ITool*> objects;
    for (const auto& tool : *target->Tools()) {
        // The insert reports false for an ID seen before, so this fails for an ID taken from the
        // block or the payload, and also for one shared between the two pastes.
        EXPECT_TRUE(ids.insert(tool->ID()).second) << tool->Name() << " kept an ID";
        EXPECT_TRUE(objects.insert(tool.get()).second);
    }
    // The tools inside a pasted block keep the IDs the payload holds.
    for (const int index : {1, 3}) {
        const auto pastedInner = std::dynamic_pointer_cast<ToolBlock>(target->Tools()->Item(index));
        ASSERT_NE(pastedInner, nullptr);
        ASSERT_EQ(pastedInner->Tools()->Count(), 1);
        // Only the tools pasted directly get new IDs. CopyBase differs here, as it renews them at
        // every depth.
        EXPECT_EQ(pastedInner->Tools()->Item(0)->ID(), f.innerScale->ID());
        EXPECT_EQ(pastedInner->GetToolBlockOwner(), target);
    }
}

TEST(CopyTest, PastedLinksAreConnectedAndCarryValues)
{
    CopyFixture f;
    const double originalFactor = f.b->Factor();
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.b, f.c, f.inner}));
    // All four tools are selected, so only the two links that touch the terminals In and Out drop
    // out of the five.
    ASSERT_EQ(ToolBlockClipboardDataTestAccess::Links(*payload)->Count(), 3);
    const auto target = NewBlock("Target");
    FlagLog log(*target);
    target->PasteToolsFromClipboardData(0, payload);
    // The flag is raised once for each link, not once for the paste.
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 3);
    EXPECT_EQ(LinksOf(target->Links()),
              (std::vector<std::string>{"A.Outputs.Result -> B.Inputs.Value", "C.Outputs.Result -> B.Factor",
                                        "A.Outputs.Result -> Inner.Inputs.InnerIn"}));
    for (const auto& link : *target->Links()) {
        EXPECT_TRUE(Holds(*target->Tools(), link->Source()));
        EXPECT_TRUE(Holds(*target->Tools(), link->Destination()));
    }

    // Each pasted link reports its update changes to the block.
    log.Clear();
    for (const auto& link : *target->Links()) {
        link->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(0x8));
    }
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 3);

    // Values flow: A (factor 2) -> B, C (result 0) -> B's factor, A -> Inner.
    const auto a = std::dynamic_pointer_cast<ScaleTool>(target->Tools()->Item(0));
    const auto b = std::dynamic_pointer_cast<ScaleTool>(target->Tools()->Item(1));
    const auto c = std::dynamic_pointer_cast<ScaleTool>(target->Tools()->Item(2));
    ASSERT_TRUE(a && b && c);
    // C has no input, so its result is its offset, 3. The link must bring that value to the factor
    // of B.
    c->setOffset(3);
    a->ValuePin()->setValue(5.0);
    // A turns 5 into 10 and passes it to B and Inner. C runs after B, so the factor 3 reaches B
    // only when B has already run; that is why the test checks the factor of B and not its result.
    target->Run();
    ASSERT_EQ(target->RunStatus()->Result(), R::Accept) << target->RunStatus()->Message();
    // get_value requires that the variant really holds a double and does not convert, so the type
    // is checked first with a fatal assertion.
    ASSERT_TRUE(b->ValuePin()->Value().is_type<double>());
    EXPECT_EQ(b->ValuePin()->Value().get_value<double>(), 10.0);
    EXPECT_EQ(b->Factor(), 3.0);
    const auto inner = std::dynamic_pointer_cast<ToolBlock>(target->Tools()->Item(3));
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->Inputs()->ItemByKey("InnerIn")->Value().is_type<double>());
    EXPECT_EQ(inner->Inputs()->ItemByKey("InnerIn")->Value().get_value<double>(), 10.0);
    // The source block saw none of it.
    EXPECT_EQ(f.b->Factor(), originalFactor);
}

TEST(CopyTest, APayloadWithoutLinksRaisesNoLinkFlag)
{
    CopyFixture f;
    // B is linked only to tools and terminals outside this selection, so the payload has one tool
    // and an empty list of links.
    const auto payload = f.block->CopyToolsToClipboardData(f.Selection({f.b}));
    const auto target = NewBlock("Target");
    FlagLog log(*target);
    target->PasteToolsFromClipboardData(0, payload);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 0);
    EXPECT_EQ(target->Tools()->Count(), 1);
}

// Stored payloads that pasting could not use are refused on load.
TEST(CopyTest, AForgedPayloadIsRefused)
{
    CopyFixture f;
    const auto toolsOf = [&f](const std::vector<IToolPtr>& tools) { return f.Selection(tools); };
    const struct {
        const char* name;
        // Either pointer may be null, which is not the same as an empty collection: a missing
        // collection has its own error text, while the empty link list of the third case is not
        // what gets refused there.
        std::shared_ptr<ToolCollection> tools;
        DataBindingCollectionPtr links;
        std::string error;
    } cases[] = {
        {"no tools", nullptr, std::make_shared<DataBindingCollection>(),
         "The stored clipboard data lacks its tools or its links."},
        {"no links", toolsOf({f.a}), nullptr, "The stored clipboard data lacks its tools or its links."},
        {"an empty tool", toolsOf({f.a, nullptr}), std::make_shared<DataBindingCollection>(),
         "The stored clipboard data holds an empty tool."},
        {"a link to a tool left out", toolsOf({f.a}),
         [&f] {
             auto links = std::make_shared<DataBindingCollection>();
             // Takes over all five links of the block although only A is among the tools. One of
             // them, A.Result to B.Value, already ends at a tool that is left out.
             for (const DataBindingPtr& link : *f.block->Links()) {
                 links->Add(link);
             }
             return links;
         }(),
         "The stored clipboard data holds a link that does not run between its own tools."},
        {"an empty link", toolsOf({f.a}),
         [] {
             auto links = std::make_shared<DataBindingCollection>();
             links->Add(nullptr);
             return links;
         }(),
         "The stored clipboard data holds a link that does not run between its own tools."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The payload's layout: version, ShareableBase part, tools, links.
        std::ostringstream stream;
        {
            // The inner scope ends the archive before the text of the stream is read below.
            OptiraBinaryOutputArchive archive(stream, SerializerOptionsConstants::Default);
            const auto donor = std::make_shared<ToolBlockClipboardData>();
            archive(std::uint32_t{0x40000000}, archive.registerSharedPointer(donor), std::uint32_t{1});
            // The donor supplies only a valid base part. Its own tools and links are never
            // written; those of the case take their place, which makes it possible to store states
            // that a real copy would not produce.
            archive(cereal::base_class<ShareableBase>(donor.get()));
            archive(c.tools, c.links);
        }
        EXPECT_EQ(MessageOf<SerializationException>([&] { ScriptTest::Load<ToolBlockClipboardData>(stream.str()); }),
                  c.error);
    }
}

// Copies of whole blocks

std::vector<std::string> IdsAtEveryDepth(const ToolBlock& block)
{
    // Walks depth first and puts the ID of a nested block just before those of its tools. The
    // fixture gives five: A, B, C, Inner, InnerScale. The ID of the block passed in is not
    // included, so callers that need it add it themselves.
    std::vector<std::string> ids;
    for (const auto& tool : *block.Tools()) {
        ids.push_back(tool->ID());
        if (const auto nested = std::dynamic_pointer_cast<ToolBlock>(tool)) {
            for (const auto& id : IdsAtEveryDepth(*nested)) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

TEST(CopyTest, CopyBaseTakesOnlyModeZero)
{
    CopyFixture f;
    for (const int mode : {1, -1, 2}) {
        SCOPED_TRACE(mode);
        // The message is just the name of the parameter, without any explaining text.
        EXPECT_EQ(MessageOf<ArgumentOutOfRangeException>(
                      [&] { f.block->CopyBase(static_cast<ToolCopyModeConstants>(mode)); }),
                  "copyMode");
    }
}

TEST(CopyTest, CopyBaseGivesNewIdentitiesAtEveryDepth)
{
    CopyFixture f;
    // An outer block, so that the copied block has a parent of its own.
    const auto outer = NewBlock("Outer");
    outer->Tools()->Add(f.block);
    const std::vector<std::string> ids = IdsAtEveryDepth(*f.block);
    ASSERT_EQ(ids.size(), 5u);
    FlagLog log(*f.block);

    const IToolPtr result = f.block->CopyBase(ToolCopyModeConstants::Default);
    const auto copy = std::dynamic_pointer_cast<ToolBlock>(result);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, f.block);
    EXPECT_NE(copy->ID(), f.block->ID());
    EXPECT_EQ(copy->Name(), "Block");
    // The original sits in Outer at this point, so a copy that carried its parent along would be
    // caught here.
    EXPECT_EQ(copy->Parent(), nullptr);
    EXPECT_EQ(NamesOf(*copy->Tools()), (std::vector<std::string>{"A", "B", "C", "Inner"}));
    const std::vector<std::string> copiedIds = IdsAtEveryDepth(*copy);
    ASSERT_EQ(copiedIds.size(), ids.size());
    // Starts with the five original IDs and gains those of the two blocks, seven in all. Each of
    // the five copied IDs must then be new, so a repeat of an original and a repeat among the
    // copies both fail.
    std::set<std::string> all(ids.begin(), ids.end());
    all.insert(f.block->ID());
    all.insert(copy->ID());
    for (const auto& id : copiedIds) {
        EXPECT_TRUE(all.insert(id).second) << id << " is not new";
    }
    // Each tool returned to its collection.
    const auto copiedInner = std::dynamic_pointer_cast<ToolBlock>(copy->Tools()->Item(3));
    ASSERT_NE(copiedInner, nullptr);
    EXPECT_EQ(copiedInner->GetToolBlockOwner(), copy);
    EXPECT_EQ(copiedInner->Tools()->Item(0)->Parent(), std::static_pointer_cast<IObject>(copiedInner->Tools()));

    // The original is unchanged.
    EXPECT_EQ(IdsAtEveryDepth(*f.block), ids);
    EXPECT_EQ(f.block->GetToolBlockOwner(), outer);
    EXPECT_TRUE(log.flags.empty());
}

TEST(CopyTest, ACopiedBlockKeepsItsLinksAndIsIndependent)
{
    CopyFixture f;
    const auto copy = std::dynamic_pointer_cast<ToolBlock>(f.block->CopyBase(ToolCopyModeConstants::Default));
    ASSERT_NE(copy, nullptr);
    // All five links are expected, in the same order. Unlike a clipboard payload, a copy of the
    // block includes its terminals, so the links at In and Out survive.
    EXPECT_EQ(LinksOf(copy->Links()), LinksOf(f.block->Links()));
    for (const auto& link : *copy->Links()) {
        for (const rttr::variant& subject : {link->Source(), link->Destination()}) {
            const auto tool = VariantToSharedPtr<ITool>(subject);
            const auto pins = VariantToSharedPtr<Implementation::ToolPinTrackingCollection>(subject);
            // Each end must be a tool of the copy or one of the copy's two pin collections. An end
            // that still pointed into the original would have the same description but fail here.
            EXPECT_TRUE((tool && copy->Tools()->Contains(tool)) || pins == copy->Inputs() || pins == copy->Outputs())
                << Describe(link);
        }
    }
    // The copy's links are connected to the copy.
    FlagLog log(*copy);
    copy->Links()->Item(1)->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(0x8));
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);

    // Values flow in the copy only: In 4 -> A (factor 2) 8 -> B, whose factor
    // C (offset 0.5) gives after its first run -> Out.
    copy->Inputs()->ItemByKey("In")->setValue(4.0);
    const auto c = std::dynamic_pointer_cast<ScaleTool>(copy->Tools()->Item(2));
    ASSERT_NE(c, nullptr);
    c->setOffset(0.5);
    copy->Run();
    // The second run is needed because C runs after B. In the first run B still uses factor 1 and
    // gives 8, then C sends 0.5 to its factor; in the second run B gives 8 times 0.5, which is the
    // 4 expected at Out.
    copy->Run();
    ASSERT_EQ(copy->RunStatus()->Result(), R::Accept) << copy->RunStatus()->Message();
    ASSERT_TRUE(copy->Outputs()->ItemByKey("Out")->Value().is_type<double>());
    EXPECT_EQ(copy->Outputs()->ItemByKey("Out")->Value().get_value<double>(), 4.0);
    EXPECT_EQ(f.c->Offset(), 0.0);
    EXPECT_EQ(f.a->RunStatus()->Result(), R::Error) << "the original never ran";

    // The copy has a script of its own, attached to it.
    ASSERT_NE(copy->Script(), nullptr);
    EXPECT_NE(copy->Script(), f.block->Script());
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*copy->Script()), copy);
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*f.block->Script()), f.block);
}

TEST(CopyTest, TheCopyOfACompiledScriptIsCompiledAgain)
{
    // Must live until the end of the test, since both the copy and the check of its result depend
    // on scripting being off.
    const ScriptingDisabled disabled;
    ASSERT_TRUE(ScriptingDisabled::InEffect()) << "a compile would start the runtime";
    CopyFixture f;
    const auto stored = ScriptTest::SuccessfulResult();
    // Plants a successful result without compiling anything, so the original counts as compiled
    // although scripting is off.
    ScriptBaseTestAccess::SetResult(*f.block->Script(), stored);
    const auto copy = std::dynamic_pointer_cast<ToolBlock>(f.block->CopyBase(ToolCopyModeConstants::Default));
    ASSERT_NE(copy, nullptr);
    const auto result = copy->Script()->ScriptCompileResult();
    ASSERT_NE(result, nullptr);
    // The original's stored result says success. A failure in the copy can therefore only come
    // from a new attempt to compile, not from a result that was carried over.
    EXPECT_FALSE(result->CompileSuccess()) << "compiled again, with scripting now disabled";
    EXPECT_EQ(result->GeneratedFileName(), Framework::Support::RkScriptingDisabled);
    EXPECT_EQ(f.block->Script()->ScriptCompileResult(), stored);
}

// Reflection of the payload

TEST(CopyTest, ThePayloadIsReflected)
{
    const rttr::type type = rttr::type::get_by_name("Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData");
    ASSERT_TRUE(type.is_valid());
    EXPECT_EQ(type, rttr::type::get<ToolBlockClipboardData>());
    EXPECT_EQ(type.get_metadata("LibraryExport").to_string(), "Zorvex.Optira.Framework");
    EXPECT_EQ(type.get_metadata("HeaderPath").to_string(),
              "<optira/Framework/Implementation/ToolBlockClipboardData.hpp>");
    EXPECT_EQ(type.get_metadata("ClassType").to_int(), 0);
    // Includes private and static members but leaves out inherited ones, so the zero counts below
    // speak of the payload class alone.
    const auto declared = rttr::filter_item::instance_item | rttr::filter_item::static_item |
                          rttr::filter_item::public_access | rttr::filter_item::non_public_access |
                          rttr::filter_item::declared_only;
    EXPECT_EQ(type.get_properties(declared).size(), 0u);
    EXPECT_EQ(type.get_methods(declared).size(), 0u);

    const rttr::variant created = type.create();
    ASSERT_TRUE(created.is_type<ToolBlockClipboardDataPtr>());
    const auto payload = created.get_value<ToolBlockClipboardDataPtr>();
    ASSERT_NE(payload, nullptr);
    // shared_from_this works only for an object that a shared pointer already owns, so this shows
    // that creation by reflection sets up that ownership.
    EXPECT_EQ(payload->shared_from_this(), payload);
    // A payload made from nothing has empty collections and not null ones, so both can be used at
    // once.
    EXPECT_EQ(ToolBlockClipboardDataTestAccess::Tools(*payload)->Count(), 0);
    EXPECT_EQ(ToolBlockClipboardDataTestAccess::Links(*payload)->Count(), 0);

    const rttr::type alias =
        rttr::type::get_by_name("Zorvex::Optira::Framework::Implementation::ToolBlockClipboardDataPtr");
    EXPECT_EQ(alias, rttr::type::get<ToolBlockClipboardDataPtr>());
    EXPECT_EQ(alias.get_metadata("LibraryExport").to_string(), "Zorvex.Optira.Framework");

    for (const rttr::type& base :
         {rttr::type::get<std::shared_ptr<ShareableBase>>(), rttr::type::get<std::shared_ptr<IObject>>()}) {
        SCOPED_TRACE(base.get_name().to_string());
        // A conversion changes the variant in place, so each pass works on its own copy and leaves
        // the created one for the next base.
        rttr::variant value = created;
        ASSERT_TRUE(value.convert(static_cast<const rttr::type>(base)));
        // Goes back down from the base pointer. Together with the line above this needs a
        // conversion registered in both directions, and the result must still be the same object.
        ASSERT_TRUE(value.convert(static_cast<const rttr::type>(rttr::type::get<ToolBlockClipboardDataPtr>())));
        EXPECT_EQ(value.get_value<ToolBlockClipboardDataPtr>(), payload);
    }
}

TEST(CopyTest, CopyAndPasteByReflection)
{
    CopyFixture f;
    const rttr::type type = rttr::type::get<ToolBlock>();
    const rttr::method copy = type.get_method("CopyToolsToClipboardData");
    const rttr::method paste = type.get_method("PasteToolsFromClipboardData");
    ASSERT_TRUE(copy.is_valid() && paste.is_valid());
    const auto names = [](const rttr::method& method) {
        std::vector<std::string> result;
        for (const auto& parameter : method.get_parameter_infos()) {
            result.push_back(parameter.get_name().to_string());
        }
        return result;
    };
    EXPECT_EQ(names(copy), std::vector<std::string>{"toolsToCopy"});
    EXPECT_EQ(names(paste), (std::vector<std::string>{"index", "clipboardData"}));

    const rttr::variant payload = copy.invoke(*f.block, f.Selection({f.a, f.b}));
    // A failed invoke in rttr gives an invalid variant and throws nothing, so the type has to be
    // checked before the payload is taken out.
    ASSERT_TRUE(payload.is_type<ToolBlockClipboardDataPtr>());
    const auto target = NewBlock("Target");
    // The result of this call is not looked at; the tools and the link found in the target are
    // what show that it ran. The arguments have to match the registered parameter types, so the
    // payload is passed as its own pointer type and not as a variant.
    paste.invoke(*target, 0, payload.get_value<ToolBlockClipboardDataPtr>());
    EXPECT_EQ(NamesOf(*target->Tools()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(target->Links()->Count(), 1);
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
