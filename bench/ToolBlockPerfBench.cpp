// What a block and its notifications add to its tools, side by side with the
// same work done without them. Compare the benchmarks of one run in pairs:
//   BM_RunToolsInABlock/N        against BM_RunToolsDirectly/N
//   BM_EventRaiseTracked         against BM_RawSignalPlainSlot
//   BM_BlockSaveLoad/N           against BM_PlainCerealSaveLoad/N
// BM_LoadedBlockHeap and BM_NewToolHeap report heap bytes as counters,
// BM_LoadAllocations the allocations per tool of a load and of its plain twin.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <plix/Event.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlock.hpp>

#include "BenchSupport.hpp"

#include <cstdlib>
#include <new>

// Counts the allocations made through operator new while counting is on (one thread).
// The replacements pair malloc with free, which GCC cannot tell once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Plain variables without locking, so the count is right only while a single thread allocates.
// BM_LoadAllocations resets the count and raises the flag around one load at a time; elsewhere the
// flag stays false and operator new merely tests it.
bool countAllocations = false;
std::size_t allocations = 0;
} // namespace

// Replaces the global operator, so strings, vectors and make_shared come through here as well. The
// library's default array form forwards to this one and is counted too; direct malloc calls are
// not.
void* operator new(std::size_t size)
{
    if (countAllocations) {
        ++allocations;
    }
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    // This form of operator new must not return null; callers count on the exception.
    throw std::bad_alloc();
}
// Memory from the operator new above came from malloc, so both delete forms have to end in free.
// The sized form is replaced too because the compiler may call either one.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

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
    // The connection is held in a local for the whole loop, and the shared pointer keeps the Sink
    // alive until after the last read of hits.
    const auto connection = Zorvex::Plix::ConnectTracked(event, sink, &Sink::On);
    for (auto _ : state) {
        event.Raise(1);
    }
    // Each raise adds 1, so hits equals the number of calls delivered. Reading it here keeps the
    // compiler from dropping the additions.
    benchmark::DoNotOptimize(sink->hits);
}
BENCHMARK(BM_EventRaiseTracked);

// A plain Boost.Signals2 signal calling a plain slot: the floor for the above.
void BM_RawSignalPlainSlot(benchmark::State& state)
{
    boost::signals2::signal<void(int)> signal;
    Sink sink;
    Sink* target = &sink;
    // The slot captures a bare pointer and tracks no owner, so the signal has no weak pointer to
    // lock on a call. Locals die in reverse order: the connection is cut before the Sink and the
    // signal go away.
    const boost::signals2::scoped_connection connection = signal.connect([target](int value) { target->On(value); });
    for (auto _ : state) {
        signal(1);
    }
    benchmark::DoNotOptimize(sink.hits);
}
BENCHMARK(BM_RawSignalPlainSlot);

// Block run against the same tools run directly

using Zorvex::Optira::Bench::MakeTools;

// Shared by both sides of the block comparison so that their counters use one formula. With N =
// 100, 2000 iterations are 200000 tool runs; if they take 10 ms, the counter shows 50 ns.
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
    // Making the block and filling it stay outside the timed loop; what is timed is Run on a block
    // whose tools no longer change.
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
        // The record is local to the loop body, so the measured time covers its destruction as
        // well as its creation.
        auto record = Record::Create(name, rttr::type::get<void>(), RecordUsageConstants::Result, false,
                                     rttr::variant(), name);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_RecordCreate);

// Persistence: a block of N scale tools against the same object graph as
// plain polymorphic cereal classes (same fields, same class layering, shared
// pointers), saved and loaded with cereal's own portable binary archive.

namespace Plain {

// Root of the plain classes. The virtual destructor makes them polymorphic, which cereal needs to
// save the real type behind a base pointer. The second parameter of serialize selects cereal's
// versioned form, which stores a version number once per class in an archive, not once per object.
struct Shareable {
    virtual ~Shareable() = default;
    template <class Ar>
    void serialize(Ar&, std::uint32_t)
    {
    }
};

struct Changed : Shareable {
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        // base_class does two jobs: it runs the base's serialize, and it tells cereal how the two
        // types are related. Without that relation a Scale could not be loaded into a
        // shared_ptr<Tool>.
        ar(cereal::base_class<Shareable>(this));
    }
};

struct Tracked : Changed {
    std::string id;
    std::string name;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        // The base part goes first, then the own fields. One serialize function both saves and
        // loads, so the order of the arguments is the layout of the bytes.
        ar(cereal::base_class<Changed>(this), id, name);
    }
};

// The value is stored as a plain double next to a one-byte code, with no variant involved, so a
// pin's value takes the same few bytes whatever it holds.
struct Pin : Tracked {
    std::string path;
    std::int32_t mode = 0;
    std::string typeName;
    std::uint8_t valueCode = 0;
    double value = 0;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Tracked>(this), path, mode, typeName, valueCode, value);
    }
};

// Items are shared pointers, so cereal writes an object number for each and the object's content
// only at its first appearance. Through Collection<Tool> a Scale comes back as a Scale, because
// its type is stored as well.
template <typename T>
struct Collection : Changed {
    std::vector<std::shared_ptr<T>> items;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Changed>(this), items);
    }
};

// Adds no data; it is a named class of its own on top of the template, which costs one more nested
// serialize call and one more class version.
struct Pins : Collection<Pin> {
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Collection<Pin>>(this));
    }
};

struct Status : Shareable {
    std::int32_t result = 0;
    std::string message;
    double time = 0;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Shareable>(this), result, message, time);
    }
};

// The two pin collections and the status are separate objects behind pointers, so a tool costs
// several allocations on load and not one. lastRunRecordEnable keeps its default in a twin, since
// CopyTool does not set it.
struct Tool : Tracked {
    std::int32_t pinMode = 0;
    bool enabled = true;
    bool failOnInvalidDataBinding = true;
    std::uint32_t lastRunRecordEnable = 0;
    std::shared_ptr<Pins> inputs;
    std::shared_ptr<Pins> outputs;
    std::shared_ptr<Status> status;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Tracked>(this), pinMode, enabled, failOnInvalidDataBinding, lastRunRecordEnable,
           inputs, outputs, status);
    }
};

struct Scale : Tool {
    double factor = 1;
    double offset = 0;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Tool>(this), factor, offset);
    }
};

struct Tools : Collection<Tool> {
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Collection<Tool>>(this));
    }
};

// PlainTwin leaves this collection empty, which matches MakeScaleBlock, where no links are added.
struct Links : Collection<Shareable> {
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Collection<Shareable>>(this));
    }
};

// In a twin only source and name are filled in. compileResult stays null, and cereal stores a null
// pointer as a zero number with no content after it.
struct Script : Changed {
    std::string source;
    std::string name;
    std::int32_t language = 0;
    std::shared_ptr<Shareable> compileResult;
    std::int32_t buildMode = 0;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Changed>(this), source, name, language, compileResult, buildMode);
    }
};

// A block is itself a Tool, so it carries its own pins and status besides the tools it contains,
// and CopyTool can fill that part as for any other tool.
struct Block : Tool {
    std::shared_ptr<Tools> tools;
    std::shared_ptr<Links> links;
    bool abortRunOnToolFailure = true;
    std::shared_ptr<Script> script;
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Tool>(this), tools, links, abortRunOnToolFailure, script);
    }
};

} // namespace Plain

} // namespace

// The macro opens namespace cereal, so it must stand at global scope; that is why the unnamed
// namespace closes above and opens again below. It has to follow the include of the archive
// header, since it binds the types to the archives known by then. A type saved through a base
// pointer, such as Scale in Collection<Tool>, throws without its line here.
CEREAL_REGISTER_TYPE(Plain::Pin)
CEREAL_REGISTER_TYPE(Plain::Pins)
CEREAL_REGISTER_TYPE(Plain::Status)
CEREAL_REGISTER_TYPE(Plain::Scale)
CEREAL_REGISTER_TYPE(Plain::Tools)
CEREAL_REGISTER_TYPE(Plain::Links)
CEREAL_REGISTER_TYPE(Plain::Script)
CEREAL_REGISTER_TYPE(Plain::Block)

namespace {

using Zorvex::Optira::OptiraBinaryInputArchive;
using Zorvex::Optira::OptiraBinaryOutputArchive;
using Zorvex::Optira::SerializerOptionsConstants;
using Zorvex::Optira::Implementation::ToolPinPtr;
using Zorvex::Optira::Implementation::ToolPinTrackingCollectionPtr;
using Zorvex::Optira::Tools::ScaleTool;

// Holds nothing but ScaleTools, with distinct names Scale0, Scale1 and so on, and no links.
// PlainTwin relies on the first of these.
std::shared_ptr<ToolBlock> MakeScaleBlock(int count)
{
    auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
    for (int i = 0; i < count; ++i) {
        auto tool = ScaleTool::Create();
        tool->setName("Scale" + std::to_string(i));
        block->Tools()->Add(tool);
    }
    return block;
}

std::shared_ptr<Plain::Pins> PlainPins(const ToolPinTrackingCollectionPtr& pins)
{
    auto plain = std::make_shared<Plain::Pins>();
    for (const ToolPinPtr& pin : *pins) {
        auto p = std::make_shared<Plain::Pin>();
        p->id = pin->ID();
        p->name = pin->Name();
        p->path = pin->Path();
        p->mode = static_cast<std::int32_t>(pin->Mode());
        // A pin without a type gets an empty type name in the twin.
        p->typeName = pin->Type() ? pin->Type()->Name() : std::string();
        p->valueCode = 11;
        // rttr yields 0 for a value it cannot turn into a double; the field takes eight bytes
        // either way.
        p->value = pin->Value().to_double();
        plain->items.push_back(p);
    }
    return plain;
}

// Takes the common base class, so it serves the block itself and each tool in it. The pins and the
// status are copied into new objects, and the twin shares nothing with its source. The source must
// have a run status, as it is dereferenced here.
void CopyTool(const Zorvex::Optira::Implementation::ToolBase& from, Plain::Tool& to)
{
    to.id = from.ID();
    to.name = from.Name();
    to.pinMode = static_cast<std::int32_t>(from.PinMode());
    to.enabled = from.Enabled();
    to.failOnInvalidDataBinding = from.FailOnInvalidDataBinding();
    to.inputs = PlainPins(from.Inputs());
    to.outputs = PlainPins(from.Outputs());
    to.status = std::make_shared<Plain::Status>();
    to.status->result = static_cast<std::int32_t>(from.RunStatus()->Result());
    to.status->message = from.RunStatus()->Message();
    to.status->time = from.RunStatus()->ProcessingTime();
}

// The plain twin of a block made by MakeScaleBlock.
std::shared_ptr<Plain::Block> PlainTwin(const ToolBlock& block)
{
    auto plain = std::make_shared<Plain::Block>();
    CopyTool(block, *plain);
    plain->tools = std::make_shared<Plain::Tools>();
    for (const auto& tool : *block.Tools()) {
        // A cast to a reference throws std::bad_cast for a tool of another kind, so a mixed block
        // ends here and does not give a twin with fields left out.
        const auto& scale = dynamic_cast<const ScaleTool&>(*tool);
        auto twin = std::make_shared<Plain::Scale>();
        CopyTool(scale, *twin);
        twin->factor = scale.Factor();
        twin->offset = scale.Offset();
        plain->tools->items.push_back(twin);
    }
    plain->links = std::make_shared<Plain::Links>();
    plain->script = std::make_shared<Plain::Script>();
    // The cast is there to call Script() through a const reference. It is well defined because the
    // callers' blocks are not const objects.
    auto script = const_cast<ToolBlock&>(block).Script();
    plain->script->source = script->Source();
    plain->script->name = script->Name();
    return plain;
}

std::string SaveBlock(const std::shared_ptr<ToolBlock>& block)
{
    std::ostringstream stream(std::ios::binary);
    {
        // The inner scope ends the archive before the string is taken from the stream, so nothing
        // can be written after the copy.
        OptiraBinaryOutputArchive archive(stream, SerializerOptionsConstants::Default);
        archive(block);
    }
    return stream.str();
}

std::shared_ptr<ToolBlock> LoadBlock(const std::string& bytes)
{
    // Reads with the same options and the same pointer type as SaveBlock writes; the two functions
    // have to change together. The stream copies the bytes, so each load starts at the front of an
    // untouched input.
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive archive(stream, SerializerOptionsConstants::Default);
    std::shared_ptr<ToolBlock> block;
    archive(block);
    return block;
}

std::string SavePlain(const std::shared_ptr<Plain::Block>& block)
{
    std::ostringstream stream(std::ios::binary);
    {
        // The portable archive starts with a byte that records the byte order, which is part of
        // archive_bytes in the plain case.
        cereal::PortableBinaryOutputArchive archive(stream);
        archive(block);
    }
    return stream.str();
}

std::shared_ptr<Plain::Block> LoadPlain(const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    cereal::PortableBinaryInputArchive archive(stream);
    std::shared_ptr<Plain::Block> block;
    archive(block);
    return block;
}

void BM_BlockSaveLoad(benchmark::State& state)
{
    const auto block = MakeScaleBlock(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string saved = SaveBlock(block);
        bytes = saved.size();
        // The loaded block is a temporary that dies at the end of this statement, so an iteration
        // times the save, the load and the destruction of the copy. BM_PlainCerealSaveLoad does
        // the same with its twin.
        benchmark::DoNotOptimize(LoadBlock(saved));
    }
    state.counters["archive_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BlockSaveLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlainCerealSaveLoad(benchmark::State& state)
{
    // The temporary block lives until PlainTwin returns, and the twin holds copies, so no
    // ToolBlock is left during the timed loop.
    const auto block = PlainTwin(*MakeScaleBlock(static_cast<int>(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string saved = SavePlain(block);
        bytes = saved.size();
        benchmark::DoNotOptimize(LoadPlain(saved));
    }
    state.counters["archive_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainCerealSaveLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

// The two halves apart, for a profile.
void BM_BlockSave(benchmark::State& state)
{
    const auto block = MakeScaleBlock(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SaveBlock(block));
    }
}
BENCHMARK(BM_BlockSave)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BlockLoad(benchmark::State& state)
{
    // Saved once before the loop, so the same bytes are loaded each time and the time for saving
    // stays out.
    const std::string saved = SaveBlock(MakeScaleBlock(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadBlock(saved));
    }
}
BENCHMARK(BM_BlockLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

// Memory

std::size_t HeapInUse()
{
    // glibc calls: trimming merges free chunks and gives memory back first, then uordblks tells
    // the bytes in allocated chunks. Large blocks that malloc maps separately are counted in
    // another field and do not show up here.
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Heap a loaded block of N scale tools keeps, per tool.
void BM_LoadedBlockHeap(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string saved = SaveBlock(MakeScaleBlock(count));
    double perTool = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        auto block = LoadBlock(saved);
        // By now the stream and the archive inside LoadBlock are gone, so the difference is what
        // the loaded block itself holds on to.
        const std::size_t after = HeapInUse();
        // The block's own pins, script and collections are spread over the tools too: growth of
        // 2000000 bytes with 1000 tools gives 2000. Each iteration overwrites the value, so the
        // counter shows the last of the three loads and one-time allocations of the first do not
        // reach it.
        perTool = static_cast<double>(after - before) / count;
        benchmark::DoNotOptimize(block);
    }
    state.counters["heap_per_tool"] = perTool;
    state.counters["archive_bytes"] = static_cast<double>(saved.size());
}
BENCHMARK(BM_LoadedBlockHeap)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Allocations (operator new) per tool of one load, against the plain twin's.
void BM_LoadAllocations(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto block = MakeScaleBlock(count);
    const std::string saved = SaveBlock(block);
    const std::string plainSaved = SavePlain(PlainTwin(*block));
    // Allocations per tool of one load, the loaded object kept until after the count.
    const auto perTool = [count](const auto& load) {
        // The order matters: reset, switch on, load, switch off. What runs after the load, such as
        // destroying the result, is then outside the count. The copy of the bytes made by the
        // input stream is inside it, for both kinds of load.
        allocations = 0;
        countAllocations = true;
        auto loaded = load();
        countAllocations = false;
        benchmark::DoNotOptimize(loaded);
        // Division in double keeps fractions: 25500 allocations for 1000 tools give 25.5.
        return static_cast<double>(allocations) / count;
    };
    double blockLoad = 0;
    double plainLoad = 0;
    // The time of an iteration covers both loads together and says little; the two counters are
    // the result.
    for (auto _ : state) {
        blockLoad = perTool([&saved] { return LoadBlock(saved); });
        plainLoad = perTool([&plainSaved] { return LoadPlain(plainSaved); });
    }
    state.counters["block_load"] = blockLoad;
    state.counters["plain_load"] = plainLoad;
}
BENCHMARK(BM_LoadAllocations)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Heap of one new tool, and the size of its parts that every tool carries.
template <typename Make>
double HeapOf(Make make)
{
    constexpr int kCount = 1000;
    std::vector<decltype(make())> kept;
    // The room for the pointers is allocated before the first reading, so the vector's own buffer
    // is not charged to the objects.
    kept.reserve(kCount);
    const std::size_t before = HeapInUse();
    for (int i = 0; i < kCount; ++i) {
        kept.push_back(make());
    }
    // The objects in kept are destroyed after this expression is worked out, so all 1000 are still
    // alive at the second reading. Growth of 640000 bytes gives 640 per object.
    return static_cast<double>(HeapInUse() - before) / kCount;
}

void BM_NewToolHeap(benchmark::State& state)
{
    double result = 0;
    double scale = 0;
    double pins = 0;
    double record = 0;
    double inBlock = 0;
    for (auto _ : state) {
        // Made before the first HeapOf call, so the empty block's own heap is not counted. Its
        // 1000 tools stay alive during the later measurements, but they were there before each
        // first reading and cancel out.
        auto block = Zorvex::Optira::Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
        inBlock = HeapOf([&block] {
            auto tool = ScaleTool::Create();
            // The difference between scale_tool_in_a_block and scale_tool is what membership in a
            // block adds per tool, the growth of the collection included.
            block->Tools()->Add(tool);
            return tool;
        });
        result = HeapOf([] { return ResultTool::Create(); });
        scale = HeapOf([] { return ScaleTool::Create(); });
        // make_shared puts the object and its reference counts into one allocation, so the figure
        // includes both.
        pins = HeapOf([] { return std::make_shared<Zorvex::Optira::Implementation::ToolPinTrackingCollection>(); });
        record = HeapOf([] {
            return Record::Create("Tool", rttr::type::get<void>(), RecordUsageConstants::Result, false,
                                  rttr::variant(), "Tool");
        });
    }
    state.counters["result_tool"] = result;
    state.counters["scale_tool"] = scale;
    state.counters["empty_pin_collection"] = pins;
    state.counters["record"] = record;
    state.counters["scale_tool_in_a_block"] = inBlock;
    // The two sizeof counters are the sizes of the objects themselves, fixed at compile time; heap
    // that their members allocate is not in them.
    state.counters["sizeof_event"] = sizeof(Zorvex::Plix::Event<>);
    state.counters["sizeof_result_tool"] = sizeof(ResultTool);
}
// One iteration is enough, since each figure is already an average over 1000 objects and the time
// is of no interest.
BENCHMARK(BM_NewToolHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
