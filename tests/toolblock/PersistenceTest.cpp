// Saving and loading tool blocks, the archive registrations, and archives that
// are truncated or forged.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Detail/ArchiveTesting.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/ReadOnlyCollectionBase.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Core/VariantCollection.hpp>
#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>
#include <support/FrameworkMessages.hpp>
#include <support/VariantCast.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Framework::Implementation::ScriptBaseTestAccess;
using Framework::Implementation::ToolBlockClipboardData;
using Framework::Implementation::ToolBlockScript;
using Framework::Implementation::ToolBlockScriptTestAccess;
using Implementation::ToolBase;
using ScriptTest::Load;
using ScriptTest::ReadUInt32;
using ScriptTest::Save;
using ScriptTest::WriteUInt32;
using testing::HasSubstr;
using Tools::ResultTool;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;
using R = ToolResultConstants;

// Marks in cereal's stream. The first stands in place of a type id when the object has exactly the
// pointer's static type, so no type name is stored. The second is the top bit of an id and says
// that the object or name itself follows. The first registered pointer is thus written as
// 0x80000001, and a later reference to it as 1.
constexpr std::uint32_t kExactType = 0x40000000;
constexpr std::uint32_t kNewPointer = 0x80000000;
// An archive whose root is saved through a pointer of its own type: the byte-order
// flag, the polymorphic id and the pointer id, then the root's class versions.
constexpr std::size_t kRootVersion = 9;

// The object a link subject denotes.
const void* SubjectObject(const rttr::variant& subject)
{
    // A link end is either a tool or a block's terminal collection, so both casts are tried in
    // turn. Both helpers return the address of the complete object, which makes pointers held
    // through different interfaces comparable.
    if (const auto tool = Framework::Support::VariantToSharedPtr<ITool>(subject)) {
        return dynamic_cast<const void*>(tool.get());
    }
    if (const auto pins = Framework::Support::VariantToSharedPtr<Implementation::ToolPinTrackingCollection>(subject)) {
        return dynamic_cast<const void*>(pins.get());
    }
    // A subject of another kind gives null, which cannot equal the address of a live object, so
    // the comparison in the round-trip test fails instead of passing by accident.
    return nullptr;
}

// dynamic_cast to const void* gives the start of the most derived object. Comparing the interface
// pointers directly would need a common type, and a base subobject may lie at another address.
const void* Object(const std::shared_ptr<IObject>& object) { return dynamic_cast<const void*>(object.get()); }

ToolPinPtr Pin(const ToolPinTrackingCollectionPtr& pins, const std::string& name) { return pins->ItemByKey(name); }

// "Block": terminals In, Gain, Out; tools Doubler, Shifter (scale tools) and
// Inner (a block holding InnerScale); In -> Doubler.Value, Gain ->
// Doubler.Factor, Doubler.Result -> Shifter.Value, Shifter.Result -> Out.
struct PersistedBlock {
    // The members below are initialised before this body runs. EXPECT is used for the links
    // because gtest's ASSERT macros contain a return statement that a constructor cannot hold.
    PersistedBlock()
    {
        doubler->setName("Doubler");
        shifter->setName("Shifter");
        shifter->setOffset(0.5);
        innerScale->setName("InnerScale");
        inner->Tools()->Add(innerScale);
        // The list names IToolPtr because the pointers have different types. The order fixes the
        // indexes the tests rely on: 0 Doubler, 1 Shifter, 2 Inner.
        for (const IToolPtr& tool : {IToolPtr(doubler), IToolPtr(shifter), IToolPtr(inner)}) {
            block->Tools()->Add(tool);
        }
        // The order of these four calls is the link order that the round-trip test checks by
        // index.
        EXPECT_TRUE(block->AddLink(*in, *doubler->ValuePin()));
        EXPECT_TRUE(block->AddLink(*gain, *doubler->FactorPin()));
        EXPECT_TRUE(block->AddLink(*doubler->ResultPin(), *shifter->ValuePin()));
        EXPECT_TRUE(block->AddLink(*shifter->ResultPin(), *out));
        block->setAbortRunOnToolFailure(false);
        block->Script()->setSource("// stored source\n");
        block->Script()->setName("StoredName");
        block->Script()->setBuildMode(Framework::Implementation::ScriptBuildModeConstants::Debug);
    }

    // Has to stay ahead of the terminals: members are initialised in declaration order, and the
    // three initialisers below pass this block on.
    ToolBlockPtr block = NewBlock("Block");
    ToolPinPtr in = AddInputTerminal(block, "In");
    ToolPinPtr gain = AddInputTerminal(block, "Gain");
    ToolPinPtr out = AddOutputTerminal(block, "Out");
    ScaleToolPtr doubler = ScaleTool::Create();
    ScaleToolPtr shifter = ScaleTool::Create();
    ToolBlockPtr inner = NewBlock("Inner");
    ScaleToolPtr innerScale = ScaleTool::Create();
};

// Returns the names in collection order, so comparing the result checks the order of the tools
// along with their number and names.
std::vector<std::string> NamesOf(const ToolTrackingCollectionPtr& tools)
{
    std::vector<std::string> names;
    for (const auto& tool : *tools) {
        names.push_back(tool->Name());
    }
    return names;
}

TEST(PersistenceTest, ARoundTripKeepsToolsLinksFlagAndScript)
{
    const PersistedBlock stored;
    // Taken before anything runs, to compare at the end: a loaded link that still pointed at the
    // stored Doubler would write the gain of 3 there.
    const double storedFactor = stored.doubler->Factor();
    const auto loaded = Load<ToolBlock>(Save(stored.block));
    ASSERT_NE(loaded, nullptr);
    // Without this, a loader handing back the same object would pass the comparisons that follow.
    ASSERT_NE(loaded, stored.block);

    EXPECT_EQ(loaded->Name(), "Block");
    EXPECT_EQ(loaded->ID(), stored.block->ID());
    EXPECT_EQ(NamesOf(loaded->Tools()), (std::vector<std::string>{"Doubler", "Shifter", "Inner"}));
    // A loaded tool is a new object that carries the ID of the stored one.
    for (int i = 0; i < loaded->Tools()->Count(); ++i) {
        EXPECT_NE(loaded->Tools()->Item(i), stored.block->Tools()->Item(i));
        EXPECT_EQ(loaded->Tools()->Item(i)->ID(), stored.block->Tools()->Item(i)->ID());
    }
    // The cast gives null for a tool of another type, and the ASSERT then ends the test before the
    // pointer is used.
    const auto loadedInner = std::dynamic_pointer_cast<ToolBlock>(loaded->Tools()->Item(2));
    ASSERT_NE(loadedInner, nullptr);
    EXPECT_EQ(loadedInner->GetToolBlockOwner(), loaded);
    EXPECT_EQ(NamesOf(loadedInner->Tools()), std::vector<std::string>{"InnerScale"});
    EXPECT_FALSE(loaded->AbortRunOnToolFailure());

    // The links refer to the loaded tools and terminals.
    const auto doubler = std::dynamic_pointer_cast<ScaleTool>(loaded->Tools()->Item(0));
    const auto shifter = std::dynamic_pointer_cast<ScaleTool>(loaded->Tools()->Item(1));
    ASSERT_TRUE(doubler && shifter);
    // The first two rows are equal on purpose. A terminal's link has the whole Inputs collection
    // as its subject, so In and Gain differ in their paths alone, which the loop compares
    // separately.
    const struct {
        const void* source;
        const void* destination;
    } links[] = {{Object(loaded->Inputs()), Object(doubler)},
                 {Object(loaded->Inputs()), Object(doubler)},
                 {Object(doubler), Object(shifter)},
                 {Object(shifter), Object(loaded->Outputs())}};
    // ASSERT, because the loop indexes four links and a shorter collection would be read past its
    // end.
    ASSERT_EQ(loaded->Links()->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SubjectObject(loaded->Links()->Item(i)->Source()), links[i].source);
        EXPECT_EQ(SubjectObject(loaded->Links()->Item(i)->Destination()), links[i].destination);
        EXPECT_EQ(loaded->Links()->Item(i)->SourcePath(), stored.block->Links()->Item(i)->SourcePath());
        EXPECT_EQ(loaded->Links()->Item(i)->DestinationPath(), stored.block->Links()->Item(i)->DestinationPath());
    }

    // Values flow through the loaded links, and not into the stored block.
    Pin(loaded->Inputs(), "In")->setValue(20.0);
    Pin(loaded->Inputs(), "Gain")->setValue(3.0);
    // With In = 20 and Gain = 3, Doubler gives 60 and Shifter adds its offset of 0.5, so Out must
    // hold 60.5. A lost link or a lost offset changes that number.
    loaded->Run();
    ASSERT_EQ(loaded->RunStatus()->Result(), R::Accept) << loaded->RunStatus()->Message();
    // The type is checked first because rttr's get_value<double>() may be called only on a variant
    // that holds a double.
    ASSERT_TRUE(Pin(loaded->Outputs(), "Out")->Value().is_type<double>());
    EXPECT_EQ(Pin(loaded->Outputs(), "Out")->Value().get_value<double>(), 60.5);
    EXPECT_EQ(stored.doubler->Factor(), storedFactor);

    // The script: its fields, a new object, re-attached to the loaded block, not compiled.
    const auto script = loaded->Script();
    ASSERT_NE(script, nullptr);
    EXPECT_NE(script, stored.block->Script());
    EXPECT_EQ(script->Source(), "// stored source\n");
    EXPECT_EQ(script->Name(), "StoredName");
    EXPECT_EQ(script->BuildMode(), Framework::Implementation::ScriptBuildModeConstants::Debug);
    EXPECT_EQ(script->Language(), Framework::Implementation::ScriptLanguageConstants::CSharp);
    // A script knows its block, and after loading that must be the new block. The nested block is
    // checked as well, since its script is attached separately.
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*script), loaded);
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*loadedInner->Script()), loadedInner);
    EXPECT_EQ(script->ScriptCompileResult(), nullptr);
}

// A block written by an earlier build of this library: "Golden" with terminals
// In and Out, a scale tool (factor 2, offset 0.5) linked between them, a
// result tool (Warning, "stored message"), an image tool and a block "Inner"
// holding "InnerScale"; short script sources.
const char kEarlierArchiveHex[] =
    "0100000040010000800100000001000000010000000100000001000000240000000000000039313239613230322d613865312d346331"
    "312d383631642d3938653930396138373233390600000000000000476f6c64656e000000000101010000000000004002000080010000"
    "00010000000100000000000000000000400300008001000000240000000000000063356230303435642d363466372d343639352d3866"
    "37662d6631633362346234633037300200000000000000496e0200000000000000496e000000000600000000000000646f75626c6522"
    "0000000000000000000000000000400400008001000000000000000000004005000080240000000000000063356563663266662d3735"
    "37362d343134362d386435392d34376437356565653562643403000000000000004f757403000000000000004f757400000000060000"
    "0000000000646f75626c65220000000000000000000000000000400600008001000000ffffffff150000000000000054686520746f6f"
    "6c20686173206e6f742072756e2e00000000000000000000004007000080010000000100000004000000000000000100008020000000"
    "000000005a6f727665783a3a4f70746972613a3a546f6f6c733a3a5363616c65546f6f6c080000800100000024000000000000003661"
    "6665323833302d653231322d343261302d386262362d32343463316131376237653705000000000000005363616c6500000000010100"
    "00000000000040090000800200000000000000000000400a000080240000000000000030303235336432352d656263352d346465612d"
    "386235612d303531636639316130303064050000000000000056616c7565050000000000000056616c75650000000006000000000000"
    "00646f75626c65220000000000000000000000000000400b000080240000000000000037616338333366362d346634372d343161352d"
    "613335662d3333653562303139616233640600000000000000466163746f720600000000000000466163746f72010000000600000000"
    "000000646f75626c651800000000000000000000400c0000800100000000000000000000400d00008024000000000000003239373333"
    "3566382d633035342d343636342d613532612d3064376439333036356162360600000000000000526573756c74060000000000000052"
    "6573756c74000000000600000000000000646f75626c65220000000000000000000000000000400e000080ffffffff15000000000000"
    "0054686520746f6f6c20686173206e6f742072756e2e00000000000000000000000000000040000000000000e03f0200008021000000"
    "000000005a6f727665783a3a4f70746972613a3a546f6f6c733a3a526573756c74546f6f6c0f00008001000000240000000000000037"
    "636631326335612d333638392d343163612d626162312d6361623065363436643463390600000000000000526573756c740000000001"
    "010000000000000040100000800000000000000000000000401100008000000000000000000000004012000080ffffffff1500000000"
    "00000054686520746f6f6c20686173206e6f742072756e2e0000000000000000010000000e0000000000000073746f726564206d6573"
    "73616765000300008020000000000000005a6f727665783a3a4f70746972613a3a546f6f6c733a3a496d616765546f6f6c1300008001"
    "000000240000000000000030626535303865392d343863302d346237352d393533662d62326635363939623161323505000000000000"
    "00496d616765000000000101000000000000004014000080010000000000000000000040150000802400000000000000313532366530"
    "33352d626632372d343532352d613138632d6336623032613636383639300a00000000000000496e707574496d6167650a0000000000"
    "0000496e707574496d6167650000000019000000000000005a6f727665783a3a4f70746972613a3a49496d6167655074721800000000"
    "000000000000401600008001000000000000000000004017000080240000000000000032383535353163652d326538382d343534302d"
    "613332382d3536373664623133353763370500000000000000496d6167650500000000000000496d6167650000000019000000000000"
    "005a6f727665783a3a4f70746972613a3a49496d61676550747218000000000000000000004018000080ffffffff1500000000000000"
    "54686520746f6f6c20686173206e6f742072756e2e000000000000000040000000300000000500000000000000506f696e7401000000"
    "00000000230400008024000000000000005a6f727665783a3a4f70746972613a3a4672616d65776f726b3a3a546f6f6c426c6f636b19"
    "000080240000000000000066306464656639312d666431662d343234352d393437332d61326230303136303036356105000000000000"
    "00496e6e657200000000010101000000000000401a0000800000000000000000000000401b0000800000000000000000000000401c00"
    "0080ffffffff150000000000000054686520746f6f6c20686173206e6f742072756e2e0000000000000000000000401d000080010000"
    "0000000000010000001e000080240000000000000063616539316663662d336336652d346639392d616632342d633333326230316362"
    "3139320a00000000000000496e6e65725363616c6500000000010100000000000000401f000080020000000000000000000040200000"
    "80240000000000000066623862633961352d643336342d343133302d613062302d613761363036313635353434050000000000000056"
    "616c7565050000000000000056616c7565000000000600000000000000646f75626c6522000000000000000000000000000040210000"
    "80240000000000000062323838643532372d343161642d343834302d613664622d353664616435316362373739060000000000000046"
    "6163746f720600000000000000466163746f72010000000600000000000000646f75626c651800000000000000000000402200008001"
    "000000000000000000004023000080240000000000000065653737643863332d653935312d343639652d396232322d30656230373732"
    "31613431300600000000000000526573756c740600000000000000526573756c74000000000600000000000000646f75626c65220000"
    "0000000000000000000000004024000080ffffffff150000000000000054686520746f6f6c20686173206e6f742072756e2e00000000"
    "00000000000000000000f03f000000000000000000000040250000800100000001000000000000000000000001000000402600008001"
    "0000000100000009000000000000002f2f20696e6e65720a0a0000000000000055736572536372697074000000000000000000000000"
    "000000402700008002000000000000000000004028000080010000000300000040020000000200000000000000496e01010000000800"
    "00000c00000000000000496e707574732e56616c756500000040290000800101000000080000000e000000000000004f757470757473"
    "2e526573756c7403000000400400000003000000000000004f757400000000402a00008011000000000000002f2f2073746f72656420"
    "736f757263650a0a0000000000000053746f7265644e616d65000000000000000000000000";

// Turns two digits into one byte, so "40" becomes 64 and "ff" the byte 255. A last single digit
// would be dropped by the i + 1 bound, and text that does not start with a hexadecimal digit makes
// std::stoi throw.
std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Pins the stored format down. A change to the fields, their order, a class version or a
// registered name breaks the load or the byte comparison, even where a fresh save and load would
// still agree with each other.
TEST(PersistenceTest, AnEarlierArchiveLoadsAndSavesAgainByteForByte)
{
    const std::string stored = FromHex(kEarlierArchiveHex);
    const auto loaded = Load<ToolBlock>(stored);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Name(), "Golden");
    EXPECT_EQ(NamesOf(loaded->Tools()), (std::vector<std::string>{"Scale", "Result", "Image", "Inner"}));
    const auto scale = std::dynamic_pointer_cast<ScaleTool>(loaded->Tools()->Item(0));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->Factor(), 2);
    EXPECT_EQ(scale->Offset(), 0.5);
    EXPECT_EQ(scale->Inputs()->Count(), 2);
    // The pin must refer back to the collection that now holds it. The cast brings both sides to
    // the same interface pointer before they are compared.
    EXPECT_EQ(scale->ValuePin()->Parent().get(), static_cast<IObject*>(scale->Inputs().get()));
    EXPECT_EQ(loaded->Links()->Count(), 2);
    // Saved before Run, so that nothing the run changes, such as the run status, can get into the
    // compared bytes.
    EXPECT_EQ(Save(loaded), stored) << "saving what was loaded must give the stored bytes";

    loaded->Run();
    EXPECT_EQ(scale->RunStatus()->Result(), R::Accept);
}

// Compares bytes and not fields, so state that no getter shows is covered too. The second load
// also catches a loss that would appear only after a block has been through the archive twice.
TEST(PersistenceTest, SavingALoadedBlockGivesTheBytesItCameFrom)
{
    const PersistedBlock stored;
    stored.block->Tools()->Add(ResultTool::Create());
    const std::string first = Save(stored.block);
    const std::string second = Save(Load<ToolBlock>(first));
    EXPECT_EQ(second, first);
    EXPECT_EQ(Save(Load<ToolBlock>(second)), first);
}

TEST(PersistenceTest, TheLoadedBlockHasOneChangeConnectionPerLink)
{
    const PersistedBlock stored;
    const auto loaded = Load<ToolBlock>(Save(stored.block));
    ASSERT_EQ(loaded->Links()->Count(), 4);
    // Attached after loading, so events raised during the load are not counted.
    FlagLog log(*loaded);
    for (int i = 0; i < loaded->Links()->Count(); ++i) {
        // Raised directly on the links, whose handler in the block should answer with one SfLinks
        // event apiece. Four links give 4; a handler connected twice, once during construction and
        // once on loading, would give 8.
        loaded->Links()->Item(i)->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(0x8));
    }
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 4);
    // Without clearing, the 4 events from above would still be counted. The flag raised next must
    // not be passed on as a change of the links.
    log.Clear();
    loaded->Links()->Item(0)->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(0x1));
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 0);
}

TEST(PersistenceTest, SavingChangesNothing)
{
    const PersistedBlock stored;
    // Both logs are connected before the first save, so a change event from the block or its
    // script during either save leaves an entry. Equal bytes show that the first save did not
    // alter what the second one writes.
    FlagLog log(*stored.block);
    FlagLog scriptLog(*stored.block->Script());
    const std::string first = Save(stored.block);
    EXPECT_EQ(Save(stored.block), first);
    EXPECT_TRUE(log.flags.empty());
    EXPECT_TRUE(scriptLog.flags.empty());
    EXPECT_EQ(stored.block->Links()->Count(), 4);
}

TEST(PersistenceTest, ABlockHeldAsAToolTravelsUnderItsRegisteredName)
{
    const PersistedBlock stored;
    // The pointer's static type decides the format. Held as ITool, the block differs from that
    // type, so cereal writes the registered name and on loading uses it to find the class; saved
    // as a ToolBlockPtr it needs no name.
    const IToolPtr asTool = stored.block;
    const std::string bytes = Save(asTool);
    EXPECT_THAT(bytes, HasSubstr("Zorvex::Optira::Framework::ToolBlock"));
    const auto loaded = Load<ITool>(bytes);
    const auto block = std::dynamic_pointer_cast<ToolBlock>(loaded);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(NamesOf(block->Tools()), (std::vector<std::string>{"Doubler", "Shifter", "Inner"}));
    const auto inner = std::dynamic_pointer_cast<ToolBlock>(block->Tools()->Item(2));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(NamesOf(inner->Tools()), std::vector<std::string>{"InnerScale"});
}

TEST(PersistenceTest, EveryVersionOtherThanOneIsRejectedWithItsRoutine)
{
    // The offset is where the version under test lies. The flag takes byte 0, the polymorphic id
    // bytes 1 to 4 and the pointer id bytes 5 to 8, so the root's version starts at 9. The tool
    // base's version follows it directly, at 13.
    const struct {
        const char* name;
        std::function<std::string()> save;
        std::size_t offset;
        std::function<void(const std::string&)> load;
        std::string routine;
    } cases[] = {
        {"tool block", [] { return Save(PersistedBlock().block); }, kRootVersion,
         [](const std::string& bytes) { Load<ToolBlock>(bytes); }, "ToolBlock::serialize()"},
        {"tool base part of a tool block", [] { return Save(PersistedBlock().block); }, kRootVersion + 4,
         [](const std::string& bytes) { Load<ToolBlock>(bytes); }, "ToolBase::serialize()"},
        {"clipboard data", [] { return Save(std::make_shared<ToolBlockClipboardData>()); }, kRootVersion,
         [](const std::string& bytes) { Load<ToolBlockClipboardData>(bytes); },
         "ToolBlockClipboardData::serialize()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.save();
        // These checks guard the offsets: if the layout shifts, the test stops here instead of
        // overwriting some other field. Loading the untouched bytes then shows that the changed
        // version alone causes the refusal.
        ASSERT_EQ(ReadUInt32(bytes, 1), kExactType);
        ASSERT_EQ(ReadUInt32(bytes, c.offset), 1u);
        EXPECT_NO_THROW(c.load(bytes));
        // The next version, zero and the largest value: the check has to be for equality with 1,
        // since an upper or lower bound would let one of them through.
        for (const std::uint32_t version : {2u, 0u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(version);
            std::string forged = bytes;
            WriteUInt32(forged, c.offset, version);
            // The routine's name in the message tells which of the two adjacent versions was
            // rejected.
            EXPECT_EQ(MessageOf<SerializationException>([&] { c.load(forged); }),
                      "Persistence version mismatch in " + c.routine);
        }
    }
}

// Stored compile results: a successful one is compiled again on load (here
// refused, scripting being switched off, so no runtime starts); a failed one
// or none is kept, and the block then runs its own tools.
TEST(PersistenceTest, OnlyAStoredSuccessfulResultIsCompiledAgain)
{
    // Has to stay in scope for the whole loop, since the compile it blocks would happen inside
    // Load.
    const ScriptingDisabled disabled;
    ASSERT_TRUE(ScriptingDisabled::InEffect()) << "a compile would start the runtime";
    const struct {
        const char* name;
        std::shared_ptr<Framework::Implementation::ScriptCompileResult> stored;
        bool compiledAgain;
    } cases[] = {
        {"no result", nullptr, false},
        {"failed result", ScriptTest::FailedResult(), false},
        {"successful result", ScriptTest::SuccessfulResult(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = NewBlock("Block");
        const auto tool = ResultTool::Create();
        tool->setName("Counted");
        block->Tools()->Add(tool);
        // Puts the result straight into the script, so nothing needs compiling to get a block with
        // a stored result.
        ScriptBaseTestAccess::SetResult(*block->Script(), c.stored);
        const auto loaded = Load<ToolBlock>(Save(block));
        const auto result = loaded->Script()->ScriptCompileResult();
        // The generated file name tells the cases apart. A refused compile leaves a failed result
        // bearing the scripting-disabled text; a stored failure is also unsuccessful but must not
        // bear that text, which shows that it was kept and not replaced.
        if (c.compiledAgain) {
            ASSERT_NE(result, nullptr);
            EXPECT_FALSE(result->CompileSuccess());
            EXPECT_EQ(result->GeneratedFileName(), Framework::Support::RkScriptingDisabled);
        } else if (c.stored) {
            ASSERT_NE(result, nullptr);
            EXPECT_FALSE(result->CompileSuccess());
            EXPECT_NE(result->GeneratedFileName(), Framework::Support::RkScriptingDisabled);
        } else {
            EXPECT_EQ(result, nullptr);
        }
        EXPECT_FALSE(loaded->Script()->Compiled());
        loaded->Run();
        const auto counted = std::dynamic_pointer_cast<ResultTool>(loaded->Tools()->Item(0));
        ASSERT_NE(counted, nullptr);
        // In all three cases the script is not compiled, so Run falls back to the block's own
        // tools and the result tool counts one run.
        EXPECT_EQ(counted->RunCount(), 1);
        EXPECT_EQ(loaded->RunStatus()->Result(), R::Accept);
    }
}

// Archive names

template <class T>
bool HasSaveBinding()
{
    // Saving starts from an object, so cereal looks its binding up by type; loading starts from
    // the name in the stream, so the other helper looks up by name. Both maps are filled by the
    // registrations linked into this program and belong to one archive type.
    const auto& map =
        cereal::detail::StaticObject<cereal::detail::OutputBindingMap<cereal::PortableBinaryOutputArchive>>::getInstance()
            .map;
    return map.count(std::type_index(typeid(T))) == 1;
}

bool HasLoadBinding(const std::string& name)
{
    const auto& map =
        cereal::detail::StaticObject<cereal::detail::InputBindingMap<cereal::PortableBinaryInputArchive>>::getInstance()
            .map;
    return map.count(name) == 1;
}

// A relation registered as such, not a chain of others.
template <class Base, class Derived>
bool Related()
{
    // cereal keeps the list of casts that lead from base to derived. One entry is a relation
    // registered directly; a longer list was joined from several, as ITool to ToolBlock would be
    // by way of a class between them. An unknown pair gives false, not an exception.
    const auto found = cereal::detail::PolymorphicCasters::lookup_if_exists(typeid(Base), typeid(Derived));
    return found.first && found.second.size() == 1;
}

template <class T>
std::uint32_t RegisteredVersion()
{
    const auto& versions = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
    // cereal keys its versions by the hash code of the type. A type without an entry gives 0,
    // which cannot pass for the expected version 1.
    const auto found = versions.find(std::type_index(typeid(T)).hash_code());
    return found == versions.end() ? 0 : found->second;
}

TEST(PersistenceTest, EveryArchiveNameHasItsBindings)
{
    using namespace Implementation;
    namespace Fw = Framework::Implementation;
    // The length is a second, separate statement of the name, and catches a slip in a literal that
    // is split over lines: "Zorvex::Optira::Record" is 6 + 2 + 6 + 2 + 6 = 22 characters. The save
    // check is evaluated while the table is built, because it needs the type and the row keeps
    // just the name.
    const struct {
        std::string name;
        std::size_t length;
        bool saved;
    } names[] = {
        {"Zorvex::Optira::Implementation::CollectionBase<std::string>", 59, HasSaveBinding<CollectionBase<std::string>>()},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>", 78,
         HasSaveBinding<CollectionBase<DataBindingPtr>>()},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>", 75,
         HasSaveBinding<CollectionBase<IGraphicPtr>>()},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IToolPtr>", 72,
         HasSaveBinding<CollectionBase<IToolPtr>>()},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>", 73,
         HasSaveBinding<CollectionBase<RecordPtr>>()},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Framework::Implementation::"
         "ScriptCompileMessagePtr>",
         114, HasSaveBinding<Fw::CollectionOfScriptCompileMessagePtr>()},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>", 90,
         HasSaveBinding<CollectionBase<ToolPinPtr>>()},
        // Read only here; its save binding, if any, is another module's (checked below).
        {"Zorvex::Optira::Implementation::CollectionBase<rttr::variant>", 61, true},
        {"Zorvex::Optira::Implementation::ReadOnlyCollectionBase<Zorvex::Optira::Framework::Implementation::"
         "ScriptCompileMessagePtr>",
         122, HasSaveBinding<Fw::ReadOnlyCollectionOfScriptCompileMessagePtr>()},
        {"Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::IToolPtr>", 80,
         HasSaveBinding<TrackingCollectionBase<IToolPtr>>()},
        {"Zorvex::Optira::Implementation::TrackingCollectionBase<Zorvex::Optira::Implementation::ToolPinPtr>", 98,
         HasSaveBinding<TrackingCollectionBase<ToolPinPtr>>()},
        {"Zorvex::Optira::ChangedEventShareableBase", 41, HasSaveBinding<ChangedEventShareableBase>()},
        {"Zorvex::Optira::CoordinateSpaceTree", 35, HasSaveBinding<CoordinateSpaceTree>()},
        {"Zorvex::Optira::DataBinding", 27, HasSaveBinding<DataBinding>()},
        {"Zorvex::Optira::DataBindingCollection", 37, HasSaveBinding<DataBindingCollection>()},
        {"Zorvex::Optira::GraphicCollection", 33, HasSaveBinding<GraphicCollection>()},
        {"Zorvex::Optira::ObjectBase", 26, HasSaveBinding<ObjectBase>()},
        {"Zorvex::Optira::PropertyWatcher", 31, HasSaveBinding<PropertyWatcher>()},
        {"Zorvex::Optira::Record", 22, HasSaveBinding<Record>()},
        {"Zorvex::Optira::RecordCollection", 32, HasSaveBinding<RecordCollection>()},
        {"Zorvex::Optira::Implementation::RunStatus", 41, HasSaveBinding<RunStatus>()},
        {"Zorvex::Optira::Framework::Implementation::ScriptBase", 53, HasSaveBinding<Fw::ScriptBase>()},
        {"Zorvex::Optira::Framework::Implementation::ScriptCompileMessage", 63,
         HasSaveBinding<Fw::ScriptCompileMessage>()},
        {"Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection", 73,
         HasSaveBinding<Fw::ScriptCompileMessageCollection>()},
        {"Zorvex::Optira::Framework::Implementation::ScriptCompileResult", 62,
         HasSaveBinding<Fw::ScriptCompileResult>()},
        {"Zorvex::Optira::ShareableBase", 29, HasSaveBinding<ShareableBase>()},
        {"Zorvex::Optira::StringCollection", 32, HasSaveBinding<StringCollection>()},
        {"Zorvex::Optira::Framework::ToolBlock", 36, HasSaveBinding<ToolBlock>()},
        {"Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData", 65,
         HasSaveBinding<ToolBlockClipboardData>()},
        {"Zorvex::Optira::Framework::Implementation::ToolBlockScript", 58, HasSaveBinding<ToolBlockScript>()},
        {"Zorvex::Optira::ToolCollection", 30, HasSaveBinding<ToolCollection>()},
        {"Zorvex::Optira::Implementation::ToolPin", 39, HasSaveBinding<ToolPin>()},
        {"Zorvex::Optira::Implementation::ToolPinCollection", 49, HasSaveBinding<ToolPinCollection>()},
        {"Zorvex::Optira::Implementation::ToolPinTrackingCollection", 57,
         HasSaveBinding<ToolPinTrackingCollection>()},
        {"Zorvex::Optira::ToolTrackingCollection", 38, HasSaveBinding<ToolTrackingCollection>()},
        {"Zorvex::Optira::Transform2DLinear", 33, HasSaveBinding<Transform2DLinear>()},
        {"Zorvex::Optira::VariantCollection", 33, HasSaveBinding<VariantCollection>()},
    };
    for (const auto& entry : names) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name.size(), entry.length);
        EXPECT_TRUE(HasLoadBinding(entry.name));
        EXPECT_TRUE(entry.saved);
    }
    // The archive's version checks expect 1, so the registrations that write the number have to
    // agree with them.
    EXPECT_EQ(RegisteredVersion<ToolBlock>(), 1u);
    EXPECT_EQ(RegisteredVersion<ToolBlockClipboardData>(), 1u);
    // Every name once.
    std::set<std::string> distinct;
    // A set drops repeats, so a row copied by mistake makes it smaller than the table.
    for (const auto& entry : names) {
        distinct.insert(entry.name);
    }
    EXPECT_EQ(distinct.size(), std::size(names));
}

TEST(PersistenceTest, AVariantCollectionLoadsAndSavesOnlyWhereASaveBindingExists)
{
    using Variants = Implementation::CollectionBase<rttr::variant>;
    const std::string name = "Zorvex::Optira::Implementation::CollectionBase<rttr::variant>";
    ASSERT_TRUE(HasLoadBinding(name));

    const std::shared_ptr<Variants> items = std::make_shared<Variants>();
    items->Add(rttr::variant(std::string("a")));
    // Saving through the base pointer is what makes cereal look for a save binding. Through a
    // pointer of the collection's own type no lookup by type would be needed, and the test would
    // show nothing.
    const std::shared_ptr<ShareableBase> asBase = items;
    bool saved = true;
    std::string bytes;
    // Whether the binding exists depends on what else is linked into the program, so both outcomes
    // are accepted here. The exception text has to name the missing registration, which keeps
    // other archive errors from counting as that case.
    try {
        bytes = Save(asBase);
    } catch (const cereal::Exception& error) {
        saved = false;
        EXPECT_THAT(error.what(), HasSubstr("unregistered polymorphic type"));
    }
    // The save binding is the only thing that decides.
    EXPECT_EQ(saved, HasSaveBinding<Variants>());
    if (saved) {
        EXPECT_THAT(bytes, HasSubstr(name));
        const auto loaded = std::dynamic_pointer_cast<Variants>(Load<ShareableBase>(bytes));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->Count(), 1);
        EXPECT_EQ(loaded->Item(0).to_string(), "a");
    }
}

TEST(PersistenceTest, TheRelationsOfThisLibrarysClassesAreRegistered)
{
    namespace Fw = Framework::Implementation;
    using Message = Fw::ScriptCompileMessagePtr;
    // A missing relation would surface when an object is saved or loaded through a base pointer.
    // The table finds it directly, and a relation that exists merely as a chain counts as missing.
    const struct {
        const char* name;
        bool related;
    } relations[] = {
        {"ToolBase to ToolBlock", Related<ToolBase, ToolBlock>()},
        {"ILinkManager to ToolBlock", Related<ILinkManager, ToolBlock>()},
        {"ShareableBase to ToolBlockClipboardData", Related<ShareableBase, ToolBlockClipboardData>()},
        {"ShareableBase to ScriptBase", Related<ShareableBase, Fw::ScriptBase>()},
        {"ScriptBase to ToolBlockScript", Related<Fw::ScriptBase, ToolBlockScript>()},
        {"ShareableBase to ScriptCompileMessage", Related<ShareableBase, Fw::ScriptCompileMessage>()},
        {"ShareableBase to ScriptCompileResult", Related<ShareableBase, Fw::ScriptCompileResult>()},
        {"collection template to message collection",
         Related<Fw::CollectionOfScriptCompileMessagePtr, Fw::ScriptCompileMessageCollection>()},
        {"ChangedEventShareableBase to collection template",
         Related<ChangedEventShareableBase, Fw::CollectionOfScriptCompileMessagePtr>()},
        {"ICollection to collection template",
         Related<Plix::ICollection<Message>, Fw::CollectionOfScriptCompileMessagePtr>()},
        {"ICollectionEvents to ICollection", Related<Plix::ICollectionEvents<Message>, Plix::ICollection<Message>>()},
        {"IReadOnlyCollection to ICollection",
         Related<Plix::IReadOnlyCollection<Message>, Plix::ICollection<Message>>()},
        {"IReadOnlyCollection to read-only template",
         Related<Plix::IReadOnlyCollection<Message>, Fw::ReadOnlyCollectionOfScriptCompileMessagePtr>()},
        {"ShareableBase to read-only template",
         Related<ShareableBase, Fw::ReadOnlyCollectionOfScriptCompileMessagePtr>()},
        {"IObject to ICollection", Related<IObject, Plix::ICollection<Message>>()},
        {"IObject to ICollectionEvents", Related<IObject, Plix::ICollectionEvents<Message>>()},
        {"IObject to IReadOnlyCollection", Related<IObject, Plix::IReadOnlyCollection<Message>>()},
        {"ChangedEventShareableBase to ScriptBase", Related<ChangedEventShareableBase, Fw::ScriptBase>()},
        {"ChangedEventShareableBase to record collection template",
         Related<ChangedEventShareableBase, Implementation::CollectionBase<RecordPtr>>()},
    };
    for (const auto& relation : relations) {
        EXPECT_TRUE(relation.related) << relation.name;
    }

    // No other relation involves this library's classes or the interfaces over its message type.
    const std::set<std::type_index> own = {
        typeid(ToolBlock), typeid(ToolBlockClipboardData), typeid(Fw::ScriptBase), typeid(ToolBlockScript),
        typeid(Fw::ScriptCompileMessage), typeid(Fw::ScriptCompileResult), typeid(Fw::ScriptCompileMessageCollection),
        typeid(Fw::CollectionOfScriptCompileMessagePtr), typeid(Fw::ReadOnlyCollectionOfScriptCompileMessagePtr),
        typeid(Plix::ICollection<Message>), typeid(Plix::ICollectionEvents<Message>),
        typeid(Plix::IReadOnlyCollection<Message>)};
    std::size_t involved = 0;
    // The map leads from a base to its derived types and from there to the list of casts. Chains
    // that cereal joins by itself are left out, as their number grows with the registrations.
    for (const auto& base : cereal::detail::StaticObject<cereal::detail::PolymorphicCasters>::getInstance().map) {
        for (const auto& derived : base.second) {
            const bool direct = derived.second.size() == 1;
            // The && binds tighter than the conditional, so the sum grows by 1 when the relation
            // is direct and at least one of its two ends is in the set.
            involved += direct && (own.count(base.first) != 0 || own.count(derived.first) != 0) ? 1 : 0;
        }
    }
    // The table has 19 rows and the set must account for 18. The record collection row joins two
    // types that are not in the set, so it is taken off; rows added for such types would need the
    // same.
    EXPECT_EQ(involved, std::size(relations) - 1) << "the last row involves none of them";
}

TEST(PersistenceTest, ClipboardDataHeldAsAShareableTravelsUnderItsRegisteredName)
{
    // Held through the base, so that the name is written and the load has to find the class by it.
    // An empty payload is enough for this.
    const std::shared_ptr<ShareableBase> payload = std::make_shared<ToolBlockClipboardData>();
    const std::string bytes = Save(payload);
    EXPECT_THAT(bytes, HasSubstr("Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData"));
    EXPECT_NE(std::dynamic_pointer_cast<ToolBlockClipboardData>(Load<ShareableBase>(bytes)), nullptr);
}

// Truncated and forged archives

TEST(PersistenceTest, EveryTruncatedArchiveIsRefused)
{
    // Short script sources keep the archive small.
    const PersistedBlock stored;
    // The object is const but its members are pointers, so the blocks they point to can still be
    // changed.
    stored.inner->Script()->setSource("// inner\n");
    const std::string bytes = Save(stored.block);
    // Starts at zero bytes and stops one short of the full length, which would load. The work
    // grows with the square of the size: an archive of n bytes makes the loop load n prefixes.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        try {
            // Where the cut falls decides which exception comes out, so the handler takes whatever
            // derives from std::exception. Reaching the next line means that a partial archive was
            // accepted.
            Load<ToolBlock>(bytes.substr(0, length));
            ADD_FAILURE() << "loaded " << length << " of " << bytes.size() << " bytes";
        } catch (const std::exception&) {
        }
    }
}

// Writes tool blocks field by field, so that an archive can hold what no block
// would save. The tool-base part comes from a real block.
class ArchiveForger {
public:
    using Step = std::function<void(ArchiveForger&)>;

    // The archive keeps a reference to the stream, which is why stream_ is declared before
    // archive_ and is constructed first. Writing the byte-order flag is left to the archive.
    ArchiveForger() : archive_(stream_, SerializerOptionsConstants::Default) {}

    // The root block, saved through a pointer of its own type; `body` may refer to it by RootId.
    void RootBlock(const Step& body)
    {
        archive_(kExactType);
        // Stored before the body runs, since a body may write a reference to the root while the
        // root's own fields are still being written. That is how a block that contains itself is
        // made.
        rootId_ = NewPointer();
        archive_(rootId_);
        body(*this);
    }
    std::uint32_t RootId() const { return rootId_; }

    // The fields of a block, in stored order.
    void Fields(const Step& tools, const Step& links, std::uint8_t abort, const Step& script)
    {
        // cereal stores a class version once per archive, ahead of the first object of that class.
        // The forger writes block fields by hand and has to follow the same rule: a second version
        // would be read as the start of the next field.
        if (!blockVersionWritten_) {
            archive_(std::uint32_t{1});
            blockVersionWritten_ = true;
        }
        // A fresh donor for each block, so that its pins and status are written in full and not as
        // references to those of the block before. It is kept in donors_ so that its address is
        // not used again while the archive is being written.
        donors_.push_back(NewBlock("Forged"));
        archive_(cereal::base_class<ToolBase>(donors_.back().get()));
        // The stream holds no field names, so this order is the format: tool base, tools, links,
        // abort flag, script. The flag is taken as a byte because a bool could not carry the value
        // 2 that one case needs.
        tools(*this);
        links(*this);
        archive_(abort);
        script(*this);
    }

    // A tools collection of the given items; returns its pointer id.
    std::uint32_t Tools(const std::vector<Step>& items)
    {
        // Writes by hand what cereal would write for a pointer to the collection: type mark,
        // pointer id, versions the first time, the number of items, then the items. Each step must
        // write exactly one item, or the count no longer matches.
        archive_(kExactType);
        const std::uint32_t id = NewPointer();
        archive_(id);
        if (!toolsVersionsWritten_) {
            archive_(std::uint32_t{1}, std::uint32_t{1});  // ToolTrackingCollection, TrackingCollectionBase
            toolsVersionsWritten_ = true;
        }
        archive_(cereal::make_size_tag(static_cast<cereal::size_type>(items.size())));
        for (const Step& item : items) {
            item(*this);
        }
        // The id still has its top bit set. ToolsReference clears it, so that 0x80000007 is
        // written as 7 and the loader takes the object it has already read instead of expecting a
        // new one.
        return id;
    }
    void ToolsReference(std::uint32_t id) { archive_(kExactType, id & ~kNewPointer); }
    // A zero in place of the type id is cereal's null pointer; nothing follows it. It therefore
    // serves for tools, links, script and a single tool item alike.
    void NoPointer() { archive_(std::uint32_t{0}); }

    // A tool item that is a block, new or already written; returns its pointer id.
    std::uint32_t BlockItem(const Step& body)
    {
        // An item is stored through an ITool pointer, so a registered type name goes before the
        // pointer id, unlike the root and the tools collection, which carry the exact-type mark.
        // The id is returned after the body has run, so a block's own body cannot use it; RootId
        // exists for that purpose.
        BlockTypeName();
        const std::uint32_t id = NewPointer();
        archive_(id);
        body(*this);
        return id;
    }
    void BlockReferenceItem(std::uint32_t id)
    {
        // The type comes first even for a reference. The loader then finds a pointer id without
        // the top bit and reads no fields.
        BlockTypeName();
        archive_(id & ~kNewPointer);
    }

    template <class T>
    void Object(const std::shared_ptr<T>& object)
    {
        // Hands the object to cereal's normal saving. Passing the same pointer a second time
        // writes a reference, which is how one script ends up in two blocks.
        archive_(object);
    }

    std::string Bytes() const { return stream_.str(); }

private:
    std::uint32_t NewPointer()
    {
        // The integers are there just to supply an address. Registering them with the archive
        // draws ids from the same counter that Object uses, so ids written by hand and by cereal
        // cannot collide. They are kept because a freed address could come back and be taken for a
        // pointer already seen.
        tokens_.push_back(std::make_shared<int>(0));
        return archive_.registerSharedPointer(tokens_.back());
    }
    void BlockTypeName()
    {
        const char* const name = "Zorvex::Optira::Framework::ToolBlock";
        // The archive returns the id with its top bit set the first time a name appears, and the
        // name has to follow then and at no other time. Going through the archive's own table
        // keeps the ids right when Object has stored type names before.
        const std::uint32_t id = archive_.registerPolymorphicType(name);
        archive_(id);
        if ((id & kNewPointer) != 0) {
            archive_(std::string(name));
        }
    }

    std::ostringstream stream_;
    OptiraBinaryOutputArchive archive_;
    std::vector<std::shared_ptr<int>> tokens_;
    std::vector<ToolBlockPtr> donors_;
    std::uint32_t rootId_ = 0;
    bool blockVersionWritten_ = false;
    bool toolsVersionsWritten_ = false;
};

// The forger is an argument and not a capture, so one step can be used at any depth; the
// collection is created when the step runs, and two blocks using it get separate ones.
ArchiveForger::Step EmptyTools()
{
    return [](ArchiveForger& f) { f.Tools({}); };
}
ArchiveForger::Step EmptyLinks()
{
    return [](ArchiveForger& f) { f.Object(std::make_shared<DataBindingCollection>()); };
}
// The script is created inside the lambda, so each block that runs this step gets its own. The
// case with a shared script creates it outside for that reason.
ArchiveForger::Step AScript()
{
    return [](ArchiveForger& f) { f.Object(ScriptTest::NewScript()); };
}
ArchiveForger::Step Nothing()
{
    return [](ArchiveForger& f) { f.NoPointer(); };
}

// The control for the refusals below: it shows that what the forger writes by the rules is
// accepted, nested block included. A refusal there is then due to the one thing its case changes.
TEST(PersistenceTest, AForgedArchiveThatFollowsTheRulesLoads)
{
    ArchiveForger forger;
    forger.RootBlock([](ArchiveForger& f) {
        f.Fields(
            [](ArchiveForger& tools) {
                tools.Tools({[](ArchiveForger& item) {
                                 auto tool = ScaleTool::Create();
                                 tool->setName("Scale");
                                 // Converted to IToolPtr so that cereal writes the type name an
                                 // item of a tools collection has to carry.
                                 item.Object(IToolPtr(tool));
                             },
                             [](ArchiveForger& item) { item.BlockItem([](ArchiveForger& inner) {
                                 // The inner block stores the flag as 0 and the outer one as 1, so
                                 // mixing them up would be noticed.
                                 inner.Fields(EmptyTools(), EmptyLinks(), 0, AScript());
                             }); }});
            },
            EmptyLinks(), 1, Nothing());
    });
    const auto loaded = Load<ToolBlock>(forger.Bytes());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Tools()->Count(), 2);
    EXPECT_TRUE(loaded->AbortRunOnToolFailure());
    // Stored without a script, the block keeps the default one of its second phase.
    ASSERT_NE(loaded->Script(), nullptr);
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*loaded->Script()), loaded);
    const auto inner = std::dynamic_pointer_cast<ToolBlock>(loaded->Tools()->Item(1));
    ASSERT_NE(inner, nullptr);
    // The owner is not among the fields the forger writes for a block, so the link from the inner
    // block to the outer one has to come from the load.
    EXPECT_EQ(inner->GetToolBlockOwner(), loaded);
    loaded->Run();
    EXPECT_EQ(loaded->RunStatus()->Result(), R::Accept) << loaded->RunStatus()->Message();
}

TEST(PersistenceTest, AForgedBlockThatCouldNotWorkIsRefused)
{
    // Each body departs from the rules in one point and keeps the rest in order. The exact message
    // is compared, because a damaged stream would be refused as well, but for a different reason.
    const struct {
        const char* name;
        ArchiveForger::Step body;
        std::string error;
    } cases[] = {
        {"no tools collection", [](ArchiveForger& f) { f.Fields(Nothing(), EmptyLinks(), 0, AScript()); },
         "The stored ToolBlock lacks its tools or its links."},
        {"no link collection", [](ArchiveForger& f) { f.Fields(EmptyTools(), Nothing(), 0, AScript()); },
         "The stored ToolBlock lacks its tools or its links."},
        {"an empty tool",
         [](ArchiveForger& f) {
             // One item that is a null pointer: the collection itself is present and its count of
             // 1 is right, so this is a different case from the missing collection above.
             f.Fields([](ArchiveForger& tools) { tools.Tools({Nothing()}); }, EmptyLinks(), 0, AScript());
         },
         "The stored ToolBlock holds an empty tool or link."},
        {"an empty link",
         [](ArchiveForger& f) {
             f.Fields(
                 EmptyTools(),
                 [](ArchiveForger& links) {
                     // The links are written by cereal from a real collection, which accepts the
                     // null entry; the refusal has to come from loading the block.
                     auto collection = std::make_shared<DataBindingCollection>();
                     collection->Add(nullptr);
                     links.Object(collection);
                 },
                 0, AScript());
         },
         "The stored ToolBlock holds an empty tool or link."},
        {"abort flag 2", [](ArchiveForger& f) { f.Fields(EmptyTools(), EmptyLinks(), 2, AScript()); },
         "A stored flag holds 2, not 0 or 1."},
        {"tools shared by two blocks",
         [](ArchiveForger& f) {
             f.Fields(
                 [](ArchiveForger& tools) {
                     // Filled in while the first block is written and read while the second is.
                     // This works because Tools runs its items in list order and before the
                     // variable goes out of scope, and because the lambdas hold it by reference: a
                     // copy would still be 0.
                     std::uint32_t shared = 0;
                     tools.Tools({[&shared](ArchiveForger& item) {
                                      item.BlockItem([&shared](ArchiveForger& first) {
                                          first.Fields([&shared](ArchiveForger& t) { shared = t.Tools({}); },
                                                       EmptyLinks(), 0, AScript());
                                      });
                                  },
                                  [&shared](ArchiveForger& item) {
                                      item.BlockItem([&shared](ArchiveForger& second) {
                                          // Both blocks now name one tools collection, since this
                                          // writes the id without its top bit and no items.
                                          second.Fields([&shared](ArchiveForger& t) { t.ToolsReference(shared); },
                                                        EmptyLinks(), 0, AScript());
                                      });
                                  }});
                 },
                 EmptyLinks(), 0, AScript());
         },
         "The stored ToolBlock shares its tools with another ToolBlock."},
        {"one block twice in the tools",
         [](ArchiveForger& f) {
             f.Fields(
                 [](ArchiveForger& tools) {
                     // The first item writes the whole block and notes its id; the second writes a
                     // reference to it. The collection thus claims two items while there is one
                     // object, and its own rule against repeats rejects it.
                     std::uint32_t inner = 0;
                     tools.Tools({[&inner](ArchiveForger& item) {
                                      inner = item.BlockItem([](ArchiveForger& b) {
                                          b.Fields(EmptyTools(), EmptyLinks(), 0, AScript());
                                      });
                                  },
                                  [&inner](ArchiveForger& item) { item.BlockReferenceItem(inner); }});
                 },
                 EmptyLinks(), 0, AScript());
         },
         "The item is already in this collection."},
        {"one block in the tools of two blocks",
         [](ArchiveForger& f) {
             f.Fields(
                 [](ArchiveForger& tools) {
                     // Here the shared block lies one level down. It is written in full inside the
                     // first block's tools, and the second block, with a tools collection of its
                     // own, refers to it. Neither collection holds a repeat, so the check for an
                     // item that belongs elsewhere has to catch it.
                     std::uint32_t shared = 0;
                     tools.Tools({[&shared](ArchiveForger& item) {
                                      item.BlockItem([&shared](ArchiveForger& first) {
                                          first.Fields(
                                              [&shared](ArchiveForger& t) {
                                                  t.Tools({[&shared](ArchiveForger& i) {
                                                      shared = i.BlockItem([](ArchiveForger& b) {
                                                          b.Fields(EmptyTools(), EmptyLinks(), 0, AScript());
                                                      });
                                                  }});
                                              },
                                              EmptyLinks(), 0, AScript());
                                      });
                                  },
                                  [&shared](ArchiveForger& item) {
                                      item.BlockItem([&shared](ArchiveForger& second) {
                                          second.Fields(
                                              [&shared](ArchiveForger& t) {
                                                  t.Tools({[&shared](ArchiveForger& i) { i.BlockReferenceItem(shared); }});
                                              },
                                              EmptyLinks(), 0, AScript());
                                      });
                                  }});
                 },
                 EmptyLinks(), 0, AScript());
         },
         "The item already belongs to a collection; remove it from there first."},
        {"one script in two blocks",
         [](ArchiveForger& f) {
             // Created once, outside the step, and passed by both blocks. The inner block is
             // written first, as part of the outer one's tools, so it stores the script in full
             // and the outer block stores a reference.
             const auto script = ScriptTest::NewScript();
             const ArchiveForger::Step sameScript = [script](ArchiveForger& s) { s.Object(script); };
             f.Fields(
                 [&sameScript](ArchiveForger& tools) {
                     tools.Tools({[&sameScript](ArchiveForger& item) {
                         item.BlockItem([&sameScript](ArchiveForger& inner) {
                             inner.Fields(EmptyTools(), EmptyLinks(), 0, sameScript);
                         });
                     }});
                 },
                 EmptyLinks(), 0, sameScript);
         },
         "The stored ToolBlock shares its script with another ToolBlock."},
        {"a block that holds itself",
         [](ArchiveForger& f) {
             f.Fields(
                 [](ArchiveForger& tools) {
                     // The reference is read while the root is still being loaded. The loader
                     // knows the id by then although the block is unfinished, so the loop has to
                     // be noticed during the load.
                     tools.Tools({[](ArchiveForger& item) { item.BlockReferenceItem(item.RootId()); }});
                 },
                 EmptyLinks(), 0, AScript());
         },
         "The stored ToolBlock contains itself."},
        {"a block that holds itself through another",
         [](ArchiveForger& f) {
             f.Fields(
                 [](ArchiveForger& tools) {
                     tools.Tools({[](ArchiveForger& item) {
                         item.BlockItem([](ArchiveForger& inner) {
                             inner.Fields(
                                 [](ArchiveForger& t) {
                                     // The same loop with a block in between: root, inner, root.
                                     // Comparing a block's tools with the block itself would not
                                     // find this one.
                                     t.Tools({[](ArchiveForger& back) { back.BlockReferenceItem(back.RootId()); }});
                                 },
                                 EmptyLinks(), 0, AScript());
                         });
                     }});
                 },
                 EmptyLinks(), 0, AScript());
         },
         "The stored ToolBlock contains itself."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new forger for each case, because the pointer ids, the written versions and the table
        // of names belong to one archive and would carry over to the next.
        ArchiveForger forger;
        forger.RootBlock(c.body);
        EXPECT_EQ(MessageOf<SerializationException>([&] { Load<ToolBlock>(forger.Bytes()); }), c.error);
    }
}

TEST(PersistenceTest, BlocksNestedBeyondTheLimitAreRefused)
{
    // Each level is a block and its tools collection.
    constexpr int kLimit = Archive::kMaxNesting / 2;
    const auto deepest = Load<ToolBlock>(Save(NestedChain(kLimit)));
    ASSERT_NE(deepest, nullptr);
    // Counts the outermost block as 1 and adds one for each step down, until a block without
    // exactly one tool ends the chain. The test for null keeps the loop from following a tool that
    // is not a block.
    int depth = 1;
    for (auto block = deepest; block->Tools()->Count() == 1; ++depth) {
        block = std::dynamic_pointer_cast<ToolBlock>(block->Tools()->Item(0));
        ASSERT_NE(block, nullptr);
    }
    EXPECT_EQ(depth, kLimit);
    // One level more is refused when it is saved, and when such an archive is loaded.
    EXPECT_EQ(MessageOf<SerializationException>([&] { Save(NestedChain(kLimit + 1)); }),
              "The objects to save nest more than " + std::to_string(Archive::kMaxNesting) + " levels deep.");
    std::string tooDeep;
    {
        // The limit on saving would stop such an archive from being made, so it is lifted for this
        // scope. The string is declared outside so that it outlives the guard, and the load below
        // runs after the guard has gone.
        const Archive::UnlimitedSaveNestingForTests unlimited;
        tooDeep = Save(NestedChain(kLimit + 1));
    }
    EXPECT_EQ(MessageOf<SerializationException>([&] { Load<ToolBlock>(tooDeep); }),
              "The stored objects nest more than " + std::to_string(Archive::kMaxNesting) + " levels deep.");
    // The refusal leaves nothing behind: the limit holds for the next load again.
    EXPECT_NO_THROW(Load<ToolBlock>(Save(NestedChain(kLimit))));
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
