// Reflection and archive registrations of the tool block.
#include <optira/Framework/ToolBlock.hpp>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/ICollection.hpp>
#include <plix/IDictionary.hpp>
#include <plix/IObject.hpp>
#include <plix/TypeRegistration.hpp>
#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/KeyedCollectionBase.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/ReadOnlyCollectionBase.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/TrackingCollectionBase.hpp>
#include <optira/Core/VariantCollection.hpp>
#include <optira/Framework/Implementation/ArchiveRegistration.hpp>
#include <optira/Framework/Implementation/ReflectionSupport.hpp>
#include <optira/Framework/Implementation/ScriptUnitRegistrations.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>

// Archive names of the core types that a tool block's archive holds, and of
// the clipboard data and the block (the script types: ScriptArchiveTypes.cpp).
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::ShareableBase", Zorvex::Optira::ShareableBase)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::RunStatus", Zorvex::Optira::Implementation::RunStatus)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::ChangedEventShareableBase", Zorvex::Optira::ChangedEventShareableBase)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::CollectionBase<std::string>",
                              Zorvex::Optira::Implementation::CollectionBase<std::string>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::StringCollection", Zorvex::Optira::StringCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::CollectionBase<rttr::variant>",
                              Zorvex::Optira::Implementation::CollectionBase<rttr::variant>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::VariantCollection", Zorvex::Optira::VariantCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::ToolPin", Zorvex::Optira::Implementation::ToolPin)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>",
                              Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>",
                              Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::ToolTrackingCollection", Zorvex::Optira::ToolTrackingCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME(
    "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>",
    Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME(
    "Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>",
    Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::ToolPinCollection",
                              Zorvex::Optira::Implementation::ToolPinCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::PropertyWatcher", Zorvex::Optira::PropertyWatcher)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::DataBinding", Zorvex::Optira::DataBinding)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>",
                              Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::DataBindingCollection", Zorvex::Optira::DataBindingCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::ToolPinTrackingCollection",
                              Zorvex::Optira::Implementation::ToolPinTrackingCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::ToolCollection", Zorvex::Optira::ToolCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData",
                              Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::ToolBlock", Zorvex::Optira::Framework::ToolBlock)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>",
                              Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::RecordCollection", Zorvex::Optira::RecordCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Record", Zorvex::Optira::Record)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>",
                              Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::GraphicCollection", Zorvex::Optira::GraphicCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Transform2DLinear", Zorvex::Optira::Transform2DLinear)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::CoordinateSpaceTree", Zorvex::Optira::CoordinateSpaceTree)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::ObjectBase", Zorvex::Optira::ObjectBase)

namespace Zorvex::Optira::Framework {

using Optira::Implementation::ToolBase;
using Optira::Implementation::ToolPin;
using Optira::Implementation::ToolPinCollectionPtr;

// Reflection


void RegisterToolBlockReflection()
{
    using namespace rttr;
    using Plix::TypeRegistration::ClassType;
    using Plix::TypeRegistration::PropertyType;
    using Plix::TypeRegistration::TypeSubCategory;
    const std::string& libraryExport = Implementation::Reflection::kLibraryExport;

    // Other code looks these properties up by name. InstanceRegistry's Describe asks the reflected
    // type for "Tools" and "AbortRunOnToolFailure"; a valid "Tools" gives the object the tag
    // ToolBlock, and without it a block would be classified as a plain Tool. GetLinkedPins and
    // IsOrIsDescendentOf are registered once per overload, with select_overload because the bare
    // member address would be ambiguous. The parameter names have to match the chosen overload in
    // number, for example two for the (IToolPtr, LinkStateConstants) form.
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
        .method("CopyToolsToClipboardData", &ToolBlock::CopyToolsToClipboardData)(parameter_names("toolsToCopy"))
        .method("PasteToolsFromClipboardData", &ToolBlock::PasteToolsFromClipboardData)(
            parameter_names("index", "clipboardData"))
        .method("IsOrIsDescendentOf", select_overload<bool(IToolPtr, IToolPtr)>(&ToolBlock::IsOrIsDescendentOf))(
            parameter_names("potentialDescendent", "potentialAncestor"))
        .method("IsOrIsDescendentOf",
                select_overload<bool(IToolPtr, IToolPtr, bool)>(&ToolBlock::IsOrIsDescendentOf))(
            parameter_names("potentialDescendent", "potentialAncestor", "descendIntoToolBlocks"));

    // For rttr, shared pointers to a class and to its base are unrelated types, so a variant
    // holding a ToolBlockPtr needs a converter before it can be read as a pointer to ITool. The
    // first argument is the source and the nine after it are the targets; indirect bases such as
    // IObject are named explicitly too.
    Implementation::Reflection::RegisterSharedPtrConvertersToBases<
        ToolBlock, ToolBase, Optira::Implementation::TrackedItemBase, ChangedEventShareableBase, ShareableBase, IObject,
        IChangedEvent, ITrackingCollectionTrackedItem, ITool, ILinkManager>();

    // The pointer type needs a name of its own, because rttr treats std::shared_ptr<ToolBlock> as
    // a type separate from the class. It carries no ClassType or HeaderPath entry, unlike the
    // class and the enumeration.
    registration::class_<std::shared_ptr<ToolBlock>>("Zorvex::Optira::Framework::ToolBlockPtr")(
        metadata("LibraryExport", libraryExport));

    // rttr converts between names and values from this table, so an enumerator added to the enum
    // needs an entry here as well. The type is marked as Flags, but a combination that equals none
    // of the four listed values has no name in the table.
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

// Archive registrations

namespace {

using Optira::Implementation::CollectionBase;
using Optira::Implementation::KeyedCollectionBase;
using Optira::Implementation::RunStatus;
using Optira::Implementation::ToolPinCollection;
using Optira::Implementation::ToolPinPtr;
using Optira::Implementation::ToolPinTrackingCollection;
using Optira::Implementation::TrackedItemBase;
using Optira::Implementation::TrackingCollectionBase;
using Implementation::Archives::BindLoad;
using Implementation::Archives::BindLoadAndSave;
using Implementation::Archives::Relate;
using RecordKeyedBase = KeyedCollectionBase<std::string, RecordPtr>;
using Plix::ICollection;
using Plix::ICollectionEvents;
using Plix::IDictionary;
using Plix::IDictionaryEvents;
using Plix::IReadOnlyCollection;
using Plix::IReadOnlyDictionary;

// Every relation of the unit but the last one (ChangedEventShareableBase to
// CollectionBase<RecordPtr>); those among the script types come from
// ScriptArchiveTypes.cpp.
void RelateArchiveTypes()
{
    // Collection templates to the named collection classes.
    Relate<CollectionBase<std::string>, StringCollection>();
    // The base side comes first in a pair and the more derived side second. The element type is
    // part of both, so a collection over a new element type needs its own lines here and in the
    // interface groups that follow.
    Relate<CollectionBase<DataBindingPtr>, DataBindingCollection>();
    Relate<CollectionBase<IGraphicPtr>, GraphicCollection>();
    Relate<CollectionBase<IToolPtr>, ToolCollection>();
    Relate<CollectionBase<ToolPinPtr>, ToolPinCollection>();
    Relate<CollectionBase<rttr::variant>, VariantCollection>();
    // Tools and pins have a second branch: ToolCollection sits under CollectionBase<IToolPtr>,
    // ToolTrackingCollection under TrackingCollectionBase<IToolPtr>. This function does not relate
    // the two templates to each other, so the tracking one has its own pairs with ICollection,
    // IReadOnlyDictionary and ChangedEventShareableBase further down.
    Relate<TrackingCollectionBase<IToolPtr>, ToolTrackingCollection>();
    Relate<TrackingCollectionBase<ToolPinPtr>, ToolPinTrackingCollection>();
    // RecordCollection is reached through the keyed base instead of CollectionBase<RecordPtr>.
    // RecordKeyedBase has no archive name above and no binding in BindArchiveTypes; here it is
    // just a link between RecordCollection and the bases further up.
    Relate<RecordKeyedBase, RecordCollection>();

    // The collection interfaces.
    Relate<ICollection<std::string>, CollectionBase<std::string>>();
    Relate<ICollection<DataBindingPtr>, CollectionBase<DataBindingPtr>>();
    Relate<ICollection<IGraphicPtr>, CollectionBase<IGraphicPtr>>();
    Relate<ICollection<IToolPtr>, CollectionBase<IToolPtr>>();
    Relate<ICollection<RecordPtr>, CollectionBase<RecordPtr>>();
    Relate<ICollection<ToolPinPtr>, CollectionBase<ToolPinPtr>>();
    Relate<ICollection<rttr::variant>, CollectionBase<rttr::variant>>();
    Relate<ICollection<IToolPtr>, TrackingCollectionBase<IToolPtr>>();
    Relate<ICollection<ToolPinPtr>, TrackingCollectionBase<ToolPinPtr>>();

    // These pairs join the interfaces among themselves. Together with the earlier groups they form
    // chains, for example ICollectionEvents<DataBindingPtr>, ICollection<DataBindingPtr>,
    // CollectionBase<DataBindingPtr>, DataBindingCollection. The seven element types are the same
    // as in the group above.
    Relate<ICollectionEvents<std::string>, ICollection<std::string>>();
    Relate<ICollectionEvents<DataBindingPtr>, ICollection<DataBindingPtr>>();
    Relate<ICollectionEvents<IGraphicPtr>, ICollection<IGraphicPtr>>();
    Relate<ICollectionEvents<IToolPtr>, ICollection<IToolPtr>>();
    Relate<ICollectionEvents<RecordPtr>, ICollection<RecordPtr>>();
    Relate<ICollectionEvents<ToolPinPtr>, ICollection<ToolPinPtr>>();
    Relate<ICollectionEvents<rttr::variant>, ICollection<rttr::variant>>();

    Relate<IReadOnlyCollection<std::string>, ICollection<std::string>>();
    Relate<IReadOnlyCollection<DataBindingPtr>, ICollection<DataBindingPtr>>();
    Relate<IReadOnlyCollection<IGraphicPtr>, ICollection<IGraphicPtr>>();
    Relate<IReadOnlyCollection<IToolPtr>, ICollection<IToolPtr>>();
    Relate<IReadOnlyCollection<RecordPtr>, ICollection<RecordPtr>>();
    Relate<IReadOnlyCollection<ToolPinPtr>, ICollection<ToolPinPtr>>();
    Relate<IReadOnlyCollection<rttr::variant>, ICollection<rttr::variant>>();
    // The keyed base is tied to the read-only interface directly, because no pair in this function
    // leads from it to ICollection<RecordPtr>.
    Relate<IReadOnlyCollection<RecordPtr>, RecordKeyedBase>();

    // The dictionary interfaces.
    Relate<IReadOnlyDictionary<std::string, std::string>, IDictionary<std::string, std::string>>();
    Relate<IDictionaryEvents<std::string, std::string>, IDictionary<std::string, std::string>>();
    Relate<IReadOnlyDictionary<std::string, IToolPtr>, TrackingCollectionBase<IToolPtr>>();
    Relate<IReadOnlyDictionary<std::string, ToolPinPtr>, TrackingCollectionBase<ToolPinPtr>>();

    // Six of the seven element types have their CollectionBase in this group. The seventh is
    // RecordPtr, whose pair RegisterToolBlockUnit registers as its last step, after the bindings.
    Relate<ChangedEventShareableBase, CollectionBase<std::string>>();
    Relate<ChangedEventShareableBase, CollectionBase<DataBindingPtr>>();
    Relate<ChangedEventShareableBase, CollectionBase<IGraphicPtr>>();
    Relate<ChangedEventShareableBase, CollectionBase<IToolPtr>>();
    Relate<ChangedEventShareableBase, CollectionBase<ToolPinPtr>>();
    Relate<ChangedEventShareableBase, CollectionBase<rttr::variant>>();
    Relate<ChangedEventShareableBase, TrackingCollectionBase<IToolPtr>>();
    Relate<ChangedEventShareableBase, TrackingCollectionBase<ToolPinPtr>>();
    Relate<ChangedEventShareableBase, CoordinateSpaceTree>();
    Relate<ChangedEventShareableBase, DataBinding>();
    Relate<ChangedEventShareableBase, PropertyWatcher>();
    Relate<ChangedEventShareableBase, Record>();
    Relate<ChangedEventShareableBase, Transform2DLinear>();

    Relate<IChangedEvent, ChangedEventShareableBase>();
    // CoordinateSpaceTree already leads to IChangedEvent through ChangedEventShareableBase, so
    // this is a direct edge beside a two-step path. ITool is in the same position through
    // ITrackingCollectionTrackedItem.
    Relate<IChangedEvent, CoordinateSpaceTree>();
    Relate<IChangedEvent, IGraphic>();
    Relate<IChangedEvent, IImage>();
    Relate<IChangedEvent, IShape>();
    Relate<IChangedEvent, ITool>();
    Relate<IChangedEvent, ITrackingCollectionTrackedItem>();
    Relate<IChangedEvent, ITransform2D>();

    // IObject: the collection interfaces reach it only through the classes
    // that implement them, so most of these cast across.
    Relate<IObject, ICollection<DataBindingPtr>>();
    // A static_cast between two interfaces that do not inherit from each other does not compile. A
    // dynamic_cast can go through the complete object instead, for instance a GraphicCollection,
    // whose chain of pairs leads to both ICollection<IGraphicPtr> and IObject.
    Relate<IObject, ICollection<IGraphicPtr>>();
    Relate<IObject, ICollection<IToolPtr>>();
    Relate<IObject, ICollection<RecordPtr>>();
    Relate<IObject, ICollection<ToolPinPtr>>();
    Relate<IObject, ICollection<rttr::variant>>();
    Relate<IObject, ICollectionEvents<std::string>>();
    Relate<IObject, ICollectionEvents<DataBindingPtr>>();
    Relate<IObject, ICollectionEvents<IGraphicPtr>>();
    Relate<IObject, ICollectionEvents<IToolPtr>>();
    Relate<IObject, ICollectionEvents<RecordPtr>>();
    Relate<IObject, ICollectionEvents<ToolPinPtr>>();
    Relate<IObject, ICollectionEvents<rttr::variant>>();
    Relate<IObject, IReadOnlyCollection<std::string>>();
    Relate<IObject, IReadOnlyCollection<DataBindingPtr>>();
    Relate<IObject, IReadOnlyCollection<IGraphicPtr>>();
    Relate<IObject, IReadOnlyCollection<IToolPtr>>();
    Relate<IObject, IReadOnlyCollection<RecordPtr>>();
    Relate<IObject, IReadOnlyCollection<ToolPinPtr>>();
    Relate<IObject, IReadOnlyCollection<rttr::variant>>();
    Relate<IObject, IReadOnlyDictionary<std::string, std::string>>();
    Relate<IObject, IReadOnlyDictionary<std::string, IToolPtr>>();
    Relate<IObject, IReadOnlyDictionary<std::string, RecordPtr>>();
    Relate<IObject, IReadOnlyDictionary<std::string, ToolPinPtr>>();
    Relate<IObject, IDictionary<std::string, std::string>>();
    Relate<IObject, IDictionaryEvents<std::string, std::string>>();
    Relate<IObject, IChangedEvent>();
    Relate<IObject, Meta::IHaveFakePropertyMeta>();
    Relate<IObject, ILinkManager>();
    Relate<IObject, Meta::IMemberMeta>();
    Relate<IObject, Meta::IPropertyMeta>();
    Relate<IObject, IRecordConstructor>();
    Relate<IObject, IRunStatus>();
    Relate<IObject, ObjectBase>();
    Relate<IObject, ShareableBase>();

    Relate<ShareableBase, ChangedEventShareableBase>();
    // RunStatus hangs directly below ShareableBase and has no pair with ChangedEventShareableBase.
    // It reaches IObject by two routes, through ShareableBase and through IRunStatus, whose pair
    // comes at the end of this function.
    Relate<ShareableBase, RunStatus>();
    Relate<ShareableBase, CollectionBase<RecordPtr>>();
    Relate<ShareableBase, RecordKeyedBase>();
    Relate<ShareableBase, Implementation::ToolBlockClipboardData>();

    // Tools and pins.
    Relate<ITrackingCollectionTrackedItem, ITool>();
    Relate<ITrackingCollectionTrackedItem, TrackedItemBase>();
    Relate<ITool, ToolBase>();
    Relate<ToolBase, ToolBlock>();
    // With this pair ToolBlock has two paths up to IObject: ToolBase, ITool, IChangedEvent on one
    // side and ILinkManager on the other. No other pair in this function connects ILinkManager to
    // a class.
    Relate<ILinkManager, ToolBlock>();
    Relate<TrackedItemBase, ToolPin>();

    // Graphics, transforms, metadata, run status.
    Relate<IDiamondGraphicShape, IGraphic>();
    Relate<IDiamondGraphicShape, IShape>();
    Relate<IGraphic, IGraphicInteractive>();
    Relate<IShape, IRegion>();
    Relate<ITransform2D, Transform2DLinear>();
    Relate<Meta::IMemberMeta, Meta::IPropertyMeta>();
    Relate<IRunStatus, RunStatus>();

    // The call belongs before BindArchiveTypes: the script types then have their relations before
    // BindScriptArchiveTypes runs, just as the types above have theirs before their own bindings.
    Implementation::Detail::RelateScriptArchiveTypes();
}

// The bindings of the 37 types, in their documented order.
void BindArchiveTypes()
{
    // Thirty types are bound by name here, in the same order as their archive names at the top of
    // the file, with the script types joining between the clipboard data and the block. Interfaces
    // such as ITool or ICollection take part in relations but are not bound here. A type added to
    // this list needs an archive name as well.
    BindLoadAndSave<ShareableBase>();
    BindLoadAndSave<RunStatus>();
    BindLoadAndSave<ChangedEventShareableBase>();
    BindLoadAndSave<CollectionBase<std::string>>();
    BindLoadAndSave<StringCollection>();
    // Read only: this library never writes a bare collection of variants.
    BindLoad<CollectionBase<rttr::variant>>();
    // VariantCollection is written as well as read, although the bare collection above is bound
    // for reading alone. They are separate types with separate archive names, so one binding does
    // not stand in for the other.
    BindLoadAndSave<VariantCollection>();
    BindLoadAndSave<ToolPin>();
    BindLoadAndSave<CollectionBase<IToolPtr>>();
    BindLoadAndSave<TrackingCollectionBase<IToolPtr>>();
    BindLoadAndSave<ToolTrackingCollection>();
    BindLoadAndSave<CollectionBase<ToolPinPtr>>();
    BindLoadAndSave<TrackingCollectionBase<ToolPinPtr>>();
    BindLoadAndSave<ToolPinCollection>();
    BindLoadAndSave<PropertyWatcher>();
    BindLoadAndSave<DataBinding>();
    BindLoadAndSave<CollectionBase<DataBindingPtr>>();
    BindLoadAndSave<DataBindingCollection>();
    BindLoadAndSave<ToolPinTrackingCollection>();
    BindLoadAndSave<ToolCollection>();
    BindLoadAndSave<Implementation::ToolBlockClipboardData>();
    Implementation::Detail::BindScriptArchiveTypes();
    BindLoadAndSave<ToolBlock>();
    // At this point CollectionBase<RecordPtr> is related to ShareableBase but not yet to
    // ChangedEventShareableBase; that pair follows after this function returns.
    BindLoadAndSave<CollectionBase<RecordPtr>>();
    BindLoadAndSave<RecordCollection>();
    BindLoadAndSave<Record>();
    BindLoadAndSave<CollectionBase<IGraphicPtr>>();
    BindLoadAndSave<GraphicCollection>();
    BindLoadAndSave<Transform2DLinear>();
    BindLoadAndSave<CoordinateSpaceTree>();
    BindLoadAndSave<ObjectBase>();
}

} // namespace

} // namespace Zorvex::Optira::Framework

namespace Zorvex::Optira::Framework::Implementation::Detail {

namespace {
// Set by the first RegisterToolBlockUnit call. A bool with a constant initializer has its value
// before dynamic initialization starts, so the check works even while static objects are being
// constructed. No lock protects it, so calls must not overlap across threads.
bool toolBlockUnitRegistered = false;
} // namespace

// The class version, the reflection block, then the archive registrations.
void RegisterToolBlockUnit()
{
    // RegisterToolBlockUnit has external linkage and can be called besides the registration block
    // below; a second pass would repeat the reflection, the relations and the bindings.
    if (toolBlockUnitRegistered) {
        return;
    }
    // Set before the work starts, so a nested call made during the steps below returns at once. If
    // a step throws, the flag stays set and a later call does not try again.
    toolBlockUnitRegistered = true;
    RegisterClassVersion<ToolBlock>(1);
    RegisterToolBlockReflection();
    // Has to stay ahead of RelateArchiveTypes, which makes the first Relate calls of this
    // function.
    Archives::CreateRelationMap();
    RelateArchiveTypes();
    BindArchiveTypes();
    // With this pair CollectionBase<RecordPtr> has two ways up to ShareableBase: the direct pair
    // made earlier and the route through ChangedEventShareableBase. Moving it into
    // RelateArchiveTypes would change the order in which relations and bindings are made.
    Archives::Relate<ChangedEventShareableBase, Optira::Implementation::CollectionBase<RecordPtr>>();
}

} // namespace Zorvex::Optira::Framework::Implementation::Detail

// The macro runs this block from the constructor of a static object, so it executes when the
// library is loaded. It defines fixed internal names and can therefore appear once per source
// file. It stands at global scope, hence the fully qualified call. The work itself is in
// RegisterToolBlockUnit, so an explicit call and this automatic one share the same guard.
RTTR_REGISTRATION
{
    Zorvex::Optira::Framework::Implementation::Detail::RegisterToolBlockUnit();
}
