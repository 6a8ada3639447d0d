// Reflection and archive registrations of the tool block.
#include <optira/Framework/ToolBlock.hpp>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/TypeRegistration.hpp>
#include <optira/Core/Archive.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

namespace Zorvex::Optira::Framework {

using Optira::Implementation::ToolBase;
using Optira::Implementation::ToolPin;
using Optira::Implementation::ToolPinCollectionPtr;

// Reflection

namespace {

template <typename Base>
void RegisterToolBlockConverters()
{
    rttr::type::register_converter_func([](const std::shared_ptr<ToolBlock>& block, bool& ok) {
        std::shared_ptr<Base> base = block;
        ok = static_cast<bool>(base);
        return base;
    });
    rttr::type::register_converter_func([](const std::shared_ptr<Base>& base, bool& ok) {
        auto block = std::dynamic_pointer_cast<ToolBlock>(base);
        ok = static_cast<bool>(block);
        return block;
    });
}

} // namespace

void RegisterToolBlockReflection()
{
    using namespace rttr;
    using Plix::TypeRegistration::ClassType;
    using Plix::TypeRegistration::PropertyType;
    using Plix::TypeRegistration::TypeSubCategory;
    const std::string libraryExport = "Zorvex.Optira.Framework";

    registration::class_<ToolBlock>("Zorvex::Optira::Framework::ToolBlock")(
        metadata("LibraryExport", libraryExport), metadata("HeaderPath", std::string("<optira/Framework/ToolBlock.hpp>")),
        metadata("ClassType", ClassType::Concrete))
        .constructor(&CreateToolBlock)
        .property("LastRunRecordEnable", &ToolBlock::LastRunRecordEnable, &ToolBlock::setLastRunRecordEnable)
        .property("AbortRunOnToolFailure", &ToolBlock::AbortRunOnToolFailure, &ToolBlock::setAbortRunOnToolFailure)
        .property_readonly("Tools", &ToolBlock::Tools)
        .property_readonly("SfLastRunRecordEnable", &ToolBlock::SfLastRunRecordEnable)(
            metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfLinks", &ToolBlock::SfLinks)(
            metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfAbortRunOnToolFailure", &ToolBlock::SfAbortRunOnToolFailure)(
            metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("Script", &ToolBlock::Script)
        .method("GetLinkedPins", select_overload<ToolPinCollectionPtr(const ToolPin&) const>(&ToolBlock::GetLinkedPins))(
            parameter_names("pin"))
        .method("GetLinkedPins", select_overload<ToolPinCollectionPtr(IToolPtr) const>(&ToolBlock::GetLinkedPins))(
            parameter_names("tool"))
        .method("GetLinkedPins",
                select_overload<ToolPinCollectionPtr(IToolPtr, LinkStateConstants) const>(&ToolBlock::GetLinkedPins))(
            parameter_names("tool", "linkState"))
        .method("IsOrIsDescendentOf", select_overload<bool(IToolPtr, IToolPtr)>(&ToolBlock::IsOrIsDescendentOf))(
            parameter_names("potentialDescendent", "potentialAncestor"))
        .method("IsOrIsDescendentOf",
                select_overload<bool(IToolPtr, IToolPtr, bool)>(&ToolBlock::IsOrIsDescendentOf))(
            parameter_names("potentialDescendent", "potentialAncestor", "descendIntoToolBlocks"));

    RegisterToolBlockConverters<ToolBase>();
    RegisterToolBlockConverters<Optira::Implementation::TrackedItemBase>();
    RegisterToolBlockConverters<ChangedEventShareableBase>();
    RegisterToolBlockConverters<ShareableBase>();
    RegisterToolBlockConverters<IObject>();
    RegisterToolBlockConverters<IChangedEvent>();
    RegisterToolBlockConverters<ITrackingCollectionTrackedItem>();
    RegisterToolBlockConverters<ITool>();
    RegisterToolBlockConverters<ILinkManager>();

    registration::class_<std::shared_ptr<ToolBlock>>("Zorvex::Optira::Framework::ToolBlockPtr")(
        metadata("LibraryExport", libraryExport));

    registration::enumeration<ToolBlockLastRunRecordConstants>(
        "Zorvex::Optira::Framework::ToolBlockLastRunRecordConstants")(
        metadata("LibraryExport", libraryExport), metadata("ClassType", ClassType::Enumeration),
        metadata("HeaderPath", std::string("<optira/Framework/ToolBlockLastRunRecordConstants.hpp>")),
        metadata("TypeSubCategory", TypeSubCategory::Flags),
        value("None", ToolBlockLastRunRecordConstants::None),
        value("CompositeSubToolRecords", ToolBlockLastRunRecordConstants::CompositeSubToolRecords),
        value("CompositeSubToolSharedGraphics", ToolBlockLastRunRecordConstants::CompositeSubToolSharedGraphics),
        value("All", ToolBlockLastRunRecordConstants::All));
}

} // namespace Zorvex::Optira::Framework

RTTR_REGISTRATION
{
    Zorvex::Optira::RegisterClassVersion<Zorvex::Optira::Framework::ToolBlock>(1);
    Zorvex::Optira::Framework::RegisterToolBlockReflection();
}

CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::ToolBlock, "Zorvex::Optira::Framework::ToolBlock")
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::ToolBase, Zorvex::Optira::Framework::ToolBlock)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ILinkManager, Zorvex::Optira::Framework::ToolBlock)
