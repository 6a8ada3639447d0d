/*
 * Copies tools through CopyBase and through save-and-load round trips, then compares the results
 * with their originals. Most scale tool tests start from one configured tool and hand the result
 * to a shared check, which compares stored state, object identity, ids and ownership. That check
 * also writes to the copy, so steps after it work with a changed factor. The remaining tests look
 * at collections, object-valued pins, shared references and damaged archives.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/Tools.hpp>

#include <tools/ToolsTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::ToolBase;
using Implementation::ToolPinTrackingCollectionPtr;
using Tools::ResultTool;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;

// A scale tool whose every stored field differs from its default.
ScaleToolPtr ConfiguredScaleTool()
{
    const auto tool = ScaleTool::Create();
    tool->setName("Scaler");
    tool->setFactor(2.5);
    tool->setOffset(-1);
    tool->setEnabled(false);
    tool->setFailOnInvalidDataBinding(false);
    tool->ValuePin()->setValue(4.0);
    tool->ValuePin()->setPath("In");
    // Runs last, with the settings above in place, because the comparison includes the result and
    // message of the run status.
    tool->Run();
    return tool;
}

// Takes the pins in collection order, so that two collections can be compared position by
// position.
std::vector<ToolPinPtr> PinsOf(const ToolPinTrackingCollectionPtr& pins)
{
    return std::vector<ToolPinPtr>(pins->begin(), pins->end());
}

// Same stored state, distinct objects, each pin adopted by its own tool.
void ExpectEqualButDistinct(const ScaleTool& original, const IToolPtr& copyTool, bool sameIds,
                            const IObject* parent = nullptr)
{
    const auto copy = std::dynamic_pointer_cast<ScaleTool>(copyTool);
    // A failed assertion leaves this helper but not the test that called it, which goes on with
    // its next statement.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &original);
    EXPECT_EQ(copy->Name(), original.Name());
    // With sameIds false this demands different ids, not merely that they need not match. The pins
    // below follow the same rule.
    EXPECT_EQ(copy->ID() == original.ID(), sameIds);
    EXPECT_EQ(copy->Factor(), original.Factor());
    EXPECT_EQ(copy->Offset(), original.Offset());
    EXPECT_EQ(copy->Enabled(), original.Enabled());
    EXPECT_EQ(copy->FailOnInvalidDataBinding(), original.FailOnInvalidDataBinding());
    EXPECT_EQ(copy->RunStatus()->Result(), original.RunStatus()->Result());
    EXPECT_EQ(copy->RunStatus()->Message(), original.RunStatus()->Message());
    // The default parent is null because a fresh copy belongs to no collection; a tool loaded
    // inside one is checked against that loaded collection.
    EXPECT_EQ(copy->Parent().get(), parent);
    EXPECT_NE(copy->Inputs(), original.Inputs());
    EXPECT_EQ(copy->Inputs()->Parent().get(), static_cast<IObject*>(copy.get()));
    EXPECT_EQ(copy->Outputs()->Parent().get(), static_cast<IObject*>(copy.get()));
    for (const bool inputs : {true, false}) {
        const auto originalPins = PinsOf(inputs ? original.Inputs() : original.Outputs());
        const auto copiedPins = PinsOf(inputs ? copy->Inputs() : copy->Outputs());
        // The sizes must agree before the loop indexes both vectors with the same position.
        ASSERT_EQ(copiedPins.size(), originalPins.size());
        for (std::size_t i = 0; i < copiedPins.size(); ++i) {
            const ToolPin& from = *originalPins[i];
            const ToolPin& to = *copiedPins[i];
            EXPECT_NE(&to, &from);
            EXPECT_EQ(to.Name(), from.Name());
            EXPECT_EQ(to.ID() == from.ID(), sameIds) << to.Name();
            EXPECT_EQ(to.Path(), from.Path());
            EXPECT_EQ(to.Mode(), from.Mode());
            EXPECT_EQ(to.Type()->Type(), from.Type()->Type());
            EXPECT_TRUE(RttrUtils::VariantEqual(to.Value(), from.Value())) << to.Name();
            EXPECT_EQ(to.IsInput(), inputs);
            EXPECT_EQ(to.GetToolOwner().get(), static_cast<ITool*>(copy.get()));
        }
    }
    // The copy's pins in Property mode reach the copy.
    copy->FactorPin()->setValue(7);
    EXPECT_EQ(copy->Factor(), 7.0);
    // The 2.5 comes from ConfiguredScaleTool, so this helper fits originals built there. It leaves
    // the copy with a factor of 7, which callers must allow for.
    EXPECT_EQ(original.Factor(), 2.5);
}

TEST(ToolCopy, CopyBaseMakesAnIndependentTool)
{
    const auto original = ConfiguredScaleTool();
    ManagedTools managed;
    // The original gets a parent before it is copied, so the null parent expected of the copy
    // shows that CopyBase does not carry the parent over.
    managed.tools->Add(original);
    const IToolPtr copy = original->CopyBase(ToolCopyModeConstants::Default);
    ExpectEqualButDistinct(*original, copy, true);
    EXPECT_EQ(original->Parent().get(), static_cast<IObject*>(managed.tools.get()));
    std::dynamic_pointer_cast<ScaleTool>(copy)->ValuePin()->setValue(9.0);
    EXPECT_EQ(original->ValuePin()->Value().get_value<double>(), 4.0);
}

TEST(ToolCopy, ReGuidGivesTheCopyAndItsPinsNewIds)
{
    const auto original = ConfiguredScaleTool();
    ExpectEqualButDistinct(*original, original->CopyBase(ToolCopyModeConstants::ReGuid), false);
}

TEST(ToolCopy, ATypeWithoutArchiveBindingFailsAsSerializationException)
{
    // StepTool has no archive binding, and CopyBase reports this as a SerializationException
    // instead of returning an incomplete copy.
    const auto tool = StepTool::Create();
    EXPECT_THROW(tool->CopyBase(ToolCopyModeConstants::Default), SerializationException);
}

TEST(ToolPersistence, ToolWithPinsRoundTripsThroughItsInterface)
{
    const auto original = ConfiguredScaleTool();
    // The tool is saved and loaded as an ITool, so the archive itself has to say which concrete
    // type to create.
    const IToolPtr loaded = RoundTrip<ITool>(original);
    ExpectEqualButDistinct(*original, loaded, true);
    const auto scale = std::dynamic_pointer_cast<ScaleTool>(loaded);
    // The stored tool was disabled, so it is enabled again before its output is checked.
    scale->setEnabled(true);
    scale->Run();
    // The shared check has set the factor to 7, so the expected output is 4.0 * 7 - 1 = 27, not
    // the 9 that the original factor of 2.5 would give. The input 4.0 and the offset -1 come from
    // the archive.
    EXPECT_EQ(scale->ResultPin()->Value().get_value<double>(), 4.0 * scale->Factor() - 1);
}

TEST(ToolPersistence, ArchivesCarryTheRegisteredTypeNames)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    tools->Add(ScaleTool::Create());
    // Saving through IObject forces the collection's own type name into the archive as well as the
    // tool's. The names are searched for as plain text in the bytes, so renaming a registered type
    // makes this test fail.
    const std::string bytes = SaveToBytes<IObject>(tools);
    for (const char* name : {"Zorvex::Optira::ToolTrackingCollection", "Zorvex::Optira::Tools::ScaleTool"}) {
        EXPECT_NE(bytes.find(name), std::string::npos) << name;
    }
}

TEST(ToolPersistence, TrackingCollectionOfTwoToolsRoundTrips)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    const auto scale = ConfiguredScaleTool();
    const auto result = ResultTool::Create();
    result->setResult(ToolResultConstants::Reject);
    result->setMessage("stored");
    result->setThrowOnRun(true);
    tools->Add(scale);
    tools->Add(result);

    const ToolTrackingCollectionPtr loaded = RoundTrip(tools);
    ASSERT_EQ(loaded->Count(), 2);
    const auto loadedScale = std::dynamic_pointer_cast<ScaleTool>(loaded->Item(0));
    const auto loadedResult = std::dynamic_pointer_cast<ResultTool>(loaded->Item(1));
    ASSERT_NE(loadedScale, nullptr);
    ASSERT_NE(loadedResult, nullptr);
    // Besides comparing, this sets the loaded scale tool's factor to 7; the checks below do not
    // depend on that factor.
    ExpectEqualButDistinct(*scale, loadedScale, true, loaded.get());
    EXPECT_EQ(loadedResult->Result(), ToolResultConstants::Reject);
    EXPECT_EQ(loadedResult->Message(), "stored");
    EXPECT_TRUE(loadedResult->ThrowOnRun());
    // The tool had not run before it was saved, and loading must not run it.
    EXPECT_EQ(loadedResult->RunCount(), 0);
    EXPECT_EQ(loadedResult->Parent().get(), static_cast<IObject*>(loaded.get()));
    // Lookup by name has to work on the loaded collection without the tools being added again.
    EXPECT_EQ(loaded->ItemByKey("Scaler"), loaded->Item(0));
    // A tracking collection refuses a tool it already holds, and loaded tools count as held.
    EXPECT_THROW(loaded->Add(loadedScale), InvalidOperationException);

    int raised = 0;
    const auto connection = Plix::Connect(loaded->TrackedItemLastRunRecordChangedEvent(), [&] { ++raised; });
    // ThrowOnRun was restored as true, yet the run returns normally, raises the event once and
    // reports the stored message.
    loadedResult->Run();
    EXPECT_EQ(raised, 1) << "loaded tools are watched like inserted ones";
    EXPECT_EQ(loadedResult->RunStatus()->Message(), "stored");
}

TEST(ToolPersistence, ObjectValuedPinsKeepTheirObjectsAndTypes)
{
    const auto tool = Tools::ImageTool::Create();
    // Width and height differ so that swapping them on load would be noticed.
    tool->InputImagePin()->setValue(std::make_shared<SimpleImage>(5, 7));
    tool->setLabelText("L");
    const auto loaded = std::dynamic_pointer_cast<Tools::ImageTool>(RoundTrip<ITool>(tool));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->LabelText(), "L");
    const rttr::variant image = loaded->InputImagePin()->Value();
    // The pin was given a pointer to SimpleImage but must hold an IImagePtr. The assertion comes
    // before get_value, which needs the variant to hold exactly the requested type.
    ASSERT_TRUE(image.is_type<IImagePtr>()) << image.get_type().get_name();
    const IImagePtr loadedImage = image.get_value<IImagePtr>();
    ASSERT_NE(loadedImage, nullptr);
    EXPECT_NE(loadedImage, tool->InputImagePin()->Value().get_value<IImagePtr>());
    EXPECT_EQ(loadedImage->Width(), 5);
    EXPECT_EQ(loadedImage->Height(), 7);
    EXPECT_EQ(loaded->ImagePin()->Type()->Name(), "Zorvex::Optira::IImagePtr");
}

TEST(ToolPersistence, SharedToolIsStoredOnce)
{
    const auto tool = ScaleTool::Create();
    const auto selection = std::make_shared<ToolCollection>();
    // The same pointer is added twice, which this collection type allows. After loading, both
    // positions must again refer to one object, so the archive has to keep object identity and not
    // write two separate tools.
    selection->Add(tool);
    selection->Add(tool);
    const auto loaded = RoundTrip(selection);
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->Item(0), loaded->Item(1));
    EXPECT_EQ(loaded->Item(0)->Parent(), nullptr) << "a plain tool collection adopts nothing";
}

TEST(ToolPersistence, TruncatedArchiveFails)
{
    const std::string bytes = SaveToBytes<ITool>(ConfiguredScaleTool());
    // The last size drops a single byte, so even an almost complete archive must be refused. The
    // kind of exception is left open.
    for (const std::size_t size : {bytes.size() / 4, bytes.size() / 2, bytes.size() - 1}) {
        EXPECT_ANY_THROW(LoadFromBytes<ITool>(bytes.substr(0, size))) << size;
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
