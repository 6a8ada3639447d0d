/*
 * Compiles small C# sources into temporary folders, binds their static methods to native function
 * pointers through DotNetClrAccess, and calls those pointers to see which code really ran. The
 * usual path is Build, which gives an assembly path without extension, then Bind or BindAt, then a
 * call whose return value and written integer are checked. The managed runtime and the assemblies
 * loaded into it are shared by the whole process, so assembly names come from UniqueName: a name
 * loaded from one file cannot be loaded again from another. The last test stands apart and checks
 * an environment variable that has to be set before main.
 */
#include "ScriptingTestSupport.hpp"

#include <plix/BaseException.hpp>
#include <plix/Scripting/ClrRuntime.hpp>
#include <plix/Scripting/DotNetClrAccess.hpp>
#include <plix/Scripting/ScriptingSettings.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace ScriptingTest;
using Zorvex::Plix::BaseException;

// A script class with an instance Run beside the static entry point, as the product writes them.
const char* const ScriptSource = R"(#r "Zorvex.Plix.Scripting.Net.dll"
using System;
using System.Runtime.InteropServices;
namespace UserScript {
  public class Script {
    public bool Run(ref string message, ref int result) { message = "instance"; result = 7; return true; }
    public static int Run(IntPtr arg, int len) { Marshal.WriteInt32(arg, 1000 + len); return 0; }
    public static int Fail(IntPtr arg, int len) { throw new InvalidOperationException("boom"); }
    public static int Collect(IntPtr arg, int len) {
      GC.Collect();
      if (len == 1) GC.WaitForPendingFinalizers();
      return 5;
    }
    public static int Wrong(int arg, int len) { return 0; }
    public int Instance(IntPtr arg, int len) { return 0; }
    public static long Long(IntPtr arg, int len) { return 0; }
    public static int ByRef(ref IntPtr arg, int len) { return 0; }
  }
  public class Derived : Script { }
}
)";

// Each test gets its own folder, but not its own runtime. What one test loads is still loaded when
// the next one runs in the same process.
class ScriptingRuntimeTest : public ::testing::Test {
protected:
    // Compiles ScriptSource (or `source`) and returns the assembly path without extension.
    std::string Build(const std::string& source = ScriptSource) {
        // A fixed name would collide with an assembly loaded by an earlier test and fail with
        // "already loaded".
        const std::string name = UniqueName("Script");
        CompileOrFail(dir_.str(), name, source);
        return (dir_.path() / name).string();
    }

    // Failures come out as BaseException from CreateManagedDelegate, so a returned pointer means
    // the binding went through. The cast is valid only for methods of the shape `static int
    // (IntPtr, int)`; BindingFailuresThrow checks that other shapes are refused before a pointer
    // is handed out.
    static ManagedEntryPoint Bind(const std::string& assembly, const std::string& type, const std::string& method) {
        void* slot = nullptr;
        DotNetClrAccess().CreateManagedDelegate(assembly, type, method, &slot);
        return reinterpret_cast<ManagedEntryPoint>(slot);
    }

    TempDirectory dir_;
};

TEST_F(ScriptingRuntimeTest, BindsStaticEntryBesideInstanceRun) {
    const std::string assembly = Build();
    DotNetClrAccess access;
    access.Init();
    // Repeating Init must do no harm, and Bind below creates further DotNetClrAccess objects on
    // top of this one.
    access.Init();

    // Script has two methods called Run, so the binding must pick the static one by its signature.
    // Derived declares no Run itself, so there the inherited static method has to be found.
    for (const std::string type : {"UserScript.Script", "UserScript.Derived"}) {
        SCOPED_TRACE(type);
        const ManagedEntryPoint run = Bind(assembly, type, "Run");
        ASSERT_NE(run, nullptr);
        int value = 0;
        // The entry writes 1000 + len, so len 4 gives 1004. The instance Run would have produced 7
        // instead.
        EXPECT_EQ(run(&value, 4), 0);
        EXPECT_EQ(value, 1004);
    }
}

TEST_F(ScriptingRuntimeTest, ManagedExceptionBecomesMinusOne) {
    const std::string assembly = Build();
    const ManagedEntryPoint fail = Bind(assembly, "UserScript.Script", "Fail");
    // A managed exception must not unwind through native frames, so the caller sees -1 in its
    // place. The second call shows that the first exception left the entry point usable. The null
    // argument does no harm because Fail throws without touching it.
    EXPECT_EQ(fail(nullptr, 0), -1);
    EXPECT_EQ(fail(nullptr, 0), -1);

    // Another entry of the same assembly still works after the exceptions: 1000 + 1 is 1001.
    const ManagedEntryPoint run = Bind(assembly, "UserScript.Script", "Run");
    int value = 0;
    EXPECT_EQ(run(&value, 1), 0);
    EXPECT_EQ(value, 1001);
}

TEST_F(ScriptingRuntimeTest, BindingFailuresThrow) {
    const std::string assembly = Build();
    // One binding that must be refused, with a piece of text that shows it was refused for the
    // expected reason and not for some other one.
    struct FailureCase {
        std::string assembly;
        std::string type;
        std::string method;
        std::string expected; // found in the error text
    };
    // In order: an unknown type, a type name without its namespace, an unknown method, a first
    // parameter that is an int instead of a pointer, a method that is not static, a long return
    // value, a by-reference pointer, and a file that does not exist. The last one expects ".dll"
    // in the text although the path given has no extension, since the binding adds it.
    const std::vector<FailureCase> cases = {
        {assembly, "UserScript.Missing", "Run", "UserScript.Missing"},
        {assembly, "Script", "Run", "Type 'Script'"},
        {assembly, "UserScript.Script", "Missing", "Missing"},
        {assembly, "UserScript.Script", "Wrong", "Wrong"},
        {assembly, "UserScript.Script", "Instance", "(instance)"},
        {assembly, "UserScript.Script", "Long", "Long"},
        {assembly, "UserScript.Script", "ByRef", "ByRef"},
        {(dir_.path() / "NoSuchAssembly").string(), "UserScript.Script", "Run", "NoSuchAssembly.dll"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.type + "::" + c.method);
        void* slot = nullptr;
        try {
            DotNetClrAccess().CreateManagedDelegate(c.assembly, c.type, c.method, &slot);
            ADD_FAILURE() << "expected BaseException";
        } catch (const BaseException& error) {
            EXPECT_NE(error.ToString().find(c.expected), std::string::npos) << error.ToString();
        }
        // A refused binding leaves the caller's slot as it was, so a caller that starts with null
        // can't end up calling a half-bound pointer.
        EXPECT_EQ(slot, nullptr);
    }
    // Type and method are valid here, so the null slot address alone causes the exception.
    EXPECT_THROW(DotNetClrAccess().CreateManagedDelegate(assembly, "UserScript.Script", "Run", nullptr), BaseException);
}

TEST_F(ScriptingRuntimeTest, EntryPointsWorkFromOtherThreads) {
    const std::string assembly = Build();
    const ManagedEntryPoint run = Bind(assembly, "UserScript.Script", "Run");

    int calledValue = 0;
    // Starts at -2 because 0 means success and -1 a managed exception; a call that never stored
    // its result would stay recognisable.
    int calledResult = -2;
    std::thread caller([&] { calledResult = run(&calledValue, 4); });
    caller.join();
    EXPECT_EQ(calledResult, 0);
    EXPECT_EQ(calledValue, 1004);

    // Binding on a thread the runtime has not seen yet, then calling from several threads at once.
    ManagedEntryPoint collect = nullptr;
    std::string error;
    // An exception that leaves a thread function ends the process through std::terminate. The text
    // is therefore carried out in `error` and shown by the assertion after the join.
    std::thread binder([&] {
        try {
            collect = Bind(assembly, "UserScript.Script", "Collect");
        } catch (const BaseException& e) {
            error = e.ToString();
        }
    });
    binder.join();
    ASSERT_NE(collect, nullptr) << error;

    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by value because the loop changes it while the workers run. The other
        // captures are references to locals that outlive the threads, as the workers are joined
        // below.
        workers.emplace_back([&, i] {
            int value = 0;
            // Worker 3 must read back 1003 from its own `value`, so calls that mixed up their
            // arguments would be noticed. The collection then runs while other workers may still
            // be inside managed code; len 0 makes Collect skip the wait for finalizers.
            if (run(&value, i) == 0 && value == 1000 + i && collect(nullptr, 0) == 5) {
                ++ok;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(ok.load(), 4);
    // A full collection after those threads have ended (finalizers are awaited on one thread only:
    // the runtime can hang when several threads wait for them at once).
    EXPECT_EQ(collect(nullptr, 1), 5);
}

// Weighs the arguments differently so that a swapped order shows: (2, 3) gives 203, while (3, 2)
// would give 302.
int NativeAdd(int a, int b) { return a * 100 + b; }

TEST_F(ScriptingRuntimeTest, InternalCallsReachNativeCode) {
    // The name is namespace, type and method of the extern declaration in the C# source below. It
    // has to be registered before Run first calls Native.Add, or the runtime finds no native
    // function behind it.
    ClrRuntime::RegisterInternalCall("UserScript.Native::Add", reinterpret_cast<const void*>(&NativeAdd));
    const std::string assembly = Build(R"(
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
namespace UserScript {
  public static class Native {
    [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Add(int a, int b);
  }
  public class Script {
    public static int Run(IntPtr arg, int len) { Marshal.WriteInt32(arg, Native.Add(len, 3)); return 0; }
  }
}
)");
    const ManagedEntryPoint run = Bind(assembly, "UserScript.Script", "Run");
    int value = 0;
    EXPECT_EQ(run(&value, 2), 0);
    EXPECT_EQ(value, 203);
    // A missing name and a missing function are each refused on their own.
    EXPECT_THROW(ClrRuntime::RegisterInternalCall(nullptr, reinterpret_cast<const void*>(&NativeAdd)), BaseException);
    EXPECT_THROW(ClrRuntime::RegisterInternalCall("UserScript.Native::Add", nullptr), BaseException);
}

TEST_F(ScriptingRuntimeTest, ReferencedAssembliesLoadFromSearchDirectories) {
    // The library gets a folder of its own so that it does not lie beside the script assembly,
    // where it might be found without any search directory.
    TempDirectory libraryDir;
    const std::string library = UniqueName("Lib");
    CompileOrFail(libraryDir.str(), library,
                  "namespace Shared { public static class Answer { public static int Get() { return 42; } } }");

    DotNetRoslynCompileParams params;
    params.setName(UniqueName("Script"));
    params.setBinPath(dir_.str());
    // The reference path serves the compiler only. That the compile succeeds says nothing yet
    // about whether the runtime can find the library, which is what the next steps separate.
    params.addReferencePath(libraryDir.str());
    params.setSource("#r \"" + library + ".dll\"\n"
                     "using System; using System.Runtime.InteropServices;\n"
                     "namespace UserScript { public class Script {\n"
                     "  public static int Run(IntPtr arg, int len) { Marshal.WriteInt32(arg, Shared.Answer.Get()); return 0; }\n"
                     "} }\n");
    DotNetRoslynCompileResult result;
    DotNetRoslynAccess().BuildManagedAssembly(params, result);
    ASSERT_TRUE(result.CompileSuccess()) << Describe(result);
    const std::string assembly = (dir_.path() / params.Name()).string();

    // Without the directory the reference cannot be resolved when the entry runs.
    const ManagedEntryPoint run = Bind(assembly, "UserScript.Script", "Run");
    int value = 0;
    EXPECT_EQ(run(&value, 0), -1);

    ClrRuntime::AddAssemblySearchDirectory(libraryDir.str());
    // A new name makes the runtime load a new assembly. Under the old name the one already loaded
    // would answer, with its failed reference behind it.
    const std::string retry = UniqueName("Script");
    params.setName(retry);
    DotNetRoslynAccess().BuildManagedAssembly(params, result);
    ASSERT_TRUE(result.CompileSuccess()) << Describe(result);
    const ManagedEntryPoint retried = Bind((dir_.path() / retry).string(), "UserScript.Script", "Run");
    EXPECT_EQ(retried(&value, 0), 0);
    EXPECT_EQ(value, 42);
}

TEST_F(ScriptingRuntimeTest, SameAssemblyNameFromAnotherFileIsRejected) {
    const std::string name = UniqueName("Twice");
    TempDirectory other;
    // Both files are built from the same source under the same name, so the refusal below depends
    // on which file is meant and not on what the code does.
    CompileOrFail(dir_.str(), name, ScriptSource);
    CompileOrFail(other.str(), name, ScriptSource);

    // Binding the same file again is fine.
    for (int i = 0; i < 2; ++i) {
        int value = 0;
        EXPECT_EQ(Bind((dir_.path() / name).string(), "UserScript.Script", "Run")(&value, 2), 0);
        EXPECT_EQ(value, 1002);
    }
    try {
        Bind((other.path() / name).string(), "UserScript.Script", "Run");
        ADD_FAILURE() << "expected BaseException";
    } catch (const BaseException& error) {
        EXPECT_NE(error.ToString().find("already loaded"), std::string::npos) << error.ToString();
    }
    // LoadAssembly takes the full file name with its extension, unlike the binding calls. It
    // follows the same rule: the second file is refused, while the first, already loaded, is still
    // handed out after that refusal.
    EXPECT_THROW(ClrRuntime::LoadAssembly((other.path() / (name + ".dll")).string()), BaseException);
    EXPECT_NE(ClrRuntime::LoadAssembly((dir_.path() / (name + ".dll")).string()), nullptr);
}

// ScriptSource with the Run entry writing `base + len`.
std::string SourceWritingFrom(int base) {
    // The text searched for must stay in step with ScriptSource. If it is no longer found, replace
    // is called with npos and throws std::out_of_range, so a mismatch cannot pass unnoticed. A
    // base of 2000 gives an entry that writes 2003 for len 3.
    std::string source = ScriptSource;
    const std::string from = "Marshal.WriteInt32(arg, 1000 + len)";
    source.replace(source.find(from), from.size(), "Marshal.WriteInt32(arg, " + std::to_string(base) + " + len)");
    return source;
}

// The folder held open, as the product holds its script folder.
struct HeldDirectory {
    // The descriptor stays tied to the directory itself and not to its path, so it still leads to
    // the same folder after a rename. A failed open leaves -1, which the destructor skips and
    // which BindAt would take as "no descriptor"; hence the checks of fd in the tests that depend
    // on it.
    explicit HeldDirectory(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~HeldDirectory() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same descriptor a second time.
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;
    int fd;
};

// Binds one method through an open folder; `assembly` is still the full path without extension.
// CreateManagedDelegates takes a list of methods and the address of the first slot, so the single
// slot here matches a list of one. A directory of -1 means that the path alone decides.
ManagedEntryPoint BindAt(int directory, const std::string& assembly, const std::string& method = "Run") {
    void* slot = nullptr;
    DotNetClrAccess().CreateManagedDelegates(directory, assembly, "UserScript.Script", {method}, &slot);
    return reinterpret_cast<ManagedEntryPoint>(slot);
}

TEST_F(ScriptingRuntimeTest, FolderSwappedForALinkAfterTheBuildDoesNotChangeWhatIsBound) {
    TempDirectory parent;
    const fs::path folder = parent.path() / "bin";
    const fs::path moved = parent.path() / "bin.moved";
    const fs::path planted = parent.path() / "planted";
    fs::create_directories(folder);
    fs::create_directories(planted);
    const std::string name = UniqueName("Swapped");
    CompileOrFail(folder.string(), name, SourceWritingFrom(1000));
    // The two assemblies share a name but write from different bases, so the value read back tells
    // which file was loaded.
    CompileOrFail(planted.string(), name, SourceWritingFrom(2000));
    const HeldDirectory held(folder);
    ASSERT_GE(held.fd, 0);

    // The checked folder's path now leads to another folder with an assembly of the same name.
    fs::rename(folder, moved);
    fs::create_directory_symlink(planted, folder);
    // Makes sure the swap took effect. If both paths gave the same bytes, the checks below would
    // pass without proving anything.
    ASSERT_NE(ReadFile(folder / (name + ".dll")), ReadFile(moved / (name + ".dll")));

    const std::string assembly = (folder / name).string();
    const ManagedEntryPoint run = BindAt(held.fd, assembly);
    ASSERT_NE(run, nullptr);
    int value = 0;
    EXPECT_EQ(run(&value, 3), 0);
    // 1000 + 3 comes from the folder held open; 2003 would mean that the link had been followed to
    // the planted one.
    EXPECT_EQ(value, 1003);
    // Bound again: the assembly loaded once answers, even through another descriptor.
    const HeldDirectory plantedHeld(planted);
    EXPECT_EQ(BindAt(held.fd, assembly), run);
    // The path is the same as before, so the loaded assembly answers with the same pointer and the
    // planted file is not bound. With another path as well, the same name is refused, as
    // SameAssemblyNameThroughAnotherFolderIsRejected shows.
    EXPECT_EQ(BindAt(plantedHeld.fd, assembly), run);
    EXPECT_EQ(BindAt(held.fd, assembly, "Fail")(nullptr, 0), -1);
}

TEST_F(ScriptingRuntimeTest, BindingThroughTheFolderRefusesWhatIsNoPlainFile) {
    const std::string name = UniqueName("Checked");
    CompileOrFail(dir_.str(), name, ScriptSource);
    const HeldDirectory held(dir_.path());
    ASSERT_GE(held.fd, 0);
    const fs::path real = dir_.path() / (name + ".dll");

    // Three bad neighbours of one good assembly: a link to the good file, a directory with a .dll
    // name, and a real assembly whose symbol file is a link.
    const std::string linked = UniqueName("Linked");
    fs::create_symlink(real, dir_.path() / (linked + ".dll"));
    const std::string folderNamed = UniqueName("Folder");
    fs::create_directory(dir_.path() / (folderNamed + ".dll"));
    const std::string linkedSymbols = UniqueName("LinkedSymbols");
    CompileOrFail(dir_.str(), linkedSymbols, ScriptSource);
    // The build left a symbol file of this name, and create_symlink fails when the name is taken.
    fs::remove(dir_.path() / (linkedSymbols + ".dll.mdb"));
    fs::create_symlink(dir_.path() / (name + ".dll.mdb"), dir_.path() / (linkedSymbols + ".dll.mdb"));

    // The third text includes the symbol file's name, so the refusal must be about the .mdb and
    // not about the assembly beside it, which is a plain file.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {linked, "symbolic link"},
        {folderNamed, "not a regular file"},
        {linkedSymbols, linkedSymbols + ".dll.mdb': it is a symbolic link"},
        {UniqueName("Missing"), "Managed assembly not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* slot = nullptr;
        try {
            DotNetClrAccess().CreateManagedDelegates(held.fd, (dir_.path() / c.name).string(), "UserScript.Script",
                                                     {"Run"}, &slot);
            ADD_FAILURE() << "expected BaseException";
        } catch (const BaseException& error) {
            EXPECT_NE(error.ToString().find(c.expected), std::string::npos) << error.ToString();
        }
        EXPECT_EQ(slot, nullptr);
    }

    // No descriptor: the path is loaded as before, symbols or not.
    fs::remove(dir_.path() / (name + ".dll.mdb"));
    // None of the refused cases loaded `name`, so this is its first binding and the file is really
    // loaded without its symbols.
    int value = 0;
    EXPECT_EQ(BindAt(-1, (dir_.path() / name).string())(&value, 1), 0);
    EXPECT_EQ(value, 1001);
}

TEST_F(ScriptingRuntimeTest, SameAssemblyNameThroughAnotherFolderIsRejected) {
    const std::string name = UniqueName("TwiceAt");
    TempDirectory other;
    CompileOrFail(dir_.str(), name, ScriptSource);
    CompileOrFail(other.str(), name, ScriptSource);
    // Each assembly is bound through the descriptor of its own folder, so descriptor and path
    // agree and the name already in use is the one reason left to refuse the second.
    const HeldDirectory held(dir_.path());
    const HeldDirectory otherHeld(other.path());
    int value = 0;
    EXPECT_EQ(BindAt(held.fd, (dir_.path() / name).string())(&value, 2), 0);
    EXPECT_EQ(value, 1002);
    try {
        BindAt(otherHeld.fd, (other.path() / name).string());
        ADD_FAILURE() << "expected BaseException";
    } catch (const BaseException& error) {
        EXPECT_NE(error.ToString().find("already loaded"), std::string::npos) << error.ToString();
    }
}

TEST_F(ScriptingRuntimeTest, CompilingWorksWithRuntimeRunning) {
    // Starts the runtime explicitly so that the test also means something when it runs alone or
    // first.
    ClrRuntime::EnsureRuntime();
    const std::string name = UniqueName("After");
    const DotNetRoslynCompileResult ok = Compile(dir_.str(), name, "public class A {}");
    EXPECT_TRUE(ok.CompileSuccess()) << Describe(ok);
    const DotNetRoslynCompileResult broken = Compile(dir_.str(), UniqueName("After"), "public class A {");
    EXPECT_FALSE(broken.CompileSuccess());
    ASSERT_FALSE(broken.Messages().empty());
    EXPECT_EQ(broken.MessagesKinds()[0], DotNetRoslynCompileMessageKindConstants::Error);
}

} // namespace

namespace {

// The value of `name` in the environment the process was started with.
std::optional<std::string> StartingEnvironment(const std::string& name) {
    // Linux keeps the environment a process was started with here, as NUL-separated NAME=value
    // entries, so a variable set later from inside the process does not show up. The prefix
    // includes the equals sign, which keeps longer names with the same beginning from matching. A
    // variable set to nothing gives an empty string, a missing one nullopt.
    std::ifstream in("/proc/self/environ", std::ios::binary);
    const std::string prefix = name + "=";
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            return entry.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// The runtime's thread suspend policy is in place before any code of the process runs: the
// host's own choice when it made one, else ours. A run without a choice checks the other case
// in a copy of itself started with one.
TEST(ThreadSuspendPolicyTest, ChosenAtLoadKeepingTheHostsChoice) {
    const char* current = std::getenv("MONO_THREADS_SUSPEND");
    ASSERT_NE(current, nullptr);
    const std::optional<std::string> hosts = StartingEnvironment("MONO_THREADS_SUSPEND");
    // The copy started at the end of this test has a choice of its own, so it returns here and
    // does not start another copy.
    if (hosts) {
        EXPECT_EQ(current, *hosts);
        return;
    }
    EXPECT_STREQ(current, "preemptive");

    const std::string filter = "--gtest_filter=ThreadSuspendPolicyTest.ChosenAtLoadKeepingTheHostsChoice";
    // The process id is spelled out because the command runs in a shell, where /proc/self would no
    // longer mean this test program. The filter keeps the copy to this one test.
    const std::string command = "MONO_THREADS_SUSPEND=hybrid /proc/" + std::to_string(::getpid()) + "/exe " + filter +
                                " > /dev/null 2>&1";
    // The copy's output is discarded, so its exit status is all that tells whether it passed.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
