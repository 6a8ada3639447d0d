// Links of a tool block: the run of a linked chain of tools against the same
// tools unlinked, and the cost per unit of the link edits, queries, copies and
// pastes at different block sizes. Compare the counters of one run: "per_tool"
// of BM_RunLinked/N with BM_RunUnlinked/N, and "per_op" (or "per_tool") of one
// benchmark at 100 with the same at 10000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <optira/Core/DataBinding.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlock.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>

namespace {

using namespace Zorvex::Optira;
using Framework::ToolBlock;
using Framework::ToolBlockPtr;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;

constexpr int kBatch = 64;

struct Chain {
    ToolBlockPtr block;
    std::vector<ScaleToolPtr> tools;
};

// N ScaleTools named as pasted copies would be ("ScaleTool", "ScaleTool1", ...),
// linked Result -> Value from each tool to the next when `linked`.
Chain MakeChain(int count, bool linked)
{
    Chain chain;
    chain.block = Framework::CreateToolBlock().get_value<ToolBlockPtr>();
    for (int i = 0; i < count; ++i) {
        auto tool = ScaleTool::Create();
        tool->setName(i == 0 ? std::string("ScaleTool") : "ScaleTool" + std::to_string(i));
        chain.block->Tools()->Add(tool);
        chain.tools.push_back(tool);
    }
    if (linked) {
        for (int i = 0; i + 1 < count; ++i) {
            chain.block->AddLink(*chain.tools[i]->ResultPin(), *chain.tools[i + 1]->ValuePin());
        }
    }
    return chain;
}

// A fixed sequence of link positions spread over the chain.
class Positions {
public:
    explicit Positions(int links) : links_(links) {}
    int Next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(links_));
    }

private:
    int links_;
    std::uint64_t state_ = 1;
};

void PerUnit(benchmark::State& state, const char* name, double unitsPerIteration)
{
    state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()) * unitsPerIteration,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Run(benchmark::State& state, bool linked)
{
    const int count = static_cast<int>(state.range(0));
    const Chain chain = MakeChain(count, linked);
    double value = 0;
    for (auto _ : state) {
        chain.tools.front()->ValuePin()->setValue(value += 1);
        chain.block->Run();
    }
    if (chain.block->RunStatus()->Result() != ToolResultConstants::Accept) {
        state.SkipWithError("the block run failed");
    }
    PerUnit(state, "per_tool", count);
}

void BM_RunUnlinked(benchmark::State& state) { Run(state, false); }
void BM_RunLinked(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_RunUnlinked)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RunLinked)->Arg(100)->Arg(1000)->Arg(10000);

// AddLink into free destinations, building the chain link by link; the
// links are taken out (untimed) whenever the chain is complete.
void BM_AddLink(benchmark::State& state)
{
    const Chain chain = MakeChain(static_cast<int>(state.range(0)), false);
    const int links = static_cast<int>(chain.tools.size()) - 1;
    int i = 0;
    for (auto _ : state) {
        chain.block->AddLink(*chain.tools[i]->ResultPin(), *chain.tools[i + 1]->ValuePin());
        if (++i == links) {
            state.PauseTiming();
            chain.block->RemoveAllLinks();
            i = 0;
            state.ResumeTiming();
        }
    }
    PerUnit(state, "per_op", 1);
}
BENCHMARK(BM_AddLink)->Arg(100)->Arg(1000)->Arg(10000);

// AddLink into a destination that has a link: the old one goes, the new one is appended.
void BM_AddLinkReplacing(benchmark::State& state)
{
    const Chain chain = MakeChain(static_cast<int>(state.range(0)), true);
    Positions positions(static_cast<int>(chain.tools.size()) - 1);
    for (auto _ : state) {
        const int i = positions.Next();
        chain.block->AddLink(*chain.tools[i]->ResultPin(), *chain.tools[i + 1]->ValuePin());
    }
    PerUnit(state, "per_op", 1);
}
BENCHMARK(BM_AddLinkReplacing)->Arg(100)->Arg(1000)->Arg(10000);

// Removes kBatch links at spread positions (timed), then puts them back.
template <class Remove>
void RemoveBatch(benchmark::State& state, Remove remove)
{
    const Chain chain = MakeChain(static_cast<int>(state.range(0)), true);
    Positions positions(static_cast<int>(chain.tools.size()) - 1);
    std::vector<int> removed;
    for (auto _ : state) {
        removed.clear();
        for (int k = 0; k < kBatch; ++k) {
            const int i = positions.Next();
            if (remove(chain, i)) {
                removed.push_back(i);
            }
        }
        state.PauseTiming();
        for (const int i : removed) {
            chain.block->AddLink(*chain.tools[i]->ResultPin(), *chain.tools[i + 1]->ValuePin());
        }
        state.ResumeTiming();
    }
    PerUnit(state, "per_op", kBatch);
}

void BM_RemoveLink(benchmark::State& state)
{
    RemoveBatch(state, [](const Chain& chain, int i) {
        return chain.block->RemoveLink(*chain.tools[i]->ResultPin(), *chain.tools[i + 1]->ValuePin());
    });
}
BENCHMARK(BM_RemoveLink)->Arg(100)->Arg(1000)->Arg(10000);

void BM_RemoveLinksOfPin(benchmark::State& state)
{
    RemoveBatch(state, [](const Chain& chain, int i) {
        return chain.block->RemoveLinks(*chain.tools[i]->ResultPin()) > 0;
    });
}
BENCHMARK(BM_RemoveLinksOfPin)->Arg(100)->Arg(1000)->Arg(10000);

// The tool form counts the tool's links and leaves them.
void BM_RemoveLinksOfTool(benchmark::State& state)
{
    const Chain chain = MakeChain(static_cast<int>(state.range(0)), true);
    Positions positions(static_cast<int>(chain.tools.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.block->RemoveLinks(IToolPtr(chain.tools[positions.Next()])));
    }
    PerUnit(state, "per_op", 1);
}
BENCHMARK(BM_RemoveLinksOfTool)->Arg(100)->Arg(1000)->Arg(10000);

template <class Query>
void LinkedPins(benchmark::State& state, Query query)
{
    const Chain chain = MakeChain(static_cast<int>(state.range(0)), true);
    Positions positions(static_cast<int>(chain.tools.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(*chain.block, chain.tools[positions.Next()]));
    }
    PerUnit(state, "per_op", 1);
}

void BM_GetLinkedPinsOfPin(benchmark::State& state)
{
    LinkedPins(state, [](const ToolBlock& block, const ScaleToolPtr& tool) {
        return block.GetLinkedPins(*tool->ValuePin());
    });
}
void BM_GetLinkedPinsOfPinInState(benchmark::State& state)
{
    LinkedPins(state, [](const ToolBlock& block, const ScaleToolPtr& tool) {
        return block.GetLinkedPins(*tool->ResultPin(), LinkStateConstants::All);
    });
}
void BM_GetLinkedPinsOfTool(benchmark::State& state)
{
    LinkedPins(state, [](const ToolBlock& block, const ScaleToolPtr& tool) { return block.GetLinkedPins(tool); });
}
void BM_GetLinkedPinsOfToolInState(benchmark::State& state)
{
    LinkedPins(state, [](const ToolBlock& block, const ScaleToolPtr& tool) {
        return block.GetLinkedPins(tool, LinkStateConstants::All);
    });
}
BENCHMARK(BM_GetLinkedPinsOfPin)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GetLinkedPinsOfPinInState)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GetLinkedPinsOfTool)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GetLinkedPinsOfToolInState)->Arg(100)->Arg(1000)->Arg(10000);

void BM_CopyBase(benchmark::State& state)
{
    const Chain chain = MakeChain(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.block->CopyBase(ToolCopyModeConstants::Default));
    }
    PerUnit(state, "per_tool", static_cast<double>(state.range(0)));
}
BENCHMARK(BM_CopyBase)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Pastes copies of all N tools of a linked chain into a block holding the
// chain: every pasted name clashes and is made anew.
void BM_PasteClashingNames(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const Chain source = MakeChain(count, true);
    auto selection = std::make_shared<ToolCollection>();
    for (const auto& tool : source.tools) {
        selection->Add(tool);
    }
    const auto clipboard = source.block->CopyToolsToClipboardData(selection);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Chain>(MakeChain(count, true));
        state.ResumeTiming();
        target->block->PasteToolsFromClipboardData(target->block->Tools()->Count(), clipboard);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    PerUnit(state, "per_tool", count);
}
BENCHMARK(BM_PasteClashingNames)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
