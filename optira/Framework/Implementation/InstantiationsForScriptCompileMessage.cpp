/*
 * Emits the one set of explicit instantiations of the collection templates over
 * ScriptCompileMessagePtr and describes those types to RTTR. The header declares the same five
 * specialisations extern, so code that includes it links against the members emitted here. The
 * registration function reaches them through the header's aliases and takes effect only when it is
 * called, since nothing here runs at load time.
 */
#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>

#include <rttr/registration>

#include <optira/Framework/Implementation/ReflectionSupport.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>

// Each of these five instantiations pairs with an extern template line in the header; dropping one
// leaves users of that specialisation with unresolved symbols at link time. The element class must
// be complete here, and the header only forward-declares it, hence the include of
// ScriptCompileMessage.hpp.
template class Zorvex::Plix::IReadOnlyCollection<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
template class Zorvex::Plix::ICollectionEvents<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
template class Zorvex::Plix::ICollection<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
template class Zorvex::Optira::Implementation::CollectionBase<
    Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
template class Zorvex::Optira::Implementation::ReadOnlyCollectionBase<
    Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;

namespace Zorvex::Optira::Framework::Implementation {

void RegisterInstantiationsForScriptCompileMessageReflection()
{
    using namespace Reflection;
    using rttr::parameter_names;
    using IReadOnly = IReadOnlyCollectionOfScriptCompileMessagePtr;
    using ICollection = ICollectionOfScriptCompileMessagePtr;
    using Collection = CollectionOfScriptCompileMessagePtr;
    constexpr const char* header = "optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp";

    rttr::registration::class_<IReadOnly>(
        "Zorvex::Optira::Framework::Implementation::IReadOnlyCollectionOfScriptCompileMessagePtr")(
        LibraryExport(), ClassType(3), TypeSubCategory(4))
        .method("Item", &IReadOnly::Item)(parameter_names("index"));

    rttr::registration::class_<ICollectionEventsOfScriptCompileMessagePtr>(
        "Zorvex::Optira::Framework::Implementation::ICollectionEventsOfScriptCompileMessagePtr")(
        LibraryExport(), ClassType(3), TypeSubCategory(3));

    // Indexed access is exposed as the method pair Item and setItem, because an RTTR property
    // getter takes no index.
    rttr::registration::class_<ICollection>(
        "Zorvex::Optira::Framework::Implementation::ICollectionOfScriptCompileMessagePtr")(
        LibraryExport(), ClassType(3), TypeSubCategory(3))
        .property_readonly("IsReadOnly", &ICollection::IsReadOnly)
        .method("Add", &ICollection::Add)(parameter_names("item"))
        .method("Clear", &ICollection::Clear)
        .method("Contains", &ICollection::Contains)(parameter_names("item"))
        .method("IndexOf", &ICollection::IndexOf)(parameter_names("item"))
        .method("Insert", &ICollection::Insert)(parameter_names("index", "item"))
        .method("Item", &ICollection::Item)(parameter_names("index"))
        .method("setItem", &ICollection::setItem)(parameter_names("index", "value"))
        .method("Move", &ICollection::Move)(parameter_names("fromIndex", "toIndex"))
        .method("Remove", &ICollection::Remove)(parameter_names("item"))
        .method("RemoveAt", &ICollection::RemoveAt)(parameter_names("index"));

    // The two concrete templates carry ClassType 1 and a HeaderPath, while the three interfaces
    // above carry ClassType 3 and no path.
    rttr::registration::class_<ReadOnlyCollectionOfScriptCompileMessagePtr>(
        "Zorvex::Optira::Framework::Implementation::ReadOnlyCollectionOfScriptCompileMessagePtr")(
        LibraryExport(), ClassType(1), TypeSubCategory(4), HeaderPath(header));

    // No constructor is registered, and the element operations are not repeated here: Add, Insert,
    // Remove and the rest are registered on ICollection above.
    rttr::registration::class_<Collection>(
        "Zorvex::Optira::Framework::Implementation::CollectionOfScriptCompileMessagePtr")(
        LibraryExport(), ClassType(1), TypeSubCategory(3), HeaderPath(header))
        .property_readonly("SfItem", &Collection::SfItem)(StaticConstant())
        .property_readonly("SfCount", &Collection::SfCount)(StaticConstant())
        .property_readonly("Capacity", &Collection::Capacity)
        .method("Reserve", &Collection::Reserve)(parameter_names("minimumCapacity"));
}

} // namespace Zorvex::Optira::Framework::Implementation
