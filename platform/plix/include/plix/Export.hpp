#pragma once

// Symbols of the base library. Everything is built with default visibility so
// that the RTTR and cereal registries stay one per process; the macro marks the
// intended interface.
#define ZORVEX_PLIX_CORE_API __attribute__((visibility("default")))
