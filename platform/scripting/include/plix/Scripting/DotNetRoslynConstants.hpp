/*
 * Numbers the build modes and the diagnostic severities, which rise from Hidden to Error.
 */
#pragma once

#include <cstdint>

namespace Zorvex::Plix::Scripting {

enum class DotNetRoslynBuildModeConstants : int32_t { Release = 0, Debug = 1 };

enum class DotNetRoslynCompileMessageKindConstants : int32_t { Hidden = 0, Info = 1, Warn = 2, Error = 3 };

} // namespace Zorvex::Plix::Scripting
