#pragma once

#include <cereal/archives/portable_binary.hpp>
#include <rttr/variant.h>

namespace Zorvex::Optira::Framework::Support {

// Reads one stored-variant record (a 32-bit type code, then its payload) into
// `value`, replacing what it held. Installed at load as the item loader of
// the collections of variants. Code 24 turns errors of the serialization
// library into SerializationException; a code outside the table needs an
// OptiraBinaryInputArchive and fails with std::bad_cast on any other archive.
__attribute__((visibility("default"))) void LoadVariant(cereal::PortableBinaryInputArchive& ar,
                                                       rttr::variant& value);

} // namespace Zorvex::Optira::Framework::Support
