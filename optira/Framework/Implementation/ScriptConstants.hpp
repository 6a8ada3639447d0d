#pragma once

#include <cstdint>

namespace Zorvex::Optira::Framework::Implementation {

// Kind of a compiler message.
enum class ScriptCompileMessageKindConstants : std::int32_t { Hidden = 0, Info = 1, Warn = 2, Error = 3 };

// Language of a script's source. Every source is compiled as C#.
enum class ScriptLanguageConstants : std::int32_t { CSharp = 0, VisualBasic = 1, Python = 2 };

// Build mode of a script; any value other than Release counts as Debug.
enum class ScriptBuildModeConstants : std::int32_t { Release = 0, Debug = 1 };

} // namespace Zorvex::Optira::Framework::Implementation
