/*
 * Tests the conversion of stored object records into live objects. Each test fills a table with
 * records made of an identifier, a class name and fields; Qmp9xConvert then picks the converter
 * registered for the class and keeps the result in the table, so later requests return the same
 * object. The fixture registers small converters for points, labels and a failing class, and
 * redirects the log into a list. Converters and sink outlive a single test object, so the fixture
 * must remove them again afterwards.
 */
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optira/Core/Graphics.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Core/Tools.hpp>

namespace Zorvex::Optira::Core2Tests {
namespace {

using namespace Qmp9xConverter;
using ::testing::HasSubstr;

// Captures the converter's log for the lifetime of the fixture.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambdas here capture the fixture. The former sink is kept so that TearDown can put
        // it back before the fixture is destroyed.
        previous_ = ObjectInfo::SetLogSink([this](int level, const std::string& text) {
            lines_.emplace_back(level, text);
        });
        // A 9.x point: fields "x", "y", "text"; "next" refers to another point.
        RegisterConverter("Test9xPoint", [this](long long id, ObjectTable& table) -> IObjectPtr {
            // Counts real conversions, which is how the tests tell a fresh object from one the
            // table already had.
            ++conversions_;
            const ObjectInfoPtr info = table.At(id);
            // The coordinates are required, so FieldAt throws if one is missing; the optional
            // fields below use Field, which returns null instead.
            auto point = std::make_shared<PointGraphic>(info->FieldAt("x").value.get_value<double>(),
                                                        info->FieldAt("y").value.get_value<double>());
            if (const FieldRecord* text = info->Field("text")) {
                point->setGraphicText(text->value.get_value<std::string>());
            }
            if (const FieldRecord* next = info->Field("next")) {
                // The result is not used here. The call matters because it leaves the referenced
                // object converted in the table.
                Qmp9xConvert(next->referencedId, table);
            }
            return point;
        });
        // Two-phase: a ring of labels that refer to each other.
        RegisterConverter(
            "Test9xLabel", [] { return IObjectPtr(std::make_shared<LabelGraphic>()); },
            [this](const IObjectPtr& object, long long id, ObjectTable& table) {
                // This phase fills a label that the factory above has already made. The table can
                // therefore hand that label out while it is still being filled, which is what lets
                // a cycle end.
                ++conversions_;
                const ObjectInfoPtr info = table.At(id);
                std::dynamic_pointer_cast<LabelGraphic>(object)->setGraphicText(
                    info->FieldAt("text").value.get_value<std::string>());
                // The entry is added after the nested conversion returns, so in a ring the inner
                // label's entry comes first.
                partners_.emplace_back(id, Qmp9xConvert(info->FieldAt("partner").referencedId, table));
            });
        // Fails on every call, to show what a failed conversion leaves behind.
        RegisterConverter("Test9xBroken", [](long long, ObjectTable&) -> IObjectPtr {
            throw std::runtime_error("broken object");
        });
    }

    void TearDown() override
    {
        // Runs after the test body even when an assertion failed, so captured pointers to this
        // fixture do not stay registered.
        ObjectInfo::SetLogSink(std::move(previous_));
        UnregisterConverter("Test9xPoint");
        UnregisterConverter("Test9xLabel");
        UnregisterConverter("Test9xBroken");
    }

    ObjectTable table_;
    int conversions_ = 0;
    std::vector<std::pair<long long, IObjectPtr>> partners_;
    std::vector<std::pair<int, std::string>> lines_;
    ObjectInfo::LogSink previous_;
};

TEST_F(ConverterTest, FieldRecordsHoldValueReferenceAndFlag)
{
    ObjectInfo& info = table_.Add(1, "Test9xPoint");
    // The defaults are a referenced identifier of -1 and a false flag. Each add returns the
    // record, which allows the calls to be chained.
    info.AddField("x", 1.0).AddField("flagged", std::string("kept"), -1, true).AddReference("next", 2);
    EXPECT_EQ(info.ClassName(), "Test9xPoint");
    EXPECT_TRUE(info.HasField("x"));
    EXPECT_FALSE(info.HasField("X")) << "names are case-sensitive";
    // Field answers a missing name with null, while FieldAt throws; At and Find on the table
    // differ in the same way.
    EXPECT_EQ(info.Field("missing"), nullptr);
    EXPECT_EQ(info.Field("x")->referencedId, -1);
    EXPECT_FALSE(info.Field("x")->flag);
    EXPECT_TRUE(info.Field("flagged")->flag);
    EXPECT_EQ(info.Field("next")->referencedId, 2);
    try {
        info.FieldAt("missing");
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        // The text is compared exactly, so rewording the exception breaks this test.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    EXPECT_THROW(table_.At(99), std::out_of_range);
    EXPECT_FALSE(table_.Find(99));
}

TEST_F(ConverterTest, AnIdentifierIsConvertedOnce)
{
    table_.Add(1, "Test9xPoint").AddField("x", 1.0).AddField("y", 2.0).AddField("text", std::string("#"));
    table_.Add(2, "Test9xPoint").AddField("x", 3.0).AddField("y", 4.0).AddReference("next", 1);

    // Identifier 2 is converted first on purpose: its reference pulls in 1, so the next call has
    // to find 1 ready and the count stays at 2.
    const IObjectPtr second = Qmp9xConvert(2, table_);
    const IObjectPtr first = Qmp9xConvert(1, table_);
    EXPECT_EQ(conversions_, 2) << "the reference of 2 converted 1 already";
    EXPECT_EQ(Qmp9xConvert(1, table_), first);
    EXPECT_EQ(Qmp9xConvert(2, table_), second);
    EXPECT_EQ(conversions_, 2);
    EXPECT_EQ(std::dynamic_pointer_cast<IGraphic>(first)->GraphicText(), "#");
    EXPECT_EQ(table_.Converted(1), first);

    EXPECT_EQ(Qmp9xConvert(2LL, static_cast<void*>(&table_)), second) << "the untyped form reads the same table";

    // Uses identifier 1 again in a separate table, where it must produce a separate object.
    ObjectTable other;
    other.Add(1, "Test9xPoint").AddField("x", 1.0).AddField("y", 2.0);
    EXPECT_NE(Qmp9xConvert(1, other), first) << "each table has its own objects";
}

TEST_F(ConverterTest, TwoPhaseConvertersResolveReferenceCycles)
{
    table_.Add(10, "Test9xLabel").AddField("text", std::string("a")).AddReference("partner", 11);
    table_.Add(11, "Test9xLabel").AddField("text", std::string("b")).AddReference("partner", 10);

    // Converting 10 starts on 11, which asks for 10 again and receives the unfinished label a. So
    // 11 records its partner first, then 10 records b.
    const IObjectPtr a = Qmp9xConvert(10, table_);
    ASSERT_EQ(partners_.size(), 2u);
    const IObjectPtr b = Qmp9xConvert(11, table_);
    EXPECT_EQ(partners_[0], std::make_pair(11LL, a)) << "11 met 10 while 10 was being filled";
    EXPECT_EQ(partners_[1], std::make_pair(10LL, b));
    EXPECT_EQ(std::dynamic_pointer_cast<IGraphic>(b)->GraphicText(), "b");
}

TEST_F(ConverterTest, IdentifiersAreSigned64Bit)
{
    // Identifiers that agree in their low 32 bits, negative ones and the extremes.
    const long long wide = 1 + (1LL << 32);
    // The second and third values share their low 32 bits with 1, and the smallest value shares
    // its low bits with 1LL << 40. Shortened to 32 bits, they would collide.
    const std::vector<long long> ids{1,
                                     wide,
                                     -(1LL << 33) + 1,
                                     1LL << 40,
                                     std::numeric_limits<long long>::max(),
                                     std::numeric_limits<long long>::min()};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The text carries the index, so a record mixed up with another is recognized by its
        // content.
        table_.Add(ids[i], "Test9xPoint")
            .AddField("x", static_cast<double>(i))
            .AddField("y", 0.0)
            .AddField("text", "p" + std::to_string(i));
    }
    ObjectInfo& referring = table_.Add(7, "Test9xPoint").AddField("x", 0.0).AddField("y", 0.0).AddReference("next", wide);
    EXPECT_EQ(referring.Field("next")->referencedId, wide);
    // Six listed identifiers plus 7; a collision would leave fewer.
    ASSERT_EQ(table_.Objects().size(), ids.size() + 1);

    // Converts 7 and, through its reference, the wide identifier. This is checked before the loop
    // below converts the rest.
    Qmp9xConvert(7, table_);
    EXPECT_TRUE(table_.Converted(wide)) << "the reference reached the wide identifier";
    EXPECT_FALSE(table_.Converted(1)) << "and not the one that shares its low bits";

    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_TRUE(table_.Contains(ids[i]));
        EXPECT_EQ(table_.At(ids[i])->FieldAt("text").value.get_value<std::string>(), "p" + std::to_string(i));
        const IObjectPtr typed = Qmp9xConvert(ids[i], table_);
        ASSERT_TRUE(typed);
        EXPECT_EQ(std::dynamic_pointer_cast<IGraphic>(typed)->GraphicText(), "p" + std::to_string(i));
        EXPECT_EQ(Qmp9xConvert(ids[i], static_cast<void*>(&table_)), typed);
        EXPECT_EQ(table_.Converted(ids[i]), typed);
    }
    // The wide identifier was reached through 7 and requested again in the loop, yet adds just one
    // to the total of 7.
    EXPECT_EQ(conversions_, static_cast<int>(ids.size()) + 1) << "each identifier converted once";
    // This unused identifier has the same low bits as 1LL << 40, so a shortened comparison would
    // wrongly find it.
    EXPECT_FALSE(table_.Contains(1LL << 41));
    EXPECT_THROW(table_.At(1LL << 41), std::out_of_range);
}

TEST_F(ConverterTest, FailuresAreStandardErrors)
{
    table_.Add(1, "Test9xUnknownClass");
    table_.Add(2, "Test9xBroken");
    // Refers to itself. A one-phase converter has no object to hand out before it returns, so
    // meeting the same identifier again has to be an error.
    table_.Add(3, "Test9xPoint").AddField("x", 1.0).AddField("y", 1.0).AddReference("next", 3);

    // An unknown identifier or a null table is an invalid argument. A known record whose
    // conversion fails, or whose class has no converter, gives a runtime error.
    EXPECT_THROW(Qmp9xConvert(42, table_), std::invalid_argument);
    EXPECT_THROW(Qmp9xConvert(1, table_), std::runtime_error);
    EXPECT_THROW(Qmp9xConvert(2, table_), std::runtime_error);
    EXPECT_FALSE(table_.Converted(2)) << "a failed conversion is not remembered";
    EXPECT_THROW(Qmp9xConvert(3, table_), std::runtime_error) << "a one-phase converter meeting itself";
    EXPECT_THROW(Qmp9xConvert(1LL, nullptr), std::invalid_argument);
    EXPECT_THROW(Qmp9xConvert(1LL << 40, static_cast<void*>(&table_)), std::invalid_argument)
        << "an unknown wide identifier";
}

TEST_F(ConverterTest, LogLinesReachTheSink)
{
    ObjectInfo::Log(ObjectInfo::LogError, "first");
    ObjectInfo::Log(ObjectInfo::LogWarning, "second");
    ASSERT_EQ(lines_.size(), 2u);
    // The error level is 1 and the warning level is 2.
    EXPECT_EQ(lines_[0], std::make_pair(1, std::string("first")));
    EXPECT_EQ(lines_[1], std::make_pair(2, std::string("second")));

    std::vector<std::string> replaced;
    // SetLogSink returns the sink it replaces, here the fixture's own. The new one refers to a
    // local vector, so it must be taken out again before the test ends.
    auto mine = ObjectInfo::SetLogSink([&replaced](int, const std::string& text) { replaced.push_back(text); });
    ObjectInfo::Log(ObjectInfo::LogInfo, "third");
    EXPECT_EQ(replaced, std::vector<std::string>{"third"});
    EXPECT_EQ(lines_.size(), 2u);
    // Puts the fixture's sink back; "fourth" then becomes its third line, as "third" went
    // elsewhere.
    ObjectInfo::SetLogSink(std::move(mine));
    ObjectInfo::Log(ObjectInfo::LogInfo, "fourth");
    EXPECT_EQ(lines_.size(), 3u);
}

TEST_F(ConverterTest, AToolBaseReadsItsNameAndEnabledState)
{
    // The converter creates the tool and lets it read its own fields from the table, which is
    // passed as a pointer.
    RegisterConverter("Test9xScale", [](long long id, ObjectTable& table) -> IObjectPtr {
        const auto tool = Tools::ScaleTool::Create();
        tool->Qmp9xConvert(id, &table);
        return tool;
    });
    table_.Add(5, "Test9xScale").AddField("name", std::string("Scale 1")).AddField("enabled", false);
    const auto tool = std::dynamic_pointer_cast<ITool>(Qmp9xConvert(5, table_));
    // Placed before the assertion, which leaves the test on failure; TearDown does not remove this
    // name.
    UnregisterConverter("Test9xScale");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Name(), "Scale 1");
    EXPECT_FALSE(tool->Enabled());
}

} // namespace
} // namespace Zorvex::Optira::Core2Tests
