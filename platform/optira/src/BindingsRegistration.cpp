// Registrations of the data bindings, records and graphics, run at load in
// this order: class versions, reflection, pointer converters; then the
// archive bindings and relations below.
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/ICollection.hpp>
#include <plix/IDictionary.hpp>
#include <plix/IObject.hpp>
#include <plix/TypeRegistration.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/Record.hpp>
#include "CollectionReflection.hpp"
#include "ArchiveBindings.hpp"
#include "LibraryExport.hpp"
#include <optira/Core/Detail/PointerConverters.hpp>

namespace Zorvex::Optira::BindingsRegistration {
namespace {

using Implementation::CollectionBase;
using Implementation::KeyedCollectionBase;
using Plix::TypeRegistration::ClassType;
using Plix::TypeRegistration::PropertyType;
using Plix::TypeRegistration::TypeSubCategory;
using RecordKeyedBase = KeyedCollectionBase<std::string, RecordPtr>;

using Optira::Detail::kLibraryExport;
using Optira::Detail::RegisterPointerConverters;

// Derived is the class whose pointer is being converted and More holds the bases that are special
// to it. The four bases common to the shareable classes are appended here, so callers must not
// repeat them. For example, <Transform2DLinear, ITransform2D> expands to Transform2DLinear
// followed by ITransform2D, ChangedEventShareableBase, ShareableBase, IChangedEvent and
// Plix::IObject.
template <class Derived, class... More>
void RegisterShareableConverters()
{
    // The pack comes before the common tail, so the list runs roughly from the nearest base to the
    // most distant one. A class with an empty More still gets the four common bases.
    RegisterPointerConverters<Derived, More..., ChangedEventShareableBase, ShareableBase, IChangedEvent,
                              Plix::IObject>();
}

// Collection counterpart of RegisterShareableConverters. T is the element type and has to be given
// explicitly, because it cannot be deduced from Derived and it selects the instances of
// ICollection and IReadOnlyCollection in the tail. T must match the element type of Derived, since
// those interfaces are listed as its bases.
template <class Derived, class T, class... More>
void RegisterCollectionConverters()
{
    // Eight bases are appended after More. A collection that passes one extra base therefore
    // registers nine targets, and one that passes three registers eleven.
    RegisterPointerConverters<Derived, More..., ChangedEventShareableBase, Plix::ICollection<T>, ShareableBase,
                              IChangedEvent, Plix::IObject, Meta::IHaveFakePropertyMeta, Plix::IReadOnlyCollection<T>,
                              Plix::ICountable>();
}

// Reflection calls this in place of a constructor because a DataBinding is built in two steps: it
// is constructed under a shared_ptr, then FinalConstruct is run on it. Registering the plain
// constructor would hand out objects on which the second step had not run. The parameters are
// taken by value so that they can be moved into the new object.
DataBindingPtr CreateDataBinding(rttr::variant sourceSubject, std::string sourcePath, rttr::variant destinationSubject,
                                 std::string destinationPath)
{
    // make_shared comes first so that the object already has a shared owner when FinalConstruct
    // runs. Work that needs a shared pointer to the object itself cannot be done in the
    // constructor, where no owner exists yet.
    auto binding = std::make_shared<DataBinding>(std::move(sourceSubject), std::move(sourcePath),
                                                 std::move(destinationSubject), std::move(destinationPath));
    // If this throws, the local shared_ptr releases the binding during unwinding and the caller
    // receives the exception, not a half-built object.
    binding->FinalConstruct();
    return binding;
}

// Uses the same two steps as CreateDataBinding, with one subject and one path in place of a source
// and destination pair. Code that creates watchers through reflection depends on FinalConstruct
// having run before the pointer is returned.
PropertyWatcherPtr CreatePropertyWatcher(rttr::variant subject, std::string propertyPath)
{
    auto watcher = std::make_shared<PropertyWatcher>(std::move(subject), std::move(propertyPath));
    // Has to stay between make_shared and the return: earlier there is no object to call it on,
    // and later the caller would already hold a watcher that had missed this step.
    watcher->FinalConstruct();
    return watcher;
}

// Hands construction over to Record::Create, so unlike the two factories above there is no
// separate FinalConstruct call here. The parameter order must agree with the parameter_names list
// in RegisterRecordReflection, because those names are attached by position.
RecordPtr CreateRecord(std::string recordKey, rttr::type contentType, RecordUsageConstants usage, bool contentShared,
                       rttr::variant content, std::string annotation)
{
    // The strings and the variant are moved because this function owns its copies and does not use
    // them again. The type handle, the enum and the flag are cheap to copy and are passed as they
    // are.
    return Record::Create(std::move(recordKey), contentType, usage, contentShared, std::move(content),
                          std::move(annotation));
}

// Gives the serialized classes their archive version. When the stored layout of a class changes,
// its number here and its serialize code have to change together, or the number can no longer tell
// the old layout from the new one. A base and the class derived from it have separate entries, so
// a change to a base layout is recorded against the base.
void RegisterClassVersions()
{
    RegisterClassVersion<DataBinding>(1);
    RegisterClassVersion<CollectionBase<DataBindingPtr>>(1);
    RegisterClassVersion<DataBindingCollection>(1);
    RegisterClassVersion<PropertyWatcher>(1);
    RegisterClassVersion<Record>(1);
    RegisterClassVersion<CollectionBase<RecordPtr>>(1);
    // The keyed layer has a version of its own although it is not among the types given to
    // BindArchiveType. It appears there only in relations, as a step between
    // CollectionBase<RecordPtr> and RecordCollection.
    RegisterClassVersion<RecordKeyedBase>(1);
    RegisterClassVersion<RecordCollection>(1);
    RegisterClassVersion<CollectionBase<IGraphicPtr>>(1);
    RegisterClassVersion<GraphicCollection>(1);
    RegisterClassVersion<Transform2DLinear>(1);
    RegisterClassVersion<CoordinateSpaceTree>(1);
    RegisterClassVersion<SimpleImage>(1);
    RegisterClassVersion<PointGraphic>(1);
    RegisterClassVersion<LabelGraphic>(1);
}

// The interfaces and the template instance of one element type, named after `suffix`.
template <class T>
void RegisterCollectionInstanceReflection(const std::string& suffix)
{
    // The suffix reaches both helpers unchanged, so the interfaces and the base of one element
    // type share the same ending. The callers pass "DataBinding", "Record" and "IGraphic".
    // Changing a suffix changes registered names, and lookups by name have to follow.
    Detail::RegisterCollectionInterfacesReflection<T>(suffix, kLibraryExport);
    // The collection base is marked Concrete, unlike the keyed record base further down, which is
    // marked Abstract. It also has an archive binding of its own, as a type that can be stored in
    // its own right.
    Detail::RegisterCollectionBaseReflection<T>(suffix, kLibraryExport, ClassType::Concrete);
}

// Registers the binding, its collection and the watcher. The object type and its pointer type are
// registered separately, because RTTR treats a class and a shared pointer to that class as two
// types, each with its own name.
void RegisterDataBindingReflection()
{
    using namespace rttr;
    // The constructor entry is the factory function, so creation through reflection includes
    // FinalConstruct. The four paths and subjects are read-only: a binding is given its ends at
    // creation, and through reflection it can then only be read or updated. The Sf entries carry
    // StaticConstant metadata so that a tool listing the properties can tell class-wide values
    // from the state of one object.
    registration::class_<DataBinding>("Zorvex::Optira::DataBinding")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/DataBinding.hpp>"))
        .constructor (&CreateDataBinding)(
            parameter_names("sourceSubject", "sourcePath", "destinationSubject", "destinationPath"))
        .property_readonly("Source", &DataBinding::Source)
        .property_readonly("SourcePath", &DataBinding::SourcePath)
        .property_readonly("Destination", &DataBinding::Destination)
        .property_readonly("DestinationPath", &DataBinding::DestinationPath)
        .property_readonly("UpdateException", &DataBinding::UpdateException)
        .property_readonly("SfSource",
                           &DataBinding::SfSource)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfDestination",
                           &DataBinding::SfDestination)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfValue",
                           &DataBinding::SfValue)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfUpdateException", &DataBinding::SfUpdateException)(
            metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .method("Update", &DataBinding::Update);
    // Naming the pointer type lets it be found with a by-name lookup under a stable string.
    // Without a registered name, RTTR falls back on a name derived from the compiler's spelling of
    // the type.
    registration::class_<DataBindingPtr>("Zorvex::Optira::DataBindingPtr");

    // Covers the interfaces and the CollectionBase instance for this element type. The concrete
    // DataBindingCollection that follows therefore needs to add just its constructor and metadata.
    RegisterCollectionInstanceReflection<DataBindingPtr>("DataBinding");
    // The default constructor is registered directly, with no factory function. The
    // as_std_shared_ptr policy makes RTTR return the new collection inside a std::shared_ptr, so
    // its lifetime is shared from the start and the variant holds a pointer type that the
    // converters can work on.
    registration::class_<DataBindingCollection>("Zorvex::Optira::DataBindingCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/DataBinding.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<DataBindingCollectionPtr>("Zorvex::Optira::DataBindingCollectionPtr");

    // Follows the pattern of DataBinding: a factory as constructor, read-only inputs and one
    // StaticConstant entry. Value is exposed for reading and Refresh as a method, so a caller
    // using reflection can trigger a refresh but cannot assign the value.
    registration::class_<PropertyWatcher>("Zorvex::Optira::PropertyWatcher")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", "<optira/Core/PropertyWatcher.hpp>"))
        .constructor (&CreatePropertyWatcher)(parameter_names("subject", "propertyPath"))
        .property_readonly("Subject", &PropertyWatcher::Subject)
        .property_readonly("PropertyPath", &PropertyWatcher::PropertyPath)
        .property_readonly("Value", &PropertyWatcher::Value)
        .property_readonly("SfValue",
                           &PropertyWatcher::SfValue)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .method("Refresh", &PropertyWatcher::Refresh);
    registration::class_<PropertyWatcherPtr>("Zorvex::Optira::PropertyWatcherPtr");
}

// Registers the record, then the three layers of its collection: the plain collection base, the
// keyed base and the concrete RecordCollection. The keyed layers are written out by hand because
// RegisterCollectionInstanceReflection takes an element type and has no place for a key type.
void RegisterRecordReflection()
{
    using namespace rttr;
    // RecordKey, Annotation and Content are read-only properties with separate setter methods.
    // Setting one through the RTTR property therefore fails, and the caller has to invoke, for
    // example, setContent. ContentType, Usage, ContentShared and SubRecords have no setter
    // registered, so for reflection the first three are fixed by the arguments passed at creation.
    registration::class_<Record>("Zorvex::Optira::Record")(metadata("LibraryExport", kLibraryExport),
                                                           metadata("ClassType", ClassType::Concrete),
                                                           metadata("HeaderPath", "<optira/Core/Record.hpp>"))
        .constructor (&CreateRecord)(
            parameter_names("recordKey", "contentType", "usage", "contentShared", "content", "annotation"))
        .property_readonly("RecordKey", &Record::RecordKey)
        .method("setRecordKey", &Record::setRecordKey)(parameter_names("key"))
        .property_readonly("Annotation", &Record::Annotation)
        .method("setAnnotation", &Record::setAnnotation)(parameter_names("annotation"))
        .property_readonly("Content", &Record::Content)
        .method("setContent", &Record::setContent)(parameter_names("content"))
        .property_readonly("ContentType", &Record::ContentType)
        .property_readonly("Usage", &Record::Usage)
        .property_readonly("ContentShared", &Record::ContentShared)
        .property_readonly("SubRecords", &Record::SubRecords)
        .property_readonly("SfRecordKey",
                           &Record::SfRecordKey)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfAnnotation",
                           &Record::SfAnnotation)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfContent",
                           &Record::SfContent)(metadata("PropertyAccessorType", PropertyType::StaticConstant));
    registration::class_<RecordPtr>("Zorvex::Optira::RecordPtr");

    RegisterCollectionInstanceReflection<RecordPtr>("Record");
    // The template instance is registered under a plain identifier, with key and element type
    // spelled out as OfStringRecord. A dictionary with another key or element type would be a
    // separate C++ type and would need an entry and a name of its own.
    registration::class_<Plix::IReadOnlyDictionary<std::string, RecordPtr>>(
        "Zorvex::Optira::IReadOnlyDictionaryOfStringRecord")(metadata("LibraryExport", kLibraryExport),
                                                             metadata("ClassType", ClassType::Interface),
                                                             metadata("TypeSubCategory", TypeSubCategory::Dictionary))
        .method("ContainsKey", &Plix::IReadOnlyDictionary<std::string, RecordPtr>::ContainsKey)(parameter_names("key"))
        .method("ItemByKey", &Plix::IReadOnlyDictionary<std::string, RecordPtr>::ItemByKey)(parameter_names("key"))
        .method("Keys", &Plix::IReadOnlyDictionary<std::string, RecordPtr>::Keys);
    // Marked Abstract and given no constructor, so reflection can describe this layer and call
    // IndexOfKey through it but cannot create one. Instances come from RecordCollection.
    registration::class_<RecordKeyedBase>("Zorvex::Optira::Implementation::KeyedCollectionOfStringRecord")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Abstract),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/KeyedCollectionBase.hpp>"))
        .method("IndexOfKey", &RecordKeyedBase::IndexOfKey)(parameter_names("key"));
    // The concrete end of the chain is the layer with a constructor. GetKeyForItem is registered
    // here, while lookup by key is registered on the keyed base and on the dictionary interface.
    registration::class_<RecordCollection>("Zorvex::Optira::RecordCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection), metadata("HeaderPath", "<optira/Core/Record.hpp>"))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .method("GetKeyForItem", &RecordCollection::GetKeyForItem)(parameter_names("item"));
    registration::class_<RecordCollectionPtr>("Zorvex::Optira::RecordCollectionPtr");
}

// Registers the graphics interfaces first, then their pointer types, then the concrete classes.
// The interfaces carry the methods for shared behaviour, and the concrete entries add constructors
// and the members that belong to one class.
void RegisterGraphicsReflection()
{
    using namespace rttr;
    // One string serves all the types below that carry a HeaderPath, since they are declared in
    // the same header. If a type moves to another header, its entry needs its own value.
    const std::string header = "<optira/Core/Graphics.hpp>";
    const auto lib = metadata("LibraryExport", kLibraryExport);
    // The three metadata values are built once and passed to each of the eight interfaces. The
    // concrete classes below cannot reuse this one because they need ClassType::Concrete.
    const auto iface = metadata("ClassType", ClassType::Interface);
    const auto path = metadata("HeaderPath", header);

    // Has metadata but no members. It matters as a common base: IGraphic and IShape both list it
    // among their converter targets, so either can be handled through this type.
    registration::class_<IDiamondGraphicShape>("Zorvex::Optira::IDiamondGraphicShape")(lib, iface, path);
    // The text has a getter here and no setter. Setting it is registered on PointGraphic and
    // LabelGraphic, so code holding just an IGraphic can change the selected space name but not
    // the text.
    registration::class_<IGraphic>("Zorvex::Optira::IGraphic")(lib, iface, path)
        .method("GraphicText", &IGraphic::GraphicText)
        .method("SelectedSpaceName", &IGraphic::SelectedSpaceName)
        .method("setSelectedSpaceName", &IGraphic::setSelectedSpaceName)(parameter_names("name"));
    registration::class_<IImage>("Zorvex::Optira::IImage")(lib, iface, path)
        .method("Width", &IImage::Width)
        .method("CoordinateSpaceGroup", &IImage::CoordinateSpaceGroup)
        .method("Height", &IImage::Height)
        .method("GetCoordinateSpaceTree", &IImage::GetCoordinateSpaceTree);
    registration::class_<IShape>("Zorvex::Optira::IShape")(lib, iface, path).method("Area", &IShape::Area);
    registration::class_<IRegion>("Zorvex::Optira::IRegion")(lib, iface, path)
        .method("ContainsPoint", &IRegion::ContainsPoint)(parameter_names("x", "y"));
    // This is the one read-write property in these registrations, with getter and setter given
    // together. It can be set through the RTTR property itself, unlike the members that pair a
    // read-only property with a set method.
    registration::class_<IGraphicInteractive>("Zorvex::Optira::IGraphicInteractive")(lib, iface, path)
        .property("Interactive", &IGraphicInteractive::Interactive, &IGraphicInteractive::setInteractive);
    registration::class_<ITransform2D>("Zorvex::Optira::ITransform2D")(lib, iface, path)
        .method("InvertBase", &ITransform2D::InvertBase)
        .method("Linear", &ITransform2D::Linear);
    registration::class_<IRecordConstructor>("Zorvex::Optira::IRecordConstructor")(lib, iface, path)
        .method("CreateRecord", &IRecordConstructor::CreateRecord)(parameter_names("recordKey", "usage", "flags"));

    // RTTR does not see a shared pointer to a derived class as related to a shared pointer to its
    // base, even when the classes themselves are related. Each pointer type is named here, and
    // RegisterConverters supplies the links between them.
    registration::class_<IDiamondGraphicShapePtr>("Zorvex::Optira::IDiamondGraphicShapePtr");
    registration::class_<IGraphicPtr>("Zorvex::Optira::IGraphicPtr");
    registration::class_<IImagePtr>("Zorvex::Optira::IImagePtr");
    registration::class_<IShapePtr>("Zorvex::Optira::IShapePtr");
    registration::class_<IRegionPtr>("Zorvex::Optira::IRegionPtr");
    registration::class_<IGraphicInteractivePtr>("Zorvex::Optira::IGraphicInteractivePtr");
    registration::class_<ITransform2DPtr>("Zorvex::Optira::ITransform2DPtr");
    registration::class_<IRecordConstructorPtr>("Zorvex::Optira::IRecordConstructorPtr");

    // Two constructors are offered, one without arguments and one with six doubles. The six
    // coefficients are read-only one by one and are changed together through SetMatrix, so a
    // caller using reflection cannot replace a single coefficient without passing the other five
    // as well.
    registration::class_<Transform2DLinear>("Zorvex::Optira::Transform2DLinear")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", header))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .constructor<double, double, double, double, double, double>()(policy::ctor::as_std_shared_ptr)
        .property_readonly("A", &Transform2DLinear::A)
        .property_readonly("B", &Transform2DLinear::B)
        .property_readonly("C", &Transform2DLinear::C)
        .property_readonly("D", &Transform2DLinear::D)
        .property_readonly("E", &Transform2DLinear::E)
        .property_readonly("F", &Transform2DLinear::F)
        .method("SetMatrix", &Transform2DLinear::SetMatrix)(parameter_names("a", "b", "c", "d", "e", "f"))
        .method("Invert", &Transform2DLinear::Invert);
    registration::class_<Transform2DLinearPtr>("Zorvex::Optira::Transform2DLinearPtr");

    // Spaces are addressed by name, not by pointer: AddSpace takes the name of the parent, the new
    // name and the transform from the parent. The other calls, apart from SpaceNames, take the
    // name of one space.
    registration::class_<CoordinateSpaceTree>("Zorvex::Optira::CoordinateSpaceTree")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("HeaderPath", header))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .method("AddSpace", &CoordinateSpaceTree::AddSpace)(parameter_names("parentName", "name", "fromParent"))
        .method("RemoveSpace", &CoordinateSpaceTree::RemoveSpace)(parameter_names("name"))
        .method("Contains", &CoordinateSpaceTree::Contains)(parameter_names("name"))
        .method("ParentName", &CoordinateSpaceTree::ParentName)(parameter_names("name"))
        .method("TransformFromParent", &CoordinateSpaceTree::TransformFromParent)(parameter_names("name"))
        .method("SpaceNames", &CoordinateSpaceTree::SpaceNames);
    registration::class_<CoordinateSpaceTreePtr>("Zorvex::Optira::CoordinateSpaceTreePtr");

    // The element type is the interface pointer, not a concrete graphic, so one GraphicCollection
    // can hold PointGraphic and LabelGraphic objects side by side. This is also why those classes
    // need converters to IGraphic.
    RegisterCollectionInstanceReflection<IGraphicPtr>("IGraphic");
    registration::class_<GraphicCollection>("Zorvex::Optira::GraphicCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("ClassType", ClassType::Concrete),
        metadata("TypeSubCategory", TypeSubCategory::Collection), metadata("HeaderPath", header))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<GraphicCollectionPtr>("Zorvex::Optira::GraphicCollectionPtr");

    // Registers a constructor and no members of its own. The size and the space tree are read
    // through the methods registered on IImage. There is no constructor without arguments, so
    // creation through reflection has to supply two 32-bit integers and a tree pointer.
    registration::class_<SimpleImage>("Zorvex::Optira::SimpleImage")(metadata("LibraryExport", kLibraryExport),
                                                                     metadata("ClassType", ClassType::Concrete),
                                                                     metadata("HeaderPath", header))
        .constructor<std::int32_t, std::int32_t, CoordinateSpaceTreePtr>()(policy::ctor::as_std_shared_ptr);
    registration::class_<SimpleImagePtr>("Zorvex::Optira::SimpleImagePtr");

    // X and Y are read-only and SetPosition changes them, so both coordinates are passed in one
    // call. The constructor arguments have no registered names and must be given in order: two
    // doubles, then the string.
    registration::class_<PointGraphic>("Zorvex::Optira::PointGraphic")(metadata("LibraryExport", kLibraryExport),
                                                                       metadata("ClassType", ClassType::Concrete),
                                                                       metadata("HeaderPath", header))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .constructor<double, double, std::string>()(policy::ctor::as_std_shared_ptr)
        .property_readonly("X", &PointGraphic::X)
        .property_readonly("Y", &PointGraphic::Y)
        .method("setGraphicText", &PointGraphic::setGraphicText)(parameter_names("text"))
        .method("SetPosition", &PointGraphic::SetPosition)(parameter_names("x", "y"));
    registration::class_<PointGraphicPtr>("Zorvex::Optira::PointGraphicPtr");

    // The registered members match those of PointGraphic. The difference lies in the interfaces:
    // the converters and relations place PointGraphic under IGraphicInteractive, but LabelGraphic
    // directly under IGraphic, so a label does not offer the Interactive property.
    registration::class_<LabelGraphic>("Zorvex::Optira::LabelGraphic")(metadata("LibraryExport", kLibraryExport),
                                                                       metadata("ClassType", ClassType::Concrete),
                                                                       metadata("HeaderPath", header))
        .constructor<>()(policy::ctor::as_std_shared_ptr)
        .constructor<double, double, std::string>()(policy::ctor::as_std_shared_ptr)
        .property_readonly("X", &LabelGraphic::X)
        .property_readonly("Y", &LabelGraphic::Y)
        .method("setGraphicText", &LabelGraphic::setGraphicText)(parameter_names("text"))
        .method("SetPosition", &LabelGraphic::SetPosition)(parameter_names("x", "y"));
    registration::class_<LabelGraphicPtr>("Zorvex::Optira::LabelGraphicPtr");
}

// Lists for each class the pointer types it can be converted to. An RTTR converter serves one
// exact source type and one exact target type, and conversions are not chained, so every distant
// base has to be named along with the near one. A new base in the hierarchy must be added to each
// class beneath it.
void RegisterConverters()
{
    RegisterShareableConverters<DataBinding>();
    RegisterShareableConverters<PropertyWatcher>();
    RegisterCollectionConverters<CollectionBase<DataBindingPtr>, DataBindingPtr>();
    // The nearest base goes in as the extra argument and the common eight follow. The line before
    // it registers CollectionBase itself as a source, because a pointer of that exact type needs
    // its own converters.
    RegisterCollectionConverters<DataBindingCollection, DataBindingPtr, CollectionBase<DataBindingPtr>>();

    RegisterShareableConverters<Record>();
    RegisterCollectionConverters<CollectionBase<RecordPtr>, RecordPtr>();
    // The keyed layer adds two bases, the plain collection base and the dictionary interface,
    // which makes ten targets with the common eight.
    RegisterCollectionConverters<RecordKeyedBase, RecordPtr, CollectionBase<RecordPtr>,
                                 Plix::IReadOnlyDictionary<std::string, RecordPtr>>();
    // Repeats what RecordKeyedBase listed and adds RecordKeyedBase itself, giving eleven targets.
    // Leaving out the dictionary here would break conversion from a RecordCollection pointer to
    // it, even though the keyed base has that converter.
    RegisterCollectionConverters<RecordCollection, RecordPtr, RecordKeyedBase, CollectionBase<RecordPtr>,
                                 Plix::IReadOnlyDictionary<std::string, RecordPtr>>();

    // The interfaces call RegisterPointerConverters directly with complete lists. The shareable
    // helper would not fit, since it appends ChangedEventShareableBase and ShareableBase, which
    // are not bases of these interfaces.
    RegisterPointerConverters<IDiamondGraphicShape, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<IGraphic, IDiamondGraphicShape, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<IShape, IDiamondGraphicShape, IChangedEvent, Plix::IObject>();
    // Names the whole chain above IRegion: IShape, then IDiamondGraphicShape, IChangedEvent and
    // Plix::IObject. IGraphic is absent because it is a sibling branch under IDiamondGraphicShape.
    RegisterPointerConverters<IRegion, IShape, IDiamondGraphicShape, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<IGraphicInteractive, IGraphic, IDiamondGraphicShape, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<IImage, IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<ITransform2D, IChangedEvent, Plix::IObject>();
    // The list has Plix::IObject alone, because this interface does not come under IChangedEvent
    // as the other graphics interfaces do.
    RegisterPointerConverters<IRecordConstructor, Plix::IObject>();

    RegisterShareableConverters<Transform2DLinear, ITransform2D>();
    RegisterShareableConverters<CoordinateSpaceTree>();
    RegisterCollectionConverters<CollectionBase<IGraphicPtr>, IGraphicPtr>();
    RegisterCollectionConverters<GraphicCollection, IGraphicPtr, CollectionBase<IGraphicPtr>>();
    RegisterShareableConverters<SimpleImage, IImage>();
    // With the four common bases this gives seven targets. The label on the next line has six, as
    // it lacks IGraphicInteractive.
    RegisterShareableConverters<PointGraphic, IGraphicInteractive, IGraphic, IDiamondGraphicShape>();
    RegisterShareableConverters<LabelGraphic, IGraphic, IDiamondGraphicShape>();
}

using Optira::Detail::BindArchiveType;
using Optira::Detail::BindRelation;

// Declared here because RegisterAll calls it, while the body stands after the cereal macros. Those
// macros have to be used at global scope, so the namespace is closed for them and opened again
// later. Both unnamed namespace blocks in one translation unit are the same namespace, so the
// declaration and the definition refer to one function.
void RegisterArchiveBindings();

} // namespace

// Runs every registration of this unit, in order.
void RegisterAll()
{
    // Plain calls in one function fix the order of the steps. Had they been spread over static
    // objects in several units, their relative order would not be defined. A new step belongs in
    // this list at the point where what it relies on has already been registered.
    RegisterClassVersions();
    RegisterDataBindingReflection();
    RegisterRecordReflection();
    RegisterGraphicsReflection();
    RegisterConverters();
    // Runs last, after the versions and the reflection data are in place. The class versions in
    // particular are set before any type is bound to the archives here.
    RegisterArchiveBindings();
}

} // namespace Zorvex::Optira::BindingsRegistration

// The macro creates a static object whose constructor runs this body, so registration happens
// during static initialization, before main or when the shared library is loaded. It may be used
// once in a translation unit, which is why the work is gathered in RegisterAll. In a static
// library, the linker can leave out a unit that nothing refers to, and its registrations with it.
RTTR_REGISTRATION
{
    Zorvex::Optira::BindingsRegistration::RegisterAll();
}

// Archive bindings under the names the archives carry.
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::PropertyWatcher, "Zorvex::Optira::PropertyWatcher")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::DataBinding, "Zorvex::Optira::DataBinding")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>,
                               "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::DataBindingCollection, "Zorvex::Optira::DataBindingCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>,
                               "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::RecordCollection, "Zorvex::Optira::RecordCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Record, "Zorvex::Optira::Record")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>,
                               "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::GraphicCollection, "Zorvex::Optira::GraphicCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Transform2DLinear, "Zorvex::Optira::Transform2DLinear")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::CoordinateSpaceTree, "Zorvex::Optira::CoordinateSpaceTree")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::SimpleImage, "Zorvex::Optira::SimpleImage")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::PointGraphic, "Zorvex::Optira::PointGraphic")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::LabelGraphic, "Zorvex::Optira::LabelGraphic")

// Relations, base to derived, that no serialize names (interfaces, virtual
// bases, and the bases of classes met through base pointers).
namespace ZorvexBindingsRelations {
using RecordKeyedBase = Zorvex::Optira::Implementation::KeyedCollectionBase<std::string, Zorvex::Optira::RecordPtr>;
using RecordDictionary = Zorvex::Plix::IReadOnlyDictionary<std::string, Zorvex::Optira::RecordPtr>;
} // namespace ZorvexBindingsRelations

// The base comes first and the derived class second. Cereal joins single steps into a path: a
// RecordCollection held as ICollection<RecordPtr> is reached through CollectionBase<RecordPtr> and
// RecordKeyedBase. When no path exists, saving or loading through that base throws at run time,
// not at compile time. The aliases above are needed because a comma inside template arguments
// would split a macro argument in two.
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::DataBinding)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::PropertyWatcher)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::Record)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::CoordinateSpaceTree)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::Transform2DLinear)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::SimpleImage)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::PointGraphic)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase, Zorvex::Optira::LabelGraphic)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ChangedEventShareableBase,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ShareableBase,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ShareableBase, ZorvexBindingsRelations::RecordKeyedBase)

CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>,
                                     Zorvex::Optira::DataBindingCollection)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>,
                                     Zorvex::Optira::GraphicCollection)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>,
                                     ZorvexBindingsRelations::RecordKeyedBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(ZorvexBindingsRelations::RecordKeyedBase, Zorvex::Optira::RecordCollection)

CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<Zorvex::Optira::DataBindingPtr>,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<Zorvex::Optira::RecordPtr>,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<Zorvex::Optira::IGraphicPtr>,
                                     Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<Zorvex::Optira::DataBindingPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<Zorvex::Optira::RecordPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<Zorvex::Optira::IGraphicPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::DataBindingPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::RecordPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::IGraphicPtr>,
                                     Zorvex::Plix::ICollection<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::RecordPtr>,
                                     ZorvexBindingsRelations::RecordKeyedBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(ZorvexBindingsRelations::RecordDictionary,
                                     ZorvexBindingsRelations::RecordKeyedBase)

CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Plix::ICollection<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Plix::ICollection<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Plix::ICollection<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject,
                                     Zorvex::Plix::ICollectionEvents<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Plix::ICollectionEvents<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject,
                                     Zorvex::Plix::ICollectionEvents<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject,
                                     Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::DataBindingPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject,
                                     Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::RecordPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject,
                                     Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::IGraphicPtr>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, ZorvexBindingsRelations::RecordDictionary)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::IRecordConstructor)

CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::IDiamondGraphicShape)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::IGraphic)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::IImage)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::IShape)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::ITransform2D)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::CoordinateSpaceTree)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IDiamondGraphicShape, Zorvex::Optira::IGraphic)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IDiamondGraphicShape, Zorvex::Optira::IShape)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IGraphic, Zorvex::Optira::IGraphicInteractive)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IShape, Zorvex::Optira::IRegion)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ITransform2D, Zorvex::Optira::Transform2DLinear)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IImage, Zorvex::Optira::SimpleImage)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IGraphicInteractive, Zorvex::Optira::PointGraphic)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IGraphic, Zorvex::Optira::LabelGraphic)

namespace Zorvex::Optira::BindingsRegistration {
namespace {

// Repeats in function form the type and relation lists given to the cereal macros above, in the
// same order: fourteen types, then the relations. A type or relation that is added, removed or
// renamed has to be changed in both places, or the two lists drift apart.
void RegisterArchiveBindings()
{
    using RecordDictionary = Plix::IReadOnlyDictionary<std::string, RecordPtr>;

    // These are the types that can be the actual class of a stored object. Interfaces and the
    // abstract keyed base are left out, since no object has one of them as its final type; they
    // take part through the relations below.
    BindArchiveType<PropertyWatcher>();
    BindArchiveType<DataBinding>();
    BindArchiveType<CollectionBase<DataBindingPtr>>();
    BindArchiveType<DataBindingCollection>();
    BindArchiveType<CollectionBase<RecordPtr>>();
    BindArchiveType<RecordCollection>();
    BindArchiveType<Record>();
    BindArchiveType<CollectionBase<IGraphicPtr>>();
    BindArchiveType<GraphicCollection>();
    BindArchiveType<Transform2DLinear>();
    BindArchiveType<CoordinateSpaceTree>();
    BindArchiveType<SimpleImage>();
    BindArchiveType<PointGraphic>();
    BindArchiveType<LabelGraphic>();

    // Links the shareable base to each concrete class that is not a collection. The three
    // collection bases follow, and the concrete collections are reached through those, so they
    // have no direct entry under this base.
    BindRelation<ChangedEventShareableBase, DataBinding>();
    BindRelation<ChangedEventShareableBase, PropertyWatcher>();
    BindRelation<ChangedEventShareableBase, Record>();
    BindRelation<ChangedEventShareableBase, CoordinateSpaceTree>();
    BindRelation<ChangedEventShareableBase, Transform2DLinear>();
    BindRelation<ChangedEventShareableBase, SimpleImage>();
    BindRelation<ChangedEventShareableBase, PointGraphic>();
    BindRelation<ChangedEventShareableBase, LabelGraphic>();
    BindRelation<ChangedEventShareableBase, CollectionBase<DataBindingPtr>>();
    BindRelation<ChangedEventShareableBase, CollectionBase<RecordPtr>>();
    BindRelation<ChangedEventShareableBase, CollectionBase<IGraphicPtr>>();
    // ShareableBase is linked directly to the two record collection layers. From either one, the
    // path continues down to RecordCollection.
    BindRelation<ShareableBase, CollectionBase<RecordPtr>>();
    BindRelation<ShareableBase, RecordKeyedBase>();
    BindRelation<CollectionBase<DataBindingPtr>, DataBindingCollection>();
    BindRelation<CollectionBase<IGraphicPtr>, GraphicCollection>();
    // Records need two steps here where the other collections need one: CollectionBase<RecordPtr>
    // leads to RecordKeyedBase, and the next line leads from there to RecordCollection. Dropping
    // either line would cut the path from ICollection<RecordPtr> to the concrete class.
    BindRelation<CollectionBase<RecordPtr>, RecordKeyedBase>();
    BindRelation<RecordKeyedBase, RecordCollection>();
    // Joins the interface side to the implementation side for each element type. With the
    // relations above, a DataBindingCollection can be reached from ICollection<DataBindingPtr> in
    // two steps, through its CollectionBase.
    BindRelation<Plix::ICollection<DataBindingPtr>, CollectionBase<DataBindingPtr>>();
    BindRelation<Plix::ICollection<RecordPtr>, CollectionBase<RecordPtr>>();
    BindRelation<Plix::ICollection<IGraphicPtr>, CollectionBase<IGraphicPtr>>();
    // ICollectionEvents and IReadOnlyCollection are both bases of ICollection, so each gets an
    // edge to it for every one of the three element types. A fourth element type would need its
    // own entries in all of these groups.
    BindRelation<Plix::ICollectionEvents<DataBindingPtr>, Plix::ICollection<DataBindingPtr>>();
    BindRelation<Plix::ICollectionEvents<RecordPtr>, Plix::ICollection<RecordPtr>>();
    BindRelation<Plix::ICollectionEvents<IGraphicPtr>, Plix::ICollection<IGraphicPtr>>();
    BindRelation<Plix::IReadOnlyCollection<DataBindingPtr>, Plix::ICollection<DataBindingPtr>>();
    BindRelation<Plix::IReadOnlyCollection<RecordPtr>, Plix::ICollection<RecordPtr>>();
    BindRelation<Plix::IReadOnlyCollection<IGraphicPtr>, Plix::ICollection<IGraphicPtr>>();
    // A direct step beside the longer route through ICollection and CollectionBase. The dictionary
    // interface on the next line has no such longer route: its edge to RecordKeyedBase is its sole
    // way down to RecordCollection in this list.
    BindRelation<Plix::IReadOnlyCollection<RecordPtr>, RecordKeyedBase>();
    BindRelation<RecordDictionary, RecordKeyedBase>();
    // Links the root interface to the collection interfaces. Several routes from IObject to one
    // collection result, for example directly to ICollection or by way of ICollectionEvents, and
    // they end at the same class.
    BindRelation<Plix::IObject, Plix::ICollection<DataBindingPtr>>();
    BindRelation<Plix::IObject, Plix::ICollection<RecordPtr>>();
    BindRelation<Plix::IObject, Plix::ICollection<IGraphicPtr>>();
    BindRelation<Plix::IObject, Plix::ICollectionEvents<DataBindingPtr>>();
    BindRelation<Plix::IObject, Plix::ICollectionEvents<RecordPtr>>();
    BindRelation<Plix::IObject, Plix::ICollectionEvents<IGraphicPtr>>();
    BindRelation<Plix::IObject, Plix::IReadOnlyCollection<DataBindingPtr>>();
    BindRelation<Plix::IObject, Plix::IReadOnlyCollection<RecordPtr>>();
    BindRelation<Plix::IObject, Plix::IReadOnlyCollection<IGraphicPtr>>();
    BindRelation<Plix::IObject, RecordDictionary>();
    // IRecordConstructor hangs directly under IObject, matching its converter entry, because it
    // has no IChangedEvent layer in between.
    BindRelation<Plix::IObject, IRecordConstructor>();
    // Links the change event interface to the graphics interfaces. IGraphicInteractive and IRegion
    // are missing from this group because they are reached one step later, through IGraphic and
    // IShape.
    BindRelation<IChangedEvent, IDiamondGraphicShape>();
    BindRelation<IChangedEvent, IGraphic>();
    BindRelation<IChangedEvent, IImage>();
    BindRelation<IChangedEvent, IShape>();
    BindRelation<IChangedEvent, ITransform2D>();
    // CoordinateSpaceTree is linked directly since no graphics interface stands between it and
    // IChangedEvent. Transform2DLinear and SimpleImage, by contrast, are reached through
    // ITransform2D and IImage.
    BindRelation<IChangedEvent, CoordinateSpaceTree>();
    BindRelation<IDiamondGraphicShape, IGraphic>();
    BindRelation<IDiamondGraphicShape, IShape>();
    BindRelation<IGraphic, IGraphicInteractive>();
    BindRelation<IShape, IRegion>();
    BindRelation<ITransform2D, Transform2DLinear>();
    BindRelation<IImage, SimpleImage>();
    // Completes the longest graphics path: IChangedEvent to IGraphic, to IGraphicInteractive, to
    // PointGraphic. The label below needs one step less because it is attached to IGraphic itself.
    // If a graphic gains or loses an interface, its edge here, the matching macro and its
    // converter list all have to follow.
    BindRelation<IGraphicInteractive, PointGraphic>();
    BindRelation<IGraphic, LabelGraphic>();
}

} // namespace
} // namespace Zorvex::Optira::BindingsRegistration
