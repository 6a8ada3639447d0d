#pragma once

// The "LibraryExport" metadata of everything the core's registration units reflect.
namespace Zorvex::Optira::Detail {

constexpr const char* kLibraryExport = "Zorvex.Optira.Core";

} // namespace Zorvex::Optira::Detail
