#pragma once

#include <string>

#include <optira/Framework/Implementation/ScriptConstants.hpp>

namespace Zorvex::Optira::Framework::Implementation {

// The C# text every new tool-block script starts from; the same for every language.
std::string GetDefaultScriptSource(ScriptLanguageConstants language);

// A user script: the default script's lines up to the opening of its partial
// class `Script`, then `members` as that class's body, then `generatedRegion`
// (from "#region auto-generated" on; empty: the default script's region).
std::string SpliceUserScript(const std::string& members, const std::string& generatedRegion = std::string());

} // namespace Zorvex::Optira::Framework::Implementation
