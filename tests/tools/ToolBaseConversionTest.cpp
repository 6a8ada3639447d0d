/*
 * Converts tools from a 9.x object table by two routes: a registered two-phase converter, which
 * builds a bare tool and then fills it, and a direct call on a tool. The fixture owns the table
 * and keeps the converter registered for the length of a test, so a test adds its entries first
 * and converts by identifier afterwards. The tests cover the links between tool and pins, the full
 * width of the identifiers, and the state of a tool whose conversion failed.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Core/ToolBase.hpp>

#include <tools/ToolsTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

namespace Q = Qmp9xConverter;

// A tool with pins made in its constructor that converts itself as a tool
// block does: the tool-base part with the same arguments, then
// OnFinalConstruct (never FinalConstruct).
class PinnedTool : public Implementation::ToolBase {
public:
    // No shared pointer owns the object while its constructor runs, so the pins are made before
    // the tool can hand out a shared reference to itself.
    PinnedTool() : ToolBase(PinModeConstants::Value)
    {
        setName("Pinned");
        AddInput("In", rttr::type::get<int>());
        AddOutput("Out", rttr::type::get<int>());
    }

    void Qmp9xConvert(long long id, void* objectTable)
    {
        // Runs before the hook so that an exception from it skips OnFinalConstruct; the failure
        // test expects a count of 0 for that reason.
        ToolBase::Qmp9xConvert(id, objectTable);
        OnFinalConstruct();
    }

    int finalConstructs = 0;

protected:
    ToolResultConstants InternalRun(std::string&) override { return ToolResultConstants::Accept; }
    void OnFinalConstruct() override { ++finalConstructs; }

    RTTR_ENABLE(Implementation::ToolBase)
};

// Registers the 9.x class "Test9xPinned" as a two-phase conversion to PinnedTool.
class ToolBaseConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first callback makes the object and the second fills it. The cast result is used
        // without a null check, which holds because the factory makes a PinnedTool.
        Q::RegisterConverter(
            "Test9xPinned", [] { return IObjectPtr(std::make_shared<PinnedTool>()); },
            [](const IObjectPtr& object, long long id, Q::ObjectTable& table) {
                std::dynamic_pointer_cast<PinnedTool>(object)->Qmp9xConvert(id, &table);
            });
    }
    void TearDown() override { Q::UnregisterConverter("Test9xPinned"); }

    std::shared_ptr<PinnedTool> Convert(long long id)
    {
        // The table travels as void*, so the pointer must be exactly a Q::ObjectTable*. The result
        // is null for an object of another type, hence the assertions in the callers.
        return std::dynamic_pointer_cast<PinnedTool>(Q::Qmp9xConvert(id, static_cast<void*>(&table_)));
    }

    Q::ObjectTable table_;
};

TEST_F(ToolBaseConversion, PinsOfAConvertedToolKnowTheirTool)
{
    table_.Add(3, "Test9xPinned").AddField("name", std::string("Converted"));
    const auto tool = Convert(3);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Name(), "Converted");
    EXPECT_EQ(tool->finalConstructs, 1);
    EXPECT_EQ(tool->Inputs()->Parent().get(), static_cast<IObject*>(tool.get()));
    EXPECT_EQ(tool->Outputs()->Parent().get(), static_cast<IObject*>(tool.get()));

    ManagedTools container;
    container.tools->Add(tool);
    struct PinCase {
        ToolPinPtr pin;
        bool input;
    };
    const std::vector<PinCase> pins{{tool->Inputs()->Item(0), true}, {tool->Outputs()->Item(0), false}};
    for (const PinCase& c : pins) {
        ASSERT_TRUE(c.pin);
        SCOPED_TRACE(c.pin->Name());
        EXPECT_EQ(c.pin->GetToolOwner().get(), static_cast<ITool*>(tool.get()));
        EXPECT_EQ(c.pin->IsInput(), c.input);
        EXPECT_EQ(c.pin->IsOutput(), !c.input);
        EXPECT_EQ(c.pin->GetContainerAsILinkManager().get(), static_cast<ILinkManager*>(container.manager.get()));
    }
}

TEST_F(ToolBaseConversion, ReadsTheObjectOfItsOwnWideIdentifier)
{
    // 1 + 2^32 is 4294967297, whose low 32 bits are 1 again. A lookup that narrowed the identifier
    // would return "low" where "wide" is expected.
    const long long wide = 1 + (1LL << 32);
    struct Case {
        long long id;
        std::string name;
    };
    const std::vector<Case> cases{{1, "low"}, {wide, "wide"}, {-wide, "negative"}};
    // The table is filled before the first conversion, so that a mixed-up identifier finds a wrong
    // entry instead of none.
    for (const Case& c : cases) {
        table_.Add(c.id, "Test9xPinned").AddField("name", c.name);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto tool = Convert(c.id);
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->Name(), c.name);
        // This tool lives on the stack, so the conversion must work without a shared pointer to
        // it.
        PinnedTool direct;
        direct.Qmp9xConvert(c.id, &table_);
        EXPECT_EQ(direct.Name(), c.name) << "a tool outside a shared pointer converts too";
    }
}

TEST_F(ToolBaseConversion, FailuresReachTheCallerAndLeaveTheToolAsItWas)
{
    // Both values differ from the tool's own "Pinned" and enabled state, so a partial read would
    // show in the checks after the failure.
    table_.Add(1, "Test9xPinned").AddField("name", std::string("one")).AddField("enabled", false);
    struct Case {
        const char* what;
        long long id;
        void* table;
        std::function<void(const std::exception&)> check;
    };
    const auto outOfRange = [](const std::exception& e) {
        EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    };
    // Identifier 1 exists, so the last case can fail only because of the null table.
    const std::vector<Case> cases{
        {"unknown identifier", 2, &table_, outOfRange},
        {"identifier that shares the low bits of a known one", 1 + (1LL << 32), &table_, outOfRange},
        {"no table", 1, nullptr,
         [](const std::exception& e) { EXPECT_NE(dynamic_cast<const std::invalid_argument*>(&e), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tool = std::make_shared<PinnedTool>();
        try {
            tool->Qmp9xConvert(c.id, c.table);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            c.check(e);
        }
        EXPECT_EQ(tool->Name(), "Pinned");
        EXPECT_TRUE(tool->Enabled());
        EXPECT_EQ(tool->finalConstructs, 0);
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
