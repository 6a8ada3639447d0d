#pragma once

// Symbols of the core library. Built with default visibility so that the RTTR
// and cereal registries stay one per process; the macro marks the interface.
#define ZORVEX_OPTIRA_CORE_API __attribute__((visibility("default")))
