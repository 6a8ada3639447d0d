/*
 * Tests graphics, linear transforms, images and the tree of coordinate spaces they refer to. A
 * tree links named spaces by transforms below a root called ".", and images built on one tree
 * belong to one group. Mapping a point between two spaces combines the transforms along the path
 * between them. The later tests save and load these structures, feed the loader an inconsistent
 * tree, and convert graphic pointers between interfaces inside rttr variants.
 */
#include <cmath>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>

#include "core2/BindingsTestSupport.hpp"

namespace Zorvex::Optira::Core2Tests {
namespace {

// The rule the composite records apply: "." and "#" are kept by their record.
bool IsShareable(const IGraphicPtr& graphic)
{
    // A missing graphic has no text to ask for and counts as not shareable.
    if (!graphic) {
        return false;
    }
    const std::string text = graphic->GraphicText();
    // The whole text must match: "#1" and " ." merely contain a marker and stay shareable.
    return text != "." && text != "#";
}

TEST(GraphicsTest, GraphicTextsMarkWhatIsShared)
{
    struct Case {
        std::string text;
        bool shareable;
    };
    const std::vector<Case> cases = {{".", false}, {"#", false}, {"", true}, {"..", true},
                                     {"#1", true}, {" .", true}, {"Point", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        // The point gets its text from the constructor and the label from the setter, so both ways
        // of setting it are covered.
        const IGraphicPtr point = std::make_shared<PointGraphic>(0, 0, c.text);
        const auto label = std::make_shared<LabelGraphic>(0, 0, "initial");
        label->setGraphicText(c.text);
        EXPECT_EQ(point->GraphicText(), c.text);
        EXPECT_EQ(IsShareable(point), c.shareable);
        EXPECT_EQ(IsShareable(label), c.shareable);
    }
    EXPECT_FALSE(IsShareable(IGraphicPtr()));
}

TEST(GraphicsTest, GraphicChangesRaiseTheirFlags)
{
    const auto point = std::make_shared<PointGraphic>(1, 2, "p");
    FlagLog log(*point);
    // Repeats the constructor's values; setters stay silent when nothing changes.
    point->SetPosition(1, 2);
    point->setGraphicText("p");
    // All bits are set in -1, so this counts a notification with any flag.
    EXPECT_EQ(log.Count(-1), 0) << "nothing changed";
    // Both coordinates change in one call, which raises a single position notification.
    point->SetPosition(3, 4);
    point->setGraphicText("#");
    point->setSelectedSpaceName("pixels");
    point->setInteractive(true);
    EXPECT_EQ(log.Count(PointGraphic::SfPosition), 1);
    EXPECT_EQ(log.Count(PointGraphic::SfText), 1);
    EXPECT_EQ(log.Count(PointGraphic::SfSpace), 1);
    EXPECT_EQ(log.Count(PointGraphic::SfInteractive), 1);
    EXPECT_EQ(point->X(), 3);
    EXPECT_EQ(point->SelectedSpaceName(), "pixels");
}

TEST(GraphicsTest, ImagesSharingSpacesShareTheirGroupObject)
{
    const auto spaces = std::make_shared<CoordinateSpaceTree>();
    const IImagePtr first = std::make_shared<SimpleImage>(8, 6, spaces);
    const IImagePtr second = std::make_shared<SimpleImage>(2, 2, spaces);
    // Has the same size as the first image but was given no tree, so its group must differ. The
    // tree decides the group, not the dimensions.
    const IImagePtr other = std::make_shared<SimpleImage>(8, 6);

    ASSERT_TRUE(first->CoordinateSpaceGroup());
    EXPECT_EQ(first->CoordinateSpaceGroup(), first->CoordinateSpaceGroup()) << "the same object every time";
    EXPECT_EQ(first->CoordinateSpaceGroup(), second->CoordinateSpaceGroup());
    EXPECT_NE(first->CoordinateSpaceGroup(), other->CoordinateSpaceGroup());
    EXPECT_EQ(first->GetCoordinateSpaceTree(), spaces);
    EXPECT_EQ(first->Width(), 8);
    EXPECT_EQ(first->Height(), 6);
    EXPECT_THROW(SimpleImage(-1, 2), ArgumentOutOfRangeException);
}

void ExpectPoint(double x, double y, double expectedX, double expectedY)
{
    EXPECT_NEAR(x, expectedX, 1e-9);
    EXPECT_NEAR(y, expectedY, 1e-9);
}

// The six arguments are two rows: x' = a*x + b*y + c and y' = d*x + e*y + f. For the shear case, 3
// + 2*4 + 1 = 12 and 4 + 1 = 5.
TEST(GraphicsTest, LinearTransformsMapComposeAndInvert)
{
    struct Case {
        const char* name;
        Transform2DLinear transform;
        double x, y, expectedX, expectedY;
    };
    const std::vector<Case> cases = {
        {"identity", Transform2DLinear(), 3, 4, 3, 4},
        {"translation", Transform2DLinear(1, 0, 5, 0, 1, -2), 3, 4, 8, 2},
        {"scaling", Transform2DLinear(2, 0, 0, 0, 3, 0), 3, 4, 6, 12},
        {"rotation by 90 degrees", Transform2DLinear(0, -1, 0, 1, 0, 0), 3, 4, -4, 3},
        {"shear and shift", Transform2DLinear(1, 2, 1, 0, 1, 1), 3, 4, 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = 0;
        double y = 0;
        c.transform.MapPoint(c.x, c.y, x, y);
        ExpectPoint(x, y, c.expectedX, c.expectedY);
        // The same variables are input and output, so this works only if MapPoint has finished
        // with its inputs before it writes a result.
        c.transform.Invert()->MapPoint(x, y, x, y);
        ExpectPoint(x, y, c.x, c.y);
        // A transform followed by its inverse must give the identity: ones on the diagonal and no
        // shift.
        const auto roundTrip = c.transform.Invert()->Compose(c.transform);
        ExpectPoint(roundTrip->A(), roundTrip->E(), 1, 1);
        ExpectPoint(roundTrip->C(), roundTrip->F(), 0, 0);
    }
    // Compose applies its argument first. The point (1, 1) is shifted to (2, 1) and then doubled
    // to (4, 2); the opposite order would give (3, 2).
    const auto shiftThenScale = Transform2DLinear::Scaling(2, 2)->Compose(*Transform2DLinear::Translation(1, 0));
    double x = 0;
    double y = 0;
    shiftThenScale->MapPoint(1, 1, x, y);
    ExpectPoint(x, y, 4, 2);
    // The second row is twice the first, so the determinant 1*4 - 2*2 is 0 and no inverse exists.
    EXPECT_THROW(Transform2DLinear(1, 2, 0, 2, 4, 0).Invert(), InvalidOperationException);
}

TEST(GraphicsTest, CoordinateSpacesMapThroughTheirCommonRoot)
{
    CoordinateSpaceTree tree;
    // The transform passed to AddSpace maps from the parent to the new space, and the parent must
    // already be in the tree. The root "." is there from the start.
    tree.AddSpace(".", "pixels", Transform2DLinear::Scaling(10, 10));
    tree.AddSpace("pixels", "roi", Transform2DLinear::Translation(-5, -5));
    tree.AddSpace(".", "world", Transform2DLinear::Translation(100, 0));

    EXPECT_EQ(tree.SpaceNames(), (std::vector<std::string>{".", "pixels", "roi", "world"}));
    EXPECT_EQ(tree.ParentName("roi"), "pixels");
    EXPECT_EQ(tree.ParentName("."), "");
    struct Case {
        const char* from;
        const char* to;
        double x, y, expectedX, expectedY;
    };
    // From "roi" to "world" the point climbs by inverses and descends on the other side: (5, 15)
    // becomes (10, 20) in pixels, (1, 2) at the root and (101, 2) in world.
    const std::vector<Case> cases = {
        {".", "roi", 1, 2, 5, 15},  {"roi", ".", 5, 15, 1, 2},      {"roi", "world", 5, 15, 101, 2},
        {"pixels", "pixels", 7, 8, 7, 8}, {"world", "pixels", 101, 2, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        double x = 0;
        double y = 0;
        tree.MapPoint(c.from, c.to, c.x, c.y, x, y);
        ExpectPoint(x, y, c.expectedX, c.expectedY);
    }

    EXPECT_THROW(tree.AddSpace("nowhere", "x", Transform2DLinear::Scaling(1, 1)), ArgumentException);
    EXPECT_THROW(tree.AddSpace(".", ".", Transform2DLinear::Scaling(1, 1)), ArgumentException);
    EXPECT_THROW(tree.AddSpace(".", "x", ITransform2DPtr()), ArgumentNullException);
    // Since "roi" hangs below "pixels", accepting this would create a loop that no longer reaches
    // the root.
    EXPECT_THROW(tree.AddSpace("roi", "pixels", Transform2DLinear::Scaling(1, 1)), ArgumentException)
        << "a space cannot move below its own child";
    EXPECT_TRUE(tree.RemoveSpace("pixels"));
    EXPECT_FALSE(tree.Contains("roi")) << "children leave with their parent";
    // The first removal returned true; a name that is no longer there gives false instead of an
    // exception.
    EXPECT_FALSE(tree.RemoveSpace("pixels"));
}

TEST(GraphicsTest, ImagesAndSpacesRoundTrip)
{
    const auto spaces = std::make_shared<CoordinateSpaceTree>();
    spaces->AddSpace(".", "pixels", Transform2DLinear::Scaling(2, 4));
    spaces->AddSpace("pixels", "roi", std::make_shared<Transform2DLinear>(0, -1, 3, 1, 0, 5));
    const IImagePtr first = std::make_shared<SimpleImage>(32, 16, spaces);
    // Shares the tree with the first image, which is what the round trip has to preserve.
    const IImagePtr second = std::make_shared<SimpleImage>(4, 4, spaces);

    IImagePtr loadedFirst;
    IImagePtr loadedSecond;
    // Both images must go through the same archive, since that is where the shared tree is
    // recognized as one object.
    RoundTrip(std::tie(first, second), std::tie(loadedFirst, loadedSecond));
    ASSERT_TRUE(loadedFirst && loadedSecond);
    EXPECT_EQ(loadedFirst->Width(), 32);
    EXPECT_EQ(loadedFirst->CoordinateSpaceGroup(), loadedSecond->CoordinateSpaceGroup());
    // The loaded group is a new object; identity holds among the loaded images, not with the
    // originals.
    EXPECT_NE(loadedFirst->CoordinateSpaceGroup(), first->CoordinateSpaceGroup());

    const auto tree = loadedFirst->GetCoordinateSpaceTree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->SpaceNames(), spaces->SpaceNames());
    double x = 0;
    double y = 0;
    double expectedX = 0;
    double expectedY = 0;
    // Here (1, 1) scales to (2, 4), and the second transform gives x = -4 + 3 = -1 and y = 2 + 5 =
    // 7. The loaded tree must agree with the original.
    tree->MapPoint(".", "roi", 1, 1, x, y);
    spaces->MapPoint(".", "roi", 1, 1, expectedX, expectedY);
    ExpectPoint(x, y, expectedX, expectedY);
}

TEST(GraphicsTest, AForgedSpaceTreeIsRefused)
{
    // A space whose parent is not stored before it.
    std::stringstream stream;
    {
        // The data is written piece by piece because AddSpace refuses an unknown parent, so a real
        // tree could not produce it.
        cereal::PortableBinaryOutputArchive archive(stream);
        archive(std::uint32_t{1}, std::uint32_t{1}, std::uint32_t{1});
        // Announces one entry, made of its name, its parent's name and its transform.
        archive(cereal::make_size_tag(cereal::size_type{1}));
        Archive::String(archive, std::string("child"));
        Archive::String(archive, std::string("missing"));
        archive(ITransform2DPtr(Transform2DLinear::Scaling(1, 1)));
    }
    cereal::PortableBinaryInputArchive archive(stream);
    CoordinateSpaceTree tree;
    EXPECT_THROW(archive(tree), SerializationException);
    // Only the root remains: the rejected entry leaves no trace in the tree.
    EXPECT_EQ(tree.SpaceCount(), 1);
}

TEST(GraphicsTest, PointersConvertAlongTheGraphicInterfaces)
{
    const auto label = std::make_shared<LabelGraphic>(0, 0, "l");
    rttr::variant value = IObjectPtr(label);
    ASSERT_TRUE(value.convert(rttr::type::get<IGraphicPtr>()));
    // Compares with the label's own IGraphic address, because a base subobject may lie at a
    // different address than the full object.
    EXPECT_EQ(value.get_value<IGraphicPtr>().get(), static_cast<IGraphic*>(label.get()));

    rttr::variant notAnImage = IObjectPtr(label);
    EXPECT_FALSE(notAnImage.convert(rttr::type::get<IImagePtr>())) << "a failed cast is no conversion";

    // Starts from the shape interface instead of IObject, to check that this conversion is
    // registered as well.
    rttr::variant shape = IDiamondGraphicShapePtr(label);
    ASSERT_TRUE(shape.convert(rttr::type::get<IGraphicPtr>()));
    EXPECT_EQ(shape.get_value<IGraphicPtr>()->GraphicText(), "l");
}

} // namespace
} // namespace Zorvex::Optira::Core2Tests
