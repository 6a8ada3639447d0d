#pragma once

#include <plix/Interop/Export.hpp>

namespace Zorvex::Plix::Interop {

// Starts the runtime (ClrRuntime::EnsureRuntime) and registers the internal calls of the
// managed assemblies. Idempotent and thread-safe; call it after DotNetClrAccess::Init and
// before any managed code of those assemblies runs. Throws BaseException when the runtime
// cannot start (a later call tries again).
ZORVEX_PLIX_INTEROP_API void EnsureInteropRegistered();

// Registers the internal calls (once per process; later calls do nothing). The managed
// Startup.Initialize() reaches it through the exported C function below.
ZORVEX_PLIX_INTEROP_API void RegisterInteropInternalCalls();

// True once the internal calls are registered.
ZORVEX_PLIX_INTEROP_API bool InteropRegistered() noexcept;

} // namespace Zorvex::Plix::Interop

// Entry of the managed bootstrap (P/Invoke): 0 when the internal calls are registered.
extern "C" ZORVEX_PLIX_INTEROP_API int ZorvexPlixInteropRegister(void) noexcept;
