/*
 * Checks how compile messages and compile results are built, printed, read and reloaded from
 * stored bytes. Messages are added to a Roslyn compile result, the constructor under test turns
 * them into its own collection, and the tests read that collection by index. A local struct with
 * the same accessors takes the library type's place where lists of unequal length are needed. The
 * storage tests save an object, overwrite the version number in its bytes and expect loading to
 * fail.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <plix/Scripting/DotNetRoslynCompileResult.hpp>

#include <optira/Core/Exceptions.hpp>

#include <support/FrameworkMessages.hpp>

#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Impl::ScriptCompileMessageKindConstants;
using RoslynKind = Zorvex::Plix::Scripting::DotNetRoslynCompileMessageKindConstants;

TEST(ScriptCompileMessage, ToStringCases)
{
    const struct {
        const char* message;
        // Held as a plain int and cast when the message is built, so the table can also hold kinds
        // outside the enumeration, such as 4 and -1.
        int kind;
        int line;
        int column;
        const char* expected;
    } cases[] = {
        {"x", 3, 12, 5, "Error [12,5] 'x'"},
        {"hidden", 0, 0, 0, "Hidden [0,0] 'hidden'"},
        {"info", 1, 1, 2, "Info [1,2] 'info'"},
        {"warn", 2, 7, 8, "Warn [7,8] 'warn'"},
        {"binding failed", 3, -1, -1, "Error [-1,-1] 'binding failed'"},
        {"out of range", 4, 1, 1, " [1,1] 'out of range'"},
        {"negative kind", -1, 1, 1, " [1,1] 'negative kind'"},
        {"100% sure %1", 3, 2, 3, "Error [2,3] '100% sure %1'"},
        {"", 2, 0, 0, "Warn [0,0] ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Impl::ScriptCompileMessage message(c.message, static_cast<ScriptCompileMessageKindConstants>(c.kind),
                                                 c.line, c.column, "CS0001", "file.cs");
        EXPECT_EQ(message.ToString(), c.expected);
    }
}

TEST(ScriptCompileMessage, AccessorsReturnWhatWasGiven)
{
    const Impl::ScriptCompileMessage message("text", ScriptCompileMessageKindConstants::Warn, 4, 6, "CS0168", "a.cs");
    EXPECT_EQ(message.Message(), "text");
    EXPECT_EQ(message.MessageKind(), ScriptCompileMessageKindConstants::Warn);
    EXPECT_EQ(message.MessageLine(), 4);
    EXPECT_EQ(message.MessageColumn(), 6);
    // Code and file do not appear in the printed form, so they need a check through their
    // accessors.
    EXPECT_EQ(message.MessageCode(), "CS0168");
    EXPECT_EQ(message.MessageFile(), "a.cs");
}

TEST(ScriptCompileResult, ToString)
{
    EXPECT_EQ(SuccessfulResult()->ToString(), "ScriptCompileResult [Success]");
    EXPECT_EQ(FailedResult()->ToString(), "ScriptCompileResult [Failed]");
}

TEST(ScriptCompileResult, CopiesTheCompilerMessagesInOrder)
{
    Zorvex::Plix::Scripting::DotNetRoslynCompileResult compiled(false);
    compiled.AddMessage(RoslynKind::Error, "first", 1, 2, "CS1002", "a.cs");
    compiled.AddMessage(RoslynKind::Warn, "second", 3, 4, "CS0168", "b.cs");
    // Position -1 and empty code and file are legal input and must arrive unchanged, not be
    // replaced or cause the message to be skipped.
    compiled.AddMessage(RoslynKind::Info, "third", -1, -1, "", "");
    const Impl::ScriptCompileResult result(compiled, "/bin/Name42");
    EXPECT_FALSE(result.CompileSuccess());
    EXPECT_EQ(result.GeneratedFileName(), "/bin/Name42");
    const auto messages = result.Messages();
    // The loop below indexes three items, so a wrong count has to end the test here.
    ASSERT_EQ(messages->Count(), 3);
    const struct {
        const char* text;
        ScriptCompileMessageKindConstants kind;
        int line;
        int column;
        const char* code;
        const char* file;
    } expected[] = {{"first", ScriptCompileMessageKindConstants::Error, 1, 2, "CS1002", "a.cs"},
                    {"second", ScriptCompileMessageKindConstants::Warn, 3, 4, "CS0168", "b.cs"},
                    {"third", ScriptCompileMessageKindConstants::Info, -1, -1, "", ""}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto message = messages->Item(i);
        EXPECT_EQ(message->Message(), expected[i].text);
        EXPECT_EQ(message->MessageKind(), expected[i].kind);
        EXPECT_EQ(message->MessageLine(), expected[i].line);
        EXPECT_EQ(message->MessageColumn(), expected[i].column);
        EXPECT_EQ(message->MessageCode(), expected[i].code);
        EXPECT_EQ(message->MessageFile(), expected[i].file);
    }
}

TEST(ScriptCompileResult, SuccessWithWarningsKeepsThem)
{
    Zorvex::Plix::Scripting::DotNetRoslynCompileResult compiled(true);
    compiled.AddMessage(RoslynKind::Warn, "w", 1, 1, "CS0168", "");
    // Hidden is kind 0, the lowest one, and still counts as a message: it must not be filtered out
    // of a successful result.
    compiled.AddMessage(RoslynKind::Hidden, "h", 2, 2, "", "");
    const Impl::ScriptCompileResult result(compiled, "");
    EXPECT_TRUE(result.CompileSuccess());
    ASSERT_EQ(result.Messages()->Count(), 2);
    EXPECT_EQ(result.Messages()->Item(1)->MessageKind(), ScriptCompileMessageKindConstants::Hidden);
}

// A scripting-library result whose lists can differ in length.
struct FakeCompileResult {
    // The lists start with one entry each, so changing a single list is enough to make the lengths
    // disagree. The library type cannot easily give this state, since its AddMessage takes one
    // value for each list in the same call.
    bool success = false;
    std::vector<std::string> messages{"m"};
    std::vector<RoslynKind> kinds{RoslynKind::Error};
    std::vector<int> lines{1};
    std::vector<int> columns{1};
    std::vector<std::string> codes{"c"};
    std::vector<std::string> files{"f"};

    // The result constructor accepts this unrelated struct as well as the library type, so the
    // accessor names here must stay the same as the ones it reads.
    bool CompileSuccess() const { return success; }
    const std::vector<std::string>& Messages() const { return messages; }
    const std::vector<RoslynKind>& MessagesKinds() const { return kinds; }
    const std::vector<int>& MessagesLines() const { return lines; }
    const std::vector<int>& MessagesColumns() const { return columns; }
    const std::vector<std::string>& MessagesCodes() const { return codes; }
    const std::vector<std::string>& MessagesFiles() const { return files; }
};

TEST(ScriptCompileResult, ListsOfDifferentLengthsAreRefused)
{
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(FakeCompileResult&);
    } cases[] = {
        {"shorter kinds", [](FakeCompileResult& r) { r.kinds.clear(); }},
        {"shorter lines", [](FakeCompileResult& r) { r.lines.clear(); }},
        {"shorter columns", [](FakeCompileResult& r) { r.columns.clear(); }},
        {"shorter codes", [](FakeCompileResult& r) { r.codes.clear(); }},
        {"shorter files", [](FakeCompileResult& r) { r.files.clear(); }},
        {"longer files", [](FakeCompileResult& r) { r.files.push_back("g"); }},
        {"no messages but kinds", [](FakeCompileResult& r) { r.messages.clear(); }},
    };
    // Both directions matter. With "longer files" there is one message and two files, so a loop
    // over the messages would stay in range and silently lose "g"; with "no messages but kinds"
    // such a loop would run zero times and give an empty result. Both must be refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCompileResult fake;
        c.change(fake);
        EXPECT_THROW(Impl::ScriptCompileResult(fake, "name"), Zorvex::Optira::ArgumentException);
        // EXPECT_THROW checks only the type of the exception, so the construction is repeated to
        // read its text.
        try {
            Impl::ScriptCompileResult refused(fake, "name");
            ADD_FAILURE() << "built a result from unequal lists";
        } catch (const Zorvex::Optira::ArgumentException& error) {
            EXPECT_EQ(error.Message(), Zorvex::Optira::Framework::Support::RkCompileMessageListsUnequal);
        }
    }
    // The unchanged lists, one entry each, must be accepted; this shows that the refusals above
    // come from the lengths and not from the struct itself.
    FakeCompileResult equal;
    equal.success = true;
    const Impl::ScriptCompileResult result(equal, "name");
    EXPECT_TRUE(result.CompileSuccess());
    EXPECT_EQ(result.Messages()->Count(), 1);
}

TEST(ScriptCompileResult, UnequalListsTextIsItsOwnConstant)
{
    // The test above compares the exception with this constant, so a changed text would pass
    // there. Here the wording itself is fixed.
    EXPECT_EQ(Zorvex::Optira::Framework::Support::RkCompileMessageListsUnequal,
              "The message lists of the scripting compile result are not all of the same length.");
}

TEST(ScriptCompileResult, FromOneMessage)
{
    const auto message = std::make_shared<Impl::ScriptCompileMessage>(
        "bind failed", ScriptCompileMessageKindConstants::Error, -1, -1, "", "");
    const Impl::ScriptCompileResult result(false, message);
    EXPECT_EQ(result.ToString(), "ScriptCompileResult [Failed]");
    EXPECT_TRUE(result.GeneratedFileName().empty());
    ASSERT_EQ(result.Messages()->Count(), 1);
    // Compares pointers: the result keeps the very message object it was given, not a copy.
    EXPECT_EQ(result.Messages()->Item(0), message);
    EXPECT_EQ(result.Messages()->Item(0)->ToString(), "Error [-1,-1] 'bind failed'");

    // An empty message is added too.
    const Impl::ScriptCompileResult withEmpty(true, nullptr);
    ASSERT_EQ(withEmpty.Messages()->Count(), 1);
    // The null pointer is stored as an item, so code that walks the collection can meet a null
    // entry even though the count is 1.
    EXPECT_EQ(withEmpty.Messages()->Item(0), nullptr);
}

TEST(ScriptCompileResult, MessagesIsTheOwnSharedCollection)
{
    const auto result = FailedResult();
    // Repeated calls give the same collection, while a second result has a collection of its own.
    EXPECT_EQ(result->Messages(), result->Messages());
    EXPECT_NE(result->Messages(), FailedResult()->Messages());
    const Zorvex::Plix::Scripting::DotNetRoslynCompileResult empty(false);
    const Impl::ScriptCompileResult fromEmpty(empty, "");
    // No messages means an empty collection, never a null one, so the count can be read without a
    // null check.
    ASSERT_NE(fromEmpty.Messages(), nullptr);
    EXPECT_EQ(fromEmpty.Messages()->Count(), 0);
}

TEST(ScriptCompileResult, StoredVersionIsChecked)
{
    std::string bytes = Save(SuccessfulResult());
    // Byte-order flag, polymorphic id, pointer id, then the version.
    ASSERT_EQ(ReadUInt32(bytes, 9), 1u);
    // The version sits at offset 9 because one flag byte and two four-byte ids come first: 1 + 4 +
    // 4 = 9. The check above reads 1 there, which guards against overwriting some other field if
    // the layout changes.
    WriteUInt32(bytes, 9, 2);
    EXPECT_THROW(Load<Impl::ScriptCompileResult>(bytes), Zorvex::Optira::SerializationException);
}

TEST(ScriptCompileResult, StoredMessageVersionIsChecked)
{
    const auto message = std::make_shared<Impl::ScriptCompileMessage>("m", ScriptCompileMessageKindConstants::Info, 1,
                                                                       1, "", "");
    std::string bytes = Save(message);
    ASSERT_EQ(ReadUInt32(bytes, 9), 1u);
    // Loading the untouched bytes first proves that they are valid, so the later exception can
    // only come from the changed version.
    const auto loaded = Load<Impl::ScriptCompileMessage>(bytes);
    EXPECT_EQ(loaded->ToString(), "Info [1,1] 'm'");
    WriteUInt32(bytes, 9, 2);
    EXPECT_THROW(Load<Impl::ScriptCompileMessage>(bytes), Zorvex::Optira::SerializationException);
}

} // namespace
