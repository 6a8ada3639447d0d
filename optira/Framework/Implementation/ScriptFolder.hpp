#pragma once

#include <string>

namespace Zorvex::Optira::Framework::Implementation {

// True exactly when the configuration value ZorScript/Disable of Quillmet.INI
// is "False" (the default); read again on every call.
bool IsScriptingEnabled();

// The compiled-script folder "QuillmetScriptBin" under the temporary directory,
// created private when missing; refused when it is not a private directory of ours.
std::string GetScriptBinDirectory();

} // namespace Zorvex::Optira::Framework::Implementation
