/*
 * Checks the default C# script text from GetDefaultScriptSource, first by string search and then
 * by compiling it. The tests share one cached copy from Source() and pin the head lines, the split
 * between user methods and the generated region, and the order of the argument structures and
 * their entry points. The last test writes the text beside a small stub of the managed API and
 * runs mcs on both through RunProgram. When the text starts to use another part of that API, the
 * stub has to gain it too, or that compile fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>

// Handed to posix_spawnp so that the child gets this process's environment. POSIX leaves it to the
// program to declare this variable.
extern char** environ;

namespace {

namespace Impl = Zorvex::Optira::Framework::Implementation;
using Impl::ScriptLanguageConstants;

// Splits at line feeds and drops them. Empty lines are kept, but a final line feed adds no empty
// entry: a line feed, "a" and another line feed give an empty string and "a".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Steps on by one character after a hit, so overlapping matches count as well: "aa" occurs twice
// in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const std::string& Source()
{
    // Built on first use and kept until exit, so the reference stays valid in each test. The C#
    // text also serves as the one the other languages are compared with.
    static const std::string source = Impl::GetDefaultScriptSource(ScriptLanguageConstants::CSharp);
    return source;
}

TEST(DefaultScriptSource, SameTextForEveryLanguage)
{
    for (const auto language : {ScriptLanguageConstants::VisualBasic, ScriptLanguageConstants::Python,
                                static_cast<ScriptLanguageConstants>(5)}) {
        EXPECT_EQ(Impl::GetDefaultScriptSource(language), Source());
    }
}

TEST(DefaultScriptSource, PlainAsciiWithLineFeedsOnly)
{
    const std::string& source = Source();
    EXPECT_EQ(source.find('\t'), std::string::npos);
    EXPECT_EQ(source.find('\r'), std::string::npos);
    // Printable ASCII runs from 0x20 to 0x7e. Bytes from 0x80 up fail whether char is signed or
    // not: as negative values they miss the lower bound, as positive ones the upper.
    EXPECT_TRUE(std::all_of(source.begin(), source.end(),
                            [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); }));
}

TEST(DefaultScriptSource, HeadReferencesAndUsings)
{
    const auto lines = Lines(Source());
    // Stops the test before the fixed indexes 0 to 9 could read past the end.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "#r \"Zorvex.Optira.Core.Net.dll\"");
    EXPECT_EQ(lines[2], "#r \"Zorvex.Optira.Framework.Net.dll\"");
    EXPECT_EQ(lines[3], "#r \"Zorvex.Optira.Startup.Net.dll\"");
    EXPECT_EQ(lines[4], "using System;");
    EXPECT_EQ(lines[5], "using System.Runtime.InteropServices;");
    EXPECT_EQ(lines[6], "using Zorvex.Optira;");
    EXPECT_EQ(lines[7], "using Zorvex.Plix.Interop;");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "namespace UserScript");
}

TEST(DefaultScriptSource, RegionAndEnd)
{
    const std::string& source = Source();
    EXPECT_EQ(Occurrences(source, "#region auto-generated"), 1u);
    EXPECT_NE(source.find("\n\n    #region auto-generated\n\n    public partial class Script\n"), std::string::npos);
    const std::string tail = "    }\n    #endregion\n}\n";
    // Sizes are unsigned: with a shorter text the subtraction below would wrap to a huge offset
    // and substr would throw.
    ASSERT_GE(source.size(), tail.size());
    EXPECT_EQ(source.substr(source.size() - tail.size()), tail);
    // The user methods come before the region, the plumbing after it.
    const std::size_t region = source.find("#region auto-generated");
    for (const char* user : {"public bool Run(ref string message, ref ToolResultConstants result)",
                             "public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)",
                             "public void Initialize()"}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(Occurrences(source, user), 1u);
        EXPECT_LT(source.find(user), region);
    }
    for (const char* plumbing :
         {"private IntPtr toolBlockHost_;", "public Zorvex.Optira.Framework.ToolBlock MyToolBlock",
          "public bool RunTool(ITool tool, ref string message, ref ToolResultConstants result)",
          "public Zorvex.Optira.Record FindRunRecord(\n            string recordKey,\n"
          "            Zorvex.Optira.Record baseRecord)",
          "public bool AddGraphicToRunRecord(\n            Zorvex.Optira.IGraphic childGraphic,\n"
          "            string childKey,\n            string childAnnotation,\n            string parentKey,\n"
          "            Zorvex.Optira.Record baseRecord)",
          "private Script(IntPtr toolBlockHost)"}) {
        SCOPED_TRACE(plumbing);
        // find returns npos for a missing text, and npos is greater than region, so the position
        // check alone would pass here. The count of exactly 1 is what catches a missing member.
        EXPECT_EQ(Occurrences(source, plumbing), 1u);
        EXPECT_GT(source.find(plumbing), region);
    }
}

TEST(DefaultScriptSource, EntryPointsAndTheirStructuresInOrder)
{
    const std::string& source = Source();
    // The structures are declared with sequential layout, so the order of their fields is their
    // order in memory. Each case therefore spells out the complete field list with its
    // indentation; a field added, dropped or moved makes the search fail.
    const struct {
        const char* structure;
        const char* fields;
        const char* entryPoint;
    } cases[] = {
        {"ScriptArgsConstruct",
         "            public IntPtr toolBlockHost;\n            public IntPtr scriptObjInstanceData;\n"
         "            public IntPtr errorInfo;\n",
         "ConstructScriptObject"},
        {"ScriptArgsDelete", "            public IntPtr scriptObjInstanceData;\n            public IntPtr errorInfo;\n",
         "DeleteScriptObject"},
        {"ScriptArgsRun",
         "            public IntPtr scriptObjInstanceData;\n            public IntPtr messageStringPointer;\n"
         "            public IntPtr messageFirstCharPointer;\n            public IntPtr toolResultConstant;\n"
         "            public IntPtr runToolsRetVal;\n            public IntPtr errorInfo;\n",
         "Run"},
        {"ScriptArgsModifyLrr",
         "            public IntPtr scriptObjInstanceData;\n            public InstanceData lastRunRecord;\n"
         "            public IntPtr errorInfo;\n",
         "ModifyLastRunRecord"},
    };
    // Moves forward with each case, so the checks chain: region, first structure, first entry
    // point, second structure and so on to the fourth entry point.
    std::size_t previous = source.find("#region auto-generated");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structure);
        const std::string structure = std::string("        [StructLayout(LayoutKind.Sequential)]\n        public struct ") +
                                      c.structure + "\n        {\n" + c.fields + "        }\n";
        const std::string entryPoint =
            std::string("        public static int ") + c.entryPoint + "(IntPtr arg, int argLength)\n";
        const std::size_t structureAt = source.find(structure);
        const std::size_t entryPointAt = source.find(entryPoint);
        // npos would compare greater than previous and pass the order check, so a missing text has
        // to stop the test here.
        ASSERT_NE(structureAt, std::string::npos);
        ASSERT_NE(entryPointAt, std::string::npos);
        EXPECT_GT(structureAt, previous);
        EXPECT_GT(entryPointAt, structureAt);
        previous = entryPointAt;
    }
    // Four matches the four entry points above, but the whole text is counted: the totals do not
    // show which method holds which line.
    EXPECT_EQ(Occurrences(source, "InteropMethods.AssignNativeString(args.errorInfo, ex.ToString());"), 4u);
    EXPECT_EQ(Occurrences(source, "return -1;"), 4u);
    for (const char* text : {"\"Script not compiled and loaded\"", "\"The message ref parameter can not be null\"",
                             "\"RunTool tool argument is null.\"", "Zorvex.Optira.Startup.Initialize();",
                             "GCHandleType.Normal", "Marshal.WriteIntPtr(args.scriptObjInstanceData",
                             "InteropMethods.ReadNativeUtf8(args.messageFirstCharPointer)"}) {
        EXPECT_NE(source.find(text), std::string::npos) << text;
    }
}

// Runs a program with an argument vector; its output goes to `log`.
int RunProgram(const std::vector<std::string>& arguments, const std::string& log)
{
    // Borrows the characters of arguments, which outlive the call. The cast is there because
    // posix_spawnp takes char* const[]. At least one argument is needed, since argv[0] names the
    // program.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order added: descriptor 1 is opened on the log first,
    // then 2 is made a copy of it. Swapped, error output would go to the inherited standard output
    // instead of the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // Searches PATH and returns the error number itself instead of setting errno. A program that
    // cannot be run shows up as such an error or, on some systems, as exit code 127; both end in a
    // nonzero result.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal also gives -1, so a caller cannot tell it from a failed start, but 0 still
    // means a normal exit with success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The managed API the default text uses, as far as it uses it.
const char* const kManagedApiStubs = R"cs(
using System;
using System.Collections;
using System.Collections.Generic;
namespace Zorvex.Optira
{
    public enum ToolResultConstants { Accept = 0, Warning = 1, Reject = 2, Error = -1 }
    public enum RecordUsageConstants { Input = 0, Configuration = 1, Result = 2, Diagnostic = 3 }
    public interface IRunStatus { ToolResultConstants Result { get; } string Message { get; } }
    public interface ITool { bool Enabled { get; } void Run(); IRunStatus RunStatus { get; } string Name { get; } }
    public interface IGraphic { }
    public class RecordCollection : IEnumerable<Record>
    {
        private readonly List<Record> items = new List<Record>();
        public void Add(Record record) { items.Add(record); }
        public int Count { get { return items.Count; } }
        public Record this[int index] { get { return items[index]; } }
        public IEnumerator<Record> GetEnumerator() { return items.GetEnumerator(); }
        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }
    public class Record
    {
        public Record(string key, Type contentType, RecordUsageConstants usage, bool shared, object content,
                      string annotation) { RecordKey = key; Annotation = annotation; SubRecords = new RecordCollection(); }
        public string RecordKey { get; set; }
        public string Annotation { get; set; }
        public RecordCollection SubRecords { get; private set; }
    }
    public static class Startup { public static void Initialize() { } }
}
namespace Zorvex.Optira.Framework
{
    public class ToolCollection : IEnumerable<Zorvex.Optira.ITool>
    {
        private readonly List<Zorvex.Optira.ITool> items = new List<Zorvex.Optira.ITool>();
        public int Count { get { return items.Count; } }
        public Zorvex.Optira.ITool this[int index] { get { return items[index]; } }
        public IEnumerator<Zorvex.Optira.ITool> GetEnumerator() { return items.GetEnumerator(); }
        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }
    public class ToolBlock
    {
        public ToolCollection Tools { get { return new ToolCollection(); } }
        public bool AbortRunOnToolFailure { get { return false; } }
    }
}
namespace Zorvex.Plix.Interop
{
    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct InstanceData { public IntPtr a; public IntPtr b; public IntPtr c; }
    public static class InteropMethods
    {
        public static InstanceData WrapWeakInstance(IntPtr weakHost) { return new InstanceData(); }
        public static void AssignNativeString(IntPtr nativeString, string text) { }
        public static IntPtr ReadIntPtr(IntPtr address, int offset) { return IntPtr.Zero; }
        public static int ReadInt32(IntPtr address) { return 0; }
        public static void WriteInt32(IntPtr address, int value) { }
        public static InstanceData ReadInstanceData(IntPtr address, int offset) { return new InstanceData(); }
        public static string ReadNativeUtf8(IntPtr text) { return string.Empty; }
    }
    public static class Conversion { public static T GetObject<T>(InstanceData data) { return default(T); } }
}
)cs";

TEST(DefaultScriptSource, CompilesAsCSharp6AgainstTheManagedApi)
{
    if (RunProgram({"mcs", "--version"}, "/dev/null") != 0) {
        GTEST_SKIP() << "mcs is not available";
    }
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char folderTemplate[] = "/tmp/zorvex-default-source-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // The #r lines are references, not C#: blank them as the compile does.
    std::string script = Source();
    for (std::size_t at = script.find("#r \""); at != std::string::npos; at = script.find("#r \"", at)) {
        // Erases up to the line feed but leaves it, so line numbers in compiler messages still
        // match the default text. The next search starts at that line feed and finds the following
        // reference.
        script.erase(at, script.find('\n', at) - at);
    }
    // Each temporary stream closes at the end of its statement, so both files are written out
    // before mcs starts.
    std::ofstream(folder + "/Api.cs") << kManagedApiStubs;
    std::ofstream(folder + "/Script.cs") << script;
    const std::string log = folder + "/mcs.log";
    // A library target needs no Main method, and -warnaserror+ turns a mere warning into a nonzero
    // status.
    const int status = RunProgram({"mcs", "-nologo", "-langversion:6", "-target:library", "-warnaserror+",
                                   "-out:" + folder + "/Script.dll", folder + "/Api.cs", folder + "/Script.cs"},
                                  log);
    std::ifstream logFile(log);
    const std::string output((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << output;
    // rmdir removes just an empty folder, so the files go first. After a failed compile Script.dll
    // may be missing; the result of remove is not looked at.
    for (const char* file : {"/Api.cs", "/Script.cs", "/Script.dll", "/mcs.log"}) {
        std::remove((folder + file).c_str());
    }
    ::rmdir(folder.c_str());
}

} // namespace
