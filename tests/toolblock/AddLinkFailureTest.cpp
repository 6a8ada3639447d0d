// AddLink when the new binding cannot be built (its allocation is refused), and link edits
// whose collection has a subscriber that fails.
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
        EXPECT_EQ(f.block->Links()->Count(), c.linksAfter);
        ExpectLinksInStep(*f.block);
        ExpectRemovedLinksUnconnected(before, *f.block);
        // And the next edits work on that state.
        const std::vector<DataBindingPtr> held = LinksOf(*f.block);
        EXPECT_EQ(f.block->RemoveAllLinks(), c.linksAfter);
        ExpectRemovedLinksUnconnected(held, *f.block);
        ASSERT_TRUE(f.block->AddLink(*f.in, *f.a->ValuePin()));
        ExpectLinksInStep(*f.block);
    }
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
