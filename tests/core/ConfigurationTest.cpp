/*
 * Tests the reading of INI settings from real files. The fixture makes a temporary directory the
 * configuration directory and removes it afterwards; its tests write files there and ask for
 * single values, with a default that shows when nothing was found. A last test checks how the
 * directory is chosen, and puts back the environment variable it changes.
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <optira/Core/PalUtils.hpp>

namespace Zorvex::Optira::Tests {
namespace {

namespace PalUtils = Zorvex::Optira::PalUtils;

class Configuration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable array rather than a
        // string literal.
        char pattern[] = "/tmp/zorvex-config-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        PalUtils::SetConfigurationDirectory(directory_);
    }

    void TearDown() override
    {
        PalUtils::SetConfigurationDirectory("");
        // rmdir removes only an empty directory, so the files go first. Errors from unlink are
        // ignored, which covers a file listed twice after a rewrite.
        for (const auto& file : files_) {
            ::unlink(file.c_str());
        }
        ::rmdir(directory_.c_str());
    }

    void WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = directory_ + "/" + name;
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next read. Opening truncates an older file, and binary mode keeps line
        // endings as written.
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
    }

    std::string directory_;
    std::vector<std::string> files_;
};

const char* const kIni = "; leading comment\n"
                         "[General]\n"
                         "Name=first\n"
                         "[ZorScript]\r\n"
                         "  Disable  =  False  \r\n"
                         "# Disable = True\n"
                         "Path = C:\\Program Files\\ x = y \n"
                         "Empty=\n"
                         "Name = second\n"
                         "Name = third\n"
                         "NoEquals\n"
                         "[ Spaced Section ]\n"
                         "Key=spaced\n";

TEST_F(Configuration, ReadsValuesByCaseInsensitiveSectionAndKey)
{
    WriteFile("Quillmet.INI", kIni);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The Path row shows that only the first = separates key from value and that inner spaces stay
    // while outer ones go. Of the two Name lines in one section the first wins. An empty value
    // counts as found, so it does not give the default.
    const Case cases[] = {
        {"ZorScript", "Disable", "False"},
        {"zorscript", "DISABLE", "False"},
        {"ZORSCRIPT", "disable", "False"},
        {"ZorScript", "Path", "C:\\Program Files\\ x = y"},
        {"ZorScript", "Empty", ""},
        {"ZorScript", "Name", "second"},
        {"General", "name", "first"},
        {"Spaced Section", "Key", "spaced"},
        {"ZorScript", "# Disable", "default"},
        {"ZorScript", "NoEquals", "default"},
        {"ZorScript", "Missing", "default"},
        {"Missing", "Disable", "default"},
        {"", "Name", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(PalUtils::GetConfigurationString(c.section, c.key, "default", "Quillmet.INI"), c.expected);
    }
}

TEST_F(Configuration, DefaultForMissingOrRefusedFiles)
{
    WriteFile("Quillmet.INI", kIni);
    for (const char* name : {"Other.INI", "../Quillmet.INI", "sub/Quillmet.INI", "", "quillmet.ini.bak"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PalUtils::GetConfigurationString("ZorScript", "Disable", "dflt", name), "dflt");
    }
}

TEST_F(Configuration, FileIsReadAgainOnEveryCall)
{
    WriteFile("Live.ini", "[S]\nK=1\n");
    EXPECT_EQ(PalUtils::GetConfigurationString("S", "K", "", "Live.ini"), "1");
    WriteFile("Live.ini", "[S]\nK=2\n");
    EXPECT_EQ(PalUtils::GetConfigurationString("S", "K", "", "Live.ini"), "2");
}

TEST(ConfigurationDirectory, EnvironmentOnlyWhenAbsolute)
{
    const char* saved = std::getenv("ZORVEX_CONFIG_DIR");
    // Copied before setenv, which may invalidate the pointer from getenv; saved is later used only
    // as a null check.
    const std::string savedValue = saved ? saved : "";
    PalUtils::SetConfigurationDirectory("");

    ::setenv("ZORVEX_CONFIG_DIR", "/opt/zorvex/conf", 1);
    EXPECT_EQ(PalUtils::ConfigurationDirectory(), "/opt/zorvex/conf");
    ::setenv("ZORVEX_CONFIG_DIR", "relative/conf", 1);
    // A relative path is ignored in favour of the built-in directory, just as an unset variable
    // is.
    EXPECT_EQ(PalUtils::ConfigurationDirectory(), "/etc/zorvex");
    ::unsetenv("ZORVEX_CONFIG_DIR");
    EXPECT_EQ(PalUtils::ConfigurationDirectory(), "/etc/zorvex");
    PalUtils::SetConfigurationDirectory("/srv/conf");
    EXPECT_EQ(PalUtils::ConfigurationDirectory(), "/srv/conf");
    PalUtils::SetConfigurationDirectory("");

    if (saved) {
        ::setenv("ZORVEX_CONFIG_DIR", savedValue.c_str(), 1);
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
