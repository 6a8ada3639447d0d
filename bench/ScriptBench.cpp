// Script compile with and without the compile cache, and the cost of calling a
// compiled script's Run entry point against a plain native call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <plix/Scripting/DotNetClrAccess.hpp>

#include <optira/Core/Enums.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlock.hpp>
#include <optira/Framework/Implementation/DefaultScriptSource.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

namespace {

namespace Framework = Zorvex::Optira::Framework;
namespace Impl = Zorvex::Optira::Framework::Implementation;
using Zorvex::Optira::ToolResultConstants;

std::string DefaultSource()
{
    return Impl::GetDefaultScriptSource(Impl::ScriptLanguageConstants::CSharp);
}

// A source no earlier compile of this process has seen.
std::string FreshSource()
{
    static std::atomic<int> counter{0};
    return DefaultSource() + "// " + std::to_string(::getpid()) + "." + std::to_string(counter++) + "\n";
}

std::shared_ptr<Framework::ToolBlock> MakeBlock()
{
    return Framework::CreateToolBlock().get_value<std::shared_ptr<Framework::ToolBlock>>();
}

// The runtime starts threads of its own, and from then on every shared pointer copy and
// every lock in the process is atomic (about 10 ns each here, against 3 ns in a process
// with one thread). Start it before the first block, so that runs without a script are
// measured in the state that runs with one see, whichever benchmarks the filter picks.
void StartRuntime()
{
    static const bool started = [] {
        const auto block = MakeBlock();
        block->Script()->setSource(DefaultSource());
        block->Script()->Compile();
        return block->Script()->Compiled();
    }();
    (void)started;
}

std::shared_ptr<Framework::ToolBlock> NewBlock()
{
    StartRuntime();
    return MakeBlock();
}

void BM_CompileCold(benchmark::State& state)
{
    const auto block = NewBlock();
    for (auto _ : state) {
        block->Script()->setSource(FreshSource());
        block->Script()->Compile();
        if (!block->Script()->Compiled()) {
            state.SkipWithError("the default script did not compile");
            break;
        }
    }
}
BENCHMARK(BM_CompileCold)->Unit(benchmark::kMillisecond)->Iterations(5);

// Answered by the compile cache; still binds the entry points and makes a managed object.
void BM_CompileCached(benchmark::State& state)
{
    const auto block = NewBlock();
    block->Script()->setSource(FreshSource());
    block->Script()->Compile();
    for (auto _ : state) {
        block->Script()->Compile();
    }
    if (!block->Script()->Compiled()) {
        state.SkipWithError("the default script did not compile");
    }
}
BENCHMARK(BM_CompileCached)->Unit(benchmark::kMicrosecond);

struct RunArgs {
    void* scriptObject;
    std::string* message;
    const char* messageText;
    ToolResultConstants* result;
    std::int32_t* runTools;
    std::string* errorInfo;
};
static_assert(sizeof(RunArgs) == 48);

// Reads the block as the managed Run does and answers success.
__attribute__((noinline)) int NativeRun(void* argument, int length)
{
    auto* args = static_cast<RunArgs*>(argument);
    benchmark::DoNotOptimize(args->messageText);
    *args->runTools = 0;
    return length == 48 ? 0 : -1;
}

// The default script with a Run that does not look at its block.
std::string IdleSource()
{
    std::string source = FreshSource();
    const std::string loop = "foreach (ITool tool in MyToolBlock.Tools)";
    source.replace(source.find(loop), loop.size(), "foreach (ITool tool in new ITool[0])");
    return source;
}

// 0: plain native call; 1: the default script's Run; 2: a Run that does not reach the block.
void BM_RunEntryPoint(benchmark::State& state)
{
    const bool managed = state.range(0) != 0;
    const auto block = NewBlock();
    block->Script()->setSource(state.range(0) == 2 ? IdleSource() : FreshSource());
    block->Script()->Compile();
    if (!block->Script()->Compiled()) {
        state.SkipWithError("the default script did not compile");
        return;
    }
    int (*entry)(void*, int) = &NativeRun;
    void* scriptObject = nullptr;
    Zorvex::Plix::Scripting::DotNetClrAccess access;
    access.Init();
    if (managed) {
        // A managed object of our own, made through the script's own entry points.
        int (*construct)(void*, int) = nullptr;
        const std::string assembly = block->Script()->ScriptCompileResult()->GeneratedFileName();
        access.CreateManagedDelegate(assembly, "UserScript.Script", "Run", reinterpret_cast<void**>(&entry));
        access.CreateManagedDelegate(assembly, "UserScript.Script", "ConstructScriptObject",
                                     reinterpret_cast<void**>(&construct));
        static std::weak_ptr<Zorvex::Plix::IObject> host;
        host = std::shared_ptr<Zorvex::Plix::IObject>(block);
        std::string error;
        struct {
            void* host;
            void** object;
            std::string* error;
        } constructArgs{&host, &scriptObject, &error};
        if (construct(&constructArgs, sizeof(constructArgs)) != 0) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::string message;
    std::string error;
    ToolResultConstants result = ToolResultConstants::Accept;
    std::int32_t runTools = 0;
    for (auto _ : state) {
        RunArgs args{scriptObject, &message, message.c_str(), &result, &runTools, &error};
        if (entry(&args, sizeof(args)) != 0) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    static const char* const labels[] = {"plain native call", "default script Run, block without tools",
                                         "managed Run that does not reach the block"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_RunEntryPoint)->Arg(0)->Arg(1)->Arg(2);

// A whole run of a block without tools, with and without its compiled script.
void BM_BlockRun(benchmark::State& state)
{
    const bool scripted = state.range(0) != 0;
    const auto block = NewBlock();
    if (scripted) {
        block->Script()->setSource(FreshSource());
        block->Script()->Compile();
    }
    for (auto _ : state) {
        block->Run();
    }
    state.SetLabel(scripted ? "compiled script" : "no script");
}
BENCHMARK(BM_BlockRun)->Arg(0)->Arg(1);

// Blocks of ten tools, with and without the default script (which then runs the tools).
enum class ToolKind { Result, Scale };

std::shared_ptr<Framework::ToolBlock> BlockOfTools(ToolKind kind, bool scripted)
{
    using namespace Zorvex::Optira;
    const auto block = NewBlock();
    if (kind == ToolKind::Result) {
        for (int i = 0; i < 10; ++i) {
            block->Tools()->Add(Tools::ResultTool::Create());
        }
    } else {
        // A chain: input terminal -> scale -> scale ... -> output terminal.
        auto in = Implementation::ToolPin::Create("In", rttr::type::get<double>(), PinModeConstants::Value, "");
        auto out = Implementation::ToolPin::Create("Out", rttr::type::get<double>(), PinModeConstants::Value, "");
        block->Inputs()->Add(in);
        block->Outputs()->Add(out);
        in->setValue(1.0);
        Implementation::ToolPinPtr previous = in;
        for (int i = 0; i < 10; ++i) {
            const auto scale = Tools::ScaleTool::Create();
            scale->setOffset(1.0);
            block->Tools()->Add(scale);
            block->AddLink(*previous, *scale->ValuePin());
            previous = scale->ResultPin();
        }
        block->AddLink(*previous, *out);
    }
    if (scripted) {
        block->Script()->setSource(FreshSource());
        block->Script()->Compile();
    }
    return block;
}

// Arguments: tool kind (0 ResultTool, 1 ScaleTool), script (0 none, 1 default script).
void BM_BlockOfTenTools(benchmark::State& state)
{
    const auto kind = static_cast<ToolKind>(state.range(0));
    const bool scripted = state.range(1) != 0;
    const auto block = BlockOfTools(kind, scripted);
    if (scripted && !block->Script()->Compiled()) {
        state.SkipWithError("the default script did not compile");
        return;
    }
    for (auto _ : state) {
        block->Run();
    }
    if (block->RunStatus()->Result() != ToolResultConstants::Accept) {
        state.SkipWithError(block->RunStatus()->Message().c_str());
    }
    state.SetLabel(std::string(kind == ToolKind::Result ? "10 ResultTools" : "10 linked ScaleTools") +
                   (scripted ? ", default script" : ", no script"));
}
BENCHMARK(BM_BlockOfTenTools)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One block per thread (a camera each): throughput of 1 and 8 threads, with and without
// the default script. Compare items_per_second of 8 threads against 1 thread per script arg.
void BM_BlocksOnThreads(benchmark::State& state)
{
    const bool scripted = state.range(0) != 0;
    static std::mutex setupMutex;
    std::shared_ptr<Framework::ToolBlock> block;
    {
        // Compiles go one at a time.
        std::lock_guard<std::mutex> lock(setupMutex);
        block = BlockOfTools(ToolKind::Scale, scripted);
    }
    if (scripted && !block->Script()->Compiled()) {
        state.SkipWithError("the default script did not compile");
        return;
    }
    for (auto _ : state) {
        block->Run();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(scripted ? "default script" : "no script");
}
BENCHMARK(BM_BlocksOnThreads)->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What each call of the default script's tool loop costs: a Run that walks the
// block's ten ResultTools 100 times and, for each tool, does one of
//   0 nothing, 1 reads Enabled, 2 runs it, 3 runs it and reads its run status's
//   result, 4 the default RunTool.
// The difference of two neighbours' "per_tool" is the cost of the call added.
std::string LoopSource(int variant)
{
    std::string source = FreshSource();
    const std::string loop = "foreach (ITool tool in MyToolBlock.Tools)";
    source.replace(source.find(loop), loop.size(), "for (int pass = 0; pass < 100; ++pass) " + loop);
    static const char* const bodies[] = {"tool == null", "!tool.Enabled", "!RunOnly(tool)", "!RunAndRead(tool)",
                                         "!RunTool(tool, ref message, ref result)"};
    const std::string call = "!RunTool(tool, ref message, ref result)";
    source.replace(source.find(call), call.size(), bodies[variant]);
    const std::string anchor = "public void Initialize()";
    source.replace(source.find(anchor), anchor.size(),
                   "private bool RunOnly(ITool tool) { tool.Run(); return true; }\n"
                   "private bool RunAndRead(ITool tool)\n"
                   "{ tool.Run(); return tool.RunStatus.Result != (ToolResultConstants)(-1); }\n" +
                       anchor);
    return source;
}

void BM_ScriptToolLoop(benchmark::State& state)
{
    using namespace Zorvex::Optira;
    const auto block = NewBlock();
    for (int i = 0; i < 10; ++i) {
        block->Tools()->Add(Tools::ResultTool::Create());
    }
    block->Script()->setSource(LoopSource(static_cast<int>(state.range(0))));
    block->Script()->Compile();
    if (!block->Script()->Compiled()) {
        state.SkipWithError("the loop script did not compile");
        return;
    }
    for (auto _ : state) {
        block->Run();
    }
    state.counters["per_tool"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptToolLoop)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("MONO_DEBUG", "no-gdb-backtrace", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
