#pragma once

#include <plix/Scripting/DotNetRoslynCompileParams.hpp>
#include <plix/Scripting/DotNetRoslynCompileResult.hpp>
#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting {

// Compiles C# sources to library assemblies with the compiler at CompilerPath().
class ZORVEX_PLIX_SCRIPTING_API DotNetRoslynAccess {
public:
    DotNetRoslynAccess();

    // Writes <binPath>/<name>.cs and builds <binPath>/<name>.dll. Diagnostics and success go to
    // `result` (replaced). Compile errors are a failed result; throws BaseException when the files
    // cannot be created (a file of either name already exists) or the compiler cannot be started.
    void BuildManagedAssembly(const DotNetRoslynCompileParams& params, DotNetRoslynCompileResult& result);
};

} // namespace Zorvex::Plix::Scripting
