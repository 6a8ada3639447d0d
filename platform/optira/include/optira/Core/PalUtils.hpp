#pragma once

#include <string>

#include <optira/Core/Export.hpp>

namespace Zorvex::Optira::PalUtils {

// Reads `key` of `section` from the INI file `fileName` in the configuration
// directory. Sections and keys compare case-insensitively; the value is the
// text after '=' with the blanks around '=' and at the line's ends removed.
// Lines starting with ';' or '#' are comments. Returns `defaultValue` when the
// file, the section or the key is missing, or when `fileName` is not a bare
// file name. The file is read again on every call.
ZORVEX_OPTIRA_CORE_API std::string GetConfigurationString(const std::string& section, const std::string& key,
                                                          const std::string& defaultValue,
                                                          const std::string& fileName);

// The directory holding the configuration files. Unless set, the value of the
// environment variable ZORVEX_CONFIG_DIR when it is an absolute path, else
// "/etc/zorvex".
ZORVEX_OPTIRA_CORE_API std::string ConfigurationDirectory();

// Sets the configuration directory; an empty text restores the default.
ZORVEX_OPTIRA_CORE_API void SetConfigurationDirectory(std::string directory);

} // namespace Zorvex::Optira::PalUtils
