#pragma once

#include <memory>

#include <rttr/type>
#include <rttr/variant.h>

#include <plix/IObject.hpp>

#include <optira/Core/RttrUtils.hpp>

namespace Zorvex::Optira::Framework::Support {

// The object a variant refers to, as a std::shared_ptr<T> sharing ownership;
// empty for a null variant or a value of another kind. Never modifies the
// variant and never throws for a wrong kind.
template <class T>
std::shared_ptr<T> VariantToSharedPtr(const rttr::variant& value)
{
    if (RttrUtils::VariantNull(value)) {
        return {};
    }
    if (value.is_type<std::shared_ptr<T>>()) {
        return value.get_value<std::shared_ptr<T>>();
    }
    const rttr::type targetType = rttr::type::get<std::shared_ptr<T>>();
    if (value.can_convert(targetType)) {
        rttr::variant copy = value;
        if (copy.convert(targetType) && copy.is_valid() && copy.is_type<std::shared_ptr<T>>()) {
            return copy.get_value<std::shared_ptr<T>>();
        }
    }
    const rttr::type objectType = rttr::type::get<std::shared_ptr<Plix::IObject>>();
    if (value.can_convert(objectType)) {
        rttr::variant copy = value;
        if (copy.convert(objectType) && copy.is_valid() && copy.is_type<std::shared_ptr<Plix::IObject>>()) {
            const auto object = copy.get_value<std::shared_ptr<Plix::IObject>>();
            if (auto* cast = dynamic_cast<T*>(object.get())) {
                return std::shared_ptr<T>(object, cast);
            }
        }
    }
    return {};
}

} // namespace Zorvex::Optira::Framework::Support
