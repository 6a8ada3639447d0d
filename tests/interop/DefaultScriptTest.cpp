// The product's default C# script against the managed assemblies, driven through its four
// entry points as the tool block drives them.
#include "InteropTestSupport.hpp"

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>

#include <optira/Core/Graphics.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/Tools.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace InteropTest;
using Zorvex::Plix::IObject;
using Zorvex::Plix::Interop::DiscardInstance;
using Zorvex::Plix::Interop::InstanceData;
using Zorvex::Plix::Interop::WrapInstance;
namespace Optira = Zorvex::Optira;
using Optira::ToolResultConstants;
using Optira::Tools::ResultTool;
using Usage = Optira::RecordUsageConstants;
using Zorvex::Optira::Framework::Implementation::GetDefaultScriptSource;
using Zorvex::Optira::Framework::Implementation::ScriptLanguageConstants;

// toolBlockHost is the address of a std::weak_ptr<IObject>, not of the host itself, so a host that
// has gone shows up as an expired reference instead of a dangling pointer. The new object's handle
// comes back through scriptObjInstanceData.
struct ScriptArgsConstruct {
    const void* toolBlockHost;
    void** scriptObjInstanceData;
    std::string* errorInfo;
};
// Three 8-byte pointers give 24. The managed side reads this block by layout, so a field added or
// moved here needs the same change there; the assert notices a changed size but not two swapped
// pointers.
static_assert(sizeof(ScriptArgsConstruct) == 24);

struct ScriptArgsDelete {
    void* scriptObjInstanceData;
    std::string* errorInfo;
};
static_assert(sizeof(ScriptArgsDelete) == 16);

// The message goes in twice, as the std::string and as the address of its first character. Both
// must describe the same string at the moment of the call, so the block is built right before it
// and not kept.
struct ScriptArgsRun {
    void* scriptObjInstanceData;
    std::string* messageStringPointer;
    const char* messageFirstCharPointer;
    ToolResultConstants* toolResultConstant;
    std::int32_t* runToolsRetVal;
    std::string* errorInfo;
};
static_assert(sizeof(ScriptArgsRun) == 48);

// Unlike the other blocks, which hold nothing but pointers, this one embeds the wrapped record by
// value: 8 + 24 + 8 bytes give the 40 asserted below.
struct ScriptArgsModifyLrr {
    void* scriptObjInstanceData;
    InstanceData lastRunRecord;
    std::string* errorInfo;
};
static_assert(sizeof(ScriptArgsModifyLrr) == 40);

// Search text for UserCodeAddsAGraphicRecord. It has to match the default script character for
// character, including the eight-space indentation and the final line break, or the method is not
// found.
const char* const EmptyModifyLastRunRecord = R"(        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)
        {
        }
)";

// User code that checks itself: it copies the graphic of "Source" under "Target", then tries a
// parent that does not exist. The helper must answer true for the first and false for the second;
// a wrong answer becomes an exception.
const char* const CopyingModifyLastRunRecord = R"(        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)
        {
            IGraphic graphic = (IGraphic)FindRunRecord("Source", lastRecord).Content;
            if (!AddGraphicToRunRecord(graphic, "Copy", "copied", "Target", lastRecord))
            {
                throw new Exception("no Target record");
            }
            if (AddGraphicToRunRecord(graphic, "Never", "", "Missing", lastRecord))
            {
                throw new Exception("a missing parent was found");
            }
        }
)";

struct Script {
    ManagedEntryPoint construct = nullptr;
    ManagedEntryPoint destroy = nullptr;
    ManagedEntryPoint run = nullptr;
    ManagedEntryPoint modify = nullptr;
};

// Compiles the source and binds the four static entry points of its script class. When no assembly
// results, the returned Script keeps its null pointers, so callers test a member before using it.
Script Load(const std::string& name, const std::string& source)
{
    Script script;
    const std::string assembly = CompileOnce(name, source);
    if (assembly.empty()) {
        return script;
    }
    script.run = Bind(assembly, "UserScript.Script", "Run");
    script.construct = Bind(assembly, "UserScript.Script", "ConstructScriptObject");
    script.destroy = Bind(assembly, "UserScript.Script", "DeleteScriptObject");
    script.modify = Bind(assembly, "UserScript.Script", "ModifyLastRunRecord");
    return script;
}

struct ToolSpec {
    const char* name;
    ToolResultConstants result;
    // Doubles as the failure text: a throwing tool with the message "boom" is expected to be
    // reported as "Tool "A" failed. boom".
    const char* message;
    bool enabled;
    bool throws;
};

class InteropDefaultScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        script_ = Load("UserScriptDefault", GetDefaultScriptSource(ScriptLanguageConstants::CSharp));
        // Load binds modify last and leaves it null when compilation gave no assembly, so this
        // check stops a test before it calls through a null pointer.
        ASSERT_NE(script_.modify, nullptr);
    }

    // Uses EXPECT because googletest's fatal assertions need a void function. The caller owns the
    // returned handle and gives it back through Delete with the same script, whose assembly
    // created the object.
    void* Construct(const Script& script, const std::weak_ptr<IObject>* host)
    {
        void* handle = nullptr;
        ScriptArgsConstruct args{host, &handle, &error_};
        EXPECT_EQ(script.construct(&args, sizeof(args)), 0) << error_;
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    void Delete(const Script& script, void* handle)
    {
        ScriptArgsDelete args{handle, &error_};
        EXPECT_EQ(script.destroy(&args, sizeof(args)), 0) << error_;
    }

    // Returns the raw status, so that tests can expect failure as well as success. It runs script_
    // only; Construct, Delete and Modify take the script as a parameter because some tests load a
    // second one.
    int Run(void* handle, std::string& message, ToolResultConstants& result, std::int32_t& runTools)
    {
        ScriptArgsRun args{handle, &message, message.c_str(), &result, &runTools, &error_};
        return script_.run(&args, sizeof(args));
    }

    int Modify(const Script& script, void* handle, const InstanceData& record)
    {
        ScriptArgsModifyLrr args{handle, record, &error_};
        return script.modify(&args, sizeof(args));
    }

    Script script_;
    // The helpers pass this string along without clearing it, so a test that looks for text after
    // an earlier failure has to clear it first.
    std::string error_;
};

// Each row builds a container, runs the script once and compares the message, the result and the
// run count per tool. In the first row Warning, Reject and a disabled Error give Reject with B's
// message: the worst result among the tools that ran decides, and the disabled one counts for
// nothing.
TEST_F(InteropDefaultScriptTest, RunRunsTheToolsByTheBlockRules)
{
    using R = ToolResultConstants;
    const struct {
        const char* what;
        std::vector<ToolSpec> tools;
        bool abort;
        std::string startMessage;
        std::string message;
        R result;
        // One expected count per tool, in the order of tools, since the check below uses one index
        // for both. The two failure rows differ here: with abort the counts are {1, 0}, without it
        // {1, 1}, and the result stays Error even though B then rejects.
        std::vector<int> runs;
    } rows[] = {
        {"worst wins, disabled skipped",
         {{"A", R::Warning, "careful", true, false}, {"B", R::Reject, "bad", true, false}, {"C", R::Error, "x", false, false}},
         false, "start ✓", "Tool \"B\" reject. bad", R::Reject, {1, 1, 0}},
        {"all accepted keeps the message", {{"A", R::Accept, "", true, false}, {"B", R::Accept, "fine", true, false}},
         false, "kept ✓", "kept ✓", R::Accept, {1, 1}},
        {"first of equal results stays", {{"A", R::Warning, "", true, false}, {"B", R::Warning, "w2", true, false}},
         false, "", "Tool \"A\" warning.", R::Warning, {1, 1}},
        {"failure aborts", {{"A", R::Accept, "boom", true, true}, {"B", R::Accept, "", true, false}}, true, "",
         "Tool \"A\" failed. boom", R::Error, {1, 0}},
        {"failure without abort goes on", {{"A", R::Accept, "boom", true, true}, {"B", R::Reject, "", true, false}},
         false, "", "Tool \"A\" failed. boom", R::Error, {1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto container = ToolContainer::Create();
        std::vector<std::shared_ptr<ResultTool>> tools;
        for (const ToolSpec& spec : row.tools) {
            auto tool = ResultTool::Create();
            tool->setName(spec.name);
            tool->setResult(spec.result);
            tool->setMessage(spec.message);
            tool->setEnabled(spec.enabled);
            tool->setThrowOnRun(spec.throws);
            container->Tools()->Add(tool);
            tools.push_back(tool);
        }
        container->setAbortRunOnToolFailure(row.abort);
        // Construct takes the address of exactly this type, so the container has to be converted
        // into a named weak_ptr<IObject> first. That variable must stay in place while the script
        // may use it.
        const std::weak_ptr<IObject> host = container;

        void* handle = Construct(script_, &host);
        std::string message = row.startMessage;
        ToolResultConstants result = ToolResultConstants::Accept;
        // Starts at a value other than the expected 0, which proves that the script wrote the
        // answer and did not merely leave it alone.
        std::int32_t runTools = 7;
        ASSERT_EQ(Run(handle, message, result, runTools), 0) << error_;
        EXPECT_EQ(message, row.message);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(runTools, 0) << "the default script ran the tools itself";
        for (std::size_t i = 0; i < tools.size(); ++i) {
            EXPECT_EQ(tools[i]->RunCount(), row.runs[i]) << tools[i]->Name();
        }
        Delete(script_, handle);
    }
}

// The script object outlives its host. Run must then report an error through its return value and
// errorInfo, and the object must still be deletable afterwards.
TEST_F(InteropDefaultScriptTest, GoneHostFailsTheRunNotTheProcess)
{
    auto container = ToolContainer::Create();
    const std::weak_ptr<IObject> host = container;
    void* handle = Construct(script_, &host);
    // Drops the container after construction, while the weak_ptr itself stays valid. The script
    // therefore meets an expired reference, not a bad address.
    container.reset();

    std::string message;
    ToolResultConstants result = ToolResultConstants::Accept;
    std::int32_t runTools = 0;
    EXPECT_EQ(Run(handle, message, result, runTools), -1);
    EXPECT_NE(error_.find("NullReferenceException"), std::string::npos) << error_;
    Delete(script_, handle);
}

TEST_F(InteropDefaultScriptTest, MissingScriptObjectFails)
{
    std::string message;
    ToolResultConstants result = ToolResultConstants::Accept;
    std::int32_t runTools = 0;
    EXPECT_EQ(Run(nullptr, message, result, runTools), -1);
    EXPECT_FALSE(error_.empty());

    auto record = Optira::Record::Create("R", rttr::variant().get_type(), Usage::Result, false, rttr::variant(), "");
    const InstanceData data = WrapInstance(record);
    // Run has just filled error_; without clearing it, the check after Modify would pass on the
    // old text.
    error_.clear();
    EXPECT_EQ(Modify(script_, nullptr, data), -1);
    EXPECT_FALSE(error_.empty());
    // A value nobody took over still holds a reference to the record. Discarding it returns true
    // and brings the use count back to 1, the local variable alone.
    EXPECT_TRUE(DiscardInstance(data)) << "the script failed before converting the record";
    EXPECT_EQ(record.use_count(), 1);
}

// Run answers for the handle it is given, not for the object it found last: an empty handle
// and another assembly's object fail right after a run that succeeded.
TEST_F(InteropDefaultScriptTest, RunFindsTheObjectOfTheHandleItIsGiven)
{
    auto container = ToolContainer::Create();
    container->Tools()->Add(ResultTool::Create());
    const std::weak_ptr<IObject> host = container;
    // Works on an error string of its own, cleared per call, so each outcome is judged by its own
    // text and not mixed with what Construct and Delete write to error_.
    const auto runOnce = [this](void* scriptObject, std::string& error) {
        std::string message;
        ToolResultConstants result = ToolResultConstants::Accept;
        std::int32_t runTools = 0;
        error.clear();
        ScriptArgsRun args{scriptObject, &message, message.c_str(), &result, &runTools, &error};
        return script_.run(&args, sizeof(args));
    };

    void* const live = Construct(script_, &host);
    std::string error;
    ASSERT_EQ(runOnce(live, error), 0) << error;
    EXPECT_EQ(runOnce(nullptr, error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("Script not compiled and loaded"), std::string::npos)
        << "an empty handle fails in the runtime's own conversion: " << error;

    // The appended line makes the source differ from the default, and the separate name gives a
    // second assembly with its own UserScript.Script type. Its object is a valid handle, but not
    // one of script_'s class.
    const Script other = Load("UserScriptOther", GetDefaultScriptSource(ScriptLanguageConstants::CSharp) + "// other\n");
    ASSERT_NE(other.construct, nullptr);
    void* const foreign = Construct(other, &host);
    EXPECT_EQ(runOnce(foreign, error), -1);
    EXPECT_NE(error.find("Script not compiled and loaded"), std::string::npos) << error;
    // The live handle has to work again after both failures, so a refused handle must leave no
    // state behind that affects the next run.
    EXPECT_EQ(runOnce(live, error), 0) << error;
    Delete(other, foreign);
    Delete(script_, live);
}

TEST_F(InteropDefaultScriptTest, ModifyLastRunRecordTakesTheRecord)
{
    // An empty weak reference is enough here: constructing the object and passing it a record need
    // no host.
    const std::weak_ptr<IObject> host;
    void* handle = Construct(script_, &host);
    auto record = Optira::Record::Create("R", rttr::variant().get_type(), Usage::Result, false, rttr::variant(), "");
    const InstanceData data = WrapInstance(record);
    EXPECT_EQ(Modify(script_, handle, data), 0) << error_;
    // The counterpart to MissingScriptObjectFails: once the script has converted the value,
    // discarding it natively finds nothing and returns false.
    EXPECT_FALSE(DiscardInstance(data)) << "the script converted the record, its wrapper owns the value";
    Delete(script_, handle);
}

TEST_F(InteropDefaultScriptTest, UserCodeAddsAGraphicRecord)
{
    std::string source = GetDefaultScriptSource(ScriptLanguageConstants::CSharp);
    // The position is asserted before it is used, because std::string::replace throws
    // std::out_of_range when given npos.
    const std::size_t at = source.find(EmptyModifyLastRunRecord);
    ASSERT_NE(at, std::string::npos) << "the default ModifyLastRunRecord is not in its expected shape";
    source.replace(at, std::string(EmptyModifyLastRunRecord).size(), CopyingModifyLastRunRecord);
    const Script script = Load("UserScriptCopying", source);
    ASSERT_NE(script.modify, nullptr);

    auto graphic = std::make_shared<Optira::LabelGraphic>(1.0, 2.0, "label");
    auto root = Optira::Record::Create("Root", rttr::variant().get_type(), Usage::Result, false, rttr::variant(), "");
    auto tool = Optira::Record::Create("Tool", rttr::variant().get_type(), Usage::Result, false, rttr::variant(), "");
    auto target = Optira::Record::Create("Target", rttr::variant().get_type(), Usage::Result, false, rttr::variant(), "");
    // Source and Target are siblings below Tool, one level under the record handed to the script,
    // so both lookups have to descend into the tree to find them.
    tool->SubRecords()->Add(Optira::Record::Create("Source", rttr::type::get<Optira::IGraphicPtr>(), Usage::Result,
                                                   true, Optira::IGraphicPtr(graphic), ""));
    tool->SubRecords()->Add(target);
    root->SubRecords()->Add(tool);

    const std::weak_ptr<IObject> host;
    void* handle = Construct(script, &host);
    ASSERT_EQ(Modify(script, handle, WrapInstance(root)), 0) << error_;
    ASSERT_EQ(target->SubRecords()->Count(), 1);
    const Optira::RecordPtr copy = target->SubRecords()->Item(0);
    EXPECT_EQ(copy->RecordKey(), "Copy");
    EXPECT_EQ(copy->Annotation(), "copied");
    EXPECT_EQ(copy->Usage(), Usage::Result);
    // Source was created with shared content, yet the added record is expected to be unshared: the
    // flag is not inherited from the record the graphic came from.
    EXPECT_FALSE(copy->ContentShared());
    EXPECT_EQ(copy->ContentType(), rttr::type::get<Optira::IGraphicPtr>());
    ASSERT_TRUE(copy->Content().is_type<Optira::IGraphicPtr>());
    // Compares addresses: the graphic passes through managed code and returns as the same native
    // object, not as an equal copy.
    EXPECT_EQ(copy->Content().get_value<Optira::IGraphicPtr>().get(), graphic.get());
    Delete(script, handle);
}

} // namespace
