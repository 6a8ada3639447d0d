/*
 * Looks up a single value in an INI-style file inside the configuration directory. The directory
 * is chosen afresh on each lookup: an override set by the program comes first, then an environment
 * variable, then a built-in default. The file is also read again each time, so edits show up at
 * the next lookup, and every failure on the way yields the caller's default value.
 */
#include <optira/Core/PalUtils.hpp>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace Zorvex::Optira::PalUtils {
namespace {

constexpr const char* kDefaultDirectory = "/etc/zorvex";
constexpr const char* kDirectoryVariable = "ZORVEX_CONFIG_DIR";

std::mutex& DirectoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& DirectoryOverride()
{
    static std::string directory;
    return directory;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string Trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(const std::string& left, const std::string& right)
{
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (Lower(left[i]) != Lower(right[i])) {
            return false;
        }
    }
    return true;
}

// The name may not leave the configuration directory, so separators are refused, as is ".."
// anywhere: even "a..b.ini" fails.
bool IsBareFileName(const std::string& fileName)
{
    return !fileName.empty() && fileName.find('/') == std::string::npos &&
           fileName.find('\\') == std::string::npos && fileName.find("..") == std::string::npos &&
           fileName.find('\0') == std::string::npos;
}

// Directories, pipes and devices are ruled out before opening, since opening a pipe could block.
bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

std::string ConfigurationDirectory()
{
    {
        const std::lock_guard<std::mutex> lock(DirectoryMutex());
        if (!DirectoryOverride().empty()) {
            return DirectoryOverride();
        }
    }
    const char* fromEnvironment = std::getenv(kDirectoryVariable);
    // Only an absolute path is accepted; a relative one is ignored and the default directory is
    // used.
    if (fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        return fromEnvironment;
    }
    return kDefaultDirectory;
}

void SetConfigurationDirectory(std::string directory)
{
    const std::lock_guard<std::mutex> lock(DirectoryMutex());
    // An empty string removes the override, because the lookup treats empty as not set.
    DirectoryOverride() = std::move(directory);
}

std::string GetConfigurationString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue, const std::string& fileName)
{
    if (!IsBareFileName(fileName)) {
        return defaultValue;
    }
    std::string directory = ConfigurationDirectory();
    if (directory.empty()) {
        return defaultValue;
    }
    if (directory.back() != '/') {
        directory += '/';
    }
    const std::string path = directory + fileName;
    if (!IsRegularFile(path)) {
        return defaultValue;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return defaultValue;
    }

    const std::string wantedSection = Trim(section);
    const std::string wantedKey = Trim(key);
    bool inSection = false;
    bool firstLine = true;
    std::string line;
    while (std::getline(file, line)) {
        // A UTF-8 byte order mark would otherwise stick to the first line and hide a section
        // header there. A line shorter than three bytes simply compares unequal.
        if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        firstLine = false;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            continue;
        }
        if (trimmed[0] == '[') {
            const std::size_t close = trimmed.find(']');
            // The name starts at index 1, so its length is close - 1: in "[ Main ]" the bracket is
            // at 7 and the six characters between trim to "Main". A header without a closing
            // bracket ends the current section, and its keys are skipped until the next valid
            // header.
            inSection = close != std::string::npos &&
                        EqualsIgnoreCase(Trim(trimmed.substr(1, close - 1)), wantedSection);
            continue;
        }
        if (!inSection) {
            continue;
        }
        // The split is at the first equals sign, so "a = b=c" gives key "a" and value "b=c".
        const std::size_t equals = trimmed.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        if (EqualsIgnoreCase(Trim(trimmed.substr(0, equals)), wantedKey)) {
            // The first match wins, even if the section or key occurs again later. "a=" returns an
            // empty string rather than the default, and a comment after the value is kept as part
            // of it.
            return Trim(trimmed.substr(equals + 1));
        }
    }
    return defaultValue;
}

} // namespace Zorvex::Optira::PalUtils
