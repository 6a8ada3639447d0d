#pragma once

// Text handling around the C# compiler: `#r` lines and diagnostics. Internal to the library.

#include <string>
#include <vector>

#include <plix/Scripting/DotNetRoslynCompileResult.hpp>
#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting::Detail {

struct ScriptReferences {
    std::string source;                  // the source with each `#r` line made empty
    std::vector<std::string> references; // the quoted names, in order
};

// Takes the `#r "X"` lines that open the source (blank lines may come between them).
ZORVEX_PLIX_SCRIPTING_API ScriptReferences ExtractReferences(const std::string& source);

// Appends the diagnostic on one compiler output line to `result`; false when it is none.
ZORVEX_PLIX_SCRIPTING_API bool ParseCompilerLine(const std::string& line, DotNetRoslynCompileResult& result);

// Appends every diagnostic of a whole compiler output.
ZORVEX_PLIX_SCRIPTING_API void ParseCompilerOutput(const std::string& output, DotNetRoslynCompileResult& result);

} // namespace Zorvex::Plix::Scripting::Detail
