/*
 * Checks the process-wide settings that scripting relies on: generated GUIDs, the choice of
 * temporary directory, and where the managed assemblies and the compiler are found. The directory
 * lookups follow an order of precedence, so the tests set the higher sources and take them away
 * again to see the next one apply. Environment variables and the path setters are shared by the
 * whole process. Tests therefore hold variables in scoped objects and end by setting overrides
 * back to the empty string.
 */
#include "ScriptingTestSupport.hpp"

#include <plix/Scripting/ScriptingSettings.hpp>

#include <set>

namespace {

using namespace ScriptingTest;

// xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx in lower-case hex.
bool IsVersionFourGuid(const std::string& text) {
    // The length test has to come first, since it keeps the reads at 14 and 19 inside the string.
    // Position 14 holds the version digit and 19 the variant digit.
    if (text.size() != 36 || text[14] != '4' || std::string("89ab").find(text[19]) == std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
        // The four dash positions must hold a dash and the others a lower-case hex digit, so a
        // dash in the wrong place fails too.
        if (dash ? text[i] != '-' : !hex) {
            return false;
        }
    }
    return true;
}

TEST(PalUtilsTest, NewGuidIsRandomVersionFour) {
    // The checker is tried on bad input first, or a checker that accepts anything would let the
    // real test pass. After the empty string, the samples fail by length (40 characters), version
    // 5, variant c and upper-case letters.
    for (const std::string bad : {"", "0123456789ab-cdef-4123-8123-0123456789ab", "01234567-89ab-5def-8123-0123456789ab",
                                  "01234567-89ab-4def-c123-0123456789ab", "01234567-89AB-4def-8123-0123456789ab"}) {
        EXPECT_FALSE(IsVersionFourGuid(bad)) << bad;
    }
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = PalUtils::NewGuid();
        ASSERT_TRUE(IsVersionFourGuid(guid)) << guid;
        seen.insert(guid);
    }
    // The set drops duplicates, so 1000 entries mean that no GUID came twice.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(PalUtilsTest, TmpPathHonoursOnlyAbsoluteTmpdir) {
    struct TmpCase {
        const char* value; // nullptr: unset
        std::string expected;
    };
    for (const TmpCase& c : {TmpCase{"/var/tmp/zorvex", "/var/tmp/zorvex"}, TmpCase{"/", "/"},
                             TmpCase{"relative/dir", "/tmp"}, TmpCase{"./here", "/tmp"}, TmpCase{"", "/tmp"},
                             TmpCase{nullptr, "/tmp"}}) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        // Unset so that the runtime directory of the session running the tests can't replace the
        // expected /tmp.
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
        ScopedEnvironment tmpdir("TMPDIR", c.value);
        EXPECT_EQ(PalUtils::GetTmpPath(), c.expected);
    }
}

// With no usable TMPDIR, XDG_RUNTIME_DIR is taken if it is an absolute path to a real directory
// closed to group and others; otherwise the answer is /tmp. Each rejected entry is built to break
// one of these conditions.
TEST(PalUtilsTest, TmpPathFallsBackToAPrivateRuntimeDirectory) {
    const TempDirectory dir;
    const fs::path runtime = dir.path() / "runtime";
    const fs::path open = dir.path() / "open";
    const fs::path link = dir.path() / "link";
    const fs::path file = dir.path() / "file";
    fs::create_directory(runtime);
    // Replacing the mode matters: create_directory applies the umask, which commonly leaves group
    // and others with read access.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    // The link leads to the acceptable directory, so it can be refused only for being a link.
    fs::create_directory_symlink(runtime, link);
    std::ofstream(file) << "x";
    // The file gets the same owner-only mode as the good directory, which leaves its type as the
    // sole reason to refuse it.
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);

    struct RuntimeCase {
        const char* name;
        const char* tmpdir;  // nullptr: unset
        std::string runtime; // empty: unset
        std::string expected;
    };
    const std::vector<RuntimeCase> cases = {
        {"private runtime directory", nullptr, runtime.string(), runtime.string()},
        {"relative TMPDIR is passed over", "relative", runtime.string(), runtime.string()},
        {"TMPDIR wins", "/var/tmp", runtime.string(), "/var/tmp"},
        {"open to the group", nullptr, open.string(), "/tmp"},
        {"symbolic link", nullptr, link.string(), "/tmp"},
        {"plain file", nullptr, file.string(), "/tmp"},
        {"missing", nullptr, (dir.path() / "missing").string(), "/tmp"},
        {"relative", nullptr, "runtime", "/tmp"},
        {"unset", nullptr, "", "/tmp"},
    };
    for (const RuntimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", c.runtime.empty() ? nullptr : c.runtime.c_str());
        EXPECT_EQ(PalUtils::GetTmpPath(), c.expected);
    }
}

// The order is the explicit setter, then an absolute ZORVEX_MANAGED_DIR, then the "managed"
// directory found by default. A relative value in the variable is passed over as if it were unset.
TEST(ScriptingSettingsTest, ManagedDirectoryPrecedence) {
    ScopedEnvironment cleared("ZORVEX_MANAGED_DIR", nullptr);
    const std::string byLibrary = ManagedAssemblyDirectory();
    EXPECT_EQ(fs::path(byLibrary).filename(), "managed");
    // Needs the managed helper assembly to be in place, so this fails if it has not been built and
    // put there.
    EXPECT_TRUE(fs::is_regular_file(fs::path(byLibrary) / "Zorvex.Plix.Scripting.Net.dll")) << byLibrary;

    {
        ScopedEnvironment relative("ZORVEX_MANAGED_DIR", "relative/managed");
        EXPECT_EQ(ManagedAssemblyDirectory(), byLibrary);
    }
    ScopedEnvironment absolute("ZORVEX_MANAGED_DIR", "/opt/zorvex/managed");
    EXPECT_EQ(ManagedAssemblyDirectory(), "/opt/zorvex/managed");
    SetManagedAssemblyDirectory("/srv/managed");
    EXPECT_EQ(ManagedAssemblyDirectory(), "/srv/managed");
    // An empty string withdraws the override instead of becoming the path. It also keeps the
    // setting from reaching later tests in the same process.
    SetManagedAssemblyDirectory("");
    EXPECT_EQ(ManagedAssemblyDirectory(), "/opt/zorvex/managed");
}

TEST(ScriptingSettingsTest, CompilerPathDefaultAndOverride) {
    EXPECT_EQ(CompilerPath(), "/usr/bin/mcs");
    SetCompilerPath("/opt/mono/bin/mcs");
    EXPECT_EQ(CompilerPath(), "/opt/mono/bin/mcs");
    // Runs even if the check above fails, because EXPECT does not leave the test, so the default
    // is back for later tests.
    SetCompilerPath("");
    EXPECT_EQ(CompilerPath(), "/usr/bin/mcs");
}

// Single values are replaced by their setters, while references and reference paths accumulate in
// the order they were added. Release is the mode when none is set.
TEST(ScriptingSettingsTest, CompileParamsKeepValues) {
    DotNetRoslynCompileParams params;
    EXPECT_EQ(params.BuildMode(), DotNetRoslynBuildModeConstants::Release);
    EXPECT_TRUE(params.Name().empty());
    params.setName("N");
    params.setSource("S");
    params.setBinPath("/b");
    params.setBuildMode(DotNetRoslynBuildModeConstants::Debug);
    params.addReferencePath("/r1");
    params.addReferencePath("/r2");
    params.addReference("System.Xml.dll");
    EXPECT_EQ(params.Name(), "N");
    EXPECT_EQ(params.Source(), "S");
    EXPECT_EQ(params.BinPath(), "/b");
    EXPECT_EQ(params.BuildMode(), DotNetRoslynBuildModeConstants::Debug);
    EXPECT_EQ(params.ReferencePaths(), (std::vector<std::string>{"/r1", "/r2"}));
    EXPECT_EQ(params.References(), (std::vector<std::string>{"System.Xml.dll"}));
}

} // namespace
