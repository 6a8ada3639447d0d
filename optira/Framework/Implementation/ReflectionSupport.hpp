#pragma once

#include <memory>
#include <string>

#include <rttr/registration>
#include <rttr/type>

#include <plix/TypeRegistration.hpp>

// Helpers shared by the reflection blocks of the script classes.
namespace Zorvex::Optira::Framework::Implementation::Reflection {

inline const std::string kLibraryExport = "Zorvex.Optira.Framework";

inline rttr::detail::metadata LibraryExport() { return rttr::metadata("LibraryExport", kLibraryExport); }
inline rttr::detail::metadata HeaderPath(const char* path) { return rttr::metadata("HeaderPath", std::string(path)); }
inline rttr::detail::metadata ClassType(int value)
{
    return rttr::metadata("ClassType", static_cast<Plix::TypeRegistration::ClassType>(value));
}
inline rttr::detail::metadata TypeSubCategory(int value)
{
    return rttr::metadata("TypeSubCategory", static_cast<Plix::TypeRegistration::TypeSubCategory>(value));
}
// Marks a static flag constant.
inline rttr::detail::metadata StaticConstant()
{
    return rttr::metadata("PropertyAccessorType", static_cast<Plix::TypeRegistration::PropertyType>(2));
}

// Converts one shared pointer into another by a dynamic cast; an empty source
// or a failed cast gives an empty pointer and reports failure.
template <class To, class From>
std::shared_ptr<To> ConvertSharedPtr(const std::shared_ptr<From>& from, bool& ok)
{
    std::shared_ptr<To> to = std::dynamic_pointer_cast<To>(from);
    ok = static_cast<bool>(to);
    return to;
}

// Registers the converters between shared pointers to A and B, both ways.
template <class A, class B>
void RegisterSharedPtrConverters()
{
    rttr::type::register_converter_func(&ConvertSharedPtr<B, A>);
    rttr::type::register_converter_func(&ConvertSharedPtr<A, B>);
}

template <class A, class... Bases>
void RegisterSharedPtrConvertersToBases()
{
    (RegisterSharedPtrConverters<A, Bases>(), ...);
}

} // namespace Zorvex::Optira::Framework::Implementation::Reflection
