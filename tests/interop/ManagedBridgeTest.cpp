// Managed code calling back into the process through the interop assemblies.
#include "BridgeSource.hpp"
#include "InteropTestSupport.hpp"

#include <optira/Core/Graphics.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/Tools.hpp>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace InteropTest;
using Zorvex::Plix::IObject;
using Zorvex::Plix::Interop::DiscardInstance;
using Zorvex::Plix::Interop::InstanceData;
using Zorvex::Plix::Interop::LiveInstanceCount;
using Zorvex::Plix::Interop::WrapInstance;
namespace Optira = Zorvex::Optira;
using Optira::ToolResultConstants;
using Optira::Tools::ResultTool;
using Usage = Optira::RecordUsageConstants;

// The argument block of every entry point of BridgeSource; mirrored by InteropTests.Args.
struct Args {
    InstanceData data{};
    // The void pointer hides the type from the compiler. Tests point it at a
    // std::weak_ptr<IObject>; a weak_ptr to a derived class would compile as well, so declare the
    // variable with the base type.
    const void* weak = nullptr;
    std::string* text = nullptr;
    std::string* error = nullptr;
    // Input and output: it selects a text, a scenario or a repeat count on the way in, and some
    // entry points leave a length or count in it for the test to read.
    std::int64_t number = 0;
};
// 24 bytes of InstanceData and four 8-byte fields give 56. A change here has to be repeated in the
// managed mirror, and a swap of two fields would not be noticed by this check.
static_assert(sizeof(Args) == 56);

// The type of an empty variant is rttr's invalid type, so the record has neither content nor a
// declared content type.
Optira::RecordPtr EmptyRecord(const std::string& key)
{
    return Optira::Record::Create(key, rttr::variant().get_type(), Usage::Result, false, rttr::variant(), "");
}

class InteropBridgeTest : public ::testing::Test {
protected:
    // Compiles once for the whole suite. googletest runs this before the first test, and SetUp
    // then fails each test by itself if no assembly came out.
    static void SetUpTestSuite() { assembly_ = CompileOnce("InteropBridgeTests", BridgeSource); }

    void SetUp() override { ASSERT_FALSE(assembly_.empty()); }

    static ManagedEntryPoint Entry(const char* method) { return Bind(assembly_, "InteropTests.Entry", method); }

    // Calls the entry point with the block; its text and error go to text_ and error_.
    int Call(const char* method, Args& args)
    {
        args.text = &text_;
        args.error = &error_;
        return Entry(method)(&args, static_cast<int>(sizeof(args)));
    }

    // The names, results and messages set here reappear literally in the text RunTools is expected
    // to return, and the lengths of the names feed the sum in ThreadsShareTheBridge.
    static std::shared_ptr<ToolContainer> ContainerWithTwoTools()
    {
        auto container = ToolContainer::Create();
        auto first = ResultTool::Create();
        first->setName("First");
        first->setResult(ToolResultConstants::Warning);
        first->setMessage("careful ✓");
        auto second = ResultTool::Create();
        second->setName("Second");
        second->setResult(ToolResultConstants::Reject);
        second->setMessage("no");
        container->Tools()->Add(first);
        container->Tools()->Add(second);
        return container;
    }

    // Meant for containers filled with ResultTool, since the result of the cast is used directly.
    // Counts add up over the life of the tool and are not reset between runs.
    static int RunCount(const std::shared_ptr<ToolContainer>& container, int index)
    {
        return std::dynamic_pointer_cast<ResultTool>(container->Tools()->Item(index))->RunCount();
    }

    static std::string assembly_;
    std::string text_;
    std::string error_;
};

std::string InteropBridgeTest::assembly_;

// Runs first in its own process under ctest: nothing registered the internal calls natively.
TEST(InteropBootstrapTest, ManagedSideRegistersTheInternalCallsItself)
{
    // The later check compares with this value and not with false, so it also holds when other
    // tests in the same process have already registered the calls.
    const bool registeredBefore = Zorvex::Plix::Interop::InteropRegistered();
    const std::string assembly = CompileOnce("InteropBridgeTests", BridgeSource);
    ASSERT_FALSE(assembly.empty());
    void* slot = nullptr;
    Zorvex::Plix::Scripting::DotNetClrAccess access;
    access.Init();
    access.CreateManagedDelegate(assembly, "InteropTests.Entry", "AssignText", &slot);
    // Creating the delegate must leave the state as it was; registration is expected only from the
    // first real call, which the last line of the test confirms.
    EXPECT_EQ(Zorvex::Plix::Interop::InteropRegistered(), registeredBefore) << "binding runs no managed code";

    std::string text;
    std::string error;
    Args args;
    args.text = &text;
    args.error = &error;
    args.number = 1;
    ASSERT_EQ(reinterpret_cast<ManagedEntryPoint>(slot)(&args, static_cast<int>(sizeof(args))), 0) << error;
    EXPECT_EQ(text, "Größe ✓ 測試");
    EXPECT_TRUE(Zorvex::Plix::Interop::InteropRegistered());
}

// The static_assert on Args covers the native side only. If the managed struct had another size,
// each field after data would be read from the wrong offset.
TEST_F(InteropBridgeTest, InstanceDataIsTwentyFourBytesOnTheManagedSide)
{
    Args args;
    EXPECT_EQ(Call("StructSize", args), 24);
}

// The index picks a text held in managed code, which is UTF-16. Row 2 is a surrogate pair that
// must become one four-byte sequence; rows 5 and 6 have half a pair, which UTF-8 cannot express,
// so U+FFFD (EF BF BD) takes its place.
TEST_F(InteropBridgeTest, AssignNativeStringWritesUtf8)
{
    const struct {
        std::int64_t index;
        std::string expected;
    } rows[] = {
        {0, "plain"},
        {1, "Größe ✓ 測試"},
        {2, "emoji \xF0\x9F\x98\x80 end"},
        {3, ""},
        {4, std::string("a\0b", 3)},
        {5, "lone \xEF\xBF\xBD high"},
        {6, "lone \xEF\xBF\xBD low"},
        {7, ""}, // null
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        Args args;
        args.number = row.index;
        // Old content in the target shows that the assignment replaces the string and does not
        // append to it.
        text_ = "previous text that must go";
        ASSERT_EQ(Call("AssignText", args), 0) << error_;
        EXPECT_EQ(text_, row.expected);
    }
}

TEST_F(InteropBridgeTest, AssignNativeStringRefusesNullTarget)
{
    Args args;
    EXPECT_EQ(Call("AssignToNull", args), -1);
    // rfind with position 0 can match only at the start, which makes this a prefix test: the
    // exception type has to come first in the text.
    EXPECT_EQ(error_.rfind("System.ArgumentNullException", 0), 0u) << error_;
}

// A round trip through UTF-16, with the managed length as a second witness. In the first row 5 + 1
// + 1 + 1 + 2 + 1 make 11 units, and the emoji adds two for 13. Bytes that are not valid UTF-8
// come back as U+FFFD; the cut three-byte sequence yields one such character, hence 4 + 1 = 5.
TEST_F(InteropBridgeTest, NativeTextsReachManagedCode)
{
    const struct {
        std::string name;
        std::string back;
        std::int64_t utf16Length;
    } rows[] = {
        {"Größe ✓ 測試 😀", "Größe ✓ 測試 😀", 13},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte", 10},
        {"cut \xE6\xB8", "cut \xEF\xBF\xBD", 5},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10), 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.back);
        auto tool = ResultTool::Create();
        tool->setName(row.name);
        Args args;
        args.data = WrapInstance(tool);
        ASSERT_EQ(Call("ReadToolName", args), 0) << error_;
        EXPECT_EQ(text_, row.back);
        // Managed code writes to the block it was given by address, so the length arrives in the
        // caller's own args.
        EXPECT_EQ(args.number, row.utf16Length);
    }
}

TEST_F(InteropBridgeTest, WrapWeakInstanceFollowsTheObject)
{
    auto container = ToolContainer::Create();
    auto weak = std::make_unique<std::weak_ptr<IObject>>(container);
    Args args;
    args.weak = weak.get();
    ASSERT_EQ(Call("DescribeWeak", args), 0) << error_;
    EXPECT_EQ(text_, "ToolBlock InteropTest::ToolContainer");

    // The same weak_ptr is passed again, now expired. This separates a vanished object from the
    // null address tried last; both have to give null and not an exception.
    container.reset();
    ASSERT_EQ(Call("DescribeWeak", args), 0) << error_;
    EXPECT_EQ(text_, "null") << "an expired reference gives null";

    args.weak = nullptr;
    ASSERT_EQ(Call("DescribeWeak", args), 0) << error_;
    EXPECT_EQ(text_, "null");
}

TEST_F(InteropBridgeTest, WeakWrapperDoesNotKeepTheHostAlive)
{
    auto container = ContainerWithTwoTools();
    const std::weak_ptr<IObject> weak = container;
    Args args;
    args.weak = &weak;
    // Takes a strong reference of its own. After the reset below, this value is what keeps the
    // container alive, so the managed side decides when the object dies.
    args.data = WrapInstance(container);
    container.reset();
    // The failure is expected: the weak wrapper is used once more after the strong one has been
    // released. The number below was written before that point and survives the -1.
    EXPECT_EQ(Call("WeakAfterRelease", args), -1);
    EXPECT_EQ(args.number, 21) << "two tools seen through a weak value";
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(error_, "System.InvalidOperationException: The native object of this wrapper is no longer available");
}

TEST_F(InteropBridgeTest, ManagedCodeRunsTheToolsOfANativeContainer)
{
    auto container = ContainerWithTwoTools();
    auto disabled = ResultTool::Create();
    disabled->setName("Off");
    disabled->setEnabled(false);
    container->Tools()->Add(disabled);
    container->setAbortRunOnToolFailure(true);
    std::weak_ptr<IObject> weak = container;

    Args args;
    args.weak = &weak;
    ASSERT_EQ(Call("RunTools", args), 0) << error_;
    // Read from the disabled tool after the run, so the expected text follows whatever status
    // message the tool reports and does not repeat its wording here.
    const std::string notRun = disabled->RunStatus()->Message();
    // The tool count comes first, then name, enabled flag, result and message per tool, then the
    // abort flag. The disabled tool is still listed, although its run count stays 0.
    EXPECT_EQ(text_, "3|First:True:Warning:careful ✓|Second:True:Reject:no|Off:False:Error:" + notRun + "|abort=True");
    for (const auto& [index, runs] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 0}}) {
        EXPECT_EQ(RunCount(container, index), runs) << index;
    }

    // Changing the flag natively between two calls shows that managed code reads it anew. The
    // second run also brings the first tool's count to 2.
    container->setAbortRunOnToolFailure(false);
    ASSERT_EQ(Call("RunTools", args), 0) << error_;
    EXPECT_NE(text_.find("|abort=False"), std::string::npos) << text_;
    EXPECT_EQ(RunCount(container, 0), 2);
}

TEST_F(InteropBridgeTest, WrappersOfOneToolAreEqual)
{
    auto container = ContainerWithTwoTools();
    std::weak_ptr<IObject> weak = container;
    Args args;
    args.weak = &weak;
    args.data = WrapInstance(container);
    // Here 1 is the answer "equal" and not an error code. The container is handed over by a weak
    // and by an owning route.
    EXPECT_EQ(Call("SameTool", args), 1) << error_;
}

// Managed code renames the one existing child and adds seven, which gives the eight expected. Rows
// 1 to 6 share a table; the renamed child and the graphic record are checked on their own.
TEST_F(InteropBridgeTest, RecordsBuiltInManagedCodeJoinTheNativeTree)
{
    auto graphic = std::make_shared<Optira::PointGraphic>(3.0, 4.0, "pt");
    auto base = EmptyRecord("Base");
    base->SubRecords()->Add(Optira::Record::Create("Source", rttr::type::get<Optira::IGraphicPtr>(), Usage::Result,
                                                   true, Optira::IGraphicPtr(graphic), "src"));
    Args args;
    args.data = WrapInstance(base);
    ASSERT_EQ(Call("AddRecords", args), 0) << error_;
    EXPECT_EQ(text_, "SourceRenamed,text,number,converted,count,flag,empty,graphic");
    EXPECT_EQ(args.number, 8);
    EXPECT_EQ(base->Annotation(), "annotated ✓");

    const auto& children = *base->SubRecords();
    ASSERT_EQ(children.Count(), 8);
    EXPECT_EQ(children.Item(0)->RecordKey(), "SourceRenamed");

    const struct {
        int index;
        const char* key;
        rttr::type type;
        Usage usage;
        bool shared;
        const char* annotation;
        rttr::variant content;
    } rows[] = {
        {1, "text", rttr::type::get<std::string>(), Usage::Result, true, "a-text", std::string("Größe ✓")},
        {2, "number", rttr::type::get<double>(), Usage::Diagnostic, false, "a-number", 2.5},
        {3, "converted", rttr::type::get<double>(), Usage::Input, false, "to-double", 7.0},
        {4, "count", rttr::type::get<std::int32_t>(), Usage::Configuration, false, "a-count", 42},
        {5, "flag", rttr::type::get<bool>(), Usage::Result, false, "a-flag", true},
        {6, "empty", rttr::variant().get_type(), Usage::Result, false, "nothing", rttr::variant()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const Optira::RecordPtr record = children.Item(row.index);
        EXPECT_EQ(record->RecordKey(), row.key);
        EXPECT_EQ(record->ContentType(), row.type);
        EXPECT_EQ(record->Usage(), row.usage);
        EXPECT_EQ(record->ContentShared(), row.shared);
        EXPECT_EQ(record->Annotation(), row.annotation);
        // The type is compared before the text because a double and an integer may print alike.
        // The "converted" row depends on this: its 7 has to arrive as a double.
        EXPECT_EQ(record->Content().get_type(), row.content.get_type());
        EXPECT_EQ(record->Content().to_string(), row.content.to_string());
    }

    const Optira::RecordPtr graphicRecord = children.Item(7);
    EXPECT_EQ(graphicRecord->ContentType(), rttr::type::get<Optira::IGraphicPtr>());
    ASSERT_TRUE(graphicRecord->Content().is_type<Optira::IGraphicPtr>());
    EXPECT_EQ(graphicRecord->Content().get_value<Optira::IGraphicPtr>().get(), graphic.get())
        << "the record holds the native graphic itself";
    ASSERT_EQ(graphicRecord->SubRecords()->Count(), 1);
    EXPECT_EQ(graphicRecord->SubRecords()->Item(0)->RecordKey(), "child");
    EXPECT_EQ(graphicRecord->SubRecords()->Item(0)->Annotation(), "inner");
}

TEST_F(InteropBridgeTest, ManagedCodeReadsNativeContents)
{
    auto base = EmptyRecord("Base");
    auto add = [&](const char* key, rttr::type type, Usage usage, bool shared, rttr::variant content) {
        base->SubRecords()->Add(Optira::Record::Create(key, type, usage, shared, std::move(content), "n"));
    };
    add("d", rttr::type::get<double>(), Usage::Result, false, 2.5);
    add("i", rttr::type::get<int>(), Usage::Input, true, 3);
    // 9000000000 does not fit in 32 bits, whose signed maximum is 2147483647, so a narrowing step
    // on the way would change the printed number.
    add("l", rttr::type::get<std::int64_t>(), Usage::Configuration, false, std::int64_t(9000000000));
    add("s", rttr::type::get<std::string>(), Usage::Diagnostic, false, std::string("Größe"));
    add("b", rttr::type::get<bool>(), Usage::Result, false, false);
    add("g", rttr::type::get<Optira::IGraphicPtr>(), Usage::Result, true,
        Optira::IGraphicPtr(std::make_shared<Optira::LabelGraphic>(0.0, 0.0, "label ✓")));
    add("n", rttr::variant().get_type(), Usage::Result, false, rttr::variant());
    // A declared graphic type with a null pointer inside. It has to read as null, just like the
    // record before it, which has no content at all.
    add("e", rttr::type::get<Optira::IGraphicPtr>(), Usage::Result, false, Optira::IGraphicPtr());

    Args args;
    args.data = WrapInstance(base);
    ASSERT_EQ(Call("ReadContents", args), 0) << error_;
    // One entry per record in the order added: key, value, managed type, usage, shared flag and
    // annotation. Null contents show "-" in place of a type.
    EXPECT_EQ(text_, "d=2.5:Double:Result:False:n;"
                     "i=3:Int32:Input:True:n;"
                     "l=9000000000:Int64:Configuration:False:n;"
                     "s=Größe:String:Diagnostic:False:n;"
                     "b=False:Boolean:Result:False:n;"
                     "g=label ✓:Graphic:Result:True:n;"
                     "n=null:-:Result:False:n;"
                     "e=null:-:Result:False:n");
}

// Each scenario makes a different call fail, and the failure must arrive as -1 with the exception
// type at the start of the text. The container and the record are shared by all rows, so a new
// scenario must not leave them changed for the next.
TEST_F(InteropBridgeTest, ErrorsBecomeManagedExceptions)
{
    auto container = ContainerWithTwoTools();
    // Makes the container throw when its abort flag is read, which is how a native exception gets
    // to cross into managed code.
    container->setThrowOnAbortRead(true);
    std::weak_ptr<IObject> weak = container;
    auto record = EmptyRecord("R");
    const struct {
        std::int64_t scenario;
        const char* exception;
        const char* text;
    } rows[] = {
        {0, "System.InvalidOperationException", ""}, // the native collection's index check
        {1, "System.InvalidOperationException", "container refuses to tell ✓"},
        {2, "System.ArgumentException", "The record content is not a graphic"},
        {3, "System.InvalidOperationException", "stale"},
        {4, "System.ObjectDisposedException", ""},
        {5, "System.InvalidOperationException", "The native object is not a tool"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scenario);
        Args args;
        args.weak = &weak;
        args.data = WrapInstance(record);
        args.number = row.scenario;
        // Call does not clear the string, so the text of the previous scenario could otherwise
        // satisfy the checks of this one.
        error_.clear();
        EXPECT_EQ(Call("Fail", args), -1);
        EXPECT_EQ(error_.rfind(row.exception, 0), 0u) << error_;
        EXPECT_NE(error_.find(row.text), std::string::npos) << error_;
        // Some scenarios may never take the record over, and its value would then stay registered.
        // The result is ignored because either outcome is acceptable here.
        DiscardInstance(args.data);
    }
    EXPECT_EQ(RunCount(container, 0), 1) << "the tool ran before the failing call on the container";
}

// Asking for the wrong type must fail without consuming the value: the same InstanceData is
// converted properly afterwards, and the key "Kept" proves that it still refers to the record.
TEST_F(InteropBridgeTest, WrongTargetTypeLeavesTheValueUsable)
{
    auto record = EmptyRecord("Kept");
    Args args;
    args.data = WrapInstance(record);
    ASSERT_EQ(Call("WrongType", args), 0) << error_;
    EXPECT_EQ(text_, "InvalidCastException then Kept");
}

TEST_F(InteropBridgeTest, WrappersReleaseTheirNativeReference)
{
    auto record = EmptyRecord("R");
    // Taken before the first WrapInstance, so it counts only what was alive already. Comparing
    // against it keeps the test independent of instances left by other tests.
    const std::size_t before = LiveInstanceCount();

    // With number left at 0 the wrapper is disposed explicitly, so the counts can be checked
    // exactly. The second half leaves release to the garbage collector and can only set a limit.
    Args args;
    args.data = WrapInstance(record);
    ASSERT_EQ(Call("Release", args), 0) << error_;
    EXPECT_EQ(record.use_count(), 1) << "Dispose released the reference";
    EXPECT_EQ(LiveInstanceCount(), before);
    EXPECT_FALSE(DiscardInstance(args.data)) << "the value was taken over and is gone";

    constexpr int garbage = 200;
    args.data = WrapInstance(record);
    args.number = garbage;
    ASSERT_EQ(Call("Release", args), 0) << error_;
    // The collector scans stacks conservatively: allow a few survivors.
    EXPECT_LT(LiveInstanceCount(), before + garbage / 10);
    EXPECT_LT(record.use_count(), 1 + garbage / 10);
}

// Returns 1 on success. The second call meets a bridge that the first has already started, so
// repeated startup is covered within one call and across calls.
TEST_F(InteropBridgeTest, StartupInitializeMayRunOften)
{
    Args args;
    EXPECT_EQ(Call("StartupTwice", args), 1) << error_;
    EXPECT_EQ(Call("StartupTwice", args), 1) << error_;
}

TEST_F(InteropBridgeTest, ThreadsShareTheBridge)
{
    auto container = ContainerWithTwoTools();
    std::weak_ptr<IObject> weak = container;
    // Bound once before the threads start, so the workers share a finished pointer and exercise
    // only the calls themselves.
    const ManagedEntryPoint countNames = Entry("CountNames");
    constexpr int threads = 4;
    constexpr int rounds = 50;
    // "First" has 5 characters and "Second" 6, so 50 rounds give 50 * 11 = 550 for each thread.
    const int expected = rounds * static_cast<int>(std::string("First").size() + std::string("Second").size());
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker has its own strings and argument block, because the call writes to them;
        // going through Call would make all threads share text_ and error_. The lambda captures
        // the other locals by reference, so every thread has to be joined before the test returns.
        workers.emplace_back([&] {
            std::string text;
            std::string error;
            Args args;
            args.weak = &weak;
            args.text = &text;
            args.error = &error;
            args.number = rounds;
            if (countNames(&args, static_cast<int>(sizeof(args))) != expected) {
                ++wrong;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
