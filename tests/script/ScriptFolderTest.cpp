/*
 * Checks that the script bin directory lies under TMPDIR, is created with mode 0700 when absent,
 * and is refused when something unsuitable already occupies its path. The fixture gives each test
 * its own temporary directory and restores the environment afterwards. TMPDIR belongs to the whole
 * process, so these tests must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <optira/Core/Exceptions.hpp>

#include <optira/Framework/Implementation/ScriptFolder.hpp>

namespace {

namespace Impl = Zorvex::Optira::Framework::Implementation;

// Points TMPDIR at a fresh directory for the test's life.
class ScriptFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpTemplate[] = "/tmp/zorvex-script-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpTemplate), nullptr);
        tmpDir_ = tmpTemplate;
        const char* oldTmp = std::getenv("TMPDIR");
        // Remembered apart from the text, since an unset variable and an empty one must be
        // restored differently.
        hadTmp_ = oldTmp != nullptr;
        oldTmp_ = hadTmp_ ? oldTmp : "";
        ::setenv("TMPDIR", tmpDir_.c_str(), 1);
        folder_ = tmpDir_ + "/QuillmetScriptBin";
    }

    void TearDown() override
    {
        if (hadTmp_) {
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // Calls that do not fit what is there simply fail. The temporary directory goes last
        // because rmdir removes only empty directories.
        std::remove((tmpDir_ + "/target").c_str());
        ::rmdir((tmpDir_ + "/target").c_str());
        ::unlink(folder_.c_str());
        ::rmdir(folder_.c_str());
        ::rmdir(tmpDir_.c_str());
    }

    std::string tmpDir_;
    std::string folder_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};

TEST_F(ScriptFolderTest, MissingFolderIsCreatedPrivate)
{
    EXPECT_EQ(Impl::GetScriptBinDirectory(), folder_);
    struct stat status {};
    // Uses lstat so that a symbolic link would not pass for a directory.
    ASSERT_EQ(::lstat(folder_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // An existing private folder is used as it is.
    EXPECT_EQ(Impl::GetScriptBinDirectory(), folder_);
}

TEST_F(ScriptFolderTest, TrailingSlashOfTheTemporaryDirectoryIsNotDoubled)
{
    ::setenv("TMPDIR", (tmpDir_ + "/").c_str(), 1);
    EXPECT_EQ(Impl::GetScriptBinDirectory(), folder_);
}

TEST_F(ScriptFolderTest, FolderThatIsNotOurPrivateDirectoryIsRefused)
{
    const struct {
        const char* name;
        void (*make)(const std::string& folder, const std::string& tmp);
    } cases[] = {
        {"plain file", [](const std::string& folder, const std::string&) { std::ofstream(folder) << "x"; }},
        {"open to others",
         [](const std::string& folder, const std::string&) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0755);
         }},
        {"link to a private directory",
         [](const std::string& folder, const std::string& tmp) {
             ::mkdir((tmp + "/target").c_str(), 0700);
             // A failed assertion leaves only this lambda, not the test.
             ASSERT_EQ(::symlink((tmp + "/target").c_str(), folder.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(folder_, tmpDir_);
        EXPECT_THROW(Impl::GetScriptBinDirectory(), Zorvex::Optira::ScriptException);
        ::unlink(folder_.c_str());
        ::rmdir(folder_.c_str());
        ::rmdir((tmpDir_ + "/target").c_str());
    }
}

} // namespace
