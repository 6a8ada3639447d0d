/*
 * Gives each test its own configuration and temporary directory, and points the process at them
 * while the test runs. SetUp creates both, hands one to PalUtils and the other to TMPDIR, and
 * keeps the previous TMPDIR; TearDown puts the process state back and then deletes the
 * directories. Independently of the fixture, LoadedAndCopied offers a block's archive round trip
 * and its copy as one list, so a test can loop over both.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <optira/Core/PalUtils.hpp>
#include <optira/Framework/ToolBlock.hpp>

#include "script/ScriptTestSupport.hpp"

namespace ScriptRunTest {

// A private configuration directory, optionally with a Quillmet.INI, and a
// private temporary directory for the compiled scripts; both removed at the end.
class ScriptEnvironmentTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so the templates must be writable arrays and not
        // pointers to literals.
        char configTemplate[] = "/tmp/zorvex-script-config-XXXXXX";
        char tmpTemplate[] = "/tmp/zorvex-script-tmp-XXXXXX";
        ASSERT_NE(::mkdtemp(configTemplate), nullptr);
        ASSERT_NE(::mkdtemp(tmpTemplate), nullptr);
        configDir_ = configTemplate;
        tmpDir_ = tmpTemplate;
        Zorvex::Optira::PalUtils::SetConfigurationDirectory(configDir_);
        // setenv may invalidate the pointer from getenv, so the old value is copied first; hadTmp_
        // tells an unset TMPDIR from an empty one.
        const char* oldTmp = std::getenv("TMPDIR");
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
        // lstat does not follow links, so a dangling symbolic link counts as existing too.
        struct stat status {};
        return ::lstat((tmpDir_ + "/QuillmetScriptBin").c_str(), &status) == 0;
    }

    std::string configDir_;
    std::string tmpDir_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};

// The two ways to get another block from `block`, named: loaded from its
// archive, and copied. Each makes its block when called.
inline std::vector<std::pair<const char*, std::function<std::shared_ptr<Zorvex::Optira::Framework::ToolBlock>()>>>
LoadedAndCopied(const std::shared_ptr<Zorvex::Optira::Framework::ToolBlock>& block)
{
    using Zorvex::Optira::Framework::ToolBlock;
    // The lambdas hold the block by value, so it lives at least as long as the list does.
    return {
        {"loaded", [block] { return ScriptTest::Load<ToolBlock>(ScriptTest::Save(block)); }},
        {"copied",
         [block] {
             return std::dynamic_pointer_cast<ToolBlock>(
                 block->CopyBase(Zorvex::Optira::ToolCopyModeConstants::Default));
         }},
    };
}

} // namespace ScriptRunTest
