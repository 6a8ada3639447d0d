#pragma once

// Reflection converters between shared pointers, for the registration units
// of the core and of the libraries built on it. Not part of the public API.
#include <memory>

#include <rttr/type>

namespace Zorvex::Optira::Detail {

// Converts one shared pointer into another by a dynamic cast; an empty source
// or a failed cast gives an empty pointer and reports failure.
template <class To, class From>
std::shared_ptr<To> ConvertSharedPtr(const std::shared_ptr<From>& from, bool& ok)
{
    std::shared_ptr<To> to = std::dynamic_pointer_cast<To>(from);
    ok = static_cast<bool>(to);
    return to;
}

template <class From, class To>
void RegisterPointerConverter()
{
    rttr::type::register_converter_func(&ConvertSharedPtr<To, From>);
}

// Converters in both directions between shared pointers to Derived and to each
// base: first Derived to every base, then every base to Derived.
template <class Derived, class... Bases>
void RegisterPointerConverters()
{
    (RegisterPointerConverter<Derived, Bases>(), ...);
    (RegisterPointerConverter<Bases, Derived>(), ...);
}

// The same converters base by base: Derived to the base, then back.
template <class Derived, class... Bases>
void RegisterPointerConverterPairs()
{
    ((RegisterPointerConverter<Derived, Bases>(), RegisterPointerConverter<Bases, Derived>()), ...);
}

} // namespace Zorvex::Optira::Detail
