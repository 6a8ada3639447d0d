// Propagation of a value along chains of data bindings. The counter
// "per_hop" is the time per binding in the chain.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <optira/Core/DataBinding.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>

namespace {

using namespace Zorvex::Optira;
using Implementation::ToolPin;
using Implementation::ToolPinTrackingCollection;

constexpr int kHops = 100;

void SetPerHop(benchmark::State& state)
{
    state.counters["per_hop"] = benchmark::Counter(static_cast<double>(kHops),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Pins p0 ... p100 of one collection; binding i carries p<i> into p<i+1>.
void BM_ChainOfPinBindings(benchmark::State& state)
{
    auto pins = std::make_shared<ToolPinTrackingCollection>();
    for (int i = 0; i <= kHops; ++i) {
        pins->Add(ToolPin::Create("p" + std::to_string(i), rttr::type::get<double>()));
    }
    std::vector<DataBindingPtr> links;
    for (int i = 0; i < kHops; ++i) {
        links.push_back(std::make_shared<DataBinding>(pins, "p" + std::to_string(i), pins,
                                                      "p" + std::to_string(i + 1)));
        links.back()->FinalConstruct();
    }
    const auto first = pins->ItemByPath("p0");
    const auto last = pins->ItemByPath("p" + std::to_string(kHops));
    double value = 0;
    for (auto _ : state) {
        value += 1;
        first->setValue(value);
    }
    if (last->Value().get_value<double>() != value) {
        state.SkipWithError("the value did not reach the end of the chain");
    }
    SetPerHop(state);
}
BENCHMARK(BM_ChainOfPinBindings);

// Tools t0 ... t100; binding i carries t<i>'s input pin into t<i+1>'s, by
// the "Inputs." paths a tool block stores.
void BM_ChainOfToolBindings(benchmark::State& state)
{
    std::vector<Tools::ScaleToolPtr> tools;
    for (int i = 0; i <= kHops; ++i) {
        tools.push_back(Tools::ScaleTool::Create());
    }
    std::vector<DataBindingPtr> links;
    for (int i = 0; i < kHops; ++i) {
        links.push_back(std::make_shared<DataBinding>(IToolPtr(tools[i]), "Inputs.Value", IToolPtr(tools[i + 1]),
                                                      "Inputs.Value"));
        links.back()->FinalConstruct();
    }
    double value = 0;
    for (auto _ : state) {
        value += 1;
        tools.front()->ValuePin()->setValue(value);
    }
    if (tools.back()->ValuePin()->Value().get_value<double>() != value) {
        state.SkipWithError("the value did not reach the end of the chain");
    }
    SetPerHop(state);
}
BENCHMARK(BM_ChainOfToolBindings);

} // namespace
