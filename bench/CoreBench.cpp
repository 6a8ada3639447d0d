#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <plix/Event.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/StringCollection.hpp>

namespace {

using Zorvex::Optira::OptiraBinaryInputArchive;
using Zorvex::Optira::OptiraBinaryOutputArchive;
using Zorvex::Optira::SerializerOptionsConstants;
using Zorvex::Optira::StringCollection;

constexpr int kItems = 10000;

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int i = 0; i < kItems; ++i) {
            t.push_back("item number " + std::to_string(i));
        }
        return t;
    }();
    return texts;
}

struct Subscriber {
    long hits = 0;
    void OnInserting(int, const std::string&) { ++hits; }
    void OnInserted(int, const std::string&) { ++hits; }
};

// Add of 10,000 texts; argument 1: with tracked subscribers on both insert events.
void BM_CollectionAdd(benchmark::State& state)
{
    const auto& texts = Texts();
    const bool subscribed = state.range(0) != 0;
    for (auto _ : state) {
        auto c = std::make_shared<StringCollection>();
        auto subscriber = std::make_shared<Subscriber>();
        std::vector<boost::signals2::scoped_connection> connections;
        if (subscribed) {
            connections.push_back(Zorvex::Plix::ConnectTracked(c->InsertingItemEvent(), subscriber, &Subscriber::OnInserting));
            connections.push_back(Zorvex::Plix::ConnectTracked(c->InsertedItemEvent(), subscriber, &Subscriber::OnInserted));
        }
        for (const auto& text : texts) {
            c->Add(text);
        }
        benchmark::DoNotOptimize(c->Count());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CollectionAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::shared_ptr<StringCollection> Filled()
{
    auto c = std::make_shared<StringCollection>();
    for (const auto& text : Texts()) {
        c->Add(text);
    }
    return c;
}

void BM_StringCollectionSave(benchmark::State& state)
{
    const auto c = Filled();
    for (auto _ : state) {
        std::ostringstream stream(std::ios::binary);
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        out(*c);
        benchmark::DoNotOptimize(stream.tellp());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StringCollectionSave)->Unit(benchmark::kMicrosecond);

void BM_PlainVectorSave(benchmark::State& state)
{
    const auto& texts = Texts();
    for (auto _ : state) {
        std::ostringstream stream(std::ios::binary);
        cereal::PortableBinaryOutputArchive out(stream);
        out(texts);
        benchmark::DoNotOptimize(stream.tellp());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainVectorSave)->Unit(benchmark::kMicrosecond);

void BM_StringCollectionLoad(benchmark::State& state)
{
    std::ostringstream saved(std::ios::binary);
    {
        OptiraBinaryOutputArchive out(saved, SerializerOptionsConstants::Default);
        out(*Filled());
    }
    const std::string bytes = saved.str();
    for (auto _ : state) {
        std::istringstream stream(bytes, std::ios::binary);
        OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
        StringCollection c;
        in(c);
        benchmark::DoNotOptimize(c.Count());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StringCollectionLoad)->Unit(benchmark::kMicrosecond);

void BM_PlainVectorLoad(benchmark::State& state)
{
    std::ostringstream saved(std::ios::binary);
    {
        cereal::PortableBinaryOutputArchive out(saved);
        out(Texts());
    }
    const std::string bytes = saved.str();
    for (auto _ : state) {
        std::istringstream stream(bytes, std::ios::binary);
        cereal::PortableBinaryInputArchive in(stream);
        std::vector<std::string> texts;
        in(texts);
        benchmark::DoNotOptimize(texts.size());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainVectorLoad)->Unit(benchmark::kMicrosecond);

} // namespace
