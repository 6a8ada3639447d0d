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

// The same for the output of compiling `source`, which the compiler names `printedFile`: its
// messages name `sourceFile` instead, and a column past the end of its line becomes the place
// just after the line.
ZORVEX_PLIX_SCRIPTING_API void ParseCompilerOutput(const std::string& output, const std::string& printedFile,
                                                   const std::string& sourceFile, const std::string& source,
                                                   DotNetRoslynCompileResult& result);

} // namespace Zorvex::Plix::Scripting::Detail
