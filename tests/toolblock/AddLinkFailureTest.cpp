// AddLink when the new binding cannot be built (its allocation is refused), and link edits
// whose collection has a subscriber that fails.
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "toolblock/AllocationFault.hpp"
#include "toolblock/LinkIndexCheck.hpp"
#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

// The size of the one allocation that makes a binding.
std::size_t BindingAllocationSize(const rttr::variant& subject, const std::string& path)
{
    AllocationFault::StartMeasuring();
    const auto binding = std::make_shared<DataBinding>(subject, path, subject, path);
    return AllocationFault::StopMeasuring();
}

TEST(AddLinkFailureTest, ABindingThatCannotBeBuiltLeavesTheOldLink)
{
    LinkFixture f;
    ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
    const DataBindingPtr old = f.block->Links()->Item(0);
    const std::size_t size = BindingAllocationSize(rttr::variant(IToolPtr(f.a)), "Inputs.Value");
    if (size == 0) {
        GTEST_SKIP() << "a memory checker replaced operator new";
    }
    ASSERT_GE(size, sizeof(DataBinding));
    FlagLog log(*f.block);

    AllocationFault::RefuseNext(size);
    EXPECT_THROW(f.block->AddLink(*f.in, *f.b->ValuePin()), std::bad_alloc);
    ASSERT_FALSE(AllocationFault::Pending()) << "the refused allocation was made";

    ASSERT_EQ(f.block->Links()->Count(), 1);
    EXPECT_EQ(f.block->Links()->Item(0), old);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 0);
    f.RaiseOnLink(old, 0x8);
    EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1) << "the old link keeps its connection";

    // Nothing is left half done: the next AddLink replaces the old link.
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.b->ValuePin()));
    ASSERT_EQ(f.block->Links()->Count(), 1);
    EXPECT_NE(f.block->Links()->Item(0), old);
}

// After an edit that a subscriber failed or interrupted: the block holds `linksAfter` links, its
// lookups and connections agree with them, and the next edits work on that state.
void ExpectInStepAfterTheEdit(LinkFixture& f, const std::vector<DataBindingPtr>& before, int linksAfter)
{
    EXPECT_EQ(f.block->Links()->Count(), linksAfter);
    ExpectLinksInStep(*f.block);
    ExpectRemovedLinksUnconnected(before, *f.block);
    const std::vector<DataBindingPtr> held = LinksOf(*f.block);
    EXPECT_EQ(f.block->RemoveAllLinks(), linksAfter);
    ExpectRemovedLinksUnconnected(held, *f.block);
    ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
    ExpectLinksInStep(*f.block);
}

// Before the change the edit does not happen; after it, it stays. Either way the block's
// lookups and change connections agree with what the collection holds.
TEST(AddLinkFailureTest, AFailingSubscriberOfTheLinkCollectionLeavesTheBlockInStep)
{
    enum class When { Inserting, Inserted, Removing, Removed };
    const struct {
        const char* name;
        When when;
        int linksAfter;
    } cases[] = {
        {"inserting", When::Inserting, 1},
        {"inserted", When::Inserted, 2},
        {"removing", When::Removing, 1},
        {"removed", When::Removed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
        DataBindingCollection& links = ToolBlockTestAccess::Links(*f.block);
        const auto fail = [](int, const DataBindingPtr&) { throw std::runtime_error("subscriber"); };
        Plix::Event<int, const DataBindingPtr&>& event =
            c.when == When::Inserting  ? links.InsertingItemEvent()
            : c.when == When::Inserted ? links.InsertedItemEvent()
            : c.when == When::Removing ? links.RemovingItemEvent()
                                       : links.RemovedItemEvent();
        boost::signals2::scoped_connection failing = Plix::Connect(event, fail);
        const std::vector<DataBindingPtr> before = LinksOf(*f.block);
        if (c.when == When::Inserting || c.when == When::Inserted) {
            EXPECT_THROW(f.block->AddLink(*f.in, *f.a->ValuePin()), std::runtime_error);
        } else {
            EXPECT_THROW(f.block->RemoveLink(*f.a->ResultPin(), *f.b->ValuePin()), std::runtime_error);
        }
        failing.disconnect();
        ExpectInStepAfterTheEdit(f, before, c.linksAfter);
    }
}

// Clearing the links with a failing subscriber, and subscribers that edit the links through
// the block while the collection raises its events (and may fail afterwards).
TEST(AddLinkFailureTest, ASubscriberThatClearsOrEditsTheLinksLeavesTheBlockInStep)
{
    using Subscribe = std::function<boost::signals2::scoped_connection(LinkFixture&, DataBindingCollection&)>;
    const auto failing = [](Plix::Event<>& (DataBindingCollection::*event)()) -> Subscribe {
        return [event](LinkFixture&, DataBindingCollection& links) {
            return Plix::Connect((links.*event)(), [] { throw std::runtime_error("subscriber"); });
        };
    };
    // Once, on the first link the collection takes in or lets go: `edit`, then a failure when `fail`.
    const auto editing = [](bool inserted, bool fail, std::function<void(LinkFixture&)> edit) -> Subscribe {
        return [inserted, fail, edit](LinkFixture& f, DataBindingCollection& links) {
            auto done = std::make_shared<bool>(false);
            auto handler = [&f, fail, edit, done](int, const DataBindingPtr&) {
                if (*done) {
                    return;
                }
                *done = true;
                edit(f);
                if (fail) {
                    throw std::runtime_error("subscriber");
                }
            };
            return Plix::Connect(inserted ? links.InsertedItemEvent() : links.RemovedItemEvent(), handler);
        };
    };
    const auto clearAll = [](LinkFixture& f) { f.block->RemoveAllLinks(); };
    const auto addLink = [](LinkFixture& f) { f.block->AddLink(*f.b->ResultPin(), *f.out); };
    const auto add = [](LinkFixture& f) { return f.block->AddLink(*f.in, *f.a->ValuePin()); };
    const auto remove = [](LinkFixture& f) { return f.block->RemoveLink(*f.a->ResultPin(), *f.b->ValuePin()); };
    const auto removeAll = [](LinkFixture& f) { return f.block->RemoveAllLinks() > 0; };
    const struct {
        const char* name;
        Subscribe subscribe;
        std::function<bool(LinkFixture&)> edit;
        bool throws;
        int linksAfter;
    } cases[] = {
        {"clearing fails", failing(&DataBindingCollection::ClearingEvent), removeAll, true, 1},
        {"cleared fails", failing(&DataBindingCollection::ClearedEvent), removeAll, true, 0},
        {"inserted clears all, then fails", editing(true, true, clearAll), add, true, 0},
        {"inserted clears all", editing(true, false, clearAll), add, false, 0},
        {"removed adds a link, then fails", editing(false, true, addLink), remove, true, 1},
        {"removed adds a link", editing(false, false, addLink), remove, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        ASSERT_TRUE(f.block->AddLink(*f.a->ResultPin(), *f.b->ValuePin()));
        const std::vector<DataBindingPtr> before = LinksOf(*f.block);
        boost::signals2::scoped_connection subscriber = c.subscribe(f, ToolBlockTestAccess::Links(*f.block));
        if (c.throws) {
            EXPECT_THROW(c.edit(f), std::runtime_error);
        } else {
            EXPECT_NO_THROW(c.edit(f));
        }
        subscriber.disconnect();
        ExpectInStepAfterTheEdit(f, before, c.linksAfter);
    }
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
