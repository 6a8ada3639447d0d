/*
 * Tests tool pins on their own and inside tools: which types fit together, how a value is
 * converted when set, when changes are reported and how a pin finds its owners. Table-driven cases
 * cover the type rules, and a change log records the flags that pins and tools raise. A pin in
 * Value mode holds its value itself, while one in Property mode reads and writes a property of the
 * owning tool. Such a pin therefore needs an owner before its value can be used.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/Tools.hpp>

#include <tools/ToolsTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::ToolBasePtr;
using Meta::TypeMeta;
using Tools::ResultTool;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;

// Describes T exactly as written: for a pointer alias the meta type is that of the shared pointer,
// not of the object behind it.
template <class T>
Meta::TypeMetaPtr MetaOf()
{
    return TypeMeta::FromType(rttr::type::get<T>());
}

TEST(ToolPinTypes, CompatibilityFollowsTheTypeRules)
{
    struct Case {
        const char* what;
        Meta::TypeMetaPtr source;
        Meta::TypeMetaPtr destination;
        bool compatible;
    };
    // The check sees declared types, not values. Numbers fit in both directions even where
    // precision can be lost, text does not mix with numbers, and a variant accepts text or a tool
    // but does not fit into a double. Pointers fit towards a base type and not back, although
    // setValue may accept such a value when the object really has the derived type. A null on
    // either side gives false instead of an exception.
    const std::vector<Case> cases{
        {"same type", MetaOf<double>(), MetaOf<double>(), true},
        {"int into double", MetaOf<int>(), MetaOf<double>(), true},
        {"double into int", MetaOf<double>(), MetaOf<int>(), true},
        {"bool into float", MetaOf<bool>(), MetaOf<float>(), true},
        {"text into text", MetaOf<std::string>(), MetaOf<std::string>(), true},
        {"text into double", MetaOf<std::string>(), MetaOf<double>(), false},
        {"double into text", MetaOf<double>(), MetaOf<std::string>(), false},
        {"text into variant", MetaOf<std::string>(), MetaOf<rttr::variant>(), true},
        {"tool into variant", MetaOf<IToolPtr>(), MetaOf<rttr::variant>(), true},
        {"variant into double", MetaOf<rttr::variant>(), MetaOf<double>(), false},
        {"derived into base pointer", MetaOf<ScaleToolPtr>(), MetaOf<IToolPtr>(), true},
        {"tool base into interface", MetaOf<ToolBasePtr>(), MetaOf<IToolPtr>(), true},
        {"tool into root interface", MetaOf<IToolPtr>(), MetaOf<IObjectPtr>(), true},
        {"base into derived pointer", MetaOf<IToolPtr>(), MetaOf<ScaleToolPtr>(), false},
        {"unrelated pointers", MetaOf<RecordPtr>(), MetaOf<IToolPtr>(), false},
        {"pointer into number", MetaOf<IToolPtr>(), MetaOf<double>(), false},
        {"no source", nullptr, MetaOf<double>(), false},
        {"no destination", MetaOf<double>(), nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolPin::CheckTypeCompatibilty(c.source, c.destination), c.compatible) << c.what;
    }
}

TEST(ToolPinValues, SetValueConvertsToThePinType)
{
    const auto scale = ScaleTool::Create();
    const auto result = ResultTool::Create();
    struct Case {
        const char* what;
        rttr::type pinType;
        rttr::variant value;
        rttr::variant expected;
    };
    // The third column fixes the type put into the variant: 3 is an int and must come out as the
    // double 3.0. An empty variant resets the pin to the default of its type. The last case works
    // because the object behind the interface really is a ScaleTool.
    const std::vector<Case> cases{
        {"int into double", rttr::type::get<double>(), 3, 3.0},
        {"bool into int", rttr::type::get<int>(), true, 1},
        {"text into variant", rttr::type::get<rttr::variant>(), std::string("x"), std::string("x")},
        {"empty resets a number", rttr::type::get<double>(), rttr::variant(), 0.0},
        {"empty resets a text", rttr::type::get<std::string>(), rttr::variant(), std::string()},
        {"derived into interface", rttr::type::get<IToolPtr>(), scale, IToolPtr(scale)},
        {"interface into derived", rttr::type::get<ScaleToolPtr>(), IToolPtr(scale), scale},
    };
    for (const Case& c : cases) {
        const ToolPinPtr pin = ToolPin::Create("Pin", c.pinType);
        pin->setValue(c.value);
        const rttr::variant stored = pin->Value();
        // The type is compared separately, so an int 3 left unconverted in a double pin fails
        // whatever the value comparison makes of mixed types.
        EXPECT_EQ(stored.get_type(), c.expected.get_type()) << c.what;
        EXPECT_TRUE(RttrUtils::VariantEqual(stored, c.expected)) << c.what;
    }
}

TEST(ToolPinValues, SetValueRefusesWhatCannotBeConverted)
{
    const auto result = ResultTool::Create();
    struct Case {
        const char* what;
        rttr::type pinType;
        rttr::variant value;
    };
    // The text "5" is refused although it looks like a number, since text is not parsed. The third
    // case has a fitting declared type, but the object behind it is a ResultTool, so the cast to
    // ScaleToolPtr fails.
    const std::vector<Case> cases{
        {"number into text", rttr::type::get<std::string>(), 5},
        {"text into number", rttr::type::get<double>(), std::string("5")},
        {"other tool into derived pointer", rttr::type::get<ScaleToolPtr>(), IToolPtr(result)},
        {"tool into number", rttr::type::get<double>(), IToolPtr(result)},
    };
    for (const Case& c : cases) {
        const ToolPinPtr pin = ToolPin::Create("Pin", c.pinType);
        const rttr::variant before = pin->Value();
        EXPECT_THROW(pin->setValue(c.value), InvalidCastException) << c.what;
        // A refused value must leave the earlier one in place.
        EXPECT_TRUE(RttrUtils::VariantEqual(pin->Value(), before)) << c.what;
    }
}

TEST(ToolPinValues, RaisesSfValueOnlyWhenTheValueChanges)
{
    const ToolPinPtr pin = ToolPin::Create("Pin", rttr::type::get<double>());
    ChangeLog log(*pin);
    pin->setValue(1.0);
    pin->setValue(1.0);
    pin->setValue(1);
    pin->setValue(2);
    // The first 1.0 changes the value and raises a flag, while the second does not. The int 1 is
    // converted to 1.0 before the comparison, so it is no change either. The final 2 becomes 2.0
    // and raises the second flag.
    EXPECT_EQ(log.flags, (std::vector<std::int64_t>{ToolPin::SfValue, ToolPin::SfValue}));
}

TEST(ToolPinValues, PathDefaultsToTheNameAndReportsChanges)
{
    const ToolPinPtr pin = ToolPin::Create("Pin", rttr::type::get<double>());
    EXPECT_EQ(pin->Path(), "Pin");
    EXPECT_EQ(ToolPin::Create("Pin", rttr::type::get<double>(), PinModeConstants::Value, "Other")->Path(), "Other");
    ChangeLog log(*pin);
    pin->setPath("Elsewhere");
    pin->setPath("Elsewhere");
    EXPECT_EQ(pin->Path(), "Elsewhere");
    // Setting the same path again is silent, so two calls leave one flag.
    EXPECT_EQ(log.flags, (std::vector<std::int64_t>{ToolPin::SfPath}));
    EXPECT_THROW(ToolPin(std::string("Pin"), nullptr), ArgumentNullException);
}

TEST(ToolPinOwnership, PinsKnowTheirCollectionToolAndContainer)
{
    ManagedTools managed;
    const auto tool = ScaleTool::Create();
    managed.tools->Add(tool);
    const ToolPinPtr input = tool->ValuePin();
    const ToolPinPtr output = tool->ResultPin();
    // Both directions are asked because they are not opposites: a pin outside a tool, like the
    // loose one below, is neither input nor output.
    EXPECT_TRUE(input->IsInput());
    EXPECT_FALSE(input->IsOutput());
    EXPECT_TRUE(output->IsOutput());
    EXPECT_FALSE(output->IsInput());
    EXPECT_EQ(input->GetPinCollection(), tool->Inputs());
    EXPECT_EQ(output->GetPinCollection(), tool->Outputs());
    EXPECT_EQ(input->GetToolOwner().get(), static_cast<ITool*>(tool.get()));
    EXPECT_EQ(input->GetContainerAsILinkManager().get(), static_cast<ILinkManager*>(managed.manager.get()));

    const ToolPinPtr loose = ToolPin::Create("Loose", rttr::type::get<double>());
    EXPECT_FALSE(loose->IsInput());
    EXPECT_FALSE(loose->IsOutput());
    EXPECT_EQ(loose->GetToolOwner(), nullptr);
    EXPECT_EQ(loose->GetContainerAsILinkManager(), nullptr);

    managed.tools->Remove(tool);
    // Removing the tool from its collection cuts the way to the link manager, but the pin stays in
    // the tool's own input collection and so remains an input.
    EXPECT_EQ(input->GetContainerAsILinkManager(), nullptr);
    EXPECT_TRUE(input->IsInput());
}

TEST(ToolPinPropertyMode, ReadsAndWritesTheToolsProperty)
{
    const auto tool = ScaleTool::Create();
    const ToolPinPtr factor = tool->FactorPin();
    EXPECT_EQ(factor->Mode(), PinModeConstants::Property);
    EXPECT_EQ(factor->Path(), "Factor");
    tool->setFactor(4);
    // The value is read from the tool at this moment, so a change made directly on the tool shows
    // through the pin.
    EXPECT_EQ(factor->Value().get_value<double>(), 4.0);

    // Both logs start after the direct change, so they hold the effects of the pin write alone:
    // one value flag on the pin and one factor flag on the tool.
    ChangeLog pinLog(*factor);
    ChangeLog toolLog(*tool);
    factor->setValue(2);
    EXPECT_EQ(tool->Factor(), 2.0);
    EXPECT_EQ(pinLog.flags, (std::vector<std::int64_t>{ToolPin::SfValue}));
    EXPECT_EQ(toolLog.Count(ScaleTool::SfFactor), 1);
    EXPECT_THROW(factor->setValue(std::string("two")), InvalidCastException);
    // The failed conversion must not reach the property.
    EXPECT_EQ(tool->Factor(), 2.0);
}

TEST(ToolPinPropertyMode, FollowsADottedPathAndReportsBadOnes)
{
    const auto tool = ResultTool::Create();
    tool->setMessage("checked");
    // Without this run the message would still be the initial text of the run status, not
    // "checked".
    tool->Run();
    // The dotted path is walked from the owning tool: first its RunStatus property, then Message
    // on the object found there.
    const ToolPinPtr message = ToolPin::Create("Message", rttr::type::get<std::string>(), PinModeConstants::Property,
                                               "RunStatus.Message");
    const ToolPinPtr missing =
        ToolPin::Create("Missing", rttr::type::get<double>(), PinModeConstants::Property, "NoSuchProperty");
    const ToolPinPtr readOnly =
        ToolPin::Create("Count", rttr::type::get<int>(), PinModeConstants::Property, "RunCount");
    EXPECT_THROW(message->Value(), InvalidOperationException) << "no owning tool yet";
    EXPECT_THROW(message->setValue(std::string("x")), InvalidOperationException);
    // Adding a pin gives it its owner. Pins with a missing or read-only property are accepted
    // here, and the error comes when the value is used.
    for (const ToolPinPtr& pin : {message, missing, readOnly}) {
        tool->Inputs()->Add(pin);
    }
    EXPECT_EQ(message->Value().get_value<std::string>(), "checked");
    EXPECT_THROW(missing->Value(), InvalidOperationException);
    EXPECT_EQ(readOnly->Value().get_value<int>(), 1);
    // The value 5 has the right type, so this fails because RunCount cannot be written, with a
    // different exception than a failed conversion gives.
    EXPECT_THROW(readOnly->setValue(5), InvalidOperationException);
}

} // namespace
} // namespace Zorvex::Optira::Tests
