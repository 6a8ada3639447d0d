#pragma once

#include <rttr/variant.h>

#include <optira/Core/Export.hpp>

namespace Zorvex::Optira::RttrUtils {

// Equality of two variants. Two variants holding shared pointers are equal
// when they point to the same object, whatever the pointer types; two empty
// pointers, an empty pointer and nullptr, are equal too.
ZORVEX_OPTIRA_CORE_API bool VariantEqual(const rttr::variant& left, const rttr::variant& right);

// True for an invalid variant, a variant holding nullptr, or an empty pointer.
ZORVEX_OPTIRA_CORE_API bool VariantNull(const rttr::variant& value);

// The address of the most-derived object behind a variant that holds a pointer
// (shared or raw) to a framework object, else nullptr. Two such variants are
// VariantEqual exactly when their identities are the same.
ZORVEX_OPTIRA_CORE_API const void* VariantIdentity(const rttr::variant& value);

} // namespace Zorvex::Optira::RttrUtils
