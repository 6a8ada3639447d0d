/*
 * Exercises single tools outside a block, then reaches the same tools through rttr. The direct
 * tests set pins or properties, call Run, and read the outcome from the run status, the output
 * pins and the last-run record; a failing run shows up in the status and does not throw. One test
 * fills tools from a converter table. The reflection tests rely on the registered type names and
 * on the registered conversions between the pointer types.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rttr/type>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Core/Tools.hpp>

#include <tools/ToolsTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::ToolBase;
using Implementation::ToolBasePtr;
using Tools::ImageTool;
using Tools::ResultTool;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;

// A new tool has factor 1 and offset 0 and so passes its value through. With 3, 2 and 1 it gives 3
// * 2 + 1 = 7, which must appear both on the output pin and in the record.
TEST(ScaleTool, ResultIsValueTimesFactorPlusOffset)
{
    const auto tool = ScaleTool::Create();
    EXPECT_EQ(tool->Factor(), 1.0);
    EXPECT_EQ(tool->Offset(), 0.0);
    tool->ValuePin()->setValue(3);
    tool->setFactor(2);
    tool->setOffset(1);
    tool->Run();
    EXPECT_EQ(tool->RunStatus()->Result(), ToolResultConstants::Accept);
    EXPECT_EQ(tool->ResultPin()->Value().get_value<double>(), 7.0);
    const RecordPtr record = tool->CreateLastRunRecord();
    // Guards Item(0) below, and shows that the record carries the result alone, without the
    // inputs.
    ASSERT_EQ(record->SubRecords()->Count(), 1);
    const RecordPtr result = record->SubRecords()->Item(0);
    EXPECT_EQ(result->RecordKey(), "Result");
    EXPECT_EQ(result->Content().get_value<double>(), 7.0);
}

TEST(ScaleTool, PinsAreTypedAndNamed)
{
    const auto tool = ScaleTool::Create();
    // Keys are compared in order, so the sequence in which the pins were added counts. Offset has
    // no pin and can be set only as a property.
    EXPECT_EQ(tool->Inputs()->Keys(), (std::vector<std::string>{"Value", "Factor"}));
    EXPECT_EQ(tool->Outputs()->Keys(), (std::vector<std::string>{"Result"}));
    for (const ToolPinPtr& pin : {tool->ValuePin(), tool->FactorPin(), tool->ResultPin()}) {
        EXPECT_EQ(pin->Type()->Type(), rttr::type::get<double>()) << pin->Name();
    }
    EXPECT_EQ(tool->ValuePin()->Mode(), PinModeConstants::Value);
    // In this mode the pin writes through to the tool's Factor property, whereas the value pin
    // holds its value itself.
    EXPECT_EQ(tool->FactorPin()->Mode(), PinModeConstants::Property);
}

TEST(ResultTool, ThrowOnRunEndsInErrorWithTheMessage)
{
    const auto tool = ResultTool::Create();
    // The warning is set to show that it loses: the throw turns the result into Error, and the
    // message is the error text.
    tool->setResult(ToolResultConstants::Warning);
    tool->setMessage("gave up");
    tool->setThrowOnRun(true);
    tool->Run();
    EXPECT_EQ(tool->RunStatus()->Result(), ToolResultConstants::Error);
    EXPECT_EQ(tool->RunStatus()->Message(), "gave up");
    // A run that ends in a throw still counts, which tests with failing tools in a block depend
    // on.
    EXPECT_EQ(tool->RunCount(), 1);
}

TEST(ImageTool, LastRunRecordHoldsTheImageWithTwoGraphics)
{
    const auto tool = ImageTool::Create();
    // Before the first run the call still returns a usable record, only without sub-records.
    EXPECT_EQ(tool->CreateLastRunRecord()->SubRecords()->Count(), 0) << "nothing to show before a run";
    tool->setPointText("P");
    tool->Run();
    ASSERT_EQ(tool->RunStatus()->Result(), ToolResultConstants::Accept) << tool->RunStatus()->Message();
    const RecordPtr record = tool->CreateLastRunRecord();
    ASSERT_EQ(record->SubRecords()->Count(), 1);
    const RecordPtr image = record->SubRecords()->Item(0);
    EXPECT_EQ(image->RecordKey(), "Image");
    ASSERT_TRUE(image->Content().is_type<IImagePtr>());
    const IImagePtr shown = image->Content().get_value<IImagePtr>();
    // Compares pointers, not contents: the record, LastImage and the output pin must all share one
    // image object.
    EXPECT_EQ(shown, tool->LastImage());
    EXPECT_EQ(shown->Width(), tool->Width());
    EXPECT_EQ(tool->ImagePin()->Value().get_value<IImagePtr>(), shown);
    // The loop below joins key and text of both graphics in order. "Point" carries the text set
    // above, and "Label" shows "#", which the test did not set.
    ASSERT_EQ(image->SubRecords()->Count(), 2);
    std::vector<std::string> texts;
    for (const RecordPtr& child : *image->SubRecords()) {
        ASSERT_TRUE(child->Content().is_type<IGraphicPtr>()) << child->RecordKey();
        texts.push_back(child->RecordKey() + "=" + child->Content().get_value<IGraphicPtr>()->GraphicText());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Point=P", "Label=#"}));
}

TEST(ImageTool, ShowsTheImageGivenOnItsInput)
{
    const auto given = std::make_shared<SimpleImage>(8, 6);
    const auto first = ImageTool::Create();
    const auto second = ImageTool::Create();
    for (const auto& tool : {first, second}) {
        tool->InputImagePin()->setValue(given);
        tool->Run();
        // The cast brings both sides to the same base pointer, so the test is whether the tool
        // hands on the very image it was given. Two tools may share that image.
        EXPECT_EQ(tool->LastImage().get(), static_cast<IImage*>(given.get()));
    }
    // An empty variant takes the image away, so the tool has to make one from its own size
    // settings. With a width of 0 that fails, and the run ends in Error.
    first->InputImagePin()->setValue(rttr::variant());
    first->setWidth(0);
    first->Run();
    EXPECT_EQ(first->RunStatus()->Result(), ToolResultConstants::Error);
}

TEST(ToolBase9x, ConvertsNameAndEnabledWhenPresent)
{
    Qmp9xConverter::ObjectTable table;
    // The flag is stored as an integer, and 0 turns the tool off.
    table.Add(1, "Tool9x").AddField("name", std::string("Converted")).AddField("enabled", 0);
    // This entry has no name, and its flag cannot be read as one. Both properties keep their
    // defaults: the name "ScaleTool" and enabled.
    table.Add(2, "Tool9x").AddField("enabled", std::string("not a flag"));
    const auto converted = ScaleTool::Create();
    converted->Qmp9xConvert(1, &table);
    EXPECT_EQ(converted->Name(), "Converted");
    EXPECT_FALSE(converted->Enabled());
    const auto untouched = ScaleTool::Create();
    untouched->Qmp9xConvert(2, &table);
    EXPECT_EQ(untouched->Name(), "ScaleTool");
    EXPECT_TRUE(untouched->Enabled());
    // An unknown object number is an error, unlike a missing or unreadable field.
    EXPECT_THROW(untouched->Qmp9xConvert(3, &table), std::out_of_range);
}

TEST(ToolsReflection, ToolsAreCreatedFinalConstructedByName)
{
    for (const char* name :
         {"Zorvex::Optira::Tools::ScaleTool", "Zorvex::Optira::Tools::ResultTool", "Zorvex::Optira::Tools::ImageTool"}) {
        const rttr::type type = rttr::type::get_by_name(name);
        ASSERT_TRUE(type.is_valid()) << name;
        rttr::variant created = type.create();
        ASSERT_TRUE(created.is_valid()) << name;
        // Asked first, because convert replaces the content of the variant in place.
        ASSERT_TRUE(created.can_convert(rttr::type::get<IToolPtr>())) << name;
        ASSERT_TRUE(created.convert(rttr::type::get<IToolPtr>()));
        const IToolPtr tool = created.get_value<IToolPtr>();
        ASSERT_NE(tool, nullptr);
        // The parent link stands for the second construction step: a tool created by name must
        // already own its pin collections.
        EXPECT_EQ(tool->Inputs()->Parent().get(), static_cast<IObject*>(tool.get())) << name;
    }
}

TEST(ToolsReflection, PropertiesAreReachableByName)
{
    const auto tool = ScaleTool::Create();
    const rttr::type type = rttr::type::get_by_name("Zorvex::Optira::Tools::ScaleTool");
    ASSERT_TRUE(type.get_property("Factor").set_value(*tool, 3.0));
    EXPECT_EQ(tool->Factor(), 3.0);
    // Name and Enabled are reached through ScaleTool's type although they belong to its base. The
    // string is built explicitly because rttr would see a literal as a character array.
    ASSERT_TRUE(type.get_property("Name").set_value(*tool, std::string("Renamed")));
    EXPECT_EQ(tool->Name(), "Renamed");
    EXPECT_EQ(type.get_property("Enabled").get_value(*tool).get_value<bool>(), true);
    // An empty instance is enough here, since the property is static and needs no object.
    EXPECT_EQ(type.get_property("SfLastRunRecord").get_value(rttr::instance()).get_value<std::int64_t>(),
              ToolBase::SfLastRunRecord);
    EXPECT_TRUE(type.get_property("Inputs").is_readonly());
}

TEST(ToolsReflection, PointerConvertersWorkBothWays)
{
    const auto tool = ScaleTool::Create();
    struct Case {
        const char* what;
        rttr::type target;
    };
    const std::vector<Case> cases{
        {"ITool", rttr::type::get<IToolPtr>()},
        {"ToolBase", rttr::type::get<ToolBasePtr>()},
        {"ITrackingCollectionTrackedItem", rttr::type::get<ITrackingCollectionTrackedItemPtr>()},
        {"IObject", rttr::type::get<IObjectPtr>()},
        {"IChangedEvent", rttr::type::get<IChangedEventPtr>()},
    };
    for (const Case& c : cases) {
        // Starts anew for each target, since convert changes the variant. The value goes to the
        // interface pointer and back and must still denote the same tool.
        rttr::variant value = tool;
        ASSERT_TRUE(value.convert(c.target)) << c.what;
        EXPECT_TRUE(RttrUtils::VariantEqual(value, rttr::variant(tool))) << c.what;
        ASSERT_TRUE(value.convert(rttr::type::get<ScaleToolPtr>())) << c.what;
        EXPECT_EQ(value.get_value<ScaleToolPtr>(), tool) << c.what;
    }
    // The conversion back has to look at the real object: this pointer holds a ResultTool, so
    // turning it into a ScaleTool pointer must fail and not yield a wrong cast.
    rttr::variant other = IToolPtr(ResultTool::Create());
    EXPECT_FALSE(other.convert(rttr::type::get<ScaleToolPtr>()));
}

TEST(ToolsReflection, PointerTypesCarryTheirAliasNames)
{
    // Without a registered alias rttr would report the spelled-out shared pointer type, and
    // lookups by the short name would find nothing.
    EXPECT_EQ(rttr::type::get<IToolPtr>().get_name(), "Zorvex::Optira::IToolPtr");
    EXPECT_EQ(rttr::type::get<Implementation::ToolPinTrackingCollectionPtr>().get_name(),
              "Zorvex::Optira::Implementation::ToolPinTrackingCollectionPtr");
    EXPECT_EQ(rttr::type::get_by_name("Zorvex::Optira::ToolResultConstants").get_enumeration().name_to_value("Reject")
                  .get_value<ToolResultConstants>(),
              ToolResultConstants::Reject);
}

} // namespace
} // namespace Zorvex::Optira::Tests
