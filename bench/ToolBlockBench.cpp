// A block's own cost per contained tool: a block run of N tools against
// running the same tools directly in a loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlock.hpp>

#include "BenchSupport.hpp"

namespace {

using Zorvex::Optira::ToolResultConstants;
using Zorvex::Optira::Framework::ToolBlock;
using Zorvex::Optira::Tools::ResultTool;

using Zorvex::Optira::Bench::MakeTools;

void BM_ToolsDirectly(benchmark::State& state)
{
    // The tools are made before the timed loop, so neither creating nor naming them counts towards
    // the result.
    const auto tools = MakeTools(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& tool : tools) {
            tool->Run();
        }
    }
    // Iterations times N is the number of tool runs; as an inverted rate it shows seconds per
    // tool. With N = 10, 1000 iterations that take 1 ms give 1 ms / 10000 = 100 ns.
    state.counters["per_tool"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToolsDirectly)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

void BM_ToolsInABlock(benchmark::State& state)
{
    // The factory hands back an rttr variant, and get_value must name the exact type stored in it,
    // here a shared pointer to ToolBlock.
    auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
    for (const auto& tool : MakeTools(static_cast<int>(state.range(0)))) {
        block->Tools()->Add(tool);
    }
    for (auto _ : state) {
        block->Run();
    }
    // Same formula as in BM_ToolsDirectly, so the two counters subtract directly at equal N.
    state.counters["per_tool"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToolsInABlock)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

} // namespace
