/*
 * Checks a tool collection as the keeper of its tools: who may enter, what can be looked up, and
 * which events get out. The parent link ties much of this together: insertion sets it, removal
 * clears it, and a tool whose parent is still alive is refused by every inserting or replacing
 * call tried here. The lookup tests show that names may repeat and that renames and new IDs take
 * effect at once. The event tests follow the collection's subscription to its tools through
 * adding, replacing, removing and destruction.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Tools.hpp>

#include <tools/ToolsTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Tools::ResultTool;
using Tools::ScaleTool;

// Parent() is compared as an IObject pointer, so the collection is converted to that base first;
// the two addresses need not be equal otherwise.
IObject* AsObject(const ToolTrackingCollectionPtr& tools) { return tools.get(); }

IToolPtr NamedTool(const std::string& name)
{
    const auto tool = ResultTool::Create();
    tool->setName(name);
    return tool;
}

TEST(TrackingCollectionParents, SetOnInsertClearedOnRemoveReplaceAndClear)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    const IToolPtr a = NamedTool("A");
    const IToolPtr b = NamedTool("B");
    const IToolPtr c = NamedTool("C");
    const IToolPtr d = NamedTool("D");
    tools->Add(a);
    tools->Insert(0, b);
    tools->Add(c);
    for (const IToolPtr& tool : {a, b, c}) {
        EXPECT_EQ(tool->Parent().get(), AsObject(tools));
    }
    // The order is B, A, C, because B was inserted at 0. Removing index 0 takes B out, and the
    // setItem that follows replaces A by D.
    tools->RemoveAt(0);
    EXPECT_EQ(b->Parent(), nullptr);
    tools->setItem(0, d);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(d->Parent().get(), AsObject(tools));
    // Setting the new parent first and clearing the old item's parent afterwards would leave D
    // without one here, as both are the same tool.
    tools->setItem(0, d);
    EXPECT_EQ(d->Parent().get(), AsObject(tools)) << "replacing an item by itself keeps it";
    EXPECT_TRUE(tools->Remove(c));
    EXPECT_EQ(c->Parent(), nullptr);
    tools->Add(a);
    tools->Clear();
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(d->Parent(), nullptr);
    EXPECT_EQ(tools->Count(), 0);
}

TEST(TrackingCollectionParents, ParentIsSetWhenTheInsertedEventRuns)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    const IToolPtr a = NamedTool("A");
    std::vector<bool> parentSet;
    // The first handler runs before the parent is set and the second after it, which gives false,
    // then true. A handler of InsertedItemEvent can therefore use Parent(), while one of
    // InsertingItemEvent still sees a free tool.
    const auto inserting = Plix::Connect(tools->InsertingItemEvent(),
                                         [&](int, const IToolPtr& t) { parentSet.push_back(t->Parent() != nullptr); });
    const auto inserted = Plix::Connect(tools->InsertedItemEvent(),
                                        [&](int, const IToolPtr& t) { parentSet.push_back(t->Parent() != nullptr); });
    tools->Add(a);
    EXPECT_EQ(parentSet, (std::vector<bool>{false, true}));
}

TEST(TrackingCollectionRefusals, ToolsOfAnotherCollectionOrAlreadyHere)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    const auto other = std::make_shared<ToolTrackingCollection>();
    const IToolPtr here = NamedTool("Here");
    const IToolPtr elsewhere = NamedTool("Elsewhere");
    tools->Add(here);
    other->Add(elsewhere);
    int insertingEvents = 0;
    int replacingEvents = 0;
    // The counters prove that a refusal comes before any event: subscribers do not hear of an
    // insertion or replacement that will not happen.
    const auto c1 = Plix::Connect(tools->InsertingItemEvent(), [&](int, const IToolPtr&) { ++insertingEvents; });
    const auto c2 =
        Plix::Connect(tools->ReplacingItemEvent(), [&](int, const IToolPtr&, const IToolPtr&) { ++replacingEvents; });
    struct Case {
        const char* what;
        std::function<void()> attempt;
    };
    const std::vector<Case> cases{
        {"add of a tool of another collection", [&] { tools->Add(elsewhere); }},
        {"insert of a tool of another collection", [&] { tools->Insert(0, elsewhere); }},
        {"add of a tool already here", [&] { tools->Add(here); }},
        {"replace by a tool of another collection", [&] { tools->setItem(0, elsewhere); }},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(c.attempt(), InvalidOperationException) << c.what;
    }
    // An empty pointer is reported with its own exception type, apart from the
    // InvalidOperationException for tools that already have a parent.
    EXPECT_THROW(tools->Add(IToolPtr()), ArgumentNullException);
    EXPECT_EQ(insertingEvents, 0);
    EXPECT_EQ(replacingEvents, 0);
    // Refused calls leave no trace: the count and both parents are as they were before the
    // attempts.
    EXPECT_EQ(tools->Count(), 1);
    EXPECT_EQ(elsewhere->Parent().get(), AsObject(other));
    EXPECT_EQ(here->Parent().get(), AsObject(tools));

    other->Remove(elsewhere);
    tools->Add(elsewhere);
    EXPECT_EQ(tools->Count(), 2) << "a tool taken out of its collection is free again";
}

TEST(TrackingCollectionRefusals, AToolOfADestroyedCollectionIsFree)
{
    const IToolPtr tool = NamedTool("A");
    {
        // The inner scope destroys the collection while the tool lives on. The tool must then
        // report no parent instead of a stale one, or the next collection would refuse it.
        const auto gone = std::make_shared<ToolTrackingCollection>();
        gone->Add(tool);
    }
    EXPECT_EQ(tool->Parent(), nullptr);
    const auto tools = std::make_shared<ToolTrackingCollection>();
    EXPECT_NO_THROW(tools->Add(tool));
}

TEST(TrackingCollectionLookups, ByNameIdAndPath)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    const IToolPtr a = NamedTool("A");
    const IToolPtr b = NamedTool("B");
    // A second tool with the same name is accepted, as names are no unique key. ItemByKey then
    // returns the earlier tool, Keys lists the name once, and the later one can be reached by its
    // ID.
    const IToolPtr secondA = NamedTool("A");
    tools->Add(a);
    tools->Add(b);
    tools->Add(secondA);
    EXPECT_TRUE(tools->ContainsKey("B"));
    EXPECT_FALSE(tools->ContainsKey("C"));
    EXPECT_EQ(tools->ItemByKey("A"), a) << "the first item of a name answers";
    EXPECT_THROW(tools->ItemByKey("C"), ArgumentException);
    IToolPtr found;
    EXPECT_FALSE(tools->TryGetValue("C", found));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(tools->TryGetValue("B", found));
    EXPECT_EQ(found, b);
    EXPECT_EQ(tools->Keys(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(tools->ItemByID(secondA->ID()), secondA);
    // An unknown ID gives null, whereas an unknown name makes ItemByKey throw.
    EXPECT_EQ(tools->ItemByID("none"), nullptr);

    // Renaming a tool inside the collection must be visible to the next lookup, so a stored index
    // of names or IDs would have to follow these changes.
    b->setName("C");
    EXPECT_FALSE(tools->ContainsKey("B"));
    EXPECT_EQ(tools->ItemByKey("C"), b);
    const std::string oldId = b->ID();
    b->ReGuid();
    EXPECT_EQ(tools->ItemByID(oldId), nullptr);
    EXPECT_EQ(tools->ItemByID(b->ID()), b);

    const auto scale = ScaleTool::Create();
    // Name and path are separate keys: this pin is still named "Value" but now has the path "In",
    // so the search by path no longer answers to the name.
    scale->ValuePin()->setPath("In");
    EXPECT_EQ(scale->Inputs()->ItemByPath("In"), scale->ValuePin());
    EXPECT_EQ(scale->Inputs()->ItemByKey("Value"), scale->ValuePin());
    EXPECT_EQ(scale->Inputs()->ItemByPath("Value"), nullptr);
}

TEST(TrackingCollectionLookups, GeneratesUniqueToolNames)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    for (const char* name : {"ScaleTool", "ScaleTool1", "Tool", "Other3"}) {
        tools->Add(NamedTool(name));
    }
    // Namespaces and template arguments are cut off before the search for a free name. "ScaleTool"
    // and "ScaleTool1" are taken, which leads to "ScaleTool2". A digit at the end is not counted
    // up: "Other3" becomes "Other31". An empty base falls back to "Tool", which is taken, hence
    // "Tool1".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Fresh", "Fresh"},
        {"ScaleTool", "ScaleTool2"},
        {"Zorvex::Optira::Tools::ScaleTool", "ScaleTool2"},
        {"Zorvex::Optira::Tools::ResultTool", "ResultTool"},
        {"", "Tool1"},
        {"Other3", "Other31"},
        {"Box<Zorvex::Item>", "Box"},
    };
    // Generating a name does not reserve it, so the cases are independent and "ScaleTool2" can
    // come out twice.
    for (const auto& [base, expected] : cases) {
        EXPECT_EQ(tools->GenerateUniqueToolName(base), expected) << base;
    }
}

TEST(TrackingCollectionLookups, ReInitGivesRepeatedIdsNewOnes)
{
    // Short collections (a tool's pins) and long ones are checked in different ways.
    for (const int count : {2, 3, 8, 9, 20}) {
        const auto original = ScaleTool::Create();
        const auto other = ScaleTool::Create();
        const auto tools = std::make_shared<ToolTrackingCollection>();
        tools->Add(original);
        tools->Add(other);
        // Starts at 2 because original and other are already in. With a count of 2 there is no
        // copy at all, and both IDs must simply survive.
        for (int i = 2; i < count; ++i) {
            const IToolPtr copy = original->CopyBase(ToolCopyModeConstants::Default);
            ASSERT_EQ(copy->ID(), original->ID()) << "a plain copy repeats the ID";
            tools->Add(copy);
        }
        const std::string kept = original->ID();
        const std::string otherKept = other->ID();
        tools->ReInitNamesAndIDs();
        // The first holder of a repeated ID keeps it and the copies behind it get new ones, so
        // references to the original stay valid.
        EXPECT_EQ(original->ID(), kept) << count;
        EXPECT_EQ(other->ID(), otherKept) << count << ": a distinct ID stays";
        std::set<std::string> ids;
        for (const IToolPtr& tool : *tools) {
            EXPECT_FALSE(tool->ID().empty());
            ids.insert(tool->ID());
        }
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(count)) << count << ": every ID is the collection's own";
    }
}

TEST(TrackingCollectionEvents, LastRunRecordEventFollowsTheContainedTools)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    int raised = 0;
    const auto connection = Plix::Connect(tools->TrackedItemLastRunRecordChangedEvent(), [&] { ++raised; });
    const auto a = ScaleTool::Create();
    const auto b = ScaleTool::Create();
    const auto outside = ScaleTool::Create();
    tools->Add(a);
    tools->Add(b);
    a->Run();
    EXPECT_EQ(raised, 1);
    // Neither of these two changes concerns the last run record, so the collection must filter by
    // flag and not forward every change of a tool.
    a->setFactor(3);
    a->setEnabled(false);
    outside->Run();
    EXPECT_EQ(raised, 1) << "other changes and tools outside raise nothing";
    tools->Remove(a);
    a->Run();
    EXPECT_EQ(raised, 1);
    // The replacement swaps the subscriptions too: b is now silent and outside is heard, so the
    // two runs add one event, from 1 to 2.
    tools->setItem(0, outside);
    b->Run();
    outside->Run();
    EXPECT_EQ(raised, 2);
    tools->Clear();
    outside->Run();
    EXPECT_EQ(raised, 2);
    // A tool that was removed earlier is subscribed again exactly once; a leftover connection
    // would make the count 4 instead of 3.
    tools->Add(a);
    a->Run();
    EXPECT_EQ(raised, 3);
}

TEST(TrackingCollectionEvents, ToolsOutliveTheirCollection)
{
    const auto tool = ScaleTool::Create();
    {
        const auto tools = std::make_shared<ToolTrackingCollection>();
        tools->Add(tool);
    }
    // A handler still connected for the collection would now reach into a destroyed object, so the
    // subscription has to end with the collection.
    EXPECT_NO_THROW(tool->Run());
}

TEST(TrackingCollectionEvents, ChangesOfTheCollectionItself)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    ChangeLog log(*tools);
    const auto tool = ScaleTool::Create();
    tools->Add(tool);
    tool->Run();
    // Add raises one change carrying both bits, not two changes, and the run after it adds no
    // entry.
    EXPECT_EQ(log.flags, (std::vector<std::int64_t>{ToolTrackingCollection::SfItem | ToolTrackingCollection::SfCount}))
        << "a tool's own changes are not the collection's";
}

} // namespace
} // namespace Zorvex::Optira::Tests
