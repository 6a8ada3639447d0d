// The script-folder unit: the scripting switch and the compiled-script folder.
#include <support/FrameworkMessages.hpp>

#include <optira/Framework/Implementation/ScriptFolder.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <plix/Scripting/PalUtils.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/PalUtils.hpp>

namespace Zorvex::Optira::Framework::Implementation {

namespace {

const char* const kScriptBinFolder = "QuillmetScriptBin";

// Throws the folder error with the reason nested inside it.
[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    // Thrown and caught at once, because throw_with_nested attaches the exception that is being
    // handled at that moment.
    try {
        throw OptiraException("The script folder '" + path + "' " + why);
    } catch (const OptiraException&) {
        std::throw_with_nested(ScriptException(Support::RkScriptDirectoryNotCreated));
    }
}

[[noreturn]] void RefuseForSystemError(const std::string& path, const std::string& what, int error)
{
    Refuse(path, what + ": " + std::strerror(error));
}

std::string OctalMode(mode_t mode)
{
    // The mask leaves at most four octal digits, so they fit with the terminator: a folder with
    // rwxr-xr-x gives "0755".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Opens the folder and accepts it only when it is a directory (not a link)
// owned by us that no one else can reach.
ScriptBinDirectory OpenPrivateDirectory(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since the lstat below may overwrite errno. That call only picks a clearer
        // reason; the folder is refused either way.
        const int error = errno;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) {
            if (S_ISLNK(status.st_mode)) {
                Refuse(path, "is a symbolic link");
            }
            if (!S_ISDIR(status.st_mode)) {
                Refuse(path, "is not a directory");
            }
        }
        RefuseForSystemError(path, "cannot be opened", error);
    }
    // From here the holder owns the descriptor, so a refusal below also closes it.
    ScriptBinDirectory held(path, fd);
    struct stat status {};
    // Examines the open descriptor and not the path, so the folder that is checked is the one that
    // is returned.
    if (::fstat(fd, &status) != 0) {
        RefuseForSystemError(path, "cannot be examined", errno);
    }
    if (status.st_uid != ::geteuid()) {
        Refuse(path, "is owned by another user (user id " + std::to_string(status.st_uid) + ")");
    }
    // Mode 0700 passes; 0750 is refused because the group may read and enter.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        Refuse(path, "is open to group or others (mode " + OctalMode(status.st_mode) + ")");
    }
    return held;
}

} // namespace

ScriptBinDirectory::ScriptBinDirectory(std::string path, int descriptor) noexcept
    : path_(std::move(path)), descriptor_(descriptor)
{
}

// The source is left with -1, so the descriptor is closed once, by the new holder.
ScriptBinDirectory::ScriptBinDirectory(ScriptBinDirectory&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1))
{
}

ScriptBinDirectory::~ScriptBinDirectory()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool IsScriptingEnabled()
{
    // The comparison is exact: "false" or an empty value turns scripting off.
    return PalUtils::GetConfigurationString("ZorScript", "Disable", "False", "Quillmet.INI") == "False";
}

ScriptBinDirectory OpenScriptBinDirectory()
{
    std::string path = Plix::Implementation::Internal::PalUtils::GetTmpPath();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += kScriptBinFolder;

    struct stat status {};
    // lstat does not follow links, so even a dangling link counts as present and goes on to the
    // check, which refuses it.
    if (::lstat(path.c_str(), &status) != 0) {
        // Another process of ours may create it first (EEXIST): the check below decides.
        if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            RefuseForSystemError(path, "cannot be created", errno);
        }
    }
    return OpenPrivateDirectory(path);
}

// The holder dies on return and closes the folder; the caller gets just a copy of the path. A
// missing folder is created, and a refusal is thrown, as in OpenScriptBinDirectory.
std::string GetScriptBinDirectory() { return OpenScriptBinDirectory().Path(); }

} // namespace Zorvex::Optira::Framework::Implementation
