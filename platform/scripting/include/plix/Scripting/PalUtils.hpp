#pragma once

#include <string>

#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Implementation::Internal {

class ZORVEX_PLIX_SCRIPTING_API PalUtils {
public:
    PalUtils() = delete;

    // Random version-4 UUID, lower-case hex with dashes (36 characters).
    static std::string NewGuid();

    // TMPDIR when it holds an absolute path; else XDG_RUNTIME_DIR when it holds an absolute path
    // to a directory of the user's that no one else can reach; else "/tmp".
    static std::string GetTmpPath();
};

} // namespace Zorvex::Plix::Implementation::Internal
