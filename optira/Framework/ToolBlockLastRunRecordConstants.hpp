#pragma once

#include <cstdint>

namespace Zorvex::Optira::Framework {

// What a tool block's last-run record holds, as bits.
enum class ToolBlockLastRunRecordConstants : std::int32_t {
    None = 0,
    CompositeSubToolRecords = 1,
    // Takes effect only together with CompositeSubToolRecords.
    CompositeSubToolSharedGraphics = 2,
    All = -1,
};

} // namespace Zorvex::Optira::Framework
