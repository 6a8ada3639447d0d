// AddLink when the new binding cannot be built: its allocation is refused.
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "toolblock/AllocationFault.hpp"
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

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
