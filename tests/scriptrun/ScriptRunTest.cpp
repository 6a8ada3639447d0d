// Tool blocks whose scripts are really compiled and called.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <support/FrameworkMessages.hpp>

#include <plix/Scripting/DotNetRoslynAccess.hpp>
#include <plix/Scripting/DotNetRoslynCompileParams.hpp>
#include <plix/Scripting/DotNetRoslynCompileResult.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/Tools.hpp>

#include <optira/Framework/ToolBlock.hpp>
#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"
#include "scriptrun/ScriptRunSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace {

using namespace ScriptTest;
using testing::HasSubstr;
using Zorvex::Optira::ScriptException;
using Zorvex::Optira::ToolResultConstants;
using Zorvex::Optira::Framework::ToolBlock;
using Zorvex::Optira::Tools::ResultTool;
using R = ToolResultConstants;

// Every script here that goes through UserScript supplies Run, ModifyLastRunRecord and Initialize;
// this and the next constant fill in those that a test does not care about.
const char* const kEmptyModify = R"(
        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)
        {
        }
)";

const char* const kEmptyInitialize = R"(
        public void Initialize()
        {
        }
)";

std::string DefaultSource()
{
    return Impl::GetDefaultScriptSource(Impl::ScriptLanguageConstants::CSharp);
}

// A user part of our own in front of the default generated region.
std::string UserScript(const std::string& members)
{
    return Impl::SpliceUserScript(members);
}

// The body is pasted as it stands, so it must be whole C# statements that end in a return or a
// throw. Both parameters are ref: what the script leaves in them comes back to the caller.
std::string RunMember(const std::string& body)
{
    return "        public bool Run(ref string message, ref ToolResultConstants result)\n        {\n" + body +
           "\n        }\n";
}

// One ResultTool to put in a block: what it reports when run, and whether it is enabled. The order
// of the specs is also the order of the numbers in RunCounts().
struct ToolSpec {
    const char* name;
    R result;
    const char* message;
    bool enabled;
};

// Builds blocks of tools with fixed results and keeps hold of those tools, so that a test can see
// how often each one ran and not only what the block reported.
class ScriptBlockTest : public ScriptRunTest::ScriptEnvironmentTest {
protected:
    std::shared_ptr<ToolBlock> MakeBlock(const std::vector<ToolSpec>& specs)
    {
        auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
        block->setName("Block");
        // A test may call this once per table row; without the clear, RunCounts() would also list
        // the tools of earlier rows.
        tools_.clear();
        for (const ToolSpec& spec : specs) {
            auto tool = ResultTool::Create();
            tool->setName(spec.name);
            tool->setResult(spec.result);
            tool->setMessage(spec.message);
            tool->setEnabled(spec.enabled);
            block->Tools()->Add(tool);
            tools_.push_back(tool);
        }
        return block;
    }

    // Every test compiles a text of its own: the compile cache outlives the test's folder.
    std::string Unique(const std::string& source) const { return source + "// " + tmpDir_ + "\n"; }

    // A failed compile is recorded with its messages, but the test goes on: the assertion here
    // leaves only this helper, so a caller that cannot continue without the build must check
    // Compiled() itself. Tests that expect a failing or throwing compile call Compile() directly.
    void CompileScript(const std::shared_ptr<ToolBlock>& block, const std::string& source)
    {
        block->Script()->setSource(Unique(source));
        block->Script()->Compile();
        const auto result = block->Script()->ScriptCompileResult();
        ASSERT_NE(result, nullptr);
        if (!result->CompileSuccess()) {
            ADD_FAILURE() << result->ToString();
        }
    }

    std::vector<int> RunCounts() const
    {
        std::vector<int> counts;
        for (const auto& tool : tools_) {
            counts.push_back(tool->RunCount());
        }
        return counts;
    }

    std::vector<std::shared_ptr<ResultTool>> tools_;
};

TEST_F(ScriptBlockTest, DefaultScriptBindsItsEntryPointsAndRunsTheToolsOnce)
{
    // The worst enabled tool decides: B's Reject beats A's Warning, and C, though set to Error, is
    // disabled and stays at zero runs. A second pass by the block would give {2, 2, 0}.
    const auto block = MakeBlock({{"A", R::Warning, "careful", true}, {"B", R::Reject, "bad", true}, {"C", R::Error, "x", false}});
    CompileScript(block, DefaultSource());
    const auto& script = *block->Script();
    ASSERT_TRUE(script.Compiled());
    // Entry points and script object are both in place after Compile(), before any run.
    for (const auto entryPoint : Impl::ToolBlockScriptTestAccess::EntryPoints(script)) {
        EXPECT_NE(entryPoint, nullptr);
    }
    EXPECT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(script), nullptr);

    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), R::Reject);
    EXPECT_EQ(block->RunStatus()->Message(), "Tool \"B\" reject. bad");
    // Run by the script's RunTool, not again by the block.
    EXPECT_EQ(RunCounts(), (std::vector<int>{1, 1, 0}));
}

// Run's return value says whether the block goes on to run its tools; the message and result that
// the script leaves are the starting point, which a tool replaces only with something worse.
TEST_F(ScriptBlockTest, UserScriptsDecideResultMessageAndWhetherTheBlockRunsItsTools)
{
    // In the first row message arrives empty, so the spaces on either side of it end up next to
    // each other in the expected text. In the second, B's Reject is worse than the script's
    // Warning and brings its own text. In the third, an accepting tool changes nothing, not even
    // the message. In the last, nothing is worse than Error, so "halt" stays although both tools
    // run.
    const struct {
        const char* what;
        std::string run;
        std::vector<ToolSpec> tools;
        R result;
        std::string message;
        std::vector<int> runs;
    } rows[] = {
        {"own warning, no tools run", "message = \"script ✓ \" + message + \" ü\"; result = ToolResultConstants.Warning; return false;",
         {{"A", R::Reject, "", true}}, R::Warning, "script ✓  ü", {0}},
        {"true runs the tools from the script's result",
         "message = \"from script\"; result = ToolResultConstants.Warning; return true;",
         {{"A", R::Warning, "same", true}, {"B", R::Reject, "worse", true}}, R::Reject, "Tool \"B\" reject. worse", {1, 1}},
        {"true with accepting tools keeps the script's message", "message = \"kept\"; return true;",
         {{"A", R::Accept, "fine", true}}, R::Accept, "kept", {1}},
        {"error left by the script lets every tool run unheard",
         "message = \"halt\"; result = ToolResultConstants.Error; return true;",
         {{"A", R::Reject, "r", true}, {"B", R::Warning, "w", true}}, R::Error, "halt", {1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto block = MakeBlock(row.tools);
        CompileScript(block, UserScript(RunMember(row.run) + kEmptyModify + kEmptyInitialize));
        block->Run();
        EXPECT_EQ(block->RunStatus()->Result(), row.result);
        EXPECT_EQ(block->RunStatus()->Message(), row.message);
        EXPECT_EQ(RunCounts(), row.runs);
    }
}

TEST_F(ScriptBlockTest, AFailedLinkIntoAnOutputTerminalFailsARunThatTheScriptAccepted)
{
    namespace Tb = Zorvex::Optira::ToolBlockTests;
    // The expected text names both ends of the link, so these names must match the ones given to
    // the block, the terminal and the probe below.
    const std::string linkError = Tb::BindingFailedText("Block", "Out", "Probe", "ReadingPin", "offline");
    // The link is checked only while the result is still Accept: the first two rows turn into
    // Error with the link's text in place of "script", the third keeps its Warning. probeRuns
    // follows the script's return value, 0 for false and 1 for true.
    const struct {
        const char* what;
        std::string run;
        R result;
        std::string message;
        int probeRuns;
    } rows[] = {
        {"false, accepted", "message = \"script\"; return false;", R::Error, linkError, 0},
        {"true with Accept, the tools accept too", "message = \"script\"; return true;", R::Error, linkError, 1},
        {"false with a warning: no check", "message = \"careful\"; result = ToolResultConstants.Warning; return false;",
         R::Warning, "careful", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The probe counts its own runs, so the block starts without ResultTools and tools_ stays
        // empty.
        const auto block = MakeBlock({});
        const auto probe = Tb::ProbeTool::Create("Probe");
        // The fault has to be in place before the link is added: the link then holds its exception
        // from the start, which the second assertion below confirms before any run.
        probe->readFault = std::make_shared<Zorvex::Optira::InvalidOperationException>("offline");
        block->Tools()->Add(probe);
        ASSERT_TRUE(block->AddLink(*probe->ReadingPin(), *Tb::AddOutputTerminal(block, "Out")));
        ASSERT_TRUE(block->Links()->Item(0)->UpdateException());
        CompileScript(block, UserScript(RunMember(row.run) + kEmptyModify + kEmptyInitialize));
        // Without a compiled script the block would run its tools by itself, and the rows would no
        // longer test what the script decides.
        ASSERT_TRUE(block->Script()->Compiled());
        block->Run();
        EXPECT_EQ(block->RunStatus()->Result(), row.result);
        EXPECT_EQ(block->RunStatus()->Message(), row.message);
        EXPECT_EQ(probe->runs, row.probeRuns);
    }
}

TEST_F(ScriptBlockTest, ScriptWithASyntaxErrorLeavesTheBlockToRunItsOwnTools)
{
    const auto block = MakeBlock({{"A", R::Warning, "w", true}});
    std::string source = DefaultSource();
    // Line 5 of the script: the leading empty line and the three #r lines come first.
    source.insert(source.find("using System;"), "this is not C#\n");
    // Not through CompileScript(), which would record the expected compile error as a test
    // failure.
    block->Script()->setSource(source);
    block->Script()->Compile();
    const auto result = block->Script()->ScriptCompileResult();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->CompileSuccess());
    // Item(0) needs at least one message; further errors that follow from the same bad line are
    // allowed.
    ASSERT_GE(result->Messages()->Count(), 1);
    const auto message = result->Messages()->Item(0);
    EXPECT_EQ(message->MessageKind(), Impl::ScriptCompileMessageKindConstants::Error);
    EXPECT_EQ(message->MessageLine(), 5);
    EXPECT_GE(message->MessageColumn(), 0) << message->ToString();
    EXPECT_THAT(message->MessageCode(), testing::StartsWith("CS"));
    EXPECT_FALSE(message->Message().empty());

    // With no usable script the block runs its tools itself: once, with A's Warning as the result.
    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), R::Warning);
    EXPECT_EQ(block->RunStatus()->Message(), "Tool \"A\" warning. w");
    EXPECT_EQ(RunCounts(), std::vector<int>{1});
}

TEST_F(ScriptBlockTest, ManagedExceptionsSurfaceAsScriptExceptions)
{
    // Initialize throwing: the compile leaves with the error, the compile result stays successful.
    {
        // Compile() also calls Initialize on the new managed object, so the exception comes out of
        // Compile() and not out of the first run.
        const auto block = MakeBlock({});
        block->Script()->setSource(Unique(UserScript(RunMember("return false;") + kEmptyModify +
                                                     "        public void Initialize() { throw new Exception(\"init ✗ failed\"); }\n")));
        // A try block instead of EXPECT_THROW, because the text is checked as well: it must hold
        // the managed type and the message with its non-ASCII character.
        try {
            block->Script()->Compile();
            ADD_FAILURE() << "no ScriptException";
        } catch (const ScriptException& error) {
            EXPECT_THAT(error.what(), HasSubstr("init ✗ failed"));
            EXPECT_THAT(error.what(), HasSubstr("System.Exception"));
        }
        // Compiled() speaks for the build alone, which had succeeded before Initialize threw.
        EXPECT_TRUE(block->Script()->Compiled());
    }
    // Run throwing: the block's run fails with the managed text; the tools do not run.
    {
        const auto block = MakeBlock({{"A", R::Accept, "", true}});
        CompileScript(block, UserScript(RunMember("throw new InvalidOperationException(\"run broke\");") + kEmptyModify +
                                        kEmptyInitialize));
        std::string message = "before";
        ToolResultConstants result = R::Accept;
        try {
            // Called directly, Run lets the exception out; the block's own Run further down turns
            // the same failure into an Error status.
            Impl::ToolBlockScriptTestAccess::Run(*block->Script(), message, result);
            ADD_FAILURE() << "no ScriptException";
        } catch (const ScriptException& error) {
            EXPECT_THAT(error.what(), HasSubstr("System.InvalidOperationException: run broke"));
        }
        // The failed call leaves the caller's message as it was; the error text is found only in
        // the exception.
        EXPECT_EQ(message, "before");
        block->Run();
        EXPECT_EQ(block->RunStatus()->Result(), R::Error);
        EXPECT_THAT(block->RunStatus()->Message(), HasSubstr("run broke"));
        // The tools run only after the script has returned true, and a throw never gets that far.
        EXPECT_EQ(RunCounts(), std::vector<int>{0});
    }
}

TEST_F(ScriptBlockTest, ManagedExceptionsNameTheScriptLineInBothBuildModes)
{
    // Built once, before the loop, so both modes must report the same line for the same text.
    const std::string source = Unique(UserScript(RunMember("            int answer = 42;\n"
                                                           "            throw new InvalidOperationException(\"line \" + answer);") +
                                                 kEmptyModify + kEmptyInitialize));
    const std::size_t throwAt = source.find("throw new InvalidOperationException");
    const int line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + throwAt, '\n'));
    for (const auto mode : {Impl::ScriptBuildModeConstants::Debug, Impl::ScriptBuildModeConstants::Release}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto block = MakeBlock({});
        block->Script()->setSource(source);
        block->Script()->setBuildMode(mode);
        block->Script()->Compile();
        ASSERT_TRUE(block->Script()->Compiled()) << block->Script()->ScriptCompileResult()->ToString();
        // The generated name has no extension; the stack trace gives the source under the same
        // name with .cs.
        const std::string file = block->Script()->ScriptCompileResult()->GeneratedFileName() + ".cs";
        std::string message;
        ToolResultConstants result = R::Accept;
        try {
            Impl::ToolBlockScriptTestAccess::Run(*block->Script(), message, result);
            ADD_FAILURE() << "no ScriptException";
        } catch (const ScriptException& error) {
            const std::string text = error.what();
            // The first line holds only the exception's type and message; the stack frames follow
            // on later lines.
            EXPECT_EQ(text.substr(0, text.find('\n')), "System.InvalidOperationException: line 42");
            // The user's own frame, with the file and the line of the throw.
            EXPECT_THAT(text, HasSubstr("at UserScript.Script.Run ")) << text;
            const std::string place = " in " + file + ":" + std::to_string(line);
            const std::size_t found = text.find(place);
            ASSERT_NE(found, std::string::npos) << text;
            // A search for ":21" would also hit ":210", so the character after the number must not
            // be a digit. If the number ends the text, operator[] gives a null character, which is
            // not a digit either.
            EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(text[found + place.size()]))) << text;
        }
    }
}

TEST_F(ScriptBlockTest, FolderSwappedBetweenTheBuildAndTheBindingDoesNotChangeWhatIsBound)
{
    // The planted text has its lines elsewhere: symbols read from it would name other lines.
    const auto sourceSaying = [this](const std::string& text, const std::string& padding) {
        // Given "throw" as the message, the script calls Fail and never reaches the assignment;
        // given anything else, it answers with its own text. That text tells the two assemblies
        // apart in the first call below, the padding does so in the second. NoInlining keeps Fail
        // as a frame of its own, so the trace holds the line of its throw.
        return Unique(UserScript(padding + RunMember("            if (message == \"throw\")\n"
                                                     "                Fail();\n"
                                                     "            message = \"" + text + "\";\n"
                                                     "            return false;") +
                                 "        [System.Runtime.CompilerServices.MethodImpl(\n"
                                 "            System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]\n"
                                 "        static void Fail()\n        {\n"
                                 "            throw new InvalidOperationException(\"thrown\");\n        }\n" +
                                 kEmptyModify + kEmptyInitialize));
    };
    const std::string source = sourceSaying("built", "");
    const auto block = MakeBlock({});
    block->Script()->setSource(source);
    // BuildOnly leaves the assembly on disk with nothing bound yet, which gives the gap in which
    // the folder is swapped.
    Impl::ToolBlockScriptTestAccess::BuildOnly(*block->Script());
    ASSERT_TRUE(block->Script()->Compiled()) << block->Script()->ScriptCompileResult()->ToString();
    const std::filesystem::path generated = block->Script()->ScriptCompileResult()->GeneratedFileName();

    // Another folder with an assembly of the same file name takes the script folder's path.
    const std::filesystem::path planted = tmpDir_ + "/planted";
    std::filesystem::create_directory(planted);
    Zorvex::Plix::Scripting::DotNetRoslynCompileParams params;
    // The same file name as the built assembly, so that a lookup by path finds this one once the
    // link stands.
    params.setName(generated.filename().string());
    params.setSource(sourceSaying("planted", "\n\n\n"));
    params.setBinPath(planted.string());
    Zorvex::Plix::Scripting::DotNetRoslynCompileResult built;
    Zorvex::Plix::Scripting::DotNetRoslynAccess().BuildManagedAssembly(params, built);
    ASSERT_TRUE(built.CompileSuccess());
    // The real folder must move away first, since a link cannot be created where something already
    // exists. The generated path then still resolves, but leads to the planted folder.
    std::filesystem::rename(generated.parent_path(), tmpDir_ + "/moved");
    std::filesystem::create_directory_symlink(planted, generated.parent_path());

    // The steps that BuildOnly left open, in the order they need: the entry points, then the
    // managed object, and only then Run.
    Impl::ToolBlockScriptTestAccess::BindEntryPoints(*block->Script());
    Impl::ToolBlockScriptTestAccess::ConstructScriptObject(*block->Script());
    std::string message = "before";
    ToolResultConstants result = R::Accept;
    Impl::ToolBlockScriptTestAccess::Run(*block->Script(), message, result);
    EXPECT_EQ(message, "built");
    // The symbols are the built assembly's too.
    const std::size_t throwAt = source.find("throw new InvalidOperationException");
    // Counted in the built source. The planted one has three more line breaks in front of the same
    // code, so its symbols would give a number higher by three.
    const int line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + throwAt, '\n'));
    message = "throw";
    try {
        Impl::ToolBlockScriptTestAccess::Run(*block->Script(), message, result);
        ADD_FAILURE() << "no ScriptException";
    } catch (const ScriptException& error) {
        EXPECT_THAT(error.what(), HasSubstr(" in " + generated.string() + ".cs:" + std::to_string(line)));
    }
}

TEST_F(ScriptBlockTest, ModifyLastRunRecordAmendsTheBlocksRecord)
{
    const auto block = MakeBlock({{"A", R::Accept, "", true}});
    // Adds one sub-record with a key of its own; the annotation also takes a non-ASCII character
    // from the script into the native record.
    const std::string modify = R"(
        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)
        {
            lastRecord.SubRecords.Add(new Zorvex.Optira.Record(
                "Script.Note", typeof(string), RecordUsageConstants.Diagnostic, false, null, "from the script ✓"));
        }
)";
    CompileScript(block, UserScript(RunMember("return true;") + modify + kEmptyInitialize));
    block->Run();
    const auto record = block->CreateLastRunRecord();
    ASSERT_NE(record, nullptr);
    bool found = false;
    // The note's position among the sub-records is not relied on; it is looked up by its key.
    for (int i = 0; i < record->SubRecords()->Count(); ++i) {
        const auto sub = record->SubRecords()->Item(i);
        if (sub->RecordKey() == "Script.Note") {
            found = true;
            EXPECT_EQ(sub->Annotation(), "from the script ✓");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ScriptBlockTest, RecompilingRebindsAndReplacesTheManagedObject)
{
    const auto block = MakeBlock({});
    CompileScript(block, DefaultSource());
    // Results are compared by pointer below: the same pointer means that nothing was built anew.
    // The entry point table is copied, so that it still holds the first values after the script
    // has been bound again.
    const auto firstResult = block->Script()->ScriptCompileResult();
    const Impl::ScriptEntryPointTable firstEntryPoints = Impl::ToolBlockScriptTestAccess::EntryPoints(*block->Script());
    block->Script()->Compile();
    // A cache hit, bound again to the same native entry points, with a managed object of its own.
    EXPECT_EQ(block->Script()->ScriptCompileResult(), firstResult);
    EXPECT_TRUE(block->Script()->Compiled());
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::EntryPoints(*block->Script()), firstEntryPoints);
    EXPECT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(*block->Script()), nullptr);
    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), R::Accept);

    // Another source is another assembly: its own entry points, not those kept with the first.
    CompileScript(block, DefaultSource() + "// another\n");
    EXPECT_NE(block->Script()->ScriptCompileResult(), firstResult);
    EXPECT_NE(Impl::ToolBlockScriptTestAccess::EntryPoints(*block->Script()), firstEntryPoints);
    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), R::Accept);

    // A script without a block still gets a managed object; its run cannot reach a block.
    const auto orphan = NewScript();
    // This text already carries the unique ending from the block's script, so Unique() is not
    // applied again.
    orphan->setSource(block->Script()->Source());
    orphan->Compile();
    ASSERT_TRUE(orphan->Compiled());
    EXPECT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(*orphan), nullptr);
    std::string message;
    ToolResultConstants result = R::Accept;
    // The default Run works through its tool block; with none, the call ends in a ScriptException
    // instead of returning a result.
    EXPECT_THROW(Impl::ToolBlockScriptTestAccess::Run(*orphan, message, result), ScriptException);
}

TEST_F(ScriptBlockTest, ScriptObjectKeptByUserCodeOutlivesItsHostSafely)
{
    const auto block = MakeBlock({});
    // kept is static and set only once, so it stays on the first managed object while each compile
    // makes a new one. Run reports what that first object still sees: the name of its block, or
    // null once its host has let go of it.
    const std::string members = RunMember(
        "message = kept.MyToolBlock == null ? \"no block\" : \"block \" + kept.MyToolBlock.Name; return false;") +
                                kEmptyModify +
                                "        private static Script kept;\n"
                                "        public void Initialize() { if (kept == null) { kept = this; } }\n";
    CompileScript(block, UserScript(members));
    block->Run();
    EXPECT_EQ(block->RunStatus()->Message(), "block Block");
    // The second compile deletes the first managed object, which the script keeps.
    block->Script()->Compile();
    ASSERT_TRUE(block->Script()->Compiled());
    // The source is unchanged, so the assembly and its static field are still the first ones.
    // Initialize on the new object found kept already set and left it, and Run on the new object
    // now asks the old one for its block.
    block->Run();
    EXPECT_EQ(block->RunStatus()->Message(), "no block");
}

TEST_F(ScriptBlockTest, CompileCacheAnswersManyThreadsWithOneBuild)
{
    // All scripts share this source but each has its own name, so the test also shows that the
    // name does not split the cache.
    const std::string source = Unique("public class Shared { }\n");
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<Impl::ScriptBase>> scripts;
    for (int i = 0; i < kThreads; ++i) {
        auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
        script->setSource(source);
        script->setName("Threaded" + std::to_string(i));
        scripts.push_back(script);
    }
    std::vector<std::thread> threads;
    for (const auto& script : scripts) {
        // The lambda copies the pointer, so each thread works on a script of its own and only the
        // compile cache is shared between them.
        threads.emplace_back([script] { script->Compile(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto shared = scripts.front()->ScriptCompileResult();
    // Without this, eight null results would be equal to each other too, and the loop below would
    // pass.
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->CompileSuccess());
    for (const auto& script : scripts) {
        EXPECT_EQ(script->ScriptCompileResult(), shared);
    }
    // Equal result pointers could still hide a second build whose result was dropped; a second
    // .dll in this test's own folder would show it.
    int assemblies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmpDir_ + "/QuillmetScriptBin")) {
        assemblies += entry.path().extension() == ".dll" ? 1 : 0;
    }
    EXPECT_EQ(assemblies, 1);
}

TEST_F(ScriptBlockTest, DisabledScriptingRunsNothingManaged)
{
    WriteConfiguration("[ZorScript]\nDisable=false\n");
    const auto block = MakeBlock({{"A", R::Reject, "native", true}});
    block->Script()->setSource(Unique(UserScript(RunMember("result = ToolResultConstants.Warning; return false;") +
                                                 kEmptyModify + kEmptyInitialize)));
    block->Script()->Compile();
    EXPECT_FALSE(block->Script()->Compiled());
    // In place of a file name the result carries the fixed text for disabled scripting.
    EXPECT_EQ(block->Script()->ScriptCompileResult()->GeneratedFileName(),
              Zorvex::Optira::Framework::Support::RkScriptingDisabled);
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::ScriptObject(*block->Script()), nullptr);
    // Had the script run, the result would be Warning and A would have no run. Reject and one run
    // show that the block used its native tool.
    block->Run();
    EXPECT_EQ(block->RunStatus()->Result(), R::Reject);
    EXPECT_EQ(RunCounts(), std::vector<int>{1});
    // Checked last, after the compile and the run, since either could have created the folder.
    EXPECT_FALSE(ScriptFolderExists());
}

TEST_F(ScriptBlockTest, ScriptNamesStayInsideTheScriptFolder)
{
    // Used unchanged as a path, these names would lead out of the script folder, make a hidden
    // file, or need a subfolder.
    const struct {
        const char* name;
    } rows[] = {{"../../escape"}, {".hidden"}, {"sub/dir"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
        script->setName(row.name);
        // The name is also written into the source, so each row has a text of its own and is built
        // anew; with a shared text the cache would answer with the first row's result.
        script->setSource(Unique("public class Named { }\n// " + std::string(row.name) + "\n"));
        script->Compile();
        ASSERT_TRUE(script->Compiled()) << script->ScriptCompileResult()->ToString();
        const std::filesystem::path generated(script->ScriptCompileResult()->GeneratedFileName());
        // Comparing the parent catches a step in either direction: "../../escape" would end up
        // above the folder, "sub/dir" one level below it.
        EXPECT_EQ(generated.parent_path(), std::filesystem::path(tmpDir_ + "/QuillmetScriptBin"));
        EXPECT_NE(generated.filename().string().front(), '.');
        // The generated name lacks the extension, so .dll is appended; the build output must
        // really be at that path, not just be reported there.
        EXPECT_TRUE(std::filesystem::is_regular_file(generated.string() + ".dll"));
    }
}

} // namespace
