#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <plix/Interop/InstanceData.hpp>

#include <rttr/type>

namespace Zorvex::Plix::Interop::Detail {

// What the bridge needs to know about one dynamic type, found once per type: the
// wrapper kind, where its interfaces sit relative to its IObject part (fixed for a
// complete type, also across virtual bases) and the reflected properties read by name.
struct TypeInfo {
    static constexpr std::ptrdiff_t None = PTRDIFF_MIN;

    InstanceTypeTag tag = InstanceTypeTag::Object;
    std::ptrdiff_t tool = None;
    std::ptrdiff_t runStatus = None;
    std::ptrdiff_t toolList = None;
    // The core's own collection of tools, whose items are read without copies.
    std::ptrdiff_t toolItems = None;
    std::ptrdiff_t record = None;
    std::ptrdiff_t recordList = None;
    std::ptrdiff_t graphic = None;
    // The type's ToString() when it is one text for every object of the type (else empty).
    std::string constantText;
    // True for the core's run status, whose values never change after it is made.
    bool immutableRunStatus = false;
    rttr::property tools = rttr::type::get<void>().get_property("");
    rttr::property abortRunOnToolFailure = rttr::type::get<void>().get_property("");

    template <class T>
    T* Cast(IObject* object, std::ptrdiff_t offset) const
    {
        return offset == None ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
    }
};

// The cached description of the object's dynamic type (lock-free after the first
// object of a type on a thread).
const TypeInfo& TypeInfoOf(const IObject& object);

// The references handed to managed code. A handle is a slot index with the slot's
// generation, so a stale or forged handle is refused instead of read. Looking a handle
// up takes no shared lock (only the slot's own); making and freeing slots do.
class InstanceRegistry {
public:
    // One per process, never destroyed (finalizers may release late).
    static InstanceRegistry& Instance();

    InstanceData Wrap(const std::shared_ptr<IObject>& object);
    // A strong value whose handle is taken over already: the caller's wrapper uses it as it is.
    InstanceData WrapTaken(const std::shared_ptr<IObject>& object);
    InstanceData WrapWeak(const std::weak_ptr<IObject>& object);
    // The object behind a handle; empty when the handle is not live.
    std::shared_ptr<IObject> Resolve(const void* handle) const;
    // The same with the object's type description (null when empty).
    std::shared_ptr<IObject> Resolve(const void* handle, const TypeInfo*& type) const;
    // The object behind a live value (serial checked); empty otherwise.
    std::shared_ptr<IObject> Resolve(const InstanceData& data) const;
    // True when the handle is live and refers to `object` (which must be alive).
    bool Holds(const void* handle, const IObject* object) const;
    enum class Exchange { Unchanged, Exchanged, NotLive };
    // For the live handle of a lent run status (strong, taken over) that refers to another
    // object than `object`: the handle, keeping its value, takes `object` (with a new serial)
    // and gives what it held to `previous`; `data` is then the handle's value for the new
    // object. `type` is TypeInfoOf(*object). NotLive for every other handle.
    Exchange ExchangeObject(const void* handle, const std::shared_ptr<IObject>& object, const TypeInfo& type,
                            std::shared_ptr<IObject>& previous, const TypeInfo*& previousType, InstanceData& data);
    // Hands the value's handle to a new managed wrapper. A value already taken over gets a
    // fresh handle of its own (written into `data`). Throws for a stale value.
    void* Adopt(InstanceData& data);
    // Frees a handle; false when it is not live.
    bool Release(const void* handle) noexcept;
    // Frees a live value, taken over or not; false when it is not live.
    bool ReleaseValue(const InstanceData& data) noexcept;
    // Frees a value nobody took over; false otherwise.
    bool Discard(const InstanceData& data) noexcept;
    std::size_t Count() const;
    // Makes `child` go with `parent`: releasing the parent releases the child too.
    void SetChild(const void* parent, const void* child);
    // The object behind a handle and frees the handle in one step; empty when not live.
    std::shared_ptr<IObject> Take(const void* handle, const TypeInfo*& type);
    // Records that `handle` belongs to the script host `host`; ReleaseTies frees them all.
    void Tie(const void* host, const void* handle);
    void ReleaseTies(const void* host) noexcept;
    // Hands indices a thread kept back to everyone (at the thread's end).
    void GiveBackAll(std::vector<std::uint32_t>& indices) noexcept;

private:
    struct alignas(64) Slot {
        // Bumped on every release: a handle names the generation it was made for.
        std::atomic<std::uint32_t> generation{1};
        std::atomic<bool> busy{false};
        bool live = false;
        bool adopted = false;
        std::uint64_t serial = 0;
        std::shared_ptr<IObject> strong;
        std::weak_ptr<IObject> weak;
        IObject* object = nullptr;
        const TypeInfo* type = nullptr;
        const void* child = nullptr;

        void Lock() const noexcept;
        void Unlock() const noexcept;
        std::shared_ptr<IObject> Get() const { return strong ? strong : weak.lock(); }
    };
    // Holds the slot's own lock while it lives.
    class SlotGuard;

    static constexpr std::size_t kSegmentSize = 1024;
    static constexpr std::size_t kMaxSegments = 1 << 16;

    InstanceRegistry();
    InstanceData Make(const std::shared_ptr<IObject>& object, bool weak, bool adopted = false);
    // A serial no slot had, from this thread's batch.
    std::uint64_t NextSerial();
    // A free slot's index, under allocationMutex_.
    std::uint32_t Allocate();
    Slot* SlotAt(std::uint32_t index) const noexcept;
    // A free index from this thread's own list, refilled in batches under the lock.
    std::uint32_t TakeIndex();
    void GiveBackIndex(std::uint32_t index) noexcept;
    // The slot a handle names, with its lock held; null when the handle is not live.
    Slot* Find(const void* handle) const noexcept;
    void* Insert(std::shared_ptr<IObject> strong, std::weak_ptr<IObject> weak, IObject* object,
                 const TypeInfo* type, bool adopted, std::uint64_t& serial);
    void Free(std::uint32_t index, Slot& slot) noexcept;

    std::unique_ptr<std::atomic<Slot*>[]> segments_;
    mutable std::mutex allocationMutex_;
    std::vector<std::uint32_t> freeSlots_;
    std::uint32_t nextFresh_ = 0;
    // Handed out to threads in batches.
    std::atomic<std::uint64_t> nextSerial_{1};
    std::mutex tiesMutex_;
    std::unordered_map<const void*, std::vector<const void*>> ties_;
};

} // namespace Zorvex::Plix::Interop::Detail
