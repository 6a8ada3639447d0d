// The script-folder unit: the scripting switch and the compiled-script folder.
#include <support/FrameworkMessages.hpp>

#include <optira/Framework/Implementation/ScriptFolder.hpp>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <plix/Scripting/PalUtils.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/PalUtils.hpp>

namespace Zorvex::Optira::Framework::Implementation {

namespace {

const char* const kScriptBinFolder = "QuillmetScriptBin";

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Accepts the folder only when it is a directory (not a link) owned by us
// that no one else can reach.
void CheckPrivateDirectory(const std::string& path)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw ScriptException(Support::RkScriptDirectoryNotCreated);
    }
}

} // namespace

bool IsScriptingEnabled()
{
    return PalUtils::GetConfigurationString("ZorScript", "Disable", "False", "Quillmet.INI") == "False";
}

std::string GetScriptBinDirectory()
{
    std::string path = Plix::Implementation::Internal::PalUtils::GetTmpPath();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += kScriptBinFolder;

    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // Another process of ours may create it first (EEXIST): the check below decides.
        if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            const int error = errno;
            throw std::filesystem::filesystem_error("create_directory(p): invalid argument", path,
                                                    std::error_code(error, std::generic_category()));
        }
    }
    CheckPrivateDirectory(path);
    return path;
}

} // namespace Zorvex::Optira::Framework::Implementation
