#pragma once

// Marks the interface of the interop library (everything keeps default visibility).
#define ZORVEX_PLIX_INTEROP_API __attribute__((visibility("default")))
