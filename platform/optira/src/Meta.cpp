#include <optira/Core/Meta.hpp>

#include <unordered_map>
#include <utility>

#include <rttr/instance.h>

namespace Zorvex::Optira::Meta {
namespace {

// The class a browsing request is about: pointers and wrappers stand for
// their pointee's type.
rttr::type ClassTypeOf(const rttr::type& type)
{
    rttr::type result = type;
    // Nested wrappers are peeled one level per pass, at most four, and the raw type then drops
    // pointers and qualifiers.
    for (int depth = 0; depth < 4 && result.is_wrapper(); ++depth) {
        result = result.get_wrapped_type();
    }
    return result.get_raw_type();
}

} // namespace

TypeMeta::TypeMeta(rttr::type type) : type_(type), name_(type.get_name().to_string()) {}

std::shared_ptr<TypeMeta> TypeMeta::FromType(const rttr::type& type)
{
    // A type's metadata never changes: each thread makes one object per type and hands it out.
    thread_local std::unordered_map<rttr::type::type_id, std::shared_ptr<TypeMeta>> made;
    std::shared_ptr<TypeMeta>& meta = made[type.get_id()];
    if (!meta) {
        meta = std::make_shared<TypeMeta>(type);
    }
    return meta;
}

std::shared_ptr<TypeMeta> TypeMeta::GetTypeMetaFromObject(const rttr::variant& object)
{
    // Unwrapping works on a copy because the fallback at the end needs the type of the original
    // variant. A null pointer or a value that is not a class pointer ends there.
    rttr::variant raw = object;
    for (int depth = 0; depth < 4 && raw.get_type().is_wrapper(); ++depth) {
        raw = raw.extract_wrapped_value();
    }
    if (raw.get_type().is_pointer() && raw.get_type().get_raw_type().is_class() && raw != rttr::variant(nullptr)) {
        const rttr::instance instance(raw);
        if (instance.is_valid()) {
            const rttr::type dynamicType = instance.get_derived_type();
            if (dynamicType.is_valid()) {
                return FromType(dynamicType.get_raw_type());
            }
        }
    }
    return FromType(object.get_type());
}

MethodMeta::MethodMeta(rttr::method method) : method_(std::move(method)) {}

FakePropertyMeta::FakePropertyMeta(MethodMetaPtr getter, MethodMetaPtr setter, rttr::variant argument,
                                   std::string text)
    : getter_(std::move(getter)), setter_(std::move(setter)), argument_(std::move(argument)), text_(std::move(text))
{
}

FakePropertyListPtr GetFakePropertiesForNoArgMethods(const rttr::type& type)
{
    auto list = std::make_shared<FakePropertyList>();
    const rttr::type classType = ClassTypeOf(type);
    if (!classType.is_valid()) {
        // An unusable type gives an empty list, not a null pointer.
        return list;
    }
    const rttr::type voidType = rttr::type::get<void>();
    for (const rttr::method& method : classType.get_methods()) {
        if (method.get_parameter_infos().size() != 0 || method.get_return_type() == voidType) {
            continue;
        }
        // The null setter and empty argument leave an entry that can only be read.
        list->push_back(std::make_shared<FakePropertyMeta>(std::make_shared<MethodMeta>(method), nullptr,
                                                           rttr::variant(), method.get_name().to_string()));
    }
    return list;
}

} // namespace Zorvex::Optira::Meta
