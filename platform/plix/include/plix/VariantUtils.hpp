#pragma once

#include <cstdint>

#include <rttr/type>
#include <rttr/variant.h>

#include <plix/Export.hpp>

namespace Zorvex::Plix::VariantUtils {

// Makes a variant holding a value of the enumeration `enumType` from its
// integer value. Returns an empty variant when `enumType` is not a valid
// enumeration type.
ZORVEX_PLIX_CORE_API rttr::variant Int32ToEnumVariant(std::int32_t value, const rttr::type& enumType);
ZORVEX_PLIX_CORE_API rttr::variant UInt32ToEnumVariant(std::uint32_t value, const rttr::type& enumType);

} // namespace Zorvex::Plix::VariantUtils
