// Registrations of the tools, pins, run status and their collections, run at
// load from one RTTR_REGISTRATION in this order: class versions, enumerations,
// reflection of the interfaces, of the classes and of the concrete tools,
// pointer converters, then the archive bindings and relations declared at the
// end of this file.
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/ICollection.hpp>
#include <plix/IDictionary.hpp>
#include <plix/IObject.hpp>
#include <plix/TypeRegistration.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/ITrackingCollectionTrackedItem.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RunStatus.hpp>
#include "CollectionReflection.hpp"
#include "ArchiveBindings.hpp"
#include "LibraryExport.hpp"
#include <optira/Core/Detail/PointerConverters.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Core/TrackedItemBase.hpp>
#include <optira/Core/TrackingCollectionBase.hpp>

namespace Zorvex::Optira::ToolsRegistration {
namespace {

using Implementation::CollectionBase;
using Implementation::RunStatus;
using Implementation::ToolBase;
using Implementation::ToolPin;
using Implementation::ToolPinCollection;
using Implementation::ToolPinPtr;
using Implementation::ToolPinTrackingCollection;
using Implementation::TrackedItemBase;
using Implementation::TrackingCollectionBase;
using Plix::TypeRegistration::ClassType;
using Plix::TypeRegistration::PropertyType;
using Plix::TypeRegistration::TypeSubCategory;
using Tools::ImageTool;
using Tools::ResultTool;
using Tools::ScaleTool;

using Optira::Detail::kLibraryExport;
using Optira::Detail::RegisterPointerConverters;

// Pairs a concrete tool with ToolBase and with the same bases that RegisterConverters lists for
// ToolBase itself. Every base has to be named, because a converter from Tool to ToolBase does not
// provide one from Tool to ITool. Eight bases in two directions make sixteen converters per tool.
template <class Tool>
void RegisterToolConverters()
{
    RegisterPointerConverters<Tool, ToolBase, TrackedItemBase, ChangedEventShareableBase, ShareableBase, ITool,
                              ITrackingCollectionTrackedItem, IChangedEvent, Plix::IObject>();
}

// Derived is the collection, T its element type, and More the bases beyond the common ones. More
// comes last because the pack takes all remaining arguments; it may be empty, and then only the
// eight common bases are paired.
template <class Derived, class T, class... More>
void RegisterCollectionConverters()
{
    RegisterPointerConverters<Derived, More..., ChangedEventShareableBase, ShareableBase, IChangedEvent, Plix::IObject,
                              Plix::ICollection<T>, Plix::IReadOnlyCollection<T>, Plix::ICountable,
                              Meta::IHaveFakePropertyMeta>();
}

// The argument serves only to deduce T and its value is not read. The returned metadata marks the
// property as a static constant, as opposed to state of an instance, so each call must be attached
// to a property that exposes such a constant.
template <class T>
rttr::detail::metadata StaticConstant(const T&)
{
    return rttr::metadata("PropertyAccessorType", PropertyType::StaticConstant);
}

// Covers the thirteen types bound in RegisterArchiveBindings, plus TrackedItemBase and ToolBase,
// which are reflected as abstract and get no archive binding of their own. Template instances are
// separate types, so CollectionBase and TrackingCollectionBase are versioned once for tools and
// once for pins.
void RegisterClassVersions()
{
    RegisterClassVersion<TrackedItemBase>(1);
    RegisterClassVersion<ToolBase>(1);
    RegisterClassVersion<ToolPin>(1);
    RegisterClassVersion<RunStatus>(1);
    RegisterClassVersion<CollectionBase<IToolPtr>>(1);
    RegisterClassVersion<CollectionBase<ToolPinPtr>>(1);
    RegisterClassVersion<TrackingCollectionBase<IToolPtr>>(1);
    RegisterClassVersion<TrackingCollectionBase<ToolPinPtr>>(1);
    RegisterClassVersion<ToolCollection>(1);
    RegisterClassVersion<ToolTrackingCollection>(1);
    RegisterClassVersion<ToolPinCollection>(1);
    RegisterClassVersion<ToolPinTrackingCollection>(1);
    RegisterClassVersion<ResultTool>(1);
    RegisterClassVersion<ScaleTool>(1);
    RegisterClassVersion<ImageTool>(1);
}

// The strings given to value are the names RTTR uses to convert between text and enumerators. They
// are matched as written, and a new enumerator stays unknown to reflection until it is added here.
void RegisterEnumerations()
{
    using namespace rttr;
    registration::enumeration<ToolResultConstants>("Zorvex::Optira::ToolResultConstants")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Enumeration),
        metadata("HeaderPath", "<optira/Core/Enums.hpp>"), metadata("TypeSubCategory", TypeSubCategory::None),
        value("Accept", ToolResultConstants::Accept), value("Warning", ToolResultConstants::Warning),
        value("Reject", ToolResultConstants::Reject), value("Error", ToolResultConstants::Error));
    // Tagged Flags, like ToolCopyModeConstants below, to tell readers of the metadata that values
    // can be combined; this is why an All entry stands beside the single ones. The other two
    // enumerations carry None.
    registration::enumeration<LinkStateConstants>("Zorvex::Optira::LinkStateConstants")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Enumeration),
        metadata("HeaderPath", "<optira/Core/Enums.hpp>"), metadata("TypeSubCategory", TypeSubCategory::Flags),
        value("None", LinkStateConstants::None), value("Valid", LinkStateConstants::Valid),
        value("Invalid", LinkStateConstants::Invalid), value("All", LinkStateConstants::All));
    registration::enumeration<ToolCopyModeConstants>("Zorvex::Optira::ToolCopyModeConstants")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Enumeration),
        metadata("HeaderPath", "<optira/Core/Enums.hpp>"), metadata("TypeSubCategory", TypeSubCategory::Flags),
        value("Default", ToolCopyModeConstants::Default), value("ReGuid", ToolCopyModeConstants::ReGuid),
        value("All", ToolCopyModeConstants::All));
    // ScaleTool uses both values: it hands Value to its ToolBase constructor and Property to its
    // Factor pin.
    registration::enumeration<PinModeConstants>("Zorvex::Optira::PinModeConstants")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Enumeration),
        metadata("HeaderPath", "<optira/Core/Enums.hpp>"), metadata("TypeSubCategory", TypeSubCategory::None),
        value("Value", PinModeConstants::Value), value("Property", PinModeConstants::Property));
}

// Interfaces get no constructor, so reflection can call through them but cannot create them. Each
// one is followed by its shared pointer type, which RTTR treats as a type of its own and which
// needs its own registration to be found by a chosen name.
void RegisterInterfaceReflection()
{
    using namespace rttr;
    using Tracked = ITrackingCollectionTrackedItem;
    // The name can be set through this interface but not read: setName is registered as a method,
    // while the Name property with getter and setter belongs to TrackedItemBase. ID and Parent are
    // read only.
    registration::class_<Tracked>("Zorvex::Optira::ITrackingCollectionTrackedItem")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Interface),
        metadata("HeaderPath", "<optira/Core/ITrackingCollectionTrackedItem.hpp>"))
        .property_readonly("ID", &Tracked::ID)
        .property_readonly("Parent", &Tracked::Parent)
        .method("setName", &Tracked::setName)(parameter_names("name"))
        .method("ReGuid", &Tracked::ReGuid);
    // Only the name is registered, with no metadata or members, since callers reach the members
    // through the pointed-to type. The other pointer types in this source use the same short form.
    registration::class_<ITrackingCollectionTrackedItemPtr>("Zorvex::Optira::ITrackingCollectionTrackedItemPtr");

    // All three values are read only here. The concrete RunStatus, registered later, adds a
    // constructor and leaves these properties to the interface.
    registration::class_<IRunStatus>("Zorvex::Optira::IRunStatus")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Interface),
        metadata("HeaderPath", "<optira/Core/ITool.hpp>"))
        .property_readonly("Result", &IRunStatus::Result)
        .property_readonly("Message", &IRunStatus::Message)
        .property_readonly("ProcessingTime", &IRunStatus::ProcessingTime);
    registration::class_<IRunStatusPtr>("Zorvex::Optira::IRunStatusPtr");

    // Enabled is the only property here with a setter. Parameter names are given by hand because a
    // C++ signature does not carry them; when a parameter is renamed or reordered, the list has to
    // follow.
    registration::class_<ITool>("Zorvex::Optira::ITool")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Interface),
        metadata("HeaderPath", "<optira/Core/ITool.hpp>"))
        .property_readonly("Inputs", &ITool::Inputs)
        .property_readonly("Outputs", &ITool::Outputs)
        .property_readonly("RunStatus", &ITool::RunStatus)
        .property("Enabled", &ITool::Enabled, &ITool::setEnabled)
        .method("Run", &ITool::Run)
        .method("CreateCurrentRecord", &ITool::CreateCurrentRecord)
        .method("CreateLastRunRecord", &ITool::CreateLastRunRecord)
        .method("CopyBase", &ITool::CopyBase)(parameter_names("mode"));
    registration::class_<IToolPtr>("Zorvex::Optira::IToolPtr");

    // The link operations are the container's own; none is reflected here.
    registration::class_<ILinkManager>("Zorvex::Optira::ILinkManager")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Interface),
        metadata("HeaderPath", "<optira/Core/ILinkManager.hpp>"));
    registration::class_<ILinkManagerPtr>("Zorvex::Optira::ILinkManagerPtr");
}

// Covers the two abstract bases, which have no constructor here, and then ToolPin and RunStatus,
// which reflection can create. The collections are left to RegisterCollectionReflection and the
// concrete tools to RegisterConcreteToolReflection.
void RegisterClassReflection()
{
    using namespace rttr;
    // RTTR expects the getter and setter of a read/write property to agree on its type, so
    // changing what NameRef returns means changing the parameter of setName as well.
    registration::class_<TrackedItemBase>("Zorvex::Optira::Implementation::TrackedItemBase")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Abstract),
        metadata("HeaderPath", "<optira/Core/TrackedItemBase.hpp>"))
        .property("Name", &TrackedItemBase::NameRef, &TrackedItemBase::setName)
        .property_readonly("SfName", &TrackedItemBase::SfName)(StaticConstant(TrackedItemBase::SfName))
        .property_readonly("SfID", &TrackedItemBase::SfID)(StaticConstant(TrackedItemBase::SfID));

    // Adds what ToolBase has beyond the members registered on ITool and TrackedItemBase, so
    // Inputs, Outputs, Enabled and Run are not repeated. The Sf members are exposed as read-only
    // properties, each tagged by StaticConstant, which lets a listener find a change flag by name.
    // A new flag needs both parts: the property and the tag.
    registration::class_<ToolBase>("Zorvex::Optira::Implementation::ToolBase")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Abstract),
        metadata("HeaderPath", "<optira/Core/ToolBase.hpp>"))
        .property("FailOnInvalidDataBinding", &ToolBase::FailOnInvalidDataBinding,
                  &ToolBase::setFailOnInvalidDataBinding)
        .property_readonly("PinMode", &ToolBase::PinMode)
        .property_readonly("LastRunRecord", &ToolBase::LastRunRecord)
        .property_readonly("SfEnabled", &ToolBase::SfEnabled)(StaticConstant(ToolBase::SfEnabled))
        .property_readonly("SfLastRunRecord", &ToolBase::SfLastRunRecord)(StaticConstant(ToolBase::SfLastRunRecord))
        .property_readonly("SfRunStatus", &ToolBase::SfRunStatus)(StaticConstant(ToolBase::SfRunStatus))
        .property_readonly("SfFailOnInvalidDataBinding", &ToolBase::SfFailOnInvalidDataBinding)(
            StaticConstant(ToolBase::SfFailOnInvalidDataBinding))
        .property_readonly("SfPins", &ToolBase::SfPins)(StaticConstant(ToolBase::SfPins));
    registration::class_<Implementation::ToolBasePtr>("Zorvex::Optira::Implementation::ToolBasePtr");

    // Construction goes through ToolPin::Create, the factory ScaleTool also uses for its Factor
    // pin, and the parameter names follow its argument order. Path is the only property with a
    // setter. Value is read only as a property, so writing a pin's value through reflection means
    // invoking the method setValue.
    registration::class_<ToolPin>("Zorvex::Optira::Implementation::ToolPin")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/ToolPin.hpp>"))
        .constructor(&ToolPin::Create)(parameter_names("name", "type", "mode", "path"))
        .property("Path", &ToolPin::Path, &ToolPin::setPath)
        .property_readonly("Mode", &ToolPin::Mode)
        .property_readonly("Type", &ToolPin::Type)
        .property_readonly("Value", &ToolPin::Value)
        .method("setValue", &ToolPin::setValue)(parameter_names("value"))
        .property_readonly("IsInput", &ToolPin::IsInput)
        .property_readonly("IsOutput", &ToolPin::IsOutput)
        .method("GetToolOwner", &ToolPin::GetToolOwner)
        .method("GetContainerAsILinkManager", &ToolPin::GetContainerAsILinkManager)
        .method("GetPinCollection", &ToolPin::GetPinCollection)
        .method("CheckTypeCompatibilty", &ToolPin::CheckTypeCompatibilty)(parameter_names("source", "destination"))
        .property_readonly("SfValue", &ToolPin::SfValue)(StaticConstant(ToolPin::SfValue))
        .property_readonly("SfPath", &ToolPin::SfPath)(StaticConstant(ToolPin::SfPath))
        .property_readonly("SfMode", &ToolPin::SfMode)(StaticConstant(ToolPin::SfMode))
        .property_readonly("SfType", &ToolPin::SfType)(StaticConstant(ToolPin::SfType));
    registration::class_<ToolPinPtr>("Zorvex::Optira::Implementation::ToolPinPtr");

    // The constructor policy makes reflection return a shared_ptr<RunStatus>, the form that the
    // pointer converters accept. Result, Message and ProcessingTime are registered on IRunStatus
    // and not repeated here.
    registration::class_<RunStatus>("Zorvex::Optira::Implementation::RunStatus")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/RunStatus.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<Implementation::RunStatusPtr>("Zorvex::Optira::Implementation::RunStatusPtr");
}

// The interfaces and template instances of one element type, named after `suffix`.
template <class T>
void RegisterCollectionInstanceReflection(const std::string& suffix)
{
    using namespace rttr;
    using Dictionary = Plix::IReadOnlyDictionary<std::string, T>;
    using Tracking = TrackingCollectionBase<T>;

    // The suffix is all that separates the registered names of one element type from those of
    // another, so it must differ for each T. With "ITool" the names built below are
    // Zorvex::Optira::IReadOnlyDictionaryOfITool and
    // Zorvex::Optira::Implementation::TrackingCollectionOfITool.
    Detail::RegisterCollectionInterfacesReflection<T>(suffix, kLibraryExport);
    // Keys are fixed to std::string. The converters and archive relations tie this dictionary to
    // the tracking collections only; a plain CollectionBase is not paired with it.
    registration::class_<Dictionary>("Zorvex::Optira::IReadOnlyDictionaryOf" + suffix)(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Interface),
        metadata("TypeSubCategory", TypeSubCategory::Dictionary))
        .method("ContainsKey", &Dictionary::ContainsKey)(parameter_names("key"))
        .method("ItemByKey", &Dictionary::ItemByKey)(parameter_names("key"))
        .method("Keys", &Dictionary::Keys);
    // Passed as Concrete because a CollectionBase instance is more than a base here: it is also
    // bound to the archives under its own name and can be stored as an object's actual type.
    Detail::RegisterCollectionBaseReflection<T>(suffix, kLibraryExport, ClassType::Concrete);
    // No constructor is registered for the template instance; the named classes built on it, such
    // as ToolTrackingCollection, carry one. Its own members add the parent and lookups by ID and
    // by name to what the base and the dictionary offer.
    registration::class_<Tracking>("Zorvex::Optira::Implementation::TrackingCollectionOf" + suffix)(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/TrackingCollectionBase.hpp>"))
        .property_readonly("Parent", &Tracking::Parent)
        .method("ItemByID", &Tracking::ItemByID)(parameter_names("id"))
        .method("IndexOfName", &Tracking::IndexOfName)(parameter_names("name"));
}

void RegisterCollectionReflection()
{
    using namespace rttr;
    // One call per element type. A further element type would need its own call here and also its
    // own entries among the class versions, the converters and the archive bindings.
    RegisterCollectionInstanceReflection<IToolPtr>("ITool");
    RegisterCollectionInstanceReflection<ToolPinPtr>("ToolPin");

    // Only a constructor is registered, since the operations belong to CollectionBase and the
    // collection interfaces. The policy makes a reflected construction yield
    // shared_ptr<ToolCollection>, which the converters can then turn into a base or interface
    // pointer.
    registration::class_<ToolCollection>("Zorvex::Optira::ToolCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/ToolCollection.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<ToolCollectionPtr>("Zorvex::Optira::ToolCollectionPtr");

    // Differs from ToolCollection by GenerateUniqueToolName, which is reflected on the tracking
    // variant alone.
    registration::class_<ToolTrackingCollection>("Zorvex::Optira::ToolTrackingCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/ToolCollection.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .method("GenerateUniqueToolName", &ToolTrackingCollection::GenerateUniqueToolName)(
            parameter_names("baseName"));
    registration::class_<ToolTrackingCollectionPtr>("Zorvex::Optira::ToolTrackingCollectionPtr");

    // The pin collections live in the Implementation namespace while the tool collections do not,
    // and the registered names keep that difference. The archive binding uses the same full name,
    // so both strings should change together.
    registration::class_<ToolPinCollection>("Zorvex::Optira::Implementation::ToolPinCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/ToolPinCollection.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<Implementation::ToolPinCollectionPtr>("Zorvex::Optira::Implementation::ToolPinCollectionPtr");

    // ItemByPath returns an empty pointer when no pin matches, so a reflected call can succeed and
    // still hand back null.
    registration::class_<ToolPinTrackingCollection>("Zorvex::Optira::Implementation::ToolPinTrackingCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/ToolPinCollection.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .method("ItemByPath", &ToolPinTrackingCollection::ItemByPath)(parameter_names("path"));
    registration::class_<Implementation::ToolPinTrackingCollectionPtr>(
        "Zorvex::Optira::Implementation::ToolPinTrackingCollectionPtr");
}

// Each tool is constructed through its Create function, which calls FinalConstruct after the C++
// constructor; registering the constructor directly would skip that step. The change flags stand
// beside the properties whose setters report them.
void RegisterConcreteToolReflection()
{
    using namespace rttr;
    // RunCount has no setter here; InternalRun raises it by one at the start of each run. Message
    // has two uses: it is the text handed back by a normal run, and the exception text when
    // ThrowOnRun is set.
    registration::class_<ResultTool>("Zorvex::Optira::Tools::ResultTool")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/Tools.hpp>"))
        .constructor(&ResultTool::Create)
        .property("Result", &ResultTool::Result, &ResultTool::setResult)
        .property("Message", &ResultTool::Message, &ResultTool::setMessage)
        .property("ThrowOnRun", &ResultTool::ThrowOnRun, &ResultTool::setThrowOnRun)
        .property_readonly("RunCount", &ResultTool::RunCount)
        .property_readonly("SfResult", &ResultTool::SfResult)(StaticConstant(ResultTool::SfResult))
        .property_readonly("SfMessage", &ResultTool::SfMessage)(StaticConstant(ResultTool::SfMessage))
        .property_readonly("SfThrowOnRun", &ResultTool::SfThrowOnRun)(StaticConstant(ResultTool::SfThrowOnRun));
    registration::class_<Tools::ResultToolPtr>("Zorvex::Optira::Tools::ResultToolPtr");

    // The two properties are the terms of value * Factor + Offset. The computed number is not
    // reflected as a property; callers get it from the Result pin or from the record of the last
    // run.
    registration::class_<ScaleTool>("Zorvex::Optira::Tools::ScaleTool")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/Tools.hpp>"))
        .constructor(&ScaleTool::Create)
        .property("Factor", &ScaleTool::Factor, &ScaleTool::setFactor)
        .property("Offset", &ScaleTool::Offset, &ScaleTool::setOffset)
        .property_readonly("SfFactor", &ScaleTool::SfFactor)(StaticConstant(ScaleTool::SfFactor))
        .property_readonly("SfOffset", &ScaleTool::SfOffset)(StaticConstant(ScaleTool::SfOffset));
    registration::class_<Tools::ScaleToolPtr>("Zorvex::Optira::Tools::ScaleToolPtr");

    // Four settings share two flags: Width and Height report SfImageSize, PointText and LabelText
    // report SfGraphicText. LastImage is read only.
    registration::class_<ImageTool>("Zorvex::Optira::Tools::ImageTool")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/Tools.hpp>"))
        .constructor(&ImageTool::Create)
        .property("Width", &ImageTool::Width, &ImageTool::setWidth)
        .property("Height", &ImageTool::Height, &ImageTool::setHeight)
        .property("PointText", &ImageTool::PointText, &ImageTool::setPointText)
        .property("LabelText", &ImageTool::LabelText, &ImageTool::setLabelText)
        .property_readonly("LastImage", &ImageTool::LastImage)
        .property_readonly("SfImageSize", &ImageTool::SfImageSize)(StaticConstant(ImageTool::SfImageSize))
        .property_readonly("SfGraphicText", &ImageTool::SfGraphicText)(StaticConstant(ImageTool::SfGraphicText));
    registration::class_<Tools::ImageToolPtr>("Zorvex::Optira::Tools::ImageToolPtr");
}

// Lets a reflected value held as one pointer type be handed to code that expects another. RTTR
// applies a single converter and does not chain them, so a pair left out here fails to convert
// even when two registered converters would bridge it. A new class therefore needs a call that
// names every base and interface it should convert to or from.
void RegisterConverters()
{
    // Two bases in two directions make four converters; the ITool call that follows names three
    // bases and makes six.
    RegisterPointerConverters<ITrackingCollectionTrackedItem, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<ITool, ITrackingCollectionTrackedItem, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<ILinkManager, Plix::IObject>();
    RegisterPointerConverters<IRunStatus, Plix::IObject>();
    // The listed bases agree with the archive relations of RunStatus, which lead to IRunStatus and
    // ShareableBase and not to ChangedEventShareableBase.
    RegisterPointerConverters<RunStatus, IRunStatus, ShareableBase, Plix::IObject>();
    RegisterPointerConverters<TrackedItemBase, ChangedEventShareableBase, ShareableBase,
                              ITrackingCollectionTrackedItem, IChangedEvent, Plix::IObject>();
    // Has the bases of TrackedItemBase plus TrackedItemBase itself and ITool. The ToolPin call
    // that follows leaves ITool out, because a pin is a tracked item but not a tool.
    RegisterPointerConverters<ToolBase, TrackedItemBase, ChangedEventShareableBase, ShareableBase, ITool,
                              ITrackingCollectionTrackedItem, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<ToolPin, TrackedItemBase, ChangedEventShareableBase, ShareableBase,
                              ITrackingCollectionTrackedItem, IChangedEvent, Plix::IObject>();

    // The second argument is the element type, not a base. Nothing follows it, so the pack is
    // empty and the eight common bases give sixteen converters.
    RegisterCollectionConverters<CollectionBase<IToolPtr>, IToolPtr>();
    RegisterCollectionConverters<CollectionBase<ToolPinPtr>, ToolPinPtr>();
    // The tracking instances name CollectionBase and the string-keyed dictionary in addition to
    // the common bases, which makes ten bases and twenty converters each.
    RegisterCollectionConverters<TrackingCollectionBase<IToolPtr>, IToolPtr, CollectionBase<IToolPtr>,
                                 Plix::IReadOnlyDictionary<std::string, IToolPtr>>();
    RegisterCollectionConverters<TrackingCollectionBase<ToolPinPtr>, ToolPinPtr, CollectionBase<ToolPinPtr>,
                                 Plix::IReadOnlyDictionary<std::string, ToolPinPtr>>();
    // The plain collections add CollectionBase alone. They have no dictionary to convert to,
    // unlike the tracking ones.
    RegisterCollectionConverters<ToolCollection, IToolPtr, CollectionBase<IToolPtr>>();
    RegisterCollectionConverters<ToolPinCollection, ToolPinPtr, CollectionBase<ToolPinPtr>>();
    // Both template levels are named, TrackingCollectionBase as well as CollectionBase, since
    // neither conversion follows from the other. Three extra and eight common bases make
    // twenty-two converters.
    RegisterCollectionConverters<ToolTrackingCollection, IToolPtr, TrackingCollectionBase<IToolPtr>,
                                 CollectionBase<IToolPtr>, Plix::IReadOnlyDictionary<std::string, IToolPtr>>();
    RegisterCollectionConverters<ToolPinTrackingCollection, ToolPinPtr, TrackingCollectionBase<ToolPinPtr>,
                                 CollectionBase<ToolPinPtr>, Plix::IReadOnlyDictionary<std::string, ToolPinPtr>>();

    // The ToolBase converters above do not serve these types, because a converter is chosen by the
    // exact pointer type held, and Create returns a pointer to the concrete tool.
    RegisterToolConverters<ResultTool>();
    RegisterToolConverters<ScaleTool>();
    RegisterToolConverters<ImageTool>();
}

using Optira::Detail::BindArchiveType;
using Optira::Detail::BindRelation;

// Only declared here, because its body instantiates cereal templates that the macros further down
// specialise, and a specialisation has to be declared before the first use that would instantiate
// it. The definition must therefore stay below those macros.
void RegisterArchiveBindings();

} // namespace
} // namespace Zorvex::Optira::ToolsRegistration

// The macro sets up a static object whose constructor runs this block during static
// initialisation. The order relative to static objects in other source files is not fixed, so
// nothing called here should depend on theirs. An exception that escapes static initialisation
// ends the program.
RTTR_REGISTRATION
{
    using namespace Zorvex::Optira::ToolsRegistration;
    RegisterClassVersions();
    RegisterEnumerations();
    RegisterInterfaceReflection();
    RegisterClassReflection();
    RegisterCollectionReflection();
    RegisterConcreteToolReflection();
    RegisterConverters();
    RegisterArchiveBindings();
}

namespace ZorvexToolsRelations {
using ToolDictionary = Zorvex::Plix::IReadOnlyDictionary<std::string, Zorvex::Optira::IToolPtr>;
using PinDictionary =
    Zorvex::Plix::IReadOnlyDictionary<std::string, Zorvex::Optira::Implementation::ToolPinPtr>;
} // namespace ZorvexToolsRelations

// Archive bindings under the names the archives carry.
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::RunStatus, "Zorvex::Optira::Implementation::RunStatus")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::ToolPin, "Zorvex::Optira::Implementation::ToolPin")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>,
                               "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>,
                               "Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::ToolTrackingCollection, "Zorvex::Optira::ToolTrackingCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>,
    "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>,
    "Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::ToolPinCollection,
                               "Zorvex::Optira::Implementation::ToolPinCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::ToolPinTrackingCollection,
                               "Zorvex::Optira::Implementation::ToolPinTrackingCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::ToolCollection, "Zorvex::Optira::ToolCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Tools::ResultTool, "Zorvex::Optira::Tools::ResultTool")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Tools::ScaleTool, "Zorvex::Optira::Tools::ScaleTool")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Tools::ImageTool, "Zorvex::Optira::Tools::ImageTool")

// Relations: interfaces (which no serialize names) and the bases the
// serialize members name, so that none depends on template side effects.
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::ShareableBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::IChangedEvent)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::ILinkManager)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::IRunStatus)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IRunStatus, Zorvex::Optira::Implementation::RunStatus)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ShareableBase, Zorvex::Optira::Implementation::RunStatus)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::ITrackingCollectionTrackedItem)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::ITool)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ITrackingCollectionTrackedItem, Zorvex::Optira::ITool)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ITrackingCollectionTrackedItem,
                                     Zorvex::Optira::Implementation::TrackedItemBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase,
                                     Zorvex::Optira::Implementation::TrackedItemBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ITool, Zorvex::Optira::Implementation::ToolBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::TrackedItemBase,
                                     Zorvex::Optira::Implementation::ToolBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::TrackedItemBase,
                                     Zorvex::Optira::Implementation::ToolPin)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::ToolBase, Zorvex::Optira::Tools::ResultTool)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::ToolBase, Zorvex::Optira::Tools::ScaleTool)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::ToolBase, Zorvex::Optira::Tools::ImageTool)

CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::ChangedEventShareableBase,
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase,
                                     Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::ChangedEventShareableBase,
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Optira::ToolCollection)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>,
    Zorvex::Optira::Implementation::ToolPinCollection)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>,
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Optira::ToolTrackingCollection)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>,
    Zorvex::Optira::Implementation::ToolPinTrackingCollection)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Meta::IHaveFakePropertyMeta,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Meta::IHaveFakePropertyMeta,
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Plix::ICollection<Zorvex::Optira::Implementation::ToolPinPtr>,
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Plix::ICollection<Zorvex::Optira::Implementation::ToolPinPtr>,
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<Zorvex::Optira::Implementation::ToolPinPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::IToolPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::Implementation::ToolPinPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::Implementation::ToolPinPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(ZorvexToolsRelations::ToolDictionary,
                                     Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    ZorvexToolsRelations::PinDictionary,
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)

namespace Zorvex::Optira::ToolsRegistration {
namespace {

// This reopens the same unnamed namespace, so it defines the function declared before
// RTTR_REGISTRATION. The calls repeat the macros above in the same order: archive types first,
// then relations. Both lists have to be edited together, since the macro supplies the
// specialisation and the call here fixes when it is bound.
void RegisterArchiveBindings()
{
    using ToolDictionary = ZorvexToolsRelations::ToolDictionary;
    using PinDictionary = ZorvexToolsRelations::PinDictionary;

    // The bound types are those that can be an object's actual type in an archive. TrackedItemBase
    // and ToolBase are absent because they serve only as bases; they appear among the relations
    // instead.
    BindArchiveType<RunStatus>();
    BindArchiveType<ToolPin>();
    // The template instances are bound in addition to the named classes derived from them, because
    // cereal looks up the actual type of an object and each type carries its own archive name.
    BindArchiveType<CollectionBase<IToolPtr>>();
    BindArchiveType<TrackingCollectionBase<IToolPtr>>();
    BindArchiveType<ToolTrackingCollection>();
    BindArchiveType<CollectionBase<ToolPinPtr>>();
    BindArchiveType<TrackingCollectionBase<ToolPinPtr>>();
    BindArchiveType<ToolPinCollection>();
    BindArchiveType<ToolPinTrackingCollection>();
    BindArchiveType<ToolCollection>();
    BindArchiveType<ResultTool>();
    BindArchiveType<ScaleTool>();
    BindArchiveType<ImageTool>();

    // From here on each pair names base and derived, in that order. Most steps are direct ones,
    // and cereal works out the longer paths, such as IObject through IRunStatus to RunStatus.
    BindRelation<Plix::IObject, ShareableBase>();
    BindRelation<Plix::IObject, IChangedEvent>();
    BindRelation<Plix::IObject, ILinkManager>();
    BindRelation<Plix::IObject, IRunStatus>();
    BindRelation<IRunStatus, RunStatus>();
    // The second base of RunStatus. With both relations a status can be serialized through an
    // IRunStatus pointer as well as through a ShareableBase pointer.
    BindRelation<ShareableBase, RunStatus>();
    BindRelation<IChangedEvent, ITrackingCollectionTrackedItem>();
    // ITool is linked to IChangedEvent directly, although the path through
    // ITrackingCollectionTrackedItem also joins them; cereal prefers the shorter path.
    BindRelation<IChangedEvent, ITool>();
    BindRelation<ITrackingCollectionTrackedItem, ITool>();
    // TrackedItemBase hangs under both the interface and ChangedEventShareableBase, so tools and
    // pins below it can be reached from either side.
    BindRelation<ITrackingCollectionTrackedItem, TrackedItemBase>();
    BindRelation<ChangedEventShareableBase, TrackedItemBase>();
    // This step carries the elements of the tool collections. They are typed IToolPtr, so
    // restoring a ScaleTool goes from ITool over ToolBase to ScaleTool, and without this relation
    // the interface would have no link to the concrete tools.
    BindRelation<ITool, ToolBase>();
    BindRelation<TrackedItemBase, ToolBase>();
    // Pins join the hierarchy directly below TrackedItemBase and have no relation to ITool.
    BindRelation<TrackedItemBase, ToolPin>();
    // A new concrete tool needs its relation to ToolBase here and its archive type in the list
    // above, each with its macro, and also a class version, its reflection and a
    // RegisterToolConverters call.
    BindRelation<ToolBase, ResultTool>();
    BindRelation<ToolBase, ScaleTool>();
    BindRelation<ToolBase, ImageTool>();

    // The collection classes have no relation to TrackedItemBase. They start from
    // ChangedEventShareableBase, which the tracked items also have as a base.
    BindRelation<ChangedEventShareableBase, CollectionBase<IToolPtr>>();
    BindRelation<ChangedEventShareableBase, CollectionBase<ToolPinPtr>>();
    // The tracking instances are linked to ChangedEventShareableBase directly as well as through
    // CollectionBase further down, which gives cereal a one-step path.
    BindRelation<ChangedEventShareableBase, TrackingCollectionBase<IToolPtr>>();
    BindRelation<ChangedEventShareableBase, TrackingCollectionBase<ToolPinPtr>>();
    // Each named collection is tied only to the template instance it builds on. Casts from other
    // bases pass through that instance, for example from ChangedEventShareableBase over
    // CollectionBase to ToolCollection.
    BindRelation<CollectionBase<IToolPtr>, ToolCollection>();
    BindRelation<CollectionBase<ToolPinPtr>, ToolPinCollection>();
    BindRelation<CollectionBase<IToolPtr>, TrackingCollectionBase<IToolPtr>>();
    BindRelation<CollectionBase<ToolPinPtr>, TrackingCollectionBase<ToolPinPtr>>();
    // The tracking classes hang below TrackingCollectionBase and not straight below
    // CollectionBase, so a CollectionBase pointer to a ToolTrackingCollection is resolved in two
    // steps.
    BindRelation<TrackingCollectionBase<IToolPtr>, ToolTrackingCollection>();
    BindRelation<TrackingCollectionBase<ToolPinPtr>, ToolPinTrackingCollection>();
    // Given for CollectionBase only; the tracking and named collections reach
    // IHaveFakePropertyMeta through it.
    BindRelation<Meta::IHaveFakePropertyMeta, CollectionBase<IToolPtr>>();
    BindRelation<Meta::IHaveFakePropertyMeta, CollectionBase<ToolPinPtr>>();
    // Connects the collection interface to the implementation, so that collections held as
    // ICollection pointers can be restored. The tracking instances get a direct relation of their
    // own right after these two.
    BindRelation<Plix::ICollection<IToolPtr>, CollectionBase<IToolPtr>>();
    BindRelation<Plix::ICollection<ToolPinPtr>, CollectionBase<ToolPinPtr>>();
    BindRelation<Plix::ICollection<IToolPtr>, TrackingCollectionBase<IToolPtr>>();
    BindRelation<Plix::ICollection<ToolPinPtr>, TrackingCollectionBase<ToolPinPtr>>();
    // In this pair and the next three ICollection is the derived side. A pointer to
    // ICollectionEvents or IReadOnlyCollection thus reaches the collection classes by way of
    // ICollection.
    BindRelation<Plix::ICollectionEvents<IToolPtr>, Plix::ICollection<IToolPtr>>();
    BindRelation<Plix::ICollectionEvents<ToolPinPtr>, Plix::ICollection<ToolPinPtr>>();
    BindRelation<Plix::IReadOnlyCollection<IToolPtr>, Plix::ICollection<IToolPtr>>();
    BindRelation<Plix::IReadOnlyCollection<ToolPinPtr>, Plix::ICollection<ToolPinPtr>>();
    // The dictionary types go by aliases because their template arguments contain a comma, which
    // the preprocessor would take as a separator between macro arguments. Only the tracking
    // instances are related to them, matching the converters.
    BindRelation<ToolDictionary, TrackingCollectionBase<IToolPtr>>();
    BindRelation<PinDictionary, TrackingCollectionBase<ToolPinPtr>>();
}

} // namespace
} // namespace Zorvex::Optira::ToolsRegistration
