/*
 * Helpers for tests of tool-block scripts. The two access structs forward to inner members of
 * ScriptBase and ToolBlockScript, and let a test place a compile result in a script or in the
 * shared compile cache without running a compiler. The functions in ScriptTest make results and
 * scripts and turn objects into bytes and back, so that a test can read or patch a number in the
 * saved form, while FlagRecorder collects change flags.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Enums.hpp>
#include <optira/Core/ShareableBase.hpp>

#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

namespace Zorvex::Optira::Framework::Implementation {

// Places compile results without compiling, and reaches the compile-cache key.
struct ScriptBaseTestAccess {
    static void SetResult(ScriptBase& script, std::shared_ptr<ScriptCompileResult> result)
    {
        script.scriptCompileResult_ = std::move(result);
    }
    static void FreeOldCompilation(ScriptBase& script) { script.FreeOldCompilation(); }
    static std::uint64_t Hash(const std::string& text) { return ScriptBase::HashCompileKey(text); }
    static std::string KeyText(const std::string& source, ScriptBuildModeConstants mode, const std::string& id)
    {
        return ScriptBase::CompileKeyText(source, mode, id);
    }
    static std::string ProcessIdentifier() { return ScriptBase::ProcessIdentifier(); }
    // Puts `result` into the compile cache under the key that `script` compiles to.
    static void Cache(const ScriptBase& script, std::shared_ptr<ScriptCompileResult> result)
    {
        // The cache is static and shared between scripts, so the lock covers the search and the
        // change together.
        const std::lock_guard<std::mutex> lock(ScriptBase::compileMutex_);
        const std::string text =
            ScriptBase::CompileKeyText(script.source_, script.buildMode_, ScriptBase::ProcessIdentifier());
        // A bucket is a list because different key texts can share a hash; the full text decides.
        // With the hash forced to 7, texts A and B land in one bucket as two entries, while a
        // second result for A replaces the first.
        auto& entries = ScriptBase::activeScripts_[KeyHash(text)];
        for (auto& entry : entries) {
            if (entry.keyText == text) {
                entry.result = std::move(result);
                return;
            }
        }
        entries.push_back(ScriptBase::CompileCacheEntry{text, std::move(result)});
    }
    // Every key hashes to `hash` while the object lives: texts that collide.
    struct CollidingHashes {
        explicit CollidingHashes(std::uint64_t hash)
        {
            // The lambda captures nothing and reads the value from a function-local static, so the
            // value has to be there before the hook is installed.
            forcedHash() = hash;
            ScriptBase::compileKeyHashForTests_ = [](const std::string&) { return forcedHash(); };
        }
        // Clears the hook instead of restoring an earlier one, so two objects must not overlap:
        // the first to go would end the forced hash for both. A copy would do the same, hence the
        // deleted copies.
        ~CollidingHashes() { ScriptBase::compileKeyHashForTests_ = nullptr; }
        CollidingHashes(const CollidingHashes&) = delete;
        CollidingHashes& operator=(const CollidingHashes&) = delete;
        static std::uint64_t& forcedHash()
        {
            static std::uint64_t hash = 0;
            return hash;
        }
    };
    static std::uint64_t KeyHash(const std::string& text)
    {
        return ScriptBase::compileKeyHashForTests_ != nullptr ? ScriptBase::compileKeyHashForTests_(text)
                                                              : ScriptBase::HashCompileKey(text);
    }
};

// The operations of a tool-block script that only its block calls.
struct ToolBlockScriptTestAccess {
    static bool Run(ToolBlockScript& script, std::string& message, ToolResultConstants& result)
    {
        return script.Run(message, result);
    }
    static void ModifyLastRunRecord(ToolBlockScript& script) { script.ModifyLastRunRecord(nullptr); }
    static void ConstructScriptObject(ToolBlockScript& script) { script.ConstructScriptObject(nullptr); }
    static void DeleteScriptObject(ToolBlockScript& script) { script.DeleteScriptObject(); }
    // The compile without the binding that follows it, and the binding on its own.
    static void BuildOnly(ToolBlockScript& script) { script.ScriptBase::Compile(); }
    static void BindEntryPoints(ToolBlockScript& script) { script.BindEntryPoints(); }
    static std::shared_ptr<ToolBlock> Parent(const ToolBlockScript& script) { return script.Parent(); }
    static void setParent(ToolBlockScript& script, std::shared_ptr<ToolBlock> block) { script.setParent(block); }
    static void* ScriptObject(const ToolBlockScript& script) { return script.scriptObject_; }
    // Dereferences the pointer, so the script must already hold a table.
    static const ScriptEntryPointTable& EntryPoints(const ToolBlockScript& script) { return *script.entryPoints_; }
    // A script as loading makes it.
    static std::shared_ptr<ToolBlockScript> MakeUnparented() { return std::shared_ptr<ToolBlockScript>(new ToolBlockScript()); }
};

} // namespace Zorvex::Optira::Framework::Implementation

namespace ScriptTest {

namespace Impl = Zorvex::Optira::Framework::Implementation;

inline std::shared_ptr<Impl::ScriptCompileResult> SuccessfulResult()
{
    return std::make_shared<Impl::ScriptCompileResult>(true, Impl::ScriptCompileMessagePtr());
}

inline std::shared_ptr<Impl::ScriptCompileResult> FailedResult()
{
    return std::make_shared<Impl::ScriptCompileResult>(false, Impl::ScriptCompileMessagePtr());
}

inline std::shared_ptr<Impl::ToolBlockScript> NewScript()
{
    return std::make_shared<Impl::ToolBlockScript>(nullptr);
}

// Records the flags of every change notification an object raises.
class FlagRecorder {
public:
    // The slot keeps the address of this recorder, so the object must stay where it was built
    // while it is connected.
    explicit FlagRecorder(Zorvex::Optira::IChangedEvent& object)
        : connection_(Zorvex::Plix::Connect(object.ChangedEvent(),
                                            [this](const Zorvex::Optira::ChangedEventArgsPtr& args) {
                                                notifications.push_back(args->StateFlags());
                                            }))
    {
    }
    std::vector<std::int64_t> notifications;

private:
    // Declared after notifications and therefore destroyed before it: the slot is disconnected
    // before the vector it writes to is gone.
    boost::signals2::scoped_connection connection_;
};

template <class T>
std::string Save(const std::shared_ptr<T>& object)
{
    std::ostringstream stream;
    {
        // The inner scope destroys the archive before the stream is read, so output it may hold
        // back until then is in the bytes.
        Zorvex::Optira::OptiraBinaryOutputArchive archive(stream, Zorvex::Optira::SerializerOptionsConstants::Default);
        archive(object);
    }
    return stream.str();
}

template <class T>
std::shared_ptr<T> Load(const std::string& bytes)
{
    std::istringstream stream(bytes);
    Zorvex::Optira::OptiraBinaryInputArchive archive(stream, Zorvex::Optira::SerializerOptionsConstants::Default);
    // Starts null and is filled by the archive, which is opened with the same serializer option as
    // in Save().
    std::shared_ptr<T> object;
    archive(object);
    return object;
}

// Reads four bytes with the lowest first: 78 56 34 12 in hexadecimal give 0x12345678. The cast to
// unsigned char keeps a byte such as 0xFF from being sign-extended over the bits above it, and
// at() throws when the range passes the end.
inline std::uint32_t ReadUInt32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    }
    return value;
}

// The inverse of ReadUInt32: 0x12345678 is stored as 78 56 34 12. It overwrites in place and does
// not grow the string; at() throws past the end, by which time earlier bytes may have changed.
inline void WriteUInt32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace ScriptTest
