#pragma once

// cereal's static registries (class versions, polymorphic casters) take a
// different shape with CEREAL_THREAD_SAFE; every module of the process that
// shares cereal types with these libraries must be built with the same value.
// The CMake targets and the pkg-config file carry -DCEREAL_THREAD_SAFE=1.
#if !defined(CEREAL_THREAD_SAFE) || CEREAL_THREAD_SAFE != 1
#error "Zorvex Optira headers need CEREAL_THREAD_SAFE=1 in every translation unit (link the Zorvex:: CMake targets, or use pkg-config --cflags zorvex-optira-framework)"
#endif
