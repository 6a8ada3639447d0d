/*
 * Compiles a C# script into a DLL by running an external compiler process and turning what it
 * prints into messages on the result. BuildManagedAssembly checks the name, opens the output
 * directory, separates the references from the source text, writes the source file, starts the
 * compiler in that directory and then parses its output. The helpers in the unnamed namespace do
 * the file and process work on the same directory descriptor. Failing to prepare or start the
 * compile throws BaseException, while a compiler that ran and failed is reported through Error
 * messages and a false success flag.
 */
#include <plix/Scripting/DotNetRoslynAccess.hpp>

#include <plix/BaseException.hpp>
#include <plix/Scripting/PalUtils.hpp>
#include <plix/Scripting/ScriptingSettings.hpp>

#include "CompilerText.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// POSIX leaves this declaration to the program; RunProcess passes it on so that the compiler
// inherits the host's environment.
extern char** environ;

namespace Zorvex::Plix::Scripting {
namespace {

using Implementation::Internal::PalUtils;

std::string ErrnoText(int error) { return std::strerror(error); }

// Uses stat, so a symbolic link to a regular file counts too. The descriptor-based variant below
// does not follow links.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    // Takes ownership of the descriptor; a negative value means there is nothing to close.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, and by then the number could belong to another
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Looks at the entry itself, so a dangling symbolic link also counts as existing.
bool ExistsAt(int directory, const std::string& name) {
    struct stat info {};
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsRegularFileAt(int directory, const std::string& name) {
    struct stat info {};
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Creates the directory and its missing parents (mode 0700).
void CreateDirectories(const std::string& path) {
    // The search starts at pos + 1, so a leading slash never yields an empty prefix. For "/a/b"
    // the prefixes are "/a" and then "/a/b"; the last round has pos == npos, which makes substr
    // return the whole path and ends the loop.
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty() || ::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) {
            continue;
        }
        throw BaseException("Cannot create directory '" + prefix + "': " + ErrnoText(errno));
    }
    // EEXIST above is also reported when a plain file has that name, so the final path still has
    // to be checked for being a directory.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw BaseException("Compile output path '" + path + "' is not a directory");
    }
}

// The name becomes the base of the ".cs" and ".dll" entries. A slash would lead out of the output
// directory, and an embedded NUL would cut the name short in the system calls.
void ValidateName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw BaseException("Invalid assembly name '" + name + "': it must be a plain file name");
    }
}

// Writes a new file `name` in `directory` (`path` names it in errors); fails when any file of
// that name already exists.
void WriteNewFile(int directory, const std::string& name, const std::string& path, const std::string& content) {
    // O_EXCL makes the existence check and the creation one step, so an existing file is never
    // truncated or written to.
    const int fd = ::openat(directory, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw BaseException("Cannot write script source: '" + path + "' already exists");
        }
        throw BaseException("Cannot create script source '" + path + "': " + ErrnoText(error));
    }
    size_t written = 0;
    // write may accept fewer bytes than asked, so the loop goes on from the count reached so far.
    // An interrupted call is repeated, and empty content skips the loop and leaves an empty file.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            throw BaseException("Cannot write script source '" + path + "': " + ErrnoText(error));
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) {
        throw BaseException("Cannot write script source '" + path + "': " + ErrnoText(errno));
    }
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size test has to come first: with a shorter text the unsigned subtraction would wrap
    // around.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Absolute path of a referenced assembly found in the search directories, else the name unchanged.
std::string ResolveReference(const std::string& name, const std::vector<std::string>& directories) {
    if (name.empty() || name[0] == '/') {
        return name;
    }
    std::vector<std::string> candidates{name};
    if (!EndsWith(name, ".dll") && !EndsWith(name, ".exe")) {
        candidates.push_back(name + ".dll");
    }
    // Directory order outranks candidate order. For "Foo" with directories A and B the attempts
    // are A/Foo, A/Foo.dll, B/Foo, B/Foo.dll, and the first regular file wins.
    for (const std::string& directory : directories) {
        for (const std::string& candidate : candidates) {
            const std::string path = JoinPath(directory, candidate);
            if (!IsRegularFile(path)) {
                continue;
            }
            // The compiler runs in another working directory, where a relative search path would
            // point elsewhere, hence the absolute form. If realpath fails, the joined path is used
            // as it is.
            char resolved[PATH_MAX];
            return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
        }
    }
    return name;
}

struct ProcessOutcome {
    int exitStatus = -1; // -1 when the process did not exit normally
    // A clause such as "it exited with status 1", which the caller appends to its own error text.
    std::string description;
    std::string output;
};

// Ties the spawn action list to a scope, so that it is destroyed on an exception too.
// SpawnAttributes does the same for the attributes.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Runs `arguments[0]` directly (no shell) inside `directory` with stdout and stderr captured
// through one pipe.
ProcessOutcome RunProcess(const std::vector<std::string>& arguments, int directory) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copies made by dup2 below
    // do not carry the flag and stay open as its stdout and stderr.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw BaseException("Cannot create a pipe for the C# compiler: " + ErrnoText(errno));
    }

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDERR_FILENO);
    // Changes the directory in the child alone; the host's working directory is shared by all its
    // threads and must not move.
    posix_spawn_file_actions_addfchdir_np(actions.get(), directory);

    // The child starts with default signal handling and an empty mask, whatever the host set.
    SpawnAttributes attributes;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes.get(), &signals);
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so these two are taken out of the
    // full set.
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(attributes.get(), &signals);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Holds borrowed pointers into `arguments`, which must stay unchanged until the spawn call
    // returns. The extra slot is for the terminating null pointer.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno. The parent's write end is
    // closed right afterwards, because while it is open the read loop would never see the end of
    // the output.
    const int spawnError = posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ);
    ::close(fds[1]);
    if (spawnError != 0) {
        ::close(fds[0]);
        throw BaseException("Cannot start the C# compiler '" + arguments[0] + "': " + ErrnoText(spawnError));
    }

    ProcessOutcome outcome;
    char buffer[4096];
    // The output is drained before waiting for the process: a child blocked on a full pipe would
    // never exit. Zero bytes means that every write end is closed.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            outcome.output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);

    int status = 0;
    pid_t waited = -1;
    // Collects the exit status, which also keeps the child from staying behind as a zombie; a wait
    // interrupted by a signal is repeated.
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        outcome.description = "its exit status is unknown (" + ErrnoText(errno) + ")";
    } else if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
        outcome.description = "it exited with status " + std::to_string(outcome.exitStatus);
    } else if (WIFSIGNALED(status)) {
        outcome.description = "it was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return outcome;
}

bool HasError(const DotNetRoslynCompileResult& result) {
    const auto& kinds = result.MessagesKinds();
    return std::find(kinds.begin(), kinds.end(), DotNetRoslynCompileMessageKindConstants::Error) != kinds.end();
}

std::string TrimOutput(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // The limit applies after trailing blanks and line ends are gone: 2500 remaining characters
    // become the first 2000 plus "...".
    constexpr size_t limit = 2000;
    if (text.size() > limit) {
        text = text.substr(0, limit) + "...";
    }
    return text;
}

} // namespace

DotNetRoslynAccess::DotNetRoslynAccess() = default;

void DotNetRoslynAccess::BuildManagedAssembly(const DotNetRoslynCompileParams& params,
                                              DotNetRoslynCompileResult& result) {
    // Cleared before anything can throw, so a reused result object does not keep messages from an
    // earlier compile.
    result = DotNetRoslynCompileResult();
    ValidateName(params.Name());

    const std::string binPath = params.BinPath().empty() ? PalUtils::GetTmpPath() : params.BinPath();
    int directoryFd = -1;
    if (params.BinDirectoryDescriptor() >= 0) {
        // Works on a duplicate, so closing it at the end leaves the caller's descriptor open. In
        // this branch binPath is not created or opened; it serves for the paths shown in messages.
        directoryFd = ::fcntl(params.BinDirectoryDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (directoryFd < 0) {
            throw BaseException("Cannot use the compile output directory of '" + binPath + "': " + ErrnoText(errno));
        }
    } else {
        CreateDirectories(binPath);
        directoryFd = ::open(binPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directoryFd < 0) {
            throw BaseException("Cannot open compile output directory '" + binPath + "': " + ErrnoText(errno));
        }
    }
    // From here on every file is reached through the directory opened once, never by its path.
    const Descriptor directory(directoryFd);
    const std::string sourceName = params.Name() + ".cs";
    const std::string assemblyName = params.Name() + ".dll";
    const std::string sourcePath = JoinPath(binPath, sourceName);
    const std::string assemblyPath = JoinPath(binPath, assemblyName);
    // Checked before compiling because the success test below looks for this very file; an older
    // one would pass for fresh output.
    if (ExistsAt(directory.get(), assemblyName)) {
        throw BaseException("Cannot build assembly: '" + assemblyPath + "' already exists");
    }

    const Detail::ScriptReferences script = Detail::ExtractReferences(params.Source());
    std::vector<std::string> searchDirectories = params.ReferencePaths();
    // Goes last, so the caller's reference paths take precedence over it.
    searchDirectories.push_back(ManagedAssemblyDirectory());

    std::vector<std::string> references;
    for (const std::string& name : script.references) {
        references.push_back(ResolveReference(name, searchDirectories));
    }
    // The caller's own references are appended without being resolved against the search
    // directories.
    references.insert(references.end(), params.References().begin(), params.References().end());

    WriteNewFile(directory.get(), sourceName, sourcePath, script.source);

    // Symbols in both modes: a managed exception then names the script's file and line.
    std::vector<std::string> arguments{CompilerPath(), "-nologo", "-target:library", "-langversion:7.2",
                                       "-codepage:utf8", "-debug"};
    if (params.BuildMode() == DotNetRoslynBuildModeConstants::Debug) {
        arguments.emplace_back("-optimize-");
    } else {
        arguments.emplace_back("-optimize+");
    }
    // The compiler runs inside the output directory; the host's directory stays searchable.
    char hostDirectory[PATH_MAX];
    // The compiler splits the -lib value at commas, so a directory with a comma in its name is
    // left out, as is one that cannot be determined.
    if (::getcwd(hostDirectory, sizeof hostDirectory) != nullptr && std::strchr(hostDirectory, ',') == nullptr) {
        arguments.push_back(std::string("-lib:") + hostDirectory);
    }
    // "./" keeps a name that starts with '-' from reading as an option.
    const std::string localSource = "./" + sourceName;
    arguments.push_back("-out:./" + assemblyName);
    std::vector<std::string> seen;
    for (const std::string& reference : references) {
        // Repeated references are dropped by exact text and the first occurrence keeps its place.
        if (std::find(seen.begin(), seen.end(), reference) == seen.end()) {
            seen.push_back(reference);
            arguments.push_back("-r:" + reference);
        }
    }
    arguments.push_back(localSource);

    const ProcessOutcome outcome = RunProcess(arguments, directory.get());
    // Receives both names of the source: the local one given to the compiler and the full path for
    // the caller.
    Detail::ParseCompilerOutput(outcome.output, localSource, sourcePath, script.source, result);

    const bool produced = IsRegularFileAt(directory.get(), assemblyName);
    // Exit status 0 alone is not enough; the assembly must also be there as a regular file.
    result.setCompileSuccess(outcome.exitStatus == 0 && produced);
    // Makes sure that a failed compile carries at least one Error. With exit status 1 and no
    // parsed error the text reads "The C# compiler failed: it exited with status 1: " followed by
    // the trimmed output; -1 stands for no line and column.
    if (!result.CompileSuccess() && !HasError(result)) {
        std::string text = outcome.exitStatus == 0
                               ? "The C# compiler did not produce '" + assemblyPath + "'"
                               : "The C# compiler failed: " + outcome.description;
        const std::string output = TrimOutput(outcome.output);
        if (!output.empty()) {
            text += ": " + output;
        }
        result.AddMessage(DotNetRoslynCompileMessageKindConstants::Error, text, -1, -1, std::string(), sourcePath);
    }
}

} // namespace Zorvex::Plix::Scripting
