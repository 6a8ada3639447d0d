#pragma once

// Marks the interface of the scripting library (everything keeps default visibility).
#define ZORVEX_PLIX_SCRIPTING_API __attribute__((visibility("default")))
