#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cereal/access.hpp>
#include <cereal/types/base_class.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/ShareableBase.hpp>

#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ScriptConstants.hpp>

namespace Zorvex::Optira::Framework::Implementation {

class ToolBlockScript;

// A user script as data: source, name, build mode, language and the result of
// its last compile, with change notification.
class ScriptBase : public ChangedEventShareableBase {
public:
    static constexpr std::int64_t SfSource = 0x1;
    static constexpr std::int64_t SfName = 0x2;
    static constexpr std::int64_t SfCompiled = 0x4;
    static constexpr std::int64_t SfScriptCompileResult = 0x8;
    static constexpr std::int64_t SfBuildMode = 0x10;

    // One successful compile: the whole key text it was built from and its result.
    struct CompileCacheEntry {
        std::string keyText;
        std::shared_ptr<Implementation::ScriptCompileResult> result;
    };
    // Successful compile results of this process by key hash; texts that share a hash have one
    // entry each. Guarded by compileMutex_.
    static std::map<std::uint64_t, std::vector<CompileCacheEntry>> activeScripts_;
    // Serialises every compile made while scripting is enabled.
    static std::mutex compileMutex_;

    ScriptBase();
    ~ScriptBase() override;

    const std::string Source() const { return source_; }
    void setSource(std::string source);

    const std::string& Name() const { return name_; }
    void setName(std::string name);

    ScriptBuildModeConstants BuildMode() const { return buildMode_; }
    void setBuildMode(ScriptBuildModeConstants mode);

    // Set only by construction and loading.
    ScriptLanguageConstants Language() const { return language_; }

    // True when a compile result is held and reports success.
    bool Compiled() const;
    std::shared_ptr<Implementation::ScriptCompileResult> ScriptCompileResult() const { return scriptCompileResult_; }

    // Compiles the source; afterwards a result is always held. Needs shared ownership.
    virtual void Compile();

    std::shared_ptr<ScriptBase> shared_from_this();
    std::shared_ptr<const ScriptBase> shared_from_this() const;

protected:
    // Drops the compile result; raises SfCompiled | SfScriptCompileResult when it was a successful one.
    virtual void FreeOldCompilation();

    static constexpr std::int64_t sfNextSf_ = 0x20;

    // The 64-bit FNV-1a hash of `text`.
    static std::uint64_t HashCompileKey(const std::string& text);
    // The text that keys the compile cache: source, build mode word, process identifier.
    static std::string CompileKeyText(const std::string& source, ScriptBuildModeConstants mode,
                                      const std::string& processId);
    // The identifier that makes this process's keys its own, made on first use.
    // compileMutex_ must be held.
    static const std::string& ProcessIdentifier();

private:
    // The key text and its hash, made once until the source or the build mode changes.
    struct CompileKey {
        std::string text;
        std::uint64_t hash = 0;
    };
    // compileMutex_ must be held.
    const CompileKey& CurrentCompileKey();
    void ForgetCompileKey() noexcept { compileKey_.reset(); }

    // Replaces the key hash in tests that need two texts of one hash; null: HashCompileKey.
    static std::uint64_t (*compileKeyHashForTests_)(const std::string& text);

    friend class cereal::access;
    // Assigns the default source and name without notification, and replaces a
    // failed binding's result.
    friend class ToolBlockScript;
    // Lets tests place a compile result without compiling.
    friend struct ScriptBaseTestAccess;

    static constexpr std::int64_t sf0_ = 0x1;

    friend void RegisterScriptBaseReflection();

    // Reflection accessors: the reflection library needs one type for getter and setter.
    std::string ReflectedSource() const { return source_; }
    std::string ReflectedName() const { return name_; }

    template <typename Value>
    void SetWithFlag(Value& field, Value value, std::int64_t flag);

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (Archive::is_loading::value) {
            CheckSerializationVersionMismatch(version, 1, "Script::serialize()");
            ar(cereal::base_class<ChangedEventShareableBase>(this));
            Optira::Archive::String(ar, source_);
            Optira::Archive::String(ar, name_);
            std::int32_t language = 0;
            ar(language);
            language_ = static_cast<ScriptLanguageConstants>(language);
            ar(scriptCompileResult_);
            std::int32_t buildMode = 0;
            ar(buildMode);
            buildMode_ = static_cast<ScriptBuildModeConstants>(buildMode);
            ForgetCompileKey();
        } else {
            ar(cereal::base_class<ChangedEventShareableBase>(this));
            Optira::Archive::String(ar, source_);
            Optira::Archive::String(ar, name_);
            ar(static_cast<std::int32_t>(language_));
            ar(scriptCompileResult_);
            ar(static_cast<std::int32_t>(buildMode_));
        }
    }

    std::string source_;
    std::string name_;
    ScriptBuildModeConstants buildMode_ = ScriptBuildModeConstants::Release;
    ScriptLanguageConstants language_ = ScriptLanguageConstants::CSharp;
    std::shared_ptr<Implementation::ScriptCompileResult> scriptCompileResult_;
    std::unique_ptr<CompileKey> compileKey_;

    RTTR_ENABLE(ChangedEventShareableBase)
};

using ScriptBasePtr = std::shared_ptr<ScriptBase>;

// The reflection constructor: a variant holding a new shared ScriptBase.
rttr::variant CreateScriptBase();

void RegisterScriptBaseReflection();

} // namespace Zorvex::Optira::Framework::Implementation

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Framework::Implementation::ScriptBase)
