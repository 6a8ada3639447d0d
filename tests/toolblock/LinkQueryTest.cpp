/*
 * Checks what a tool block answers when asked which pins a pin could be linked to, and which pins
 * a pin or a tool is already linked to. Each test builds its own LinkFixture, and answers are
 * compared as ordered lists, so order counts as much as content. A link holds a subject and a path
 * for either end; the linked-pin queries find the pin from these, and an end that cannot be found
 * shows as a null entry. Two tests append a DataBinding directly instead of calling AddLink, to
 * give the block a duplicate and a broken link.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Pins = std::vector<ToolPinPtr>;

// Both arguments are copied first, so a query passed in runs once although its result is compared
// and also described. A braced list with commas must be wrapped in parentheses by the caller, as
// in (Pins{a, b}), because the preprocessor would split it at the comma.
#define EXPECT_PINS(actual, expected)                                                                                \
    do {                                                                                                               \
        const Pins actualPins = (actual);                                                                              \
        const Pins expectedPins = (expected);                                                                          \
        EXPECT_EQ(actualPins, expectedPins) << "got " << Describe(actualPins) << ", expected " << Describe(expectedPins); \
    } while (false)

TEST(LinkQueryTest, GetLinkablePinsListsCandidatesToolByToolThenTheTerminals)
{
    LinkFixture f;
    // The disabled tool stays in the expected lists below: being switched off does not take its
    // pins out of the candidates.
    f.b->setEnabled(false);
    struct Case {
        const char* name;
        ToolPinPtr pin;
        Pins expected;
    };
    const std::vector<Case> cases = {
        {"a block input terminal",
         f.in,
         {f.a->ValuePin(), f.a->FactorPin(), f.b->ValuePin(), f.b->FactorPin(), f.probe->LevelPin(),
          f.probe->LimitPin()}},
        {"a variant input terminal feeds variants only", f.anyIn, {}},
        {"a tool output",
         f.a->ResultPin(),
         {f.b->ValuePin(), f.b->FactorPin(), f.probe->LevelPin(), f.probe->LimitPin(), f.out, f.anyOut}},
        {"a tool input",
         f.b->ValuePin(),
         {f.a->ResultPin(), f.probe->ReadingPin(), f.in}},
        {"a block output terminal: never the block's own inputs",
         f.out,
         {f.a->ResultPin(), f.b->ResultPin(), f.probe->ReadingPin()}},
        {"an image input", f.img->InputImagePin(), {}},
        {"another block's terminal", f.otherIn, {}},
        {"another block's tool pin", f.otherTool->ValuePin(), {}},
        {"a loose pin", f.loose, {}},
    };
    // Pins that do not belong to the block give an empty collection here, not an exception;
    // GetLinkedPins throws for the same pins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolPinCollectionPtr result;
        EXPECT_NO_THROW(result = f.block->GetLinkablePins(*c.pin));
        ASSERT_TRUE(result);
        EXPECT_PINS(PinsOf(result), c.expected);
    }
}

TEST(LinkQueryTest, GetLinkedPinsOfAPinFollowsLinkOrder)
{
    LinkFixture f;
    const auto nested = NewBlock("Nested");
    const auto nestedIn = AddInputTerminal(nested, "NestedIn", rttr::type::get<double>(), "P");
    const auto nestedOut = AddOutputTerminal(nested, "NestedOut", rttr::type::get<double>(), "P");
    f.block->Tools()->Add(nested);
    // The four links leaving a's result are added as Out, Limit, NestedIn, Level, which is neither
    // tool order nor terminal order, so the expected list can come from link order alone.
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.out));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.probe->LimitPin()));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *nestedIn));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.probe->LevelPin()));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*nestedOut, *f.anyOut));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->FactorPin()));

    struct Case {
        const char* name;
        ToolPinPtr pin;
        Pins expected;
    };
    // An unresolved end keeps its place in the answer. In feeds a.Value and then b.Factor, which
    // gives {null, b.Factor}: two links, two entries.
    const std::vector<Case> cases = {
        {"a source feeding four destinations", f.a->ResultPin(), {f.out, f.probe->LimitPin(), nestedIn, f.probe->LevelPin()}},
        {"a terminal feeding a plain input and a property pin: the plain input does not resolve",
         f.in, {nullptr, f.b->FactorPin()}},
        {"a terminal's source, found by its bare path", f.a->ValuePin(), {f.in}},
        {"a nested block's input terminal fed by a plain output", nestedIn, {nullptr}},
        {"a block output fed by a nested block's output terminal", f.anyOut, {nestedOut}},
        {"a plain tool output does not resolve as a source", f.out, {nullptr}},
        {"a property pin's source", f.probe->LimitPin(), {nullptr}},
        {"a pin without links", f.img->ImagePin(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*c.pin)), c.expected);
        // Passing All must give the same answer as leaving the state out.
        EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*c.pin, LinkStateConstants::All)), c.expected);
    }
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { f.block->GetLinkedPins(*f.otherIn); }),
              InvalidPinText("OtherIn"));
    EXPECT_EQ(MessageOf<InvalidOperationException>([&] { f.block->GetLinkedPins(*f.loose, LinkStateConstants::All); }),
              InvalidPinText("Loose"));
}

TEST(LinkQueryTest, TheStateFilterSelectsLinksByTheirUpdateState)
{
    LinkFixture f;
    const auto failing = ProbeTool::Create("Failing");
    // The fault makes the link's update fail when the value is written. AddLink still returns true
    // and the link stays, carrying an UpdateException; it is the second link, hence Item(1) below.
    failing->writeFault = std::make_shared<InvalidOperationException>("refused");
    f.block->Tools()->Add(failing);
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->FactorPin()));
    ASSERT_TRUE(f.block->AddLink(*f.in, *failing->LevelPin()));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.probe->LevelPin()));
    ASSERT_TRUE(f.block->Links()->Item(1)->UpdateException());

    const Pins good = {f.a->FactorPin(), f.probe->LevelPin()};
    const Pins bad = {failing->LevelPin()};
    const Pins all = {f.a->FactorPin(), failing->LevelPin(), f.probe->LevelPin()};
    struct Case {
        std::int32_t state;
        Pins fromSource;
        Pins fromFailedDestination;
    };
    // The state acts as a set of bits: 1 selects links without an update exception, 2 those with
    // one. So 3 selects both kinds, 5 (4 + 1) the same as 1, 4 and 0 nothing, and -1, with its
    // bits all set, everything.
    const std::vector<Case> cases = {
        {-1, all, {f.in}}, {1, good, {}}, {2, bad, {f.in}}, {3, all, {f.in}}, {0, {}, {}}, {4, {}, {}}, {5, good, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const auto state = static_cast<LinkStateConstants>(c.state);
        EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*f.in, state)), c.fromSource);
        EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*failing->LevelPin(), state)), c.fromFailedDestination);
        // The tool has a single link, so asking for the tool must agree with asking for its pin,
        // filter included.
        EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(failing), state)), c.fromFailedDestination);
    }
}

TEST(LinkQueryTest, GetLinkedPinsOfATool)
{
    LinkFixture f;
    const auto consumer = ProbeTool::Create("Consumer");
    f.block->Tools()->Add(consumer);
    const auto reading = f.probe->ReadingPin();
    // Two links run from In to the probe, yet In is expected once in the answer for the probe.
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.probe->LimitPin()));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.probe->LevelPin()));
    ASSERT_TRUE(f.block->AddLink(*reading, *consumer->LimitPin()));
    ASSERT_TRUE(f.block->AddLink(*reading, *f.anyOut));
    // This link touches neither the probe nor the consumer and must not show up in their answers.
    ASSERT_TRUE(f.block->AddLink(*f.out, *f.a->ResultPin()));

    // The pins feeding the inputs without repeats, then those fed by the outputs, one per link.
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(f.probe))), (Pins{f.in, consumer->LimitPin(), f.anyOut}));

    // A second link that reaches the consumer's pin, as a loaded block could hold.
    const auto twin = std::make_shared<DataBinding>(rttr::variant(IToolPtr(f.probe)), "Reading",
                                                    rttr::variant(IToolPtr(consumer)), "Limit");
    twin->FinalConstruct();
    ToolBlockTestAccess::AppendLink(*f.block, twin);
    // The fed side is not reduced to distinct pins: the twin adds a second entry for the
    // consumer's Limit. Seen from the consumer, the same two links give their common source once.
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(f.probe), LinkStateConstants::All)),
                (Pins{f.in, consumer->LimitPin(), f.anyOut, consumer->LimitPin()}));
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(consumer))), Pins{reading});

    // A tool without links, one from another block and one in no block give an empty list, where
    // the pin overload throws for a foreign pin. A null tool is an error.
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(f.img))), Pins{});
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(f.otherTool))), Pins{});
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(IToolPtr(ProbeTool::Create("Outside")))), Pins{});
    EXPECT_EQ(MessageOf<ArgumentNullException>([&] { f.block->GetLinkedPins(IToolPtr()); }), ArgNullText("tool"));
    EXPECT_EQ(MessageOf<ArgumentNullException>(
                  [&] { f.block->GetLinkedPins(IToolPtr(), LinkStateConstants::All); }),
              ArgNullText("tool"));
}

TEST(LinkQueryTest, AnEndThatNoLongerResolvesGivesAnEmptyEntry)
{
    LinkFixture f;
    const auto gone = AddOutputTerminal(f.block, "Gone");
    ASSERT_TRUE(f.block->AddLink(*f.probe->ReadingPin(), *f.out));
    ASSERT_TRUE(f.block->AddLink(*f.probe->ReadingPin(), *gone));
    // Removing the terminal leaves its link in the block, so the query still returns two entries,
    // the second one null.
    f.block->Outputs()->Remove(gone);
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*f.probe->ReadingPin())), (Pins{f.out, nullptr}));

    // The link keeps the path it was made with, so after the rename its stored path finds no pin.
    f.out->setPath("Renamed");
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*f.probe->ReadingPin())), (Pins{nullptr, nullptr}));
}

TEST(LinkQueryTest, ANullSubjectEndsTheQuery)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.probe->LevelPin()));
    // A source whose tool pointer is null, unlike a subject that exists but lacks the named pin:
    // the first throws, the second gives a null entry.
    const auto broken = std::make_shared<DataBinding>(rttr::variant(IToolPtr()), "Reading",
                                                      rttr::variant(IToolPtr(f.probe)), "Limit");
    broken->FinalConstruct();
    ToolBlockTestAccess::AppendLink(*f.block, broken);
    const std::string text = ArgNullText("subject");
    EXPECT_EQ(MessageOf<ArgumentNullException>([&] { f.block->GetLinkedPins(*f.probe->LimitPin()); }), text);
    EXPECT_EQ(MessageOf<ArgumentNullException>([&] { f.block->GetLinkedPins(IToolPtr(f.probe)); }), text);
    // Level is fed by the intact link, so the broken one in the same block does not disturb this
    // query.
    EXPECT_PINS(PinsOf(f.block->GetLinkedPins(*f.probe->LevelPin())), Pins{f.in});
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
