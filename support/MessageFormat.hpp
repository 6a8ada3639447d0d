#pragma once

#include <initializer_list>
#include <string>

namespace Zorvex::Optira::Framework::Support {

// Fills the positional placeholders %1, %2, ... of `message` with `args`
// (the first element is argument 1). A placeholder without a matching argument
// stays as written; inserted text is never searched again. A percent sign not
// followed by a digit makes the whole result empty.
__attribute__((visibility("default"))) std::string FormatMessageArgs(const std::string& message,
                                                                    std::initializer_list<std::string> args);

} // namespace Zorvex::Optira::Framework::Support
