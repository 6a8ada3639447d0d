/*
 * Saves scripts, compile results and message collections to byte strings, loads them back and
 * compares what survives. Other tests patch one 32-bit field in the saved bytes, at an offset
 * computed from the layout, to get a different language or a class version other than 1. The
 * offsets build on one shared constant and on the sizes of the stored texts, so a change in the
 * order or size of stored fields moves them. Several tests therefore read the expected value at an
 * offset before they overwrite it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rttr/type>

#include <optira/Core/Exceptions.hpp>

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Impl::ScriptBuildModeConstants;
using Impl::ScriptCompileMessageKindConstants;
using Impl::ScriptLanguageConstants;
using testing::HasSubstr;

// Offsets in an archive whose root is a script saved through a pointer of its
// own type: the portable archive's byte-order flag, the polymorphic id, the
// pointer id, then the class versions.
constexpr std::size_t kRootVersion = 9;
// In a saved script this id stands at offset 1 and the one below at offset 5, so the first version
// starts at 1 + 4 + 4 = 9. The same id also precedes a result stored inside a script.
constexpr std::uint32_t kExactType = 0x40000000;
constexpr std::uint32_t kFirstPointer = 0x80000001;

// A text is stored as an 8-byte length followed by its characters: "abc" takes 11 bytes, an empty
// text 8.
std::size_t TextSize(const std::string& text) { return 8 + text.size(); }

// The offset of the language field in a saved ToolBlockScript: three more
// class versions (ScriptBase, ChangedEventShareableBase, ShareableBase), then
// source and name.
std::size_t LanguageOffset(const Impl::ToolBlockScript& script)
{
    // For source "abc" and name "n" this is 9 + 16 + 11 + 9 = 45. It holds for a script that is
    // the root of its archive and was saved through a pointer of its own type.
    return kRootVersion + 4 * 4 + TextSize(script.Source()) + TextSize(script.Name());
}

// A new script is saved with CSharp, so another language is written over that field in the bytes.
// The offset depends on the lengths of source and name and is therefore taken from the same script
// that was saved.
std::string SavedWithLanguage(const std::string& source, ScriptLanguageConstants language)
{
    const auto script = NewScript();
    script->setSource(source);
    std::string bytes = Save(script);
    WriteUInt32(bytes, LanguageOffset(*script), static_cast<std::uint32_t>(language));
    return bytes;
}

TEST(ScriptArchive, ScriptRoundTripKeepsItsFieldsAndNothingElse)
{
    const auto script = NewScript();
    script->setSource("int x;");
    script->setName("Named");
    script->setBuildMode(ScriptBuildModeConstants::Debug);

    const auto loaded = Load<Impl::ToolBlockScript>(Save(script));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, script);
    EXPECT_EQ(loaded->Source(), "int x;");
    EXPECT_EQ(loaded->Name(), "Named");
    EXPECT_EQ(loaded->BuildMode(), ScriptBuildModeConstants::Debug);
    EXPECT_EQ(loaded->Language(), ScriptLanguageConstants::CSharp);
    // The script was never compiled, so there is no result; the pointers checked below must be
    // null after a load as well.
    EXPECT_EQ(loaded->ScriptCompileResult(), nullptr);
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::Parent(*loaded), nullptr);
    EXPECT_EQ(Impl::ToolBlockScriptTestAccess::ScriptObject(*loaded), nullptr);
    for (const auto entryPoint : Impl::ToolBlockScriptTestAccess::EntryPoints(*loaded)) {
        EXPECT_EQ(entryPoint, nullptr);
    }
}

TEST(ScriptArchive, ScriptBaseRoundTrip)
{
    const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    script->setSource("s");
    // The value 7 shows that the build mode travels as a plain number: it comes back unchanged,
    // neither rejected nor replaced by a default.
    script->setBuildMode(static_cast<ScriptBuildModeConstants>(7));
    const auto loaded = Load<Impl::ScriptBase>(Save(script));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Source(), "s");
    EXPECT_EQ(static_cast<int>(loaded->BuildMode()), 7);
    EXPECT_FALSE(loaded->Compiled());
}

TEST(ScriptArchive, ScriptHeldAsScriptBaseTravelsUnderItsRegisteredName)
{
    // The static type is the base, so the archive has to store the registered type name; that name
    // is what lets the load create a ToolBlockScript again.
    const std::shared_ptr<Impl::ScriptBase> script = NewScript();
    const std::string bytes = Save(script);
    EXPECT_NE(bytes.find("Zorvex::Optira::Framework::Implementation::ToolBlockScript"), std::string::npos);
    const auto loaded = std::dynamic_pointer_cast<Impl::ToolBlockScript>(Load<Impl::ScriptBase>(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Source(), script->Source());
}

TEST(ScriptArchive, CompileResultRoundTrip)
{
    Zorvex::Plix::Scripting::DotNetRoslynCompileResult compiled(true);
    compiled.AddMessage(Zorvex::Plix::Scripting::DotNetRoslynCompileMessageKindConstants::Warn, "unused x", 3, 9,
                        "CS0168", "UserScript.cs");
    // A message without a position has line and column -1; the sign has to survive the round trip.
    compiled.AddMessage(Zorvex::Plix::Scripting::DotNetRoslynCompileMessageKindConstants::Info, "note", -1, -1, "",
                        "");
    const auto script = NewScript();
    const auto result = std::make_shared<Impl::ScriptCompileResult>(compiled, "/tmp/bin/UserScript1");
    Impl::ScriptBaseTestAccess::SetResult(*script, result);

    const auto loaded = Load<Impl::ToolBlockScript>(Save(script));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Compiled());
    const auto loadedResult = loaded->ScriptCompileResult();
    // The result and its message collection are rebuilt as new objects, not shared with the saved
    // script.
    EXPECT_NE(loadedResult, result);
    EXPECT_EQ(loadedResult->GeneratedFileName(), "/tmp/bin/UserScript1");
    ASSERT_NE(loadedResult->Messages(), result->Messages());
    ASSERT_EQ(loadedResult->Messages()->Count(), 2);
    const auto first = loadedResult->Messages()->Item(0);
    EXPECT_EQ(first->Message(), "unused x");
    EXPECT_EQ(first->MessageKind(), ScriptCompileMessageKindConstants::Warn);
    EXPECT_EQ(first->MessageLine(), 3);
    EXPECT_EQ(first->MessageColumn(), 9);
    EXPECT_EQ(first->MessageCode(), "CS0168");
    EXPECT_EQ(first->MessageFile(), "UserScript.cs");
    EXPECT_EQ(loadedResult->Messages()->Item(1)->MessageLine(), -1);
}

TEST(ScriptArchive, ResultsAndMessagesAreStoredOncePerArchive)
{
    // Both scripts hold the same result object, and one archive call writes both. The result is
    // stored once and referred to the second time, so after loading both scripts point to one
    // object again. Two separate archives would lose that link.
    const auto shared = SuccessfulResult();
    const auto first = NewScript();
    const auto second = NewScript();
    Impl::ScriptBaseTestAccess::SetResult(*first, shared);
    Impl::ScriptBaseTestAccess::SetResult(*second, shared);
    std::ostringstream stream;
    {
        Zorvex::Optira::OptiraBinaryOutputArchive archive(stream, Zorvex::Optira::SerializerOptionsConstants::Default);
        archive(first, second);
    }
    std::istringstream input(stream.str());
    Zorvex::Optira::OptiraBinaryInputArchive archive(input, Zorvex::Optira::SerializerOptionsConstants::Default);
    std::shared_ptr<Impl::ToolBlockScript> loadedFirst;
    std::shared_ptr<Impl::ToolBlockScript> loadedSecond;
    archive(loadedFirst, loadedSecond);
    ASSERT_NE(loadedFirst->ScriptCompileResult(), nullptr);
    EXPECT_EQ(loadedFirst->ScriptCompileResult(), loadedSecond->ScriptCompileResult());
}

TEST(ScriptArchive, LanguageComesBeforeTheResultAndBuildModeAfterIt)
{
    const auto script = NewScript();
    script->setSource("abc");
    script->setName("n");
    script->setBuildMode(static_cast<ScriptBuildModeConstants>(7));
    {
        const std::string bytes = Save(script);
        // Three 32-bit values end the archive: 57 bytes in all for this script, with the language
        // at 45, the absent result at 49 and the build mode at 53.
        ASSERT_EQ(bytes.size(), LanguageOffset(*script) + 12);
        EXPECT_EQ(ReadUInt32(bytes, LanguageOffset(*script)), 0u);      // CSharp
        EXPECT_EQ(ReadUInt32(bytes, LanguageOffset(*script) + 4), 0u);  // no result
        EXPECT_EQ(ReadUInt32(bytes, LanguageOffset(*script) + 8), 7u);  // build mode
    }
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    const std::string bytes = Save(script);
    EXPECT_EQ(ReadUInt32(bytes, LanguageOffset(*script)), 0u);
    // With a result, the field after the language holds a type id instead of 0. The result then
    // pushes the build mode back, so that is looked up from the end: it is the last four bytes.
    EXPECT_EQ(ReadUInt32(bytes, LanguageOffset(*script) + 4), kExactType);
    EXPECT_EQ(ReadUInt32(bytes, bytes.size() - 4), 7u);
}

TEST(ScriptArchive, StoredVersionOtherThanOneIsRejectedWithTheRoutine)
{
    const auto script = NewScript();
    const std::string bytes = Save(script);
    // Confirms the layout before the bytes are altered, so that a shifted offset shows up here and
    // not as a misleading error further down.
    ASSERT_EQ(ReadUInt32(bytes, 1), kExactType);
    ASSERT_EQ(ReadUInt32(bytes, 5), kFirstPointer);
    ASSERT_EQ(ReadUInt32(bytes, kRootVersion), 1u);      // ToolBlockScript
    ASSERT_EQ(ReadUInt32(bytes, kRootVersion + 4), 1u);  // ScriptBase

    const struct {
        std::size_t offset;
        const char* routine;
    } cases[] = {{kRootVersion, "ToolBlockScript::serialize()"}, {kRootVersion + 4, "Script::serialize()"}};
    // The message must name the routine that checks the changed slot: offset 9 belongs to the tool
    // block script, offset 13 to its base part, which reports itself as Script.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        std::string forged = bytes;
        WriteUInt32(forged, c.offset, 2);
        try {
            Load<Impl::ToolBlockScript>(forged);
            ADD_FAILURE() << "loaded a script of version 2";
        } catch (const Zorvex::Optira::SerializationException& error) {
            EXPECT_THAT(error.Message(), HasSubstr(c.routine));
        }
    }
}

TEST(ScriptArchive, RegionSplitFollowsTheLoadedLanguage)
{
    // Holds both markers, which differ in case and quotes, so the split shows which one was
    // searched for. "#Region" starts at 2 and "#region" at 27: a CSharp script is split at 27, a
    // VisualBasic one at 2, which leaves "x" and a line feed as user source.
    const std::string source = "x\n#Region \"auto-generated\"\n#region auto-generated\ny";
    const struct {
        ScriptLanguageConstants language;
        std::size_t splitAt;
    } cases[] = {
        {ScriptLanguageConstants::CSharp, source.find("#region")},
        {ScriptLanguageConstants::VisualBasic, source.find("#Region")},
        // No marker: an empty marker is found at the start.
        {ScriptLanguageConstants::Python, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        const auto loaded = Load<Impl::ToolBlockScript>(SavedWithLanguage(source, c.language));
        ASSERT_EQ(loaded->Language(), c.language);
        // The two parts must add up to the whole source, with nothing lost at the split; for
        // Python the user part is empty.
        EXPECT_EQ(loaded->UserSource(), source.substr(0, c.splitAt));
        EXPECT_EQ(loaded->AutoGeneratedSource(), source.substr(c.splitAt));
    }
}

TEST(ScriptArchive, ResetKeepsALoadedLanguage)
{
    // The source "s" differs from the default text, so the last check shows that Reset replaced
    // the source while the loaded language stayed.
    const auto loaded = Load<Impl::ToolBlockScript>(SavedWithLanguage("s", ScriptLanguageConstants::Python));
    loaded->Reset();
    EXPECT_EQ(loaded->Language(), ScriptLanguageConstants::Python);
    EXPECT_EQ(loaded->Source(), Impl::GetDefaultScriptSource(ScriptLanguageConstants::Python));
}

TEST(ScriptArchive, LoadedScriptHoldingASuccessfulResultGivesItUpOnChange)
{
    const auto script = NewScript();
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    const auto loaded = Load<Impl::ToolBlockScript>(Save(script));
    ASSERT_TRUE(loaded->Compiled());
    // Attached after the load, so that the list holds just what the next change raises.
    FlagRecorder recorder(*loaded);
    loaded->setSource("changed");
    EXPECT_FALSE(loaded->Compiled());
    // The change raises exactly one notification, even though the script gives up its result as
    // well.
    EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{0xC | Impl::ScriptBase::SfSource});
}

TEST(ScriptArchive, MessageCollectionTravelsThroughItsInterfaces)
{
    const auto collection = std::make_shared<Impl::ScriptCompileMessageCollection>();
    collection->Add(std::make_shared<Impl::ScriptCompileMessage>("m", ScriptCompileMessageKindConstants::Info, 1, 2,
                                                                 "c", "f"));
    // The null has to come back as null in its own place, and the third entry, a repeat of the
    // first, has to be the same object after loading, not an equal copy.
    collection->Add(nullptr);
    collection->Add(collection->Item(0));

    // Each save below goes through an interface pointer, so the archive must record the real
    // class. The casts after loading show that the whole collection came back and not just the
    // part behind that interface.
    const std::shared_ptr<Impl::ICollectionOfScriptCompileMessagePtr> asCollection = collection;
    const std::shared_ptr<Impl::IReadOnlyCollectionOfScriptCompileMessagePtr> asReadOnly = collection;
    const std::shared_ptr<Impl::ICollectionEventsOfScriptCompileMessagePtr> asEvents = collection;
    const std::string viaCollection = Save(asCollection);
    const std::string viaReadOnly = Save(asReadOnly);
    const std::string viaEvents = Save(asEvents);

    for (const auto& loadedOne :
         {std::dynamic_pointer_cast<Impl::ScriptCompileMessageCollection>(
              Load<Impl::ICollectionOfScriptCompileMessagePtr>(viaCollection)),
          std::dynamic_pointer_cast<Impl::ScriptCompileMessageCollection>(
              Load<Impl::IReadOnlyCollectionOfScriptCompileMessagePtr>(viaReadOnly)),
          std::dynamic_pointer_cast<Impl::ScriptCompileMessageCollection>(
              Load<Impl::ICollectionEventsOfScriptCompileMessagePtr>(viaEvents))}) {
        ASSERT_NE(loadedOne, nullptr);
        ASSERT_EQ(loadedOne->Count(), 3);
        EXPECT_EQ(loadedOne->Item(0)->Message(), "m");
        EXPECT_EQ(loadedOne->Item(1), nullptr);
        EXPECT_EQ(loadedOne->Item(2), loadedOne->Item(0));
    }
}

TEST(ScriptArchive, MessageCollectionVersionIsChecked)
{
    const auto collection = std::make_shared<Impl::ScriptCompileMessageCollection>();
    std::string bytes = Save(collection);
    ASSERT_EQ(ReadUInt32(bytes, kRootVersion), 1u);
    // The version is at the same offset as for a script, because the flag and the two ids in front
    // of it have the same size here.
    WriteUInt32(bytes, kRootVersion, 2);
    EXPECT_THROW(Load<Impl::ScriptCompileMessageCollection>(bytes), Zorvex::Optira::SerializationException);
}

// One class version in an archive: how to make the archive, where the version
// sits, how to load it and the routine that checks it.
struct VersionCase {
    const char* name;
    // Builds a new archive at each call and returns its bytes, which the test copies before
    // forging a version.
    std::function<std::string()> save;
    // Byte position of a 32-bit version that must read 1 in the saved archive.
    std::size_t offset;
    std::function<void(const std::string&)> load;
    // Compared exactly, as the end of the expected error message.
    const char* routine;
};

Impl::ScriptCompileMessagePtr SomeMessage()
{
    return std::make_shared<Impl::ScriptCompileMessage>("m", ScriptCompileMessageKindConstants::Warn, 1, 2, "c", "f");
}

std::shared_ptr<Impl::ScriptCompileMessageCollection> CollectionOfOne()
{
    auto collection = std::make_shared<Impl::ScriptCompileMessageCollection>();
    collection->Add(SomeMessage());
    return collection;
}

// Wraps Load for one type in a common signature, so that different classes fit in one table. The
// loaded object is dropped, as the cases look just at success or an exception.
template <class T>
std::function<void(const std::string&)> Loader()
{
    return [](const std::string& bytes) { Load<T>(bytes); };
}

const std::vector<VersionCase>& VersionCases()
{
    // Result root: its version, ShareableBase's, the success byte, then the
    // collection (polymorphic id, pointer id, its version, CollectionBase's,
    // ChangedEventShareableBase's, item count) and the first message
    // (polymorphic id, pointer id, its version).
    constexpr std::size_t resultCollection = kRootVersion + 4 + 4 + 1 + 8;
    // resultCollection is 9 + 4 + 4 + 1 + 8 = 26. From there come three versions, an 8-byte item
    // count and two 4-byte ids, so this is 26 + 12 + 8 + 8 = 54.
    constexpr std::size_t resultMessage = resultCollection + 4 * 3 + 8 + 8;
    // Bare script root with empty texts: three versions, two empty texts, the
    // language, then the result's polymorphic id and pointer id.
    constexpr std::size_t scriptResult = kRootVersion + 4 * 3 + 8 + 8 + 4 + 8;
    // scriptResult above is 9 + 12 + 8 + 8 + 4 + 8 = 49. The table is built at the first call,
    // while its lambdas run when a test calls them. Rows that save the same object differ in the
    // offset, and so in the routine that has to complain.
    static const std::vector<VersionCase> cases = {
        {"result", [] { return Save(std::make_shared<Impl::ScriptCompileResult>(false, SomeMessage())); },
         kRootVersion, Loader<Impl::ScriptCompileResult>(), "ScriptCompileResult::serialize()"},
        {"message", [] { return Save(SomeMessage()); }, kRootVersion, Loader<Impl::ScriptCompileMessage>(),
         "ScriptCompileMessage::serialize()"},
        {"message collection", [] { return Save(CollectionOfOne()); }, kRootVersion,
         Loader<Impl::ScriptCompileMessageCollection>(), "ScriptCompileMessageCollection::serialize()"},
        {"collection part of a message collection", [] { return Save(CollectionOfOne()); }, kRootVersion + 4,
         Loader<Impl::ScriptCompileMessageCollection>(), "Collection<>::serialize()"},
        {"collection template",
         [] {
             auto collection = std::make_shared<Impl::CollectionOfScriptCompileMessagePtr>();
             collection->Add(SomeMessage());
             return Save(collection);
         },
         kRootVersion, Loader<Impl::CollectionOfScriptCompileMessagePtr>(), "Collection<>::serialize()"},
        {"read-only collection template",
         [] {
             // A stored CollectionBase without the ChangedEventShareableBase version.
             auto collection = std::make_shared<Impl::CollectionOfScriptCompileMessagePtr>();
             collection->Add(SomeMessage());
             std::string bytes = Save(collection);
             // Removes bytes 13 to 16. What remains fits the read-only collection: a version at 9,
             // followed at once by the item count. The bytes can be loaded as another class
             // because the root was saved through its exact type and so carries no type name.
             bytes.erase(kRootVersion + 4, 4);
             return bytes;
         },
         kRootVersion, Loader<Impl::ReadOnlyCollectionOfScriptCompileMessagePtr>(),
         "ReadOnlyCollectionBase::serialize()"},
        {"bare script", [] { return Save(Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>()); },
         kRootVersion, Loader<Impl::ScriptBase>(), "Script::serialize()"},
        {"tool block script", [] { return Save(NewScript()); }, kRootVersion, Loader<Impl::ToolBlockScript>(),
         "ToolBlockScript::serialize()"},
        {"script part of a tool block script", [] { return Save(NewScript()); }, kRootVersion + 4,
         Loader<Impl::ToolBlockScript>(), "Script::serialize()"},
        // Nested objects: the error of the inner routine reaches the caller unchanged.
        {"collection inside a result",
         [] { return Save(std::make_shared<Impl::ScriptCompileResult>(false, SomeMessage())); }, resultCollection,
         Loader<Impl::ScriptCompileResult>(), "ScriptCompileMessageCollection::serialize()"},
        {"collection part inside a result",
         [] { return Save(std::make_shared<Impl::ScriptCompileResult>(false, SomeMessage())); }, resultCollection + 4,
         Loader<Impl::ScriptCompileResult>(), "Collection<>::serialize()"},
        {"message inside a result",
         [] { return Save(std::make_shared<Impl::ScriptCompileResult>(false, SomeMessage())); }, resultMessage,
         Loader<Impl::ScriptCompileResult>(), "ScriptCompileMessage::serialize()"},
        {"result inside a bare script",
         [] {
             // Source and name stay empty, because the offset of this case counts each of them as
             // 8 bytes.
             const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
             Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
             return Save(script);
         },
         scriptResult, Loader<Impl::ScriptBase>(), "ScriptCompileResult::serialize()"},
    };
    return cases;
}

TEST(ScriptArchive, EveryVersionOtherThanOneIsRejectedWithItsRoutinesText)
{
    for (const auto& c : VersionCases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.save();
        // An offset that misses its version is likely to read something other than 1 and end the
        // test here, before the forged value can land in another field.
        ASSERT_EQ(ReadUInt32(bytes, c.offset), 1u);
        // The unforged archive loads.
        EXPECT_NO_THROW(c.load(bytes));
        // A higher version, a lower one and the largest value: the check has to be for equality
        // with 1, not for an upper limit.
        for (const std::uint32_t version : {2u, 0u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(version);
            std::string forged = bytes;
            WriteUInt32(forged, c.offset, version);
            try {
                c.load(forged);
                ADD_FAILURE() << "loaded version " << version;
            } catch (const Zorvex::Optira::SerializationException& error) {
                // The full text is compared, so an error from a nested object must arrive without
                // anything added by the objects around it.
                EXPECT_EQ(error.Message(), std::string("Persistence version mismatch in ") + c.routine);
            }
        }
    }
}

TEST(ScriptArchive, BareScriptBaseRoundTripKeepsEveryField)
{
    const ScriptLanguageConstants languages[] = {ScriptLanguageConstants::CSharp, ScriptLanguageConstants::VisualBasic,
                                                 ScriptLanguageConstants::Python,
                                                 static_cast<ScriptLanguageConstants>(7)};
    for (const auto language : languages) {
        SCOPED_TRACE(static_cast<int>(language));
        const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
        script->setSource("class A {}");
        script->setName("Bare");
        script->setBuildMode(ScriptBuildModeConstants::Debug);
        Impl::ScriptBaseTestAccess::SetResult(*script,
                                              std::make_shared<Impl::ScriptCompileResult>(true, SomeMessage()));
        std::string bytes = Save(script);
        // Three versions here instead of the four of a tool block script, so for this source and
        // name the offset is 9 + 12 + 18 + 12 = 51.
        const std::size_t languageOffset =
            kRootVersion + 3 * 4 + TextSize(script->Source()) + TextSize(script->Name());
        ASSERT_EQ(ReadUInt32(bytes, languageOffset), 0u);
        WriteUInt32(bytes, languageOffset, static_cast<std::uint32_t>(language));

        const auto loaded = Load<Impl::ScriptBase>(bytes);
        ASSERT_NE(loaded, nullptr);
        // The loaded object must be of the base class itself, not of the tool block script derived
        // from it.
        EXPECT_EQ(loaded->get_type(), rttr::type::get<Impl::ScriptBase>());
        EXPECT_EQ(std::dynamic_pointer_cast<Impl::ToolBlockScript>(loaded), nullptr);
        EXPECT_EQ(loaded->Source(), "class A {}");
        EXPECT_EQ(loaded->Name(), "Bare");
        EXPECT_EQ(loaded->Language(), language);
        EXPECT_EQ(loaded->BuildMode(), ScriptBuildModeConstants::Debug);
        ASSERT_TRUE(loaded->Compiled());
        ASSERT_EQ(loaded->ScriptCompileResult()->Messages()->Count(), 1);
        EXPECT_EQ(loaded->ScriptCompileResult()->Messages()->Item(0)->ToString(), "Warn [1,2] 'm'");
        // Saving the loaded script gives the same bytes.
        EXPECT_EQ(Save(loaded), bytes);
        // The loaded script is owned: its setters work and raise as usual.
        FlagRecorder recorder(*loaded);
        // Has to come after the byte comparison, since a new name would change what is saved.
        loaded->setName("Other");
        EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{0xC | Impl::ScriptBase::SfName});
    }
}

TEST(ScriptArchive, BareScriptBaseHeldAsABaseTravelsUnderItsRegisteredName)
{
    const auto script = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    script->setName("Bare");
    // Saving through the base pointer puts the type name into the archive. It must be that of
    // ScriptBase; the search for ToolBlockScript makes sure that the derived class is not recorded
    // in its place.
    const std::shared_ptr<Zorvex::Optira::ChangedEventShareableBase> asBase = script;
    const std::string bytes = Save(asBase);
    EXPECT_NE(bytes.find("Zorvex::Optira::Framework::Implementation::ScriptBase"), std::string::npos);
    EXPECT_EQ(bytes.find("ToolBlockScript"), std::string::npos);
    const auto loaded =
        std::dynamic_pointer_cast<Impl::ScriptBase>(Load<Zorvex::Optira::ChangedEventShareableBase>(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_type(), rttr::type::get<Impl::ScriptBase>());
    EXPECT_EQ(loaded->Name(), "Bare");
}

} // namespace
