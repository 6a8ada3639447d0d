/*
 * Carries the text, kind, position, code and file name of one compiler message and stores them
 * through cereal. The public constructor sets the fields for good; the private one makes a blank
 * object that serialize then fills from an archive. Saving and loading are separate branches that
 * must keep the same field order.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <cereal/access.hpp>
#include <cereal/types/base_class.hpp>
#include <rttr/type>

#include <optira/Core/Archive.hpp>
#include <optira/Core/ShareableBase.hpp>

#include <optira/Framework/Implementation/ScriptConstants.hpp>

namespace Zorvex::Optira::Framework::Implementation {

// One message of a script compile. Never changes after construction.
class ScriptCompileMessage : public ShareableBase {
public:
    ScriptCompileMessage(const std::string& message, ScriptCompileMessageKindConstants kind, int line, int column,
                         const std::string& code, const std::string& file);
    ~ScriptCompileMessage() override;

    std::string Message() const { return message_; }
    ScriptCompileMessageKindConstants MessageKind() const { return messageKind_; }
    int MessageLine() const { return messageLine_; }
    int MessageColumn() const { return messageColumn_; }
    std::string MessageCode() const { return messageCode_; }
    std::string MessageFile() const { return messageFile_; }

    // "<kind> [<line>,<column>] '<message>'"; a kind that names no enumerator gives an empty kind text.
    std::string ToString() const override;

private:
    // Gives cereal access to the private constructor and to serialize, both needed to load a
    // message through a shared pointer.
    friend class cereal::access;

    // Loading only.
    ScriptCompileMessage();

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (Archive::is_loading::value) {
            CheckSerializationVersionMismatch(version, 1, "ScriptCompileMessage::serialize()");
            ar(cereal::base_class<ShareableBase>(this));
            // The kind travels as a 32-bit integer and needs a local variable to be read into. The
            // cast back takes whatever number was stored: 7 loads without an error, and ToString
            // then shows an empty kind.
            std::int32_t kind = 0;
            Optira::Archive::String(ar, message_);
            ar(kind, messageLine_, messageColumn_);
            messageKind_ = static_cast<ScriptCompileMessageKindConstants>(kind);
            Optira::Archive::String(ar, messageCode_);
            Optira::Archive::String(ar, messageFile_);
        } else {
            // Writes base, text, kind, line, column, code, file. A field added to one branch alone
            // would shift the reads that follow it.
            ar(cereal::base_class<ShareableBase>(this));
            Optira::Archive::String(ar, message_);
            ar(static_cast<std::int32_t>(messageKind_), messageLine_, messageColumn_);
            Optira::Archive::String(ar, messageCode_);
            Optira::Archive::String(ar, messageFile_);
        }
    }

    std::string message_;
    ScriptCompileMessageKindConstants messageKind_ = ScriptCompileMessageKindConstants::Error;
    std::int32_t messageLine_ = 0;
    std::int32_t messageColumn_ = 0;
    std::string messageCode_;
    std::string messageFile_;

    RTTR_ENABLE(ShareableBase)
};

using ScriptCompileMessagePtr = std::shared_ptr<ScriptCompileMessage>;

// Reflection of ScriptCompileMessage and of the three script enumerations.
void RegisterScriptCompileMessageReflection();

} // namespace Zorvex::Optira::Framework::Implementation
