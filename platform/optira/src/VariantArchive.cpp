#include <optira/Core/VariantArchive.hpp>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <rttr/enumeration.h>
#include <rttr/instance.h>

#include <plix/IObject.hpp>
#include <plix/VariantUtils.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {
namespace {

struct Archivers {
    CustomVariantArchivers::SaveFunction save;
    CustomVariantArchivers::LoadFunction load;
};

struct Registry {
    // Guards the map: lookups share the lock, registration takes it exclusively.
    std::shared_mutex mutex;
    std::unordered_map<rttr::type::type_id, Archivers> archivers;
};

Registry& TheRegistry()
{
    // Built on first use, so registration from another file's static initialiser works whatever
    // the initialisation order.
    static Registry registry;
    return registry;
}

bool FindArchivers(const rttr::type& type, Archivers& found)
{
    auto& registry = TheRegistry();
    const std::shared_lock<std::shared_mutex> lock(registry.mutex);
    const auto it = registry.archivers.find(type.get_id());
    if (it == registry.archivers.end()) {
        return false;
    }
    // The functions are copied out so that they run after the lock is released. An archiver can
    // then save nested variants or register types without deadlocking on this mutex.
    found = it->second;
    return true;
}

// Value must be the exact type held by the variant, while Stored fixes the width in the archive.
// An int 7 becomes the Int code followed by a 32-bit 7.
template <typename Stored, typename Value>
void Write(cereal::PortableBinaryOutputArchive& ar, std::int32_t code, const rttr::variant& value)
{
    ar(code);
    ar(static_cast<Stored>(value.get_value<Value>()));
}

bool IsUnsignedUnderlying(const rttr::type& type)
{
    // Bool counts as unsigned; plain char does not, so an enum based on char takes the signed
    // path.
    return type == rttr::type::get<unsigned char>() || type == rttr::type::get<unsigned short>() ||
           type == rttr::type::get<unsigned int>() || type == rttr::type::get<unsigned long>() ||
           type == rttr::type::get<unsigned long long>() || type == rttr::type::get<bool>();
}

// A shared pointer to the object behind a pointer-like value, sharing its
// ownership; empty when the value is no framework object.
std::shared_ptr<Plix::IObject> SharedObject(const rttr::variant& value)
{
    static const rttr::type objectPtrType = rttr::type::get<std::shared_ptr<Plix::IObject>>();
    if (value.is_type<std::shared_ptr<Plix::IObject>>()) {
        return value.get_value<std::shared_ptr<Plix::IObject>>();
    }
    if (value.can_convert(objectPtrType)) {
        // Conversion changes a variant in place, so it works on a copy and leaves the caller's
        // value alone.
        rttr::variant copy = value;
        if (copy.convert(objectPtrType) && copy.is_type<std::shared_ptr<Plix::IObject>>()) {
            return copy.get_value<std::shared_ptr<Plix::IObject>>();
        }
    }
    rttr::variant raw = value;
    // Each pass peels one wrapper layer. A value still wrapped after four passes is not a pointer,
    // so the check below yields an empty result.
    for (int depth = 0; depth < 4 && raw.get_type().is_wrapper(); ++depth) {
        raw = raw.extract_wrapped_value();
    }
    if (!raw.get_type().is_pointer() || !raw.get_type().get_raw_type().is_class() || raw == rttr::variant(nullptr)) {
        return {};
    }
    const rttr::instance instance(raw);
    const auto* object = instance.try_convert<Plix::IObject>();
    const auto* shareable = dynamic_cast<const ShareableBase*>(object);
    if (shareable == nullptr) {
        return {};
    }
    // A raw pointer carries no ownership, so the object's own weak reference supplies it. An
    // object not currently held by a shared pointer, such as one on the stack, gives an empty
    // result instead of a second, conflicting owner.
    const std::shared_ptr<const ShareableBase> owner = shareable->weak_from_this().lock();
    if (!owner) {
        return {};
    }
    return std::const_pointer_cast<ShareableBase>(owner);
}

} // namespace

void CustomVariantArchivers::Register(const rttr::type& type, SaveFunction save, LoadFunction load)
{
    auto& registry = TheRegistry();
    const std::unique_lock<std::shared_mutex> lock(registry.mutex);
    // Registering a type again replaces both of its functions.
    registry.archivers[type.get_id()] = Archivers{std::move(save), std::move(load)};
}

bool CustomVariantArchivers::IsRegistered(const rttr::type& type)
{
    Archivers found;
    return FindArchivers(type, found);
}

void CustomVariantArchivers::Save(cereal::PortableBinaryOutputArchive& ar, const rttr::variant& value)
{
    const rttr::type type = value.get_type();
    Archivers found;
    // A type registered with an empty save function is refused just like an unregistered one. The
    // same holds for an empty load function in Load.
    if (!type.is_valid() || !FindArchivers(type, found) || !found.save) {
        throw SerializationException("No archiver for a stored value of type " + type.get_name().to_string());
    }
    // The name precedes the payload because the reader needs it to find the load function.
    // LoadVariantRecord consumes it, so Load starts directly at the custom payload.
    Archive::String(ar, type.get_name().to_string());
    found.save(ar, value);
}

void CustomVariantArchivers::Load(OptiraBinaryInputArchive& ar, const rttr::type& type, rttr::variant& value)
{
    if (!type.is_valid()) {
        throw SerializationException("A stored value names an unknown type");
    }
    Archivers found;
    if (!FindArchivers(type, found) || !found.load) {
        throw SerializationException("No archiver for a stored value of type " + type.get_name().to_string());
    }
    found.load(ar, value);
}

void RegisterCustomVariantArchiver(const rttr::type& type, CustomVariantArchivers::SaveFunction save,
                                   CustomVariantArchivers::LoadFunction load)
{
    CustomVariantArchivers::Register(type, std::move(save), std::move(load));
}

void SaveVariant(cereal::PortableBinaryOutputArchive& ar, const rttr::variant& value)
{
    using namespace VariantCode;
    // Null has no code of its own. It is stored as an empty object pointer and comes back as a
    // variant holding an empty shared pointer, not as an invalid variant.
    if (RttrUtils::VariantNull(value)) {
        ar(Object);
        ar(std::shared_ptr<Plix::IObject>());
        return;
    }
    const rttr::type type = value.get_type();
    if (type == rttr::type::get<signed char>()) {
        Write<std::int8_t, signed char>(ar, SignedChar, value);
    } else if (type == rttr::type::get<unsigned char>()) {
        Write<std::uint8_t, unsigned char>(ar, UnsignedChar, value);
    } else if (type == rttr::type::get<short>()) {
        Write<std::int16_t, short>(ar, Short, value);
    } else if (type == rttr::type::get<unsigned short>()) {
        Write<std::uint16_t, unsigned short>(ar, UnsignedShort, value);
    } else if (type == rttr::type::get<int>()) {
        Write<std::int32_t, int>(ar, Int, value);
    } else if (type == rttr::type::get<unsigned int>()) {
        Write<std::uint32_t, unsigned int>(ar, UnsignedInt, value);
    } else if (type == rttr::type::get<long>()) {
        // The size of long differs between platforms, so it is widened to 64 bits and shares the
        // code of long long. It therefore loads as long long; unsigned long is treated likewise.
        Write<std::int64_t, long>(ar, LongLong, value);
    } else if (type == rttr::type::get<long long>()) {
        Write<std::int64_t, long long>(ar, LongLong, value);
    } else if (type == rttr::type::get<unsigned long>()) {
        Write<std::uint64_t, unsigned long>(ar, UnsignedLongLong, value);
    } else if (type == rttr::type::get<unsigned long long>()) {
        Write<std::uint64_t, unsigned long long>(ar, UnsignedLongLong, value);
    } else if (type == rttr::type::get<float>()) {
        Write<float, float>(ar, Float, value);
    } else if (type == rttr::type::get<double>()) {
        Write<double, double>(ar, Double, value);
    } else if (type == rttr::type::get<char>()) {
        // In C++ char is distinct from both signed char and unsigned char, hence a separate code.
        Write<char, char>(ar, Char, value);
    } else if (type == rttr::type::get<bool>()) {
        ar(Bool);
        ar(static_cast<std::uint8_t>(value.get_value<bool>() ? 1 : 0));
    } else if (type == rttr::type::get<std::string>()) {
        ar(String);
        Archive::String(ar, value.get_value<std::string>());
    } else if (type.is_enumeration()) {
        const bool isUnsigned = IsUnsignedUnderlying(type.get_enumeration().get_underlying_type());
        bool ok = false;
        // The signedness of the underlying type selects the code and the 32-bit payload. An enum
        // over unsigned char with value 3 is written as UnsignedEnum, the type name, then an
        // unsigned 3.
        ar(isUnsigned ? UnsignedEnum : Enum);
        Archive::String(ar, type.get_name().to_string());
        if (isUnsigned) {
            const auto number = value.to_uint64(&ok);
            ar(static_cast<std::uint32_t>(number));
        } else {
            const auto number = value.to_int64(&ok);
            ar(static_cast<std::int32_t>(number));
        }
    } else if (CustomVariantArchivers::IsRegistered(type)) {
        // Tested before the pointer branch, so a registered pointer or wrapper type uses its own
        // archiver. Built-in types and enums are matched earlier and never reach one from here.
        ar(Custom);
        CustomVariantArchivers::Save(ar, value);
    } else if (type.is_wrapper() || type.is_pointer()) {
        const std::shared_ptr<Plix::IObject> object = SharedObject(value);
        // Checked before the code is written, so a refused pointer leaves no partial record.
        if (!object) {
            throw SerializationException("Cannot store a pointer to " + type.get_name().to_string() +
                                         ": it is not a shared framework object");
        }
        ar(Object);
        ar(object);
    } else {
        throw SerializationException("No archiver for a stored value of type " + type.get_name().to_string());
    }
}

void LoadVariantRecord(cereal::PortableBinaryInputArchive& ar, rttr::variant& value)
{
    std::int32_t code = 0;
    ar(code);
    auto read = [&ar](auto stored) {
        ar(stored);
        return stored;
    };
    switch (code) {
    case VariantCode::SignedChar: value = static_cast<signed char>(read(std::int8_t{})); return;
    case VariantCode::UnsignedChar:
    case VariantCode::UnsignedCharAlias: value = static_cast<unsigned char>(read(std::uint8_t{})); return;
    case VariantCode::Short: value = static_cast<short>(read(std::int16_t{})); return;
    case VariantCode::UnsignedShort: value = static_cast<unsigned short>(read(std::uint16_t{})); return;
    case VariantCode::Int: value = static_cast<int>(read(std::int32_t{})); return;
    case VariantCode::UnsignedInt: value = static_cast<unsigned int>(read(std::uint32_t{})); return;
    case VariantCode::LongLong: value = static_cast<long long>(read(std::int64_t{})); return;
    case VariantCode::UnsignedLongLong: value = static_cast<unsigned long long>(read(std::uint64_t{})); return;
    case VariantCode::Float: value = read(float{}); return;
    case VariantCode::Double: value = read(double{}); return;
    case VariantCode::Char: value = read(char{}); return;
    case VariantCode::Bool: value = read(bool{}); return;
    case VariantCode::Object: {
        std::shared_ptr<Plix::IObject> object;
        try {
            ar(object);
        } catch (const cereal::Exception& error) {
            throw SerializationException(error.what());
        }
        value = object;
        return;
    }
    case VariantCode::String: {
        std::string text;
        Archive::LoadString(ar, text);
        value = text;
        return;
    }
    case VariantCode::Enum:
    case VariantCode::UnsignedEnum: {
        std::string name;
        Archive::LoadString(ar, name);
        const rttr::type type = rttr::type::get_by_name(name);
        value = code == VariantCode::Enum ? Plix::VariantUtils::Int32ToEnumVariant(read(std::int32_t{}), type)
                                          : Plix::VariantUtils::UInt32ToEnumVariant(read(std::uint32_t{}), type);
        return;
    }
    default: {
        std::string name;
        Archive::LoadString(ar, name);
        const rttr::type type = rttr::type::get_by_name(name);
        CustomVariantArchivers::Load(dynamic_cast<OptiraBinaryInputArchive&>(ar), type, value);
        return;
    }
    }
}

} // namespace Zorvex::Optira
