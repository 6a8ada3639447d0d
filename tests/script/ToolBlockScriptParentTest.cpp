/*
 * Checks the link from a script to its tool block: the constructor and setParent store it, it
 * doesn't keep the block alive, and changing it neither raises a notification nor drops the
 * compilation. The tests make real blocks with NewBlock and reach Parent and setParent through the
 * access struct.
 */
#include <gtest/gtest.h>

#include <memory>

#include <optira/Framework/ToolBlock.hpp>

#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Zorvex::Optira::Framework::ToolBlock;
using Access = Impl::ToolBlockScriptTestAccess;

std::shared_ptr<ToolBlock> NewBlock()
{
    // The factory returns a variant, so the held type is checked before the pointer is taken out.
    const rttr::variant created = Zorvex::Optira::Framework::CreateToolBlock();
    EXPECT_TRUE(created.is_type<std::shared_ptr<ToolBlock>>());
    return created.get_value<std::shared_ptr<ToolBlock>>();
}

TEST(ToolBlockScriptParent, ScriptMadeForABlockHasItAsParent)
{
    const auto block = NewBlock();
    const auto script = std::make_shared<Impl::ToolBlockScript>(block);
    EXPECT_EQ(Access::Parent(*script), block);
    EXPECT_EQ(script->Name(), "UserScript");
    EXPECT_EQ(script->ScriptCompileResult(), nullptr);
}

TEST(ToolBlockScriptParent, SetParentStoresTheBlockWeaklyAndRaisesNothing)
{
    const auto first = NewBlock();
    const auto second = NewBlock();
    const auto script = std::make_shared<Impl::ToolBlockScript>(first);
    Impl::ScriptBaseTestAccess::SetResult(*script, SuccessfulResult());
    FlagRecorder recorder(*script);

    // Setting the same block again and setting another one are both tried, since neither may raise
    // anything.
    Access::setParent(*script, first);
    EXPECT_EQ(Access::Parent(*script), first);
    Access::setParent(*script, second);
    EXPECT_EQ(Access::Parent(*script), second);
    // The compilation is not touched.
    EXPECT_TRUE(script->Compiled());
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST(ToolBlockScriptParent, ParentIsEmptyOnceTheBlockIsGone)
{
    auto block = NewBlock();
    const auto script = std::make_shared<Impl::ToolBlockScript>(block);
    // This is the only owner, so reset destroys the block and the script's weak reference yields
    // null. Setting null afterwards must be accepted too.
    block.reset();
    EXPECT_EQ(Access::Parent(*script), nullptr);
    Access::setParent(*script, nullptr);
    EXPECT_EQ(Access::Parent(*script), nullptr);
}

} // namespace
