#pragma once

#include <string>

#include <optira/Framework/Implementation/ScriptConstants.hpp>

namespace Zorvex::Optira::Framework::Implementation {

// The C# text every new tool-block script starts from; the same for every language.
std::string GetDefaultScriptSource(ScriptLanguageConstants language);

} // namespace Zorvex::Optira::Framework::Implementation
