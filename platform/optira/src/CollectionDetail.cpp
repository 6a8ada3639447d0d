/*
 * Keeps one process-wide loader pointer and builds the property list that presents a collection's
 * elements as indexed entries. AddIndexedFakeProperties starts from the entries for no-argument
 * methods, then appends one per index, pairing the reflected getter with an optional setter. The
 * loader and the list building share no state.
 */
#include <optira/Core/CollectionBase.hpp>

#include <atomic>

namespace Zorvex::Optira::Implementation::CollectionDetail {
namespace {

// Null until SetVariantLoader runs, so GetVariantLoader can return null.
std::atomic<VariantLoader> g_variantLoader{nullptr};

} // namespace

// The release store pairs with the acquire load in GetVariantLoader: a thread that sees the new
// pointer also sees what was written before it was set.
void SetVariantLoader(VariantLoader loader) { g_variantLoader.store(loader, std::memory_order_release); }

VariantLoader GetVariantLoader() { return g_variantLoader.load(std::memory_order_acquire); }

Meta::FakePropertyListPtr AddIndexedFakeProperties(const rttr::type& dynamicType, int count,
                                                   const rttr::type& itemType, bool lookForSetter)
{
    Meta::FakePropertyListPtr list = Meta::GetFakePropertiesForNoArgMethods(dynamicType);
    const rttr::type voidType = rttr::type::get<void>();
    const rttr::type intType = rttr::type::get<int>();

    const rttr::method getter =
        lookForSetter ? dynamicType.get_method("Item", {intType}) : dynamicType.get_method("Item");
    bool getterUsable = getter.is_valid() && getter.get_return_type() != voidType;
    // This lookup went by name alone, so the signature is checked here; the other one already
    // asked for a single int.
    if (getterUsable && !lookForSetter) {
        const auto parameters = getter.get_parameter_infos();
        getterUsable = parameters.size() == 1 && parameters.begin()->get_type() == intType;
    }
    if (!getterUsable) {
        return list;
    }

    // The read-only collection never has a setter; `getter` only fills the slot.
    const rttr::method setter = lookForSetter ? dynamicType.get_method("setItem", {intType, itemType}) : getter;
    const bool setterUsable = lookForSetter && setter.is_valid() && setter.get_return_type() == voidType;

    // A count of 3 appends indices 0, 1 and 2; zero or less appends none. Both metas are moved
    // into the entry, so each pass makes new ones.
    for (int i = 0; i < count; ++i) {
        auto getterMeta = std::make_shared<Meta::MethodMeta>(getter);
        auto setterMeta = setterUsable ? std::make_shared<Meta::MethodMeta>(setter) : Meta::MethodMetaPtr();
        list->push_back(std::make_shared<Meta::FakePropertyMeta>(std::move(getterMeta), std::move(setterMeta),
                                                                 rttr::variant(i), std::string()));
    }
    return list;
}

} // namespace Zorvex::Optira::Implementation::CollectionDetail
