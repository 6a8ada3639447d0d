#pragma once

#include <cstdint>

namespace Zorvex::Optira {

// Result of a tool run. Error is the worst; among the others a greater value is worse.
enum class ToolResultConstants : std::int32_t { Accept = 0, Warning = 1, Reject = 2, Error = -1 };

// Filter of link queries, as bits.
enum class LinkStateConstants : std::int32_t { None = 0, Valid = 1, Invalid = 2, All = -1 };

// How a tool is copied.
enum class ToolCopyModeConstants : std::int32_t { Default = 0, ReGuid = 1, All = -1 };

// How a tool's pins reach its values: 0 pins hold values, 1 pins read and
// write properties of the tool at their path.
enum class PinModeConstants : std::int32_t { Value = 0, Property = 1 };

// What a record is for.
enum class RecordUsageConstants : std::int32_t { Input = 0, Configuration = 1, Result = 2, Diagnostic = 3 };

// Options of an archive, as bits.
enum class SerializerOptionsConstants : std::int32_t {
    None = 0,
    Results = 0x1,
    Images = 0x100,
    Graphics = 0x200,
    Records = 0x400,
    Default = 0x701,
    All = -1,
};

} // namespace Zorvex::Optira
