/*
 * Runs real builds through DotNetRoslynAccess and checks both the files left on disk and the
 * messages returned. A build takes the #r lines out of the script, writes the rest as name.cs in
 * the output directory, runs the compiler on it and turns its output into a result. Errors in the
 * script come back as messages, whereas unusable names, files already present and a compiler that
 * can't start throw BaseException. Because existing files are refused, builds that should succeed
 * take a new name from UniqueName. The compiler path and managed directory are global settings
 * that have to be reset after use.
 */
#include "ScriptingTestSupport.hpp"

#include <plix/BaseException.hpp>
#include <plix/Scripting/ScriptingSettings.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using namespace ScriptingTest;
using Zorvex::Plix::BaseException;
using Kind = DotNetRoslynCompileMessageKindConstants;

// Splits at '\n' and drops it. A final line break adds no empty last entry, and a '\r' would stay
// on its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ScriptingBuildTest : public ::testing::Test {
protected:
    // The compiler path is global, so it is reset here, where it also happens after an ASSERT has
    // ended the test early.
    void TearDown() override { SetCompilerPath(""); }

    TempDirectory dir_;
};

TEST_F(ScriptingBuildTest, CompilesAgainstManagedHelperInBothModes) {
    // The Keep field names a type from the helper assembly, so the script compiles only if the #r
    // line was really passed on as a reference.
    const std::string source = "#r \"Zorvex.Plix.Scripting.Net.dll\"\n"
                               "using System;\n"
                               "namespace UserScript {\n"
                               "  public class Script {\n"
                               "    public static Zorvex.Plix.Scripting.Net.EntryPoint Keep;\n"
                               "  }\n"
                               "}\n";
    struct ModeCase {
        DotNetRoslynBuildModeConstants mode;
        bool symbols;
    };
    // Symbols in both modes, so that managed exceptions name the script's lines.
    for (const ModeCase& c : {ModeCase{DotNetRoslynBuildModeConstants::Release, true},
                              ModeCase{DotNetRoslynBuildModeConstants::Debug, true}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const std::string name = UniqueName("Helper");
        const DotNetRoslynCompileResult result = Compile(dir_.str(), name, source, c.mode);
        ASSERT_TRUE(result.CompileSuccess()) << Describe(result);
        EXPECT_TRUE(fs::is_regular_file(dir_.path() / (name + ".dll")));
        EXPECT_EQ(fs::exists(dir_.path() / (name + ".dll.mdb")), c.symbols);
        EXPECT_EQ(std::count(result.MessagesKinds().begin(), result.MessagesKinds().end(), Kind::Error), 0);

        const fs::path written = dir_.path() / (name + ".cs");
        struct stat info {};
        ASSERT_EQ(::stat(written.c_str(), &info), 0);
        // The mask removes the file type bits. The source must be readable and writable by its
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadFile(written), source.substr(source.find('\n')));
    }
}

TEST_F(ScriptingBuildTest, SyntaxErrorReportsOriginalPosition) {
    const std::string source = "\n"
                               "#r \"Zorvex.Plix.Scripting.Net.dll\"\n"
                               "#r \"System.Xml.dll\"\n"
                               "using System;\n"
                               "namespace UserScript {\n"
                               "  public class Script {\n"
                               "    public static int F() {\n"
                               "      int x = 1\n"
                               "      return x;\n" // line 9: the compiler stops here
                               "    }\n"
                               "  }\n"
                               "}\n";
    const std::string name = UniqueName("Broken");
    const DotNetRoslynCompileResult result = Compile(dir_.str(), name, source);
    EXPECT_FALSE(result.CompileSuccess());
    EXPECT_FALSE(fs::exists(dir_.path() / (name + ".dll")));
    ASSERT_EQ(result.Messages().size(), 1u) << Describe(result);
    EXPECT_EQ(result.MessagesKinds()[0], Kind::Error);
    EXPECT_EQ(result.MessagesLines()[0], 9);
    // Six spaces stand before `return`, so counting from one gives 7.
    EXPECT_EQ(result.MessagesColumns()[0], 7);
    EXPECT_EQ(result.MessagesCodes()[0], "CS1525");
    EXPECT_EQ(result.MessagesFiles()[0], (dir_.path() / (name + ".cs")).string());
    EXPECT_EQ(result.Messages()[0], "Unexpected symbol `return'");

    const std::vector<std::string> written = Lines(ReadFile(dir_.path() / (name + ".cs")));
    const std::vector<std::string> original = Lines(source);
    // Equal lengths are required before the comparison below, which takes the end of one list only
    // and would otherwise read past the other.
    ASSERT_EQ(written.size(), original.size());
    EXPECT_EQ(written[1], "");
    EXPECT_EQ(written[2], "");
    // From the fourth line on, after the blank line and the two emptied references, the text must
    // be unchanged.
    EXPECT_TRUE(std::equal(original.begin() + 3, original.end(), written.begin() + 3));
}

// Compiles real errors of several kinds, since some columns need a shift and others don't. This
// ties the parser's choice to what the installed compiler actually prints.
TEST_F(ScriptingBuildTest, ColumnsCountFromOneForEveryKindOfError) {
    // Each case breaks line 3 of a method body; `at` is the text the first message points at.
    struct ColumnCase {
        // The text in `at` must first occur in the line at the place of the error, because the
        // expected column comes from a plain find.
        std::string line;
        std::string at;
        std::string code;
    };
    const std::vector<ColumnCase> cases = {
        {"        int a = ;", ";", "CS1525"},
        {"\t\tint a = ;", ";", "CS1525"},
        {"        int = 3;", "=", "CS1525"},
        {"        foo bar baz;", "baz", "CS1525"},
        {"        int a = 1; a.class = 2;", "class", "CS1041"},
        {"        F(,);", ",", "CS0839"},
        {"        try {} int b = 1;", "int", "CS1524"},
        {"        char c = '\\q';", "\\q", "CS1009"},
        {"        int a = \"x\";", "\"x\"", "CS0029"},
        {"        int a = zz;", "zz", "CS0103"},
        {"        Foo();", "Foo", "CS0103"},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string source = "class A {\n    void F() {\n" + c.line + "\n    }\n}\n";
        const DotNetRoslynCompileResult result = Compile(dir_.str(), UniqueName("Column"), source);
        EXPECT_FALSE(result.CompileSuccess());
        ASSERT_FALSE(result.Messages().empty()) << Describe(result);
        EXPECT_EQ(result.MessagesCodes()[0], c.code) << Describe(result);
        EXPECT_EQ(result.MessagesLines()[0], 3) << Describe(result);
        // For "        int a = ;" the semicolon is at index 16, so column 17 is expected. A tab
        // counts as one character: with two tabs in front the index is 10 and the column 11.
        EXPECT_EQ(result.MessagesColumns()[0], static_cast<int>(c.line.find(c.at)) + 1) << Describe(result);
    }

    // A missing closing brace is reported at the end of the file: just after the last line's text.
    const DotNetRoslynCompileResult open = Compile(dir_.str(), UniqueName("Column"), "class A {\n  void F() {}\n");
    ASSERT_FALSE(open.Messages().empty());
    EXPECT_EQ(open.MessagesLines()[0], 2) << Describe(open);
    EXPECT_EQ(open.MessagesColumns()[0], 14) << Describe(open);

    // A modifier given twice, in a class body: the second one.
    const DotNetRoslynCompileResult twice =
        Compile(dir_.str(), UniqueName("Column"), "class A {\n    public public int x;\n}\n");
    ASSERT_FALSE(twice.Messages().empty());
    EXPECT_EQ(twice.MessagesCodes()[0], "CS1004") << Describe(twice);
    // Four spaces, `public` and a space take up 11 characters, so the second `public` starts at
    // column 12.
    EXPECT_EQ(twice.MessagesColumns()[0], 12) << Describe(twice);
}

// A successful build must not discard its messages. The column is that of the variable's name,
// which follows eight characters and so starts at 9.
TEST_F(ScriptingBuildTest, WarningsAreKeptOnSuccess) {
    const std::string source = "public class W {\n"
                               "  public static void G() {\n"
                               "    int unused = 0;\n"
                               "  }\n"
                               "}\n";
    const DotNetRoslynCompileResult result = Compile(dir_.str(), UniqueName("Warn"), source);
    ASSERT_TRUE(result.CompileSuccess()) << Describe(result);
    ASSERT_EQ(result.Messages().size(), 1u) << Describe(result);
    EXPECT_EQ(result.MessagesKinds()[0], Kind::Warn);
    EXPECT_EQ(result.MessagesCodes()[0], "CS0219");
    EXPECT_EQ(result.MessagesLines()[0], 3);
    EXPECT_EQ(result.MessagesColumns()[0], 9);
    EXPECT_NE(result.Messages()[0].find("unused"), std::string::npos);
}

// The script names the library by file name alone, and the library lies outside the output
// directory. The build can find it only through an added reference path or the managed directory
// setting.
TEST_F(ScriptingBuildTest, ReferencesResolveThroughSearchPaths) {
    TempDirectory libraryDir;
    const std::string library = UniqueName("Lib");
    CompileOrFail(libraryDir.str(), library, "namespace Shared { public static class Answer { public const int Value = 42; } }");
    const std::string script = "#r \"" + library + ".dll\"\n"
                               "public class UsesLibrary { public int Get() { return Shared.Answer.Value; } }\n";

    struct SearchCase {
        std::string name;
        // Prepares one build, either through its parameters or through the global setting.
        std::function<void(DotNetRoslynCompileParams&)> configure;
        bool success;
    };
    const std::vector<SearchCase> cases = {
        {"added reference path", [&](DotNetRoslynCompileParams& p) { p.addReferencePath(libraryDir.str()); }, true},
        {"managed directory setting", [&](DotNetRoslynCompileParams&) { SetManagedAssemblyDirectory(libraryDir.str()); },
         true},
        {"not found anywhere", [](DotNetRoslynCompileParams&) {}, false},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        DotNetRoslynCompileParams params;
        params.setName(UniqueName("Script"));
        params.setSource(script);
        params.setBinPath(dir_.str());
        c.configure(params);
        DotNetRoslynCompileResult result;
        DotNetRoslynAccess().BuildManagedAssembly(params, result);
        // Reset before the checks, as a failed ASSERT would skip it. Without the reset, the "not
        // found anywhere" case would still find the library through the setting of the case before
        // it.
        SetManagedAssemblyDirectory("");
        EXPECT_EQ(result.CompileSuccess(), c.success) << Describe(result);
        if (!c.success) {
            ASSERT_FALSE(result.Messages().empty());
            EXPECT_EQ(result.MessagesCodes()[0], "CS0006");
            // An unresolved reference belongs to no place in the script, so line and column are
            // both -1.
            EXPECT_EQ(result.MessagesLines()[0], -1);
            EXPECT_EQ(result.MessagesColumns()[0], -1);
            EXPECT_NE(result.Messages()[0].find(library + ".dll"), std::string::npos);
        }
    }
}

// The first build shows that System.Numerics is not referenced by default. Without it, the second
// could pass even if addReference had no effect.
TEST_F(ScriptingBuildTest, ExtraReferencesArePassed) {
    DotNetRoslynCompileParams params;
    params.setName(UniqueName("Numerics"));
    params.setSource("public class X { public System.Numerics.BigInteger D; }");
    params.setBinPath(dir_.str());
    DotNetRoslynCompileResult result;
    DotNetRoslynAccess().BuildManagedAssembly(params, result);
    EXPECT_FALSE(result.CompileSuccess());

    // A new name is needed because the failed build leaves its source file behind, and an existing
    // one is refused.
    params.setName(UniqueName("Numerics"));
    params.addReference("System.Numerics.dll");
    // The result object is used again, so the build must overwrite the false left by the first
    // run.
    DotNetRoslynAccess().BuildManagedAssembly(params, result);
    EXPECT_TRUE(result.CompileSuccess()) << Describe(result);
}

TEST_F(ScriptingBuildTest, CreatesMissingOutputDirectory) {
    const fs::path nested = dir_.path() / "a" / "b";
    const std::string name = UniqueName("Nested");
    const DotNetRoslynCompileResult result = Compile(nested.string(), name, "public class N {}");
    EXPECT_TRUE(result.CompileSuccess()) << Describe(result);
    EXPECT_TRUE(fs::is_regular_file(nested / (name + ".dll")));
}

// With a descriptor set, files are created in the directory it refers to, and BinPath serves only
// to name them in messages. The two point to different directories here, so a file written by path
// would show up in `elsewhere`.
TEST_F(ScriptingBuildTest, BuildsInTheGivenDirectoryWhateverItsPathNamesNow) {
    // The path names another directory by the time of the build (a folder swapped after its check).
    TempDirectory elsewhere;
    // O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC closes the
    // descriptor in programs started by exec.
    const int fd = ::open(dir_.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        // The leading dash makes the file name look like a command line option; it must still
        // reach the compiler as a file.
        const std::string name = "-" + UniqueName("Held");
        DotNetRoslynCompileParams params;
        params.setName(name);
        params.setSource(broken ? "class H {\n int x = ;\n}\n" : "class H {}");
        params.setBinPath(elsewhere.str());
        // The test keeps ownership. The same descriptor serves several builds, so a build must not
        // close it.
        params.setBinDirectoryDescriptor(fd);
        DotNetRoslynCompileResult result;
        DotNetRoslynAccess().BuildManagedAssembly(params, result);
        EXPECT_EQ(result.CompileSuccess(), !broken) << Describe(result);
        EXPECT_TRUE(fs::is_regular_file(dir_.path() / (name + ".cs")));
        EXPECT_EQ(fs::is_regular_file(dir_.path() / (name + ".dll")), !broken);
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
        if (broken) {
            ASSERT_EQ(result.Messages().size(), 1u) << Describe(result);
            // The message names the path the caller gave, although the file itself lies in dir_.
            EXPECT_EQ(result.MessagesFiles()[0], (elsewhere.path() / (name + ".cs")).string());
            EXPECT_EQ(result.MessagesLines()[0], 2);
            // In " int x = ;" the semicolon is at index 9, which gives column 10.
            EXPECT_EQ(result.MessagesColumns()[0], 10);
        }
    }
    // A file of the assembly's name that is a link is refused, not followed.
    const std::string name = UniqueName("Link");
    // The link's target does not exist. Opening the file through the link with permission to
    // create would make target.cs in `elsewhere`, which the last check would notice.
    fs::create_symlink(elsewhere.path() / "target.cs", dir_.path() / (name + ".cs"));
    DotNetRoslynCompileParams params;
    params.setName(name);
    params.setSource("class L {}");
    params.setBinPath(dir_.str());
    params.setBinDirectoryDescriptor(fd);
    DotNetRoslynCompileResult result;
    EXPECT_THROW(DotNetRoslynAccess().BuildManagedAssembly(params, result), BaseException);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    ::close(fd);
}

// A build must not overwrite what is already there, be it a source, an assembly or a link to some
// other file. Names that are empty, mean a directory or contain a slash are refused as well, since
// they name no file directly in the output directory.
TEST_F(ScriptingBuildTest, RefusesExistingFilesAndBadNames) {
    struct StaleCase {
        std::string name;
        // Receives the output path without an extension and puts the obstacle there before the
        // build.
        std::function<void(const fs::path& stem)> prepare;
    };
    const std::vector<StaleCase> cases = {
        {"stale source", [](const fs::path& stem) { std::ofstream(stem.string() + ".cs") << "old"; }},
        {"stale assembly", [](const fs::path& stem) { std::ofstream(stem.string() + ".dll") << "old"; }},
        {"source is a symlink",
         [this](const fs::path& stem) {
             std::ofstream(dir_.path() / "target.txt") << "keep";
             fs::create_symlink(dir_.path() / "target.txt", stem.string() + ".cs");
         }},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = UniqueName("Stale");
        c.prepare(dir_.path() / name);
        DotNetRoslynCompileResult result;
        EXPECT_THROW(result = Compile(dir_.str(), name, "public class S {}"), BaseException);
    }
    // The content shows that the build neither emptied nor wrote the file behind the link.
    EXPECT_EQ(ReadFile(dir_.path() / "target.txt"), "keep");

    for (const std::string name : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Compile(dir_.str(), name, "public class S {}"), BaseException);
    }
}

// Two failures that leave nothing to parse. A compiler that can't be started throws, with its path
// in the text, while one that runs and exits with an error yields an ordinary failed result.
TEST_F(ScriptingBuildTest, CompilerFailuresWithoutDiagnostics) {
    SetCompilerPath((dir_.path() / "no-such-compiler").string());
    try {
        Compile(dir_.str(), UniqueName("Missing"), "public class M {}");
        // Reached only if nothing was thrown. It records a failure without throwing, so the
        // handler below doesn't run for it.
        ADD_FAILURE() << "a compiler that cannot start must throw";
    } catch (const BaseException& error) {
        EXPECT_NE(error.ToString().find("no-such-compiler"), std::string::npos) << error.ToString();
    }

    // A compiler that fails silently still yields an error message.
    SetCompilerPath("/bin/false");
    const DotNetRoslynCompileResult result = Compile(dir_.str(), UniqueName("Silent"), "public class M {}");
    EXPECT_FALSE(result.CompileSuccess());
    ASSERT_EQ(result.Messages().size(), 1u);
    EXPECT_EQ(result.MessagesKinds()[0], Kind::Error);
    // /bin/false prints nothing and exits with 1, so the message has to be made from the exit
    // status.
    EXPECT_NE(result.Messages()[0].find("status 1"), std::string::npos) << result.Messages()[0];
}

// Builds run at the same time in one directory and must not mix up their files or messages. Good
// and broken sources alternate, so a swapped result shows in the success flag, the line or the
// file name.
TEST_F(ScriptingBuildTest, ParallelBuildsKeepTheirOwnResults) {
    constexpr int count = 4;
    // Both vectors have their full size before any thread starts. Each thread writes its own
    // element of results, and growing a vector meanwhile would move the elements under it.
    std::vector<DotNetRoslynCompileResult> results(count);
    std::vector<std::string> names(count);
    std::vector<std::thread> builders;
    for (int i = 0; i < count; ++i) {
        names[i] = UniqueName("Parallel");
        // Odd builds fail on line i + 1.
        const std::string source = std::string(static_cast<size_t>(i), '\n') +
                                   (i % 2 == 0 ? "public class P {}" : "public class P {");
        // The index and source are copied because they change or end with the loop step. The rest
        // is held by reference, so the threads must be joined before these locals go away.
        builders.emplace_back([&, i, source] { results[i] = Compile(dir_.str(), names[i], source); });
    }
    for (std::thread& builder : builders) {
        builder.join();
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].CompileSuccess(), i % 2 == 0) << Describe(results[i]);
        for (const std::string& file : results[i].MessagesFiles()) {
            // The assembly's name is part of the source path, so a message from another build
            // would carry the wrong name.
            EXPECT_NE(file.find(names[i]), std::string::npos);
        }
        if (i % 2 == 1) {
            ASSERT_FALSE(results[i].Messages().empty());
            EXPECT_EQ(results[i].MessagesLines()[0], i + 1);
        }
    }
}

} // namespace
