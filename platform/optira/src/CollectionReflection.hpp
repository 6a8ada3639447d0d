/*
 * Templates that register the collection types of an element type with RTTR, so they can be found
 * and used by name at run time. One covers the interfaces, the other the CollectionBase instance,
 * and both append the suffix to fixed name prefixes. Callers need one suffix per T, passed to
 * both, or the names will clash or not correspond. AddIndexedFakeProperties looks up Item and
 * setItem by string, so those spellings must agree with it.
 */
#pragma once

// Reflection of one collection element type: the three collection interfaces
// and the CollectionBase instance, named after a suffix.
#include <string>

#include <rttr/registration>

#include <plix/ICollection.hpp>
#include <plix/TypeRegistration.hpp>

#include <optira/Core/CollectionBase.hpp>

namespace Zorvex::Optira::Detail {

// A suffix of Int gives IReadOnlyCollectionOfInt, ICollectionEventsOfInt and ICollectionOfInt,
// each under Zorvex::Optira.
template <class T>
void RegisterCollectionInterfacesReflection(const std::string& suffix, const char* libraryExport)
{
    using namespace rttr;
    using Plix::TypeRegistration::ClassType;
    using Plix::TypeRegistration::TypeSubCategory;
    using ReadOnly = Plix::IReadOnlyCollection<T>;
    using Events = Plix::ICollectionEvents<T>;
    using Collection = Plix::ICollection<T>;

    registration::class_<ReadOnly>("Zorvex::Optira::IReadOnlyCollectionOf" + suffix)(
        metadata("LibraryExport", libraryExport), metadata("ClassType", ClassType::Interface),
        metadata("TypeSubCategory", TypeSubCategory::ReadOnlyCollection))
        .method("Item", &ReadOnly::Item)(parameter_names("index"));
    // Registers metadata only, so the type can be found by name but this call exposes no methods
    // on it.
    registration::class_<Events>("Zorvex::Optira::ICollectionEventsOf" + suffix)(
        metadata("LibraryExport", libraryExport), metadata("ClassType", ClassType::Interface),
        metadata("TypeSubCategory", TypeSubCategory::Collection));
    // The member pointers are taken without a cast, so overloading one of these methods would make
    // its registration ambiguous. The setter takes index before value, the order in which
    // AddIndexedFakeProperties lists the parameter types.
    registration::class_<Collection>("Zorvex::Optira::ICollectionOf" + suffix)(
        metadata("LibraryExport", libraryExport), metadata("ClassType", ClassType::Interface),
        metadata("TypeSubCategory", TypeSubCategory::Collection))
        .property_readonly("IsReadOnly", &Collection::IsReadOnly)
        .method("Add", &Collection::Add)(parameter_names("item"))
        .method("Clear", &Collection::Clear)
        .method("Contains", &Collection::Contains)(parameter_names("item"))
        .method("IndexOf", &Collection::IndexOf)(parameter_names("item"))
        .method("Insert", &Collection::Insert)(parameter_names("index", "item"))
        .method("Item", &Collection::Item)(parameter_names("index"))
        .method("setItem", &Collection::setItem)(parameter_names("index", "value"))
        .method("Move", &Collection::Move)(parameter_names("fromIndex", "toIndex"))
        .method("Remove", &Collection::Remove)(parameter_names("item"))
        .method("RemoveAt", &Collection::RemoveAt)(parameter_names("index"));
}

// The caller chooses classType here, whereas the interfaces are fixed to ClassType::Interface.
template <class T>
void RegisterCollectionBaseReflection(const std::string& suffix, const char* libraryExport,
                                      Plix::TypeRegistration::ClassType classType)
{
    using namespace rttr;
    using Plix::TypeRegistration::PropertyType;
    using Plix::TypeRegistration::TypeSubCategory;
    using Base = Implementation::CollectionBase<T>;

    // SfItem and SfCount are tagged StaticConstant so that code reading the metadata can tell them
    // from Capacity, which carries no accessor type.
    registration::class_<Base>("Zorvex::Optira::Implementation::CollectionOf" + suffix)(
        metadata("LibraryExport", libraryExport), metadata("ClassType", classType),
        metadata("TypeSubCategory", TypeSubCategory::Collection),
        metadata("HeaderPath", "<optira/Core/CollectionBase.hpp>"))
        .property_readonly("SfItem", &Base::SfItem)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("SfCount", &Base::SfCount)(metadata("PropertyAccessorType", PropertyType::StaticConstant))
        .property_readonly("Capacity", &Base::Capacity)
        .method("Reserve", &Base::Reserve)(parameter_names("minimumCapacity"));
}

} // namespace Zorvex::Optira::Detail
