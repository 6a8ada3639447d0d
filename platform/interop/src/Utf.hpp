#pragma once

#include <cstddef>
#include <string>

namespace Zorvex::Plix::Interop::Detail {

// UTF-16 (managed strings) to UTF-8; a lone surrogate becomes U+FFFD. Embedded NULs stay.
std::string Utf16ToUtf8(const char16_t* text, std::size_t length);

// UTF-8 to UTF-16; every malformed sequence becomes U+FFFD. Embedded NULs stay.
std::u16string Utf8ToUtf16(const char* text, std::size_t length);

} // namespace Zorvex::Plix::Interop::Detail
