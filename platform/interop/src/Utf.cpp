/*
 * Converts text between UTF-16 and UTF-8, replacing malformed input instead of reporting it. Each
 * converter walks its input once, decodes one code point at a time and re-encodes it, mostly
 * through an append helper. The helpers check nothing, so the loops must pass them only valid code
 * points.
 */
#include "Utf.hpp"

#include <cstdint>

namespace Zorvex::Plix::Interop::Detail {
namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The offset leaves 20 bits, split ten and ten between the high and low surrogate.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string Utf16ToUtf8(const char16_t* text, std::size_t length)
{
    std::string out;
    // A lower bound: each unit yields at least one byte, and non-ASCII text makes the string grow.
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (IsHigh(unit) && i + 1 < length && IsLow(text[i + 1])) {
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHigh(unit) || IsLow(unit)) {
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const char* text, std::size_t length)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        // C0 and C1 are left out because they could only begin overlong forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            out += static_cast<char16_t>(Replacement);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        // Stops before a byte that is not a continuation, so that byte is decoded afresh: E2 82 41
        // gives U+FFFD, then 'A'.
        while (taken <= extra && i + taken < length && (bytes[i + taken] & 0xC0) == 0x80) {
            c = (c << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // Rejects, in order, truncated sequences, overlong forms (E0 80 80 decodes to 0, below
        // 0x800), values past Unicode's end (F4 90 80 80) and encoded surrogates (ED A0 80).
        if (taken <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Malformed: one replacement for the bytes looked at.
            out += static_cast<char16_t>(Replacement);
            i += taken;
            continue;
        }
        AppendUtf16(out, c);
        i += taken;
    }
    return out;
}

} // namespace Zorvex::Plix::Interop::Detail
