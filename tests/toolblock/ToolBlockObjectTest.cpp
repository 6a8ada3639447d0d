/*
 * Covers how a ToolBlock behaves around its runs: the defaults of a new block, its change flags,
 * the refusal of circular insertions, the effect of tool edits on links, ownership queries and the
 * lifetime of subscriptions. Tests of notifications finish their setup, attach a FlagLog, act, and
 * compare the flags gathered since the last Clear; a log attached too early would also hold the
 * flags of the setup. Nest supplies a four-level chain for the tests that depend on ancestry.
 * Table-driven tests put the name of the current row into the failure output through SCOPED_TRACE.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Tools.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Framework::ToolBlockLastRunRecordConstants;
using Framework::Implementation::ToolBlockScriptTestAccess;
using Tools::ScaleTool;

// Expected both when the tools collection changes and when a contained tool gets a new run record,
// so the flag alone does not tell the two causes apart.
constexpr std::int64_t kLastRunRecordFlag = 0x8;
// Combines 0x80 and 0x8: a change of the record setting is expected as one notification carrying
// both bits, not as two notifications.
constexpr std::int64_t kRecordEnableFlags = 0x88;
const std::string kChildOfItself = "ToolBlock cannot be a child of itself";

// outer > mid > inner > leaf, each held in the tools of the one before.
struct Nest {
    // The member initializers below run before this body, so all four tools exist by the first
    // Add.
    Nest()
    {
        outer->Tools()->Add(mid);
        mid->Tools()->Add(inner);
        inner->Tools()->Add(leaf);
    }
    ToolBlockPtr outer = NewBlock("Outer");
    ToolBlockPtr mid = NewBlock("Mid");
    ToolBlockPtr inner = NewBlock("Inner");
    Tools::ScaleToolPtr leaf = ScaleTool::Create();
};

TEST(ToolBlockObjectTest, ANewBlockIsCompleteAndEmpty)
{
    const auto block = Framework::CreateToolBlock().get_value<ToolBlockPtr>();
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->Tools());
    EXPECT_EQ(block->Tools()->Count(), 0);
    // The comparison is by address, so the block is converted to IObject first; pointers to
    // different bases of one object may differ.
    EXPECT_EQ(block->Tools()->Parent().get(), static_cast<IObject*>(block.get()));
    ASSERT_TRUE(block->Links());
    EXPECT_EQ(block->Links()->Count(), 0);
    EXPECT_TRUE(block->AbortRunOnToolFailure());
    EXPECT_EQ(block->LastRunRecordEnable(), ToolBlockLastRunRecordConstants::CompositeSubToolRecords);
    EXPECT_FALSE(block->GetToolBlockOwner());

    const auto script = block->Script();
    ASSERT_TRUE(script);
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*script), block);
    // Holds both without a compile result and with one that reports no success; the first operand
    // keeps a null result from being dereferenced.
    EXPECT_FALSE(script->ScriptCompileResult() && script->ScriptCompileResult()->CompileSuccess());
}

TEST(ToolBlockObjectTest, SettersRaiseTheirFlagsOnlyForANewValue)
{
    const auto block = NewBlock("Block");
    FlagLog log(*block);
    struct Step {
        const char* name;
        std::function<void()> action;
        std::vector<std::int64_t> raised;
    };
    // The steps share one block and build on each other, so their order matters. The first raises
    // nothing because a new block already has abort set to true, and the last raises nothing
    // because the step before it left the setting at None.
    const std::vector<Step> steps = {
        {"abort: same value", [&] { block->setAbortRunOnToolFailure(true); }, {}},
        {"abort: new value", [&] { block->setAbortRunOnToolFailure(false); }, {ToolBlock::SfAbortRunOnToolFailure}},
        {"abort: back", [&] { block->setAbortRunOnToolFailure(true); }, {ToolBlock::SfAbortRunOnToolFailure}},
        {"record: same value",
         [&] { block->setLastRunRecordEnable(ToolBlockLastRunRecordConstants::CompositeSubToolRecords); }, {}},
        {"record: All", [&] { block->setLastRunRecordEnable(ToolBlockLastRunRecordConstants::All); }, {kRecordEnableFlags}},
        {"record: None", [&] { block->setLastRunRecordEnable(ToolBlockLastRunRecordConstants::None); }, {kRecordEnableFlags}},
        {"record: None again", [&] { block->setLastRunRecordEnable(ToolBlockLastRunRecordConstants::None); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        log.Clear();
        step.action();
        // Comparing the whole vector checks the number of notifications as well as their bits:
        // separate events 0x80 and 0x8 would not equal the single 0x88.
        EXPECT_EQ(log.flags, step.raised);
    }
    EXPECT_TRUE(block->AbortRunOnToolFailure());
    EXPECT_EQ(block->LastRunRecordEnable(), ToolBlockLastRunRecordConstants::None);
}

TEST(ToolBlockObjectTest, EveryChangeOfTheToolsCollectionRaisesFlagEightOnce)
{
    const auto block = NewBlock("Block");
    const auto first = ScaleTool::Create();
    const auto second = ScaleTool::Create();
    second->setName("Second");
    FlagLog blockLog(*block);
    FlagLog toolsLog(*block->Tools());
    // The order keeps each step effective: the insert gives the move two tools to reorder, and the
    // remove leaves one tool for the clear.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"add", [&] { block->Tools()->Add(first); }},
        {"insert", [&] { block->Tools()->Insert(0, second); }},
        {"move", [&] { block->Tools()->Move(0, 1); }},
        {"remove", [&] { block->Tools()->Remove(second); }},
        {"clear", [&] { block->Tools()->Clear(); }},
    };
    for (const auto& [name, action] : steps) {
        SCOPED_TRACE(name);
        blockLog.Clear();
        toolsLog.Clear();
        action();
        // Without this guard a step that raised nothing anywhere would pass, because two empty
        // vectors are equal.
        ASSERT_FALSE(toolsLog.flags.empty());
        // The expected count comes from the collection's own log instead of a fixed number. If a
        // step made the collection raise two events, the block would have to show {8, 8}.
        EXPECT_EQ(blockLog.flags, std::vector<std::int64_t>(toolsLog.flags.size(), kLastRunRecordFlag));
    }
}

TEST(ToolBlockObjectTest, AContainedToolsNewLastRunRecordRaisesFlagEight)
{
    const auto block = NewBlock("Block");
    const auto tool = ScaleTool::Create();
    block->Tools()->Add(tool);
    // Attached after the Add, which raises the same flag and would otherwise be counted with the
    // run's.
    FlagLog log(*block);
    tool->Run();
    EXPECT_EQ(log.flags, std::vector<std::int64_t>{kLastRunRecordFlag});
}

TEST(ToolBlockObjectTest, InsertingTheOutermostBlockIsRefused)
{
    const std::string& refusal = kChildOfItself;
    {
        const auto lone = NewBlock("Lone");
        // A block without an owner is its own outermost block, so adding it to itself meets the
        // same refusal as adding an ancestor.
        EXPECT_EQ(MessageOf<InvalidOperationException>([&] { lone->Tools()->Add(lone); }), refusal);
        EXPECT_EQ(lone->Tools()->Count(), 0);
    }
    Nest nest;
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { nest.inner->Tools()->Add(nest.outer); }), refusal);
    // The one remaining tool is the leaf, so the refused block was not left behind in the
    // collection, nor, as the next line checks, given a parent.
    EXPECT_EQ(nest.inner->Tools()->Count(), 1);
    EXPECT_FALSE(nest.outer->Parent());
}

// The -ing event reaches the block's check directly, without the collection's own refusals.
TEST(ToolBlockObjectTest, TheInsertCheckComparesWithTheOutermostBlockOnly)
{
    Nest nest;
    const auto unrelated = NewBlock("Unrelated");
    struct Case {
        const char* name;
        ToolBlockPtr target;
        IToolPtr inserted;
        bool refused;
    };
    // Climbing from inner passes mid and ends at outer, so outer is the block that this check
    // refuses for inner and for mid. Inserting mid or even inner itself into inner passes here,
    // although both would close a circle; unrelated has no owner and is refused for itself.
    const std::vector<Case> cases = {
        {"top-level block into itself", unrelated, unrelated, true},
        {"outermost into a descendant", nest.inner, nest.outer, true},
        {"outermost into its child", nest.mid, nest.outer, true},
        {"an ancestor that is not the outermost", nest.inner, nest.mid, false},
        {"a block with an owner into itself", nest.inner, nest.inner, false},
        {"an unrelated block", nest.inner, unrelated, false},
        {"a tool that is not a block", nest.inner, nest.leaf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raises the event without calling Add, so the same nest can serve all rows.
        const auto raise = [&] { c.target->Tools()->InsertingItemEvent().Raise(0, c.inserted); };
        if (c.refused) {
            EXPECT_EQ(MessageOf<InvalidOperationException>(raise), kChildOfItself);
        } else {
            EXPECT_NO_THROW(raise());
        }
    }
}

TEST(ToolBlockObjectTest, ReplacingAToolWithTheOutermostBlockFailsBeforeItsLinksAreTouched)
{
    Nest nest;
    const auto in = AddInputTerminal(nest.inner, "In");
    // Gives the leaf a link, so that a replacement which got as far as the links would have
    // something to report under SfLinks.
    ASSERT_TRUE(nest.inner->AddLink(*in, *nest.leaf->ValuePin()));
    FlagLog log(*nest.inner);
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { nest.inner->Tools()->setItem(0, nest.outer); }),
              kChildOfItself);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 0);
    EXPECT_EQ(nest.inner->Tools()->Item(0), IToolPtr(nest.leaf));
    EXPECT_EQ(nest.inner->Links()->Count(), 1);
}

TEST(ToolBlockObjectTest, ToolsCollectionChangesReachTheLinks)
{
    const auto block = NewBlock("Block");
    const auto in = AddInputTerminal(block, "In");
    const auto out = AddOutputTerminal(block, "Out");
    const auto first = ScaleTool::Create();
    const auto second = ScaleTool::Create();
    second->setName("Second");
    const auto spare = ScaleTool::Create();
    spare->setName("Spare");
    block->Tools()->Add(first);
    block->Tools()->Add(second);
    ASSERT_TRUE(block->AddLink(*in, *first->ValuePin()));
    ASSERT_TRUE(block->AddLink(*first->ResultPin(), *second->ValuePin()));
    ASSERT_TRUE(block->AddLink(*second->ResultPin(), *out));
    // Attached after the three links are made, so only the effects of the collection changes are
    // counted.
    FlagLog log(*block);

    // A removed or replaced tool's links are counted but stay.
    block->Tools()->Remove(first);
    // The removed tool was the destination of one link and the source of another, yet a single
    // notification is expected for the pair.
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);
    EXPECT_EQ(block->Links()->Count(), 3);

    log.Clear();
    // After the removal above, second has moved to index 0 and is the tool replaced here.
    block->Tools()->setItem(0, spare);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1) << "the old tool had two links";
    EXPECT_EQ(block->Links()->Count(), 3);

    log.Clear();
    block->Tools()->Clear();
    // Clearing the tools does empty the links, unlike removing or replacing one: three links go
    // with one notification.
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);
    EXPECT_EQ(block->Links()->Count(), 0);
}

TEST(ToolBlockObjectTest, IsOrIsDescendentOf)
{
    Nest nest;
    const auto loose = ScaleTool::Create();
    const auto unrelated = NewBlock("Unrelated");
    const IToolPtr none;
    struct Case {
        const char* name;
        IToolPtr descendant;
        IToolPtr ancestor;
        bool descend;
        bool expected;
    };
    // An empty ancestor matches once the climb runs out of owners. The loose tool has no owner and
    // matches without descending, while the leaf must go through inner, mid and outer first and so
    // matches only with descend set. Two empty pointers match as equal.
    const std::vector<Case> cases = {
        {"a tool and itself", nest.leaf, nest.leaf, false, true},
        {"two empty pointers", none, none, false, true},
        {"empty ancestor, descending", nest.leaf, none, true, true},
        {"empty ancestor, owned tool", nest.leaf, none, false, false},
        {"empty ancestor, tool without owner", loose, none, false, true},
        {"empty descendant", none, nest.outer, true, false},
        {"direct owner", nest.leaf, nest.inner, false, true},
        {"two blocks up, not descending", nest.leaf, nest.mid, false, false},
        {"two blocks up, descending", nest.leaf, nest.mid, true, true},
        {"outermost, descending", nest.leaf, nest.outer, true, true},
        {"the other way round", nest.outer, nest.leaf, true, false},
        {"unrelated block", nest.leaf, unrelated, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolBlock::IsOrIsDescendentOf(c.descendant, c.ancestor, c.descend), c.expected);
        // The two-argument call must agree with the descending rows, which fixes the default of
        // the third parameter as true.
        if (c.descend) {
            EXPECT_EQ(ToolBlock::IsOrIsDescendentOf(c.descendant, c.ancestor), c.expected);
        }
    }
}

TEST(ToolBlockObjectTest, GetToolBlockOwner)
{
    Nest nest;
    EXPECT_FALSE(nest.outer->GetToolBlockOwner());
    EXPECT_EQ(nest.mid->GetToolBlockOwner(), nest.outer);
    EXPECT_EQ(nest.inner->GetToolBlockOwner(), nest.mid);
    // The owner must be gone as soon as the tool is removed, while mid itself is still alive.
    nest.mid->Tools()->Remove(nest.inner);
    EXPECT_FALSE(nest.inner->GetToolBlockOwner());
}

TEST(ToolBlockObjectTest, ASecondFinalConstructionDoublesLinkConnectionsAndReplacesTheScript)
{
    const auto block = NewBlock("Block");
    const auto tool = ProbeTool::Create("Probe");
    const auto out = AddOutputTerminal(block, "Out");
    block->Tools()->Add(tool);
    ASSERT_TRUE(block->AddLink(*tool->ReadingPin(), *out));
    // Holding the first script keeps its address in use, so the inequality below cannot fail
    // through a new script allocated at the same place.
    const auto firstScript = block->Script();

    block->FinalConstruct();

    EXPECT_NE(block->Script(), firstScript);
    ASSERT_TRUE(block->Script());
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*block->Script()), block);

    FlagLog log(*block);
    // The fault makes the next update of the link change its state, which the block passes on as
    // SfLinks once for each connection it has to the link.
    tool->readFault = std::make_shared<InvalidOperationException>("offline");
    block->Links()->Item(0)->Update();
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 2) << "the link has two connections now";

    // The collection's connections were replaced, not added.
    log.Clear();
    // Were the collection connected twice as well, this one Add would log flag 8 twice.
    block->Tools()->Add(ScaleTool::Create());
    EXPECT_EQ(log.flags, std::vector<std::int64_t>{kLastRunRecordFlag});
}

TEST(ToolBlockObjectTest, SubscriptionsDoNotOutliveTheBlock)
{
    auto block = NewBlock("Block");
    const auto tool = ProbeTool::Create("Probe");
    const auto out = AddOutputTerminal(block, "Out");
    block->Tools()->Add(tool);
    ASSERT_TRUE(block->AddLink(*tool->ReadingPin(), *out));
    // The collection and the link are held here so that they outlive the block and their slots can
    // still be counted.
    const auto tools = block->Tools();
    const auto link = block->Links()->Item(0);
    // The slots on what the block subscribed to.
    const auto slots = [&] {
        // Counts are read afresh at each call, so the same lambda serves before and after the
        // reset. It yields seven numbers, and the vectors compared below must be kept at that
        // length when an event is added.
        return std::vector<std::size_t>{tools->ClearingEvent().Signal().slot_count(),
                                        tools->InsertingItemEvent().Signal().slot_count(),
                                        tools->RemovingItemEvent().Signal().slot_count(),
                                        tools->ReplacingItemEvent().Signal().slot_count(),
                                        tools->TrackedItemLastRunRecordChangedEvent().Signal().slot_count(),
                                        tools->ChangedEvent().Signal().slot_count(),
                                        link->ChangedEvent().Signal().slot_count()};
    };
    const std::vector<std::size_t> withBlock = slots();
    const std::weak_ptr<ToolBlock> watch = block;
    // Drops the last owning pointer; the weak pointer then proves that neither the tools, the
    // terminal nor the link kept the block alive.
    block.reset();
    ASSERT_TRUE(watch.expired());
    // Every slot of the block went with it, before any event was raised.
    EXPECT_EQ(withBlock, std::vector<std::size_t>(7, 1));
    EXPECT_EQ(slots(), std::vector<std::size_t>(7, 0));

    EXPECT_NO_THROW(tools->ClearingEvent().Raise());
    EXPECT_NO_THROW(tools->InsertingItemEvent().Raise(0, tools->Item(0)));
    EXPECT_NO_THROW(tools->RemovingItemEvent().Raise(0, tools->Item(0)));
    EXPECT_NO_THROW(tools->TrackedItemLastRunRecordChangedEvent().Raise());
    // A failing read gives the link an error to record, and the link must still hold it with no
    // block listening.
    tool->readFault = std::make_shared<InvalidOperationException>("offline");
    EXPECT_NO_THROW(link->Update());
    EXPECT_TRUE(link->UpdateException());
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
