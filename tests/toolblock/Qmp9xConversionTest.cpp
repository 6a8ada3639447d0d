/*
 * Checks how saved 9.x tool blocks, their tools, links and scripts become present-day objects. A
 * test writes saved objects as named fields into a table, links them by numeric identifier,
 * converts one identifier and then compares the block, the exact log lines and any exception. The
 * fixture registers small converters for a probe tool, an object that is not a tool and one that
 * throws, and collects the converter's log in a vector. Because a block gets no terminals from its
 * saved fields, a hook run by the probe converter adds them while the block is still half
 * converted. Table, log, hook and omitted field names last for a whole test, so loops over cases
 * reset what they compare.
 */
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/LinkIndexCheck.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

namespace Q = Qmp9xConverter;
using Framework::Implementation::GetDefaultScriptSource;
using Framework::Implementation::ScriptBuildModeConstants;
using Framework::Implementation::ScriptLanguageConstants;
using Framework::Implementation::ToolBlockScript;
using Framework::Implementation::ToolBlockScriptPtr;
using Framework::Implementation::ToolBlockScriptTestAccess;
using ::testing::StartsWith;

const char* const kProbe9x = "Test9xProbe";   // a ProbeTool
const char* const kPoint9x = "Test9xPoint";   // an object that is not a tool
const char* const kBroken9x = "Test9xBroken"; // its conversion fails
const std::string kBrokenText = "broken 9.x object";
// The tests compare these texts in full. This one comes with std::out_of_range when a field is
// absent, while the null-variant text below comes with std::runtime_error when the field exists
// but holds nothing.
const std::string kMissingKey = "invalid map<K, T> key";
const std::string kNullVariant = "Bad Fetch, null variant";
const std::string kChildOfItself = "ToolBlock cannot be a child of itself";
const std::string kSimpleRefused = "Simple scripts are not supported in Optira.";
const std::string kVbRefused = "VB.NET scripts are not supported in Optira.";
const std::string kMarker = "#region auto-generated";
// Two flags with the same value but different senders: this one is raised by hand on a link, the
// next is counted on a block. Keep them apart, since equal bits do not make them the same event.
constexpr std::int64_t kBindingUpdateFlag = 0x8;
constexpr std::int64_t kToolBaseLastRunRecordFlag = 0x8;

// One captured log call. In the expected lines, level 1 goes with a field that failed to load or a
// link that threw, level 2 with something left out, such as a link whose ends were not found or an
// item that is not a tool.
struct LogLine {
    int level;
    std::string text;
    bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LogLine. Without it a failed comparison of two logs would print raw bytes instead of level and
// text.
void PrintTo(const LogLine& line, std::ostream* os) { *os << "{" << line.level << ", \"" << line.text << "\"}"; }

struct SavedLink {
    std::string sourceTool;
    std::string sourcePin;
    std::string destinationTool;
    std::string destinationPin;

    // Gives the link as the converter's log writes it, including the odd blank inside the arrow.
    // For A.ReadingPin to B.LevelPin the text is "A.ReadingPin -- > B.LevelPin"; with all four
    // names empty it is ". -- > .".
    std::string Text() const
    {
        return sourceTool + "." + sourcePin + " -- > " + destinationTool + "." + destinationPin;
    }
};

std::string FieldError(const std::string& what, const std::string& field)
{
    return what + ", error for field: " + field;
}

// The text of a fetch that found the wrong type. The wanted type is passed as a name and the held
// type is taken from rttr. When such an error is logged and not thrown, FieldError wraps it, so
// the field name then appears twice in the line.
std::string BadTypeText(const std::string& typeName, const std::string& field, const rttr::type& held)
{
    return "Bad Fetch of type " + typeName + " for field " + field + ", was not correct type or an enum, was type " +
           held.get_name().to_string();
}

// The disabled section that a converted script carries, built from its lines.
std::string Section(const std::string& oldSource)
{
    // The leading newline ends the line on which the section is inserted. The old source goes in
    // unchanged, followed by a newline of its own, so an empty source leaves one blank line
    // between "#if False" and "#endif".
    return std::string("\n") + "// The following is a section of disabled script code imported from Quillmet 9.x.\n" +
           "// You can manually edit the imported code and integrate it into the equivalent\n" +
           "// Quillmet 10 script methods above.\n" + "#if False\n" + oldSource + "\n" + "#endif\n";
}

std::string DefaultWithSection(const std::string& oldSource)
{
    std::string text = GetDefaultScriptSource(ScriptLanguageConstants::CSharp);
    // Inserted directly before the marker, so the blanks that indent the marker stay in front of
    // the section and the marker itself follows "#endif" at the start of a line. The default
    // source must contain the marker, because insert throws std::out_of_range for npos.
    return text.insert(text.find(kMarker), Section(oldSource));
}

// Builds 9.x objects in a table, converts them, and captures the converter's log.
// Saved probes convert to ProbeTool (pins: inputs "LevelPin", "LimitPin",
// output "ReadingPin"). The core's tool-base conversion carries no pins, so
// block terminals are added while the block's tools convert (see Terminals).
class Qmp9xConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink is shared by the whole program and this lambda captures the fixture, so the
        // sink that was set before is kept and has to be put back in TearDown.
        previousSink_ = Q::ObjectInfo::SetLogSink([this](int level, const std::string& text) {
            log.push_back({level, text});
        });
        // Stands for a real tool. The hook runs after the probe has loaded its own fields but
        // before the collection that holds it is complete, which gives a test a point in the
        // middle of the block's conversion. It runs once for each converted probe, those in nested
        // blocks included.
        Q::RegisterConverter(kProbe9x, [this](long long id, Q::ObjectTable& objects) -> IObjectPtr {
            auto tool = ProbeTool::Create("Probe");
            tool->Qmp9xConvert(id, &objects);
            if (whileToolsConvert) {
                whileToolsConvert(objects);
            }
            return tool;
        });
        Q::RegisterConverter(kPoint9x, [](long long, Q::ObjectTable&) -> IObjectPtr {
            return std::make_shared<PointGraphic>(1.0, 2.0);
        });
        // Throws for any identifier, so a test can see which caller logs the failure and goes on,
        // and which lets it through.
        Q::RegisterConverter(
            kBroken9x, [](long long, Q::ObjectTable&) -> IObjectPtr { throw InvalidOperationException(kBrokenText); });
    }

    void TearDown() override
    {
        // The converters capture the fixture or belong to its test classes, so they are removed
        // before the fixture goes away. A converter left behind would be called with a dangling
        // pointer in a later test.
        Q::UnregisterConverter(kProbe9x);
        Q::UnregisterConverter(kPoint9x);
        Q::UnregisterConverter(kBroken9x);
        Q::ObjectInfo::SetLogSink(std::move(previousSink_));
    }

    // Hands out identifiers in rising order. Nothing is added to the table here, so a test can
    // take an identifier first and use it in a collection before the object it names exists, which
    // the cyclic blocks need.
    long long NewId() { return nextId_++; }

    long long Probe(const std::string& name, bool enabled = true)
    {
        const long long id = NewId();
        table.Add(id, kProbe9x).AddField("name", name).AddField("enabled", enabled);
        return id;
    }

    // Adds a saved object without fields. It suits the point and the broken class, whose
    // converters ignore both the identifier and the table.
    long long Other(const char* className)
    {
        const long long id = NewId();
        table.Add(id, className);
        return id;
    }

    // Saves the count and one numbered reference per item: Collection({1000, 1001}) gives count 2,
    // item0 referring to 1000 and item1 to 1001. The items are not checked, so an identifier
    // unknown to the table can be listed on purpose.
    long long Collection(const std::vector<long long>& items)
    {
        const long long id = NewId();
        Q::ObjectInfo& info =
            table.Add(id, Q::ToolCollectionClassName).AddField("count", static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            info.AddReference("item" + std::to_string(i), items[i]);
        }
        return id;
    }

    // Writes the four name fields of one link, for example link10SourceToolName for index 10. It
    // does not touch numLinks, so a test can let the count and the saved fields disagree.
    static void AddLinkFields(Q::ObjectInfo& info, std::size_t index, const SavedLink& link)
    {
        const std::string prefix = "link" + std::to_string(index);
        info.AddField(prefix + "SourceToolName", link.sourceTool)
            .AddField(prefix + "SourcePinName", link.sourcePin)
            .AddField(prefix + "DestToolName", link.destinationTool)
            .AddField(prefix + "DestPinName", link.destinationPin);
    }

    // Link 0 from A.ReadingPin to B.LevelPin.
    static void AddNames(Q::ObjectInfo& info) { AddLinkFields(info, 0, {"A", "ReadingPin", "B", "LevelPin"}); }

    // A saved block named "Block" with a user script whose old source is empty,
    // without the fields in `omit`.
    Q::ObjectInfo& Block(long long id, const std::vector<long long>& tools, const std::vector<long long>& disabled = {},
                         const std::vector<SavedLink>& links = {}, bool abortRunOnToolFailure = true)
    {
        Q::ObjectInfo& info = table.Add(id, Framework::Qmp9xToolBlockClassName).AddField("name", std::string("Block"));
        // Collection and Script add further objects to the table while `info` is held, so this
        // code relies on references into the table staying valid across Add.
        info.AddReference("mTools", Collection(tools));
        info.AddReference("_DisabledTools", Collection(disabled));
        info.AddField("numLinks", static_cast<int>(links.size()));
        for (std::size_t i = 0; i < links.size(); ++i) {
            AddLinkFields(info, i, links[i]);
        }
        info.AddField("abortRunOnToolFailure_", abortRunOnToolFailure);
        // The script is user-written C# with an empty source, so a block built here converts
        // without a log line. A test that wants another script calls AddReference for "mScript"
        // again on the returned record, and the later value counts.
        info.AddReference("mScript", Script(0, false, std::string()));
        if (omit.empty()) {
            return info;
        }
        // A field is left out by building the record again. The copy is taken first because adding
        // the same identifier again gives a record without the old fields. The value, the
        // referenced identifier and the flag are all carried over, or a kept collection would no
        // longer point to its object.
        Q::ObjectInfo copy = info;
        Q::ObjectInfo& kept = table.Add(id, copy.ClassName());
        for (const auto& [name, record] : copy.Fields()) {
            if (omit.count(name) == 0) {
                kept.AddField(name, record->value, record->referencedId, record->flag);
            }
        }
        // The new record is returned, not `info`, so that fields a caller adds afterwards land in
        // the record that will be converted.
        return kept;
    }

    long long Script(rttr::variant language, rttr::variant autoGenerated, std::optional<std::string> source)
    {
        const long long id = NewId();
        Q::ObjectInfo& info = table.Add(id, Framework::Implementation::Qmp9xToolBlockScriptClassName)
                                  .AddField("_language", std::move(language))
                                  .AddField("_autoGenerated", std::move(autoGenerated));
        if (source) {
            info.AddField("_source", *source);
        }
        return id;
    }

    // While its tools convert, the block `id` gets the input terminal "In" and
    // the output terminal "Out" (both double) and is kept in `captured`, with
    // its change flags from then on in `flags`.
    void Terminals(long long id, const rttr::type& inputType = rttr::type::get<double>())
    {
        // The block is found by its identifier although it is still converting, because the table
        // already knows it at that point. A block without a probe among its tools never triggers
        // the hook and so gets no terminals.
        whileToolsConvert = [this, id, inputType](Q::ObjectTable& objects) {
            const auto block = std::dynamic_pointer_cast<ToolBlock>(objects.Converted(id));
            // With two probes the hook runs twice for the same block. The comparison with
            // `captured` makes the second run do nothing, so "In" and "Out" are not added again.
            if (!block || block == captured) {
                return;
            }
            captured = block;
            AddInputTerminal(block, "In", inputType);
            AddOutputTerminal(block, "Out");
            // Started after both terminals are in place, so the changes they raise are not counted
            // and the tests see just those of the remaining conversion.
            flags = std::make_unique<FlagLog>(*block);
        };
    }

    // Runs the public entry point, which takes the table as a void pointer. The result is null if
    // the converted object is not a ToolBlock; exceptions from the conversion pass through to the
    // test.
    ToolBlockPtr Convert(long long id)
    {
        return std::dynamic_pointer_cast<ToolBlock>(Q::Qmp9xConvert(id, static_cast<void*>(&table)));
    }

    // Looks up what an identifier has already become and converts nothing itself. The result is
    // empty if the object was not converted yet, was forgotten after a failure, or is of another
    // type.
    template <class T>
    std::shared_ptr<T> Converted(long long id) const
    {
        return std::dynamic_pointer_cast<T>(table.Converted(id));
    }

    static IToolPtr ToolNamed(const ToolBlockPtr& block, const std::string& name)
    {
        return block->Tools()->ItemByKey(name);
    }

    // Finds a link's source by the rule the converter is expected to follow: "__INPUTS__" means
    // the block's own input terminals, but only if a terminal has that pin name. Otherwise it is
    // an ordinary tool name, so a tool really called "__INPUTS__" can still be a source.
    static ToolPinPtr Output(const ToolBlockPtr& block, const std::string& tool, const std::string& pin)
    {
        return tool == "__INPUTS__" && block->Inputs()->ContainsKey(pin)
                   ? block->Inputs()->ItemByKey(pin)
                   : ToolNamed(block, tool)->Outputs()->ItemByKey(pin);
    }

    // The mirror of Output for a link's destination: "__OUTPUTS__" with the name of an output
    // terminal gives that terminal, anything else an input pin of the named tool.
    static ToolPinPtr Input(const ToolBlockPtr& block, const std::string& tool, const std::string& pin)
    {
        return tool == "__OUTPUTS__" && block->Outputs()->ContainsKey(pin)
                   ? block->Outputs()->ItemByKey(pin)
                   : ToolNamed(block, tool)->Inputs()->ItemByKey(pin);
    }

    // The sources linked into `destination`.
    static std::vector<ToolPinPtr> SourcesOf(const ToolBlockPtr& block, const ToolPinPtr& destination)
    {
        return PinsOf(block->GetLinkedPins(*destination));
    }

    // GoogleTest makes a new fixture for each test, so these start empty there. Cases in a loop
    // share them: the log has to be cleared by the loop, while saved objects pile up in the table
    // under identifiers of their own.
    Q::ObjectTable table;
    std::vector<LogLine> log;
    std::function<void(Q::ObjectTable&)> whileToolsConvert;
    // Holds on to the block even when its conversion throws and the caller gets no result, so a
    // test can look at how far the conversion came. Loops that depend on this reset it, or a block
    // from the previous case could pass for the present one.
    ToolBlockPtr captured;
    std::unique_ptr<FlagLog> flags;
    // Field names that Block leaves out of whatever it builds while they are listed here, nested
    // blocks included. Tests that fill the set clear it before building the next case.
    std::set<std::string> omit;

private:
    // Starts at 1000 and grows by one. Tests that need an identifier without an object use values
    // far above those handed out, such as 987654 or 424242.
    long long nextId_ = 1000;
    Q::ObjectInfo::LogSink previousSink_;
};

TEST_F(Qmp9xConversionTest, ConvertersAreRegisteredAtLoad)
{
    // The fixture registers just its three test classes, so these converters must have been
    // registered by the library itself before the test began.
    EXPECT_TRUE(Q::HasConverter(Framework::Qmp9xToolBlockClassName));
    EXPECT_TRUE(Q::HasConverter(Framework::Implementation::Qmp9xToolBlockScriptClassName));
    EXPECT_TRUE(Q::HasConverter(Q::ToolCollectionClassName));
}

TEST_F(Qmp9xConversionTest, ToolsKeepTheirOrderListedToolsAreDisabledAndTheAbortFlagIsTaken)
{
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort);
        log.clear();
        // Four different reasons for the final state: A and C are saved enabled and stay so, B is
        // saved enabled but listed as disabled, SavedOff is off by its own field without being
        // listed, and OnlyListed is listed but is no tool of the block. The names are not in
        // alphabetical order, so sorting by name would show.
        const long long c = Probe("C");
        const long long a = Probe("A");
        const long long b = Probe("B");
        const long long savedOff = Probe("SavedOff", false);
        const long long onlyListed = Probe("OnlyListed");
        const long long id = NewId();
        Block(id, {c, a, b, savedOff}, {b, onlyListed}, {}, abort);
        Terminals(id);

        const ToolBlockPtr block = Convert(id);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->Name(), "Block");
        ASSERT_EQ(block->Tools()->Count(), 4);
        const std::vector<std::pair<std::string, bool>> expected{
            {"C", true}, {"A", true}, {"B", false}, {"SavedOff", false}};
        for (int i = 0; i < 4; ++i) {
            const IToolPtr tool = block->Tools()->Item(i);
            EXPECT_EQ(tool->Name(), expected[i].first);
            EXPECT_EQ(tool->Enabled(), expected[i].second) << tool->Name();
            EXPECT_EQ(tool->Parent().get(), static_cast<IObject*>(block->Tools().get()));
        }
        EXPECT_EQ(block->Tools()->Item(1).get(), static_cast<ITool*>(Converted<ProbeTool>(a).get()))
            << "the tools are the converted objects";
        const auto listedOnly = Converted<ProbeTool>(onlyListed);
        ASSERT_TRUE(listedOnly);
        EXPECT_FALSE(listedOnly->Enabled()) << "a listed tool is disabled even outside the block";
        EXPECT_FALSE(block->Tools()->Contains(listedOnly));

        EXPECT_EQ(block->Tools()->Parent().get(), static_cast<IObject*>(block.get()));
        EXPECT_EQ(block->AbortRunOnToolFailure(), abort);
        ASSERT_TRUE(flags);
        // The saved value must arrive without a change being raised. The run with false is the
        // telling one, because a block starts with true and the value really changes there.
        EXPECT_EQ(flags->Count(ToolBlock::SfAbortRunOnToolFailure), 0);
        EXPECT_EQ(log, std::vector<LogLine>{});
    }
}

TEST_F(Qmp9xConversionTest, TheSecondConstructionPhaseHasRun)
{
    const long long leaf = Probe("Leaf");
    const long long nested = NewId();
    Block(nested, {leaf});
    const long long a = Probe("A");
    const long long b = Probe("B");
    const long long id = NewId();
    // The nested block sits between two probes and is itself called "Block", like the outer one.
    // It converts as an item of the outer collection, so the checks below show that the second
    // phase also runs for a block that nobody converts directly.
    Block(id, {a, nested, b}, {}, {{"A", "ReadingPin", "B", "LevelPin"}});

    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    const auto inner = std::dynamic_pointer_cast<ToolBlock>(ToolNamed(block, "Block"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetToolBlockOwner(), block);
    EXPECT_EQ(inner->Tools()->Item(0)->Name(), "Leaf");

    for (const ToolBlockPtr& converted : {block, inner}) {
        const ToolBlockScriptPtr script = converted->Script();
        ASSERT_TRUE(script);
        EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*script), converted);
        EXPECT_EQ(script->Name(), "UserScript");
        EXPECT_EQ(script->Source(), DefaultWithSection(""));
        EXPECT_FALSE(script->Compiled());
    }
    // These handlers can only be seen through their effects: adding the block to its own tools
    // must be refused, adding a probe must raise a change on the block, and clearing the tools
    // must remove the one link.
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { block->Tools()->Add(block); }), kChildOfItself)
        << "the inserting handler is connected";
    FlagLog blockFlags(*block);
    block->Tools()->Add(ProbeTool::Create("Added"));
    EXPECT_GE(blockFlags.Count(kToolBaseLastRunRecordFlag), 1) << "the change handler is connected";
    ASSERT_EQ(block->Links()->Count(), 1);
    block->Tools()->Clear();
    EXPECT_EQ(block->Links()->Count(), 0) << "the clearing handler is connected";
}

TEST_F(Qmp9xConversionTest, LinksAreRecreatedByToolAndPinNames)
{
    const std::vector<SavedLink> links{
        {"A", "ReadingPin", "B", "LevelPin"},
        {"__INPUTS__", "In", "A", "LevelPin"},
        {"B", "ReadingPin", "__OUTPUTS__", "Out"},
        {"__INPUTS__", "ReadingPin", "B", "LimitPin"},  // no such terminal: the tool "__INPUTS__"
        {"A", "ReadingPin", "__OUTPUTS__", "LimitPin"}, // no such terminal: the tool "__OUTPUTS__"
    };
    const long long id = NewId();
    // Two probes carry the reserved names. ReadingPin is no input terminal and LimitPin no output
    // terminal, so the last two links have to end at those probes, while "In" and "Out" have to
    // end at the block's own terminals.
    Block(id, {Probe("A"), Probe("B"), Probe("__INPUTS__"), Probe("__OUTPUTS__")}, {}, links);
    Terminals(id);

    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    EXPECT_EQ(log, std::vector<LogLine>{});
    ASSERT_EQ(block->Links()->Count(), static_cast<int>(links.size()));
    for (const SavedLink& link : links) {
        SCOPED_TRACE(link.Text());
        const ToolPinPtr source = Output(block, link.sourceTool, link.sourcePin);
        const ToolPinPtr destination = Input(block, link.destinationTool, link.destinationPin);
        EXPECT_EQ(SourcesOf(block, destination), std::vector<ToolPinPtr>{source});
    }
    EXPECT_TRUE(block->Inputs()->ItemByKey("In")->GetToolOwner() == block) << "a terminal, not a tool pin";
    ASSERT_TRUE(flags);
    // One change per created link and no more: five links give a count of five. An additional
    // notice at the end of the conversion would make this fail.
    EXPECT_EQ(flags->Count(ToolBlock::SfLinks), static_cast<int>(links.size()));
    ExpectLinksInStep(*block);
}

TEST_F(Qmp9xConversionTest, EachConvertedLinkHasOneChangeConnection)
{
    const long long id = NewId();
    Block(id, {Probe("A"), Probe("B")}, {},
          {{"A", "ReadingPin", "B", "LevelPin"}, {"__INPUTS__", "In", "B", "LimitPin"}});
    Terminals(id);
    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->Links()->Count(), 2);
    const DataBindingPtr first = block->Links()->Item(0);
    const DataBindingPtr second = block->Links()->Item(1);

    FlagLog blockFlags(*block);
    const auto raise = [](const DataBindingPtr& link) {
        // Raises the link's event directly, without changing anything. If conversion had connected
        // the block twice, one raise would be counted as two.
        link->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(kBindingUpdateFlag));
    };
    raise(first);
    EXPECT_EQ(blockFlags.Count(ToolBlock::SfLinks), 1);
    raise(second);
    EXPECT_EQ(blockFlags.Count(ToolBlock::SfLinks), 2);

    // `first` still holds the removed link, so its event can be raised afterwards to show that the
    // block no longer listens. Raising `second` as well shows that the removal did not cut the
    // wrong connection.
    ASSERT_TRUE(Manager(*block).RemoveLink(*Output(block, "A", "ReadingPin"), *Input(block, "B", "LevelPin")));
    blockFlags.Clear();
    raise(second);
    EXPECT_EQ(blockFlags.Count(ToolBlock::SfLinks), 1) << "the remaining link keeps exactly its own connection";
    blockFlags.Clear();
    raise(first);
    EXPECT_EQ(blockFlags.Count(ToolBlock::SfLinks), 0) << "the removed link keeps none";
}

TEST_F(Qmp9xConversionTest, LinkEndsThatCannotBeFoundAreLoggedAndLeftOut)
{
    // Goes into LimitPin, which no faulty link names as its destination. Whatever happens to the
    // faulty link before it, this one can neither replace it nor be replaced by it.
    const SavedLink good{"A", "ReadingPin", "B", "LimitPin"};
    // Each entry breaks a single rule of the name lookup, apart from the last, where both ends are
    // unknown. "In" and "Out" exist as terminals, so a reserved name with the wrong one of them
    // has to fail: no probe here carries a reserved name to fall back on.
    const std::vector<std::pair<const char*, SavedLink>> cases{
        {"unknown source tool", {"Missing", "ReadingPin", "B", "LevelPin"}},
        {"source pin is an input", {"A", "LevelPin", "B", "LevelPin"}},
        {"unknown source pin", {"A", "Nope", "B", "LevelPin"}},
        {"tool names are case-sensitive", {"a", "ReadingPin", "B", "LevelPin"}},
        {"__INPUTS__ with a pin that is no input terminal", {"__INPUTS__", "Out", "B", "LevelPin"}},
        {"__INPUTS__ compared exactly", {"__inputs__", "In", "B", "LevelPin"}},
        {"__OUTPUTS__ names no source", {"__OUTPUTS__", "Out", "B", "LevelPin"}},
        {"unknown destination tool", {"A", "ReadingPin", "Missing", "LevelPin"}},
        {"destination pin is an output", {"A", "ReadingPin", "B", "ReadingPin"}},
        {"__OUTPUTS__ with a pin that is no output terminal", {"A", "ReadingPin", "__OUTPUTS__", "In"}},
        {"__INPUTS__ names no destination", {"A", "ReadingPin", "__INPUTS__", "In"}},
        {"neither end", {"Missing", "X", "Missing", "Y"}},
    };
    for (const auto& [what, link] : cases) {
        SCOPED_TRACE(what);
        log.clear();
        const long long id = NewId();
        Block(id, {Probe("A"), Probe("B")}, {}, {link, good});
        Terminals(id);
        const ToolBlockPtr block = Convert(id);
        ASSERT_TRUE(block);
        EXPECT_EQ(log, (std::vector<LogLine>{{2, "Failed to create link: " + link.Text()}}));
        ASSERT_EQ(block->Links()->Count(), 1) << "the later link is still created";
        EXPECT_EQ(SourcesOf(block, Input(block, "B", "LimitPin")),
                  std::vector<ToolPinPtr>{Output(block, "A", "ReadingPin")});
        EXPECT_TRUE(block->Script());
    }
}

TEST_F(Qmp9xConversionTest, LinkNamesThatCannotBeReadBecomeEmpty)
{
    const std::string pin = "link0SourcePinName";
    struct Case {
        const char* what;
        std::function<void(Q::ObjectInfo&)> change;
        std::vector<LogLine> expected;
    };
    // The names are read in the order source tool, source pin, destination tool, destination pin,
    // and the log has to follow it. An unreadable name is logged once at level 1 and taken as
    // empty; the link is then not found and logged at level 2. A flagged field is not read at all,
    // so its wrong type leaves no level 1 line.
    const std::vector<Case> cases{
        {"all four missing",
         [](Q::ObjectInfo&) {},
         {{1, FieldError(kMissingKey, "link0SourceToolName")},
          {1, FieldError(kMissingKey, "link0SourcePinName")},
          {1, FieldError(kMissingKey, "link0DestToolName")},
          {1, FieldError(kMissingKey, "link0DestPinName")},
          {2, "Failed to create link: . -- > ."}}},
        {"not a text",
         [pin](Q::ObjectInfo& info) {
             AddNames(info);
             info.AddField(pin, 5);
         },
         {{1,
           FieldError(BadTypeText(rttr::type::get<std::string>().get_name().to_string(), pin, rttr::type::get<int>()),
                      pin)},
          {2, "Failed to create link: A. -- > B.LevelPin"}}},
        {"empty",
         [pin](Q::ObjectInfo& info) {
             AddNames(info);
             info.AddField(pin, rttr::variant());
         },
         {{1, FieldError(kNullVariant, pin)}, {2, "Failed to create link: A. -- > B.LevelPin"}}},
        {"null pointer",
         [pin](Q::ObjectInfo& info) {
             AddNames(info);
             // This variant is not empty: it holds a null pointer. It must be treated like the
             // empty one above and give the same text, not the text for a wrong type.
             info.AddField(pin, rttr::variant(nullptr));
         },
         {{1, FieldError(kNullVariant, pin)}, {2, "Failed to create link: A. -- > B.LevelPin"}}},
        {"flagged, even when unreadable",
         [pin](Q::ObjectInfo& info) {
             AddNames(info);
             info.AddField(pin, 5, -1, true);
         },
         {{2, "Failed to create link: A. -- > B.LevelPin"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        const long long id = NewId();
        Q::ObjectInfo& info = Block(id, {Probe("A"), Probe("B")});
        // Block has saved a count of 0, since no links were passed. This later value takes its
        // place, so exactly link 0 is read.
        info.AddField("numLinks", 1);
        c.change(info);
        const ToolBlockPtr block = Convert(id);
        ASSERT_TRUE(block);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(block->Links()->Count(), 0);
    }
}

TEST_F(Qmp9xConversionTest, LinkFieldNamesUsePlainDecimalIndices)
{
    const long long id = NewId();
    Q::ObjectInfo& info = Block(id, {Probe("A"), Probe("B")});
    info.AddField("numLinks", 11);
    AddLinkFields(info, 10, {"A", "ReadingPin", "B", "LevelPin"});
    // Names with leading zeros or separators are not link fields.
    for (const std::string prefix : {"link00", "link01", "link_1", "link 1"}) {
        // These fields are complete and would link to LimitPin, so if one of the names were taken
        // for a link, the count below would no longer be 1.
        info.AddField(prefix + "SourceToolName", std::string("A"))
            .AddField(prefix + "SourcePinName", std::string("ReadingPin"))
            .AddField(prefix + "DestToolName", std::string("B"))
            .AddField(prefix + "DestPinName", std::string("LimitPin"));
    }
    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->Links()->Count(), 1);
    EXPECT_EQ(SourcesOf(block, Input(block, "B", "LevelPin")),
              std::vector<ToolPinPtr>{Output(block, "A", "ReadingPin")});
    // Links 0 to 9 have no fields. Each gives four level 1 lines and one level 2 line, 50 lines in
    // all, and link 10 adds none because its names are found. Sorting indices as text or padding
    // them would lose link 10.
    std::vector<LogLine> expected;
    for (int i = 0; i < 10; ++i) {
        const std::string prefix = "link" + std::to_string(i);
        for (const char* suffix : {"SourceToolName", "SourcePinName", "DestToolName", "DestPinName"}) {
            expected.push_back({1, FieldError(kMissingKey, prefix + suffix)});
        }
        expected.push_back({2, "Failed to create link: . -- > ."});
    }
    EXPECT_EQ(log, expected);
}

TEST_F(Qmp9xConversionTest, ZeroOrNegativeLinkCountsCreateNoLinks)
{
    for (const int count : {0, -1, INT_MIN}) {
        SCOPED_TRACE(count);
        log.clear();
        const long long id = NewId();
        // The fields of link 0 are complete, so it is the count alone that keeps the link from
        // being made. INT_MIN also covers arithmetic on the count that would overflow.
        Q::ObjectInfo& info = Block(id, {Probe("A"), Probe("B")}, {}, {{"A", "ReadingPin", "B", "LevelPin"}});
        info.AddField("numLinks", count);
        const ToolBlockPtr block = Convert(id);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->Links()->Count(), 0);
        EXPECT_EQ(log, std::vector<LogLine>{});
        EXPECT_TRUE(block->Script());
    }
}

TEST_F(Qmp9xConversionTest, ALinkCountBeyondTheSavedFieldsIsNotBelieved)
{
    const long long id = NewId();
    Q::ObjectInfo& info = Block(id, {Probe("A"), Probe("B")}, {}, {{"A", "ReadingPin", "B", "LevelPin"}});
    info.AddField("numLinks", INT_MAX);
    // Counted after numLinks was replaced, which adds no field. The block has 10: name, two
    // collections, numLinks, four link names, the abort flag and the script. The converter is
    // expected to read at most as many links as there are fields.
    const int fields = static_cast<int>(info.Fields().size());

    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->Links()->Count(), 1);
    // Links 1 to fields - 1 are read (four lines and one each), then one line for the rest.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(5 * (fields - 1) + 1));
    EXPECT_EQ(log.front().level, 2);
    EXPECT_THAT(log.front().text, StartsWith("numLinks " + std::to_string(INT_MAX)));
}

TEST_F(Qmp9xConversionTest, TheLastOfTwoLinksIntoOnePinIsKept)
{
    const long long id = NewId();
    Block(id, {Probe("A"), Probe("B")}, {},
          {{"A", "ReadingPin", "B", "LevelPin"}, {"__INPUTS__", "In", "B", "LevelPin"}});
    Terminals(id);
    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    // Both links name B.LevelPin. The second replaces the first instead of failing or standing
    // beside it, so the pin ends with the terminal "In" as its one source.
    ASSERT_EQ(block->Links()->Count(), 1);
    EXPECT_EQ(SourcesOf(block, Input(block, "B", "LevelPin")),
              std::vector<ToolPinPtr>{block->Inputs()->ItemByKey("In")});
    ExpectLinksInStep(*block);
}

TEST_F(Qmp9xConversionTest, AnErrorWhileCreatingALinkIsLoggedAndEndsTheConversion)
{
    struct Case {
        const char* what;
        rttr::type inputType;
        SavedLink rejected;
        std::string error;
    };
    // In both cases the two ends are found, so this is not the "left out" path: creating the link
    // itself throws. The input type decides the second case, where a text terminal meets a numeric
    // pin; the message goes on with details, so only its start is compared.
    const std::vector<Case> cases{
        {"two terminals of the block",
         rttr::type::get<double>(),
         {"__INPUTS__", "In", "__OUTPUTS__", "Out"},
         "Cannot link 2 ToolPins that are owned by the same tool"},
        {"incompatible pin types",
         rttr::type::get<std::string>(),
         {"__INPUTS__", "In", "B", "LimitPin"},
         "Cannot link incompatible PinTypes: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        captured.reset();
        const long long script = Script(0, false, std::string("old();"));
        const long long id = NewId();
        // The rejected link stands between two good ones to show where the conversion stops. The
        // abort flag is saved as false, unlike the value a new block has, so a flag that was read
        // after the error would be noticed.
        Block(id, {Probe("A"), Probe("B")}, {},
              {{"A", "ReadingPin", "B", "LevelPin"}, c.rejected, {"A", "ReadingPin", "__OUTPUTS__", "Out"}}, false)
            .AddReference("mScript", script);
        Terminals(id, c.inputType);

        const std::string message = MessageOf<InvalidOperationException>([&] { Convert(id); });
        EXPECT_THAT(message, StartsWith(c.error));
        EXPECT_EQ(log, (std::vector<LogLine>{{1, "Failed to create link with existing tool: " + c.rejected.Text()}}));
        // The table drops the half-built block, so a later fetch of the identifier cannot return
        // it. The block itself lives on through `captured`, which is what the checks below look
        // at.
        EXPECT_FALSE(table.Converted(id)) << "the converter forgets the failed block";
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->Links()->Count(), 1) << "the earlier link stays, the later one is not made";
        EXPECT_TRUE(captured->AbortRunOnToolFailure()) << "the flag is not read";
        EXPECT_FALSE(captured->Script()) << "the second construction phase has not run";
        EXPECT_FALSE(table.Converted(script)) << "the script is not fetched";
    }
}

TEST_F(Qmp9xConversionTest, FailuresOfTheCountAndTheFlagReachTheCaller)
{
    struct Case {
        const char* what;
        const char* field;
        std::optional<rttr::variant> value; // none: the field is missing
        std::string error;
        bool linkMade;
    };
    // linkMade tells the order of reading: the count is read before any link, so its failure
    // leaves none, and the flag after the links, so its failure leaves the one link in place. The
    // types must match exactly: a long long or unsigned 1 is refused as a count although it would
    // fit an int.
    const std::vector<Case> cases{
        {"count missing", "numLinks", std::nullopt, kMissingKey, false},
        {"count empty", "numLinks", rttr::variant(), kNullVariant, false},
        {"count a null pointer", "numLinks", rttr::variant(nullptr), kNullVariant, false},
        {"count 64-bit", "numLinks", rttr::variant(1LL), BadTypeText("int", "numLinks", rttr::type::get<long long>()),
         false},
        {"count unsigned", "numLinks", rttr::variant(1u),
         BadTypeText("int", "numLinks", rttr::type::get<unsigned int>()), false},
        {"flag missing", "abortRunOnToolFailure_", std::nullopt, kMissingKey, true},
        {"flag empty", "abortRunOnToolFailure_", rttr::variant(), kNullVariant, true},
        {"flag an int", "abortRunOnToolFailure_", rttr::variant(1),
         BadTypeText("bool", "abortRunOnToolFailure_", rttr::type::get<int>()), true},
        {"flag a text", "abortRunOnToolFailure_", rttr::variant(std::string("true")),
         BadTypeText("bool", "abortRunOnToolFailure_", rttr::type::get<std::string>()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        captured.reset();
        omit.clear();
        if (!c.value) {
            // An absent field and an empty one are different cases: std::nullopt takes the field
            // out of the record, whereas an empty variant stays in it as a value.
            omit.insert(c.field);
        }
        const long long id = NewId();
        Q::ObjectInfo& info = Block(id, {Probe("A"), Probe("B")}, {}, {{"A", "ReadingPin", "B", "LevelPin"}}, false);
        if (c.value) {
            info.AddField(c.field, *c.value);
        }
        Terminals(id);
        try {
            Convert(id);
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            // std::out_of_range derives from std::logic_error and not from std::runtime_error, so
            // the two handlers cannot take each other's case. An absent field has to arrive in the
            // first, an unreadable value in the second.
            EXPECT_FALSE(c.value.has_value());
            EXPECT_EQ(error.what(), c.error);
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(c.value.has_value());
            EXPECT_EQ(error.what(), c.error);
        }
        EXPECT_EQ(log, std::vector<LogLine>{});
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->Tools()->Count(), 2);
        EXPECT_EQ(captured->Links()->Count(), c.linkMade ? 1 : 0);
        EXPECT_TRUE(captured->AbortRunOnToolFailure());
        EXPECT_FALSE(captured->Script()) << "the second construction phase has not run";
    }
    omit.clear();
}

TEST_F(Qmp9xConversionTest, TheToolBasePartAndTheBlockIdentifierComeFirst)
{
    const long long id = NewId();
    Block(id, {Probe("A")});
    const ToolBlockPtr block = NewBlock("Made");
    // The identifier has no object in the table, so the call must fail before anything is taken
    // over. The saved block is called "Block" and has a tool, so a block that is still "Made" and
    // empty has read nothing.
    EXPECT_THROW(block->Qmp9xConvert(id + 1000, &table), std::out_of_range);
    EXPECT_THROW(block->Qmp9xConvert(id, nullptr), std::invalid_argument);
    EXPECT_EQ(block->Name(), "Made");
    EXPECT_EQ(block->Tools()->Count(), 0);
}

TEST_F(Qmp9xConversionTest, ToolCollectionsThatDoNotConvertAreLoggedAndLeftOut)
{
    struct Case {
        const char* what;
        std::function<void(Q::ObjectInfo&, const std::string& field)> change;
        std::function<std::vector<LogLine>(const std::string& field)> expected;
    };
    // A null `change` means that the field is left out of the record. A reference to an object of
    // another type gives no line at all, since the fetch succeeds with an empty pointer. A plain
    // field has the referenced identifier -1, which is why that number stands in the last message.
    const std::vector<Case> cases{
        {"missing", nullptr,
         [](const std::string& field) {
             return std::vector<LogLine>{{1, FieldError(kMissingKey, field)}};
         }},
        {"its conversion fails",
         [this](Q::ObjectInfo& info, const std::string& field) { info.AddReference(field, Other(kBroken9x)); },
         [](const std::string& field) {
             return std::vector<LogLine>{{1, FieldError(kBrokenText, field)}};
         }},
        {"not a tool collection",
         [this](Q::ObjectInfo& info, const std::string& field) { info.AddReference(field, Other(kPoint9x)); },
         [](const std::string&) { return std::vector<LogLine>{}; }},
        {"not a reference",
         [](Q::ObjectInfo& info, const std::string& field) { info.AddField(field, std::string("tools")); },
         [](const std::string& field) {
             return std::vector<LogLine>{{1, FieldError("Qmp9xConvert: no object with identifier -1", field)}};
         }},
    };
    for (const char* field : {"mTools", "_DisabledTools"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(field) + ": " + c.what);
            log.clear();
            omit.clear();
            if (!c.change) {
                omit.insert(field);
            }
            const long long id = NewId();
            Q::ObjectInfo& info =
                Block(id, {Probe("A"), Probe("B")}, {Probe("C")}, {{"A", "ReadingPin", "B", "LevelPin"}});
            if (c.change) {
                c.change(info, field);
            }
            const ToolBlockPtr block = Convert(id);
            ASSERT_TRUE(block) << "the conversion goes on";
            const bool toolsLost = std::string(field) == "mTools";
            std::vector<LogLine> expected = c.expected(field);
            // Without mTools the block has no tools, so the saved link finds neither end and adds
            // a level 2 line. Without _DisabledTools nothing but the disabling is lost, and the
            // link is made as usual.
            if (toolsLost) {
                expected.push_back({2, "Failed to create link: A.ReadingPin -- > B.LevelPin"});
            }
            EXPECT_EQ(log, expected);
            EXPECT_EQ(block->Tools()->Count(), toolsLost ? 0 : 2);
            if (toolsLost) {
                EXPECT_EQ(block->Links()->Count(), 0);
            } else {
                EXPECT_EQ(block->Links()->Count(), 1);
                EXPECT_TRUE(block->Tools()->Item(0)->Enabled());
            }
            ASSERT_TRUE(block->Script());
        }
    }
    omit.clear();
}

TEST_F(Qmp9xConversionTest, SavedToolCollectionsKeepTheToolsThatConvert)
{
    const long long id = NewId();
    Q::ObjectInfo& info = Block(id, {});
    // Three bad items between two good ones, each failing in its own way: item1 converts but is
    // not a tool, item2 throws, item3 refers to nothing. Each costs just its own place, so B moves
    // up from index 4 to index 1.
    const long long tools = Collection({Probe("A"), Other(kPoint9x), Other(kBroken9x), 987654, Probe("B")});
    info.AddReference("mTools", tools);
    const ToolBlockPtr block = Convert(id);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->Tools()->Count(), 2);
    EXPECT_EQ(block->Tools()->Item(0)->Name(), "A");
    EXPECT_EQ(block->Tools()->Item(1)->Name(), "B");
    EXPECT_EQ(log, (std::vector<LogLine>{{2, "ToolCollection: item1 is not a tool"},
                                         {1, FieldError(kBrokenText, "item2")},
                                         {1, FieldError("Qmp9xConvert: no object with identifier 987654", "item3")}}));

    // A count beyond the saved fields reads no more items than there are fields.
    log.clear();
    const long long forged = NewId();
    // The record has two fields, count and item0, so just item0 and item1 may be read despite the
    // count of INT_MAX. item1 is absent and gives the single log line.
    table.Add(forged, Q::ToolCollectionClassName).AddField("count", INT_MAX).AddReference("item0", Probe("C"));
    const long long other = NewId();
    Block(other, {}).AddReference("mTools", forged);
    const ToolBlockPtr second = Convert(other);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Tools()->Count(), 1);
    EXPECT_EQ(log, (std::vector<LogLine>{{1, FieldError(kMissingKey, "item1")}}));
}

TEST_F(Qmp9xConversionTest, ABlockThatWouldContainItselfIsRefused)
{
    // X holds X.
    const long long self = NewId();
    Block(self, {});
    // The collection can be saved only when the block's identifier is known, so the reference set
    // by Block is replaced afterwards.
    table.At(self)->AddReference("mTools", Collection({self}));
    // At the top level there is no collection that could leave the block out, so the refusal
    // reaches the caller as an exception instead of a log line.
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { Convert(self); }), kChildOfItself);

    // X holds Y, Y holds X.
    const long long x = NewId();
    const long long y = NewId();
    Block(x, {y});
    Block(y, {x});
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { Convert(x); }), kChildOfItself);

    // Inside another block the loop is left out of its collection.
    log.clear();
    const long long p = NewId();
    const long long q = NewId();
    Block(p, {q});
    Block(q, {p});
    const long long top = NewId();
    // Here p is item1 of an outer collection. The refusal passes through q and p without a line of
    // its own and is logged once, where the outer collection drops the item. The outer block then
    // converts with A alone.
    Block(top, {Probe("A"), p});
    const ToolBlockPtr block = Convert(top);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->Tools()->Count(), 1);
    EXPECT_EQ(block->Tools()->Item(0)->Name(), "A");
    EXPECT_EQ(log, (std::vector<LogLine>{{1, FieldError(kChildOfItself, "item1")}}));
}

TEST_F(Qmp9xConversionTest, TheScriptIsConvertedOrTheDefaultIsKept)
{
    struct Case {
        const char* what;
        std::function<void(Q::ObjectInfo&, long long blockId)> change;
        std::vector<LogLine> expected;
        bool converted;
    };
    // Refused and unreadable scripts give a level 1 line, while a reference to an object of
    // another type is passed over without one. In the last case the reference leads back to the
    // block being converted: the table already knows it, so this neither recurses nor fails, and
    // it is simply not a script.
    const std::vector<Case> cases{
        {"a user C# script",
         [this](Q::ObjectInfo& info, long long) {
             info.AddReference("mScript", Script(0, false, std::string("x();")));
         },
         {},
         true},
        {"missing", nullptr, {{1, FieldError(kMissingKey, "mScript")}}, false},
        {"a simple script",
         [this](Q::ObjectInfo& info, long long) { info.AddReference("mScript", Script(0, true, std::string())); },
         {{1, FieldError(kSimpleRefused, "mScript")}},
         false},
        {"a VB.NET script",
         [this](Q::ObjectInfo& info, long long) { info.AddReference("mScript", Script(1, false, std::string())); },
         {{1, FieldError(kVbRefused, "mScript")}},
         false},
        {"not a script",
         [this](Q::ObjectInfo& info, long long) { info.AddReference("mScript", Other(kPoint9x)); },
         {},
         false},
        {"the block itself",
         [](Q::ObjectInfo& info, long long blockId) { info.AddReference("mScript", blockId); },
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        omit.clear();
        if (!c.change) {
            omit.insert("mScript");
        }
        const long long id = NewId();
        Q::ObjectInfo& info = Block(id, {Probe("A")});
        if (c.change) {
            c.change(info, id);
        }
        const ToolBlockPtr block = Convert(id);
        ASSERT_TRUE(block);
        EXPECT_EQ(log, c.expected);
        const ToolBlockScriptPtr script = block->Script();
        ASSERT_TRUE(script);
        EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*script), block);
        EXPECT_EQ(script->Name(), "UserScript");
        EXPECT_FALSE(script->Compiled());
        if (c.converted) {
            // The block must take over the very object that the table made, not a copy. In the
            // other cases the source is the plain default without a disabled section, so nothing
            // of the refused script may show.
            EXPECT_EQ(script, Converted<ToolBlockScript>(table.At(id)->FieldAt("mScript").referencedId));
            EXPECT_EQ(script->Source(), DefaultWithSection("x();"));
        } else {
            EXPECT_EQ(script->Source(), GetDefaultScriptSource(ScriptLanguageConstants::CSharp));
        }
    }
}

TEST_F(Qmp9xConversionTest, AScriptThatAnotherBlockHoldsIsCopied)
{
    // One identifier converts once, so both blocks are handed the same script object. A script has
    // one parent: the first block in the collection keeps the object and the second needs a copy,
    // with the imported section and its own parent.
    const long long script = Script(0, false, std::string("shared();"));
    const long long first = NewId();
    Block(first, {Probe("A")}).AddReference("mScript", script);
    const long long second = NewId();
    Block(second, {Probe("B")}).AddReference("mScript", script);
    const long long top = NewId();
    Block(top, {first, second});

    const ToolBlockPtr block = Convert(top);
    ASSERT_TRUE(block);
    const auto one = std::dynamic_pointer_cast<ToolBlock>(block->Tools()->Item(0));
    const auto two = std::dynamic_pointer_cast<ToolBlock>(block->Tools()->Item(1));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->Script(), Converted<ToolBlockScript>(script));
    EXPECT_NE(two->Script(), one->Script()) << "each block has a script of its own";
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*one->Script()), one);
    EXPECT_EQ(ToolBlockScriptTestAccess::Parent(*two->Script()), two);
    EXPECT_EQ(two->Script()->Source(), DefaultWithSection("shared();"));
    EXPECT_EQ(two->Script()->Name(), "UserScript");
}

// The script conversion on a script as the converter creates it.
class Qmp9xScriptConversionTest : public Qmp9xConversionTest {
protected:
    // Has no parent, like a script fresh from the converter. The name and build mode are set so
    // that their fate can be seen: a successful conversion sets the name to "UserScript" and
    // leaves Debug alone, a refused one leaves "Before" in place.
    std::shared_ptr<ToolBlockScript> NewScript()
    {
        auto script = std::make_shared<ToolBlockScript>(nullptr);
        script->setName("Before");
        script->setBuildMode(ScriptBuildModeConstants::Debug);
        return script;
    }
};

TEST_F(Qmp9xScriptConversionTest, AUserCSharpScriptCarriesItsOldSourceAsADisabledSection)
{
    struct Case {
        const char* what;
        std::function<void(Q::ObjectInfo&)> source;
        std::string expectedOld;
        std::vector<LogLine> expected;
    };
    // Makes the step that stores a readable source. The value is captured by copy because the
    // returned function is called long after the argument is gone.
    const auto text = [](const std::string& value) {
        return [value](Q::ObjectInfo& info) { info.AddField("_source", value); };
    };
    // Contains directives of its own. They are balanced, so they nest inside the "#if False" of
    // the section, and the text is expected to be carried over without escaping. The CR LF text
    // likewise keeps its line ends.
    const std::string preprocessor = "#if DEBUG\nTrace();\n#endif\n#if False\n#endif";
    const std::string crlf = "int a = 1;\r\nint b = 2;\r\n";
    const std::vector<Case> cases{
        {"plain", text("int x = 1;\nRun(x);"), "int x = 1;\nRun(x);", {}},
        {"empty", text(""), "", {}},
        {"with preprocessor lines", text(preprocessor), preprocessor, {}},
        {"with CR LF", text(crlf), crlf, {}},
        {"missing", [](Q::ObjectInfo&) {}, "", {{1, FieldError(kMissingKey, "_source")}}},
        {"not a text",
         [](Q::ObjectInfo& info) { info.AddField("_source", 3); },
         "",
         {{1, FieldError(
                  BadTypeText(rttr::type::get<std::string>().get_name().to_string(), "_source", rttr::type::get<int>()),
                  "_source")}}},
        {"flagged", [](Q::ObjectInfo& info) { info.AddField("_source", std::string("kept out"), -1, true); }, "", {}},
    };
    // An untouched script to compare with. The marker begins the generated part, so the section
    // belongs to the end of the user part and the generated part must stay the same.
    const auto reference = std::make_shared<ToolBlockScript>(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        const long long id = Script(0, false, std::nullopt);
        // A saved name is present, yet the converted script is expected to be called "UserScript"
        // and not "OldName".
        table.At(id)->AddField("_name", std::string("OldName"));
        c.source(*table.At(id));
        const auto script = NewScript();
        FlagLog scriptFlags(*script);

        script->Qmp9xConvert(id, &table);

        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(script->Name(), "UserScript");
        EXPECT_EQ(script->Source(), DefaultWithSection(c.expectedOld));
        EXPECT_EQ(script->UserSource(), reference->UserSource() + Section(c.expectedOld));
        EXPECT_EQ(script->AutoGeneratedSource(), reference->AutoGeneratedSource());
        EXPECT_THAT(script->Source(), ::testing::HasSubstr("    \n// The following is a section"))
            << "the marker's line keeps its four blanks";
        EXPECT_THAT(script->Source(), ::testing::HasSubstr("\n#endif\n#region auto-generated"));
        EXPECT_EQ(scriptFlags.flags, std::vector<std::int64_t>{}) << "no change is raised";
        EXPECT_FALSE(script->Compiled());
        EXPECT_FALSE(script->ScriptCompileResult());
        EXPECT_EQ(script->BuildMode(), ScriptBuildModeConstants::Debug);
        EXPECT_EQ(script->Language(), ScriptLanguageConstants::CSharp);
    }
}

TEST_F(Qmp9xScriptConversionTest, SimpleScriptsAndOtherLanguagesAreRefused)
{
    struct Case {
        int language;
        bool autoGenerated;
        std::string error;
    };
    // The kind is checked before the language: {1, true} gives the text about simple scripts, not
    // the one about VB.NET. Any language other than 0 gets the VB.NET text, including values such
    // as -1 and 7.
    const std::vector<Case> cases{{0, true, kSimpleRefused}, {1, true, kSimpleRefused}, {1, false, kVbRefused},
                                  {2, false, kVbRefused},    {-1, false, kVbRefused},   {7, false, kVbRefused}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + (c.autoGenerated ? " simple" : " user"));
        const long long id = Script(c.language, c.autoGenerated, std::string("old();"));
        const auto script = NewScript();
        const std::string before = script->Source();
        FlagLog scriptFlags(*script);
        // A refusal has to come before the first change, so name and source are as they were and
        // no flag was raised.
        EXPECT_EQ(MessageOf<InvalidOperationException>([&] { script->Qmp9xConvert(id, &table); }), c.error);
        EXPECT_EQ(script->Name(), "Before");
        EXPECT_EQ(script->Source(), before);
        EXPECT_EQ(scriptFlags.flags, std::vector<std::int64_t>{});
    }
    EXPECT_EQ(log, std::vector<LogLine>{}) << "the source is not read";
}

TEST_F(Qmp9xScriptConversionTest, UnreadableLanguageOrKindReachesTheCaller)
{
    struct Case {
        const char* what;
        std::optional<rttr::variant> language;
        std::optional<rttr::variant> autoGenerated;
        std::string error;
    };
    const std::vector<Case> cases{
        {"language missing", std::nullopt, rttr::variant(false), kMissingKey},
        {"kind missing", rttr::variant(0), std::nullopt, kMissingKey},
        {"language empty", rttr::variant(), rttr::variant(false), kNullVariant},
        {"language 64-bit", rttr::variant(0LL), rttr::variant(false),
         BadTypeText("int", "_language", rttr::type::get<long long>())},
        {"kind an int", rttr::variant(0), rttr::variant(0),
         BadTypeText("bool", "_autoGenerated", rttr::type::get<int>())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand because Script adds both fields in any case, and two of the cases need one
        // of them to be absent.
        const long long id = NewId();
        Q::ObjectInfo& info = table.Add(id, Framework::Implementation::Qmp9xToolBlockScriptClassName);
        if (c.language) {
            info.AddField("_language", *c.language);
        }
        if (c.autoGenerated) {
            info.AddField("_autoGenerated", *c.autoGenerated);
        }
        info.AddField("_source", std::string("old();"));
        const auto script = NewScript();
        const std::string before = script->Source();
        try {
            script->Qmp9xConvert(id, &table);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.error);
            // The exception type has to agree with the text: std::out_of_range exactly when the
            // field is absent. Unlike an unreadable source, which is logged and becomes empty,
            // these two fields have no default and end the conversion.
            EXPECT_EQ(dynamic_cast<const std::out_of_range*>(&error) != nullptr, c.error == kMissingKey);
        }
        EXPECT_EQ(script->Name(), "Before");
        EXPECT_EQ(script->Source(), before);
    }
    const auto script = NewScript();
    EXPECT_THROW(script->Qmp9xConvert(424242, &table), std::out_of_range);
    EXPECT_THROW(script->Qmp9xConvert(1, nullptr), std::invalid_argument);
}

TEST_F(Qmp9xScriptConversionTest, TheConverterCreatesAnUnparentedUncompiledScript)
{
    const long long id = Script(0, false, std::string("old();"));
    // Looking up the identifier before the conversion must give nothing; it shows that the script
    // below is made by the call and not by adding the record.
    const auto script = Converted<ToolBlockScript>(id);
    EXPECT_FALSE(script);
    const auto converted = std::dynamic_pointer_cast<ToolBlockScript>(Q::Qmp9xConvert(id, static_cast<void*>(&table)));
    ASSERT_TRUE(converted);
    // The parent is set later by the block that takes the script, so a script converted on its own
    // has none.
    EXPECT_FALSE(ToolBlockScriptTestAccess::Parent(*converted));
    EXPECT_EQ(converted->Source(), DefaultWithSection("old();"));
    EXPECT_FALSE(converted->Compiled());
}

TEST_F(Qmp9xConversionTest, FieldFetchers)
{
    const long long id = NewId();
    Q::ObjectInfo& info = table.Add(id, "Test9xFields")
                              .AddField("text", std::string("value"))
                              .AddField("flaggedBad", 5, -1, true)
                              .AddField("flaggedEmpty", rttr::variant(), -1, true)
                              .AddField("flaggedGood", 7, -1, true)
                              .AddField("wide", 5LL)
                              .AddField("unsigned", 5u)
                              .AddReference("point", Other(kPoint9x))
                              .AddReference("script", Script(0, false, std::string("s();")));

    // Starts as false so that the check after the first fetch proves that success sets it. Later
    // calls find it already true or false from the call before.
    bool ok = false;
    EXPECT_EQ(info.FetchValueOrDefault<std::string>("text", "default", ok), "value");
    EXPECT_TRUE(ok) << "ok is set on entry";
    // The field holds an int, which would fail as a text. The flag is looked at first, so the
    // default comes back, ok stays true and nothing is logged.
    EXPECT_EQ(info.FetchValueOrDefault<std::string>("flaggedBad", "default", ok), "default");
    EXPECT_TRUE(ok);
    EXPECT_EQ(log, std::vector<LogLine>{}) << "a flagged field is not read";
    EXPECT_EQ(info.FetchValueOrDefault<std::string>("absent", "default", ok), "default");
    EXPECT_FALSE(ok);
    EXPECT_EQ(log, (std::vector<LogLine>{{1, FieldError(kMissingKey, "absent")}}));

    EXPECT_EQ(info.FetchValue<int>("flaggedGood"), 7) << "FetchValue does not consult the flag";
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { info.FetchValue<int>("flaggedEmpty"); }), kNullVariant);
    // The value 5 would fit an int, but the held type is compared and not the number. No narrowing
    // or sign conversion is made, and the text tells which type was found.
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { info.FetchValue<int>("wide"); }),
              BadTypeText("int", "wide", rttr::type::get<long long>()));
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { info.FetchValue<int>("unsigned"); }),
              BadTypeText("int", "unsigned", rttr::type::get<unsigned int>()));
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { info.FetchValue<bool>("text"); }),
              BadTypeText("bool", "text", rttr::type::get<std::string>()));
    EXPECT_EQ(MessageOf<std::out_of_range>([&] { info.FetchValue<bool>("absent"); }), kMissingKey);
    // Works on a value passed in directly. The name "any" belongs to no field of this record, so
    // it is not looked up.
    EXPECT_EQ(info.ConvertValue<std::string>("any", std::string("v")), "v");

    log.clear();
    const auto fallback = std::make_shared<ToolCollection>();
    // Three outcomes to keep apart: a matching object is returned, an object of another type gives
    // an empty pointer with ok true and no log line, and an absent field gives the fallback with
    // ok false and a line. A caller that tests ok alone would still have to check the pointer.
    EXPECT_FALSE(info.FetchObjectOrDefault<ToolCollection>("point", &table, fallback, ok))
        << "another type gives an empty pointer, not the default";
    EXPECT_TRUE(ok);
    EXPECT_EQ(log, std::vector<LogLine>{});
    EXPECT_EQ(info.FetchObjectOrDefault<ToolCollection>("absent", &table, fallback, ok), fallback);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log, (std::vector<LogLine>{{1, FieldError(kMissingKey, "absent")}}));
    const auto script = info.FetchObject<ToolBlockScript>("script", &table);
    ASSERT_TRUE(script);
    EXPECT_EQ(script, info.FetchObject<ToolBlockScript>("script", &table)) << "an identifier converts once";
}
} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
