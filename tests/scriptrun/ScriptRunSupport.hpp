/*
 * Gives script tests their own configuration and temporary directories. SetUp points the library
 * and the TMPDIR variable at them before the test body runs, and TearDown resets both before
 * deleting the directories. TMPDIR belongs to the whole process, so tests built on this fixture
 * cannot run side by side in one process.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <optira/Core/PalUtils.hpp>

namespace ScriptRunTest {

// A private configuration directory, optionally with a Quillmet.INI, and a
// private temporary directory for the compiled scripts; both removed at the end.
class ScriptEnvironmentTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so these must be writable arrays, not
        // pointers to literals.
        char configTemplate[] = "/tmp/zorvex-script-config-XXXXXX";
        char tmpTemplate[] = "/tmp/zorvex-script-tmp-XXXXXX";
        ASSERT_NE(::mkdtemp(configTemplate), nullptr);
        ASSERT_NE(::mkdtemp(tmpTemplate), nullptr);
        configDir_ = configTemplate;
        tmpDir_ = tmpTemplate;
        Zorvex::Optira::PalUtils::SetConfigurationDirectory(configDir_);
        const char* oldTmp = std::getenv("TMPDIR");
        // Tells an unset TMPDIR from an empty one, which oldTmp_ alone cannot.
        hadTmp_ = oldTmp != nullptr;
        oldTmp_ = hadTmp_ ? oldTmp : "";
        ::setenv("TMPDIR", tmpDir_.c_str(), 1);
    }

    void TearDown() override
    {
        Zorvex::Optira::PalUtils::SetConfigurationDirectory("");
        if (hadTmp_) {
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(configDir_, ignored);
        std::filesystem::remove_all(tmpDir_, ignored);
    }

    void WriteConfiguration(const std::string& text)
    {
        std::ofstream file(configDir_ + "/Quillmet.INI", std::ios::trunc);
        file << text;
    }

    bool ScriptFolderExists() const
    {
        struct stat status {};
        // lstat does not follow links, so even a dangling link counts as existing.
        return ::lstat((tmpDir_ + "/QuillmetScriptBin").c_str(), &status) == 0;
    }

    std::string configDir_;
    std::string tmpDir_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};


} // namespace ScriptRunTest
