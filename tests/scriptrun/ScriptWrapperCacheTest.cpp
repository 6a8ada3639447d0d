// What a script reads through MyToolBlock follows the block between runs, whatever the
// bridge keeps from one run to the next.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <plix/Interop/InstanceData.hpp>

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

// Members every script of these tests has.
const char* const kCommonMembers = R"(
        public void ModifyLastRunRecord(Zorvex.Optira.Record lastRecord)
        {
        }

        public void Initialize()
        {
        }
)";

// Lists the block's tools as "name:result;" after running them; keeps what it read in
// statics (shared by every script object of the assembly) for later runs to probe.
const char* const kListingRun = R"(
        private static Zorvex.Optira.Framework.ToolBlock keptBlock;
        private static ToolCollection keptTools;
        private static ITool keptTool;

        private static string Probe(Func<string> read)
        {
            try
            {
                return read();
            }
            catch (InvalidOperationException)
            {
                return "gone";
            }
        }

        public bool Run(ref string message, ref ToolResultConstants result)
        {
            string text = "";
            if (keptBlock != null)
            {
                text = "kept block " + Probe(() => keptBlock.Name) + ", tools " +
                    Probe(() => keptTools.Count.ToString()) + ", tool " + Probe(() => keptTool.Name) +
                    (ReferenceEquals(keptTools, MyToolBlock.Tools) ? ", same tools" : "") + "; ";
            }
            foreach (ITool tool in MyToolBlock.Tools)
            {
                tool.Run();
                text += tool.Name + ":" + tool.RunStatus.Result + ";";
            }
            if (message == "keep")
            {
                keptBlock = MyToolBlock;
                keptTools = MyToolBlock.Tools;
                keptTool = keptTools.Count > 0 ? keptTools[0] : null;
            }
            message = text;
            return false;
        }
)";

std::shared_ptr<ResultTool> Tool(const std::string& name, ToolResultConstants result = ToolResultConstants::Accept)
{
    auto tool = ResultTool::Create();
    tool->setName(name);
    tool->setResult(result);
    return tool;
}

class ScriptWrapperCacheTest : public ScriptRunTest::ScriptEnvironmentTest {
protected:
    std::shared_ptr<ToolBlock> NewBlock(const std::string& name)
    {
        auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
        block->setName(name);
        return block;
    }

    // Compiles the common members with `run` (by default the listing script); one text, and so
    // one assembly, for every block of a test that passes the same `run` and `tag`.
    void Compile(const std::shared_ptr<ToolBlock>& block, const std::string& run = kListingRun,
                 const std::string& tag = "")
    {
        block->Script()->setSource(Impl::SpliceUserScript(kCommonMembers + run) + "// " + tmpDir_ + tag + "\n");
        block->Script()->Compile();
        ASSERT_TRUE(block->Script()->Compiled()) << block->Script()->ScriptCompileResult()->ToString();
    }

    // Runs the block with `message` handed to the script; returns what the script answered.
    static std::string Listing(const std::shared_ptr<ToolBlock>& block, const std::string& message = "")
    {
        std::string text = message;
        ToolResultConstants result = ToolResultConstants::Accept;
        Impl::ToolBlockScriptTestAccess::Run(*block->Script(), text, result);
        return text;
    }
};

TEST_F(ScriptWrapperCacheTest, ToolsAddedRemovedOrReplacedBetweenRunsAreSeen)
{
    const auto block = NewBlock("Block");
    block->Tools()->Add(Tool("A"));
    block->Tools()->Add(Tool("B", ToolResultConstants::Warning));
    Compile(block);
    EXPECT_EQ(Listing(block), "A:Accept;B:Warning;");

    const struct {
        const char* change;
        std::function<void()> apply;
        const char* listing;
    } steps[] = {
        {"added", [&] { block->Tools()->Add(Tool("C", ToolResultConstants::Reject)); }, "A:Accept;B:Warning;C:Reject;"},
        {"removed", [&] { block->Tools()->RemoveAt(0); }, "B:Warning;C:Reject;"},
        // The old tool goes; a new one may take its address.
        {"replaced",
         [&] {
             block->Tools()->RemoveAt(0);
             block->Tools()->Insert(0, Tool("D", ToolResultConstants::Error));
         },
         "D:Error;C:Reject;"},
        {"renamed", [&] { block->Tools()->Item(1)->setName("E"); }, "D:Error;E:Reject;"},
        {"result changed",
         [&] { std::dynamic_pointer_cast<ResultTool>(block->Tools()->Item(0))->setResult(ToolResultConstants::Accept); },
         "D:Accept;E:Reject;"},
        {"emptied", [&] { block->Tools()->Clear(); }, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        EXPECT_EQ(Listing(block), step.listing);
        EXPECT_EQ(Listing(block), step.listing) << "a second run reads the same";
    }
}

TEST_F(ScriptWrapperCacheTest, CopiesAndLoadsOfARunBlockReadTheirOwnTools)
{
    const auto block = NewBlock("Block");
    block->Tools()->Add(Tool("A"));
    Compile(block);
    ASSERT_EQ(Listing(block), "A:Accept;");

    for (const auto& [name, make] : ScriptRunTest::LoadedAndCopied(block)) {
        SCOPED_TRACE(name);
        const auto other = make();
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(other->Script()->Compiled());
        other->Tools()->Item(0)->setName("Other");
        other->Tools()->Add(Tool("Added"));
        EXPECT_EQ(Listing(other), "Other:Accept;Added:Accept;");
        EXPECT_EQ(Listing(block), "A:Accept;") << "the original reads its own tools";
        EXPECT_EQ(Listing(other), "Other:Accept;Added:Accept;");
    }
}

TEST_F(ScriptWrapperCacheTest, WrappersOfAnOldScriptObjectDoNotReachTheNewOne)
{
    const auto block = NewBlock("Block");
    block->Tools()->Add(Tool("A"));
    Compile(block);
    ASSERT_EQ(Listing(block, "keep"), "A:Accept;");
    EXPECT_EQ(Listing(block), "kept block Block, tools 1, tool A, same tools; A:Accept;");

    // A compile (answered by the cache) replaces the managed object: what the old one kept
    // lets its objects go and is not what the new one reads.
    block->Script()->Compile();
    ASSERT_TRUE(block->Script()->Compiled());
    EXPECT_EQ(Listing(block), "kept block gone, tools gone, tool gone; A:Accept;");
}

TEST_F(ScriptWrapperCacheTest, WrappersKeptPastTheirBlockFindNoBlock)
{
    auto block = NewBlock("Gone");
    block->Tools()->Add(Tool("A"));
    Compile(block);
    ASSERT_EQ(Listing(block, "keep"), "A:Accept;");
    const std::weak_ptr<ToolBlock> watch = block;
    const std::weak_ptr<Zorvex::Optira::ITool> tool = block->Tools()->Item(0);
    block.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(tool.expired()) << "the kept wrappers do not keep the block's tools";

    // Another block with the same assembly probes what the first one kept.
    const auto other = NewBlock("Other");
    Compile(other);
    EXPECT_EQ(Listing(other), "kept block gone, tools gone, tool gone; ");
}

// A status read before its tool ran again keeps what it stood for.
TEST_F(ScriptWrapperCacheTest, RunStatusesKeptAcrossRunsKeepTheirValues)
{
    const auto block = NewBlock("Block");
    const auto tool = Tool("A");
    tool->setMessage("first");
    block->Tools()->Add(tool);
    const std::string members = R"(
        private static IRunStatus kept;

        public bool Run(ref string message, ref ToolResultConstants result)
        {
            ITool tool = MyToolBlock.Tools[0];
            tool.Run();
            IRunStatus now = tool.RunStatus;
            if (kept == null)
            {
                kept = now;
                message = "kept";
                return false;
            }
            message = kept.Result + " " + kept.Message + " " + ((Zorvex.Optira.RunStatus)kept).ProcessingTime.ToString("F0") +
                " " + kept.ToString() + " / " + now.Result + " " + now.Message + " " + ReferenceEquals(now, tool.RunStatus) +
                " " + kept.Equals(kept) + " " + kept.Equals(now);
            return false;
        }
)";
    ASSERT_NO_FATAL_FAILURE(Compile(block, members, " status"));
    ASSERT_EQ(Listing(block), "kept");
    const std::string statusText = tool->RunStatus()->ToString();
    tool->setResult(ToolResultConstants::Reject);
    tool->setMessage("second");
    EXPECT_EQ(Listing(block), "Accept first 0 " + statusText + " / Reject second True True False");
}

// Each run finds its own script object, also when blocks of one assembly take turns on a
// thread and when a thread that ran a destroyed block's object runs a newer block.
TEST_F(ScriptWrapperCacheTest, EachRunReachesTheScriptObjectOfItsBlock)
{
    auto first = NewBlock("First");
    first->Tools()->Add(Tool("A"));
    Compile(first);
    const auto second = NewBlock("Second");
    second->Tools()->Add(Tool("B", ToolResultConstants::Warning));
    Compile(second);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(Listing(first), "A:Accept;");
        EXPECT_EQ(Listing(second), "B:Warning;");
    }

    // A worker runs the first block, then (same thread) the block made after it was destroyed.
    std::promise<std::shared_ptr<ToolBlock>> next;
    std::promise<void> ranFirst;
    std::string before;
    std::string after;
    std::thread worker([&] {
        try {
            before = Listing(first);
        } catch (const std::exception& error) {
            before = error.what();
        }
        ranFirst.set_value();
        const auto block = next.get_future().get();
        try {
            after = Listing(block);
        } catch (const std::exception& error) {
            after = error.what();
        }
    });
    ranFirst.get_future().wait();
    first.reset();
    const auto third = NewBlock("Third");
    third->Tools()->Add(Tool("C", ToolResultConstants::Reject));
    Compile(third);
    next.set_value(third);
    worker.join();
    EXPECT_EQ(before, "A:Accept;");
    EXPECT_EQ(after, "C:Reject;");
    EXPECT_EQ(Listing(third), "C:Reject;");
    EXPECT_EQ(Listing(second), "B:Warning;");

    // A recompile replaces the object behind the block's handle.
    third->Script()->Compile();
    ASSERT_TRUE(third->Script()->Compiled());
    third->Tools()->Add(Tool("D"));
    EXPECT_EQ(Listing(third), "C:Reject;D:Accept;");
}

// The native references a script's runs hand out (its block, tools collection, tools and the
// statuses they lend) go when the script object goes.
TEST_F(ScriptWrapperCacheTest, RunsLeaveNoNativeReferenceOnceTheirObjectIsGone)
{
    const auto block = NewBlock("Block");
    block->Tools()->Add(Tool("A"));
    block->Tools()->Add(Tool("B", ToolResultConstants::Reject));
    block->Tools()->Add(Tool("C", ToolResultConstants::Warning));
    Compile(block);
    const std::size_t before = Zorvex::Plix::Interop::LiveInstanceCount();
    for (int run = 0; run < 5; ++run) {
        ASSERT_EQ(Listing(block), "A:Accept;B:Reject;C:Warning;");
    }
    EXPECT_GT(Zorvex::Plix::Interop::LiveInstanceCount(), before);
    block->Script()->Compile();
    ASSERT_TRUE(block->Script()->Compiled());
    EXPECT_EQ(Zorvex::Plix::Interop::LiveInstanceCount(), before);
}

// Disposing a status, the one kept from before or the one lent now, touches no other: the
// kept one answers what it stood for, and a disposed current one is lent anew.
TEST_F(ScriptWrapperCacheTest, DisposedStatusesLeaveTheOthersAlone)
{
    const auto block = NewBlock("Block");
    const auto tool = Tool("A", ToolResultConstants::Warning);
    tool->setMessage("one");
    block->Tools()->Add(tool);
    const std::string members = R"(
        private static IRunStatus kept;

        private static string Read(IRunStatus status)
        {
            return status.Result + " " + status.Message;
        }

        public bool Run(ref string message, ref ToolResultConstants result)
        {
            ITool tool = MyToolBlock.Tools[0];
            tool.Run();
            IRunStatus now = tool.RunStatus;
            if (kept == null)
            {
                kept = now;
                message = "kept " + Read(now);
                return false;
            }
            string text = Read(kept) + " / " + Read(now);
            ((IDisposable)kept).Dispose();
            text += " / " + Read(kept) + " / " + Read(tool.RunStatus) + " " + ReferenceEquals(now, tool.RunStatus);
            ((IDisposable)now).Dispose();
            IRunStatus again = tool.RunStatus;
            text += " / " + Read(kept) + " / " + Read(again) + " " + ReferenceEquals(now, again) + " " +
                ReferenceEquals(again, tool.RunStatus);
            kept = null;
            message = text;
            return false;
        }
)";
    ASSERT_NO_FATAL_FAILURE(Compile(block, members, " disposed"));
    const std::size_t before = Zorvex::Plix::Interop::LiveInstanceCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tool->setResult(ToolResultConstants::Warning);
        tool->setMessage("one");
        ASSERT_EQ(Listing(block), "kept Warning one");
        tool->setResult(ToolResultConstants::Reject);
        tool->setMessage("two");
        EXPECT_EQ(Listing(block), "Warning one / Reject two / Warning one / Reject two True / "
                                  "Warning one / Reject two False True");
    }
    block->Script()->Compile();
    EXPECT_EQ(Zorvex::Plix::Interop::LiveInstanceCount(), before);
}

TEST_F(ScriptWrapperCacheTest, BlocksRunOnThreadsOfTheirOwnReadTheirOwnTools)
{
    constexpr int threads = 4;
    constexpr int runs = 200;
    std::vector<std::shared_ptr<ToolBlock>> blocks;
    for (int i = 0; i < threads; ++i) {
        blocks.push_back(NewBlock("Block" + std::to_string(i)));
        blocks.back()->Tools()->Add(Tool("T" + std::to_string(i)));
        Compile(blocks.back());
    }
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            const std::string expected = "T" + std::to_string(i) + ":Accept;";
            for (int run = 0; run < runs; ++run) {
                try {
                    if (Listing(blocks[i]) != expected) {
                        ++wrong[i];
                    }
                } catch (...) {
                    ++wrong[i];
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

} // namespace
