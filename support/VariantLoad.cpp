/*
 * Restores a variant from a binary archive. LoadVariant reads a type code, and the code decides
 * which payload follows and which C++ type the variant gets. A static initializer at the end of
 * the file registers the function with the collection code.
 */
#include <support/VariantLoad.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include <rttr/type>

#include <plix/IObject.hpp>
#include <plix/VariantUtils.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/VariantArchive.hpp>

namespace Zorvex::Optira::Framework::Support {
namespace {

template <typename Stored>
Stored Read(cereal::PortableBinaryInputArchive& ar)
{
    // Value-initialized, so arithmetic types start at zero.
    Stored stored{};
    ar(stored);
    return stored;
}

std::string ReadText(cereal::PortableBinaryInputArchive& ar)
{
    std::string text;
    Archive::LoadString(ar, text);
    return text;
}

} // namespace

void LoadVariant(cereal::PortableBinaryInputArchive& ar, rttr::variant& value)
{
    const auto code = Read<std::int32_t>(ar);
    switch (code) {
    // The payload is read with a fixed width and then cast, because the variant records the exact
    // C++ type: long long and std::int64_t may be different types of the same size.
    case 2: value = static_cast<signed char>(Read<std::int8_t>(ar)); return;
    case 4:
    case 38: value = static_cast<unsigned char>(Read<std::uint8_t>(ar)); return;
    case 6: value = static_cast<short>(Read<std::int16_t>(ar)); return;
    case 8: value = static_cast<unsigned short>(Read<std::uint16_t>(ar)); return;
    case 16: value = static_cast<int>(Read<std::int32_t>(ar)); return;
    case 18: value = static_cast<unsigned int>(Read<std::uint32_t>(ar)); return;
    case 20: value = static_cast<long long>(Read<std::int64_t>(ar)); return;
    case 22: value = static_cast<unsigned long long>(Read<std::uint64_t>(ar)); return;
    case 32: value = Read<float>(ar); return;
    case 34: value = Read<double>(ar); return;
    case 36: value = Read<char>(ar); return;
    case 40: value = Read<bool>(ar); return;
    case 24: {
        std::shared_ptr<Plix::IObject> object;
        try {
            ar(object);
        } catch (const cereal::Exception& error) {
            throw SerializationException(error.what());
        }
        value = object;
        return;
    }
    case 52: value = ReadText(ar); return;
    case 54: {
        // Name and number are read in separate statements because function arguments have no fixed
        // evaluation order, and the name comes first in the archive.
        const std::string name = ReadText(ar);
        const auto number = Read<std::int32_t>(ar);
        value = Plix::VariantUtils::Int32ToEnumVariant(number, rttr::type::get_by_name(name));
        return;
    }
    case 56: {
        const std::string name = ReadText(ar);
        const auto number = Read<std::uint32_t>(ar);
        value = Plix::VariantUtils::UInt32ToEnumVariant(number, rttr::type::get_by_name(name));
        return;
    }
    default: {
        // Here the payload starts with a type name, which is consumed before the archive cast can
        // fail.
        const rttr::type type = rttr::type::get_by_name(ReadText(ar));
        auto& optiraArchive = dynamic_cast<OptiraBinaryInputArchive&>(ar);
        CustomVariantArchivers::Load(optiraArchive, type, value);
        return;
    }
    }
}

namespace {

// The comma expression makes the call and yields true, so the constant exists just to run the
// registration during static initialization.
[[maybe_unused]] const bool variantLoaderInstalled = (Implementation::CollectionDetail::SetVariantLoader(&LoadVariant), true);

} // namespace

} // namespace Zorvex::Optira::Framework::Support
