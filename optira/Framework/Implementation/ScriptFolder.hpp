#pragma once

#include <string>

namespace Zorvex::Optira::Framework::Implementation {

// True exactly when the configuration value ZorScript/Disable of Quillmet.INI
// is "False" (the default); read again on every call.
bool IsScriptingEnabled();

// The compiled-script folder, checked and held open: files are reached through
// Descriptor(), so the folder cannot be swapped for another after the check.
class ScriptBinDirectory {
public:
    ScriptBinDirectory(std::string path, int descriptor) noexcept;
    ScriptBinDirectory(ScriptBinDirectory&& other) noexcept;
    ScriptBinDirectory(const ScriptBinDirectory&) = delete;
    ScriptBinDirectory& operator=(const ScriptBinDirectory&) = delete;
    ScriptBinDirectory& operator=(ScriptBinDirectory&&) = delete;
    ~ScriptBinDirectory();

    const std::string& Path() const noexcept { return path_; }
    int Descriptor() const noexcept { return descriptor_; }

private:
    std::string path_;
    int descriptor_;
};

// The compiled-script folder "QuillmetScriptBin" under the temporary directory,
// created private when missing. Anything else there (a link, a file, a folder
// of another user or open to others) is refused with ScriptException
// "Failed to create directory for Quillmet script files."; the nested exception
// (std::rethrow_if_nested) is an OptiraException that names the path and why.
ScriptBinDirectory OpenScriptBinDirectory();

// The path of OpenScriptBinDirectory().
std::string GetScriptBinDirectory();

} // namespace Zorvex::Optira::Framework::Implementation
