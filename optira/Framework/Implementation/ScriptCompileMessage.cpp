/*
 * Holds one compiler message as a fixed set of values, renders it as text and publishes it to
 * RTTR. The reflection function registers the class, its shared pointer and three script
 * enumerations under their qualified names. ToString depends on that registration: it takes the
 * name of the kind from RTTR, so the strings registered for the enumerators are the ones that
 * appear in the text.
 */
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>

#include <rttr/enumeration.h>
#include <rttr/registration>

#include <support/MessageFormat.hpp>

#include <optira/Framework/Implementation/ReflectionSupport.hpp>

namespace Zorvex::Optira::Framework::Implementation {

ScriptCompileMessage::ScriptCompileMessage() = default;

ScriptCompileMessage::ScriptCompileMessage(const std::string& message, ScriptCompileMessageKindConstants kind,
                                           int line, int column, const std::string& code, const std::string& file)
    : message_(message), messageKind_(kind), messageLine_(line), messageColumn_(column), messageCode_(code),
      messageFile_(file)
{
}

ScriptCompileMessage::~ScriptCompileMessage() = default;

std::string ScriptCompileMessage::ToString() const
{
    const rttr::enumeration kinds = rttr::type::get<ScriptCompileMessageKindConstants>().get_enumeration();
    return Support::FormatMessageArgs("%1 [%2,%3] '%4'", {kinds.value_to_name(messageKind_).to_string(),
                                                          std::to_string(messageLine_),
                                                          std::to_string(messageColumn_), message_});
}

void RegisterScriptCompileMessageReflection()
{
    using namespace Reflection;
    constexpr const char* header = "<optira/Framework/Implementation/ScriptCompileMessage.hpp>";

    // Getters without setters, so code that goes through reflection can read a message but not
    // alter it, in line with the class itself.
    rttr::registration::class_<ScriptCompileMessage>("Zorvex::Optira::Framework::Implementation::ScriptCompileMessage")(
        ClassType(0), HeaderPath(header), LibraryExport())
        .property_readonly("Message", &ScriptCompileMessage::Message)
        .property_readonly("MessageKind", &ScriptCompileMessage::MessageKind)
        .property_readonly("MessageLine", &ScriptCompileMessage::MessageLine)
        .property_readonly("MessageColumn", &ScriptCompileMessage::MessageColumn)
        .property_readonly("MessageCode", &ScriptCompileMessage::MessageCode)
        .property_readonly("MessageFile", &ScriptCompileMessage::MessageFile);

    RegisterSharedPtrConvertersToBases<ScriptCompileMessage, ShareableBase, IObject>();

    rttr::registration::class_<ScriptCompileMessagePtr>(
        "Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr")(LibraryExport());

    // These strings are what ToString prints for a kind. An enumerator added to the enumeration
    // needs a line here as well, or it prints as empty.
    rttr::registration::enumeration<ScriptCompileMessageKindConstants>(
        "Zorvex::Optira::Framework::Implementation::ScriptCompileMessageKindConstants")(
        LibraryExport(), ClassType(6), HeaderPath(header),
        rttr::value("Hidden", ScriptCompileMessageKindConstants::Hidden),
        rttr::value("Info", ScriptCompileMessageKindConstants::Info),
        rttr::value("Warn", ScriptCompileMessageKindConstants::Warn),
        rttr::value("Error", ScriptCompileMessageKindConstants::Error));

    rttr::registration::enumeration<ScriptLanguageConstants>(
        "Zorvex::Optira::Framework::Implementation::ScriptLanguageConstants")(
        LibraryExport(), ClassType(6), HeaderPath(header), rttr::value("CSharp", ScriptLanguageConstants::CSharp),
        rttr::value("VisualBasic", ScriptLanguageConstants::VisualBasic),
        rttr::value("Python", ScriptLanguageConstants::Python));

    rttr::registration::enumeration<ScriptBuildModeConstants>(
        "Zorvex::Optira::Framework::Implementation::ScriptBuildModeConstants")(
        LibraryExport(), ClassType(6), HeaderPath(header), rttr::value("Release", ScriptBuildModeConstants::Release),
        rttr::value("Debug", ScriptBuildModeConstants::Debug));
}

} // namespace Zorvex::Optira::Framework::Implementation
