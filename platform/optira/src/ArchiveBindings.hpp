#pragma once

// Explicit binding of archive types and polymorphic relations, for the core's
// registration units: each unit binds what it declares, in its own order (the
// static initialisers would do the same in an unspecified order).
#include <cereal/types/polymorphic.hpp>

namespace Zorvex::Optira::Detail {

template <class T>
void BindArchiveType()
{
    cereal::detail::StaticObject<cereal::detail::bind_to_archives<T>>::getInstance().bind();
}

template <class Base, class Derived>
void BindRelation()
{
    cereal::detail::PolymorphicRelation<Base, Derived>::bind();
}

} // namespace Zorvex::Optira::Detail
