/*
 * Measures what a StringCollection costs next to a plain std::vector of strings. One benchmark
 * adds the texts to a collection with or without event subscribers, and the others save to and
 * load from string streams held in memory. The collection goes through the Optira binary archives,
 * the vector through cereal's portable binary archives, and both sides work on the same list of
 * texts, so their times can be compared directly. The last benchmark interleaves the four save and
 * load runs and reports ratios. Input data is prepared ahead of the timed loops, while streams,
 * archives and load targets are made inside them and count towards the time.
 */
#include <chrono>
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

// Sets both the number of texts and the item counts reported to the library, so the rates stay
// right when it changes. The comments that speak of 10,000 have to change with it.
constexpr int kItems = 10000;

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The benchmarks first call it outside their timed loops, which keeps the string building
// out of the results. The texts run from "item number 0" to "item number 9999".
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

// The handlers do next to nothing, so the difference between the two runs of BM_CollectionAdd is
// mainly the cost of raising the events and reaching a subscriber.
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
        // A new collection each time makes each iteration grow from empty. Its construction and
        // destruction are part of the measured time.
        auto c = std::make_shared<StringCollection>();
        // Made in the unsubscribed run as well, so both arguments pay for this allocation and
        // differ just in the connections.
        auto subscriber = std::make_shared<Subscriber>();
        // Declared after the collection and the subscriber, and so destroyed before them: the
        // scoped connections disconnect while both still exist.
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
    // Turns the time into a rate of texts, not of whole fills: 50 iterations count as 500,000
    // items.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CollectionAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Returns a new collection on each call, with no subscribers connected, so the save and load
// figures hold no event handlers of this benchmark.
std::shared_ptr<StringCollection> Filled()
{
    auto c = std::make_shared<StringCollection>();
    for (const auto& text : Texts()) {
        c->Add(text);
    }
    return c;
}

// The collection is filled once before the loop. Stream and archive are new in each iteration, so
// the output starts at position zero and does not pile up across iterations.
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

// The baseline for BM_StringCollectionSave: the same texts and the same kind of stream, but
// without the collection class and its archive.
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
        // The inner scope destroys the archive before the bytes are copied out, so whatever an
        // archive writes on destruction would still be included.
        OptiraBinaryOutputArchive out(saved, SerializerOptionsConstants::Default);
        out(*Filled());
    }
    const std::string bytes = saved.str();
    for (auto _ : state) {
        // The string stream copies the saved bytes, so that copy is timed too. BM_PlainVectorLoad
        // does the same, which keeps the two comparable.
        std::istringstream stream(bytes, std::ios::binary);
        OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
        // Starts empty in each iteration, so no load can add to or reuse the contents of the one
        // before. Its destruction is also timed.
        StringCollection c;
        in(c);
        benchmark::DoNotOptimize(c.Count());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StringCollectionLoad)->Unit(benchmark::kMicrosecond);

// The baseline for BM_StringCollectionLoad. It reads bytes written by cereal's own archive, not
// those of the collection, since each side loads its own format.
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

// The four runs above in one benchmark, interleaved, so that one run reports
// the ratios: ns per save or load of all 10,000 items on each side, then
// collection time / plain vector time.
void BM_CollectionVersusPlainVector(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto collection = Filled();
    const auto& texts = Texts();
    // Both inputs for the load steps are saved once here, so the timed loads do not depend on the
    // timed saves.
    std::string collectionBytes;
    std::string vectorBytes;
    {
        std::ostringstream stream(std::ios::binary);
        {
            OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
            out(*collection);
        }
        collectionBytes = stream.str();
    }
    {
        std::ostringstream stream(std::ios::binary);
        {
            cereal::PortableBinaryOutputArchive out(stream);
            out(texts);
        }
        vectorBytes = stream.str();
    }
    // Summed nanoseconds in a fixed order: collection save, vector save, collection load, vector
    // load. The counters at the end rely on these positions.
    double ns[4] = {};
    // The locals of run are destroyed before the clock is read again, so tearing down streams,
    // archives and loaded items counts towards the total.
    const auto timed = [](double& total, const auto& run) {
        const auto start = Clock::now();
        run();
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    // One iteration does all four steps, so the time the library itself prints is their sum. The
    // single costs are in the counters.
    for (auto _ : state) {
        timed(ns[0], [&] {
            std::ostringstream stream(std::ios::binary);
            OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
            out(*collection);
            benchmark::DoNotOptimize(stream.tellp());
        });
        timed(ns[1], [&] {
            std::ostringstream stream(std::ios::binary);
            cereal::PortableBinaryOutputArchive out(stream);
            out(texts);
            benchmark::DoNotOptimize(stream.tellp());
        });
        timed(ns[2], [&] {
            std::istringstream stream(collectionBytes, std::ios::binary);
            OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
            StringCollection c;
            in(c);
            benchmark::DoNotOptimize(c.Count());
        });
        timed(ns[3], [&] {
            std::istringstream stream(vectorBytes, std::ios::binary);
            cereal::PortableBinaryInputArchive in(stream);
            std::vector<std::string> loaded;
            in(loaded);
            benchmark::DoNotOptimize(loaded.size());
        });
    }
    // The totals cover all iterations, so dividing by their number gives the average per whole
    // save or load, not per item.
    const double n = static_cast<double>(state.iterations());
    state.counters["coll_save_ns"] = ns[0] / n;
    state.counters["vec_save_ns"] = ns[1] / n;
    // Above 1 the collection is slower: totals of 3,000,000 ns and 2,000,000 ns give 1.5. The
    // iteration count cancels out, so the raw totals serve. A zero vector total reports 0 instead
    // of dividing by it.
    state.counters["save_ratio"] = ns[1] > 0 ? ns[0] / ns[1] : 0;
    state.counters["coll_load_ns"] = ns[2] / n;
    state.counters["vec_load_ns"] = ns[3] / n;
    state.counters["load_ratio"] = ns[3] > 0 ? ns[2] / ns[3] : 0;
}
BENCHMARK(BM_CollectionVersusPlainVector)->Unit(benchmark::kMicrosecond);

} // namespace
