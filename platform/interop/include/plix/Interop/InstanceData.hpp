#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <plix/IObject.hpp>
#include <plix/Interop/Export.hpp>

namespace Zorvex::Plix::Interop {

// What kind of managed wrapper an InstanceData turns into (most specific kind first).
enum class InstanceTypeTag : std::int32_t {
    None = 0,             // empty: the managed side sees null
    Object = 1,           // any other IObject
    Tool = 2,             // Optira::ITool
    ToolBlock = 3,        // an object whose reflected type has the property "Tools"
    Record = 4,           // Optira::Record
    RecordCollection = 5, // Optira::RecordCollection
    RunStatus = 6,        // Optira::IRunStatus
    Graphic = 7,          // Optira::IGraphic
    ToolCollection = 8,   // Plix::IReadOnlyCollection<IToolPtr>
};

// A native object handed to managed code by value (24 bytes, no gaps).
// `instance` is an opaque handle of the interop library's registry, which holds the
// reference: strong for WrapInstance, weak for WrapWeakInstance (flags bit
// WeakReferenceFlag). The first managed wrapper made from the value takes the handle over
// and frees it when disposed or finalized. `serial` tells a live value from a stale copy.
struct InstanceData {
    void* instance = nullptr;
    InstanceTypeTag typeTag = InstanceTypeTag::None;
    std::int32_t flags = 0;
    std::uint64_t serial = 0;
};
static_assert(sizeof(InstanceData) == 24, "InstanceData is 24 bytes on both sides");
static_assert(offsetof(InstanceData, typeTag) == 8 && offsetof(InstanceData, serial) == 16,
              "InstanceData layout is shared with the managed struct");

// Set in InstanceData::flags when the value holds its object weakly.
constexpr std::int32_t WeakReferenceFlag = 0x1;

// Set by the caller in InstanceData::flags when the value serves one call into managed
// code only: its wrapper is not finalizable, and the caller frees the value after the call
// with ReleaseCallInstance (a wrapper kept beyond the call then finds no object).
constexpr std::int32_t CallScopedFlag = 0x2;

// Wraps an object for managed code; an empty pointer gives an empty InstanceData
// (instance null, tag None), which the managed side turns into null.
ZORVEX_PLIX_INTEROP_API InstanceData WrapInstance(const std::shared_ptr<IObject>& object);

// Like WrapInstance, but the value and its wrappers do not keep the object alive; once
// it is gone, using a wrapper raises InvalidOperationException. An expired or empty
// reference gives an empty InstanceData.
ZORVEX_PLIX_INTEROP_API InstanceData WrapWeakInstance(const std::weak_ptr<IObject>& object);

// Frees a value that no managed wrapper has taken over (for instance after an entry
// point that did not convert it). Returns false, and does nothing, for an empty,
// stale or taken-over value. Never throws.
ZORVEX_PLIX_INTEROP_API bool DiscardInstance(const InstanceData& data) noexcept;

// Drops the native references of the wrappers that managed code keeps for `host` (the
// weak reference a script object holds, see the managed InteropMethods.WrapWeakInstance);
// those wrappers then find no object. Call it when the script object goes. Never throws.
ZORVEX_PLIX_INTEROP_API void ReleaseHostWrappers(const std::weak_ptr<IObject>* host) noexcept;

// Frees a call-scoped value after the call, whether or not a wrapper took it over.
// Returns false for an empty or stale value. Never throws.
ZORVEX_PLIX_INTEROP_API bool ReleaseCallInstance(const InstanceData& data) noexcept;

// The object behind a live value; empty for an empty or stale one, or a weak one whose
// object is gone.
ZORVEX_PLIX_INTEROP_API std::shared_ptr<IObject> UnwrapInstance(const InstanceData& data);

// The kind WrapInstance gives an object.
ZORVEX_PLIX_INTEROP_API InstanceTypeTag ClassifyInstance(const IObject& object);

// Number of wrapped objects currently held for managed code (values and wrappers).
ZORVEX_PLIX_INTEROP_API std::size_t LiveInstanceCount();

} // namespace Zorvex::Plix::Interop
