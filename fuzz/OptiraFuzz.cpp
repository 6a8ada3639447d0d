// Mutation fuzzer of the library's archives. One input is a selector byte (the
// root type) followed by an archive; the loaded object is then used: run, last
// run record, saved and loaded again, copied, its tools copied and pasted.
// Anything but success or an exception of the library's family (or of the
// serialization library) is a finding; so is a crash, a sanitizer report, an
// input that runs longer than its time limit (--timeout-ms plus a second per
// megabyte), an input that holds more memory at once than a small multiple of
// its size (sanitizer build), or an archive the library wrote and then refused.
// Every mode runs on a thread with a 1 MB stack.
//
//   optira_fuzz --write-seeds DIR           seeds made by the library itself
//   optira_fuzz --replay PATH... [--must-load]  run files (.hex text or raw) or folders of them;
//                                           with --must-load a refusal fails too (for the seeds)
//   optira_fuzz --fuzz --seeds DIR [--time S] [--runs N] [--jobs J] [--findings DIR] [--seed R]
//   optira_fuzz --minimize FILE --out FILE  shrink an input that fails
// Each mode also takes --timeout-ms T (2000 unless given).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
// The sanitizer runtime's allocator interface (g++ ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

#include <plix/BaseException.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/PalUtils.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Core/VariantCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlock.hpp>

#if defined(__SANITIZE_ADDRESS__)
// Allocations the input could not describe end the run as a sanitizer report.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=512:hard_rss_limit_mb=3072";
}
#endif

namespace {

using namespace Zorvex::Optira;
namespace Plix = Zorvex::Plix;
using Framework::ToolBlock;
using Framework::ToolBlockPtr;
using Framework::Implementation::ToolBlockClipboardData;
using Framework::Implementation::ToolBlockScript;
using Plix::IObjectPtr;
namespace fs = std::filesystem;

// Root types, by selector byte (modulo their count).
enum Root : std::uint8_t {
    kObject,
    kBlock,
    kTool,
    kClipboard,
    kRecord,
    kRecords,
    kVariants,
    kTexts,
    kScript,
    kCompileResult,
    kBindings,
    kBinding,
    kWatcher,
    kSpaces,
    kGraphics,
    kToolList,
    kTrackedTools,
    kRootCount
};

template <class T>
std::string Save(const std::shared_ptr<T>& object)
{
    std::ostringstream stream(std::ios::binary);
    {
        OptiraBinaryOutputArchive archive(stream, SerializerOptionsConstants::Default);
        archive(object);
    }
    return stream.str();
}

template <class T>
std::shared_ptr<T> Load(const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive archive(stream, SerializerOptionsConstants::Default);
    std::shared_ptr<T> object;
    archive(object);
    return object;
}

template <class T>
struct RootType {
    using type = T;
};

// Calls `use` with the RootType of `root`; the one place that names the root types.
template <class Use>
auto WithRootType(Root root, const Use& use)
{
    switch (root) {
    case kObject: return use(RootType<Plix::IObject>());
    case kBlock: return use(RootType<ToolBlock>());
    case kTool: return use(RootType<ITool>());
    case kClipboard: return use(RootType<ToolBlockClipboardData>());
    case kRecord: return use(RootType<Record>());
    case kRecords: return use(RootType<RecordCollection>());
    case kVariants: return use(RootType<VariantCollection>());
    case kTexts: return use(RootType<StringCollection>());
    case kScript: return use(RootType<ToolBlockScript>());
    case kCompileResult: return use(RootType<Framework::Implementation::ScriptCompileResult>());
    case kBindings: return use(RootType<DataBindingCollection>());
    case kBinding: return use(RootType<DataBinding>());
    case kWatcher: return use(RootType<PropertyWatcher>());
    case kSpaces: return use(RootType<CoordinateSpaceTree>());
    case kGraphics: return use(RootType<GraphicCollection>());
    case kToolList: return use(RootType<ToolCollection>());
    case kTrackedTools: return use(RootType<ToolTrackingCollection>());
    case kRootCount: break;
    }
    return decltype(use(RootType<Plix::IObject>()))();
}

IObjectPtr LoadRoot(Root root, const std::string& bytes)
{
    return WithRootType(root, [&bytes](auto type) {
        return IObjectPtr(Load<typename decltype(type)::type>(bytes));
    });
}

// The archive of `object` as a host saves the root type `root`: through a
// pointer of that type (a pointer to a base stores another form).
std::string SaveRoot(Root root, const IObjectPtr& object)
{
    return WithRootType(root, [&object](auto type) {
        return Save(std::dynamic_pointer_cast<typename decltype(type)::type>(object));
    });
}

// A fault of the library that the input shows (not a refusal of the input).
struct Finding : std::runtime_error {
    using std::runtime_error::runtime_error;
};

ToolBlockPtr NewBlock(const std::string& name)
{
    auto block = Framework::CreateToolBlock().get_value<ToolBlockPtr>();
    block->setName(name);
    return block;
}

void UseBlock(const ToolBlockPtr& block)
{
    block->Run();
    block->CreateLastRunRecord();
    if (const auto copy = block->CopyBase(ToolCopyModeConstants::Default)) {
        copy->Run();
    }
    auto selection = std::make_shared<ToolCollection>();
    for (const IToolPtr& tool : *block->Tools()) {
        selection->Add(tool);
    }
    const auto clipboard = block->CopyToolsToClipboardData(selection);
    NewBlock("Target")->PasteToolsFromClipboardData(0, clipboard);
}

// True while the inputs are archives the library wrote (seeds): then a refusal is a finding too.
bool g_mustLoad = false;

// Uses the loaded object as a host would; what it saves must load again.
void Use(const IObjectPtr& object)
{
    if (!object) {
        return;
    }
    if (const auto block = std::dynamic_pointer_cast<ToolBlock>(object)) {
        UseBlock(block);
    } else if (const auto tool = std::dynamic_pointer_cast<ITool>(object)) {
        tool->Run();
        tool->CreateLastRunRecord();
        tool->CopyBase(ToolCopyModeConstants::Default);
    } else if (const auto clipboard = std::dynamic_pointer_cast<ToolBlockClipboardData>(object)) {
        NewBlock("Target")->PasteToolsFromClipboardData(0, clipboard);
    } else if (const auto tools = std::dynamic_pointer_cast<ToolTrackingCollection>(object)) {
        for (const IToolPtr& item : *tools) {
            if (item) {
                item->Run();
            }
        }
    }
    std::string saved;
    try {
        saved = Save(object);
    } catch (const SerializationException& error) {
        // Some loaded values have no archiver (the save refuses them, and says so);
        // what the library wrote itself saves again.
        if (g_mustLoad) {
            throw Finding(std::string("the library refused to save again what it wrote: ") + error.what());
        }
        return;
    }
    try {
        Load<Plix::IObject>(saved);
    } catch (const std::exception& error) {
        throw Finding(std::string("the library refused what it saved: ") + error.what());
    }
}

// Runs one input. Returns an empty text, or the description of a finding.
std::string RunOne(const std::string& input)
{
    if (input.empty()) {
        return {};
    }
    const auto root = static_cast<Root>(static_cast<unsigned char>(input[0]) % kRootCount);
    try {
        Use(LoadRoot(root, input.substr(1)));
    } catch (const Finding& finding) {
        return finding.what();
    } catch (const OptiraException& error) {
        return g_mustLoad ? std::string("the library refused what it wrote: ") + error.what() : std::string();
    } catch (const Plix::BaseException& error) {
        return g_mustLoad ? std::string("the library refused what it wrote: ") + error.what() : std::string();
    } catch (const cereal::Exception& error) {
        return g_mustLoad ? std::string("the library refused what it wrote: ") + error.what() : std::string();
    } catch (const std::exception& error) {
        return std::string("an exception outside the library's family escaped: ") + typeid(error).name() + ": " +
               error.what();
    } catch (...) {
        return "an exception of unknown type escaped";
    }
    return {};
}

// Seeds

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    using Framework::Implementation::ScriptCompileMessage;
    using Framework::Implementation::ScriptCompileResult;
    std::vector<std::pair<std::string, std::string>> seeds;
    const auto add = [&seeds](const std::string& name, Root root, const IObjectPtr& object) {
        seeds.emplace_back(name, std::string(1, static_cast<char>(root)) + SaveRoot(root, object));
        // Every object also as the polymorphic root.
        if (root != kObject && root != kBlock && root != kTool) {
            seeds.emplace_back(name + "-object", std::string(1, static_cast<char>(kObject)) + Save(object));
        }
    };

    // A block with terminals, tools, links and a script; a nested block.
    const auto block = NewBlock("Block");
    auto in = Implementation::ToolPin::Create("In", rttr::type::get<double>(), PinModeConstants::Value, "");
    auto out = Implementation::ToolPin::Create("Out", rttr::type::get<double>(), PinModeConstants::Value, "");
    block->Inputs()->Add(in);
    block->Outputs()->Add(out);
    const auto first = Tools::ScaleTool::Create();
    first->setName("First");
    const auto second = Tools::ScaleTool::Create();
    second->setName("Second");
    const auto result = Tools::ResultTool::Create();
    result->setMessage("checked");
    const auto image = Tools::ImageTool::Create();
    block->Tools()->Add(first);
    block->Tools()->Add(second);
    block->Tools()->Add(result);
    block->Tools()->Add(image);
    ILinkManager& links = *block;
    links.AddLink(*in, *first->ValuePin());
    links.AddLink(*first->ResultPin(), *second->ValuePin());
    links.AddLink(*second->ResultPin(), *out);
    block->setAbortRunOnToolFailure(true);
    block->Script()->setSource("// user script\n");
    const auto inner = NewBlock("Inner");
    inner->Tools()->Add(Tools::ScaleTool::Create());
    auto innerIn = Implementation::ToolPin::Create("InnerIn", rttr::type::get<double>(), PinModeConstants::Value, "");
    inner->Inputs()->Add(innerIn);
    block->Tools()->Add(inner);
    links.AddLink(*second->ResultPin(), *innerIn);
    in->setValue(2.5);
    block->Run();
    add("block", kBlock, block);
    add("block-object", kObject, block);
    add("block-tool", kTool, block);
    add("tools", kTrackedTools, block->Tools());
    add("links", kBindings, std::const_pointer_cast<DataBindingCollection>(block->Links()));
    add("script", kScript, block->Script());
    add("tool", kTool, first);
    add("result-tool", kTool, result);
    add("image-tool", kTool, image);

    auto selection = std::make_shared<ToolCollection>();
    selection->Add(first);
    selection->Add(second);
    selection->Add(inner);
    add("clipboard", kClipboard, block->CopyToolsToClipboardData(selection));
    add("tool-list", kToolList, selection);

    // Records with graphics, images and coordinate spaces.
    auto spaces = std::make_shared<CoordinateSpaceTree>();
    spaces->AddSpace(".", "pixel", std::make_shared<Transform2DLinear>());
    spaces->AddSpace("pixel", "mm", std::make_shared<Transform2DLinear>());
    add("spaces", kSpaces, spaces);
    auto graphics = std::make_shared<GraphicCollection>();
    auto point = std::make_shared<PointGraphic>(1.0, 2.0, "p");
    point->setInteractive(true);
    graphics->Add(point);
    graphics->Add(std::make_shared<LabelGraphic>(3.0, 4.0, "label"));
    add("graphics", kGraphics, graphics);
    auto record = Record::Create("Root", rttr::type::get<IImagePtr>(), RecordUsageConstants::Result, true,
                                 rttr::variant(IImagePtr(std::make_shared<SimpleImage>(4, 3, spaces))), "image");
    auto child = Record::Create("Graphics", rttr::type::get<GraphicCollectionPtr>(), RecordUsageConstants::Diagnostic,
                                false, rttr::variant(graphics), "");
    child->SubRecords()->Add(
        Record::Create("Value", rttr::type::get<double>(), RecordUsageConstants::Input, false, 1.5, ""));
    record->SubRecords()->Add(child);
    add("record", kRecord, record);
    add("records", kRecords, record->SubRecords());
    add("last-run-record", kRecord, block->CreateLastRunRecord());

    // Every stored variant kind.
    auto values = std::make_shared<VariantCollection>();
    values->Add(rttr::variant(static_cast<signed char>(-3)));
    values->Add(rttr::variant(static_cast<unsigned char>(3)));
    values->Add(rttr::variant(static_cast<short>(-300)));
    values->Add(rttr::variant(static_cast<unsigned short>(300)));
    values->Add(rttr::variant(-70000));
    values->Add(rttr::variant(70000u));
    values->Add(rttr::variant(-5000000000LL));
    values->Add(rttr::variant(5000000000ULL));
    values->Add(rttr::variant(1.5f));
    values->Add(rttr::variant(2.5));
    values->Add(rttr::variant('c'));
    values->Add(rttr::variant(true));
    values->Add(rttr::variant(std::string("text")));
    values->Add(rttr::variant(RecordUsageConstants::Diagnostic));
    values->Add(rttr::variant(IObjectPtr(graphics)));
    values->Add(rttr::variant(IObjectPtr(record)));
    auto nested = std::make_shared<VariantCollection>();
    nested->Add(rttr::variant(IObjectPtr(std::make_shared<StringCollection>(std::initializer_list<std::string>{"a", "b"}))));
    values->Add(rttr::variant(IObjectPtr(nested)));
    values->Add(rttr::variant(IObjectPtr(graphics)));
    add("variants", kVariants, values);
    add("texts", kTexts, std::make_shared<StringCollection>(std::initializer_list<std::string>{"x", "y", "z"}));

    // Bindings and watchers with tool and pin subjects.
    auto binding = std::make_shared<DataBinding>(rttr::variant(IToolPtr(first)), "Outputs.Result",
                                                 rttr::variant(second->Inputs()), "Value");
    binding->FinalConstruct();
    add("binding", kBinding, binding);
    auto watcher = std::make_shared<PropertyWatcher>(rttr::variant(IToolPtr(result)), "Message");
    watcher->FinalConstruct();
    add("watcher", kWatcher, watcher);

    // Compile results with a message.
    auto message = std::make_shared<ScriptCompileMessage>("m", Framework::Implementation::ScriptCompileMessageKindConstants::Error, 3, 4,
                                                          "CS1002", "file.cs");
    add("compile-result", kCompileResult, std::make_shared<ScriptCompileResult>(false, message));
    add("compile-success", kCompileResult, std::make_shared<ScriptCompileResult>(true, message));
    return seeds;
}

// Files

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        text += digits[static_cast<unsigned char>(bytes[i]) & 0xF];
        if (i % 32 == 31) {
            text += '\n';
        }
    }
    return text + '\n';
}

// A .hex file: hexadecimal digits, whitespace, and '#' comments to the line end.
std::string FromHex(const std::string& text)
{
    std::string bytes;
    int high = -1;
    bool comment = false;
    for (const char c : text) {
        if (comment) {
            comment = c != '\n';
            continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        int value = -1;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        }
        if (value < 0) {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    return bytes;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return path.extension() == ".hex" ? FromHex(bytes) : bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

std::vector<fs::path> FilesOf(const std::vector<std::string>& paths)
{
    std::vector<fs::path> files;
    for (const std::string& path : paths) {
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.emplace_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Crash reports: the input that runs is kept where a signal handler or the
// sanitizer's death callback can write it without allocating.

std::string g_current;
char g_crashPath[4096] = "";
std::atomic<std::uint64_t> g_execs{0};
std::atomic<std::int64_t> g_started{0};  // steady-clock milliseconds; 0 between inputs
std::atomic<std::int64_t> g_limitMs{0};  // the time limit of the input that runs

// Live heap bytes and their peak since the input began (sanitizer build only).
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

#if defined(__SANITIZE_ADDRESS__)
void OnMalloc(const volatile void*, std::size_t size)
{
    const std::int64_t live = g_live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                              static_cast<std::int64_t>(size);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void OnFree(const volatile void* pointer)
{
    if (pointer != nullptr && __sanitizer_get_ownership(pointer)) {
        g_live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer)), std::memory_order_relaxed);
    }
}

[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
constexpr bool kCountsMemory = true;
#else
constexpr bool kCountsMemory = false;
#endif

// The most heap an input may hold at once beyond what was live when it began:
// the objects it can describe, with room for a run, a record and a copy.
std::int64_t MemoryLimit(std::size_t inputSize)
{
    return std::int64_t{64} * 1024 * 1024 + std::int64_t{256} * static_cast<std::int64_t>(inputSize);
}

void WriteCurrentInput()
{
    if (g_crashPath[0] == '\0') {
        return;
    }
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    const char* data = g_current.data();
    std::size_t left = g_current.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

void OnFatalSignal(int signal)
{
    WriteCurrentInput();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends the process when an input runs longer than its limit.
void StartWatchdog()
{
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::int64_t started = g_started.load();
            if (started != 0 && NowMs() - started > g_limitMs.load()) {
                WriteCurrentInput();
                const char text[] = "optira_fuzz: an input ran too long\n";
                (void)!::write(2, text, sizeof text - 1);
                ::_exit(3);
            }
        }
    }).detach();
}

// Keeps the input that runs when the process dies. In the sanitizer build the
// sanitizer handles faults and stack overflows (on a stack of its own) and
// calls back before it ends the process; the handlers here take what it
// leaves. They run on an alternate stack of the calling thread, so that a
// stack overflow still reaches them.
void InstallCrashHandlers(const std::string& crashPath)
{
    std::snprintf(g_crashPath, sizeof g_crashPath, "%s", crashPath.c_str());
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&WriteCurrentInput);
    const int signals[] = {SIGILL, SIGABRT};
#else
    static thread_local std::vector<char> alternateStack(1 << 16);
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals) {
        ::sigaction(signal, &action, nullptr);
    }
}

// Runs one input within its limits: `timeoutMs` and a second per megabyte of
// input, and (sanitizer build) MemoryLimit of heap held at once.
std::string Execute(const std::string& input, std::int64_t timeoutMs)
{
    g_current = input;
    g_limitMs.store(timeoutMs + static_cast<std::int64_t>(input.size() / 1000));
    const std::int64_t before = g_live.load();
    g_peak.store(before);
    g_started.store(NowMs());
    std::string finding = RunOne(input);
    g_started.store(0);
    ++g_execs;
    const std::int64_t held = g_peak.load() - before;
    if (finding.empty() && kCountsMemory && held > MemoryLimit(input.size())) {
        finding = "an input of " + std::to_string(input.size()) + " bytes held " + std::to_string(held) +
                  " bytes of heap at once";
    }
    return finding;
}

// Mutations (no coverage feedback)

class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<std::string> corpus) : random_(seed), corpus_(std::move(corpus))
    {
        for (const std::string& input : corpus_) {
            CollectNames(input);
        }
    }

    std::string Next()
    {
        std::string input = corpus_[Pick(corpus_.size())];
        const int steps = 1 + static_cast<int>(Pick(4));
        for (int i = 0; i < steps; ++i) {
            MutateOnce(input);
        }
        return input;
    }

    // Inputs that load keep their place for later mutations (bounded).
    void Keep(const std::string& input)
    {
        if (corpus_.size() < 4000) {
            corpus_.push_back(input);
        } else {
            corpus_[seedCount_ + Pick(corpus_.size() - seedCount_)] = input;
        }
    }
    void MarkSeeds() { seedCount_ = corpus_.size(); }
    std::size_t Pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    void CollectNames(const std::string& input)
    {
        // A stored text: an 8-byte length, then that many printable bytes.
        for (std::size_t at = 0; at + 8 < input.size(); ++at) {
            std::uint64_t length = 0;
            std::memcpy(&length, input.data() + at, 8);
            if (length < 4 || length > 200 || at + 8 + length > input.size()) {
                continue;
            }
            const std::string text = input.substr(at + 8, length);
            if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c < 127; })) {
                names_.insert(text);
            }
        }
    }

    void PutLE(std::string& input, std::size_t at, std::size_t width, std::uint64_t value)
    {
        for (std::size_t i = 0; i < width && at + i < input.size(); ++i) {
            input[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }

    void MutateOnce(std::string& input)
    {
        static const std::uint64_t interesting[] = {0,          1,          2,          3,          0x7F,
                                                    0x80,       0xFF,       0x100,      0x7FFF,     0xFFFF,
                                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000000, 0xC0000000,
                                                    1ULL << 40, ~0ULL,      ~0ULL >> 1};
        if (input.size() < 2) {
            input += static_cast<char>(Pick(256));
            return;
        }
        const std::size_t size = input.size();
        const std::size_t at = 1 + Pick(size - 1);
        switch (Pick(13)) {
        case 0: input[at] = static_cast<char>(input[at] ^ (1 << Pick(8))); break;
        case 1: input[at] = static_cast<char>(Pick(256)); break;
        case 2: PutLE(input, at, 1 + Pick(8), interesting[Pick(std::size(interesting))]); break;
        case 3: PutLE(input, at, 4, interesting[Pick(std::size(interesting))]); break;
        case 4: PutLE(input, at, 8, interesting[Pick(std::size(interesting))]); break;
        case 5: input.insert(at, std::string(1 + Pick(16), static_cast<char>(Pick(256)))); break;
        case 6: input.erase(at, 1 + Pick(std::min<std::size_t>(64, size - at))); break;
        case 7: input.resize(at); break;
        case 8: {
            // Splice with another input.
            const std::string& other = corpus_[Pick(corpus_.size())];
            if (other.size() > 1) {
                const std::size_t from = 1 + Pick(other.size() - 1);
                input = input.substr(0, at) + other.substr(from);
            }
            break;
        }
        case 9: {
            // Repeat a piece of the input.
            const std::size_t length = 1 + Pick(std::min<std::size_t>(256, size - at));
            input.insert(at, input.substr(at, length));
            break;
        }
        case 10: {
            // Replace a stored type name or text by another known one.
            if (names_.empty()) {
                break;
            }
            auto name = names_.begin();
            std::advance(name, static_cast<long>(Pick(names_.size())));
            const std::size_t found = input.find(*name, at);
            const std::size_t where = found != std::string::npos ? found : input.find(*name);
            if (where == std::string::npos || where < 8) {
                break;
            }
            auto other = names_.begin();
            std::advance(other, static_cast<long>(Pick(names_.size())));
            input.replace(where, name->size(), *other);
            PutLE(input, where - 8, 8, other->size());
            break;
        }
        case 11: {
            // Make a pointer id (a 32-bit value with the new-pointer bit) refer elsewhere.
            for (std::size_t i = at; i + 4 <= input.size(); ++i) {
                std::uint32_t value = 0;
                std::memcpy(&value, input.data() + i, 4);
                if ((value & 0x80000000u) != 0 && (value & 0x7FFFFFFFu) < 4096 && (value & 0x7FFFFFFFu) != 0) {
                    const std::uint32_t id = 1 + static_cast<std::uint32_t>(Pick(value & 0x7FFFFFFFu));
                    PutLE(input, i, 4, Pick(2) == 0 ? id : (id | 0x80000000u));
                    break;
                }
            }
            break;
        }
        default: input[0] = static_cast<char>(Pick(kRootCount)); break;
        }
    }

    std::mt19937_64 random_;
    std::vector<std::string> corpus_;
    std::set<std::string> names_;
    std::size_t seedCount_ = 0;
};

struct Options {
    std::string mode;
    std::vector<std::string> paths;
    std::string seeds;
    std::string findings = "fuzz-findings";
    std::string out;
    double seconds = 60;
    std::uint64_t runs = 0;
    int jobs = 1;
    std::uint64_t seed = 0;
    std::int64_t timeoutMs = 2000;
};

// One fuzzing process. Returns the number of findings.
int FuzzLoop(const Options& options, std::uint64_t seed)
{
    std::vector<std::string> corpus;
    for (const fs::path& file : FilesOf({options.seeds})) {
        corpus.push_back(ReadFile(file));
    }
    if (corpus.empty()) {
        std::cerr << "optira_fuzz: no seeds in " << options.seeds << "\n";
        return 1;
    }
    fs::create_directories(options.findings);
    InstallCrashHandlers((fs::path(options.findings) / ("crash-" + std::to_string(::getpid()) + ".bin")).string());
    StartWatchdog();
    g_mustLoad = true;
    for (const std::string& input : corpus) {
        if (const std::string finding = Execute(input, options.timeoutMs); !finding.empty()) {
            std::cerr << "optira_fuzz: a seed fails: " << finding << "\n";
            return 1;
        }
    }
    g_mustLoad = false;
    Mutator mutator(seed, corpus);
    mutator.MarkSeeds();
    const auto start = std::chrono::steady_clock::now();
    int findings = 0;
    std::set<std::string> reported;
    for (std::uint64_t n = 0;; ++n) {
        if (options.runs != 0 && n >= options.runs) {
            break;
        }
        if ((n & 255) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= options.seconds) {
            break;
        }
        const std::string input = mutator.Next();
        const std::string finding = Execute(input, options.timeoutMs);
        if (!finding.empty()) {
            if (reported.insert(finding).second) {
                ++findings;
                const fs::path path =
                    fs::path(options.findings) / ("finding-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(findings) + ".hex");
                WriteFile(path, "# " + finding + "\n" + ToHex(input));
                std::cerr << "optira_fuzz: finding (" << path.string() << "): " << finding << "\n";
            }
        } else if (mutator.Pick(64) == 0) {
            mutator.Keep(input);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "optira_fuzz: " << g_execs.load() << " executions in " << elapsed << " s ("
              << static_cast<std::uint64_t>(static_cast<double>(g_execs.load()) / elapsed) << "/s), " << findings
              << " findings\n";
    return findings;
}

int Fuzz(const Options& options)
{
    const std::uint64_t base = options.seed != 0 ? options.seed : std::random_device()();
    if (options.jobs <= 1) {
        return FuzzLoop(options, base) == 0 ? 0 : 1;
    }
    // Each job counts its executions here.
    auto* counts = static_cast<std::uint64_t*>(::mmap(nullptr, sizeof(std::uint64_t) * options.jobs,
                                                      PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (counts == MAP_FAILED) {
        return 1;
    }
    std::vector<pid_t> children;
    const auto start = std::chrono::steady_clock::now();
    for (int job = 0; job < options.jobs; ++job) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int findings = FuzzLoop(options, base + static_cast<std::uint64_t>(job) * 7919);
            counts[job] = g_execs.load();
            std::fflush(nullptr);
            ::_exit(findings == 0 ? 0 : 1);
        }
        if (pid > 0) {
            children.push_back(pid);
        }
    }
    int failed = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    std::uint64_t total = 0;
    for (int job = 0; job < options.jobs; ++job) {
        total += counts[job];
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "optira_fuzz: " << children.size() << " jobs, " << total << " executions in " << elapsed << " s ("
              << static_cast<std::uint64_t>(static_cast<double>(total) / elapsed) << "/s), " << failed
              << " with findings\n";
    return failed == 0 ? 0 : 1;
}

int Replay(const Options& options)
{
    int failed = 0;
    int ran = 0;
    InstallCrashHandlers("");
    StartWatchdog();
    for (const fs::path& file : FilesOf(options.paths)) {
        const std::string finding = Execute(ReadFile(file), options.timeoutMs);
        ++ran;
        if (!finding.empty()) {
            std::cerr << file.string() << ": " << finding << "\n";
            ++failed;
        }
    }
    std::cout << "optira_fuzz: replayed " << ran << " inputs, " << failed << " failed\n";
    return failed == 0 && ran > 0 ? 0 : 1;
}

// True when `input` still fails, run in a child process (it may crash).
bool StillFails(const std::string& input, std::int64_t timeoutMs)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The limits of the fuzz loop; the alarm only ends a child that the watchdog missed.
        StartWatchdog();
        ::alarm(static_cast<unsigned>((timeoutMs + static_cast<std::int64_t>(input.size() / 1000)) / 1000 + 5));
        const int fd = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, 2);
        ::_exit(Execute(input, timeoutMs).empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

int Minimize(const Options& options)
{
    std::string input = ReadFile(options.paths.at(0));
    if (!StillFails(input, options.timeoutMs)) {
        std::cerr << "optira_fuzz: the input does not fail\n";
        return 1;
    }
    for (std::size_t chunk = input.size() / 2; chunk >= 1; chunk /= 2) {
        bool shrunk = true;
        while (shrunk) {
            shrunk = false;
            for (std::size_t at = 1; at + chunk <= input.size();) {
                std::string smaller = input;
                smaller.erase(at, chunk);
                if (StillFails(smaller, options.timeoutMs)) {
                    input = smaller;
                    shrunk = true;
                } else {
                    at += chunk;
                }
            }
        }
    }
    // Zero what need not be set.
    for (std::size_t at = 1; at < input.size(); ++at) {
        if (input[at] != 0) {
            std::string simpler = input;
            simpler[at] = 0;
            if (StillFails(simpler, options.timeoutMs)) {
                input = simpler;
            }
        }
    }
    WriteFile(options.out, ToHex(input));
    std::cout << "optira_fuzz: " << input.size() << " bytes written to " << options.out << "\n";
    return 0;
}

int WriteSeeds(const Options& options)
{
    fs::create_directories(options.paths.at(0));
    for (const auto& [name, bytes] : MakeSeeds()) {
        WriteFile(fs::path(options.paths.at(0)) / (name + ".bin"), bytes);
    }
    return 0;
}

} // namespace

// Runs `body` on a new thread with a 1 MB stack and returns what it returns.
int OnSmallStack(const std::function<int()>& body)
{
    struct Call {
        const std::function<int()>* body;
        int result;
    } call{&body, 2};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1024 * 1024);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        auto* c = static_cast<Call*>(argument);
        c->result = (*c->body)();
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, run, &call) != 0) {
        pthread_attr_destroy(&attributes);
        return 2;
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    return call.result;
}

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--write-seeds" || arg == "--replay" || arg == "--fuzz" || arg == "--minimize") {
            options.mode = arg;
        } else if (arg == "--seeds") {
            options.seeds = value();
        } else if (arg == "--findings") {
            options.findings = value();
        } else if (arg == "--out") {
            options.out = value();
        } else if (arg == "--time") {
            options.seconds = std::stod(value());
        } else if (arg == "--runs") {
            options.runs = std::stoull(value());
        } else if (arg == "--jobs") {
            options.jobs = std::stoi(value());
        } else if (arg == "--seed") {
            options.seed = std::stoull(value());
        } else if (arg == "--must-load") {
            g_mustLoad = true;
        } else if (arg == "--timeout-ms") {
            options.timeoutMs = std::stoll(value());
        } else {
            options.paths.push_back(arg);
        }
    }
    // Loading a block that carries a compiled script compiles it: not here.
    const fs::path config = fs::temp_directory_path() / ("optira-fuzz-config-" + std::to_string(::getpid()));
    fs::create_directories(config);
    WriteFile(config / "Quillmet.INI", "[ZorScript]\nDisable=True\n");
    PalUtils::SetConfigurationDirectory(config.string());
    // Converted logs and the tools' own output are not findings.
    int result = 2;
    if (options.mode == "--write-seeds" && !options.paths.empty()) {
        result = OnSmallStack([&] { return WriteSeeds(options); });
    } else if (options.mode == "--replay" && !options.paths.empty()) {
        result = OnSmallStack([&] { return Replay(options); });
    } else if (options.mode == "--fuzz" && !options.seeds.empty()) {
        result = OnSmallStack([&] { return Fuzz(options); });
    } else if (options.mode == "--minimize" && !options.paths.empty() && !options.out.empty()) {
        result = OnSmallStack([&] { return Minimize(options); });
    } else {
        std::cerr << "usage: optira_fuzz --write-seeds DIR | --replay PATH... [--must-load] | --fuzz --seeds DIR [--time S] "
                     "[--runs N] [--jobs J] [--findings DIR] [--seed R] | --minimize FILE --out FILE\n";
    }
    std::error_code ignored;
    fs::remove_all(config, ignored);
    return result;
}
