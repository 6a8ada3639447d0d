#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/Archive.hpp>
#include <optira/Core/Record.hpp>

#include "core2/BindingsTestSupport.hpp"

namespace Zorvex::Optira::Core2Tests {
namespace {

// The default `type` is the type of an empty variant, which is invalid and here means "take it
// from the content". MakeRecord("k", 1) therefore gets content type int and annotation "k note",
// while MakeRecord("Nothing") has neither content nor a valid type. A valid `type` passed by the
// caller wins over the content's own.
RecordPtr MakeRecord(const std::string& key, rttr::variant content = rttr::variant(),
                     rttr::type type = rttr::variant().get_type())
{
    // Must be worked out before the call below, which moves `content` away.
    const rttr::type contentType = content.is_valid() && !type.is_valid() ? content.get_type() : type;
    return Record::Create(key, contentType, RecordUsageConstants::Result, false, std::move(content), key + " note");
}

// Duplicate keys stay in the list, once per child. The children must not be null, since each one
// is dereferenced for its key.
std::vector<std::string> Keys(const RecordPtr& record)
{
    std::vector<std::string> keys;
    for (const RecordPtr& child : *record->SubRecords()) {
        keys.push_back(child->RecordKey());
    }
    return keys;
}

TEST(RecordTest, KeepsWhatItIsBuiltFrom)
{
    // Kept in a variable so that the pointer inside the record can be compared with it later.
    const auto image = std::make_shared<SimpleImage>(4, 3);
    // The image is cast to IImagePtr because a variant remembers the exact type it was given; a
    // shared_ptr<SimpleImage> would fail the is_type check below.
    const Record record("Image", rttr::type::get<IImagePtr>(), RecordUsageConstants::Diagnostic, true,
                        IImagePtr(image), "the image");
    EXPECT_EQ(record.RecordKey(), "Image");
    EXPECT_EQ(record.ContentType(), rttr::type::get<IImagePtr>());
    EXPECT_EQ(record.Usage(), RecordUsageConstants::Diagnostic);
    EXPECT_TRUE(record.ContentShared());
    ASSERT_TRUE(record.Content().is_type<IImagePtr>());
    EXPECT_EQ(record.Content().get_value<IImagePtr>().get(), image.get());
    EXPECT_EQ(record.Annotation(), "the image");
    // A new record already has a child collection, empty but not null, so callers can add to it at
    // once.
    ASSERT_TRUE(record.SubRecords());
    EXPECT_EQ(record.SubRecords()->Count(), 0);
}

// The steps share one record and build on each other: "same key" raises nothing only because the
// step before it has already set "A.k". Reordering the rows changes what they test.
TEST(RecordTest, SettersRaiseTheirFlagOnlyForAChange)
{
    const RecordPtr record = MakeRecord("k", 1);
    FlagLog log(*record);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::int64_t flag;
        int raised;
    };
    const std::vector<Step> steps = {
        {"new key", [&] { record->setRecordKey("A.k"); }, Record::SfRecordKey, 1},
        {"same key", [&] { record->setRecordKey("A.k"); }, Record::SfRecordKey, 0},
        {"new annotation", [&] { record->setAnnotation("A.note"); }, Record::SfAnnotation, 1},
        {"same annotation", [&] { record->setAnnotation("A.note"); }, Record::SfAnnotation, 0},
        {"content", [&] { record->setContent(2); }, Record::SfContent, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Forgets the flags of earlier steps, so the count belongs to this step alone. Without it
        // "same key" would still see the flag raised by "new key".
        log.Clear();
        step.change();
        EXPECT_EQ(log.Count(step.flag), step.raised);
    }
    // The values are checked too, since a setter could raise its flag without storing anything.
    EXPECT_EQ(record->RecordKey(), "A.k");
    EXPECT_EQ(record->Annotation(), "A.note");
    EXPECT_EQ(record->Content().get_value<int>(), 2);
}

// Builds root > {K, K > none}, with "leaf" below the first K. Two siblings may share a key: both
// are kept, and lookup by key answers with the one added first.
TEST(RecordTest, SubRecordsFormATreeFoundByKey)
{
    const RecordPtr root = MakeRecord("root");
    const RecordPtr first = MakeRecord("K", 1);
    const RecordPtr second = MakeRecord("K", 2);
    const RecordPtr leaf = MakeRecord("leaf", std::string("x"));
    root->SubRecords()->Add(first);
    root->SubRecords()->Add(second);
    first->SubRecords()->Add(leaf);

    EXPECT_EQ(Keys(root), (std::vector<std::string>{"K", "K"}));
    EXPECT_EQ(root->SubRecords()->ItemByKey("K"), first) << "the first of a shared key answers";
    EXPECT_TRUE(root->SubRecords()->Contains(second));
    EXPECT_EQ(root->SubRecords()->ItemByKey("K")->SubRecords()->ItemByKey("leaf"), leaf);

    // Renames the record while it is in the collection, with no removal or second Add. The lookup
    // must find it under the new key, so a collection that stored keys at insertion would fail
    // here.
    second->setRecordKey("B.K");
    EXPECT_EQ(root->SubRecords()->ItemByKey("B.K"), second) << "keys are read anew";
    EXPECT_FALSE(root->SubRecords()->ContainsKey("missing"));
    // A missing key throws from ItemByKey, whereas ContainsKey just answers false. A null item is
    // no error either: its key is the empty string.
    EXPECT_THROW(root->SubRecords()->ItemByKey("missing"), ArgumentException);
    EXPECT_EQ(root->SubRecords()->GetKeyForItem(RecordPtr()), "");
}

// Two objects are deliberately reachable by two paths: the image through "Image" and "SameImage",
// the point through its own record and the graphics collection. Loading has to restore that
// sharing instead of making a copy for each path.
TEST(RecordTest, ATreeRoundTripsWithItsContents)
{
    const auto spaces = std::make_shared<CoordinateSpaceTree>();
    const auto image = std::make_shared<SimpleImage>(640, 480, spaces);
    const auto point = std::make_shared<PointGraphic>(1.5, 2.5, ".");
    const auto graphics = std::make_shared<GraphicCollection>();
    // The same point becomes the content of the "Point" record below.
    graphics->Add(point);
    graphics->Add(std::make_shared<LabelGraphic>(0, 0, "hello"));

    const RecordPtr root = Record::Create("root", rttr::type::get<int>(), RecordUsageConstants::Input, true, 7, "r");
    const RecordPtr shown = MakeRecord("Image", IImagePtr(image), rttr::type::get<IImagePtr>());
    const RecordPtr again = MakeRecord("SameImage", IImagePtr(image), rttr::type::get<IImagePtr>());
    root->SubRecords()->Add(shown);
    root->SubRecords()->Add(again);
    shown->SubRecords()->Add(MakeRecord("Point", IGraphicPtr(point), rttr::type::get<IGraphicPtr>()));
    shown->SubRecords()->Add(MakeRecord("Graphics", graphics, rttr::type::get<GraphicCollectionPtr>()));
    shown->SubRecords()->Add(MakeRecord("Text", std::string("abc")));
    shown->SubRecords()->Add(MakeRecord("Number", 2.25));
    // Covers a record with an empty variant and an invalid type, both of which must come back as
    // they were.
    shown->SubRecords()->Add(MakeRecord("Nothing"));

    const RecordPtr loaded = RoundTrip(root);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->RecordKey(), "root");
    EXPECT_EQ(loaded->Annotation(), "r");
    EXPECT_EQ(loaded->Usage(), RecordUsageConstants::Input);
    EXPECT_TRUE(loaded->ContentShared());
    EXPECT_EQ(loaded->ContentType(), rttr::type::get<int>());
    EXPECT_EQ(loaded->Content().get_value<int>(), 7);
    // Stops the test on a wrong shape, because the code below fetches items 0 and 1 by index.
    ASSERT_EQ(Keys(loaded), (std::vector<std::string>{"Image", "SameImage"}));

    const RecordPtr loadedShown = loaded->SubRecords()->Item(0);
    ASSERT_TRUE(loadedShown->Content().is_type<IImagePtr>()) << "objects come back under their content type";
    const IImagePtr loadedImage = loadedShown->Content().get_value<IImagePtr>();
    // The original is still alive here, so a different address proves that loading made a new
    // object.
    EXPECT_NE(loadedImage.get(), image.get());
    EXPECT_EQ(loadedImage->Width(), 640);
    EXPECT_EQ(loadedImage->Height(), 480);
    EXPECT_EQ(loaded->SubRecords()->Item(1)->Content().get_value<IImagePtr>(), loadedImage)
        << "an object shown twice is loaded once";

    ASSERT_EQ(Keys(loadedShown), (std::vector<std::string>{"Point", "Graphics", "Text", "Number", "Nothing"}));
    const auto children = loadedShown->SubRecords();
    const IGraphicPtr loadedPoint = children->ItemByKey("Point")->Content().get_value<IGraphicPtr>();
    ASSERT_TRUE(loadedPoint);
    EXPECT_EQ(loadedPoint->GraphicText(), ".");
    const auto loadedGraphics = children->ItemByKey("Graphics")->Content().get_value<GraphicCollectionPtr>();
    ASSERT_TRUE(loadedGraphics);
    ASSERT_EQ(loadedGraphics->Count(), 2);
    EXPECT_EQ(loadedGraphics->Item(0), loadedPoint) << "the point is one object in the record and the collection";
    EXPECT_EQ(loadedGraphics->Item(1)->GraphicText(), "hello");
    EXPECT_EQ(children->ItemByKey("Text")->Content().get_value<std::string>(), "abc");
    EXPECT_EQ(children->ItemByKey("Number")->Content().get_value<double>(), 2.25);
    EXPECT_FALSE(children->ItemByKey("Nothing")->Content().is_valid());
    EXPECT_FALSE(children->ItemByKey("Nothing")->ContentType().is_valid());
    EXPECT_EQ(children->ItemByKey("Text")->Annotation(), "Text note");
}

TEST(RecordTest, HasSubRecordsFollowsTheChildren)
{
    const RecordPtr record = MakeRecord("root");
    EXPECT_FALSE(record->HasSubRecords());
    ASSERT_TRUE(record->SubRecords());
    EXPECT_EQ(record->SubRecords().get(), record->SubRecords().get()) << "one collection per record";
    EXPECT_FALSE(record->HasSubRecords());
    const RecordPtr child = MakeRecord("child");
    record->SubRecords()->Add(child);
    EXPECT_TRUE(record->HasSubRecords());
    record->SubRecords()->Remove(child);
    EXPECT_FALSE(record->HasSubRecords());
}

std::string SavedBytes(const RecordPtr& record)
{
    std::ostringstream stream;
    {
        OptiraBinaryOutputArchive archive(stream, SerializerOptionsConstants::Default);
        archive(record);
    }
    return stream.str();
}

// A tree: root -> (a -> (a1), b). With `touchLeaves` every leaf's child
// collection has been asked for before saving.
RecordPtr SmallTree(bool touchLeaves)
{
    const RecordPtr root = MakeRecord("root", 1);
    const RecordPtr a = MakeRecord("a", std::string("text"));
    const RecordPtr a1 = MakeRecord("a1", 2.5);
    const RecordPtr b = MakeRecord("b");
    root->SubRecords()->Add(a);
    root->SubRecords()->Add(b);
    a->SubRecords()->Add(a1);
    if (touchLeaves) {
        (void)a1->SubRecords();
        (void)b->SubRecords();
    }
    return root;
}

TEST(RecordTest, ChildrenNeverAskedForAreStoredAsAnEmptyCollection)
{
    const std::string untouched = SavedBytes(SmallTree(false));
    EXPECT_EQ(untouched, SavedBytes(SmallTree(true)));
    const RecordPtr loaded = RoundTrip(SmallTree(false));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(SavedBytes(loaded), untouched);
    const RecordPtr leaf = loaded->SubRecords()->ItemByKey("b");
    ASSERT_TRUE(leaf->SubRecords());
    EXPECT_EQ(leaf->SubRecords()->Count(), 0);
    EXPECT_FALSE(leaf->HasSubRecords());
}

// The pointer handed over has the static type IObject, so the real type has to be recovered on
// loading for the cast to succeed. The null entry must keep its place, giving a count of 3 with
// null at index 1, and must not disturb the lookup of "b" behind it.
TEST(RecordTest, ARecordCollectionRoundTripsThroughABasePointer)
{
    const auto records = std::make_shared<RecordCollection>();
    records->Add(MakeRecord("a", 1));
    records->Add(RecordPtr());
    records->Add(MakeRecord("b", 2));
    const std::shared_ptr<Plix::IObject> asObject = records;

    const auto loaded = std::dynamic_pointer_cast<RecordCollection>(RoundTrip(asObject));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Count(), 3);
    EXPECT_FALSE(loaded->Item(1));
    EXPECT_EQ(loaded->ItemByKey("b")->Content().get_value<int>(), 2);
}

TEST(RecordTest, ALoadRefusesTreesNestedBeyondReason)
{
    const auto chain = [](int depth) {
        const RecordPtr root = MakeRecord("0");
        RecordPtr tip = root;
        for (int i = 1; i < depth; ++i) {
            const RecordPtr child = MakeRecord(std::to_string(i));
            tip->SubRecords()->Add(child);
            tip = child;
        }
        return root;
    };
    // A record and its sub-record collection are two levels of the one nesting limit.
    EXPECT_NO_THROW(RoundTrip(chain(Archive::kMaxNesting / 2)));
    EXPECT_THROW(RoundTrip(chain(Archive::kMaxNesting / 2 + 1)), SerializationException);
    EXPECT_THROW(RoundTrip(chain(1500)), SerializationException);
}

} // namespace
} // namespace Zorvex::Optira::Core2Tests
