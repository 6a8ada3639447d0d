/*
 * Drives script compilation through its outcomes and checks what each leaves behind: the result
 * object, the Compiled state, the change flags raised and the files in the script folder. Some
 * tests run the real compiler, others plant a successful result in the compile cache or in the
 * script to reach a single branch. A FlagRecorder has to be created just before the step it
 * watches, since it reports what was raised from then on. The cache outlives a single test, so
 * sources contain tmpDir_ to keep their keys apart. Comparing results by pointer tells a cache hit
 * from a new build.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <rttr/type>

#include <support/FrameworkMessages.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/PalUtils.hpp>

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptFolder.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlock.hpp>

#include "script/ScriptTestSupport.hpp"
#include "scriptrun/ScriptRunSupport.hpp"

namespace {

using namespace ScriptTest;
using Impl::ScriptBuildModeConstants;
using testing::HasSubstr;

// Raised alone when a compile ends in a result without a compilation, such as a failed or disabled
// one.
constexpr std::int64_t kResultFlag = 0x8;
// Includes the bit of kResultFlag, so `kCompiledFlags | kResultFlag` is 0xC again. Tests that
// expect this value expect one notification that covers both changes.
constexpr std::int64_t kCompiledFlags = 0xC;

using ScriptCompileTest = ScriptRunTest::ScriptEnvironmentTest;

TEST_F(ScriptCompileTest, ScriptingSwitch)
{
    // The switch is read strictly. Without a file, section or key scripting is on, but once the
    // key is there only the exact spelling "False" keeps it on: "false", "0" and an empty value
    // turn it off just as "True" does.
    const struct {
        const char* configuration;
        bool enabled;
    } cases[] = {
        {nullptr, true},
        {"[Other]\nDisable=True\n", true},
        {"[ZorScript]\nOther=True\n", true},
        {"[ZorScript]\nDisable=False\n", true},
        {"[ZorScript]\nDisable=True\n", false},
        {"[ZorScript]\nDisable=false\n", false},
        {"[ZorScript]\nDisable=FALSE\n", false},
        {"[ZorScript]\nDisable=0\n", false},
        {"[ZorScript]\nDisable=\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration ? c.configuration : "no file");
        if (c.configuration) {
            WriteConfiguration(c.configuration);
        } else {
            // The result is ignored because a file that isn't there is just the state wanted.
            std::remove((configDir_ + "/Quillmet.INI").c_str());
        }
        EXPECT_EQ(Impl::IsScriptingEnabled(), c.enabled);
    }
}

TEST_F(ScriptCompileTest, DisabledCompileGivesTheDisabledResult)
{
    WriteConfiguration("[ZorScript]\nDisable=True\n");
    const auto script = NewScript();
    FlagRecorder recorder(*script);
    script->Compile();
    const auto result = script->ScriptCompileResult();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->CompileSuccess());
    EXPECT_FALSE(script->Compiled());
    // A disabled compile has no generated file, so this field carries the notice instead of a
    // path. Code that uses it as a path must look at CompileSuccess first.
    EXPECT_EQ(result->GeneratedFileName(), Zorvex::Optira::Framework::Support::RkScriptingDisabled);
    EXPECT_EQ(result->Messages()->Count(), 0);
    EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{kResultFlag});
    // The switch is checked before any folder is made, so a disabled compile leaves nothing on
    // disk.
    EXPECT_FALSE(ScriptFolderExists());
}

TEST_F(ScriptCompileTest, CompileErrorsComeBackAsAFailedResultThatIsNotCached)
{
    const auto script = NewScript();
    // The error is at line 3, column 17.
    script->setSource("// " + tmpDir_ + "\nclass Broken {\n        int x = ;\n}\n");
    FlagRecorder recorder(*script);
    script->Compile();
    const auto first = script->ScriptCompileResult();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->CompileSuccess());
    EXPECT_FALSE(script->Compiled());
    ASSERT_GE(first->Messages()->Count(), 1);
    const auto message = first->Messages()->Item(0);
    EXPECT_EQ(message->MessageKind(), Impl::ScriptCompileMessageKindConstants::Error);
    EXPECT_EQ(message->MessageLine(), 3);
    EXPECT_EQ(message->MessageColumn(), 17);
    EXPECT_EQ(message->MessageCode(), "CS1525");
    EXPECT_THAT(message->Message(), HasSubstr("Unexpected symbol"));

    // Not cached: the next compile runs the compiler again under the same name.
    script->Compile();
    const auto second = script->ScriptCompileResult();
    ASSERT_NE(second, nullptr);
    // A cached failure would have returned the same object, so a different pointer shows that the
    // compiler ran again.
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->CompileSuccess());
    ASSERT_GE(second->Messages()->Count(), 1);
    EXPECT_EQ(second->Messages()->Item(0)->MessageCode(), "CS1525");
    // Two failed builds raise the result flag once each. There was no compilation to free in
    // between, so nothing else is raised.
    EXPECT_EQ(recorder.notifications, (std::vector<std::int64_t>{kResultFlag, kResultFlag}));
}

TEST_F(ScriptCompileTest, FailedBuildFilesStayUntilTheNextBuildOfTheirKey)
{
    const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    script->setName("Stale");
    const std::string source = "// " + tmpDir_ + "\nclass Broken {\n    int x = ;\n}\n";
    script->setSource(source);
    script->Compile();
    const auto first = script->ScriptCompileResult();
    ASSERT_FALSE(first->CompileSuccess());
    ASSERT_GE(first->Messages()->Count(), 1);
    // The file the message names is there to be read.
    const std::string file = first->Messages()->Item(0)->MessageFile();
    // The generated name has no extension; the source is stored beside the assembly under the same
    // name with ".cs".
    EXPECT_EQ(file, first->GeneratedFileName() + ".cs");
    std::ifstream written(file);
    const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, source);

    // Leftovers of any kind under the name do not stop the next build of the key.
    std::ofstream(first->GeneratedFileName() + ".dll") << "half-written";
    script->Compile();
    const auto second = script->ScriptCompileResult();
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->CompileSuccess());
    // The same source, mode and script name lead to the same file name, which is why leftovers
    // matter at all.
    EXPECT_EQ(second->GeneratedFileName(), first->GeneratedFileName());
    ASSERT_GE(second->Messages()->Count(), 1);
    EXPECT_EQ(second->Messages()->Item(0)->MessageCode(), "CS1525");
    struct stat status {};
    // The planted file is gone and the failed build put no assembly in its place, while the source
    // file has been written again for the message to refer to.
    EXPECT_EQ(::stat((first->GeneratedFileName() + ".dll").c_str(), &status), -1);
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
}

TEST_F(ScriptCompileTest, TextsOfOneHashAreCachedApartUnderNamesOfTheirOwn)
{
    const std::uint64_t hash = Impl::ScriptBaseTestAccess::Hash(tmpDir_);
    // Must stay alive to the end of the test, because the second round of compiles looks the
    // colliding keys up again.
    const Impl::ScriptBaseTestAccess::CollidingHashes collide(hash);
    const std::string folder = tmpDir_ + "/QuillmetScriptBin/";
    // The texts differ only in the class they declare. Name and folder are the same for the three
    // scripts, so nothing but the suffix can keep their files apart.
    const auto make = [&](const std::string& source) {
        auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
        script->setName("Collide");
        script->setSource(source + " // " + tmpDir_);
        return script;
    };
    const auto a = make("public class A1 {}");
    const auto b = make("public class B1 {}");
    const auto broken = make("public class C1 {");
    a->Compile();
    b->Compile();
    broken->Compile();
    ASSERT_TRUE(a->Compiled());
    ASSERT_TRUE(b->Compiled());
    EXPECT_FALSE(broken->Compiled());
    EXPECT_NE(a->ScriptCompileResult(), b->ScriptCompileResult());
    // The first text takes the plain name, the next ones get _1 and _2 in the order in which they
    // were first compiled. The failed text uses up a name too, otherwise a later text could
    // overwrite the files its messages point to.
    EXPECT_EQ(a->ScriptCompileResult()->GeneratedFileName(), folder + "Collide" + std::to_string(hash));
    EXPECT_EQ(b->ScriptCompileResult()->GeneratedFileName(), folder + "Collide" + std::to_string(hash) + "_1");
    EXPECT_EQ(broken->ScriptCompileResult()->GeneratedFileName(), folder + "Collide" + std::to_string(hash) + "_2");

    // Each text finds its own entry again; the failed one builds again.
    const auto keptA = a->ScriptCompileResult();
    const auto keptB = b->ScriptCompileResult();
    const auto failed = broken->ScriptCompileResult();
    // Compiled in another order than the first time, so each script must be matched by its text
    // and not by its turn.
    for (const auto& script : {b, a, broken}) {
        script->Compile();
    }
    EXPECT_EQ(a->ScriptCompileResult(), keptA);
    EXPECT_EQ(b->ScriptCompileResult(), keptB);
    EXPECT_NE(broken->ScriptCompileResult(), failed);
    // The failed text builds again but keeps its own name, the one ending in _2, and does not move
    // on to a further suffix.
    EXPECT_EQ(broken->ScriptCompileResult()->GeneratedFileName(), failed->GeneratedFileName());
}

TEST_F(ScriptCompileTest, KeyRememberedByTheScriptFollowsItsSourceAndBuildMode)
{
    const auto cached = SuccessfulResult();
    const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    const std::string source = "public class Keyed {} // " + tmpDir_;
    script->setSource(source);
    // Stores the result under the key of the script's present source and build mode, so both must
    // be set before this call.
    Impl::ScriptBaseTestAccess::Cache(*script, cached);
    script->Compile();
    ASSERT_EQ(script->ScriptCompileResult(), cached);

    // The changes add up: each case starts from the state the one before it left behind. The
    // script's name is not part of the key, so renaming still finds the cached result.
    const struct {
        const char* name;
        void (*change)(Impl::ScriptBase& script, const std::string& source);
        bool hit;
    } cases[] = {
        {"another source", [](Impl::ScriptBase& s, const std::string& text) { s.setSource(text + " "); }, false},
        {"the source back", [](Impl::ScriptBase& s, const std::string& text) { s.setSource(text); }, true},
        {"Debug", [](Impl::ScriptBase& s, const std::string&) { s.setBuildMode(ScriptBuildModeConstants::Debug); },
         false},
        {"Release", [](Impl::ScriptBase& s, const std::string&) { s.setBuildMode(ScriptBuildModeConstants::Release); },
         true},
        {"another name", [](Impl::ScriptBase& s, const std::string&) { s.setName("Renamed"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*script, source);
        script->Compile();
        // True on a miss as well, since the changed source and the Debug mode are then built for
        // real.
        EXPECT_TRUE(script->Compiled());
        EXPECT_EQ(script->ScriptCompileResult() == cached, c.hit);
    }

    // A loaded script keys its loaded source.
    const auto loaded = Load<Impl::ScriptBase>(Save(script));
    loaded->Compile();
    EXPECT_EQ(loaded->ScriptCompileResult(), cached);
}

// Counts the files directly in `folder` whose last extension is .dll; a symbol file such as
// `X.dll.mdb` ends in .mdb and is left out. A folder that does not exist makes directory_iterator
// throw.
int AssembliesIn(const std::string& folder)
{
    int assemblies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        assemblies += entry.path().extension() == ".dll" ? 1 : 0;
    }
    return assemblies;
}

// `members` as the user part of the default script, whose generated region's
// entry point DeleteScriptObject is renamed away.
std::string WithoutManagedDelete(const std::string& members)
{
    std::string source = Impl::SpliceUserScript(members);
    const std::string entry = "public static int DeleteScriptObject(";
    // Searched from the end because the user part may declare a method with the same text, as
    // AFailedManagedDelete does. The last match is the one in the generated region, which follows
    // the user part.
    const std::size_t at = source.rfind(entry);
    // A fatal assertion cannot be used in a function that returns a value, so the missing text is
    // reported here and the source goes back unchanged.
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? source : source.replace(at, entry.size(), "public static int UnboundDelete(");
}

// A user part that compiles but has no DeleteScriptObject. Together with WithoutManagedDelete it
// gives a script that builds and then fails to bind.
const char* const kMembers = R"cs(
        public bool Run(ref string message, ref ToolResultConstants result) { return true; }
        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord) { }
        public void Initialize() { }
)cs";

TEST_F(ScriptCompileTest, ARealBuildNamesItsAssemblyByNameAndHashAndRaisesBothFlags)
{
    // The build mode is part of the key, so both rounds are real builds and not one build and a
    // cache hit.
    for (const auto mode : {ScriptBuildModeConstants::Release, ScriptBuildModeConstants::Debug}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
        script->setName("Named");
        script->setSource("public class Built { }\n// " + tmpDir_ + "\n");
        script->setBuildMode(mode);
        FlagRecorder recorder(*script);
        script->Compile();
        ASSERT_TRUE(script->Compiled()) << script->ScriptCompileResult()->ToString();
        EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{kCompiledFlags | kResultFlag});

        // Works the file name out again from its parts: the key text is made of source, mode and
        // process identifier, its hash follows the script's name, and the result must match the
        // path the build reported.
        const std::uint64_t hash = Impl::ScriptBaseTestAccess::Hash(Impl::ScriptBaseTestAccess::KeyText(
            script->Source(), mode, Impl::ScriptBaseTestAccess::ProcessIdentifier()));
        const std::string generated = script->ScriptCompileResult()->GeneratedFileName();
        EXPECT_EQ(generated, tmpDir_ + "/QuillmetScriptBin/Named" + std::to_string(hash));
        EXPECT_TRUE(std::filesystem::is_regular_file(generated + ".dll"));
    }
}

TEST_F(ScriptCompileTest, AFailedManagedDeleteLeavesTheCompilationButForgetsTheObject)
{
    // This version takes the place of the renamed generated entry, so the binding finds it. It
    // writes its message to the native string whose address lies at offset 8 of the argument block
    // and reports failure with -1. The non-ASCII sign checks that the text survives the way from
    // managed to native code.
    const std::string members = std::string(kMembers) + R"cs(
        public static int DeleteScriptObject(IntPtr arg, int argLength)
        {
            Zorvex.Plix.Interop.InteropMethods.AssignNativeString(Marshal.ReadIntPtr(arg, 8), "delete refused ✗");
            return -1;
        }
)cs";
    const auto owner = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<Zorvex::Optira::Framework::ToolBlock>>();
    const auto script = owner->Script();
    script->setSource(WithoutManagedDelete(members) + "// " + tmpDir_ + "\n");
    script->Compile();
    ASSERT_TRUE(script->Compiled()) << script->ScriptCompileResult()->ToString();
    // Without a managed object the next compile would have nothing to delete and the failure below
    // would not occur.
    ASSERT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(*script), nullptr);
    const auto result = script->ScriptCompileResult();

    // The next compile starts by deleting the managed object.
    try {
        script->Compile();
        ADD_FAILURE() << "no ScriptException";
    } catch (const Zorvex::Optira::ScriptException& error) {
        EXPECT_THAT(error.what(), HasSubstr("delete refused ✗"));
    }
    // The object is forgotten although its deletion failed. If the script kept it, the next
    // compile would try the same deletion and be refused again.
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::ScriptObject(*script), nullptr);
    EXPECT_EQ(script->ScriptCompileResult(), result);
    EXPECT_TRUE(script->Compiled());

    // Without an object there is nothing to delete: the compile goes through.
    script->Compile();
    EXPECT_TRUE(script->Compiled());
    EXPECT_EQ(script->ScriptCompileResult(), result);
    EXPECT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(*script), nullptr);
}

TEST_F(ScriptCompileTest, AFailedBindingIsTriedAgainOnTheCacheHitThatFollows)
{
    const auto owner = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<Zorvex::Optira::Framework::ToolBlock>>();
    const auto script = owner->Script();
    // The source compiles, but the binding finds no DeleteScriptObject, so the failure comes after
    // a successful build.
    script->setSource(WithoutManagedDelete(kMembers) + "// " + tmpDir_ + "\n");
    std::vector<std::shared_ptr<Impl::ScriptCompileResult>> results;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FlagRecorder recorder(*script);
        script->Compile();
        const auto result = script->ScriptCompileResult();
        ASSERT_NE(result, nullptr);
        EXPECT_FALSE(script->Compiled());
        ASSERT_EQ(result->Messages()->Count(), 1);
        const auto message = result->Messages()->Item(0);
        EXPECT_EQ(message->MessageKind(), Impl::ScriptCompileMessageKindConstants::Error);
        // A binding error belongs to no place in the source, so line and column are -1.
        EXPECT_EQ(message->MessageLine(), -1);
        EXPECT_EQ(message->MessageColumn(), -1);
        EXPECT_THAT(message->Message(), HasSubstr("DeleteScriptObject"));
        EXPECT_EQ(Impl::ToolBlockScriptTestAccess::ScriptObject(*script), nullptr);
        // The build's flags come first; the hit raises none of its own.
        EXPECT_EQ(recorder.notifications,
                  round == 0 ? std::vector<std::int64_t>{kCompiledFlags | kResultFlag} : std::vector<std::int64_t>{});
        results.push_back(result);
    }
    // One build: the second compile was a hit on the successful build and bound again.
    EXPECT_NE(results[0], results[1]);
    EXPECT_EQ(AssembliesIn(tmpDir_ + "/QuillmetScriptBin"), 1);
}

TEST_F(ScriptCompileTest, CompileOfACompiledScriptFreesItsCompilationFirst)
{
    // With scripting off the compile cannot succeed, so a script that ends up not compiled shows
    // that the earlier compilation was let go first.
    WriteConfiguration("[ZorScript]\nDisable=True\n");
    const auto script = NewScript();
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    FlagRecorder recorder(*script);
    script->Compile();
    EXPECT_FALSE(script->Compiled());
    // Freeing the compilation and storing the disabled result are reported together in one
    // notification.
    EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{kCompiledFlags | kResultFlag});
}

TEST_F(ScriptCompileTest, CacheHitSharesTheResultAndRaisesNothing)
{
    const auto cached = SuccessfulResult();
    const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    script->setSource("// cache hit " + tmpDir_);
    Impl::ScriptBaseTestAccess::Cache(*script, cached);

    const auto other = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    // Same source and mode under another name: both scripts must share the one cached result.
    other->setSource(script->Source());
    other->setName("AnotherName");

    for (const auto& compiled : {script, other}) {
        FlagRecorder recorder(*compiled);
        compiled->Compile();
        EXPECT_EQ(compiled->ScriptCompileResult(), cached);
        EXPECT_TRUE(compiled->Compiled());
        EXPECT_TRUE(recorder.notifications.empty());
    }

    // A hit on a compiled script raises only what freeing the compilation raises.
    FlagRecorder recorder(*script);
    script->Compile();
    EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{kCompiledFlags});

    // Another build mode is another key: a real build.
    script->setBuildMode(ScriptBuildModeConstants::Debug);
    script->Compile();
    EXPECT_NE(script->ScriptCompileResult(), cached);
    EXPECT_TRUE(script->Compiled());
}

TEST_F(ScriptCompileTest, ToolBlockScriptTurnsAFailedBindingIntoAFailedResult)
{
    const auto cached = SuccessfulResult();
    const auto script = NewScript();
    script->setSource("// binding " + tmpDir_);
    // The planted success makes the compile step a cache hit, which leaves the binding as the step
    // that fails.
    Impl::ScriptBaseTestAccess::Cache(*script, cached);

    FlagRecorder recorder(*script);
    script->Compile();
    const auto result = script->ScriptCompileResult();
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, cached);
    EXPECT_FALSE(script->Compiled());
    ASSERT_EQ(result->Messages()->Count(), 1);
    const auto message = result->Messages()->Item(0);
    EXPECT_EQ(message->MessageKind(), Impl::ScriptCompileMessageKindConstants::Error);
    EXPECT_EQ(message->MessageLine(), -1);
    EXPECT_EQ(message->MessageColumn(), -1);
    // Code and file are empty because the message comes from the binding and not from the
    // compiler.
    EXPECT_TRUE(message->MessageCode().empty());
    EXPECT_TRUE(message->MessageFile().empty());
    EXPECT_FALSE(message->Message().empty());
    // The replacement raises nothing; the cache keeps the successful result.
    EXPECT_TRUE(recorder.notifications.empty());
    // The failed result replaces the success in this script only. Changing the shared object
    // instead would spoil it for other scripts with the same key.
    EXPECT_TRUE(cached->CompileSuccess());
}

TEST_F(ScriptCompileTest, ReflectedCompileDispatchesToTheToolBlockScript)
{
    const auto cached = SuccessfulResult();
    const auto script = NewScript();
    script->setSource("// reflected " + tmpDir_);
    Impl::ScriptBaseTestAccess::Cache(*script, cached);

    // The method is looked up on the base type and called through a base reference, so the derived
    // Compile is reached only if the call is virtual.
    const rttr::method compile =
        rttr::type::get_by_name("Zorvex::Optira::Framework::Implementation::ScriptBase").get_method("Compile");
    ASSERT_TRUE(compile.is_valid());
    Impl::ScriptBase& asBase = *script;
    // A valid variant says only that rttr could make the call; the checks below show which Compile
    // ran.
    EXPECT_TRUE(compile.invoke(asBase).is_valid());
    // ScriptBase::Compile alone would have left the cached success in place.
    ASSERT_NE(script->ScriptCompileResult(), nullptr);
    EXPECT_NE(script->ScriptCompileResult(), cached);
    EXPECT_FALSE(script->Compiled());
}

TEST_F(ScriptCompileTest, CompileOfAnUnownedScriptThrows)
{
    // Lives on the stack with no shared_ptr owning it, so asking for a shared pointer to itself
    // throws std::bad_weak_ptr. The null result afterwards shows that the exception comes before
    // anything is stored.
    Impl::ToolBlockScript script(nullptr);
    EXPECT_THROW(script.Compile(), std::bad_weak_ptr);
    EXPECT_EQ(script.ScriptCompileResult(), nullptr);
}

TEST(ScriptCompileKey, Fnv1aHash)
{
    const struct {
        const char* text;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Impl::ScriptBaseTestAccess::Hash(c.text), c.hash);
    }
    // Bytes above 0x7f must enter the hash as unsigned values. As a signed char, 0xff would be
    // widened to 64 set bits and change the upper half of the hash too. The expected value spells
    // out both rounds: XOR with the byte, then multiply.
    EXPECT_EQ(Impl::ScriptBaseTestAccess::Hash("\xff\x80"), (((0xcbf29ce484222325ULL ^ 0xffULL) * 0x100000001b3ULL) ^ 0x80ULL) * 0x100000001b3ULL);
}

TEST(ScriptCompileKey, KeyText)
{
    // The key text is source, mode name and identifier joined without separators. Of the modes
    // tried, 0 gives "Release", and the undefined values 7 and -1 count as Debug just as 1 does.
    const struct {
        int mode;
        const char* expected;
    } cases[] = {{0, "srcReleaseid"}, {1, "srcDebugid"}, {7, "srcDebugid"}, {-1, "srcDebugid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Impl::ScriptBaseTestAccess::KeyText("src", static_cast<ScriptBuildModeConstants>(c.mode), "id"),
                  c.expected);
    }
}

} // namespace
