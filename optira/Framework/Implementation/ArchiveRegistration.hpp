#pragma once

// Explicit archive registrations: a binding or relation is made when the
// function is called, so the registration units decide the order.
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>

#include <optira/Core/Archive.hpp>

// Names type `...` in archives as `archiveName`. Use at global scope, once per unit
// that binds the type.
#define ZORVEX_FRAMEWORK_ARCHIVE_NAME(archiveName, ...)                                                                \
    namespace cereal::detail {                                                                                         \
    template <>                                                                                                        \
    struct binding_name<__VA_ARGS__> {                                                                                 \
        static constexpr char const* name() { return archiveName; }                                                    \
    };                                                                                                                 \
    }

namespace Zorvex::Optira::Framework::Implementation::Archives {

// The load binding under T's archive name; one already registered under that
// name (by any module) stays.
template <class T>
void BindLoad()
{
    cereal::detail::StaticObject<
        cereal::detail::InputBindingCreator<cereal::PortableBinaryInputArchive, T>>::getInstance();
}

// The save binding, then the load binding; existing ones stay.
template <class T>
void BindLoadAndSave()
{
    cereal::detail::StaticObject<
        cereal::detail::OutputBindingCreator<cereal::PortableBinaryOutputArchive, T>>::getInstance();
    BindLoad<T>();
}

// The base-to-derived relation, with the chains it completes.
template <class Base, class Derived>
void Relate()
{
    cereal::detail::RegisterPolymorphicCaster<Base, Derived>::bind();
}

// Creates the relation map.
inline void CreateRelationMap()
{
    cereal::detail::StaticObject<cereal::detail::PolymorphicCasters>::getInstance();
}

} // namespace Zorvex::Optira::Framework::Implementation::Archives
