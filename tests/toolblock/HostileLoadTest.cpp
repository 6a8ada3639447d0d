// Archives and 9.x tables that no library would write: stored flags, empty
// binding subjects, nesting, shared tools, large coordinate trees, and 9.x
// tables whose objects refer to each other in ways no save makes.
#include <pthread.h>

#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <plix/Scripting/DotNetRoslynCompileResult.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Detail/ArchiveTesting.hpp>
#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Core/VariantCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

namespace Q = Qmp9xConverter;
using ScriptTest::Load;
using ScriptTest::Save;
using ::testing::HasSubstr;

const std::string kTooDeep =
    "The stored objects nest more than " + std::to_string(Archive::kMaxNesting) + " levels deep.";
const std::string kTooDeepToSave =
    "The objects to save nest more than " + std::to_string(Archive::kMaxNesting) + " levels deep.";

// Runs `body` on a thread with a 1 MB stack and rethrows what it throws.
void OnSmallStack(const std::function<void()>& body)
{
    struct Call {
        const std::function<void()>* body;
        std::exception_ptr error;
    } call{&body, nullptr};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* c = static_cast<Call*>(argument);
            try {
                (*c->body)();
            } catch (...) {
                c->error = std::current_exception();
            }
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
    if (call.error) {
        std::rethrow_exception(call.error);
    }
}

// Stored flags

// The one byte in which the archives of `object` with the flag off and on differ.
std::size_t FlagByte(const std::string& off, const std::string& on)
{
    EXPECT_EQ(off.size(), on.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < off.size() && i < on.size(); ++i) {
        if (off[i] != on[i]) {
            differ.push_back(i);
        }
    }
    EXPECT_EQ(differ.size(), 1u);
    return differ.empty() ? 0 : differ.front();
}

TEST(HostileLoadTest, StoredFlagsOtherThanZeroOrOneAreRefused)
{
    using Framework::Implementation::ScriptCompileResult;
    struct Case {
        const char* name;
        std::function<IObjectPtr(bool)> make;
    };
    const auto tool = Tools::ScaleTool::Create();
    const auto result = Tools::ResultTool::Create();
    const auto graphic = std::make_shared<PointGraphic>(1.0, 2.0);
    const auto block = NewBlock("Block");
    const Case cases[] = {
        {"tool enabled", [&](bool on) { tool->setEnabled(on); return IObjectPtr(tool); }},
        {"tool fails on invalid binding",
         [&](bool on) {
             tool->setEnabled(true);
             tool->setFailOnInvalidDataBinding(on);
             return IObjectPtr(tool);
         }},
        {"result tool throws on run", [&](bool on) { result->setThrowOnRun(on); return IObjectPtr(result); }},
        {"record content shared",
         [](bool on) {
             return IObjectPtr(Record::Create("key", rttr::type::get<int>(), RecordUsageConstants::Result, on, 1, ""));
         }},
        {"graphic interactive", [&](bool on) { graphic->setInteractive(on); return IObjectPtr(graphic); }},
        {"variant bool",
         [](bool on) {
             auto values = std::make_shared<VariantCollection>();
             values->Add(rttr::variant(on));
             return IObjectPtr(values);
         }},
        {"block abort flag", [&](bool on) { block->setAbortRunOnToolFailure(on); return IObjectPtr(block); }},
        {"compile result success",
         [](bool on) {
             return IObjectPtr(std::make_shared<ScriptCompileResult>(
                 Plix::Scripting::DotNetRoslynCompileResult(on), std::string("file")));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string off = Save(c.make(false));
        const std::string on = Save(c.make(true));
        const std::size_t at = FlagByte(off, on);
        ASSERT_EQ(off[at], 0);
        ASSERT_EQ(on[at], 1);
        EXPECT_NO_THROW(Load<IObject>(off));
        EXPECT_NO_THROW(Load<IObject>(on));
        for (const int forged : {2, 0x7F, 0xFF}) {
            std::string bytes = on;
            bytes[at] = static_cast<char>(forged);
            EXPECT_EQ(MessageOf<SerializationException>([&] { Load<IObject>(bytes); }),
                      "A stored flag holds " + std::to_string(forged) + ", not 0 or 1.");
        }
    }

    // A record's content marker, the byte after its shared flag, follows the same rule.
    const auto record = [](bool shared) {
        return IObjectPtr(
            Record::Create("key", rttr::type::get<int>(), RecordUsageConstants::Result, shared, rttr::variant(), ""));
    };
    const std::string plain = Save(record(false));
    const std::size_t marker = FlagByte(plain, Save(record(true))) + 1;
    ASSERT_LT(marker, plain.size());
    ASSERT_EQ(plain[marker], 0);
    std::string forged = plain;
    forged[marker] = 2;
    EXPECT_EQ(MessageOf<SerializationException>([&] { Load<IObject>(forged); }), "A stored flag holds 2, not 0 or 1.");
}

// Binding subjects

// The archive of `withoutSubject` (whose subject is stored as the kind byte 0)
// with that byte replaced by `kind` and the stored form of an empty pointer of
// that kind after it.
std::string WithEmptySubject(const std::string& withoutSubject, const std::string& withSubject, std::uint8_t kind)
{
    std::size_t at = 0;
    while (at < withoutSubject.size() && withoutSubject[at] == withSubject.at(at)) {
        ++at;
    }
    EXPECT_EQ(withoutSubject.at(at), 0) << "the kind byte of an empty subject";
    std::string payload;
    if (kind == 5) {
        const std::string typeName = "std::shared_ptr<Zorvex::Optira::ITool>";
        for (int i = 0; i < 8; ++i) {
            payload += static_cast<char>(i == 0 ? typeName.size() : 0);
        }
        payload += typeName;
    }
    payload += std::string(4, '\0');  // the polymorphic id of an empty pointer
    return withoutSubject.substr(0, at) + static_cast<char>(kind) + payload + withoutSubject.substr(at + 1);
}

TEST(HostileLoadTest, BindingSubjectsStoredAsEmptyPointersAreRefused)
{
    const IToolPtr tool = Tools::ScaleTool::Create();
    struct Case {
        const char* name;
        std::function<IObjectPtr(const rttr::variant&)> make;
    };
    const Case cases[] = {
        {"data binding source",
         [&](const rttr::variant& subject) {
             auto binding = std::make_shared<DataBinding>(subject, "Reading", rttr::variant(), "Level");
             binding->FinalConstruct();
             return IObjectPtr(binding);
         }},
        {"data binding destination",
         [&](const rttr::variant& subject) {
             auto binding = std::make_shared<DataBinding>(rttr::variant(), "Reading", subject, "Level");
             binding->FinalConstruct();
             return IObjectPtr(binding);
         }},
        {"property watcher",
         [&](const rttr::variant& subject) {
             return IObjectPtr(std::make_shared<PropertyWatcher>(subject, "Reading"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string without = Save(c.make(rttr::variant()));
        const std::string with = Save(c.make(rttr::variant(tool)));
        EXPECT_NO_THROW(Load<IObject>(without));
        EXPECT_NO_THROW(Load<IObject>(with));
        for (const std::uint8_t kind : {1, 2, 3, 4, 5}) {
            SCOPED_TRACE(static_cast<int>(kind));
            const std::string forged = WithEmptySubject(without, with, kind);
            EXPECT_EQ(MessageOf<SerializationException>([&] { Load<IObject>(forged); }),
                      "A stored binding subject is an empty pointer");
        }
    }
}

// Nesting

using Builder = std::function<IObjectPtr(int depth)>;

IObjectPtr NestedCollections(int depth)
{
    auto outer = std::make_shared<VariantCollection>();
    auto current = outer;
    for (int level = 1; level < depth; ++level) {
        auto next = std::make_shared<VariantCollection>();
        current->Add(rttr::variant(IObjectPtr(next)));
        current = next;
    }
    return outer;
}

IObjectPtr NestedRecords(int depth)
{
    const auto graphics = std::make_shared<GraphicCollection>();
    graphics->Add(std::make_shared<PointGraphic>(1.0, 2.0));
    auto outer = Record::Create("0", rttr::type::get<GraphicCollectionPtr>(), RecordUsageConstants::Result, false,
                                rttr::variant(graphics), "");
    auto current = outer;
    for (int level = 1; level < depth; ++level) {
        auto next = Record::Create(std::to_string(level), rttr::type::get<int>(), RecordUsageConstants::Result,
                                   false, level, "");
        current->SubRecords()->Add(next);
        current = next;
    }
    return outer;
}

// A chain of blocks with a ScaleTool in the innermost.
ToolBlockPtr NestedBlocks(int depth)
{
    const auto root = NestedChain(depth);
    ToolBlockPtr last = root;
    while (last->Tools()->Count() > 0) {
        last = std::dynamic_pointer_cast<ToolBlock>(last->Tools()->Item(0));
    }
    last->Tools()->Add(Tools::ScaleTool::Create());
    return root;
}

// Collections of variants holding records whose content is such a collection.
IObjectPtr NestedMixed(int depth)
{
    IObjectPtr inner = std::make_shared<VariantCollection>();
    for (int level = 1; level < depth; ++level) {
        if (level % 2 == 1) {
            inner = Record::Create("r", rttr::type::get<IObjectPtr>(), RecordUsageConstants::Result, false,
                                   rttr::variant(inner), "");
        } else {
            auto values = std::make_shared<VariantCollection>();
            values->Add(rttr::variant(inner));
            inner = values;
        }
    }
    return inner;
}

// The largest depth of `build` that loads, found on a 1 MB stack; one more is
// refused there by the nesting limit when it is loaded (from an archive saved
// without the limit) and already when it is saved.
int DeepestThatLoads(const Builder& build)
{
    const auto loadRefuses = [&](int depth) {
        std::string bytes;
        {
            const Archive::UnlimitedSaveNestingForTests unlimited;
            bytes = Save(build(depth));
        }
        try {
            Load<IObject>(bytes);
            return false;
        } catch (const SerializationException& error) {
            EXPECT_EQ(error.what(), kTooDeep);
            return true;
        }
    };
    int loads = 1;
    int refused = Archive::kMaxNesting + 1;
    OnSmallStack([&] {
        EXPECT_FALSE(loadRefuses(loads));
        EXPECT_TRUE(loadRefuses(refused));
        while (refused - loads > 1) {
            const int middle = (loads + refused) / 2;
            (loadRefuses(middle) ? refused : loads) = middle;
        }
        // The library writes what it loads, and nothing deeper.
        EXPECT_NO_THROW(Load<IObject>(Save(build(loads))));
        EXPECT_EQ(MessageOf<SerializationException>([&] { Save(build(refused)); }), kTooDeepToSave);
    });
    return loads;
}

TEST(HostileLoadTest, OneNestingLimitHoldsForEveryRecursiveLoadOnASmallStack)
{
    // Collections of objects take one level each, records and blocks two (the
    // record or block and its collection).
    EXPECT_EQ(DeepestThatLoads(NestedCollections), Archive::kMaxNesting);
    EXPECT_GE(DeepestThatLoads(NestedRecords), Archive::kMaxNesting / 2 - 2);
    EXPECT_GE(DeepestThatLoads([](int depth) { return IObjectPtr(NestedBlocks(depth)); }),
              Archive::kMaxNesting / 2 - 2);
    EXPECT_GE(DeepestThatLoads(NestedMixed), Archive::kMaxNesting - 2);
}

TEST(HostileLoadTest, TheDeepestBlockThatLoadsWorksOnASmallStack)
{
    const int depth = DeepestThatLoads([](int d) { return IObjectPtr(NestedBlocks(d)); });
    const std::string bytes = Save(NestedBlocks(depth));
    OnSmallStack([&] {
        const auto block = Load<ToolBlock>(bytes);
        block->Run();
        EXPECT_EQ(block->RunStatus()->Result(), ToolResultConstants::Accept) << block->RunStatus()->Message();
        EXPECT_NE(block->CreateLastRunRecord(), nullptr);
        const auto copy = std::dynamic_pointer_cast<ToolBlock>(block->CopyBase(ToolCopyModeConstants::Default));
        ASSERT_NE(copy, nullptr);
        EXPECT_NO_THROW(Load<ToolBlock>(Save(copy)));
        auto selection = std::make_shared<ToolCollection>();
        selection->Add(block->Tools()->Item(0));
        const auto clipboard = block->CopyToolsToClipboardData(selection);
        const auto target = NewBlock("Target");
        target->PasteToolsFromClipboardData(0, clipboard);
        EXPECT_EQ(target->Tools()->Count(), 1);
    });
}

// A block that holds the same tools collection object as one loaded before
// it, or a tool of another collection, is refused (see PersistenceTest for
// forged block archives, nested ones among them). Loaded, levels that each
// held the level below twice ran 2^n times.
TEST(HostileLoadTest, AToolHeldTwiceIsRefused)
{
    // A plain tool collection keeps what it is given; stored as a block's
    // tools only through a forged archive, which PersistenceTest builds.
    const auto tool = Tools::ScaleTool::Create();
    auto plain = std::make_shared<ToolCollection>();
    plain->Add(tool);
    plain->Add(tool);
    const auto loaded = Load<ToolCollection>(Save(plain));
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->Item(0), loaded->Item(1)) << "a selection may name a tool twice";

    // A tracking collection stored with a tool twice: its last tool made a
    // reference to its first, in a short collection and in a long one.
    for (const int count : {2, 12}) {
        const auto block = NewBlock("Block");
        for (int i = 0; i < count; ++i) {
            block->Tools()->Add(Tools::ScaleTool::Create());
        }
        std::string bytes = Save(block);
        // Each tool item is the polymorphic id of the tool type (named at the
        // first), then a new pointer id.
        const std::string name = "Zorvex::Optira::Tools::ScaleTool";
        const std::size_t first = bytes.find(name);
        ASSERT_NE(first, std::string::npos);
        const std::size_t firstId = first + name.size();
        const std::uint32_t firstPointer = ScriptTest::ReadUInt32(bytes, firstId);
        ASSERT_NE(firstPointer & 0x80000000u, 0u);
        const std::uint32_t typeId = ScriptTest::ReadUInt32(bytes, first - 12) & 0x7FFFFFFFu;
        // The new pointer id of the last tool: the (count - 1)th one that follows the type id.
        std::size_t last = std::string::npos;
        int found = 0;
        for (std::size_t at = firstId + 4; at + 8 <= bytes.size() && found < count - 1; ++at) {
            if (ScriptTest::ReadUInt32(bytes, at) == typeId && (ScriptTest::ReadUInt32(bytes, at + 4) & 0x80000000u)) {
                last = at + 4;
                ++found;
            }
        }
        ASSERT_EQ(found, count - 1) << count;
        std::string forged = bytes.substr(0, last);
        std::string id(4, '\0');
        ScriptTest::WriteUInt32(id, 0, firstPointer & 0x7FFFFFFFu);
        forged += id;
        // The rest of the archive after that tool is dropped: the load must
        // stop at the duplicate before it needs it.
        EXPECT_EQ(MessageOf<SerializationException>([&] { Load<ToolBlock>(forged); }),
                  "The item is already in this collection.")
            << count;
        EXPECT_NO_THROW(Load<ToolBlock>(bytes)) << count;
    }
}

// Two blocks stored with one link collection: loaded, an edit of one block would free the
// links the other one looks up.
TEST(HostileLoadTest, LinksSharedByTwoBlocksAreRefused)
{
    const auto outer = NewBlock("Outer");
    const auto first = NewBlock("First");
    const auto second = NewBlock("Second");
    const auto scale = Tools::ScaleTool::Create();
    first->Tools()->Add(scale);
    const ToolPinPtr in = AddInputTerminal(first, "In", rttr::type::get<double>());
    ASSERT_TRUE(first->AddLink(*in, *scale->ValuePin()));
    outer->Tools()->Add(first);
    outer->Tools()->Add(second);
    const std::string apart = Save(outer);
    ToolBlockTestAccess::ShareLinks(*first, *second);
    const std::string shared = Save(outer);
    EXPECT_LT(shared.size(), apart.size()) << "the collection is stored once";
    EXPECT_EQ(MessageOf<SerializationException>([&] { Load<ToolBlock>(shared); }),
              "The stored ToolBlock shares its links with another ToolBlock.");
    const auto loaded = Load<ToolBlock>(apart);
    ASSERT_EQ(loaded->Tools()->Count(), 2);
}

// Coordinate spaces

TEST(HostileLoadTest, ACoordinateSpaceTreeLoadsWhatItSavesAndRefusesBrokenTrees)
{
    auto tree = std::make_shared<CoordinateSpaceTree>();
    const auto identity = [] { return std::make_shared<Transform2DLinear>(); };
    tree->AddSpace(".", "a", identity());
    tree->AddSpace("a", "b", identity());
    tree->AddSpace(".", "c", identity());
    // Re-parenting makes the stored order differ from the order added.
    tree->AddSpace("b", "c", identity());
    const std::string bytes = Save(tree);
    const auto loaded = Load<CoordinateSpaceTree>(bytes);
    EXPECT_EQ(loaded->SpaceNames(), tree->SpaceNames());
    EXPECT_EQ(loaded->ParentName("c"), "b");
    EXPECT_EQ(Save(loaded), bytes);

    // Each stored name is a text of 1 byte: rename one to break the tree.
    struct Case {
        const char* name;
        char from;
        char to;
    };
    const Case cases[] = {
        {"a space named like an earlier one", 'b', 'a'},
        {"a space named like the root", 'b', '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string forged = bytes;
        const std::string stored = std::string("\x01\0\0\0\0\0\0\0", 8) + c.from + std::string("\x01\0\0\0\0\0\0\0", 8);
        const std::size_t at = forged.find(stored);
        ASSERT_NE(at, std::string::npos);
        forged[at + 8] = c.to;
        EXPECT_EQ(MessageOf<SerializationException>([&] { Load<CoordinateSpaceTree>(forged); }),
                  "CoordinateSpaceTree::serialize(): the stored tree is not valid");
    }
}

// 9.x tables

class HostileTableTest : public ::testing::Test {
public:
    void SetUp() override
    {
        previousSink_ = Q::ObjectInfo::SetLogSink([](int, const std::string&) {});
    }
    void TearDown() override { Q::ObjectInfo::SetLogSink(std::move(previousSink_)); }

    long long Collection(const std::vector<long long>& items, int count = -1)
    {
        const long long id = next_++;
        Q::ObjectInfo& info = table.Add(id, Q::ToolCollectionClassName)
                                  .AddField("count", count < 0 ? static_cast<int>(items.size()) : count);
        for (std::size_t i = 0; i < items.size(); ++i) {
            info.AddReference("item" + std::to_string(i), items[i]);
        }
        return id;
    }

    // A block whose tools are `tools`; a script object unless told otherwise.
    Q::ObjectInfo& Block(long long id, const std::vector<long long>& tools)
    {
        Q::ObjectInfo& info = table.Add(id, Framework::Qmp9xToolBlockClassName).AddField("name", "B" + std::to_string(id));
        info.AddReference("mTools", Collection(tools));
        info.AddField("numLinks", 0);
        info.AddField("abortRunOnToolFailure_", false);
        const long long script = next_++;
        table.Add(script, Framework::Implementation::Qmp9xToolBlockScriptClassName)
            .AddField("_language", 0)
            .AddField("_autoGenerated", false)
            .AddField("_source", std::string());
        info.AddReference("mScript", script);
        return info;
    }
    long long NewBlock(const std::vector<long long>& tools)
    {
        const long long id = next_++;
        Block(id, tools);
        return id;
    }
    long long Reserve() { return next_++; }

    ToolBlockPtr Convert(long long id)
    {
        return std::dynamic_pointer_cast<ToolBlock>(Q::Qmp9xConvert(id, static_cast<void*>(&table)));
    }

    Q::ObjectTable table;

private:
    Q::ObjectInfo::LogSink previousSink_;
    long long next_ = 1;
};

// Every block reachable from `block` has its script and runs; the whole saves and loads back.
void ExpectWholeAndWorking(const ToolBlockPtr& block)
{
    std::vector<ToolBlockPtr> pending{block};
    std::set<const ToolBlock*> seen;
    while (!pending.empty()) {
        const ToolBlockPtr current = pending.back();
        pending.pop_back();
        ASSERT_TRUE(seen.insert(current.get()).second) << "a block is reachable twice";
        ASSERT_NE(current->Script(), nullptr) << current->Name();
        for (const IToolPtr& tool : *current->Tools()) {
            if (const auto nested = std::dynamic_pointer_cast<ToolBlock>(tool)) {
                pending.push_back(nested);
            }
        }
    }
    block->Run();
    const auto loaded = Load<ToolBlock>(Save(block));
    loaded->Run();
    EXPECT_EQ(loaded->Tools()->Count(), block->Tools()->Count());
}

TEST_F(HostileTableTest, NoHalfMadeBlockSurvivesAFailedConversion)
{
    // A block holding [A, p, q] where p holds q and q holds p; then the same
    // with p missing its link count.
    for (const bool pWithoutLinkCount : {false, true}) {
        SCOPED_TRACE(pWithoutLinkCount);
        const long long a = NewBlock({});
        const long long p = Reserve();
        const long long q = Reserve();
        Block(p, {q});
        Block(q, {p});
        if (pWithoutLinkCount) {
            Q::ObjectInfo copy = *table.At(p);
            Q::ObjectInfo& kept = table.Add(p, copy.ClassName());
            for (const auto& [name, record] : copy.Fields()) {
                if (name != "numLinks") {
                    kept.AddField(name, record->value, record->referencedId, record->flag);
                }
            }
        }
        const long long top = NewBlock({a, p, q});
        ToolBlockPtr block;
        try {
            block = Convert(top);
        } catch (const std::exception&) {
            continue;
        }
        ASSERT_NE(block, nullptr);
        ExpectWholeAndWorking(block);
        // Nor does the table keep one.
        for (const long long id : {p, q}) {
            if (const auto kept = std::dynamic_pointer_cast<ToolBlock>(table.Converted(id))) {
                ExpectWholeAndWorking(kept);
            }
        }
    }
}

TEST_F(HostileTableTest, HostileTablesConvertToWorkingBlocksOrFail)
{
    struct Case {
        const char* name;
        std::function<long long(HostileTableTest&)> build;
    };
    const Case cases[] = {
        {"tools collection is the block itself",
         [](HostileTableTest& t) {
             const long long id = t.Reserve();
             t.Block(id, {}).AddReference("mTools", id);
             return id;
         }},
        {"tools collection refers to a missing object",
         [](HostileTableTest& t) {
             const long long id = t.Reserve();
             t.Block(id, {}).AddReference("mTools", 999999);
             return id;
         }},
        {"tools collection is a script",
         [](HostileTableTest& t) {
             const long long id = t.Reserve();
             Q::ObjectInfo& info = t.Block(id, {});
             info.AddReference("mTools", info.FieldAt("mScript").referencedId);
             return id;
         }},
        {"huge item count",
         [](HostileTableTest& t) {
             const long long id = t.Reserve();
             t.Block(id, {}).AddReference("mTools", t.Collection({t.NewBlock({})}, INT_MAX));
             return id;
         }},
        {"item count of the wrong type",
         [](HostileTableTest& t) {
             const long long id = t.Reserve();
             const long long tools = t.Collection({t.NewBlock({})});
             t.table.At(tools)->AddField("count", std::string("1"));
             t.Block(id, {}).AddReference("mTools", tools);
             return id;
         }},
        {"huge link count",
         [](HostileTableTest& t) {
             const long long id = t.NewBlock({t.NewBlock({})});
             t.table.At(id)->AddField("numLinks", INT_MAX);
             return id;
         }},
        {"link count of the wrong type",
         [](HostileTableTest& t) {
             const long long id = t.NewBlock({});
             t.table.At(id)->AddField("numLinks", 1.5);
             return id;
         }},
        {"links with names of the wrong type",
         [](HostileTableTest& t) {
             const long long id = t.NewBlock({t.NewBlock({})});
             t.table.At(id)
                 ->AddField("numLinks", 1)
                 .AddField("link0SourceToolName", 7)
                 .AddField("link0SourcePinName", rttr::variant())
                 .AddField("link0DestToolName", std::string("B3"))
                 .AddField("link0DestPinName", 2.0);
             return id;
         }},
        {"abort flag of the wrong type",
         [](HostileTableTest& t) {
             const long long id = t.NewBlock({});
             t.table.At(id)->AddField("abortRunOnToolFailure_", 1);
             return id;
         }},
        {"script is a block",
         [](HostileTableTest& t) {
             const long long id = t.NewBlock({});
             t.table.At(id)->AddReference("mScript", t.NewBlock({}));
             return id;
         }},
        {"script is the block itself",
         [](HostileTableTest& t) {
             const long long id = t.NewBlock({});
             t.table.At(id)->AddReference("mScript", id);
             return id;
         }},
        {"one block twice in the tools",
         [](HostileTableTest& t) {
             const long long inner = t.NewBlock({});
             return t.NewBlock({inner, inner});
         }},
        {"one block in two blocks",
         [](HostileTableTest& t) {
             const long long shared = t.NewBlock({});
             return t.NewBlock({t.NewBlock({shared}), t.NewBlock({shared})});
         }},
        {"two blocks share one tools collection",
         [](HostileTableTest& t) {
             const long long first = t.NewBlock({t.NewBlock({})});
             const long long second = t.NewBlock({});
             t.table.At(second)->AddReference("mTools", t.table.At(first)->FieldAt("mTools").referencedId);
             return t.NewBlock({first, second});
         }},
        {"a tool disabled in another block",
         [](HostileTableTest& t) {
             const long long tool = t.NewBlock({});
             const long long other = t.NewBlock({});
             t.table.At(other)->AddReference("_DisabledTools", t.Collection({tool}));
             return t.NewBlock({tool, other});
         }},
        {"a loop of three blocks",
         [](HostileTableTest& t) {
             const long long a = t.Reserve();
             const long long b = t.Reserve();
             const long long c = t.Reserve();
             t.Block(a, {b});
             t.Block(b, {c});
             t.Block(c, {a});
             return t.NewBlock({a, b, c});
         }},
        {"a chain of 10000 blocks",
         [](HostileTableTest& t) {
             long long inner = t.NewBlock({});
             for (int i = 0; i < 10000; ++i) {
                 inner = t.NewBlock({inner});
             }
             return inner;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.ClearConverted();
        const long long id = c.build(*this);
        OnSmallStack([&] {
            ToolBlockPtr block;
            try {
                block = Convert(id);
            } catch (const std::exception&) {
                return;
            }
            ASSERT_NE(block, nullptr);
            ExpectWholeAndWorking(block);
        });
    }
}

// The depth of the chain of blocks that `block` holds.
int ChainDepth(ToolBlockPtr block)
{
    int depth = 1;
    while (block->Tools()->Count() > 0) {
        block = std::dynamic_pointer_cast<ToolBlock>(block->Tools()->Item(0));
        if (!block) {
            break;
        }
        ++depth;
    }
    return depth;
}

TEST_F(HostileTableTest, TheDeepestChainThatConvertsSavesAndLoadsBackAndOneMoreLevelFailsWhole)
{
    // Each level is a block and its tools collection.
    const int deepest = Q::kMaxConversionNesting / 2;
    long long inner = NewBlock({});
    for (int built = 1; built < deepest; ++built) {
        inner = NewBlock({inner});
    }
    OnSmallStack([&] {
        const ToolBlockPtr block = Convert(inner);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(ChainDepth(block), deepest);
        const auto loaded = Load<ToolBlock>(Save(block));
        EXPECT_EQ(ChainDepth(loaded), deepest);
        loaded->Run();
        EXPECT_EQ(loaded->RunStatus()->Result(), ToolResultConstants::Accept);
    });

    // One level more is not shortened to what fits: the conversion fails.
    table.ClearConverted();
    const long long deeper = NewBlock({inner});
    OnSmallStack([&] { EXPECT_THROW(Convert(deeper), Q::ConversionNestingError); });
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
