/*
 * Shared helpers for the scripting tests: scoped guards for directories and environment variables,
 * and shortcuts for compiling, reading files and making names. The guards undo their work in the
 * destructor, so cleanup also happens when a fatal assertion leaves a test early. Compile runs a
 * build with the given values, and Describe turns its diagnostics into text for a failed
 * assertion.
 */
#pragma once

#include <plix/Scripting/DotNetRoslynAccess.hpp>
#include <plix/Scripting/PalUtils.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace ScriptingTest {

namespace fs = std::filesystem;
using namespace Zorvex::Plix::Scripting;
using Zorvex::Plix::Implementation::Internal::PalUtils;

// A fresh directory under the temporary path, removed again at the end.
class TempDirectory {
public:
    TempDirectory() : path_(fs::path(PalUtils::GetTmpPath()) / ("zorvex-scripting-" + PalUtils::NewGuid())) {
        fs::create_directories(path_);
    }
    ~TempDirectory() {
        // The overload with an error code does not throw, as an exception leaving a destructor
        // would end the process.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// Sets or clears an environment variable and puts the old value back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied before the change, because setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // Null removes the variable, while an empty string sets it to empty; the two are different
        // cases.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    // Empty when the variable was not set before, so the destructor removes it instead of leaving
    // an empty value.
    std::optional<std::string> old_;
};

// Script errors come back in the result; a BaseException from the build passes through to the
// caller.
inline DotNetRoslynCompileResult Compile(const std::string& directory, const std::string& name,
                                         const std::string& source,
                                         DotNetRoslynBuildModeConstants mode = DotNetRoslynBuildModeConstants::Release) {
    DotNetRoslynCompileParams params;
    params.setName(name);
    params.setSource(source);
    params.setBinPath(directory);
    params.setBuildMode(mode);
    DotNetRoslynCompileResult result;
    DotNetRoslynAccess().BuildManagedAssembly(params, result);
    return result;
}

inline std::string Describe(const DotNetRoslynCompileResult& result) {
    std::ostringstream text;
    // The message lists run in parallel: one index describes one diagnostic in all of them.
    for (size_t i = 0; i < result.Messages().size(); ++i) {
        text << result.MessagesFiles()[i] << "(" << result.MessagesLines()[i] << "," << result.MessagesColumns()[i]
             << ") kind " << static_cast<int>(result.MessagesKinds()[i]) << " " << result.MessagesCodes()[i] << ": "
             << result.Messages()[i] << "\n";
    }
    return text.str();
}

// Compiles and fails the test when the compiler reports an error.
inline void CompileOrFail(const std::string& directory, const std::string& name, const std::string& source) {
    const DotNetRoslynCompileResult result = Compile(directory, name, source);
    // A fatal assertion returns from this function only, so the calling test is marked as failed
    // but carries on.
    ASSERT_TRUE(result.CompileSuccess()) << Describe(result);
}

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces the dashes of the GUID, so "Lib" becomes "Lib_" and 36 characters of hex digits and
// underscores.
inline std::string UniqueName(const std::string& stem) {
    std::string guid = PalUtils::NewGuid();
    for (char& c : guid) {
        if (c == '-') {
            c = '_';
        }
    }
    return stem + "_" + guid;
}

} // namespace ScriptingTest
