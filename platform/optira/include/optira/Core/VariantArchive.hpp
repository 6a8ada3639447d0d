#pragma once

#include <cstdint>
#include <functional>

#include <cereal/archives/portable_binary.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Export.hpp>

namespace Zorvex::Optira {

// Type codes of a stored variant record: a 32-bit code, then the payload.
namespace VariantCode {
constexpr std::int32_t SignedChar = 2;
constexpr std::int32_t UnsignedChar = 4;
constexpr std::int32_t Short = 6;
constexpr std::int32_t UnsignedShort = 8;
constexpr std::int32_t Int = 16;
constexpr std::int32_t UnsignedInt = 18;
constexpr std::int32_t LongLong = 20;
constexpr std::int32_t UnsignedLongLong = 22;
// A polymorphic std::shared_ptr<IObject>, possibly empty.
constexpr std::int32_t Object = 24;
constexpr std::int32_t Float = 32;
constexpr std::int32_t Double = 34;
constexpr std::int32_t Char = 36;
// Read as unsigned char like UnsignedChar; never written.
constexpr std::int32_t UnsignedCharAlias = 38;
constexpr std::int32_t Bool = 40;
constexpr std::int32_t String = 52;
// The enumeration's type name, then its value as 32 bits.
constexpr std::int32_t Enum = 54;
constexpr std::int32_t UnsignedEnum = 56;
// Written for types with a custom archiver: the type name, then its payload.
// Any code outside the table is read that way.
constexpr std::int32_t Custom = 64;
} // namespace VariantCode

// Archivers for variant values of types outside the code table, by type.
class ZORVEX_OPTIRA_CORE_API CustomVariantArchivers {
public:
    using SaveFunction = std::function<void(cereal::PortableBinaryOutputArchive&, const rttr::variant&)>;
    using LoadFunction = std::function<void(OptiraBinaryInputArchive&, rttr::variant&)>;

    // Registers (or replaces) the archiver of `type`.
    static void Register(const rttr::type& type, SaveFunction save, LoadFunction load);
    static bool IsRegistered(const rttr::type& type);

    // Writes the type name of `value`, then what its archiver writes.
    // SerializationException when the type has no archiver.
    static void Save(cereal::PortableBinaryOutputArchive& ar, const rttr::variant& value);

    // Reads the payload of a value of `type` into `value`. SerializationException
    // for an invalid type or one without an archiver.
    static void Load(OptiraBinaryInputArchive& ar, const rttr::type& type, rttr::variant& value);
};

ZORVEX_OPTIRA_CORE_API void RegisterCustomVariantArchiver(const rttr::type& type,
                                                          CustomVariantArchivers::SaveFunction save,
                                                          CustomVariantArchivers::LoadFunction load);

// Writes one stored-variant record. Null values (invalid, nullptr, empty
// pointers) are written as an empty object; unsigned char takes code 4, long
// and long long code 20. SerializationException for a value that has neither
// a code nor a custom archiver.
ZORVEX_OPTIRA_CORE_API void SaveVariant(cereal::PortableBinaryOutputArchive& ar, const rttr::variant& value);

// Reads one stored-variant record into `value` (the core's reader, for the
// objects the core owns). Codes outside the table need an
// OptiraBinaryInputArchive (std::bad_cast otherwise).
ZORVEX_OPTIRA_CORE_API void LoadVariantRecord(cereal::PortableBinaryInputArchive& ar, rttr::variant& value);

} // namespace Zorvex::Optira
