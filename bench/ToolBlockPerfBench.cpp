// What a block and its notifications add to its tools, side by side with the
// same work done without them. Compare the benchmarks of one run in pairs:
//   BM_RunToolsInABlock/N        against BM_RunToolsDirectly/N
//   BM_EventRaiseTracked         against BM_RawSignalPlainSlot
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include <plix/Event.hpp>

#include <optira/Core/Record.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlock.hpp>

namespace {

using Zorvex::Optira::Record;
using Zorvex::Optira::RecordUsageConstants;
using Zorvex::Optira::ToolResultConstants;
using Zorvex::Optira::Framework::ToolBlock;
using Zorvex::Optira::Tools::ResultTool;

// Events

struct Sink {
    long hits = 0;
    void On(int value) { hits += value; }
};

// One subscriber connected the way the block connects to its collections.
void BM_EventRaiseTracked(benchmark::State& state)
{
    Zorvex::Plix::Event<int> event;
    const auto sink = std::make_shared<Sink>();
    const auto connection = Zorvex::Plix::ConnectTracked(event, sink, &Sink::On);
    for (auto _ : state) {
        event.Raise(1);
    }
    benchmark::DoNotOptimize(sink->hits);
}
BENCHMARK(BM_EventRaiseTracked);

// A plain Boost.Signals2 signal calling a plain slot: the floor for the above.
void BM_RawSignalPlainSlot(benchmark::State& state)
{
    boost::signals2::signal<void(int)> signal;
    Sink sink;
    Sink* target = &sink;
    const boost::signals2::scoped_connection connection = signal.connect([target](int value) { target->On(value); });
    for (auto _ : state) {
        signal(1);
    }
    benchmark::DoNotOptimize(sink.hits);
}
BENCHMARK(BM_RawSignalPlainSlot);

// Block run against the same tools run directly

std::vector<std::shared_ptr<ResultTool>> MakeTools(int count)
{
    std::vector<std::shared_ptr<ResultTool>> tools;
    for (int i = 0; i < count; ++i) {
        auto tool = ResultTool::Create();
        tool->setName("Tool" + std::to_string(i));
        tool->setResult(ToolResultConstants::Accept);
        tools.push_back(tool);
    }
    return tools;
}

void PerTool(benchmark::State& state)
{
    state.counters["per_tool"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunToolsDirectly(benchmark::State& state)
{
    const auto tools = MakeTools(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& tool : tools) {
            tool->Run();
        }
    }
    PerTool(state);
}
BENCHMARK(BM_RunToolsDirectly)->Arg(100);

void BM_RunToolsInABlock(benchmark::State& state)
{
    auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
    for (const auto& tool : MakeTools(static_cast<int>(state.range(0)))) {
        block->Tools()->Add(tool);
    }
    for (auto _ : state) {
        block->Run();
    }
    PerTool(state);
}
BENCHMARK(BM_RunToolsInABlock)->Arg(100);

// A record as a tool makes it after every run.
void BM_RecordCreate(benchmark::State& state)
{
    const std::string name = "Tool12";
    for (auto _ : state) {
        auto record = Record::Create(name, rttr::type::get<void>(), RecordUsageConstants::Result, false,
                                     rttr::variant(), name);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_RecordCreate);

} // namespace
