/*
 * Shared support for the interop tests: a stand-alone tool container, a scratch folder, and the
 * steps that turn C# source text into a callable native function pointer. CompileOnce builds the
 * source into ScratchDirectory and returns a path without extension, which Bind takes to look up
 * one managed method. The folder and the table of built assemblies are created on first use and
 * shared for the life of the process. CompileOnce returns an empty string on failure, so callers
 * have to check the path before binding.
 */
#pragma once

#include <gtest/gtest.h>

#include <plix/Scripting/PalUtils.hpp>
#include <plix/Interop/InstanceData.hpp>
#include <plix/Interop/InteropRegistration.hpp>
#include <plix/Scripting/DotNetClrAccess.hpp>
#include <plix/Scripting/DotNetRoslynAccess.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolCollection.hpp>

#include <rttr/type>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace InteropTest {

namespace fs = std::filesystem;
using Zorvex::Plix::Scripting::ManagedEntryPoint;

// A tool container that is not the product's tool block but reflects the same two
// properties ("Tools", "AbortRunOnToolFailure"); registered in ToolContainer.cpp.
class ToolContainer : public Zorvex::Optira::ShareableBase {
public:
    // The parent is set here and not in a constructor because setParent takes the container's
    // shared pointer, which does not exist until make_shared has returned.
    static std::shared_ptr<ToolContainer> Create()
    {
        auto container = std::make_shared<ToolContainer>();
        container->tools_->setParent(container);
        return container;
    }

    Zorvex::Optira::ToolTrackingCollectionPtr Tools() const { return tools_; }

    bool AbortRunOnToolFailure() const
    {
        // Lets a test make a plain property read fail. The message holds a non-ASCII character, so
        // it also shows whether error text keeps its UTF-8 on the way to managed code.
        if (throwOnAbortRead_) {
            throw Zorvex::Optira::InvalidOperationException("container refuses to tell ✓");
        }
        return abort_;
    }
    void setAbortRunOnToolFailure(bool abort) { abort_ = abort; }
    void setThrowOnAbortRead(bool value) { throwOnAbortRead_ = value; }

private:
    Zorvex::Optira::ToolTrackingCollectionPtr tools_ = std::make_shared<Zorvex::Optira::ToolTrackingCollection>();
    bool abort_ = false;
    bool throwOnAbortRead_ = false;

    RTTR_ENABLE(Zorvex::Optira::ShareableBase)
};

// A folder of its own under the temporary directory, removed at exit.
inline const fs::path& ScratchDirectory()
{
    // A function-local static is built on the first call, safely even with several threads, and
    // destroyed at normal exit. Because the function is inline, all source files of the program
    // share this one folder.
    static const struct Scratch {
        fs::path path;
        Scratch()
            : path(fs::path(Zorvex::Plix::Implementation::Internal::PalUtils::GetTmpPath()) /
                   ("interop-tests-" + Zorvex::Plix::Implementation::Internal::PalUtils::NewGuid()))
        {
            fs::create_directories(path);
        }
        ~Scratch()
        {
            // The overload with an error code reports a file that cannot be deleted without
            // throwing, since an exception leaving a destructor would end the process.
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } scratch;
    return scratch.path;
}

// Compiles `source` once per process under `name`; returns the assembly path without ".dll".
inline std::string CompileOnce(const std::string& name, const std::string& source)
{
    // The lock is held during the whole compile, so a second thread asking for the same name waits
    // and then finds the finished path. The name alone is the key: another source under a used
    // name gets the first assembly back.
    static std::mutex mutex;
    static std::map<std::string, std::string> built;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = built.find(name);
    if (found != built.end()) {
        return found->second;
    }
    Zorvex::Plix::Scripting::DotNetRoslynCompileParams params;
    params.setName(name);
    params.setSource(source);
    params.setBinPath(ScratchDirectory().string());
    Zorvex::Plix::Scripting::DotNetRoslynCompileResult result;
    Zorvex::Plix::Scripting::DotNetRoslynAccess().BuildManagedAssembly(params, result);
    std::string messages;
    for (const std::string& message : result.Messages()) {
        messages += message + "\n";
    }
    // A failed build is not stored, so the next call with this name compiles again. ADD_FAILURE
    // does not stop the caller; the empty path is its signal.
    if (!result.CompileSuccess()) {
        ADD_FAILURE() << "C# compile of " << name << " failed:\n" << messages;
        return std::string();
    }
    const std::string path = (ScratchDirectory() / name).string();
    built.emplace(name, path);
    return path;
}

// Registers the native interop calls before binding, so the returned function can use them at
// once. A test of registration itself must not go through here.
inline ManagedEntryPoint Bind(const std::string& assembly, const std::string& type, const std::string& method)
{
    void* slot = nullptr;
    Zorvex::Plix::Scripting::DotNetClrAccess access;
    access.Init();
    Zorvex::Plix::Interop::EnsureInteropRegistered();
    access.CreateManagedDelegate(assembly, type, method, &slot);
    return reinterpret_cast<ManagedEntryPoint>(slot);
}

} // namespace InteropTest
