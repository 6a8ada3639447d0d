/*
 * Checks how a block makes and removes links between pins: which pairs it accepts, what a stored
 * link holds, and what is left after a removal. A test sets up links on a LinkFixture's block,
 * starts a FlagLog on that block, makes the edit, then compares the returned value or exception
 * text, the Links collection and the logged SfLinks flags. The moment the log starts matters,
 * because links added earlier must not count; Clear separates the later steps of a test.
 * RaiseOnLink probes the connection between the block and a given link: if the block still
 * listens, the raised flag comes back as SfLinks.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/RttrUtils.hpp>

#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

// The bit on a binding that the block turns into its own SfLinks. Raising it by hand tests the
// connection without changing the link.
constexpr std::int64_t kBindingUpdateFlag = 0x8;

std::string TypeName(const ToolPinPtr& pin) { return pin->Type()->Name(); }

// The pins are named in the order they were passed to the call, not source before destination, so
// swapping the arguments changes the expected text.
std::string IncompatibleText(const ToolPinPtr& first, const ToolPinPtr& second)
{
    return "Cannot link incompatible PinTypes: " + first->Name() + " has PinType " + TypeName(first) + ", and " +
           second->Name() + " has PinType " + TypeName(second);
}

TEST(LinkEditingTest, CanLink)
{
    // One fixture serves the whole table. That works because CanLink adds nothing and the refused
    // AddLink calls leave the links alone; adding an accepted pair here would change the state
    // that later cases start from.
    LinkFixture f;
    const std::string sameTool = "Cannot link 2 ToolPins that are owned by the same tool";
    struct Case {
        const char* name;
        ToolPinPtr first;
        ToolPinPtr second;
        std::string refusal; // empty: the pair may be linked, in either order
    };
    // When both pins have the same role, the message names the second argument: InName with Result
    // reports Result, and Result with InName reports InName. A pin from outside the block is the
    // one named, whether it comes first or second. Two terminals of this block count as pins of
    // the same tool, so that pair gets the same-tool text.
    const std::vector<Case> cases = {
        {"terminal to tool input", f.in, f.a->ValuePin(), ""},
        {"tool output to tool input", f.a->ResultPin(), f.b->ValuePin(), ""},
        {"tool output to terminal", f.a->ResultPin(), f.out, ""},
        {"terminal to property pin", f.in, f.a->FactorPin(), ""},
        {"property pin to variant terminal", f.probe->ReadingPin(), f.anyOut, ""},
        {"terminal to terminal", f.in, f.out, sameTool},
        {"terminal to terminal, destination first", f.out, f.in, sameTool},
        {"a tool's output to its own input", f.a->ResultPin(), f.a->ValuePin(), sameTool},
        {"two sources name the second", f.in, f.a->ResultPin(), InvalidPinText("Result")},
        {"two sources, other order", f.a->ResultPin(), f.in, InvalidPinText("InName")},
        {"two destinations name the second", f.out, f.b->ValuePin(), InvalidPinText("Value")},
        {"two destinations, other order", f.b->ValuePin(), f.out, InvalidPinText("OutName")},
        {"another block's terminal first", f.otherIn, f.b->ValuePin(), InvalidPinText("OtherIn")},
        {"another block's tool pin first", f.otherTool->ResultPin(), f.out, InvalidPinText("Result")},
        {"another block's terminal second", f.in, f.otherOut, InvalidPinText("OtherOut")},
        {"a loose pin first", f.loose, f.in, InvalidPinText("Loose")},
        {"incompatible types", f.a->ResultPin(), f.img->InputImagePin(),
         IncompatibleText(f.a->ResultPin(), f.img->InputImagePin())},
        {"incompatible types, destination first", f.img->InputImagePin(), f.a->ResultPin(),
         IncompatibleText(f.img->InputImagePin(), f.a->ResultPin())},
        // The type check takes the source's type first in both orders.
        {"variant source into a number", f.anyIn, f.a->ValuePin(), IncompatibleText(f.anyIn, f.a->ValuePin())},
        {"variant source into a number, destination first", f.a->ValuePin(), f.anyIn,
         IncompatibleText(f.a->ValuePin(), f.anyIn)},
        {"a number into a variant, destination first", f.anyOut, f.b->ResultPin(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int links = f.block->Links()->Count();
        // An accepted pair must give true in both orders, and the last argument, which chooses
        // between throwing and returning false, must make no difference.
        if (c.refusal.empty()) {
            EXPECT_TRUE(f.block->CanLink(*c.first, *c.second, false));
            EXPECT_TRUE(f.block->CanLink(*c.first, *c.second, true));
            EXPECT_TRUE(f.block->CanLink(*c.second, *c.first, false));
            EXPECT_TRUE(f.block->CanLink(*c.second, *c.first, true));
            continue;
        }
        // Starts as true so that a call that throws before assigning also fails the check below.
        bool answer = true;
        EXPECT_NO_THROW(answer = f.block->CanLink(*c.first, *c.second, false));
        EXPECT_FALSE(answer);
        EXPECT_EQ(MessageOf<InvalidOperationException>([&] { f.block->CanLink(*c.first, *c.second, true); }),
                  c.refusal);
        // AddLink has to refuse with the same text as CanLink with its last argument true, so the
        // two cannot drift apart unnoticed.
        EXPECT_EQ(MessageOf<InvalidOperationException>([&] { f.block->AddLink(*c.first, *c.second); }), c.refusal);
        EXPECT_EQ(f.block->Links()->Count(), links);
    }
}

// Pins down the stored form of a link: the subject object, the type it is held as, and the path
// from that subject to the pin. Both argument orders must store the same direction.
TEST(LinkEditingTest, TheSubjectAndPathALinkStoresForEachPinRole)
{
    enum class Kind { Tool, Terminals };
    // The pin and subject are functions of the fixture, not stored pointers, because each run
    // builds a new LinkFixture and a pointer kept in the table would belong to another one.
    struct End {
        std::function<ToolPinPtr(LinkFixture&)> pin;
        std::function<rttr::variant(LinkFixture&)> subject;
        Kind kind;
        std::string path;
    };
    const auto inputs = [](LinkFixture& f) { return rttr::variant(f.block->Inputs()); };
    const auto outputs = [](LinkFixture& f) { return rttr::variant(f.block->Outputs()); };
    // The cast to IToolPtr matters: an rttr variant remembers the type it was given, and heldAs
    // below asks for exactly that type rather than the concrete tool's pointer.
    const auto toolA = [](LinkFixture& f) { return rttr::variant(IToolPtr(f.a)); };
    const auto toolB = [](LinkFixture& f) { return rttr::variant(IToolPtr(f.b)); };
    const auto nested = [](LinkFixture& f) { return rttr::variant(f.block->Tools()->ItemByKey("Nested")); };
    // The lookup waits until the call because the nested block is added inside the loop. Its input
    // and output terminals are both called P, so the flag chooses the collection to search.
    const auto nestedPin = [](LinkFixture& f, bool input) {
        const auto block = std::dynamic_pointer_cast<ToolBlock>(f.block->Tools()->ItemByKey("Nested"));
        return (input ? block->Inputs() : block->Outputs())->ItemByKey("P");
    };
    const End in{[](LinkFixture& f) { return f.in; }, inputs, Kind::Terminals, "InPath"};
    const End out{[](LinkFixture& f) { return f.out; }, outputs, Kind::Terminals, "OutPath"};
    struct Case {
        const char* name;
        End source;
        End destination;
    };
    // The path depends on the pin's role. A tool input gets a prefix, as in Inputs.Value, while a
    // property pin is stored bare, as in Factor. The block's own terminal uses the terminal
    // collection as its subject and the terminal's path alone. A nested block is treated like any
    // other tool here, so its terminal becomes Inputs.P or Outputs.P with the block as subject.
    const std::vector<Case> cases = {
        {"terminal to a tool input", in, {[](LinkFixture& f) { return f.a->ValuePin(); }, toolA, Kind::Tool, "Inputs.Value"}},
        {"tool output to a terminal", {[](LinkFixture& f) { return f.a->ResultPin(); }, toolA, Kind::Tool, "Outputs.Result"}, out},
        {"terminal to a property pin", in, {[](LinkFixture& f) { return f.a->FactorPin(); }, toolA, Kind::Tool, "Factor"}},
        {"property pin to a tool input",
         {[](LinkFixture& f) { return f.probe->ReadingPin(); },
          [](LinkFixture& f) { return rttr::variant(IToolPtr(f.probe)); }, Kind::Tool, "Reading"},
         {[](LinkFixture& f) { return f.b->ValuePin(); }, toolB, Kind::Tool, "Inputs.Value"}},
        {"tool output to a nested block's input terminal",
         {[](LinkFixture& f) { return f.a->ResultPin(); }, toolA, Kind::Tool, "Outputs.Result"},
         {[=](LinkFixture& f) { return nestedPin(f, true); }, nested, Kind::Tool, "Inputs.P"}},
        {"a nested block's output terminal to a terminal",
         {[=](LinkFixture& f) { return nestedPin(f, false); }, nested, Kind::Tool, "Outputs.P"}, out},
    };
    for (const Case& c : cases) {
        for (const bool sourceFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (sourceFirst ? "" : ", destination first"));
            LinkFixture f;
            // The nested block must be in the tool collection before the pins and subjects are
            // fetched, since those functions find it there by key.
            const auto block = NewBlock("Nested");
            AddInputTerminal(block, "P");
            AddOutputTerminal(block, "P");
            f.block->Tools()->Add(block);

            const ToolPinPtr source = c.source.pin(f);
            const ToolPinPtr destination = c.destination.pin(f);
            ASSERT_TRUE(sourceFirst ? f.block->AddLink(*source, *destination)
                                    : f.block->AddLink(*destination, *source));
            ASSERT_EQ(f.block->Links()->Count(), 1);
            const DataBindingPtr link = f.block->Links()->Item(0);
            EXPECT_EQ(link->SourcePath(), c.source.path);
            EXPECT_EQ(link->DestinationPath(), c.destination.path);
            EXPECT_TRUE(RttrUtils::VariantEqual(link->Source(), c.source.subject(f)));
            EXPECT_TRUE(RttrUtils::VariantEqual(link->Destination(), c.destination.subject(f)));
            // Checks the held type apart from the value comparison above, because code that reads
            // the link back has to know which pointer type to ask the variant for.
            const auto heldAs = [](const rttr::variant& subject, Kind kind) {
                return kind == Kind::Tool ? subject.is_type<IToolPtr>()
                                          : subject.is_type<ToolPinTrackingCollectionPtr>();
            };
            EXPECT_TRUE(heldAs(link->Source(), c.source.kind)) << link->Source().get_type().get_name();
            EXPECT_TRUE(heldAs(link->Destination(), c.destination.kind))
                << link->Destination().get_type().get_name();
            // A path that did not resolve would leave its exception on the binding, so this shows
            // that the stored subject and path really lead to the pins.
            EXPECT_FALSE(link->UpdateException()) << link->UpdateException()->Message();
        }
    }
}

// A destination takes one link at a time, so adding a second one swaps out the first. A source has
// no such limit; other tests here feed several destinations from one pin.
TEST(LinkEditingTest, AddLinkReplacesTheLinkIntoADestination)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    const DataBindingPtr old = f.block->Links()->Item(0);
    // Started after the first AddLink, so that the count of 2 below covers the replacement alone.
    FlagLog log(*f.block);

    // The destination is passed first and the source is a different pin, so the old link has to be
    // found by its destination, not by argument position or by matching both ends.
    ASSERT_TRUE(f.block->AddLink(*f.b->ValuePin(), *f.in));
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 2) << "one removal, one addition";
    ASSERT_EQ(f.block->Links()->Count(), 1);
    const DataBindingPtr replacement = f.block->Links()->Item(0);
    EXPECT_NE(replacement, old);
    EXPECT_TRUE(RttrUtils::VariantEqual(replacement->Source(), rttr::variant(f.block->Inputs())));

    log.Clear();
    // The local pointer keeps the replaced link alive, which makes it possible to raise a flag on
    // it and see that the block no longer listens.
    f.RaiseOnLink(old, kBindingUpdateFlag);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 0) << "the old link's connection is gone";
    f.RaiseOnLink(replacement, kBindingUpdateFlag);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);

    log.Clear();
    // Linking the same pair again is not skipped: it counts as one removal and one addition,
    // giving 2 flags, and still ends with a single link.
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->ValuePin()));
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 2);
    EXPECT_EQ(f.block->Links()->Count(), 1) << "the same pair twice leaves one link";
}

// The new binding carries its value while the old link is still there.
TEST(LinkEditingTest, AddLinkBuildsTheNewBindingBeforeRemovingTheOldLink)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    const DataBindingPtr old = f.block->Links()->Item(0);
    // Set before the second link exists, so 7.0 can reach the destination only through the new
    // binding.
    f.in->setValue(7.0);
    std::vector<DataBindingPtr> linksSeen;
    // Declared after linksSeen and the fixture, so it disconnects before either of them is
    // destroyed.
    const boost::signals2::scoped_connection watch =
        Plix::Connect(f.b->ValuePin()->ChangedEvent(), [&](const ChangedEventArgsPtr& args) {
            if (args->HasFlags(ToolPin::SfValue)) {
                // Copies the links as they stand while the value is arriving. Looking after
                // AddLink returns would be too late, since the swap is finished by then.
                linksSeen.assign(f.block->Links()->begin(), f.block->Links()->end());
            }
        });
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->ValuePin()));
    // The list held just the old link when the value arrived: the old one was not yet removed and
    // the new one not yet added. Reversing the steps inside AddLink would change this list.
    EXPECT_EQ(linksSeen, std::vector<DataBindingPtr>{old});
    EXPECT_EQ(f.b->ValuePin()->Value().get_value<double>(), 7.0);
}

TEST(LinkEditingTest, OnlyABindingsFlagEightIsForwarded)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    const DataBindingPtr link = f.block->Links()->Item(0);
    FlagLog log(*f.block);

    // The value still travels through the binding, but the block must stay silent, or each new
    // value would look like an edit of the links.
    f.in->setValue(3.0);
    EXPECT_EQ(f.a->ValuePin()->Value().get_value<double>(), 3.0);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 0) << "a carried value is no link change";

    // After the rename the link's stored path finds nothing, so Update fails. The failure is kept
    // on the binding instead of being thrown, and the rename and Update together log exactly one
    // SfLinks.
    f.in->setPath("Gone");
    link->Update();
    ASSERT_TRUE(link->UpdateException());
    EXPECT_EQ(log.flags, std::vector<std::int64_t>{ToolBlock::SfLinks});

    log.Clear();
    // Single bits other than 0x8; none of them may reach the block's listeners.
    for (const std::int64_t flags : {0x1, 0x2, 0x4, 0x10, 0x80}) {
        f.RaiseOnLink(link, flags);
    }
    EXPECT_TRUE(log.flags.empty());
    // 0xC is 0x8 plus 0x4, so the block has to test for the bit and not compare the whole value.
    // The extra 0x4 must not be passed on either.
    f.RaiseOnLink(link, 0xC);
    EXPECT_EQ(log.flags, std::vector<std::int64_t>{ToolBlock::SfLinks});
}

// RemoveLink answers false for a pair it cannot find, even when the pins belong to another block
// or to none. RemoveLinks for a pin differs: it throws for such pins.
TEST(LinkEditingTest, RemoveLink)
{
    struct Case {
        const char* name;
        std::function<ToolPinPtr(LinkFixture&)> first;
        std::function<ToolPinPtr(LinkFixture&)> second;
        bool removed;
    };
    // In the case of linked pins of other links, both pins have a link but not to each other:
    // InName feeds a's Value, and b's Value is fed by a's Result. Matching just one end would
    // wrongly remove something.
    const std::vector<Case> cases = {
        {"source first", [](LinkFixture& f) { return f.a->ResultPin(); }, [](LinkFixture& f) { return f.b->ValuePin(); }, true},
        {"destination first", [](LinkFixture& f) { return f.b->ValuePin(); }, [](LinkFixture& f) { return f.a->ResultPin(); }, true},
        {"a terminal's link", [](LinkFixture& f) { return f.out; }, [](LinkFixture& f) { return f.b->ResultPin(); }, true},
        {"valid pins without a link", [](LinkFixture& f) { return f.in; }, [](LinkFixture& f) { return f.b->FactorPin(); }, false},
        {"linked pins of other links", [](LinkFixture& f) { return f.in; }, [](LinkFixture& f) { return f.b->ValuePin(); }, false},
        {"two sources", [](LinkFixture& f) { return f.in; }, [](LinkFixture& f) { return f.a->ResultPin(); }, false},
        {"pins of no role", [](LinkFixture& f) { return f.loose; }, [](LinkFixture& f) { return f.otherIn; }, false},
        {"another block's pins", [](LinkFixture& f) { return f.otherIn; }, [](LinkFixture& f) { return f.otherTool->ValuePin(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
        ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
        ASSERT_TRUE(f.block->AddLink(*f.b->ResultPin(), *f.out));
        FlagLog log(*f.block);
        // Starts as the opposite of the expected answer, so a call that throws without assigning
        // fails the comparison too.
        bool removed = !c.removed;
        EXPECT_NO_THROW(removed = f.block->RemoveLink(*c.first(f), *c.second(f)));
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(log.Count(ToolBlock::SfLinks), c.removed ? 1 : 0);
        EXPECT_EQ(f.block->Links()->Count(), c.removed ? 2 : 3);
    }
}

// After a middle link goes, each remaining link keeps its own connection.
TEST(LinkEditingTest, RemovingAMiddleLinkKeepsTheConnectionsAligned)
{
    struct Case {
        const char* name;
        // Returns a count so that all the ways of removing share one check; the first case turns
        // RemoveLink's bool into 1 or 0.
        std::function<int(LinkFixture&)> remove;
    };
    // Each case removes the link from a's Result to b's Value, which was added second of three, so
    // a link remains on either side of the gap.
    const std::vector<Case> cases = {
        {"RemoveLink", [](LinkFixture& f) { return f.block->RemoveLink(*f.b->ValuePin(), *f.a->ResultPin()) ? 1 : 0; }},
        {"RemoveLinks of the destination", [](LinkFixture& f) { return f.block->RemoveLinks(*f.b->ValuePin()); }},
        {"RemoveLinks of the source", [](LinkFixture& f) { return f.block->RemoveLinks(*f.a->ResultPin()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
        ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
        ASSERT_TRUE(f.block->AddLink(*f.b->ResultPin(), *f.out));
        // These copies keep the removed link alive and preserve the original numbering for the
        // loop below.
        const std::vector<DataBindingPtr> links(f.block->Links()->begin(), f.block->Links()->end());
        EXPECT_EQ(c.remove(f), 1);
        EXPECT_EQ(std::vector<DataBindingPtr>(f.block->Links()->begin(), f.block->Links()->end()),
                  (std::vector<DataBindingPtr>{links[0], links[2]}));
        // The index refers to the list before removal. Link 1 must be silent while links 0 and 2
        // each give one flag. If the block dropped the wrong connection, say the last one, link 1
        // would still be heard and link 2 would not.
        for (const int i : {0, 1, 2}) {
            SCOPED_TRACE(i);
            FlagLog log(*f.block);
            f.RaiseOnLink(links[i], kBindingUpdateFlag);
            EXPECT_EQ(log.Count(ToolBlock::SfLinks), i == 1 ? 0 : 1);
        }
    }
}

TEST(LinkEditingTest, RemoveLinksOfAPin)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.out));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.probe->LevelPin()));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->FactorPin()));
    // Index 4 is the link from the terminal to b's Factor, the last one added above.
    const DataBindingPtr kept = f.block->Links()->Item(4);
    FlagLog log(*f.block);

    // Three links leave Result, yet the block reports them with one flag. The link into a's Value
    // stays, because the match is on the pin and not on its tool.
    EXPECT_EQ(f.block->RemoveLinks(*f.a->ResultPin()), 3);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);
    EXPECT_EQ(f.block->Links()->Count(), 2);

    log.Clear();
    EXPECT_EQ(f.block->RemoveLinks(*f.b->FactorPin()), 1) << "a destination's incoming link";
    EXPECT_EQ(f.block->Links()->Count(), 1);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);
    // The local pointer must be the sole owner by now; a higher count would mean that the block or
    // its connection still holds the removed link.
    EXPECT_EQ(kept.use_count(), 1) << "the removed link is not held any more";

    log.Clear();
    // The link into this terminal already went with Result's links, so nothing is left to remove
    // and no flag may be raised.
    EXPECT_EQ(f.block->RemoveLinks(*f.out), 0);
    EXPECT_EQ(f.block->RemoveLinks(*f.img->ImagePin()), 0);
    EXPECT_TRUE(log.flags.empty());

    EXPECT_EQ(f.block->RemoveLinks(*f.in), 1) << "a terminal's outgoing link";
    EXPECT_EQ(f.block->Links()->Count(), 0);

    for (const ToolPinPtr& foreign : {f.otherIn, f.otherTool->ValuePin(), f.loose}) {
        EXPECT_EQ(MessageOf<InvalidOperationException>([&] { f.block->RemoveLinks(*foreign); }),
                  InvalidPinText(foreign->Name()));
    }
}

TEST(LinkEditingTest, RemoveLinksOfAToolCountsTheLinksAndLeavesThem)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->FactorPin()));
    ASSERT_TRUE(f.block->AddLink(*f.b->ResultPin(), *f.out));
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    FlagLog log(*f.block);

    // Three of the four links touch b: two arrive at Value and Factor, and one leaves Result. The
    // link into a's Value is not counted. One flag covers the call.
    EXPECT_EQ(f.block->RemoveLinks(IToolPtr(f.b)), 3);
    EXPECT_EQ(log.flags, std::vector<std::int64_t>{ToolBlock::SfLinks});
    ASSERT_EQ(f.block->Links()->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        log.Clear();
        f.RaiseOnLink(f.block->Links()->Item(i), kBindingUpdateFlag);
        EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1) << "its connection stays";
    }

    log.Clear();
    // A tool without links and tools that are not in this block all give 0 with no flag, whereas
    // the pin overload throws for foreign pins. Only a null tool is refused.
    EXPECT_EQ(f.block->RemoveLinks(IToolPtr(f.img)), 0);
    EXPECT_EQ(f.block->RemoveLinks(IToolPtr(Tools::ScaleTool::Create())), 0) << "a tool outside the block";
    EXPECT_EQ(f.block->RemoveLinks(IToolPtr(f.otherTool)), 0);
    EXPECT_TRUE(log.flags.empty());

    EXPECT_EQ(MessageOf<ArgumentNullException>([&] { f.block->RemoveLinks(IToolPtr()); }), ArgNullText("tool"));
}

TEST(LinkEditingTest, RemoveAllLinks)
{
    LinkFixture f;
    {
        // The inner scope ends this log before the links below are added. An already empty block
        // gives 0 and raises nothing.
        FlagLog log(*f.block);
        EXPECT_EQ(f.block->RemoveAllLinks(), 0);
        EXPECT_TRUE(log.flags.empty());
    }
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    ASSERT_TRUE(f.block->AddLink(*f.b->ResultPin(), *f.out));
    const std::vector<DataBindingPtr> links(f.block->Links()->begin(), f.block->Links()->end());
    FlagLog log(*f.block);

    EXPECT_EQ(f.block->RemoveAllLinks(), 3);
    EXPECT_EQ(f.block->Links()->Count(), 0);
    // One flag for the whole call, not one per link.
    EXPECT_EQ(log.flags, std::vector<std::int64_t>{ToolBlock::SfLinks});
    log.Clear();
    for (const auto& link : links) {
        f.RaiseOnLink(link, kBindingUpdateFlag);
    }
    EXPECT_TRUE(log.flags.empty()) << "every connection is gone";

    // A link made afterwards has its own connection.
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->FactorPin()));
    // Drops the flag raised by AddLink itself, so the count of 1 comes from the raised binding
    // flag.
    log.Clear();
    f.RaiseOnLink(f.block->Links()->Item(0), kBindingUpdateFlag);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1);
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
