#pragma once

#include <string>
#include <vector>

#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting {

// Native entry point bound by CreateManagedDelegate; -1 when the managed code throws.
using ManagedEntryPoint = int (*)(void* arg, int length);

// Access to the process-wide embedded Mono runtime.
class ZORVEX_PLIX_SCRIPTING_API DotNetClrAccess {
public:
    DotNetClrAccess();

    // Starts the runtime once per process; later calls only attach the calling thread.
    void Init();

    // Loads <assemblyPath>.dll, finds `static int methodName(IntPtr, int)` in typeName
    // ("Namespace.Class") and stores a native pointer of type ManagedEntryPoint in *slot.
    // The pointer stays valid for the life of the process and may be called from any thread.
    // Throws BaseException on every failure.
    void CreateManagedDelegate(const std::string& assemblyPath, const std::string& typeName,
                               const std::string& methodName, void** slot);
    // The same for several methods of one type, loading the assembly once: slots[i] receives
    // methodNames[i]. On failure no slot is written.
    void CreateManagedDelegates(const std::string& assemblyPath, const std::string& typeName,
                                const std::vector<std::string>& methodNames, void** slots);
    // The same, reading the assembly through directoryDescriptor, a directory held open: its file
    // "<last part of assemblyPath>.dll", with the ".dll.mdb" symbols beside it when there are any, is
    // read (not followed when it is a link) and loaded from memory under the name <assemblyPath>.dll,
    // whatever that path names by now. Each name is loaded once per process. A negative descriptor
    // loads by the path as above.
    void CreateManagedDelegates(int directoryDescriptor, const std::string& assemblyPath, const std::string& typeName,
                                const std::vector<std::string>& methodNames, void** slots);
};

} // namespace Zorvex::Plix::Scripting
