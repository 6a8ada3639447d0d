#include <memory>

#include <benchmark/benchmark.h>

#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/Tools.hpp>

namespace {

using Zorvex::Optira::ToolTrackingCollection;
using Zorvex::Optira::Tools::ScaleTool;

// One ScaleTool run: value pin read, result pin written, run status, last-run
// record, change notification.
void BM_ScaleToolRun(benchmark::State& state)
{
    const auto tool = ScaleTool::Create();
    tool->ValuePin()->setValue(3.0);
    tool->setFactor(2.0);
    for (auto _ : state) {
        tool->Run();
    }
    benchmark::DoNotOptimize(tool->ResultPin()->Value());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleToolRun)->Iterations(100000);

// The same inside a tools collection, which watches the tool's changes.
void BM_ScaleToolRunInCollection(benchmark::State& state)
{
    const auto tools = std::make_shared<ToolTrackingCollection>();
    const auto tool = ScaleTool::Create();
    tools->Add(tool);
    tool->ValuePin()->setValue(3.0);
    for (auto _ : state) {
        tool->Run();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleToolRunInCollection)->Iterations(100000);

} // namespace
