#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <typeindex>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/cereal.hpp>

#include <optira/Core/Enums.hpp>
#include <optira/Core/Export.hpp>

namespace Zorvex::Optira {

// The core's binary archives: cereal's portable binary archives carrying the
// serializer options of the archive. serialize members are instantiated for
// the portable base archives; read the options with a dynamic_cast.
class ZORVEX_OPTIRA_CORE_API OptiraBinaryOutputArchive : public cereal::PortableBinaryOutputArchive {
public:
    OptiraBinaryOutputArchive(std::ostream& stream, SerializerOptionsConstants options);
    ~OptiraBinaryOutputArchive() override;
    SerializerOptionsConstants Options() const noexcept { return options_; }

private:
    SerializerOptionsConstants options_;
};

class ZORVEX_OPTIRA_CORE_API OptiraBinaryInputArchive : public cereal::PortableBinaryInputArchive {
public:
    OptiraBinaryInputArchive(std::istream& stream, SerializerOptionsConstants options);
    ~OptiraBinaryInputArchive() override;
    SerializerOptionsConstants Options() const noexcept { return options_; }

private:
    SerializerOptionsConstants options_;
};

// Throws SerializationException naming `routine` when `version` is not `expected`.
ZORVEX_OPTIRA_CORE_API void CheckSerializationVersionMismatch(std::uint32_t version, std::uint32_t expected,
                                                              const std::string& routine);

// Registers the class version of T in the process-wide version registry; an
// existing entry stays.
template <class T>
void RegisterClassVersion(std::uint32_t version)
{
    const auto hash = std::type_index(typeid(T)).hash_code();
    const auto lock = cereal::detail::StaticObject<cereal::detail::Versions>::lock();
    cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping.emplace(hash, version);
}

namespace Archive {

// Bytes read per step when a length field cannot be trusted: a forged length
// then fails at the end of the stream instead of allocating its full size.
constexpr std::size_t kChunk = 64 * 1024;

// Reads a text stored as cereal stores std::string (a 64-bit size, then the
// bytes) without trusting the size for the allocation.
ZORVEX_OPTIRA_CORE_API void LoadString(cereal::PortableBinaryInputArchive& ar, std::string& text);

inline void String(cereal::PortableBinaryOutputArchive& ar, const std::string& text)
{
    ar(cereal::make_size_tag(static_cast<cereal::size_type>(text.size())));
    ar(cereal::binary_data(text.data(), text.size()));
}
inline void String(cereal::PortableBinaryInputArchive& ar, std::string& text) { LoadString(ar, text); }

} // namespace Archive

} // namespace Zorvex::Optira

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
