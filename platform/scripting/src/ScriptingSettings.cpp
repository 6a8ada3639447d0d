/*
 * Holds the process-wide settings for where the managed assemblies and the C# compiler are found.
 * Values set by code win over the defaults, and the getters work out the answer on each call, so a
 * change applies from the next one.
 */
#include <plix/Scripting/ScriptingSettings.hpp>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace Zorvex::Plix::Scripting {
namespace {

constexpr const char* DefaultCompilerPath = "/usr/bin/mcs";

// Guards both overrides; the getters return copies, which stay valid after the lock is released.
std::mutex settingsMutex;
std::string managedDirectoryOverride;
std::string compilerPathOverride;

// Directory holding this shared library, resolved through the loader.
std::string LibraryDirectory() {
    Dl_info info{};
    // Asks the loader which file contains this very function. An empty result means it could not
    // tell.
    if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string file = info.dli_fname;
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved) != nullptr) {
        file = resolved;
    }
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/usr/lib/libx.so" gives "/usr/lib"; a file directly under the root gives "/".
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

} // namespace

// An empty string removes the override.
void SetManagedAssemblyDirectory(std::string directory) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    managedDirectoryOverride = std::move(directory);
}

std::string ManagedAssemblyDirectory() {
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        if (!managedDirectoryOverride.empty()) {
            return managedDirectoryOverride;
        }
    }
    const char* fromEnvironment = std::getenv("ZORVEX_MANAGED_DIR");
    // A relative value is ignored and the search falls through to the library's own directory.
    if (fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        return fromEnvironment;
    }
    const std::string libraryDirectory = LibraryDirectory();
    if (libraryDirectory.empty()) {
        // Last resort, relative to the current working directory.
        return "managed";
    }
    return libraryDirectory == "/" ? std::string("/managed") : libraryDirectory + "/managed";
}

void SetCompilerPath(std::string path) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    compilerPathOverride = std::move(path);
}

std::string CompilerPath() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return compilerPathOverride.empty() ? std::string(DefaultCompilerPath) : compilerPathOverride;
}

} // namespace Zorvex::Plix::Scripting
