/*
 * Checks what record a tool block builds of its last run, by filling blocks with tools whose
 * records the test dictates and comparing the keys, annotations and objects that come back. A test
 * usually makes a block, adds tools in a chosen order, sets the record flags, asks for the record
 * and reads its tree through the key helpers. The order of the tools matters, because the block
 * folds them one after another and the first record of an image is the one that stays. Folding
 * changes the tools' records in place, so a maker normally builds new records when called, and
 * pointers kept by a test show those changes. The tests go from flags and prefixes through merging
 * and graphic sharing to errors from tools and scripts.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Graphics.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Framework::ToolBlockLastRunRecordConstants;
using Framework::Implementation::ScriptBaseTestAccess;
using Framework::Implementation::ToolBlockScriptTestAccess;
using Flags = ToolBlockLastRunRecordConstants;
using Entries = std::vector<RecordPtr>;

// A tool whose last-run record holds what `make` returns, asked anew on every
// call, whether the tool is enabled or not. Throws InvalidOperationException
// instead while `fault` is set.
class RecordTool : public Implementation::ToolBase {
public:
    // FinalConstruct runs on the finished shared object, before the tool is named or given its
    // maker. Many callers pass a lambda that captures test locals by reference, so the tool must
    // not be asked for a record once those locals are gone.
    static std::shared_ptr<RecordTool> Create(const std::string& name, std::function<Entries()> make)
    {
        auto tool = std::make_shared<RecordTool>();
        tool->FinalConstruct();
        tool->setName(name);
        tool->make = std::move(make);
        return tool;
    }

    RecordTool() : ToolBase(PinModeConstants::Value) {}

    std::function<Entries()> make;
    // Set after creation and read on the next request for a record, so a tool can be added to a
    // block first or made to fail beforehand. InternalRun ignores it: the tool still runs to
    // Accept and fails when its record is made.
    bool fault = false;
    // Counts requests for a record. It goes up before the fault is thrown, so a failing request
    // counts as well, and 0 proves that the block never reached this tool.
    int asked = 0;

protected:
    ToolResultConstants InternalRun(std::string&) override { return ToolResultConstants::Accept; }
    void InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t, std::uint32_t) override
    {
        ++asked;
        if (fault) {
            throw InvalidOperationException("record fault");
        }
        // Entries are added without a test, so a null from the maker becomes an empty slot in the
        // record. The empty-entry test depends on this.
        for (const RecordPtr& entry : make()) {
            record->SubRecords()->Add(entry);
        }
    }

    // Names the base class to rttr, so that run-time type queries and casts on this tool can reach
    // ToolBase.
    RTTR_ENABLE(Implementation::ToolBase)
};

// An image that hands out the group object it was given (possibly none).
class GroupImage : public ChangedEventShareableBase, public virtual IImage {
public:
    explicit GroupImage(IObjectPtr group) : group_(std::move(group)) {}
    std::int32_t Width() const override { return 1; }
    // The group is handed out exactly as given, null included, while GetCoordinateSpaceTree
    // returns null. A test in which this image shares graphics therefore shows that
    // CoordinateSpaceGroup is what ties images together.
    IObjectPtr CoordinateSpaceGroup() const override { return group_; }
    std::int32_t Height() const override { return 1; }
    CoordinateSpaceTreePtr GetCoordinateSpaceTree() const override { return nullptr; }

private:
    IObjectPtr group_;

    RTTR_ENABLE(ChangedEventShareableBase, IImage)
};

RecordPtr MakeRecord(const std::string& key, const rttr::type& type, const rttr::variant& content,
                     std::vector<RecordPtr> children = {})
{
    // Usage Result and a true shared flag are fixed here; a test that needs other values calls
    // Record::Create itself. The annotation is derived from the key, so "K" gives "note K", and
    // after folding under tool A the expected text is "A.note K".
    auto record = Record::Create(key, type, RecordUsageConstants::Result, true, content, "note " + key);
    for (const RecordPtr& child : children) {
        record->SubRecords()->Add(child);
    }
    return record;
}

RecordPtr ImageRecord(const std::string& key, const IImagePtr& image, std::vector<RecordPtr> children = {})
{
    // The content is held as the interface pointer IImagePtr whatever the image's class. The case
    // that needs an image held as its own class goes through MakeRecord instead.
    return MakeRecord(key, rttr::type::get<IImagePtr>(), image, std::move(children));
}

RecordPtr GraphicRecord(const std::string& key, const std::string& text = "shown")
{
    // The explicit IGraphicPtr makes the variant hold the interface pointer; without it the
    // variant would hold a pointer to LabelGraphic, and its type would not match the declared one.
    // The default text "shown" is one that the block shares, unlike "." or "#".
    return MakeRecord(key, rttr::type::get<IGraphicPtr>(), IGraphicPtr(std::make_shared<LabelGraphic>(0, 0, text)));
}

RecordPtr ValueRecord(const std::string& key, double value = 1.5)
{
    return MakeRecord(key, rttr::type::get<double>(), value);
}

IImagePtr NewImage(const CoordinateSpaceTreePtr& group = CoordinateSpaceTreePtr())
{
    // A new object on every call. Two calls with one group therefore give images that share
    // graphics but do not merge, since merging needs the same image object.
    return std::make_shared<SimpleImage>(4, 3, group);
}

std::vector<RecordPtr> Children(const RecordPtr& record)
{
    // The list is copied but its records are not: later additions to the record do not show up
    // here, while changes to a child's key or annotation do.
    return std::vector<RecordPtr>(record->SubRecords()->begin(), record->SubRecords()->end());
}

std::vector<std::string> Keys(const RecordPtr& record)
{
    std::vector<std::string> keys;
    for (const RecordPtr& child : Children(record)) {
        // An empty slot is reported as "(empty)" so that a test can tell a kept null child from a
        // removed one. Annotations has no such guard and must be given a record without empty
        // children.
        keys.push_back(child ? child->RecordKey() : std::string("(empty)"));
    }
    return keys;
}

std::vector<std::string> Annotations(const RecordPtr& record)
{
    std::vector<std::string> annotations;
    for (const RecordPtr& child : Children(record)) {
        annotations.push_back(child->Annotation());
    }
    return annotations;
}

// The record of `block` under the given flags.
RecordPtr RecordOf(const ToolBlockPtr& block, Flags flags)
{
    // The flags stay set on the block after the call, so a later CreateLastRunRecord or Run on the
    // same block uses them too.
    block->setLastRunRecordEnable(flags);
    return block->CreateLastRunRecord();
}

using Strings = std::vector<std::string>;

// Tools A and B, each showing an image of one group with one shareable graphic "G".
struct GroupPair {
    // The body runs after the member initialisers below, so the block and both tools exist by now.
    // A is added first, which makes its record the first one in the folded result.
    GroupPair()
    {
        block->Tools()->Add(a);
        block->Tools()->Add(b);
    }
    // The declaration order matters: members are initialised from top to bottom, and the images
    // take the group as an argument. Moved below them, the group would be read before it was
    // constructed.
    CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    IImagePtr imageA = NewImage(group);
    IImagePtr imageB = NewImage(group);
    ToolBlockPtr block = NewBlock("Block");
    // The lambda captures this, so a pair must stay where it was built: a copy's tools would still
    // read the images of the original. The image is the same on each call, but its record and
    // graphic are new.
    std::shared_ptr<RecordTool> a =
        RecordTool::Create("A", [this] { return Entries{ImageRecord("Image", imageA, {GraphicRecord("G")})}; });
    std::shared_ptr<RecordTool> b =
        RecordTool::Create("B", [this] { return Entries{ImageRecord("Image", imageB, {GraphicRecord("G")})}; });
};

// Flags

TEST(LastRunRecordTest, TheFlagsChooseTheFoldAndTheSharing)
{
    struct Case {
        const char* name;
        Flags flags;
        Strings keys;
        Strings childrenOfFirst;
    };
    // Sharing works on folded records, so the sharing flag alone leaves the record empty just as
    // None does. With folding alone the first record keeps its own "A.G"; with both flags it also
    // gains "B.G" from the other image of the group. The combined value 3 and All give the same
    // result.
    const std::vector<Case> cases = {
        {"None", Flags::None, {}, {}},
        {"shared graphics alone", Flags::CompositeSubToolSharedGraphics, {}, {}},
        {"records", Flags::CompositeSubToolRecords, {"A.Image", "B.Image"}, {"A.G"}},
        {"records and shared graphics", static_cast<Flags>(3), {"A.Image", "B.Image"}, {"A.G", "B.G"}},
        {"All", Flags::All, {"A.Image", "B.Image"}, {"A.G", "B.G"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each case starts the asked counters at zero, which the exact count below
        // relies on.
        GroupPair pair;
        const RecordPtr record = RecordOf(pair.block, c.flags);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->RecordKey(), "Block");
        EXPECT_EQ(Keys(record), c.keys);
        // Without folded records there is no Item(0) to look into, so the expected children are
        // compared for the folding cases alone.
        if (!c.keys.empty()) {
            EXPECT_EQ(Keys(record->SubRecords()->Item(0)), c.childrenOfFirst);
        }
        EXPECT_EQ(pair.a->asked, c.keys.empty() ? 0 : 1) << "the tools are asked only when folding";
    }
}

TEST(LastRunRecordTest, TheDefaultFoldsWithoutSharing)
{
    GroupPair pair;
    // No flags are set here, so the block's initial setting is what gets tested. The second record
    // holding just "B.G" shows that no copy of "A.G" arrived.
    const RecordPtr record = pair.block->CreateLastRunRecord();
    EXPECT_EQ(Keys(record), (Strings{"A.Image", "B.Image"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(1)), Strings{"B.G"});
}

// Fold and prefixes

TEST(LastRunRecordTest, EachToolsSubRecordsMoveUpWithTheToolsPrefix)
{
    const auto block = NewBlock("Block");
    std::vector<RecordPtr> made;
    for (const char* name : {"A", "B"}) {
        block->Tools()->Add(RecordTool::Create(name, [&made] {
            // The pointer is kept in the outer list before the record is returned, so the test can
            // compare identities and see the new keys through its own pointer.
            made.push_back(ImageRecord("K", NewImage(), {ValueRecord("V")}));
            return Entries{made.back()};
        }));
    }
    const RecordPtr record = block->CreateLastRunRecord();
    EXPECT_EQ(Keys(record), (Strings{"A.K", "B.K"}));
    EXPECT_EQ(Annotations(record), (Strings{"A.note K", "B.note K"}));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(record->SubRecords()->Item(0), made[0]) << "the tool's own sub-record object, changed in place";
    EXPECT_EQ(record->SubRecords()->Item(1), made[1]);
    EXPECT_EQ(Keys(made[1]), Strings{"B.V"});
    EXPECT_EQ(Annotations(made[1]), Strings{"B.note V"});
}

TEST(LastRunRecordTest, PrefixesOfChildrenAndSubRecords)
{
    // The annotation follows the verdict on the key and has no test of its own: a child "A.C"
    // keeps "about C" as it is, while a child "C" gets "A.about C".
    struct Case {
        const char* name;
        std::string entryKey;
        std::string childKey;
        std::string childAnnotation;
        std::string expectedEntryKey;
        std::string expectedChildKey;
        std::string expectedChildAnnotation;
    };
    // Under tool A a child is skipped if its key begins with "A.", dot included. So "AC" becomes
    // "A.AC" and "B.C" becomes "A.B.C", but "A." stays. The tool's direct entries have no such
    // test, so "A.K" turns into "A.A.K". An empty key does not begin with the prefix and becomes
    // "A.".
    const std::vector<Case> cases = {
        {"plain keys", "K", "C", "about C", "A.K", "A.C", "A.about C"},
        {"child already prefixed keeps key and annotation", "K", "A.C", "about C", "A.K", "A.C", "about C"},
        {"child key is the prefix alone", "K", "A.", "x", "A.K", "A.", "x"},
        {"another tool's prefix is not ours", "K", "B.C", "x", "A.K", "A.B.C", "A.x"},
        {"a prefix without the dot is not the prefix", "K", "AC", "x", "A.K", "A.AC", "A.x"},
        {"a sub-record is prefixed without a test", "A.K", "C", "x", "A.A.K", "A.C", "A.x"},
        {"empty keys", "", "", "", "A.", "A.", "A."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = NewBlock("Block");
        block->Tools()->Add(RecordTool::Create("A", [&c] {
            auto child = ValueRecord(c.childKey);
            child->setAnnotation(c.childAnnotation);
            // Two entries with one key, a value and an image, show that both kinds get the same
            // prefix and that equal keys do not make records merge. The child sits under the
            // image, which is why it is read from Item(1) later.
            return Entries{ValueRecord(c.entryKey, 2.0), ImageRecord(c.entryKey, NewImage(), {child})};
        }));
        const RecordPtr record = block->CreateLastRunRecord();
        ASSERT_EQ(record->SubRecords()->Count(), 2);
        for (const RecordPtr& entry : Children(record)) {
            EXPECT_EQ(entry->RecordKey(), c.expectedEntryKey);
            EXPECT_EQ(entry->Annotation(), "A.note " + c.entryKey);
        }
        const RecordPtr child = record->SubRecords()->Item(1)->SubRecords()->Item(0);
        EXPECT_EQ(child->RecordKey(), c.expectedChildKey);
        EXPECT_EQ(child->Annotation(), c.expectedChildAnnotation);
    }
}

TEST(LastRunRecordTest, EveryToolIsFoldedInOrderDisabledOnesIncluded)
{
    const auto block = NewBlock("Block");
    for (const char* name : {"First", "Off", "Last"}) {
        // The tools return the same key "R", so the prefix alone tells whose record landed where.
        block->Tools()->Add(RecordTool::Create(name, [] { return Entries{ValueRecord("R")}; }));
    }
    block->Tools()->Item(1)->setEnabled(false);
    EXPECT_EQ(Keys(block->CreateLastRunRecord()), (Strings{"First.R", "Off.R", "Last.R"}));
}

TEST(LastRunRecordTest, AToolWithoutARecordOrWithEmptySubRecordsIsPassedOver)
{
    const auto block = NewBlock("Block");
    block->Tools()->Add(std::make_shared<ForeignTool>());
    // A null is treated differently by level. As a direct entry it is left out of the block's
    // record; as a child it stays in its parent's list, and the walk goes on past it, so "V" still
    // becomes "Gaps.V".
    block->Tools()->Add(RecordTool::Create("Gaps", [] {
        return Entries{nullptr, ImageRecord("K", NewImage(), {nullptr, ValueRecord("V")})};
    }));
    const RecordPtr record = block->CreateLastRunRecord();
    EXPECT_EQ(Keys(record), Strings{"Gaps.K"});
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"(empty)", "Gaps.V"}));
}

TEST(LastRunRecordTest, EachCallFoldsFreshRecordsOfTheTools)
{
    const auto block = NewBlock("Block");
    const auto tool = Tools::ImageTool::Create();
    tool->setName("Img");
    block->Tools()->Add(tool);
    block->Run();
    // The block ran once, yet two calls must give equal keys. If the second call took the records
    // already renamed by the first, the unconditional prefix on direct entries would yield
    // "Img.Img.Image".
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const RecordPtr record = block->CreateLastRunRecord();
        EXPECT_EQ(Keys(record), Strings{"Img.Image"});
        EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"Img.Point", "Img.Label"}));
    }
}

TEST(LastRunRecordTest, NestedBlocksPrefixOncePerLevel)
{
    const auto outer = NewBlock("Outer");
    const auto inner = NewBlock("Inner");
    const auto tool = Tools::ImageTool::Create();
    tool->setName("Img");
    inner->Tools()->Add(tool);
    outer->Tools()->Add(inner);
    outer->Run();
    ASSERT_EQ(outer->RunStatus()->Result(), ToolResultConstants::Accept);
    const RecordPtr record = outer->LastRunRecord();
    ASSERT_TRUE(record);
    // The inner block has already turned "Image" into "Img.Image", and the outer one puts "Inner."
    // in front of that. The child "Img.Point" does not begin with "Inner.", so it gets the outer
    // prefix too, once.
    EXPECT_EQ(Keys(record), Strings{"Inner.Img.Image"});
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"Inner.Img.Point", "Inner.Img.Label"}));
}

// Merging by image

TEST(LastRunRecordTest, SubRecordsOfOneImageAreMergedIntoTheFirst)
{
    const IImagePtr image = NewImage();
    RecordPtr first;
    RecordPtr second;
    RecordPtr third;
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [&] {
        first = ImageRecord("Image", image, {ValueRecord("C1")});
        // This entry shows the same image object as the first, so it gets no place of its own: its
        // children are prefixed and appended to the first record instead.
        second = ImageRecord("Again", image, {ValueRecord("C2"), GraphicRecord("C3")});
        return Entries{first, second};
    }));
    block->Tools()->Add(RecordTool::Create("B", [&] {
        third = ImageRecord("Image", image, {ValueRecord("C4")});
        // Merging also reaches across tools. The child goes to the record of tool A but takes the
        // prefix of the tool it came from, hence "B.C4" in the list below.
        return Entries{ValueRecord("Before"), third};
    }));
    const RecordPtr record = block->CreateLastRunRecord();
    EXPECT_EQ(Keys(record), (Strings{"A.Image", "B.Before"}));
    EXPECT_EQ(record->SubRecords()->Item(0), first);
    EXPECT_EQ(Keys(first), (Strings{"A.C1", "A.C2", "A.C3", "B.C4"}));
    EXPECT_EQ(first->SubRecords()->Item(1), second->SubRecords()->Item(0)) << "the children themselves move";
    EXPECT_EQ(second->RecordKey(), "Again") << "a merged record keeps its key";
    EXPECT_EQ(second->Annotation(), "note Again");
    EXPECT_EQ(third->RecordKey(), "Image");
    // Merging adds the children to the first record without removing them from the second, so the
    // same child objects are now listed in both and their new keys show in either place.
    EXPECT_EQ(Keys(second), (Strings{"A.C2", "A.C3"})) << "and its children, prefixed";
}

TEST(LastRunRecordTest, OnlyTheSameImageObjectMerges)
{
    struct Case {
        const char* name;
        std::function<Entries()> make;
        Strings keys;
    };
    const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    // One graphic object put into two records, to show that sharing a content object does not
    // merge records when the content is not an image.
    const auto sharedGraphic = IGraphicPtr(std::make_shared<PointGraphic>(1, 1, "p"));
    const IImagePtr image = NewImage();
    const std::vector<Case> cases = {
        {"two images of one group",
         [&] { return Entries{ImageRecord("X", NewImage(group)), ImageRecord("Y", NewImage(group))}; },
         {"A.X", "A.Y"}},
        {"equal values", [] { return Entries{ValueRecord("X", 3), ValueRecord("Y", 3)}; }, {"A.X", "A.Y"}},
        {"one graphic object", [&] {
             return Entries{MakeRecord("X", rttr::type::get<IGraphicPtr>(), sharedGraphic),
                            MakeRecord("Y", rttr::type::get<IGraphicPtr>(), sharedGraphic)};
         }, {"A.X", "A.Y"}},
        {"an image held as its own class", [&] {
             return Entries{ImageRecord("X", image),
                            MakeRecord("Y", rttr::type::get<SimpleImagePtr>(),
                                       std::dynamic_pointer_cast<SimpleImage>(image))};
         }, {"A.X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = NewBlock("Block");
        block->Tools()->Add(RecordTool::Create("A", c.make));
        EXPECT_EQ(Keys(block->CreateLastRunRecord()), c.keys);
    }
}

TEST(LastRunRecordTest, TwoImageToolsShowingOneImageMergeAfterARun)
{
    const auto block = NewBlock("Block");
    const auto source = AddInputTerminal(block, "Picture", rttr::type::get<IImagePtr>());
    const auto a = Tools::ImageTool::Create();
    const auto b = Tools::ImageTool::Create();
    a->setName("A");
    b->setName("B");
    block->Tools()->Add(a);
    block->Tools()->Add(b);
    // Both inputs are fed from one terminal, so the two tools show the same image object after the
    // run and their records can merge.
    ASSERT_TRUE(Manager(*block).AddLink(*source, *a->InputImagePin()));
    ASSERT_TRUE(Manager(*block).AddLink(*source, *b->InputImagePin()));
    source->setValue(NewImage());
    // Sharing is switched on as well to show that it adds nothing here: after the merge a single
    // record is left for the image, so there is no other record to copy from or to.
    block->setLastRunRecordEnable(Flags::All);
    block->Run();
    ASSERT_EQ(block->RunStatus()->Result(), ToolResultConstants::Accept) << block->RunStatus()->Message();
    const RecordPtr record = block->LastRunRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(Keys(record), Strings{"A.Image"});
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"A.Point", "A.Label", "B.Point", "B.Label"}))
        << "one record, nothing copied onto it";
}

// A record met a second time in one call is not taken again: merging it into
// itself would walk its children while adding to them.
TEST(LastRunRecordTest, ARecordMetTwiceIsPlacedOnce)
{
    // When secondTool is set, the repeat comes under another tool. The expected key is still
    // "A.K", because the first meeting decides the prefix; "B.A.K" or a child "B.A.C" would mean
    // the record had been taken again.
    struct Case {
        const char* name;
        bool image;
        bool secondTool;
        std::string key;
        Strings children;
    };
    const std::vector<Case> cases = {
        {"an image record twice in one tool", true, false, "A.K", {"A.C"}},
        {"a value record twice in one tool", false, false, "A.K", {"A.C"}},
        {"an image record in two tools", true, true, "A.K", {"A.C"}},
        {"a value record in two tools", false, true, "A.K", {"A.C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the makers on purpose, unlike in most tests, so that every request hands
        // back this very object.
        const RecordPtr entry = c.image ? ImageRecord("K", NewImage(), {ValueRecord("C")})
                                        : MakeRecord("K", rttr::type::get<double>(), 1.0, {ValueRecord("C")});
        const auto block = NewBlock("Block");
        if (c.secondTool) {
            block->Tools()->Add(RecordTool::Create("A", [&] { return Entries{entry}; }));
            block->Tools()->Add(RecordTool::Create("B", [&] { return Entries{entry}; }));
        } else {
            block->Tools()->Add(RecordTool::Create("A", [&] { return Entries{entry, entry}; }));
        }
        block->setLastRunRecordEnable(Flags::All);
        const RecordPtr record = block->CreateLastRunRecord();
        EXPECT_EQ(Keys(record), Strings{c.key});
        // The annotation carries one prefix. A second pass within the same tool would leave
        // "A.A.note K".
        EXPECT_EQ(entry->Annotation(), "A.note K");
        EXPECT_EQ(Keys(entry), c.children);
    }
}

// Shared graphics

TEST(LastRunRecordTest, RecordsOfOneGroupReceiveCopiesOfEachOthersGraphics)
{
    GroupPair pair;
    const RecordPtr record = RecordOf(pair.block, Flags::All);
    ASSERT_EQ(record->SubRecords()->Count(), 2);
    const RecordPtr first = record->SubRecords()->Item(0);
    const RecordPtr second = record->SubRecords()->Item(1);
    // A record's own graphics come first and the copies from the other record follow, so the two
    // lists hold the same keys in opposite order.
    EXPECT_EQ(Keys(first), (Strings{"A.G", "B.G"}));
    EXPECT_EQ(Keys(second), (Strings{"B.G", "A.G"}));

    // Item(0) of the second record is B's own graphic record, and Item(1) of the first is the copy
    // made from it. The annotations match because the original already had its prefix when it was
    // copied.
    const RecordPtr original = second->SubRecords()->Item(0);
    const RecordPtr copy = first->SubRecords()->Item(1);
    EXPECT_NE(copy, original) << "a new record";
    EXPECT_EQ(copy->Annotation(), original->Annotation());
    EXPECT_EQ(copy->ContentType(), original->ContentType());
    EXPECT_EQ(copy->Usage(), original->Usage());
    EXPECT_EQ(copy->ContentShared(), original->ContentShared());
    ASSERT_TRUE(copy->Content().is_type<IGraphicPtr>());
    EXPECT_EQ(copy->Content().get_value<IGraphicPtr>(), original->Content().get_value<IGraphicPtr>())
        << "the same graphic object";
    EXPECT_EQ(copy->SubRecords()->Count(), 0);
}

TEST(LastRunRecordTest, CopiesKeepTheUsageAndTheSharedFlagOfTheOriginal)
{
    const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    const auto graphic = IGraphicPtr(std::make_shared<PointGraphic>(2, 2, "p"));
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [&] {
        // Diagnostic and false differ from what MakeRecord always uses, so a copy made with fixed
        // values instead of the original's would be noticed.
        auto diagnostic = Record::Create("D", rttr::type::get<IGraphicPtr>(), RecordUsageConstants::Diagnostic, false,
                                         graphic, "diag");
        return Entries{ImageRecord("X", NewImage(group), {diagnostic}), ImageRecord("Y", NewImage(group))};
    }));
    const RecordPtr record = RecordOf(block, Flags::All);
    // "Y" starts without children, so the first one found there must be the copy.
    const RecordPtr copy = record->SubRecords()->Item(1)->SubRecords()->Item(0);
    EXPECT_EQ(copy->RecordKey(), "A.D");
    EXPECT_EQ(copy->Annotation(), "A.diag");
    EXPECT_EQ(copy->Usage(), RecordUsageConstants::Diagnostic);
    EXPECT_FALSE(copy->ContentShared());
}

TEST(LastRunRecordTest, CopiesFollowTheOrderOfCollectionAndAreNotCollectedAgain)
{
    const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [&] {
        // X, Y and Z belong to one group, while "Other" has an image made without that group and
        // stands between them, to show that position does not matter.
        return Entries{ImageRecord("X", NewImage(group), {GraphicRecord("x1"), GraphicRecord("x2")}),
                       ImageRecord("Other", NewImage(), {GraphicRecord("o")}),
                       ImageRecord("Y", NewImage(group), {GraphicRecord("y")}),
                       ImageRecord("Z", NewImage(group))};
    }));
    const RecordPtr record = RecordOf(block, Flags::All);
    ASSERT_EQ(Keys(record), (Strings{"A.X", "A.Other", "A.Y", "A.Z"}));
    // The graphics offered are those present before copying: x1 and x2 from X, y from Y, none from
    // Z. If copies were collected too, y could reach Z from Y and again from X, and the list would
    // show it twice.
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"A.x1", "A.x2", "A.y"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(1)), Strings{"A.o"}) << "another group shares nothing";
    EXPECT_EQ(Keys(record->SubRecords()->Item(2)), (Strings{"A.y", "A.x1", "A.x2"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(3)), (Strings{"A.x1", "A.x2", "A.y"}));
}

TEST(LastRunRecordTest, WhichChildRecordsAreShared)
{
    struct Case {
        const char* name;
        std::function<RecordPtr()> child;
        bool shared;
    };
    // Null pointers are added like other graphics, which the case of a collection with a missing
    // graphic needs.
    const auto collection = [](std::vector<IGraphicPtr> graphics) {
        auto result = std::make_shared<GraphicCollection>();
        for (const IGraphicPtr& graphic : graphics) {
            result->Add(graphic);
        }
        return MakeRecord("S", rttr::type::get<GraphicCollectionPtr>(), result);
    };
    const auto label = [](const std::string& text) { return IGraphicPtr(std::make_shared<LabelGraphic>(0, 0, text)); };
    // A graphic is held back when its text is exactly "." or "#"; an empty text, "##" or " #" does
    // not count. In a collection, one such graphic or one null holds back the whole record
    // wherever it stands, whereas an empty collection is shared because nothing in it objects.
    const std::vector<Case> cases = {
        {"a graphic", [] { return GraphicRecord("S", "text"); }, true},
        {"a graphic with an empty text", [] { return GraphicRecord("S", ""); }, true},
        {"a graphic \".\"", [] { return GraphicRecord("S", "."); }, false},
        {"a graphic \"#\"", [] { return GraphicRecord("S", "#"); }, false},
        {"a graphic \"..\"", [] { return GraphicRecord("S", ".."); }, true},
        {"a graphic \"##\"", [] { return GraphicRecord("S", "##"); }, true},
        {"a graphic \"#x\"", [] { return GraphicRecord("S", "#x"); }, true},
        {"a graphic \" #\"", [] { return GraphicRecord("S", " #"); }, true},
        {"a point graphic held as its own class",
         [] { return MakeRecord("S", rttr::type::get<PointGraphicPtr>(), std::make_shared<PointGraphic>(1, 1, "p")); },
         true},
        {"no graphic", [] { return MakeRecord("S", rttr::type::get<IGraphicPtr>(), IGraphicPtr()); }, false},
        {"a value", [] { return ValueRecord("S"); }, false},
        {"an empty content", [] { return MakeRecord("S", rttr::type::get<void>(), rttr::variant()); }, false},
        {"an empty graphic collection", [&] { return collection({}); }, true},
        {"a collection of shareable graphics", [&] { return collection({label("a"), label("")}); }, true},
        {"a collection with a \"#\"", [&] { return collection({label("a"), label("#")}); }, false},
        {"a collection with a \".\" first", [&] { return collection({label("."), label("a")}); }, false},
        {"a collection with no graphic", [&] { return collection({label("a"), IGraphicPtr()}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
        const auto block = NewBlock("Block");
        block->Tools()->Add(RecordTool::Create("A", [&] {
            return Entries{ImageRecord("X", NewImage(group), {c.child()}), ImageRecord("Y", NewImage(group))};
        }));
        const RecordPtr record = RecordOf(block, Flags::All);
        // "Y" has no children of its own, so its list shows exactly what was shared: "A.S" or
        // nothing.
        EXPECT_EQ(Keys(record->SubRecords()->Item(1)), c.shared ? Strings{"A.S"} : Strings{});
        EXPECT_EQ(Keys(record->SubRecords()->Item(0)), Strings{"A.S"}) << "the holder is unchanged";
    }
}

TEST(LastRunRecordTest, ARecordWithoutAnImageNeitherGivesNorReceives)
{
    const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [&] {
        // "G" holds a graphic itself and has a graphic child, yet neither is passed on, because a
        // record takes part through its image. X and Y surround it and still share "x" with each
        // other.
        return Entries{ValueRecord("V"), ImageRecord("X", NewImage(group), {GraphicRecord("x")}),
                       MakeRecord("G", rttr::type::get<IGraphicPtr>(),
                                  IGraphicPtr(std::make_shared<LabelGraphic>(0, 0, "g")),
                                  {GraphicRecord("g")}),
                       ImageRecord("Y", NewImage(group))};
    }));
    const RecordPtr record = RecordOf(block, Flags::All);
    ASSERT_EQ(Keys(record), (Strings{"A.V", "A.X", "A.G", "A.Y"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), Strings{});
    EXPECT_EQ(Keys(record->SubRecords()->Item(2)), Strings{"A.g"});
    EXPECT_EQ(Keys(record->SubRecords()->Item(3)), Strings{"A.x"});
}

// Images that hand out no group object belong with no other image.
TEST(LastRunRecordTest, ImagesWithoutAGroupObjectShareNothing)
{
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [] {
        // Both images return null as their group. Comparing the two nulls as equal would copy "x"
        // to Y and "y" to X.
        return Entries{ImageRecord("X", std::make_shared<GroupImage>(nullptr), {GraphicRecord("x")}),
                       ImageRecord("Y", std::make_shared<GroupImage>(nullptr), {GraphicRecord("y")})};
    }));
    const RecordPtr record = RecordOf(block, Flags::All);
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), Strings{"A.x"});
    EXPECT_EQ(Keys(record->SubRecords()->Item(1)), Strings{"A.y"});
}

TEST(LastRunRecordTest, AnyObjectServesAsAGroup)
{
    const IObjectPtr group = std::make_shared<CoordinateSpaceTree>();
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [&] {
        // Two image classes return the same group object here, so what links them is the identity
        // of that object. The cast merely gives NewImage the pointer type it asks for.
        return Entries{ImageRecord("X", std::make_shared<GroupImage>(group), {GraphicRecord("x")}),
                       ImageRecord("Y", NewImage(std::dynamic_pointer_cast<CoordinateSpaceTree>(group)))};
    }));
    const RecordPtr record = RecordOf(block, Flags::All);
    EXPECT_EQ(Keys(record->SubRecords()->Item(1)), Strings{"A.x"});
}

TEST(LastRunRecordTest, MergedChildrenAreSharedWithTheGroup)
{
    const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    const IImagePtr image = NewImage(group);
    const auto block = NewBlock("Block");
    block->Tools()->Add(RecordTool::Create("A", [&] {
        return Entries{ImageRecord("X", image, {GraphicRecord("x")}), ImageRecord("Y", NewImage(group))};
    }));
    // Tool B's graphic joins A's record by merging, after "A.Y" has already been placed. For "B.m"
    // to reach "A.Y" as well, sharing has to wait until the last tool is folded.
    block->Tools()->Add(RecordTool::Create("B", [&] {
        return Entries{ImageRecord("X", image, {GraphicRecord("m")})};
    }));
    const RecordPtr record = RecordOf(block, Flags::All);
    ASSERT_EQ(Keys(record), (Strings{"A.X", "A.Y"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"A.x", "B.m"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(1)), (Strings{"A.x", "B.m"}));
}

TEST(LastRunRecordTest, TwoImageToolsOfOneGroupShareTheirPointsAfterARun)
{
    const CoordinateSpaceTreePtr group = std::make_shared<CoordinateSpaceTree>();
    const auto block = NewBlock("Block");
    std::vector<Tools::ImageToolPtr> tools;
    for (const char* name : {"A", "B"}) {
        tools.push_back(Tools::ImageTool::Create());
        tools.back()->setName(name);
        // Each tool gets its own image of the common group, so the records stay apart and share
        // graphics, unlike in the test where one terminal feeds both tools.
        tools.back()->InputImagePin()->setValue(NewImage(group));
        block->Tools()->Add(tools.back());
    }
    block->setLastRunRecordEnable(Flags::All);
    block->Run();
    ASSERT_EQ(block->RunStatus()->Result(), ToolResultConstants::Accept) << block->RunStatus()->Message();
    const RecordPtr record = block->LastRunRecord();
    ASSERT_TRUE(record);
    ASSERT_EQ(Keys(record), (Strings{"A.Image", "B.Image"}));
    EXPECT_EQ(Keys(record->SubRecords()->Item(0)), (Strings{"A.Point", "A.Label", "B.Point"})) << "labels are \"#\"";
    EXPECT_EQ(Keys(record->SubRecords()->Item(1)), (Strings{"B.Point", "B.Label", "A.Point"}));
}

// Errors

TEST(LastRunRecordTest, AToolsRecordErrorPropagatesAndStopsTheFold)
{
    // The outcome must be the same with and without a compiled script: an error from a tool's
    // record passes through to the caller, although an error from the script itself is dropped.
    for (const bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "with a compiled script" : "without a compiled script");
        const auto block = NewBlock("Block");
        RecordPtr early;
        block->Tools()->Add(RecordTool::Create("A", [&] {
            // Kept outside the maker so that the record can be examined after the exception, when
            // the caller has no block record to look into.
            early = ValueRecord("R");
            return Entries{early};
        }));
        const auto failing = RecordTool::Create("B", [] { return Entries{}; });
        failing->fault = true;
        block->Tools()->Add(failing);
        const auto late = RecordTool::Create("C", [] { return Entries{}; });
        block->Tools()->Add(late);
        if (compiled) {
            ScriptBaseTestAccess::SetResult(*block->Script(), ScriptTest::SuccessfulResult());
        }
        EXPECT_EQ(MessageOf<InvalidOperationException>([&] { block->CreateLastRunRecord(); }), "record fault");
        ASSERT_TRUE(early);
        EXPECT_EQ(early->RecordKey(), "A.R") << "what came before stays done";
        // Tool C comes after the failing one, so a count of 0 shows that the fold ended at B.
        EXPECT_EQ(late->asked, 0);
    }
}

TEST(LastRunRecordTest, ARunWhoseRecordFailsEndsInError)
{
    const auto block = NewBlock("Block");
    const auto failing = RecordTool::Create("B", [] { return Entries{}; });
    failing->fault = true;
    block->Tools()->Add(failing);
    // The tool itself runs to Accept, so the Error can come from nowhere but the making of the
    // record, which folds by default. Run does not throw: it puts the message into the status and
    // leaves no last-run record.
    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), ToolResultConstants::Error);
    EXPECT_EQ(block->RunStatus()->Message(), "record fault");
    EXPECT_FALSE(block->LastRunRecord());
}

// The script's amendment

TEST(LastRunRecordTest, AScriptErrorWhileAmendingIsDropped)
{
    for (const Flags flags : {Flags::None, Flags::CompositeSubToolRecords, Flags::All}) {
        SCOPED_TRACE(static_cast<int>(flags));
        GroupPair pair;
        // Reported as compiled but never bound: the amendment throws ScriptException.
        ScriptBaseTestAccess::SetResult(*pair.block->Script(), ScriptTest::SuccessfulResult());
        // Confirms first that the amendment really throws in this state. Without this check, the
        // no-throw check below could pass simply because no script error had occurred.
        EXPECT_THROW(ToolBlockScriptTestAccess::ModifyLastRunRecord(*pair.block->Script()), ScriptException);
        RecordPtr record;
        ASSERT_NO_THROW(record = RecordOf(pair.block, flags));
        ASSERT_TRUE(record);
        // The folded entries survive the dropped error: two with folding on, none under None.
        EXPECT_EQ(record->SubRecords()->Count(), flags == Flags::None ? 0 : 2);
    }
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
