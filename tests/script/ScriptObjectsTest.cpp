/*
 * Checks the state of script objects, both the bare base type and the tool block script, and the
 * notifications they raise. A typical test builds a script, gives it no result, a failed one or a
 * successful one, attaches a recorder, calls one operation and compares the recorded flags. The
 * rule behind most expectations is that a real change drops the compile result and raises one
 * combined notification, while storing an equal value does nothing. The recorder is attached after
 * the setup, so it sees only the operation under test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Impl::ScriptBuildModeConstants;
using Impl::ScriptLanguageConstants;

// The flags added when a script loses a successful result. Losing a failed result, or having none,
// adds nothing.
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
    // The variant must hold exactly a shared pointer to the base type, since the next step takes
    // the value out as that type.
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
    // Calling through the base type must find the same owner as calling through the derived type.
    const Impl::ScriptBase& base = *script;
    EXPECT_EQ(base.shared_from_this(), script);
}

// One setter: how to store the current value again, a new value, and its flag.
struct SetterCase {
    const char* name;
    // Stores the value the script already has, which must leave it untouched.
    std::function<void(Impl::ToolBlockScript&)> setEqual;
    std::function<void(Impl::ToolBlockScript&)> setNew;
    std::function<bool(const Impl::ToolBlockScript&)> holdsNew;
    // The flag this setter raises by itself, before those for a lost compilation are added.
    std::int64_t flag;
};

const std::vector<SetterCase>& SetterCases()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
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
        // The result is put in directly through the test access, so no compiler has to run.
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
        // Compares pointers, so dropping the result and putting an equal one in its place would
        // also fail.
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
    // The extra flags depend only on the earlier result. Setting a new name raises SfName alone
    // after no result or a failed one, and SfName | 0xC after a successful one.
    const PriorCase priors[] = {{Prior::None, 0}, {Prior::Failed, 0}, {Prior::Compiled, kCompiledFlags}};
    for (const auto& setter : SetterCases()) {
        for (const auto& prior : priors) {
            SCOPED_TRACE(std::string(setter.name) + " prior " + std::to_string(static_cast<int>(prior.prior)));
            const auto script = ScriptWith(prior.prior);
            // A weak pointer, because a shared one would keep the result alive and hide whether
            // the script let go of it. With no earlier result it is expired from the start.
            const std::weak_ptr<Impl::ScriptCompileResult> earlier = script->ScriptCompileResult();
            FlagRecorder recorder(*script);
            setter.setNew(*script);
            EXPECT_TRUE(setter.holdsNew(*script));
            EXPECT_EQ(script->ScriptCompileResult(), nullptr);
            EXPECT_FALSE(script->Compiled());
            // The script held the only reference to its result.
            EXPECT_TRUE(earlier.expired());
            ASSERT_EQ(recorder.notifications.size(), 1u);
            // The lost compilation and the changed value arrive together in one notification, so a
            // listener is not called in between with only half of the change reported.
            EXPECT_EQ(recorder.notifications[0], setter.flag | prior.extraFlags);
        }
    }
}

TEST(ScriptObjects, SetterOnAnUnownedScriptThrowsBeforeChangingAnything)
{
    // A script on the stack has no shared pointer as its owner, so shared_from_this throws
    // std::bad_weak_ptr. An equal value returns before that point, as the first setter call shows.
    Impl::ToolBlockScript script(nullptr);
    EXPECT_NO_THROW(script.setName("UserScript"));
    EXPECT_THROW(script.setName("Other"), std::bad_weak_ptr);
    EXPECT_EQ(script.Name(), "UserScript");
    // Unlike a setter given an equal value, Reset needs an owner even when the script still has
    // its starting values.
    EXPECT_THROW(script.Reset(), std::bad_weak_ptr);
}

TEST(ScriptObjects, FreeOldCompilationRaisesOnlyForASuccessfulResult)
{
    const struct {
        Prior prior;
        // An empty list means no notification at all, which differs from one notification with
        // flags 0.
        std::vector<std::int64_t> expected;
    } cases[] = {{Prior::None, {}}, {Prior::Failed, {}}, {Prior::Compiled, {kCompiledFlags}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.prior));
        const auto script = ScriptWith(c.prior);
        FlagRecorder recorder(*script);
        Impl::ScriptBaseTestAccess::FreeOldCompilation(*script);
        // A failed result is dropped as well, but silently: listeners hear nothing because the
        // script was not compiled before either.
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
        // Source and name already have their defaults, so they add no flags, yet Reset still drops
        // the compile result.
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
    // Must come after the three setters, since each of them changes a value and would drop the
    // result again.
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    FlagRecorder recorder(*script);
    script->Reset();
    EXPECT_EQ(script->Source(), Impl::GetDefaultScriptSource(ScriptLanguageConstants::CSharp));
    EXPECT_EQ(script->Name(), "UserScript");
    EXPECT_EQ(script->BuildMode(), ScriptBuildModeConstants::Debug);
    EXPECT_FALSE(script->Compiled());
    // One notification carries the whole reset. SfBuildMode is absent because the mode stays
    // Debug.
    EXPECT_EQ(recorder.notifications,
              std::vector<std::int64_t>{kCompiledFlags | Impl::ScriptBase::SfSource | Impl::ScriptBase::SfName});
}

TEST(ScriptObjects, SetParentWithoutABlockChangesNothing)
{
    const auto script = NewScript();
    FlagRecorder recorder(*script);
    // The parent is null already, so setting null again counts as no change.
    Impl::ToolBlockScriptTestAccess::setParent(*script, nullptr);
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::Parent(*script), nullptr);
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST(ScriptObjects, RegionMarkers)
{
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(ScriptLanguageConstants::CSharp), "#region auto-generated");
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(ScriptLanguageConstants::VisualBasic), "#Region \"auto-generated\"");
    // A language without a marker, and a value outside the enumeration, both give an empty text
    // instead of an exception. Callers have to treat an empty marker as "no region".
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(ScriptLanguageConstants::Python), "");
    EXPECT_EQ(Impl::GetAutoGeneratedRegionMarker(static_cast<ScriptLanguageConstants>(9)), "");
}

TEST(ScriptObjects, DefaultSourceSplitsAtTheMarker)
{
    const auto script = NewScript();
    EXPECT_EQ(script->UserSource() + script->AutoGeneratedSource(), script->Source());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // generated part begins with the marker.
    EXPECT_EQ(script->AutoGeneratedSource().rfind("#region auto-generated", 0), 0u);
    // The marker's indentation belongs to the user part.
    const std::string user = script->UserSource();
    // Without this check, size() - 5 would wrap around to a huge number for a shorter text.
    ASSERT_GE(user.size(), 5u);
    // Five characters: the line break and the four spaces in front of the marker. The split is
    // made exactly at the marker, not at the start of its line.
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
        // The first marker decides the split: in the source with two of them, only "a" is the user
        // part and the second marker stays inside the generated part. Without a marker the whole
        // text belongs to the user.
        EXPECT_EQ(script->UserSource(), c.user);
        EXPECT_EQ(script->AutoGeneratedSource(), c.generated);
        // The two parts must join to the exact source, with nothing lost or doubled at the split.
        EXPECT_EQ(script->UserSource() + script->AutoGeneratedSource(), script->Source());
    }
}

// The counterpart of ScriptWith for the base type, whose source and name start out empty.
std::shared_ptr<Impl::ScriptBase> NewBareScript(Prior prior)
{
    auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    if (prior == Prior::Failed) {
        Impl::ScriptBaseTestAccess::SetResult(*script, FailedResult());
    } else if (prior == Prior::Compiled) {
        Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    }
    return script;
}

// A bare script starts empty, so its equal values are the empty texts and Release.
struct BareSetterCase {
    const char* name;
    std::function<void(Impl::ScriptBase&)> set;
    // Checked for equal values too, so a setter that did nothing must still leave the expected
    // value in place.
    std::function<bool(const Impl::ScriptBase&)> holds;
    std::int64_t flag;  // 0: an equal value
};

TEST(ScriptObjects, BareScriptBaseSetters)
{
    // The length is given because a string made from the bare literal would stop at the zero byte
    // and hold only "a".
    const std::string withNul("a\0b", 3);
    const BareSetterCase cases[] = {
        {"empty source", [](Impl::ScriptBase& s) { s.setSource(""); },
         [](const Impl::ScriptBase& s) { return s.Source().empty(); }, 0},
        {"empty name", [](Impl::ScriptBase& s) { s.setName(std::string()); },
         [](const Impl::ScriptBase& s) { return s.Name().empty(); }, 0},
        {"Release", [](Impl::ScriptBase& s) { s.setBuildMode(ScriptBuildModeConstants::Release); },
         [](const Impl::ScriptBase& s) { return s.BuildMode() == ScriptBuildModeConstants::Release; }, 0},
        {"source", [](Impl::ScriptBase& s) { s.setSource("int x;"); },
         [](const Impl::ScriptBase& s) { return s.Source() == "int x;"; }, Impl::ScriptBase::SfSource},
        // Texts are compared by length and bytes, embedded zeros included.
        {"source with a zero byte", [&](Impl::ScriptBase& s) { s.setSource(withNul); },
         [&](const Impl::ScriptBase& s) { return s.Source() == withNul; }, Impl::ScriptBase::SfSource},
        {"name of one zero byte", [](Impl::ScriptBase& s) { s.setName(std::string(1, '\0')); },
         [](const Impl::ScriptBase& s) { return s.Name() == std::string(1, '\0'); }, Impl::ScriptBase::SfName},
        {"name", [](Impl::ScriptBase& s) { s.setName("UserScript"); },
         [](const Impl::ScriptBase& s) { return s.Name() == "UserScript"; }, Impl::ScriptBase::SfName},
        {"Debug", [](Impl::ScriptBase& s) { s.setBuildMode(ScriptBuildModeConstants::Debug); },
         [](const Impl::ScriptBase& s) { return s.BuildMode() == ScriptBuildModeConstants::Debug; },
         Impl::ScriptBase::SfBuildMode},
        {"negative build mode", [](Impl::ScriptBase& s) { s.setBuildMode(static_cast<ScriptBuildModeConstants>(-3)); },
         [](const Impl::ScriptBase& s) { return static_cast<int>(s.BuildMode()) == -3; },
         Impl::ScriptBase::SfBuildMode},
    };
    for (const auto& c : cases) {
        // Nine cases with three earlier results each give 27 runs, and each run starts with a new
        // script so that no state carries over.
        for (const Prior prior : {Prior::None, Prior::Failed, Prior::Compiled}) {
            SCOPED_TRACE(std::string(c.name) + " prior " + std::to_string(static_cast<int>(prior)));
            const auto script = NewBareScript(prior);
            const auto result = script->ScriptCompileResult();
            FlagRecorder recorder(*script);
            c.set(*script);
            EXPECT_TRUE(c.holds(*script));
            if (c.flag == 0) {
                EXPECT_TRUE(recorder.notifications.empty());
                // An equal value keeps whatever result was there, a failed one included.
                EXPECT_EQ(script->ScriptCompileResult(), result);
            } else {
                EXPECT_EQ(script->ScriptCompileResult(), nullptr);
                // For example, setting the name on a compiled script gives SfName | 0xC, and on a
                // script with a failed result just SfName.
                EXPECT_EQ(recorder.notifications,
                          std::vector<std::int64_t>{c.flag | (prior == Prior::Compiled ? kCompiledFlags : 0)});
            }
            // A bare script keeps its empty defaults for what was not set.
            EXPECT_EQ(script->Language(), ScriptLanguageConstants::CSharp);
        }
    }
}

TEST(ScriptObjects, BytesOfTextsDecideEquality)
{
    const std::string first("a\0b", 3);
    // Differs from the first text only after the zero byte. A comparison that stops at the zero
    // would see "a" in both, and in the shorter text too, and would wrongly skip the change.
    const std::string second("a\0c", 3);
    const std::string shorter("a", 1);
    // Both types are tested, so a setter overridden in the derived type would have to follow the
    // same rule.
    const std::shared_ptr<Impl::ScriptBase> scripts[] = {NewBareScript(Prior::None), NewScript()};
    for (const auto& script : scripts) {
        SCOPED_TRACE(script->get_type().get_name().to_string());
        script->setSource(first);
        script->setName(first);
        FlagRecorder recorder(*script);
        script->setSource(first);
        script->setName(first);
        EXPECT_TRUE(recorder.notifications.empty());
        script->setSource(second);
        script->setName(shorter);
        EXPECT_EQ(script->Source(), second);
        EXPECT_EQ(script->Name(), shorter);
        // Two setter calls give two notifications; flags are combined only within a single
        // operation.
        EXPECT_EQ(recorder.notifications,
                  (std::vector<std::int64_t>{Impl::ScriptBase::SfSource, Impl::ScriptBase::SfName}));
    }
}

TEST(ScriptObjects, BareScriptBaseOwnedByNoPointerRefusesChanges)
{
    Impl::ScriptBase script;
    // Equal values return before the suspension needs an owner.
    EXPECT_NO_THROW(script.setSource(""));
    EXPECT_NO_THROW(script.setName(""));
    EXPECT_NO_THROW(script.setBuildMode(ScriptBuildModeConstants::Release));
    EXPECT_THROW(script.setSource("s"), std::bad_weak_ptr);
    EXPECT_THROW(script.setName("n"), std::bad_weak_ptr);
    EXPECT_THROW(script.setBuildMode(ScriptBuildModeConstants::Debug), std::bad_weak_ptr);
    EXPECT_TRUE(script.Source().empty());
    EXPECT_TRUE(script.Name().empty());
    EXPECT_EQ(script.BuildMode(), ScriptBuildModeConstants::Release);
    // The failed setter did not drop the result either.
    const auto result = SuccessfulResult();
    // Placing a result needs no owner, so the test can give one to this stack object.
    Impl::ScriptBaseTestAccess::SetResult(script, result);
    EXPECT_THROW(script.setSource("s"), std::bad_weak_ptr);
    // The failure has to come before the result is released; otherwise a refused change would
    // still cost the script its compilation.
    EXPECT_EQ(script.ScriptCompileResult(), result);
}

TEST(ScriptObjects, OnlyToolBlockScriptResetsAndSplits)
{
    // A bare script has no default to go back to: Reset and the region split
    // belong to ToolBlockScript.
    const rttr::type bare = rttr::type::get<Impl::ScriptBase>();
    const rttr::type block = rttr::type::get<Impl::ToolBlockScript>();
    for (const char* method : {"Reset"}) {
        // The lookup asks what is registered for reflection, so the base type must not offer the
        // name there either.
        EXPECT_FALSE(bare.get_method(method).is_valid()) << method;
        EXPECT_TRUE(block.get_method(method).is_valid()) << method;
    }
    for (const char* property : {"UserSource", "AutoGeneratedSource"}) {
        EXPECT_FALSE(bare.get_property(property).is_valid()) << property;
        EXPECT_TRUE(block.get_property(property).is_valid()) << property;
    }

    // Reset of a ToolBlockScript goes back to its defaults, not to a bare script's.
    const auto script = NewScript();
    // Both texts become empty, the same as in a bare script, so a Reset that restored the base
    // type's values would change nothing and fail the checks below.
    script->setSource("");
    script->setName("");
    FlagRecorder recorder(*script);
    script->Reset();
    EXPECT_EQ(script->Source(), Impl::GetDefaultScriptSource(ScriptLanguageConstants::CSharp));
    EXPECT_EQ(script->Name(), "UserScript");
    // Source and name share one notification. The compilation flags are missing because the script
    // had no result to lose.
    EXPECT_EQ(recorder.notifications,
              std::vector<std::int64_t>{Impl::ScriptBase::SfSource | Impl::ScriptBase::SfName});
}

} // namespace
