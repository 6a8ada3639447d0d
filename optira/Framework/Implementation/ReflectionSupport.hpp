#pragma once

#include <memory>
#include <string>

#include <rttr/registration>
#include <rttr/type>

#include <plix/TypeRegistration.hpp>
#include <optira/Core/Detail/PointerConverters.hpp>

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

// Converters both ways between shared pointers to A and to each base, base by base.
template <class A, class... Bases>
void RegisterSharedPtrConvertersToBases()
{
    Optira::Detail::RegisterPointerConverterPairs<A, Bases...>();
}

} // namespace Zorvex::Optira::Framework::Implementation::Reflection
