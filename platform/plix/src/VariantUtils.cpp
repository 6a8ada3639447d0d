/*
 * Turns an integer into a variant of an RTTR enumeration by comparing it with the registered
 * enumerators, falling back on RTTR's own conversion when none matches. Both public functions
 * share one template.
 */
#include <plix/VariantUtils.hpp>

#include <rttr/enumeration.h>

namespace Zorvex::Plix::VariantUtils {
namespace {

template <typename Int>
rttr::variant ToEnumVariant(Int value, const rttr::type& enumType)
{
    if (!enumType.is_valid() || !enumType.is_enumeration()) {
        return {};
    }
    const rttr::enumeration e = enumType.get_enumeration();
    for (const auto& name : e.get_names()) {
        rttr::variant candidate = e.name_to_value(name);
        bool ok = false;
        const auto asInt = candidate.to_int64(&ok);
        if (ok && asInt == static_cast<std::int64_t>(value)) {
            return candidate;
        }
        const auto asUInt = candidate.to_uint64(&ok);
        // The sign test stops a negative value from matching its wrapped form: -1 would cast to
        // 18446744073709551615.
        if (ok && asUInt == static_cast<std::uint64_t>(value) && value >= 0) {
            return candidate;
        }
    }
    // A value that names no enumerator: let RTTR try its own conversion.
    rttr::variant raw = static_cast<std::int64_t>(value);
    if (raw.convert(static_cast<const rttr::type>(enumType))) {
        return raw;
    }
    // Callers must expect an empty variant for a valid enumeration too, when RTTR refuses the
    // number.
    return {};
}

} // namespace

rttr::variant Int32ToEnumVariant(std::int32_t value, const rttr::type& enumType)
{
    return ToEnumVariant(value, enumType);
}

rttr::variant UInt32ToEnumVariant(std::uint32_t value, const rttr::type& enumType)
{
    return ToEnumVariant(value, enumType);
}

} // namespace Zorvex::Plix::VariantUtils
