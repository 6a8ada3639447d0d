#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rttr/variant.h>

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Impl::ScriptBuildModeConstants;
using Impl::ScriptLanguageConstants;

constexpr std::int64_t kCompiledFlags = 0xC;

TEST(ScriptObjects, NewToolBlockScriptHasTheDefaults)
{
    const auto script = NewScript();
    EXPECT_EQ(script->Source(), Impl::GetDefaultScriptSource(ScriptLanguageConstants::CSharp));
    EXPECT_EQ(script->Name(), "UserScript");
    EXPECT_EQ(script->BuildMode(), ScriptBuildModeConstants::Release);
    EXPECT_EQ(script->Language(), ScriptLanguageConstants::CSharp);
    EXPECT_EQ(script->ScriptCompileResult(), nullptr);
    EXPECT_FALSE(script->Compiled());
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::Parent(*script), nullptr);
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::ScriptObject(*script), nullptr);
    for (const auto entryPoint : Impl::ToolBlockScriptTestAccess::EntryPoints(*script)) {
        EXPECT_EQ(entryPoint, nullptr);
    }
}

TEST(ScriptObjects, CreateScriptBaseGivesAnEmptyScript)
{
    const rttr::variant created = Impl::CreateScriptBase();
    ASSERT_TRUE(created.is_type<std::shared_ptr<Impl::ScriptBase>>());
    const auto script = created.get_value<std::shared_ptr<Impl::ScriptBase>>();
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->Source().empty());
    EXPECT_TRUE(script->Name().empty());
    EXPECT_EQ(script->BuildMode(), ScriptBuildModeConstants::Release);
    EXPECT_EQ(script->Language(), ScriptLanguageConstants::CSharp);
    EXPECT_FALSE(script->Compiled());
    EXPECT_EQ(script->ScriptCompileResult(), nullptr);
}

TEST(ScriptObjects, SharedFromThisGivesTheOwnType)
{
    const auto script = NewScript();
    EXPECT_EQ(script->shared_from_this(), script);
    const Impl::ScriptBase& base = *script;
    EXPECT_EQ(base.shared_from_this(), script);
}

// One setter: how to store the current value again, a new value, and its flag.
struct SetterCase {
    const char* name;
    std::function<void(Impl::ToolBlockScript&)> setEqual;
    std::function<void(Impl::ToolBlockScript&)> setNew;
    std::function<bool(const Impl::ToolBlockScript&)> holdsNew;
    std::int64_t flag;
};

const std::vector<SetterCase>& SetterCases()
{
    static const std::vector<SetterCase> cases = {
        {"Source", [](Impl::ToolBlockScript& s) { s.setSource(s.Source()); },
         [](Impl::ToolBlockScript& s) { s.setSource("// another text"); },
         [](const Impl::ToolBlockScript& s) { return s.Source() == "// another text"; }, Impl::ScriptBase::SfSource},
        {"Name", [](Impl::ToolBlockScript& s) { s.setName(s.Name()); },
         [](Impl::ToolBlockScript& s) { s.setName("Other"); },
         [](const Impl::ToolBlockScript& s) { return s.Name() == "Other"; }, Impl::ScriptBase::SfName},
        // A build mode outside Release and Debug is stored unchanged.
        {"BuildMode", [](Impl::ToolBlockScript& s) { s.setBuildMode(s.BuildMode()); },
         [](Impl::ToolBlockScript& s) { s.setBuildMode(static_cast<ScriptBuildModeConstants>(7)); },
         [](const Impl::ToolBlockScript& s) { return static_cast<int>(s.BuildMode()) == 7; },
         Impl::ScriptBase::SfBuildMode},
    };
    return cases;
}

enum class Prior { None, Failed, Compiled };

std::shared_ptr<Impl::ToolBlockScript> ScriptWith(Prior prior)
{
    auto script = NewScript();
    if (prior == Prior::Failed) {
        Impl::ScriptBaseTestAccess::SetResult(*script, FailedResult());
    } else if (prior == Prior::Compiled) {
        Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    }
    return script;
}

TEST(ScriptObjects, SetterWithTheEqualValueRaisesNothingAndKeepsTheResult)
{
    for (const auto& setter : SetterCases()) {
        SCOPED_TRACE(setter.name);
        const auto script = ScriptWith(Prior::Compiled);
        const auto result = script->ScriptCompileResult();
        FlagRecorder recorder(*script);
        setter.setEqual(*script);
        EXPECT_TRUE(recorder.notifications.empty());
        EXPECT_EQ(script->ScriptCompileResult(), result);
        EXPECT_TRUE(script->Compiled());
    }
}

TEST(ScriptObjects, SetterWithANewValueReleasesTheResultAndRaisesOneNotification)
{
    struct PriorCase {
        Prior prior;
        std::int64_t extraFlags;
    };
    const PriorCase priors[] = {{Prior::None, 0}, {Prior::Failed, 0}, {Prior::Compiled, kCompiledFlags}};
    for (const auto& setter : SetterCases()) {
        for (const auto& prior : priors) {
            SCOPED_TRACE(std::string(setter.name) + " prior " + std::to_string(static_cast<int>(prior.prior)));
            const auto script = ScriptWith(prior.prior);
            const std::weak_ptr<Impl::ScriptCompileResult> earlier = script->ScriptCompileResult();
            FlagRecorder recorder(*script);
            setter.setNew(*script);
            EXPECT_TRUE(setter.holdsNew(*script));
            EXPECT_EQ(script->ScriptCompileResult(), nullptr);
            EXPECT_FALSE(script->Compiled());
            // The script held the only reference to its result.
            EXPECT_TRUE(earlier.expired());
            ASSERT_EQ(recorder.notifications.size(), 1u);
            EXPECT_EQ(recorder.notifications[0], setter.flag | prior.extraFlags);
        }
    }
}

TEST(ScriptObjects, SetterOnAnUnownedScriptThrowsBeforeChangingAnything)
{
    Impl::ToolBlockScript script(nullptr);
    EXPECT_NO_THROW(script.setName("UserScript"));
    EXPECT_THROW(script.setName("Other"), std::bad_weak_ptr);
    EXPECT_EQ(script.Name(), "UserScript");
    EXPECT_THROW(script.Reset(), std::bad_weak_ptr);
}

TEST(ScriptObjects, FreeOldCompilationRaisesOnlyForASuccessfulResult)
{
    const struct {
        Prior prior;
        std::vector<std::int64_t> expected;
    } cases[] = {{Prior::None, {}}, {Prior::Failed, {}}, {Prior::Compiled, {kCompiledFlags}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.prior));
        const auto script = ScriptWith(c.prior);
        FlagRecorder recorder(*script);
        Impl::ScriptBaseTestAccess::FreeOldCompilation(*script);
        EXPECT_EQ(script->ScriptCompileResult(), nullptr);
        EXPECT_EQ(recorder.notifications, c.expected);
    }
}

TEST(ScriptObjects, ResetOnTheDefaultsRaisesOnlyWhatTheCompilationGives)
{
    const struct {
        Prior prior;
        std::vector<std::int64_t> expected;
    } cases[] = {{Prior::None, {}}, {Prior::Failed, {}}, {Prior::Compiled, {kCompiledFlags}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.prior));
        const auto script = ScriptWith(c.prior);
        FlagRecorder recorder(*script);
        script->Reset();
        EXPECT_EQ(script->ScriptCompileResult(), nullptr);
        EXPECT_EQ(recorder.notifications, c.expected);
    }
}

TEST(ScriptObjects, ResetRestoresSourceAndNameAndKeepsTheBuildMode)
{
    const auto script = NewScript();
    script->setSource("changed");
    script->setName("Changed");
    script->setBuildMode(ScriptBuildModeConstants::Debug);
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    FlagRecorder recorder(*script);
    script->Reset();
    EXPECT_EQ(script->Source(), Impl::GetDefaultScriptSource(ScriptLanguageConstants::CSharp));
    EXPECT_EQ(script->Name(), "UserScript");
    EXPECT_EQ(script->BuildMode(), ScriptBuildModeConstants::Debug);
    EXPECT_FALSE(script->Compiled());
    EXPECT_EQ(recorder.notifications,
              std::vector<std::int64_t>{kCompiledFlags | Impl::ScriptBase::SfSource | Impl::ScriptBase::SfName});
}

TEST(ScriptObjects, SetParentWithoutABlockChangesNothing)
{
    const auto script = NewScript();
    FlagRecorder recorder(*script);
    Impl::ToolBlockScriptTestAccess::setParent(*script, nullptr);
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::Parent(*script), nullptr);
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST(ScriptObjects, RegionMarkers)
{
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(ScriptLanguageConstants::CSharp), "#region auto-generated");
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(ScriptLanguageConstants::VisualBasic), "#Region \"auto-generated\"");
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(ScriptLanguageConstants::Python), "");
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(static_cast<ScriptLanguageConstants>(9)), "");
}

TEST(ScriptObjects, DefaultSourceSplitsAtTheMarker)
{
    const auto script = NewScript();
    EXPECT_EQ(script->UserSource() + script->AutoGeneratedSource(), script->Source());
    EXPECT_EQ(script->AutoGeneratedSource().rfind("#region auto-generated", 0), 0u);
    // The marker's indentation belongs to the user part.
    const std::string user = script->UserSource();
    ASSERT_GE(user.size(), 5u);
    EXPECT_EQ(user.substr(user.size() - 5), "\n    ");
}

TEST(ScriptObjects, RegionSplitOfCSharpSources)
{
    const struct {
        const char* source;
        const char* user;
        const char* generated;
    } cases[] = {
        {"no marker at all", "no marker at all", ""},
        {"", "", ""},
        {"a#region auto-generated b#region auto-generated c", "a", "#region auto-generated b#region auto-generated c"},
        {"#region auto-generated", "", "#region auto-generated"},
        // Case matters, and the Visual Basic marker does not count for C#.
        {"x#Region \"auto-generated\"y", "x#Region \"auto-generated\"y", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto script = NewScript();
        script->setSource(c.source);
        EXPECT_EQ(script->UserSource(), c.user);
        EXPECT_EQ(script->AutoGeneratedSource(), c.generated);
        EXPECT_EQ(script->UserSource() + script->AutoGeneratedSource(), script->Source());
    }
}

} // namespace
