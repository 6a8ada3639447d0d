#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <plix/Interop/InstanceData.hpp>

namespace Zorvex::Plix::Interop::Detail {

// The references handed to managed code. Every access is checked here, so a
// stale or forged handle yields an error instead of a wild read.
class InstanceRegistry {
public:
    // One per process, never destroyed (finalizers may release late).
    static InstanceRegistry& Instance();

    InstanceData Wrap(const std::shared_ptr<IObject>& object);
    InstanceData WrapWeak(const std::weak_ptr<IObject>& object);
    // The object behind a handle; empty when the handle is not live.
    std::shared_ptr<IObject> Resolve(const void* handle) const;
    // The object behind a live value (serial checked); empty otherwise.
    std::shared_ptr<IObject> Resolve(const InstanceData& data) const;
    // Hands the value's handle to a new managed wrapper. A value already taken over gets a
    // fresh handle of its own (written into `data`). Throws for a stale value.
    void* Adopt(InstanceData& data);
    // Frees a handle; false when it is not live.
    bool Release(const void* handle) noexcept;
    // Frees a value nobody took over; false otherwise.
    bool Discard(const InstanceData& data) noexcept;
    std::size_t Count() const;

private:
    struct Entry {
        std::uint64_t serial = 0;
        bool adopted = false;
    };
    // What a handle points to: one strong or one weak reference.
    struct Slot {
        std::shared_ptr<IObject> strong;
        std::weak_ptr<IObject> weak;
        std::shared_ptr<IObject> Lock() const { return strong ? strong : weak.lock(); }
    };

    InstanceRegistry() = default;
    InstanceData Make(const std::shared_ptr<IObject>& object, Slot slot, std::int32_t flags);
    void* Insert(std::unique_ptr<Slot> slot, bool adopted, std::uint64_t& serial);

    mutable std::mutex mutex_;
    std::unordered_map<const void*, Entry> entries_;
    std::uint64_t nextSerial_ = 1;
};

} // namespace Zorvex::Plix::Interop::Detail
