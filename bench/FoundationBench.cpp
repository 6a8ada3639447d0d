/*
 * Times two basic services: raising an event, with tracked and untracked subscribers, and filling
 * a message text with arguments. The event benchmarks connect their subscribers before the loop,
 * so just the raise is timed.
 */
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <plix/Event.hpp>
#include <support/MessageFormat.hpp>

namespace {

// Adds up the raised values; as the benchmark raises 1, hits counts the calls.
struct Sink {
    int hits = 0;
    void On(int value) { hits += value; }
};

void BM_EventRaise(benchmark::State& state)
{
    Zorvex::Plix::Event<int> event;
    // Keeps the sinks alive through the loop, so tracked subscribers do not expire.
    std::vector<std::shared_ptr<Sink>> sinks;
    std::vector<boost::signals2::scoped_connection> connections;
    for (int i = 0; i < state.range(0); ++i) {
        sinks.push_back(std::make_shared<Sink>());
        connections.push_back(Zorvex::Plix::ConnectTracked(event, sinks.back(), &Sink::On));
    }
    for (auto _ : state) {
        event.Raise(1);
    }
    // Counts raises, not handler calls: ten subscribers still make one item per raise.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventRaise)->Arg(0)->Arg(1)->Arg(10);

void BM_EventRaiseUntracked(benchmark::State& state)
{
    Zorvex::Plix::Event<int> event;
    // Captured by reference, so it must outlive the connections declared after it.
    int hits = 0;
    std::vector<boost::signals2::scoped_connection> connections;
    for (int i = 0; i < state.range(0); ++i) {
        connections.push_back(Zorvex::Plix::Connect(event, [&hits](int v) { hits += v; }));
    }
    for (auto _ : state) {
        event.Raise(1);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_EventRaiseUntracked)->Arg(1)->Arg(10);

void BM_FormatMessageArgsFive(benchmark::State& state)
{
    // The placeholders are not in argument order, so arguments have to be looked up by number. The
    // argument list is built inside the loop and is timed too.
    const std::string text =
        "Data binding from %3.%4 to %1.%2 failed: %5";
    for (auto _ : state) {
        auto result = Zorvex::Optira::Framework::Support::FormatMessageArgs(
            text, {"Destination", "InputImage", "Source", "OutputImage", "value out of range"});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FormatMessageArgsFive);

} // namespace
