// Costs that a hostile input could make grow faster than the input: loading a
// coordinate space tree of n spaces, and the 9.x conversion of a block of n
// tools with 4n saved links. Both should grow about linearly in n (compare the
// per-item counters of the sizes of one run).
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlock.hpp>

namespace {

namespace O = Zorvex::Optira;
namespace Q = Zorvex::Optira::Qmp9xConverter;

void BM_LoadCoordinateSpaceTree(benchmark::State& state)
{
    auto tree = std::make_shared<O::CoordinateSpaceTree>();
    std::string parent = O::CoordinateSpaceTree::RootName;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string name = "space" + std::to_string(i);
        tree->AddSpace(i % 2 == 0 ? std::string(O::CoordinateSpaceTree::RootName) : parent, name,
                       std::make_shared<O::Transform2DLinear>());
        parent = name;
    }
    std::ostringstream out;
    {
        O::OptiraBinaryOutputArchive archive(out, O::SerializerOptionsConstants::Default);
        archive(tree);
    }
    const std::string bytes = out.str();
    for (auto _ : state) {
        std::istringstream in(bytes);
        O::OptiraBinaryInputArchive archive(in, O::SerializerOptionsConstants::Default);
        std::shared_ptr<O::CoordinateSpaceTree> loaded;
        archive(loaded);
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["per_space"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadCoordinateSpaceTree)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

const char* const kScale9x = "BenchScale";

// A block of `tools` scale tools; link i runs from the result of a tool to an
// input of one of the three tools after it (later links into a pin replace
// earlier ones).
void AddBlock(Q::ObjectTable& table, long long id, int tools, int links)
{
    Q::ObjectInfo& collection = table.Add(id + 1, Q::ToolCollectionClassName).AddField("count", tools);
    for (int i = 0; i < tools; ++i) {
        const long long toolId = id + 2 + i;
        table.Add(toolId, kScale9x).AddField("name", "T" + std::to_string(i));
        collection.AddReference("item" + std::to_string(i), toolId);
    }
    Q::ObjectInfo& block = table.Add(id, O::Framework::Qmp9xToolBlockClassName).AddField("name", std::string("B"));
    block.AddReference("mTools", id + 1);
    block.AddField("numLinks", links);
    for (int i = 0; i < links; ++i) {
        const std::string prefix = "link" + std::to_string(i);
        const int from = i % (tools - 3);
        const int to = from + 1 + i % 3;
        block.AddField(prefix + "SourceToolName", "T" + std::to_string(from))
            .AddField(prefix + "SourcePinName", std::string("Result"))
            .AddField(prefix + "DestToolName", "T" + std::to_string(to))
            .AddField(prefix + "DestPinName", std::string(i % 2 == 0 ? "Value" : "Factor"));
    }
    block.AddField("abortRunOnToolFailure_", false);
}

void BM_ConvertBlockWithLinks(benchmark::State& state)
{
    // The block's converter registers with the framework library, which this call loads.
    benchmark::DoNotOptimize(O::Framework::CreateToolBlock());
    Q::RegisterConverter(kScale9x, [](long long id, Q::ObjectTable& table) -> Q::IObjectPtr {
        auto tool = O::Tools::ScaleTool::Create();
        tool->Qmp9xConvert(id, &table);
        return tool;
    });
    const auto previous = Q::ObjectInfo::SetLogSink([](int, const std::string&) {});
    const int tools = static_cast<int>(state.range(0));
    Q::ObjectTable table;
    AddBlock(table, 1, tools, 4 * tools);
    for (auto _ : state) {
        table.ClearConverted();
        benchmark::DoNotOptimize(Q::Qmp9xConvert(1, table));
    }
    Q::ObjectInfo::SetLogSink(previous);
    Q::UnregisterConverter(kScale9x);
    state.counters["per_link"] = benchmark::Counter(static_cast<double>(state.iterations() * 4 * state.range(0)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConvertBlockWithLinks)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
