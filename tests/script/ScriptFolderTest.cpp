/*
 * Tests which directory GetScriptBinDirectory hands out and which it refuses, against the real
 * file system. The fixture redirects TMPDIR to a fresh directory, so the tests can put a file, a
 * link or a directory with a chosen mode where the folder belongs. Refusals go through
 * RefusalReason(), which checks the outer ScriptException and returns the text nested in it. The
 * tests change environment variables of the whole process, so they must not run in parallel
 * threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <plix/Scripting/PalUtils.hpp>

#include <optira/Core/Exceptions.hpp>

#include <optira/Framework/Implementation/ScriptFolder.hpp>

namespace {

namespace Impl = Zorvex::Optira::Framework::Implementation;

// Points TMPDIR at a fresh directory for the test's life.
class ScriptFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpTemplate[] = "/tmp/zorvex-script-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpTemplate), nullptr);
        tmpDir_ = tmpTemplate;
        const char* oldTmp = std::getenv("TMPDIR");
        hadTmp_ = oldTmp != nullptr;
        // Copied into a string because the setenv below may invalidate the pointer from getenv.
        // hadTmp_ keeps an unset variable apart from an empty one, so that TearDown can restore
        // either.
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
        // Tests leave a file, a link, a directory or nothing under these names, so both kinds of
        // removal are tried and failures ignored. tmpDir_ comes last, since rmdir takes just empty
        // directories.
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
    // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR check.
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

// Asks for the folder, which must be refused with the folder error; returns the
// text of the reason nested in it (empty when there is none).
std::string RefusalReason()
{
    try {
        Impl::GetScriptBinDirectory();
    } catch (const Zorvex::Optira::ScriptException& error) {
        EXPECT_STREQ(error.what(), "Failed to create directory for Quillmet script files.");
        try {
            std::rethrow_if_nested(error);
        } catch (const Zorvex::Optira::OptiraException& reason) {
            return reason.Message();
        } catch (...) {
            return "an exception of another kind";
        }
        // Reached when nothing was nested, since rethrow_if_nested then returns normally. The
        // empty text makes the caller's comparison fail too.
        return std::string();
    }
    ADD_FAILURE() << "the folder was accepted";
    return std::string();
}

TEST_F(ScriptFolderTest, FolderThatIsNotOurPrivateDirectoryIsRefusedWithTheReason)
{
    // Each make starts from an empty place and builds one unsuitable folder. chmod follows mkdir
    // because the umask can take bits away from the mode given to mkdir, while chmod sets exactly
    // 0755 or 0710.
    const struct {
        const char* name;
        void (*make)(const std::string& folder, const std::string& tmp);
        const char* why;
    } cases[] = {
        {"plain file", [](const std::string& folder, const std::string&) { std::ofstream(folder) << "x"; },
         "is not a directory"},
        {"open to others",
         [](const std::string& folder, const std::string&) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0755);
         },
         "is open to group or others (mode 0755)"},
        {"open to the group",
         [](const std::string& folder, const std::string&) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0710);
         },
         "is open to group or others (mode 0710)"},
        {"link to a private directory",
         [](const std::string& folder, const std::string& tmp) {
             ::mkdir((tmp + "/target").c_str(), 0700);
             // A failed ASSERT leaves just this lambda, which has to return void for it to
             // compile; the loop goes on with the case.
             ASSERT_EQ(::symlink((tmp + "/target").c_str(), folder.c_str()), 0);
         },
         "is a symbolic link"},
        {"dangling link",
         [](const std::string& folder, const std::string& tmp) {
             ASSERT_EQ(::symlink((tmp + "/target").c_str(), folder.c_str()), 0);
         },
         "is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(folder_, tmpDir_);
        EXPECT_EQ(RefusalReason(), "The script folder '" + folder_ + "' " + c.why);
        ::unlink(folder_.c_str());
        ::rmdir(folder_.c_str());
        ::rmdir((tmpDir_ + "/target").c_str());
    }
}

TEST_F(ScriptFolderTest, FolderOfAnotherUserIsRefused)
{
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    // An id other than our own is enough, and no such account need exist. The group id of -1 below
    // leaves the group unchanged.
    const uid_t other = ::geteuid() + 1;
    if (::chown(folder_.c_str(), other, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "only a privileged user can give a folder away";
    }
    EXPECT_EQ(RefusalReason(),
              "The script folder '" + folder_ + "' is owned by another user (user id " + std::to_string(other) + ")");
}

TEST_F(ScriptFolderTest, TemporaryDirectoryThatCannotHoldTheFolderIsAScriptError)
{
    // A parent that does not exist, and one that is a file.
    std::ofstream(tmpDir_ + "/target") << "x";
    for (const std::string& tmp : {tmpDir_ + "/missing/deeper", tmpDir_ + "/target"}) {
        SCOPED_TRACE(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        EXPECT_THAT(RefusalReason(),
                    testing::StartsWith("The script folder '" + tmp + "/QuillmetScriptBin' cannot be created: "));
    }
}

TEST_F(ScriptFolderTest, PrivateRuntimeDirectoryHoldsTheFolderWhenTmpdirIsUnset)
{
    // Takes a name that TearDown cleans up. That works because the script folder inside it is
    // removed at the end of the test, leaving it empty.
    const std::string runtime = tmpDir_ + "/target";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::unsetenv("TMPDIR");
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = oldRuntime != nullptr ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string folder = Impl::GetScriptBinDirectory();
    // Open to others: the shared temporary directory instead.
    ::chmod(runtime.c_str(), 0755);
    // Asks for the temporary path alone, so the check creates no script folder in the shared /tmp.
    const std::string shared = Zorvex::Plix::Implementation::Internal::PalUtils::GetTmpPath();
    if (oldRuntime != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(folder, runtime + "/QuillmetScriptBin");
    EXPECT_EQ(shared, "/tmp");
    ::rmdir(folder.c_str());
}

} // namespace
