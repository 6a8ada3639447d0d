#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include <optira/Core/CerealSettings.hpp>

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
// The same for a routine named by a literal: its text is made only for the exception.
inline void CheckSerializationVersionMismatch(std::uint32_t version, std::uint32_t expected, const char* routine)
{
    if (version != expected) {
        CheckSerializationVersionMismatch(version, expected, std::string(routine));
    }
}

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

// Reads a stored bool (one byte): 0 or 1, any other byte is refused with
// SerializationException. Every bool that a loader reads with ar(...) comes here.
ZORVEX_OPTIRA_CORE_API void LoadBool(cereal::PortableBinaryInputArchive& ar, bool& value);

// Objects stored inside objects (collections in variants in collections,
// records, blocks, graphics, ...) are loaded recursively. Within the loads on
// one thread, no more than this many objects may be open at once; deeper
// archives are refused with SerializationException. A block level takes two
// (the block and its tools collection), a record level two. Safe on a 1 MB
// thread stack in the sanitizer build, for the load and for what a loaded
// block does after it (a run raises its changes up through every level).
constexpr int kMaxNesting = 64;

// Counts one open object on this thread for as long as it lives; throws
// SerializationException when kMaxNesting objects are open already. Saves
// count apart from loads: an object graph deeper than a load accepts is
// refused when it is saved, so the library writes no archive it would refuse.
class ZORVEX_OPTIRA_CORE_API NestingGuard {
public:
    struct Saving {};
    NestingGuard();
    explicit NestingGuard(Saving);
    ~NestingGuard();
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    bool saving_ = false;
};

// Deleter of the objects that the shared-pointer loader below makes; it also
// records the type each object was made as.
struct TypedDeleter {
    const std::type_info* type;
    void (*destroy)(void*);
    void operator()(void* object) const { destroy(object); }
};

template <class T>
void DestroyAs(void* object)
{
    delete static_cast<T*>(object);
}

// Throws cereal::Exception unless `stored` is empty or was made as `type` by
// the shared-pointer loader below.
ZORVEX_OPTIRA_CORE_API void CheckStoredPointerType(const std::shared_ptr<void>& stored, const std::type_info& type);

} // namespace Archive

} // namespace Zorvex::Optira

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

// Loaders for the portable archive that outrank cereal's generic ones. They are
// seen by every unit that serializes (all include this header), so every module
// instantiates the same loaders.
namespace cereal {

// Every text, the polymorphic type names included: the stored length is not
// trusted for the allocation (cereal's loader resizes to it before reading).
inline void CEREAL_LOAD_FUNCTION_NAME(PortableBinaryInputArchive& ar, std::string& text)
{
    Zorvex::Optira::Archive::LoadString(ar, text);
}

// Every stored bool: one byte, 0 or 1 (cereal's loader copies any byte into it).
inline void CEREAL_LOAD_FUNCTION_NAME(PortableBinaryInputArchive& ar, bool& value)
{
    Zorvex::Optira::Archive::LoadBool(ar, value);
}

// Shared pointers: as cereal's loader, but each object made here carries its
// type in its deleter, and a reference to an object loaded before must name
// that same type (cereal casts whatever the id refers to). Every object loaded
// here counts towards the nesting limit while it loads.
template <class T>
std::enable_if_t<!traits::has_load_and_construct<T, PortableBinaryInputArchive>::value>
CEREAL_LOAD_FUNCTION_NAME(PortableBinaryInputArchive& ar, memory_detail::PtrWrapper<std::shared_ptr<T>&>& wrapper)
{
    std::uint32_t id = 0;
    ar(id);
    if (id & detail::msb_32bit) {
        const Zorvex::Optira::Archive::NestingGuard nesting;
        using NonConstT = std::remove_const_t<T>;
        std::shared_ptr<NonConstT> ptr(
            detail::Construct<NonConstT, PortableBinaryInputArchive>::load_andor_construct(),
            Zorvex::Optira::Archive::TypedDeleter{&typeid(NonConstT), &Zorvex::Optira::Archive::DestroyAs<NonConstT>});
        ar.registerSharedPointer(id, ptr);
        ar(*ptr);
        wrapper.ptr = std::move(ptr);
    } else {
        std::shared_ptr<void> stored = ar.getSharedPointer(id);
        Zorvex::Optira::Archive::CheckStoredPointerType(stored, typeid(T));
        wrapper.ptr = std::static_pointer_cast<T>(std::move(stored));
    }
}

// Shared pointers saved: as cereal's saver (the same bytes); each object saved
// here counts towards the nesting limit while it saves.
template <class T>
void CEREAL_SAVE_FUNCTION_NAME(PortableBinaryOutputArchive& ar,
                               const memory_detail::PtrWrapper<const std::shared_ptr<T>&>& wrapper)
{
    const std::shared_ptr<T>& ptr = wrapper.ptr;
    const std::uint32_t id = ar.registerSharedPointer(ptr);
    ar(id);
    if (id & detail::msb_32bit) {
        const Zorvex::Optira::Archive::NestingGuard nesting{Zorvex::Optira::Archive::NestingGuard::Saving{}};
        ar(*ptr);
    }
}

} // namespace cereal
