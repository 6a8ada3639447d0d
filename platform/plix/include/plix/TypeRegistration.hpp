#pragma once

#include <cstdint>

namespace Zorvex::Plix::TypeRegistration {

// Reflection metadata values. Only the numbers are part of the contract.
enum class ClassType : std::int32_t {
    Concrete = 0,
    Abstract = 1,
    Struct = 2,
    Interface = 3,
    Static = 4,
    Template = 5,
    Enumeration = 6,
};

enum class TypeSubCategory : std::int32_t {
    None = 0,
    Value = 1,
    Dictionary = 2,
    Collection = 3,
    ReadOnlyCollection = 4,
    Event = 5,
    Delegate = 6,
    Flags = 7,
};

enum class PropertyType : std::int32_t {
    Instance = 0,
    Computed = 1,
    StaticConstant = 2,
};

} // namespace Zorvex::Plix::TypeRegistration
