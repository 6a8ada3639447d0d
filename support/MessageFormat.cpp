/*
 * Expands numbered placeholders in one left-to-right pass, editing a copy of the message in place
 * and continuing the search behind what was just handled.
 */
#include <support/MessageFormat.hpp>

#include <cstdint>
#include <vector>

namespace Zorvex::Optira::Framework::Support {

std::string FormatMessageArgs(const std::string& message, std::initializer_list<std::string> args)
{
    std::string text = message;
    std::string::size_type pos = text.find('%');
    if (text.empty() || pos == std::string::npos) {
        return text;
    }
    const std::vector<const std::string*> list = [&] {
        std::vector<const std::string*> v;
        v.reserve(args.size());
        for (const auto& a : args) {
            v.push_back(&a);
        }
        return v;
    }();
    constexpr std::int64_t maxIndex = 2147483647;

    while (pos != std::string::npos) {
        std::string::size_type end = pos + 1;
        std::int64_t n = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            // Clamping n stops a long digit run from overflowing, while the loop still consumes
            // the remaining digits as part of the same placeholder.
            if (n < maxIndex) {
                n = n * 10 + (text[end] - '0');
                if (n > maxIndex) {
                    n = maxIndex;
                }
            }
            ++end;
        }
        if (end == pos + 1) {
            return std::string();
        }
        std::string::size_type next = end;
        if (n >= 1 && static_cast<std::uint64_t>(n) <= list.size()) {
            const std::string& arg = *list[static_cast<std::size_t>(n - 1)];
            text.replace(pos, end - pos, arg);
            // Skipping the inserted text matters: "%1-%2" with arguments "%2" and "x" becomes
            // "%2-%2", the search resumes at 2, and the result is "%2-x".
            next = pos + arg.size();
        }
        pos = text.find('%', next);
    }
    return text;
}

} // namespace Zorvex::Optira::Framework::Support
