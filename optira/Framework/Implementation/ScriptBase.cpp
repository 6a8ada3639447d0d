// The script-base unit: ScriptBase, the compile and the compile cache.
#include <support/FrameworkMessages.hpp>

#include <optira/Framework/Implementation/ScriptBase.hpp>

#include <memory>
#include <utility>

#include <unistd.h>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/Scripting/DotNetRoslynAccess.hpp>
#include <plix/Scripting/DotNetRoslynCompileParams.hpp>
#include <plix/Scripting/DotNetRoslynCompileResult.hpp>
#include <plix/Scripting/PalUtils.hpp>

#include <optira/Core/Archive.hpp>

#include <optira/Framework/Implementation/ArchiveRegistration.hpp>
#include <optira/Framework/Implementation/ReflectionSupport.hpp>
#include <optira/Framework/Implementation/ScriptFolder.hpp>
#include <optira/Framework/Implementation/ScriptUnitRegistrations.hpp>

namespace Zorvex::Optira::Framework::Implementation {

std::map<std::uint64_t, std::vector<ScriptBase::CompileCacheEntry>> ScriptBase::activeScripts_;
std::mutex ScriptBase::compileMutex_;
std::uint64_t (*ScriptBase::compileKeyHashForTests_)(const std::string& text) = nullptr;

namespace {

// A script name becomes a file name in the compiled-script folder: it may
// neither leave the folder nor make a hidden file.
std::string SafeFileName(const std::string& name)
{
    // Worked example: "../a" first becomes ".._a" and then "_._a". An empty name stays empty,
    // which still gives a usable file name because Compile appends the hash.
    std::string safe = name;
    for (char& c : safe) {
        // A NUL would cut the path short wherever it is passed on as a C string, as in the unlink
        // calls below.
        if (c == '/' || c == '\\' || c == '\0') {
            c = '_';
        }
    }
    if (!safe.empty() && safe.front() == '.') {
        safe.front() = '_';
    }
    return safe;
}

// The files a failed build of this name left for the user to look at go when
// the next build of the name starts.
void RemoveFailedBuildFiles(const ScriptBinDirectory& folder, const std::string& assemblyName)
{
    for (const char* extension : {".cs", ".dll", ".dll.mdb", ".pdb"}) {
        ::unlinkat(folder.Descriptor(), (assemblyName + extension).c_str(), 0);
    }
}

std::shared_ptr<Implementation::ScriptCompileResult> BuildScriptAssembly(const std::string& assemblyName,
                                                                         const std::string& source,
                                                                         ScriptBuildModeConstants mode)
{
    const ScriptBinDirectory folder = OpenScriptBinDirectory();
    RemoveFailedBuildFiles(folder, assemblyName);
    Plix::Scripting::DotNetRoslynCompileParams params;
    params.setName(assemblyName);
    params.setSource(source);
    params.setBinPath(folder.Path());
    params.setBuildMode(mode != ScriptBuildModeConstants::Release ? Plix::Scripting::DotNetRoslynBuildModeConstants::Debug
                                                                  : Plix::Scripting::DotNetRoslynBuildModeConstants::Release);
    params.setBinDirectoryDescriptor(folder.Descriptor());
    const auto access = std::make_unique<Plix::Scripting::DotNetRoslynAccess>();
    Plix::Scripting::DotNetRoslynCompileResult built;
    access->BuildManagedAssembly(params, built);
    return std::make_shared<Implementation::ScriptCompileResult>(built, folder.Path() + "/" + assemblyName,
                                                                 folder.Descriptor());
}

} // namespace

ScriptBase::ScriptBase() = default;

ScriptBase::~ScriptBase() = default;

// Shared body of the setters. An equal value returns early and keeps the compile result; a real
// change drops the result first, since it belongs to the old value. The suspender spans both
// notifications, and creating it requires the script to be owned by a shared pointer.
template <typename Value>
void ScriptBase::SetWithFlag(Value& field, Value value, std::int64_t flag)
{
    if (field == value) {
        return;
    }
    ChangedEventSuspender suspender(shared_from_this());
    FreeOldCompilation();
    field = std::move(value);
    OnChanged_(flag);
}

void ScriptBase::setSource(std::string source)
{
    SetWithFlag(source_, std::move(source), SfSource);
    ForgetCompileKey();
}

// The name is not part of the cache key, so compiling after a mere rename finds the result built
// under the earlier name.
void ScriptBase::setName(std::string name) { SetWithFlag(name_, std::move(name), SfName); }

void ScriptBase::setBuildMode(ScriptBuildModeConstants mode)
{
    SetWithFlag(buildMode_, mode, SfBuildMode);
    ForgetCompileKey();
}

bool ScriptBase::Compiled() const { return scriptCompileResult_ && scriptCompileResult_->CompileSuccess(); }

void ScriptBase::FreeOldCompilation()
{
    // Read before the reset, because Compiled looks at the result being dropped. Dropping a failed
    // result raises no flag.
    const bool wasCompiled = Compiled();
    scriptCompileResult_.reset();
    if (wasCompiled) {
        OnChanged_(SfCompiled | SfScriptCompileResult);
    }
}

std::uint64_t ScriptBase::HashCompileKey(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The bytes are taken as unsigned so that values above 0x7f are not sign-extended into the
    // upper bits. The multiplication wraps modulo 2^64. Empty text returns the start value
    // unchanged, and "a" gives 0xaf63dc4c8601ec8c.
    for (const unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string ScriptBase::CompileKeyText(const std::string& source, ScriptBuildModeConstants mode,
                                       const std::string& processId)
{
    // Source "x" in Release mode with identifier "7" gives "xRelease7".
    return source + (mode != ScriptBuildModeConstants::Release ? "Debug" : "Release") + processId;
}

const ScriptBase::CompileKey& ScriptBase::CurrentCompileKey()
{
    if (!compileKey_) {
        auto key = std::make_unique<CompileKey>();
        key->text = CompileKeyText(source_, buildMode_, ProcessIdentifier());
        key->hash = compileKeyHashForTests_ != nullptr ? compileKeyHashForTests_(key->text) : HashCompileKey(key->text);
        compileKey_ = std::move(key);
    }
    return *compileKey_;
}

// The identifier enters the hash, and the hash enters the assembly name, so two processes
// compiling the same source do not write the same files.
const std::string& ScriptBase::ProcessIdentifier()
{
    // Made again by the next compile when NewGuid fails.
    static std::string processId;
    if (processId.empty()) {
        processId = Plix::Implementation::Internal::PalUtils::NewGuid();
    }
    return processId;
}

void ScriptBase::Compile()
{
    ChangedEventSuspender suspender(shared_from_this());
    FreeOldCompilation();
    if (!IsScriptingEnabled()) {
        scriptCompileResult_ = std::make_shared<Implementation::ScriptCompileResult>(
            Plix::Scripting::DotNetRoslynCompileResult(false), Support::RkScriptingDisabled);
    } else {
        std::lock_guard<std::mutex> lock(compileMutex_);
        const CompileKey& key = CurrentCompileKey();
        std::size_t sameHash = 0;
        const auto cached = activeScripts_.find(key.hash);
        if (cached != activeScripts_.end()) {
            for (const CompileCacheEntry& entry : cached->second) {
                if (entry.keyText == key.text) {
                    // A hit raises no flag of its own.
                    scriptCompileResult_ = entry.result;
                    return;
                }
            }
            sameHash = cached->second.size();
        }
        // Another text with the same hash builds under a name of its own.
        std::string assemblyName = SafeFileName(name_) + std::to_string(key.hash);
        if (sameHash != 0) {
            assemblyName += "_" + std::to_string(sameHash);
        }
        scriptCompileResult_ = BuildScriptAssembly(assemblyName, source_, buildMode_);
        if (scriptCompileResult_->CompileSuccess()) {
            activeScripts_[key.hash].push_back(CompileCacheEntry{key.text, scriptCompileResult_});
        }
    }
    OnChanged_(scriptCompileResult_->CompileSuccess() ? (SfCompiled | SfScriptCompileResult) : SfScriptCompileResult);
}

std::shared_ptr<ScriptBase> ScriptBase::shared_from_this()
{
    return std::dynamic_pointer_cast<ScriptBase>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ScriptBase> ScriptBase::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ScriptBase>(ShareableBase::shared_from_this());
}

// Creates the script under shared ownership from the start, which the setters and Compile rely on.
rttr::variant CreateScriptBase() { return rttr::variant(std::make_shared<ScriptBase>()); }

void RegisterScriptBaseReflection()
{
    using namespace Reflection;
    rttr::registration::class_<ScriptBase>("Zorvex::Optira::Framework::Implementation::ScriptBase")(
        ClassType(1), HeaderPath("<optira/Framework/Implementation/ScriptBase.hpp>"), LibraryExport())
        .constructor(&CreateScriptBase)
        .property("Source", &ScriptBase::ReflectedSource, &ScriptBase::setSource)
        .property("BuildMode", &ScriptBase::BuildMode, &ScriptBase::setBuildMode)
        .property_readonly("SfSource", &ScriptBase::SfSource)(StaticConstant())
        .property("Name", &ScriptBase::ReflectedName, &ScriptBase::setName)
        .property_readonly("SfName", &ScriptBase::SfName)(StaticConstant())
        .property_readonly("Compiled", &ScriptBase::Compiled)
        .property_readonly("SfCompiled", &ScriptBase::SfCompiled)(StaticConstant())
        .property_readonly("ScriptCompileResult", &ScriptBase::ScriptCompileResult)
        .property_readonly("SfScriptCompileResult", &ScriptBase::SfScriptCompileResult)(StaticConstant())
        .property_readonly("Language", &ScriptBase::Language)
        .method("Compile", &ScriptBase::Compile);

    // Adds converters both ways between the script pointer and each of the four listed bases; the
    // way down gives an empty pointer when the object is no ScriptBase.
    RegisterSharedPtrConvertersToBases<ScriptBase, ChangedEventShareableBase, ShareableBase, IChangedEvent, IObject>();

    rttr::registration::class_<std::shared_ptr<ScriptBase>>("Zorvex::Optira::Framework::Implementation::ScriptBasePtr");
}

namespace Detail {

namespace {
// Constant-initialised, so it is already false when a load-time initialiser of another unit calls
// in first.
bool scriptBaseUnitRegistered = false;
} // namespace

void RegisterScriptBaseUnit()
{
    if (scriptBaseUnitRegistered) {
        return;
    }
    // Set before the other registrations run, so a call that comes back here during them returns
    // at once.
    scriptBaseUnitRegistered = true;
    RegisterClipboardDataUnit();
    RegisterClassVersion<ScriptBase>(1);
    RegisterScriptBaseReflection();
    // The one relation of this unit; the archive names of the script types are
    // registered by the tool-block unit (ScriptArchiveTypes.cpp).
    Archives::Relate<ChangedEventShareableBase, ScriptBase>();
}

} // namespace Detail

} // namespace Zorvex::Optira::Framework::Implementation

// Runs during static initialisation. If another unit has already called the function, the guard
// makes this call do nothing.
RTTR_REGISTRATION
{
    Zorvex::Optira::Framework::Implementation::Detail::RegisterScriptBaseUnit();
}
