/*
 * Turns a compiler's outcome into one shareable object: a success flag, a message collection and
 * the generated file name. The other constructors delegate to the default one, so the collection
 * exists before a message is added. A successful result can also hold its build folder open
 * through a duplicated descriptor, which BoundEntryPoints closes when the result goes.
 */
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <rttr/registration>

#include <plix/BaseException.hpp>

#include <support/FrameworkMessages.hpp>

#include <optira/Framework/Implementation/ReflectionSupport.hpp>

namespace Zorvex::Optira::Framework::Implementation {

ScriptCompileResult::ScriptCompileResult() : messages_(std::make_shared<ScriptCompileMessageCollection>()) {}

ScriptCompileResult::ScriptCompileResult(const Plix::Scripting::DotNetRoslynCompileResult& result,
                                         const std::string& generatedFileName, int binDirectoryDescriptor)
    : ScriptCompileResult()
{
    Fill(result, generatedFileName);
    // Fill has to run first, because it sets compileSuccess_. A failed compile leaves binDirectory
    // at -1.
    if (compileSuccess_ && binDirectoryDescriptor >= 0) {
        // The duplicate has a lifetime of its own, so the caller may close its descriptor at once.
        // Close-on-exec keeps it out of programs this process starts.
        boundEntryPoints_->binDirectory = ::fcntl(binDirectoryDescriptor, F_DUPFD_CLOEXEC, 0);
        if (boundEntryPoints_->binDirectory < 0) {
            throw Plix::BaseException("Cannot hold the folder of '" + generatedFileName +
                                      "' open: " + std::strerror(errno));
        }
    }
}

ScriptCompileResult::ScriptCompileResult(bool compileSuccess, ScriptCompileMessagePtr message) : ScriptCompileResult()
{
    compileSuccess_ = compileSuccess;
    messages_->Add(message);
}

ScriptCompileResult::~ScriptCompileResult() = default;

ScriptCompileResult::BoundEntryPoints::~BoundEntryPoints()
{
    // Zero is a valid descriptor, so only a negative value means that nothing is held.
    if (binDirectory >= 0) {
        ::close(binDirectory);
    }
}

void ScriptCompileResult::ThrowUnequalMessageLists()
{
    throw ArgumentException(Support::RkCompileMessageListsUnequal);
}

std::string ScriptCompileResult::ToString() const
{
    return compileSuccess_ ? "ScriptCompileResult [Success]" : "ScriptCompileResult [Failed]";
}

void RegisterScriptCompileResultReflection()
{
    using namespace Reflection;
    rttr::registration::class_<ScriptCompileResult>("Zorvex::Optira::Framework::Implementation::ScriptCompileResult")(
        ClassType(0), HeaderPath("<optira/Framework/Implementation/ScriptCompileResult.hpp>"), LibraryExport())
        .property_readonly("CompileSuccess", &ScriptCompileResult::CompileSuccess)
        .property_readonly("Messages", &ScriptCompileResult::Messages)
        .property_readonly("GeneratedFileName", &ScriptCompileResult::GeneratedFileName);

    RegisterSharedPtrConvertersToBases<ScriptCompileResult, ShareableBase, IObject>();

    rttr::registration::class_<ScriptCompileResultPtr>(
        "Zorvex::Optira::Framework::Implementation::ScriptCompileResultPtr");
}

} // namespace Zorvex::Optira::Framework::Implementation
