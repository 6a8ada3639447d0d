#pragma once

#include <string>

#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting {

// Low-level runtime services for libraries that talk to managed code.
// Every function starts the runtime if needed and attaches the calling thread.
class ZORVEX_PLIX_SCRIPTING_API ClrRuntime {
public:
    ClrRuntime() = delete;

    // Same as DotNetClrAccess::Init. Throws BaseException when the runtime cannot start.
    static void EnsureRuntime();

    // Makes the calling thread known to the runtime (cheap when it already is).
    static void AttachCurrentThread();

    // Loads an assembly by file path (with extension); returns the runtime's MonoAssembly*.
    // An assembly whose name is already loaded from another file is rejected with BaseException.
    static void* LoadAssembly(const std::string& path);

    // Adds a directory where the runtime looks for referenced assemblies (<dir>/<Name>.dll),
    // searched before ManagedAssemblyDirectory().
    static void AddAssemblySearchDirectory(const std::string& directory);

    // Binds a managed `extern` method marked MethodImplOptions.InternalCall to a native function.
    // managedName is "Namespace.Class::Method" (optionally with a "(type,type)" signature).
    static void RegisterInternalCall(const char* managedName, const void* function);
};

} // namespace Zorvex::Plix::Scripting
