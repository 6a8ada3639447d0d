/*
 * Checks how a ToolBlockScript answers its block's calls when there is nothing managed behind it.
 * The states are placed with SetResult, without a compiler: no result, a failed one, or a
 * successful one with no entry points bound. ThrownText turns the expected ScriptException into
 * text, which is compared with NotCompiled or searched for a method name. A refused call must
 * leave its output arguments alone, and deleting must do nothing quietly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <optira/Core/Enums.hpp>
#include <optira/Core/Exceptions.hpp>

#include <support/MessageFormat.hpp>

#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Zorvex::Optira::ScriptException;
using Zorvex::Optira::ToolResultConstants;
using testing::HasSubstr;

// Fills the library's own message string, so the tests spell out only the inserted words and not
// the whole sentence.
std::string NotCompiled(const char* what)
{
    return Zorvex::Optira::Framework::Support::FormatMessageArgs(Zorvex::Optira::Strings::RkScriptNotCompiled, {what});
}

std::string ThrownText(const std::function<void()>& call)
{
    // Only ScriptException is caught; any other exception leaves the function and fails the test.
    // A call that returns normally gives a text that matches none of the expected messages.
    try {
        call();
    } catch (const ScriptException& error) {
        return error.Message();
    }
    return "nothing thrown";
}

TEST(ToolBlockScriptBridge, CallsOnAScriptThatIsNotCompiledThrowTheNotCompiledText)
{
    // A script that was never compiled and one whose compilation failed must behave alike, so both
    // go through the same checks.
    for (const bool withFailedResult : {false, true}) {
        SCOPED_TRACE(withFailedResult);
        const auto script = NewScript();
        if (withFailedResult) {
            Impl::ScriptBaseTestAccess::SetResult(*script, FailedResult());
        }
        // Known start values, so that a write made before the exception would be noticed.
        std::string message = "before";
        ToolResultConstants result = ToolResultConstants::Warning;
        EXPECT_EQ(ThrownText([&] { Impl::ToolBlockScriptTestAccess::Run(*script, message, result); }),
                  NotCompiled("execute"));
        EXPECT_EQ(message, "before");
        EXPECT_EQ(result, ToolResultConstants::Warning);
        EXPECT_EQ(ThrownText([&] { Impl::ToolBlockScriptTestAccess::ModifyLastRunRecord(*script); }),
                  NotCompiled("execute"));
        EXPECT_EQ(ThrownText([&] { Impl::ToolBlockScriptTestAccess::ConstructScriptObject(*script); }),
                  NotCompiled("ConstructScriptObject for"));
        EXPECT_NO_THROW(Impl::ToolBlockScriptTestAccess::DeleteScriptObject(*script));
    }
}

TEST(ToolBlockScriptBridge, CompiledScriptWithoutBoundEntryPointsRefusesToCall)
{
    const auto script = NewScript();
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    std::string message = "before";
    ToolResultConstants result = ToolResultConstants::Accept;
    // Only the method's name is looked for here, so the wording is free as long as the message
    // tells which call was refused.
    EXPECT_THAT(ThrownText([&] { Impl::ToolBlockScriptTestAccess::Run(*script, message, result); }),
                HasSubstr("Run"));
    EXPECT_EQ(message, "before");
    EXPECT_EQ(result, ToolResultConstants::Accept);
    EXPECT_THAT(ThrownText([&] { Impl::ToolBlockScriptTestAccess::ModifyLastRunRecord(*script); }),
                HasSubstr("ModifyLastRunRecord"));
    EXPECT_THAT(ThrownText([&] { Impl::ToolBlockScriptTestAccess::ConstructScriptObject(*script); }),
                HasSubstr("ConstructScriptObject"));
    // Without a managed object there is nothing to delete.
    EXPECT_NO_THROW(Impl::ToolBlockScriptTestAccess::DeleteScriptObject(*script));
    // The refused calls must not have dropped the compile result.
    EXPECT_TRUE(script->Compiled());
}

TEST(ToolBlockScriptBridge, FreeingTheCompilationOfAScriptWithoutManagedObject)
{
    const auto script = NewScript();
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    // Attached after SetResult, so it records only what freeing raises.
    FlagRecorder recorder(*script);
    Impl::ScriptBaseTestAccess::FreeOldCompilation(*script);
    EXPECT_FALSE(script->Compiled());
    // 0xC is SfCompiled (0x4) and SfScriptCompileResult (0x8) in one notification. Two separate
    // ones would give {0x4, 0x8} and fail.
    EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{0xC});
}

} // namespace
