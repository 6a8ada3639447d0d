#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include <cereal/access.hpp>
#include <cereal/types/base_class.hpp>
#include <rttr/type>

#include <plix/Scripting/DotNetRoslynCompileResult.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ShareableBase.hpp>

#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>

namespace Zorvex::Optira::Framework::Implementation {

namespace Detail {
// True for a type with the interface of the scripting library's compile result.
template <class T, class = void>
struct IsCompileResultLike : std::false_type {};
template <class T>
struct IsCompileResultLike<T, std::void_t<decltype(std::declval<const T&>().CompileSuccess()),
                                          decltype(std::declval<const T&>().Messages().size()),
                                          decltype(std::declval<const T&>().MessagesKinds().size()),
                                          decltype(std::declval<const T&>().MessagesLines().size()),
                                          decltype(std::declval<const T&>().MessagesColumns().size()),
                                          decltype(std::declval<const T&>().MessagesCodes().size()),
                                          decltype(std::declval<const T&>().MessagesFiles().size())>>
    : std::true_type {};
} // namespace Detail

// Outcome of a compile: success, the compiler's messages and the generated assembly's name.
class ToolBlockScript;

class ScriptCompileResult : public ShareableBase {
public:
    // From the scripting library's result. The six message lists must have equal
    // lengths; otherwise ArgumentException is thrown and nothing is read. A successful result
    // holds a duplicate of binDirectoryDescriptor, the folder the assembly was built in, when it is
    // given: the entry points are bound from the files of that folder, not by the file name.
    ScriptCompileResult(const Plix::Scripting::DotNetRoslynCompileResult& result, const std::string& generatedFileName,
                        int binDirectoryDescriptor = -1);

    // The same for any type with the scripting library result's interface.
    template <class CompileResult,
              std::enable_if_t<Detail::IsCompileResultLike<CompileResult>::value &&
                                   !std::is_same_v<CompileResult, Plix::Scripting::DotNetRoslynCompileResult>,
                               int> = 0>
    ScriptCompileResult(const CompileResult& result, const std::string& generatedFileName) : ScriptCompileResult()
    {
        Fill(result, generatedFileName);
    }

    // A result holding one message (added even when empty); no file name.
    ScriptCompileResult(bool compileSuccess, ScriptCompileMessagePtr message);

    ~ScriptCompileResult() override;

    virtual bool CompileSuccess() const { return compileSuccess_; }
    // The result's own collection, shared with every caller.
    virtual ScriptCompileMessageCollectionPtr Messages() const { return messages_; }
    virtual std::string GeneratedFileName() const { return generatedFileName_; }

    // "ScriptCompileResult [Success]" or "ScriptCompileResult [Failed]".
    std::string ToString() const override;

private:
    friend class cereal::access;
    friend class ToolBlockScript;

    // The compiled assembly's native entry points, bound by the first script that uses this
    // result and shared by every script that hits it in the compile cache; never stored.
    struct BoundEntryPoints {
        BoundEntryPoints() = default;
        BoundEntryPoints(const BoundEntryPoints&) = delete;
        BoundEntryPoints& operator=(const BoundEntryPoints&) = delete;
        ~BoundEntryPoints();

        std::mutex mutex;
        bool bound = false;
        std::array<void*, 4> table{};
        // The folder the assembly is read from until it is bound; -1 binds by the file name.
        int binDirectory = -1;
    };

    // Loading only: failed, an empty collection of its own, no file name.
    ScriptCompileResult();

    // Throws ArgumentException with RkCompileMessageListsUnequal.
    [[noreturn]] static void ThrowUnequalMessageLists();

    template <class CompileResult>
    void Fill(const CompileResult& result, const std::string& generatedFileName)
    {
        const auto& texts = result.Messages();
        const std::size_t count = texts.size();
        if (result.MessagesKinds().size() != count || result.MessagesLines().size() != count ||
            result.MessagesColumns().size() != count || result.MessagesCodes().size() != count ||
            result.MessagesFiles().size() != count) {
            ThrowUnequalMessageLists();
        }
        compileSuccess_ = result.CompileSuccess();
        for (std::size_t i = 0; i < count; ++i) {
            messages_->Add(std::make_shared<ScriptCompileMessage>(
                texts[i], static_cast<ScriptCompileMessageKindConstants>(result.MessagesKinds()[i]),
                result.MessagesLines()[i], result.MessagesColumns()[i], result.MessagesCodes()[i],
                result.MessagesFiles()[i]));
        }
        generatedFileName_ = generatedFileName;
    }

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (Archive::is_loading::value) {
            CheckSerializationVersionMismatch(version, 1, "ScriptCompileResult::serialize()");
        }
        ar(cereal::base_class<ShareableBase>(this));
        ar(compileSuccess_);
        ar(messages_);
        Optira::Archive::String(ar, generatedFileName_);
        if (!messages_) {
            // A result always owns a collection, also after a forged archive.
            messages_ = std::make_shared<ScriptCompileMessageCollection>();
        }
    }

    bool compileSuccess_ = false;
    ScriptCompileMessageCollectionPtr messages_;
    std::string generatedFileName_;
    std::unique_ptr<BoundEntryPoints> boundEntryPoints_ = std::make_unique<BoundEntryPoints>();

    RTTR_ENABLE(ShareableBase)
};

using ScriptCompileResultPtr = std::shared_ptr<ScriptCompileResult>;

// Reflection of ScriptCompileResult, its alias and its converters.
void RegisterScriptCompileResultReflection();

} // namespace Zorvex::Optira::Framework::Implementation
