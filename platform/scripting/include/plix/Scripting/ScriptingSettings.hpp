#pragma once

#include <string>

#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting {

// Directory of our managed assemblies: used for `#r` lines and by the runtime's assembly lookup.
// Order: the value set here; else ZORVEX_MANAGED_DIR when absolute; else "managed" next to
// libZorvex.Plix.Scripting.so. An empty value restores the default.
ZORVEX_PLIX_SCRIPTING_API void SetManagedAssemblyDirectory(std::string directory);
ZORVEX_PLIX_SCRIPTING_API std::string ManagedAssemblyDirectory();

// The C# compiler executable; default /usr/bin/mcs. An empty value restores the default.
ZORVEX_PLIX_SCRIPTING_API void SetCompilerPath(std::string path);
ZORVEX_PLIX_SCRIPTING_API std::string CompilerPath();

} // namespace Zorvex::Plix::Scripting
