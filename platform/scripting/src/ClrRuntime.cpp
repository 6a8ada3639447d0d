#include <plix/Scripting/ClrRuntime.hpp>

#include <plix/BaseException.hpp>
#include <plix/Scripting/ScriptingSettings.hpp>

#include "MonoRuntime.hpp"

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/threads.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Zorvex::Plix::Scripting {
namespace {

std::mutex startMutex;
// Set last, with release order, so a thread that reads true with acquire can skip startMutex and
// still see a finished start.
std::atomic<bool> started{false};
// Guarded by startMutex. Once non-empty, later calls throw the same text instead of trying to
// start again.
std::string startFailure;

std::mutex searchMutex;
std::vector<std::string> searchDirectories;

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An empty result means the path could not be resolved; OpenAssembly then skips its comparison.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Copies the list under the lock, so the file checks and loads that follow run without holding
// searchMutex. The managed directory goes last and thus loses to added directories.
std::vector<std::string> AssemblySearchDirectories() {
    std::vector<std::string> directories;
    {
        std::lock_guard<std::mutex> lock(searchMutex);
        directories = searchDirectories;
    }
    directories.push_back(ManagedAssemblyDirectory());
    return directories;
}

// Resolves references by name to <dir>/<Name>.dll in our directories before the default lookup.
MonoAssembly* PreloadFromSearchDirectories(MonoAssemblyName* name, char** /*assembliesPath*/, void* /*data*/) {
    const char* simpleName = mono_assembly_name_get_name(name);
    if (simpleName == nullptr || simpleName[0] == '\0') {
        return nullptr;
    }
    for (const std::string& directory : AssemblySearchDirectories()) {
        const std::string candidate = directory + "/" + simpleName + ".dll";
        // A missing file, or one that fails to open below, moves the search to the next directory.
        // The final null lets Mono continue with its own lookup.
        if (!IsRegularFile(candidate)) {
            continue;
        }
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        if (MonoAssembly* assembly = mono_assembly_open(candidate.c_str(), &status)) {
            return assembly;
        }
    }
    return nullptr;
}

void StartRuntime() {
    std::lock_guard<std::mutex> lock(startMutex);
    if (started.load(std::memory_order_acquire)) {
        return;
    }
    if (!startFailure.empty()) {
        throw BaseException(startFailure);
    }
    if (mono_get_root_domain() == nullptr) {
        // Symbol files are read with each assembly: managed stack traces name files and lines.
        mono_debug_init(MONO_DEBUG_FORMAT_MONO);
        mono_config_parse(nullptr);
        mono_install_assembly_preload_hook(&PreloadFromSearchDirectories, nullptr);
        if (mono_jit_init_version("Zorvex.Plix.Scripting", "v4.0.30319") == nullptr) {
            startFailure = "Cannot start the Mono runtime";
            throw BaseException(startFailure);
        }
    } else {
        // Someone else in the process started the runtime: share it.
        mono_install_assembly_preload_hook(&PreloadFromSearchDirectories, nullptr);
    }
    started.store(true, std::memory_order_release);
}

// The runtime takes its thread suspend policy from the environment when it starts. Preemptive
// suspension makes native-to-managed transitions cheaper. It is set while the library loads, before
// the host's own code, and so any thread of the host, runs; a value the host set stays.
__attribute__((constructor)) void SetThreadSuspendPolicy() { ::setenv("MONO_THREADS_SUSPEND", "preemptive", 0); }

// Larger files are refused before they are read.
constexpr off_t kMaxAssemblyFileSize = 256 * 1024 * 1024;

// The bytes of the regular file `name` of the directory; nothing when there is no such file. A link, a
// file of another kind or one too large is refused: `path` names it in the message.
std::optional<std::vector<char>> ReadFileAt(int directory, const std::string& name, const std::string& path) {
    // O_NONBLOCK: a fifo planted under the name cannot block the open.
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        const std::string reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        throw BaseException("Cannot load managed assembly '" + path + "': " + reason);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw BaseException("Cannot load managed assembly '" + path + "': " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw BaseException("Cannot load managed assembly '" + path + "': not a regular file");
    }
    if (info.st_size > kMaxAssemblyFileSize) {
        throw BaseException("Cannot load managed assembly '" + path + "': larger than " +
                            std::to_string(kMaxAssemblyFileSize) + " bytes");
    }
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw BaseException("Cannot load managed assembly '" + path + "': " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::string FinalComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex loadedMutex;
// Assemblies read through a directory, by the path that names them: each is loaded once.
std::map<std::string, MonoAssembly*> loadedFromDirectory;
// Symbol bytes handed to the runtime, kept as long as their assemblies: for the life of the process.
std::vector<std::vector<char>> keptSymbols;

} // namespace

namespace Detail {

MonoDomain* AttachedRootDomain() {
    if (!started.load(std::memory_order_acquire)) {
        StartRuntime();
    }
    MonoDomain* domain = mono_get_root_domain();
    // Done on each call because the caller may be a new native thread; for a thread already
    // attached it changes nothing.
    mono_thread_attach(domain);
    return domain;
}

MonoAssembly* OpenAssembly(const std::string& path) {
    MonoDomain* domain = AttachedRootDomain();
    if (!IsRegularFile(path)) {
        throw BaseException("Managed assembly not found: '" + path + "'");
    }
    MonoAssembly* assembly = mono_domain_assembly_open(domain, path.c_str());
    if (assembly == nullptr) {
        throw BaseException("Cannot load managed assembly '" + path + "'");
    }
    // The runtime answers with an assembly already loaded under the same name, whatever the file.
    const char* loadedFile = mono_image_get_filename(mono_assembly_get_image(assembly));
    if (loadedFile != nullptr) {
        // Resolved paths are compared so that two spellings or a symbolic link to one file, such
        // as /x/a.dll and /x/../x/a.dll, do not count as a conflict.
        const std::string requested = RealPath(path);
        const std::string loaded = RealPath(loadedFile);
        if (!requested.empty() && !loaded.empty() && requested != loaded) {
            throw BaseException("Cannot load managed assembly '" + path + "': an assembly of the same name is "
                                "already loaded from '" + loadedFile + "' (each build needs a unique name)");
        }
    }
    return assembly;
}

MonoAssembly* OpenAssemblyAt(int directory, const std::string& path) {
    AttachedRootDomain();
    const std::lock_guard<std::mutex> lock(loadedMutex);
    const auto loaded = loadedFromDirectory.find(path);
    if (loaded != loadedFromDirectory.end()) {
        return loaded->second;
    }
    const std::string fileName = FinalComponent(path);
    std::optional<std::vector<char>> bytes = ReadFileAt(directory, fileName, path);
    if (!bytes) {
        throw BaseException("Managed assembly not found: '" + path + "'");
    }
    // The symbols come from the same directory; without them the load would look for them by path.
    std::optional<std::vector<char>> symbols = ReadFileAt(directory, fileName + ".mdb", path + ".mdb");

    MonoImageOpenStatus status = MONO_IMAGE_OK;
    // The runtime keeps its own copy of the bytes; the path names the image, one per compiled file.
    MonoImage* image = mono_image_open_from_data_with_name(bytes->data(), static_cast<uint32_t>(bytes->size()), 1,
                                                           &status, 0, path.c_str());
    if (image == nullptr || status != MONO_IMAGE_OK) {
        throw BaseException("Cannot load managed assembly '" + path + "'");
    }
    if (symbols && !symbols->empty()) {
        // Before the assembly loads: the load then finds these and looks for no file.
        keptSymbols.push_back(std::move(*symbols));
        const std::vector<char>& kept = keptSymbols.back();
        mono_debug_open_image_from_memory(image, reinterpret_cast<const mono_byte*>(kept.data()),
                                          static_cast<int>(kept.size()));
    }
    MonoAssembly* assembly = mono_assembly_load_from_full(image, path.c_str(), &status, 0);
    if (assembly == nullptr) {
        mono_image_close(image);
        throw BaseException("Cannot load managed assembly '" + path + "'");
    }
    // The runtime answers with an assembly already loaded under the same name, whatever the image.
    if (mono_assembly_get_image(assembly) != image) {
        const char* loadedFile = mono_image_get_filename(mono_assembly_get_image(assembly));
        throw BaseException("Cannot load managed assembly '" + path + "': an assembly of the same name is "
                            "already loaded from '" + (loadedFile != nullptr ? loadedFile : "?") +
                            "' (each build needs a unique name)");
    }
    loadedFromDirectory.emplace(path, assembly);
    return assembly;
}

std::string DescribeException(MonoObject* exception) {
    if (exception == nullptr) {
        return "unknown managed exception";
    }
    MonoObject* nested = nullptr;
    // The managed ToString may throw as well; that exception lands in nested, and the class name
    // is used instead.
    MonoString* text = mono_object_to_string(exception, &nested);
    if (text != nullptr && nested == nullptr) {
        char* utf8 = mono_string_to_utf8(text);
        if (utf8 != nullptr) {
            std::string described(utf8);
            mono_free(utf8);
            return described;
        }
    }
    MonoClass* klass = mono_object_get_class(exception);
    const std::string nameSpace = mono_class_get_namespace(klass);
    return nameSpace.empty() ? std::string(mono_class_get_name(klass)) : nameSpace + "." + mono_class_get_name(klass);
}

} // namespace Detail

void ClrRuntime::EnsureRuntime() { Detail::AttachedRootDomain(); }

void ClrRuntime::AttachCurrentThread() { Detail::AttachedRootDomain(); }

void* ClrRuntime::LoadAssembly(const std::string& path) { return Detail::OpenAssembly(path); }

void ClrRuntime::AddAssemblySearchDirectory(const std::string& directory) {
    if (directory.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(searchMutex);
    // Compares exact text, so /a and /a/ are both kept. The order of adding is the order of
    // searching.
    if (std::find(searchDirectories.begin(), searchDirectories.end(), directory) == searchDirectories.end()) {
        searchDirectories.push_back(directory);
    }
}

void ClrRuntime::RegisterInternalCall(const char* managedName, const void* function) {
    // Checked before the runtime is touched, so a bad call does not start it.
    if (managedName == nullptr || managedName[0] == '\0' || function == nullptr) {
        throw BaseException("RegisterInternalCall needs a managed method name and a function");
    }
    Detail::AttachedRootDomain();
    mono_add_internal_call(managedName, function);
}

} // namespace Zorvex::Plix::Scripting
