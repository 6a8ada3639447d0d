#pragma once

// Internal helpers of the tool and pin sources.

#include <string>

namespace Zorvex::Optira::ToolsDetail {

// `text` with its %1 replaced by `argument`.
inline std::string Format1(const std::string& text, const std::string& argument)
{
    std::string result = text;
    const auto at = result.find("%1");
    if (at != std::string::npos) {
        result.replace(at, 2, argument);
    }
    return result;
}

} // namespace Zorvex::Optira::ToolsDetail
