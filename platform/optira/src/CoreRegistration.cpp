// Registrations of the core object model and collections, run at load in this
// order: class versions, reflection, pointer converters; then the archive
// bindings and relations below.
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/ICollection.hpp>
#include <plix/IObject.hpp>
#include <plix/TypeRegistration.hpp>

#include <optira/Core/Archive.hpp>
#include "CollectionReflection.hpp"
#include "LibraryExport.hpp"
#include <optira/Core/Detail/PointerConverters.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantCollection.hpp>

namespace Zorvex::Optira::Implementation::Internal {
namespace {

using Plix::TypeRegistration::ClassType;
using Plix::TypeRegistration::PropertyType;
using Plix::TypeRegistration::TypeSubCategory;

using Optira::Detail::kLibraryExport;
using Optira::Detail::RegisterPointerConverters;

// Gives version 1 to the core classes that take part in archives, base classes included. cereal
// stores a version per type, so a base serialized through cereal::base_class needs an entry of its
// own beside the class derived from it. The serialize functions of this library, DataBinding's for
// instance, pass the version they receive to CheckSerializationVersionMismatch together with 1, so
// a version raised here has to go with a change on the reading side.
void RegisterCoreClassVersions()
{
    RegisterClassVersion<ShareableBase>(1);
    RegisterClassVersion<ChangedEventShareableBase>(1);
    RegisterClassVersion<ObjectBase>(1);
    // An instance of the collection template is a separate type to cereal, one per element type,
    // and is listed next to the named collection that goes with it.
    RegisterClassVersion<CollectionBase<std::string>>(1);
    RegisterClassVersion<StringCollection>(1);
    RegisterClassVersion<CollectionBase<rttr::variant>>(1);
    RegisterClassVersion<VariantCollection>(1);
}

// Describes the object model to rttr under fully qualified names, which are the keys for any
// lookup by string. Types tagged Interface get no constructor and no HeaderPath; types tagged
// Concrete get both. Every entry carries kLibraryExport as its LibraryExport metadata.
void RegisterCoreObjectModelReflection()
{
    using namespace rttr;
    registration::class_<Plix::IObject>("Zorvex::Plix::IObject")(
        metadata("ClassType", ClassType::Interface), metadata("LibraryExport", kLibraryExport));
    // Count is the one method reflected by this function. Collections reach it as ICountable,
    // which is why that interface ends the converter lists further down.
    registration::class_<Plix::ICountable>("Zorvex::Plix::ICountable")(
        metadata("ClassType", ClassType::Interface), metadata("LibraryExport", kLibraryExport))
        .method("Count", &Plix::ICountable::Count);
    registration::class_<IChangedEvent>("Zorvex::Optira::IChangedEvent")(
        metadata("ClassType", ClassType::Interface), metadata("LibraryExport", kLibraryExport));
    registration::class_<Meta::IHaveFakePropertyMeta>("Zorvex::Optira::Meta::IHaveFakePropertyMeta")(
        metadata("ClassType", ClassType::Interface), metadata("LibraryExport", kLibraryExport));
    // With as_std_shared_ptr, an object created through reflection arrives as a
    // std::shared_ptr<ShareableBase> in the variant, the form that code relying on shared
    // ownership needs.
    registration::class_<ShareableBase>("Zorvex::Optira::ShareableBase")(
        metadata("ClassType", ClassType::Concrete), metadata("HeaderPath", "<optira/Core/ShareableBase.hpp>"),
        metadata("LibraryExport", kLibraryExport))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<ChangedEventShareableBase>("Zorvex::Optira::ChangedEventShareableBase")(
        metadata("ClassType", ClassType::Concrete), metadata("HeaderPath", "<optira/Core/ShareableBase.hpp>"),
        metadata("LibraryExport", kLibraryExport))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<ObjectBase>("Zorvex::Optira::ObjectBase")(
        metadata("ClassType", ClassType::Concrete), metadata("HeaderPath", "<optira/Core/ShareableBase.hpp>"),
        metadata("LibraryExport", kLibraryExport))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
}

// The interfaces and the template instance of one element type, named after
// `suffix` ("String", "Variant").
template <class T>
void RegisterCollectionInstanceReflection(const std::string& suffix)
{
    // The same suffix goes to the interfaces and to the base, so that the names of one element
    // type stay matched. Two element types must not share a suffix, or their names would clash.
    Detail::RegisterCollectionInterfacesReflection<T>(suffix, kLibraryExport);
    // The template instance is tagged Abstract, while StringCollection and VariantCollection are
    // tagged Concrete.
    Detail::RegisterCollectionBaseReflection<T>(suffix, kLibraryExport, ClassType::Abstract);
}

// Reflects the two core collections: first the template instances they build on, then the named
// classes, then the shared pointers to these.
void RegisterCoreCollectionReflection()
{
    using namespace rttr;
    // std::string goes with "String" and rttr::variant with "Variant". A further element type
    // needs a line here, a named class below and its entries in RegisterCoreConverters.
    RegisterCollectionInstanceReflection<std::string>("String");
    RegisterCollectionInstanceReflection<rttr::variant>("Variant");

    // The TypeSubCategory entry marks the class as a collection; the plain object classes
    // registered earlier carry no such entry.
    registration::class_<StringCollection>("Zorvex::Optira::StringCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("HeaderPath", "<optira/Core/StringCollection.hpp>"),
        metadata("ClassType", ClassType::Concrete), metadata("TypeSubCategory", TypeSubCategory::Collection))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    // rttr treats std::shared_ptr<StringCollection> as a type apart from StringCollection, so the
    // pointer is registered separately to have a stable name of its own.
    registration::class_<std::shared_ptr<StringCollection>>("Zorvex::Optira::StringCollectionPtr");

    registration::class_<VariantCollection>("Zorvex::Optira::VariantCollection")(
        metadata("LibraryExport", kLibraryExport), metadata("HeaderPath", "<optira/Core/VariantCollection.hpp>"),
        metadata("ClassType", ClassType::Concrete), metadata("TypeSubCategory", TypeSubCategory::Collection))
        .constructor<>()(policy::ctor::as_std_shared_ptr);
    registration::class_<std::shared_ptr<VariantCollection>>("Zorvex::Optira::VariantCollectionPtr");
}

// Registers the converters of a named collection. The targets are those of its template instance
// with CollectionBase<T> put in front: for StringCollection and std::string that makes nine, from
// CollectionBase<std::string> to ICountable.
template <class Named, class T>
void RegisterCollectionConverters()
{
    RegisterPointerConverters<Named, CollectionBase<T>, ChangedEventShareableBase, Plix::ICollection<T>,
                              ShareableBase, IChangedEvent, Plix::IObject, Meta::IHaveFakePropertyMeta,
                              Plix::IReadOnlyCollection<T>, Plix::ICountable>();
}

// Registers the pointer conversions between the core types. The first template argument is the
// type converted from and the others are the types it can be turned into. Indirect bases are
// spelled out too: ChangedEventShareableBase lists IObject although ShareableBase has its own
// entry for it.
void RegisterCoreConverters()
{
    RegisterPointerConverters<ShareableBase, Plix::IObject>();
    RegisterPointerConverters<ObjectBase, Plix::IObject>();
    RegisterPointerConverters<IChangedEvent, Plix::IObject>();
    RegisterPointerConverters<ChangedEventShareableBase, ShareableBase, IChangedEvent, Plix::IObject>();
    // This list and the next differ only in the element type, and RegisterCollectionConverters
    // repeats the same targets. A base added to CollectionBase has to be entered in all three
    // places.
    RegisterPointerConverters<CollectionBase<std::string>, ChangedEventShareableBase, Plix::ICollection<std::string>,
                              ShareableBase, IChangedEvent, Plix::IObject, Meta::IHaveFakePropertyMeta,
                              Plix::IReadOnlyCollection<std::string>, Plix::ICountable>();
    RegisterPointerConverters<CollectionBase<rttr::variant>, ChangedEventShareableBase,
                              Plix::ICollection<rttr::variant>, ShareableBase, IChangedEvent, Plix::IObject,
                              Meta::IHaveFakePropertyMeta, Plix::IReadOnlyCollection<rttr::variant>,
                              Plix::ICountable>();
    // The element type is passed beside the class because the helper needs it to name
    // CollectionBase<T>, ICollection<T> and IReadOnlyCollection<T>; it must be the one the
    // collection was built with.
    RegisterCollectionConverters<StringCollection, std::string>();
    RegisterCollectionConverters<VariantCollection, rttr::variant>();
}

} // namespace
} // namespace Zorvex::Optira::Implementation::Internal

// The macro turns this block into a function called from the constructor of a static object, so it
// runs during static initialization, before main or while the shared library loads. The order of
// initialization between translation units is not fixed, so nothing called here may count on
// another unit's dynamically initialized statics. The macro can be used once per translation unit.
RTTR_REGISTRATION
{
    using namespace Zorvex::Optira::Implementation::Internal;
    RegisterCoreClassVersions();
    RegisterCoreObjectModelReflection();
    RegisterCoreCollectionReflection();
    RegisterCoreConverters();
}

// Archive bindings under the names the archives carry.
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::ShareableBase, "Zorvex::Optira::ShareableBase")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::ChangedEventShareableBase, "Zorvex::Optira::ChangedEventShareableBase")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::ObjectBase, "Zorvex::Optira::ObjectBase")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::CollectionBase<std::string>,
                               "Zorvex::Optira::Implementation::CollectionBase<std::string>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::StringCollection, "Zorvex::Optira::StringCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Implementation::CollectionBase<rttr::variant>,
                               "Zorvex::Optira::Implementation::CollectionBase<rttr::variant>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::VariantCollection, "Zorvex::Optira::VariantCollection")

// Relations that no serialize names (interfaces and virtual bases).
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::ShareableBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::ObjectBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::IChangedEvent)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::IChangedEvent, Zorvex::Optira::ChangedEventShareableBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject, Zorvex::Optira::Meta::IHaveFakePropertyMeta)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Meta::IHaveFakePropertyMeta,
                                     Zorvex::Optira::Implementation::CollectionBase<std::string>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Meta::IHaveFakePropertyMeta,
                                     Zorvex::Optira::Implementation::CollectionBase<rttr::variant>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<std::string>,
                                     Zorvex::Optira::Implementation::CollectionBase<std::string>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollection<rttr::variant>,
                                     Zorvex::Optira::Implementation::CollectionBase<rttr::variant>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<std::string>,
                                     Zorvex::Plix::ICollection<std::string>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::ICollectionEvents<rttr::variant>,
                                     Zorvex::Plix::ICollection<rttr::variant>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<std::string>,
                                     Zorvex::Plix::ICollection<std::string>)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IReadOnlyCollection<rttr::variant>,
                                     Zorvex::Plix::ICollection<rttr::variant>)
