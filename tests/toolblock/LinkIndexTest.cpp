// The block finds links by their ends without walking all of them: every way
// links come and go must leave the queries answering as a walk would.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/LinkIndexCheck.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Tools::ScaleTool;
using Tools::ScaleToolPtr;

// Tools A, B, C, a nested block and, unless the block is to be stored, a tool with property pins.
struct IndexFixture {
    // The members are initialised before this body runs, so the blocks and their terminals already
    // exist here. With `storable` set, `probe` is still created but never joins the block, so a
    // storable fixture must not link to its pins. The tools stand in the order A, B, C, probe,
    // nested: nested is at index 4, or at index 3 when `probe` is left out.
    explicit IndexFixture(bool storable = false)
    {
        a->setName("A");
        b->setName("B");
        c->setName("C");
        for (const IToolPtr& tool : {IToolPtr(a), IToolPtr(b), IToolPtr(c), IToolPtr(probe), IToolPtr(nested)}) {
            if (!storable || tool != probe) {
                block->Tools()->Add(tool);
            }
        }
    }

    // The collection holds the same tool objects in the order given, not copies. A paste follows
    // that order, which later lets a step find the copy of the first tool at the paste index.
    std::shared_ptr<ToolCollection> Selection(const std::vector<IToolPtr>& tools) const
    {
        auto selection = std::make_shared<ToolCollection>();
        for (const IToolPtr& tool : tools) {
            selection->Add(tool);
        }
        return selection;
    }

    // The declaration order matters from here on: `in` and `out` are made from `block`, and
    // `nestedIn` and `nestedOut` from `nested`, so the block must come before its terminals.
    // Members are initialised in declaration order, and moving a terminal above its block would
    // hand an unset pointer to the helper.
    ToolBlockPtr block = NewBlock("Block");
    ToolPinPtr in = AddInputTerminal(block, "In");
    ToolPinPtr out = AddOutputTerminal(block, "Out");
    ScaleToolPtr a = ScaleTool::Create();
    ScaleToolPtr b = ScaleTool::Create();
    ScaleToolPtr c = ScaleTool::Create();
    std::shared_ptr<ProbeTool> probe = ProbeTool::Create("Probe");
    ToolBlockPtr nested = NewBlock("Nested");
    ToolPinPtr nestedIn = AddInputTerminal(nested, "NestedIn");
    ToolPinPtr nestedOut = AddOutputTerminal(nested, "NestedOut");
};

// One block goes through a chain of edits, and after every edit the answers of the block are
// compared with a walk over its links. The steps are not independent: the counts expected in later
// steps follow from the links that earlier ones left, so inserting, dropping or reordering a step
// means tracing the numbers again.
TEST(LinkIndexTest, QueriesFollowEveryChangeOfTheLinks)
{
    IndexFixture f;
    ToolBlock& block = *f.block;
    ScaleToolPtr replacement = ScaleTool::Create();
    replacement->setName("Replacement");
    // The lambdas capture the fixture by reference and do nothing until the loop below calls them,
    // so building this list changes no link. Each destination holds one link at a time here:
    // linking C's result to B's value replaces the link from A's result, and the block stays at
    // seven links.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"links added",
         [&] {
             ASSERT_TRUE(block.AddLink(*f.in, *f.a->ValuePin()));
             ASSERT_TRUE(block.AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
             ASSERT_TRUE(block.AddLink(*f.c->ValuePin(), *f.b->ResultPin())) << "destination first";
             ASSERT_TRUE(block.AddLink(*f.a->ResultPin(), *f.probe->LevelPin()));
             ASSERT_TRUE(block.AddLink(*f.probe->ReadingPin(), *f.out));
             ASSERT_TRUE(block.AddLink(*f.c->ResultPin(), *f.nestedIn));
             ASSERT_TRUE(block.AddLink(*f.nestedOut, *f.probe->LimitPin()));
         }},
        {"a linked destination linked anew", [&] { ASSERT_TRUE(block.AddLink(*f.c->ResultPin(), *f.b->ValuePin())); }},
        {"the same pair again", [&] { ASSERT_TRUE(block.AddLink(*f.c->ResultPin(), *f.b->ValuePin())); }},
        {"RemoveLink", [&] { ASSERT_TRUE(block.RemoveLink(*f.probe->LevelPin(), *f.a->ResultPin())); }},
        {"RemoveLink of an unlinked pair", [&] { ASSERT_FALSE(block.RemoveLink(*f.a->ResultPin(), *f.out)); }},
        {"RemoveLinks of a source pin", [&] { ASSERT_EQ(block.RemoveLinks(*f.c->ResultPin()), 2); }},
        {"RemoveLinks of a destination terminal", [&] { ASSERT_EQ(block.RemoveLinks(*f.out), 1); }},
        {"a tool taken out keeps its links",
         [&] {
             // The link into the output was removed in the step before, so this one is new. It
             // gives B a link as a source on top of the one it has into C, and the removal of B
             // then has links to leave behind.
             ASSERT_TRUE(block.AddLink(*f.b->ResultPin(), *f.out));
             ASSERT_TRUE(block.Tools()->Remove(f.b));
         }},
        {"a tool replaced: its links keep the old subject",
         [&] {
             // C's value was still fed by B, which is no longer in the block, and this link takes
             // its place. C is then swapped for the replacement, so the block holds a link whose
             // destination is a tool it no longer contains. The links added afterwards must be
             // found under the replacement and not be mixed up with those of C.
             ASSERT_TRUE(block.AddLink(*f.in, *f.c->ValuePin()));
             block.Tools()->setItem(block.Tools()->IndexOf(f.c), replacement);
             ASSERT_TRUE(block.AddLink(*replacement->ResultPin(), *f.a->ValuePin()));
             ASSERT_TRUE(block.AddLink(*f.in, *replacement->ValuePin()));
         }},
        {"a pin renamed", [&] { f.a->ResultPin()->setPath("Renamed"); }},
        {"a link to the renamed pin", [&] { ASSERT_TRUE(block.AddLink(*f.a->ResultPin(), *f.out)); }},
        {"a failed link",
         [&] {
             // The link into this pin was stored under the old path. Once the pin is called
             // "Moved" that path finds nothing, so the update below leaves an exception on the
             // link, and the check that follows expects the run condition of the replacement to
             // throw.
             replacement->ValuePin()->setPath("Moved");
             DataBindingPtr into;
             for (const DataBindingPtr& link : *block.Links()) {
                 // The replacement is wrapped as an `IToolPtr` so that the variant has the type a
                 // link stores for a tool. A variant made straight from the `ScaleToolPtr` would
                 // hold another type.
                 if (RttrUtils::VariantEqual(link->Destination(), rttr::variant(IToolPtr(replacement)))) {
                     into = link;
                 }
             }
             ASSERT_TRUE(into);
             into->Update();
             ASSERT_TRUE(into->UpdateException());
         }},
        {"pasted",
         [&] {
             // This gives the selection a link with both ends inside it, which is the kind a paste
             // can bring along. The copies go in at index 0, so the copy of A becomes the first
             // tool of the block, and the next step relies on that when it removes one link from
             // the first output of tool 0.
             ASSERT_TRUE(block.AddLink(*f.a->ResultPin(), *f.nestedIn));
             const auto clipboard = block.CopyToolsToClipboardData(f.Selection({f.a, f.nested}));
             block.PasteToolsFromClipboardData(0, clipboard);
         }},
        {"a pasted tool's links removed",
         [&] { ASSERT_EQ(block.RemoveLinks(*block.Tools()->Item(0)->Outputs()->Item(0)), 1); }},
        {"cleared", [&] { block.Tools()->Clear(); }},
        {"linked after the clear",
         [&] {
             // Clearing the tools drops the links as well, unlike taking out a single tool. The
             // last step shows it: it removes exactly the two links made here, although several
             // links were held before the clear.
             const ScaleToolPtr fresh = ScaleTool::Create();
             block.Tools()->Add(fresh);
             block.Tools()->Add(f.a);
             ASSERT_TRUE(block.AddLink(*fresh->ResultPin(), *f.a->ValuePin()));
             ASSERT_TRUE(block.AddLink(*f.in, *fresh->ValuePin()));
         }},
        {"RemoveAllLinks", [&] { ASSERT_EQ(block.RemoveAllLinks(), 2); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // The shared pointers keep removed links alive past the step, so that their connection
        // counts can still be read. The list has to be taken before the step runs.
        const std::vector<DataBindingPtr> before = LinksOf(block);
        step();
        // The check calls the tool form of RemoveLinks for its count, and the links stay in place,
        // so it can run between steps without changing what the next one finds.
        ExpectLinksInStep(block);
        ExpectRemovedLinksUnconnected(before, block);
        // A failed ASSERT inside a step returns from its lambda and not from the test. Without
        // this stop the later steps would run on a state they were not written for and report
        // failures that say nothing.
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Links of a storable block: replaced destinations, a nested block's terminals and a failed link.
void Populate(IndexFixture& f)
{
    // Seven links are added and five remain, because two of them replace another: A to C takes the
    // place of nestedOut to C, and the last link, into B, takes the place of A to B. In the end
    // the input feeds A and the nested block, A feeds C, C feeds the output, and the failed link
    // runs from C to B. The assertions return from this function alone, so callers must test for a
    // fatal failure themselves.
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.nestedOut, *f.c->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.c->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.c->ResultPin(), *f.out));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.nestedIn));
    // The link into B is made while C's result is called "Gone", and the path is put back right
    // after. The link therefore stores a path that no pin has and fails on update, while the
    // earlier link from C to the output, stored under "Result", still matches its pin.
    f.c->ResultPin()->setPath("Gone");
    ASSERT_TRUE(f.block->AddLink(*f.c->ResultPin(), *f.b->ValuePin()));
    f.c->ResultPin()->setPath("Result");
    // A link that replaces another is found at the end of the collection, so the last item is the
    // one just made.
    const DataBindingPtr failed = f.block->Links()->Item(f.block->Links()->Count() - 1);
    failed->Update();
    ASSERT_TRUE(failed->UpdateException());
    ASSERT_EQ(f.block->Links()->Count(), 5);
}

// Copying, saving and loading, and pasting each build a block by another route than AddLink, and
// on each route the lookup and the change connections have to be set up for the new links. The
// removals are made through the pins of the new block, so they also show that its links refer to
// its own tools and terminals.
TEST(LinkIndexTest, CopiesAndLoadsAnswerAsTheOriginal)
{
    IndexFixture f(true);
    Populate(f);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    {
        SCOPED_TRACE("original");
        ExpectLinksInStep(*f.block);
    }
    const auto copy = std::dynamic_pointer_cast<ToolBlock>(f.block->CopyBase(ToolCopyModeConstants::Default));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->Links()->Count(), f.block->Links()->Count());
    {
        SCOPED_TRACE("CopyBase");
        ExpectLinksInStep(*copy);
        const std::vector<DataBindingPtr> before = LinksOf(*copy);
        // One of the five links ends at the output terminal, the one from C, which leaves four for
        // RemoveAllLinks.
        ASSERT_EQ(copy->RemoveLinks(*copy->Outputs()->Item(0)), 1);
        ASSERT_EQ(copy->RemoveAllLinks(), 4);
        ExpectRemovedLinksUnconnected(before, *copy);
    }
    const auto loaded = ScriptTest::Load<ToolBlock>(ScriptTest::Save(f.block));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Links()->Count(), f.block->Links()->Count());
    {
        SCOPED_TRACE("loaded");
        ExpectLinksInStep(*loaded);
        const std::vector<DataBindingPtr> before = LinksOf(*loaded);
        // The input is the source of two links, into A and into the nested block. The check runs
        // once more afterwards, since a partial removal must leave the other three links findable.
        ASSERT_EQ(loaded->RemoveLinks(*loaded->Inputs()->Item(0)), 2);
        ExpectLinksInStep(*loaded);
        ExpectRemovedLinksUnconnected(before, *loaded);
    }
    // Pasted into an empty block and into the block the tools came from.
    const auto clipboard = f.block->CopyToolsToClipboardData(f.Selection({f.a, f.b, f.c, f.nested}));
    const auto target = NewBlock("Target");
    target->PasteToolsFromClipboardData(0, clipboard);
    // Of the five links, two have both ends among the selected tools: A to C and the failed one
    // from C to B. The other three touch a terminal of the source block and do not come along.
    ASSERT_EQ(target->Links()->Count(), 2);
    {
        SCOPED_TRACE("pasted into a new block");
        ExpectLinksInStep(*target);
        const std::vector<DataBindingPtr> before = LinksOf(*target);
        // Taking out a tool leaves its links in place, so both are still there to be removed.
        // Their connections must go even though one of the tools has left the block.
        ASSERT_TRUE(target->Tools()->Remove(target->Tools()->Item(0)));
        ASSERT_EQ(target->RemoveAllLinks(), 2);
        ExpectRemovedLinksUnconnected(before, *target);
    }
    // Index 2 puts the copies between the tools already there, so the originals and their copies,
    // with equal paths but different owners, have to be told apart in one block.
    f.block->PasteToolsFromClipboardData(2, clipboard);
    {
        SCOPED_TRACE("pasted into the source block");
        ExpectLinksInStep(*f.block);
    }
}

TEST(LinkIndexTest, ASecondConstructionPhaseRebuildsTheLookup)
{
    IndexFixture f(true);
    Populate(f);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const int count = f.block->Links()->Count();
    // The phase runs again on a block that already holds its five links. A lookup that was added
    // to instead of rebuilt would report each link twice.
    ToolBlockTestAccess::FinalConstructAgain(*f.block);
    // The links are found once each, not once per construction phase (a tool's
    // pin in Value mode does not resolve from its stored path; a nested block's does).
    EXPECT_EQ(PinsOf(f.block->GetLinkedPins(*f.in)), (std::vector<ToolPinPtr>{nullptr, f.nestedIn}));
    // Each link has a connection more now; a removed one keeps none of them, a new one has one.
    std::vector<DataBindingPtr> before = LinksOf(*f.block);
    for (const DataBindingPtr& link : before) {
        EXPECT_EQ(link->ChangedEvent().Signal().slot_count(), 2u);
    }
    // Both connections of a removed link must go, not just the latest one. Two links leave the
    // input, so three of the five stay.
    EXPECT_EQ(f.block->RemoveLinks(*f.in), 2);
    EXPECT_EQ(f.block->Links()->Count(), count - 2);
    ExpectRemovedLinksUnconnected(before, *f.block);
    before = LinksOf(*f.block);
    // Replaces the link into the output terminal.
    ASSERT_TRUE(f.block->AddLink(*f.b->ResultPin(), *f.out));
    ASSERT_EQ(f.block->Links()->Count(), count - 2);
    ExpectRemovedLinksUnconnected(before, *f.block);
    // Three links are held again, and with a count of 5 the index is 2, the last place, where the
    // replacing link stands. It was made after the second phase and so has a single connection.
    EXPECT_EQ(f.block->Links()->Item(count - 3)->ChangedEvent().Signal().slot_count(), 1u);
    before = LinksOf(*f.block);
    EXPECT_EQ(f.block->RemoveAllLinks(), count - 2);
    ExpectLinksInStep(*f.block);
    ExpectRemovedLinksUnconnected(before, *f.block);
}

// Foreign and null tools are refused with the same message. The order of the calls counts: a valid
// tool is checked before and after the foreign one, so an answer kept from an earlier check would
// show up as a wrong result for the next tool.
TEST(LinkIndexTest, TheRunConditionCheckKnowsToolsThatAreNoToolBase)
{
    IndexFixture f;
    ILinkManager& manager = Manager(*f.block);
    const std::string notToolBase = "ToolBlock expects contained tools can be cast to ToolBase.";
    EXPECT_NO_THROW(manager.CheckRunConditionsForSubTool(f.a));
    EXPECT_EQ(MessageOf<InvalidCastException>(
                  [&] { manager.CheckRunConditionsForSubTool(std::make_shared<ForeignTool>()); }),
              notToolBase)
        << "after a tool base was checked";
    EXPECT_NO_THROW(manager.CheckRunConditionsForSubTool(f.a));
    EXPECT_EQ(MessageOf<InvalidCastException>([&] { manager.CheckRunConditionsForSubTool(nullptr); }), notToolBase);
}

TEST(LinkIndexTest, ToolsFindTheirBlockAfterEveryMove)
{
    IndexFixture f;
    const ToolBlockPtr other = NewBlock("Other");
    // `ILinkManager` is a base of the block, and its address may differ from that of the block
    // itself. The pointers are therefore compared as `ILinkManager` pointers throughout.
    const ILinkManager* const block = f.block.get();
    EXPECT_EQ(f.a->GetContainerAsILinkManager().get(), block);
    EXPECT_EQ(f.a->ValuePin()->GetContainerAsILinkManager().get(), block);
    ASSERT_TRUE(f.block->Tools()->Remove(f.a));
    EXPECT_EQ(f.a->GetContainerAsILinkManager(), nullptr);
    other->Tools()->Add(f.a);
    EXPECT_EQ(f.a->GetContainerAsILinkManager().get(), static_cast<const ILinkManager*>(other.get()));
    EXPECT_EQ(f.a->ValuePin()->GetContainerAsILinkManager().get(), static_cast<const ILinkManager*>(other.get()));

    // A collection that is not a block's, then one whose block has gone.
    auto loose = std::make_shared<ToolTrackingCollection>();
    // The tool has to leave the other block first, so that the loose collection is the one place
    // that holds it. Having no parent, that collection gives the tool no container until one is
    // set.
    other->Tools()->Clear();
    loose->Add(f.a);
    EXPECT_EQ(f.a->GetContainerAsILinkManager(), nullptr);
    loose->setParent(f.block);
    EXPECT_EQ(f.a->GetContainerAsILinkManager().get(), block);
    loose->setParent(nullptr);
    EXPECT_EQ(f.a->GetContainerAsILinkManager(), nullptr);
    {
        // The block lives until the end of this scope while the collection still names it as
        // parent. Afterwards the tool must report no container, so the collection may neither keep
        // the block alive nor hand out a pointer to it.
        const ToolBlockPtr shortLived = NewBlock("ShortLived");
        loose->setParent(shortLived);
        EXPECT_EQ(f.a->GetContainerAsILinkManager().get(), static_cast<const ILinkManager*>(shortLived.get()));
    }
    EXPECT_EQ(f.a->GetContainerAsILinkManager(), nullptr);
}

TEST(ToolCollectionContainsTest, FollowsEveryChangeOfTheCollection)
{
    auto tools = std::make_shared<ToolTrackingCollection>();
    const ScaleToolPtr first = ScaleTool::Create();
    const ScaleToolPtr second = ScaleTool::Create();
    const ScaleToolPtr third = ScaleTool::Create();
    // The helper compares membership and not order. It asks Contains and IndexOf about all three
    // tools, so a tool wrongly kept is noticed as well as one wrongly lost.
    const auto expect = [&](const std::vector<IToolPtr>& held) {
        for (const IToolPtr& tool : {IToolPtr(first), IToolPtr(second), IToolPtr(third)}) {
            const bool in = std::find(held.begin(), held.end(), tool) != held.end();
            EXPECT_EQ(tools->Contains(tool), in);
            EXPECT_EQ(tools->Contains(tool), tools->IndexOf(tool) >= 0);
        }
    };
    // The contents go from second, first to third, first after the replacement, and to first,
    // third after the move. RemoveAt(0) then takes out the first tool, which leaves the third
    // alone.
    tools->Add(first);
    tools->Insert(0, second);
    expect({first, second});
    tools->setItem(0, third);
    expect({first, third});
    tools->Move(0, 1);
    expect({first, third});
    tools->RemoveAt(0);
    expect({third});
    EXPECT_THROW(tools->Add(third), InvalidOperationException) << "a tool is held once";
    tools->Clear();
    expect({});
    tools->Add(first);
    tools->Add(second);
    // Loading makes new tool objects, so the loaded collection contains its own items but not the
    // originals they were saved from.
    const auto loaded = ScriptTest::Load<ToolTrackingCollection>(ScriptTest::Save(tools));
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_TRUE(loaded->Contains(loaded->Item(0)));
    EXPECT_TRUE(loaded->Contains(loaded->Item(1)));
    EXPECT_FALSE(loaded->Contains(first));
    EXPECT_FALSE(tools->Contains(nullptr));
    // Seen from inside its own events, too.
    bool heldWhileRemoving = false;
    // The handler asks the collection while the removal is under way, when the tool must still
    // count as held. The scoped connection has to stay alive until after the Remove call, as its
    // destruction disconnects the handler.
    const boost::signals2::scoped_connection removing = Plix::Connect(
        tools->RemovingItemEvent(), [&](int, const IToolPtr& tool) { heldWhileRemoving = tools->Contains(tool); });
    tools->Remove(first);
    EXPECT_TRUE(heldWhileRemoving);
    expect({second});
}

TEST(ToolNameSetTest, MakesTheNamesTheCollectionWould)
{
    // Names taken in the block, then the type names of a paste in order.
    const std::vector<std::string> taken = {"ScaleTool", "ScaleTool1", "ScaleTool3", "ImageTool", "Tool", "X"};
    // Qualifiers and template arguments are cut off a type name, so "ns::ImageTool<int>" gives
    // ImageTool1. The lowest free number is taken: ScaleTool gets 2, then 4 because 3 is in use,
    // then 5 and 6. "Other" is free at first and is used without a number. For "::" nothing is
    // left and the name is built on Tool, giving Tool2 because Tool and Tool1 are in use by then.
    const std::vector<std::string> bases = {"Zorvex::Optira::Tools::ScaleTool",
                                            "ScaleTool",
                                            "ns::ImageTool<int>",
                                            "ScaleTool",
                                            "",
                                            "::",
                                            "Other",
                                            "Other",
                                            "ScaleTool"};
    auto tools = std::make_shared<ToolTrackingCollection>();
    for (const std::string& name : taken) {
        auto tool = ScaleTool::Create();
        tool->setName(name);
        tools->Add(tool);
    }
    ToolNameSet names(*tools);
    for (const std::string& name : taken) {
        EXPECT_TRUE(names.Contains(name));
    }
    EXPECT_FALSE(names.Contains("ScaleTool2"));
    std::vector<std::string> made;
    for (const std::string& base : bases) {
        const std::string expected = tools->GenerateUniqueToolName(base);
        EXPECT_EQ(names.GenerateUniqueToolName(base), expected) << base;
        EXPECT_EQ(names.GenerateUniqueToolName(base), expected) << "a name is taken only when added";
        auto tool = ScaleTool::Create();
        tool->setName(expected);
        // The name goes into both the collection and the set, because the set does not learn of it
        // from the collection. If one were skipped, the two would start to differ as soon as a
        // base came up again.
        tools->Add(tool);
        names.Add(expected);
        made.push_back(expected);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"ScaleTool2", "ScaleTool4", "ImageTool1", "ScaleTool5", "Tool1",
                                               "Tool2", "Other", "Other1", "ScaleTool6"}));
}

TEST(LinkIndexTest, PastedNamesSkipEveryTakenNumber)
{
    const ToolBlockPtr block = NewBlock("Block");
    for (const char* name : {"ScaleTool", "ScaleTool1", "ScaleTool3"}) {
        auto tool = ScaleTool::Create();
        tool->setName(name);
        block->Tools()->Add(tool);
    }
    auto selection = std::make_shared<ToolCollection>();
    selection->Add(block->Tools()->Item(0));
    selection->Add(block->Tools()->Item(1));
    auto free = ScaleTool::Create();
    free->setName("Free");
    block->Tools()->Add(free);
    selection->Add(free);
    // The clipboard is filled while "Free" is still in the block, and the tool is taken out before
    // pasting. The first paste therefore meets its name unused and keeps it, while the second
    // finds it taken and makes a name from the type.
    const auto clipboard = block->CopyToolsToClipboardData(selection);
    block->Tools()->Remove(free);
    block->PasteToolsFromClipboardData(block->Tools()->Count(), clipboard);
    block->PasteToolsFromClipboardData(0, clipboard);
    std::vector<std::string> names;
    for (const IToolPtr& tool : *block->Tools()) {
        names.push_back(tool->Name());
    }
    // The first paste, at the end, makes ScaleTool2 and ScaleTool4, skipping the taken 3, and
    // keeps Free. The second, at index 0, makes 5 and 6 for the two scale tools and 7 for the copy
    // of Free.
    EXPECT_EQ(names, (std::vector<std::string>{"ScaleTool5", "ScaleTool6", "ScaleTool7", "ScaleTool", "ScaleTool1",
                                                "ScaleTool3", "ScaleTool2", "ScaleTool4", "Free"}));
}

// One link at two places of the collection (only a forged archive can store that): each
// place has its connection, and removing one place leaves the other one connected.
TEST(LinkIndexTest, ALinkHeldTwiceStaysConnectedUntilItsLastPlaceGoes)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    const DataBindingPtr link = f.block->Links()->Item(0);
    ToolBlockTestAccess::AppendLink(*f.block, link);
    ASSERT_EQ(f.block->Links()->Count(), 2);
    EXPECT_EQ(link->ChangedEvent().Signal().slot_count(), 2u);

    // A removal by its pair of pins takes away one place per call, so the second place needs a
    // second call.
    ASSERT_TRUE(f.block->RemoveLink(*f.a->ResultPin(), *f.b->ValuePin()));
    ASSERT_EQ(f.block->Links()->Count(), 1);
    EXPECT_EQ(link->ChangedEvent().Signal().slot_count(), 1u);
    EXPECT_EQ(f.block->GetLinkedPins(*f.b->ValuePin())->Count(), 1) << "the other place is still found";
    FlagLog log(*f.block);
    // With one place left, a change of the link must reach the block once: not twice through a
    // leftover connection, and not zero times because both were cut.
    f.RaiseOnLink(link, 0x8);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);

    ASSERT_TRUE(f.block->RemoveLink(*f.a->ResultPin(), *f.b->ValuePin()));
    EXPECT_EQ(f.block->Links()->Count(), 0);
    EXPECT_EQ(link->ChangedEvent().Signal().slot_count(), 0u);
    EXPECT_EQ(f.block->GetLinkedPins(*f.b->ValuePin())->Count(), 0);

    // The second place added on the collection itself gets its connection too.
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    const DataBindingPtr again = f.block->Links()->Item(0);
    ToolBlockTestAccess::Links(*f.block).Add(again);
    EXPECT_EQ(again->ChangedEvent().Signal().slot_count(), 2u);
    ASSERT_TRUE(f.block->RemoveLink(*f.a->ResultPin(), *f.b->ValuePin()));
    EXPECT_EQ(again->ChangedEvent().Signal().slot_count(), 1u);
}

// Edits made on the link collection itself, not through the block (as a forged archive's
// second holder of the collection could): the block follows them all the same.
TEST(LinkIndexTest, EditsOfTheLinkCollectionItselfAreFollowed)
{
    const struct {
        const char* name;
        std::function<void(DataBindingCollection&, const DataBindingPtr& spare)> edit;
        int linksAfter;
    } cases[] = {
        {"add", [](DataBindingCollection& links, const DataBindingPtr& spare) { links.Add(spare); }, 3},
        {"insert", [](DataBindingCollection& links, const DataBindingPtr& spare) { links.Insert(0, spare); }, 3},
        {"remove", [](DataBindingCollection& links, const DataBindingPtr&) { links.RemoveAt(0); }, 1},
        {"replace", [](DataBindingCollection& links, const DataBindingPtr& spare) { links.setItem(1, spare); }, 2},
        {"move", [](DataBindingCollection& links, const DataBindingPtr&) { links.Move(0, 1); }, 2},
        {"clear", [](DataBindingCollection& links, const DataBindingPtr&) { links.Clear(); }, 0},
    };
    // A fresh fixture for each case keeps the edits apart. Every case starts with two links and a
    // spare: add and insert give 3, remove gives 1, replace and move keep 2, and clear gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        // Two links from one source (a move changes the order the block answers in) ...
        ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
        ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.out));
        // ... and a link of this block's pins that the block no longer holds.
        ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
        const DataBindingPtr spare = f.block->Links()->Item(2);
        ASSERT_TRUE(f.block->RemoveLink(*f.in, *f.a->ValuePin()));
        const std::vector<DataBindingPtr> before = LinksOf(*f.block);
        c.edit(ToolBlockTestAccess::Links(*f.block), spare);
        EXPECT_EQ(f.block->Links()->Count(), c.linksAfter);
        ExpectLinksInStep(*f.block);
        std::vector<DataBindingPtr> earlier = before;
        // The spare had its connection cut when it was removed from the block. Edits that do not
        // use it must leave it without one, and where an edit puts it back, it is held again and
        // the check passes over it.
        earlier.push_back(spare);
        ExpectRemovedLinksUnconnected(earlier, *f.block);
        // The block's own edits go on from there.
        f.block->RemoveLinks(*f.out);
        // The lookup must still be right after an edit through the block that follows one made
        // behind it, since positions remembered from before the direct edit may have shifted.
        ExpectLinksInStep(*f.block);
        const std::vector<DataBindingPtr> held = LinksOf(*f.block);
        f.block->RemoveAllLinks();
        ExpectRemovedLinksUnconnected(held, *f.block);
        EXPECT_EQ(f.block->Links()->Count(), 0);
    }
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
