// Loaded and copied tool blocks whose scripts had compiled are compiled again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <optira/Core/RunStatus.hpp>
#include <optira/Core/Tools.hpp>

#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlock.hpp>

#include "script/ScriptTestSupport.hpp"
#include "scriptrun/ScriptRunSupport.hpp"

namespace {

using namespace ScriptTest;
using Zorvex::Optira::ToolResultConstants;
using Zorvex::Optira::Framework::ToolBlock;
using Zorvex::Optira::Tools::ResultTool;

class ScriptBlockCopyTest : public ScriptRunTest::ScriptEnvironmentTest {};

TEST_F(ScriptBlockCopyTest, LoadsAndCopiesOfACompiledBlockAreCompiledWithObjectsOfTheirOwn)
{
    const auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
    // The tool is there to be counted: its RunCount shows later which block's tools a script has
    // run.
    block->Tools()->Add(ResultTool::Create());
    // A text of this test's own: the compile cache outlives the test's folder.
    block->Script()->setSource(Impl::GetDefaultScriptSource(Impl::ScriptLanguageConstants::CSharp) + "// " + tmpDir_ +
                               "\n");
    block->Script()->Compile();
    ASSERT_TRUE(block->Script()->Compiled()) << block->Script()->ScriptCompileResult()->ToString();
    // Kept to compare by pointer: a loaded or copied block must hold this very result, not an
    // equal one from a second build.
    const auto compiled = block->Script()->ScriptCompileResult();

    for (const auto& [name, make] : ScriptRunTest::LoadedAndCopied(block)) {
        SCOPED_TRACE(name);
        const auto other = make();
        ASSERT_NE(other, nullptr);
        const auto& script = *other->Script();
        // Nothing here calls Compile on `other`; loading or copying must have done it already.
        ASSERT_TRUE(script.Compiled());
        // Answered by the compile cache.
        EXPECT_EQ(script.ScriptCompileResult(), compiled);
        // The compile result is shared, but the entry points and the managed object belong to each
        // script and must have been bound anew.
        for (const auto entryPoint : Impl::ToolBlockScriptTestAccess::EntryPoints(script)) {
            EXPECT_NE(entryPoint, nullptr);
        }
        EXPECT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(script), nullptr);
        EXPECT_NE(Impl::ToolBlockScriptTestAccess::ScriptObject(script),
                  Impl::ToolBlockScriptTestAccess::ScriptObject(*block->Script()));
        // The script must point to its new block. With the old parent it would run the original's
        // tools.
        EXPECT_EQ(Impl::ToolBlockScriptTestAccess::Parent(script), other);

        // The default script runs the tools of its own block.
        other->Run();
        EXPECT_EQ(other->RunStatus()->Result(), ToolResultConstants::Accept) << other->RunStatus()->Message();
        const auto tool = std::dynamic_pointer_cast<ResultTool>(other->Tools()->Item(0));
        ASSERT_NE(tool, nullptr);
        // Each `other` is new and runs once, so its tool counts exactly one.
        EXPECT_EQ(tool->RunCount(), 1);
    }
    const auto original = std::dynamic_pointer_cast<ResultTool>(block->Tools()->Item(0));
    // Stays at 0 although the loop ran several blocks: a script still tied to the original would
    // have raised this count.
    EXPECT_EQ(original->RunCount(), 0);
}

} // namespace
