/*
 * Holds native objects for managed code behind opaque handles and classifies them so that the
 * managed side can choose a wrapper. Wrapping looks up a cached description of the object's
 * dynamic type, takes a slot from a per-thread stock, fills it and returns a handle built from
 * slot index and generation. Later calls go through Find, which hands back a live slot already
 * locked. Freeing raises the generation, so old handles stop matching, and drops the object after
 * the slot is unlocked. The serial stored in a value additionally tells stale copies from the
 * current one.
 */
#include "InstanceRegistry.hpp"

#include <plix/BaseException.hpp>
#include <plix/ICollection.hpp>

#include <optira/Core/Graphics.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/ToolCollection.hpp>

#include <rttr/type>

#include <thread>
#include <typeindex>
#include <unordered_map>

namespace Zorvex::Plix::Interop {
namespace Detail {

namespace {

// Measures in bytes how far the T part lies from the IObject part, so that one dynamic_cast per
// type can serve later objects of the same dynamic type. This relies on IObject being a single
// subobject of that type. An offset of 0 is a real result, which is why a missing T is reported as
// TypeInfo::None.
template <class T>
std::ptrdiff_t OffsetOf(const IObject& object)
{
    const T* cast = dynamic_cast<const T*>(&object);
    return cast == nullptr ? TypeInfo::None
                           : reinterpret_cast<const char*>(cast) - reinterpret_cast<const char*>(&object);
}

std::unique_ptr<TypeInfo> Describe(const IObject& object)
{
    auto info = std::make_unique<TypeInfo>();
    info->tool = OffsetOf<Optira::ITool>(object);
    info->runStatus = OffsetOf<Optira::IRunStatus>(object);
    info->toolList = OffsetOf<Plix::IReadOnlyCollection<Optira::IToolPtr>>(object);
    // Only where Count and Item are the collection's own.
    if (typeid(object) == typeid(Optira::ToolTrackingCollection) || typeid(object) == typeid(Optira::ToolCollection)) {
        info->toolItems = OffsetOf<Optira::Implementation::CollectionBase<Optira::IToolPtr>>(object);
    }
    info->record = OffsetOf<Optira::Record>(object);
    info->recordList = OffsetOf<Plix::ICollection<Optira::RecordPtr>>(object);
    info->graphic = OffsetOf<Optira::IGraphic>(object);
    if (typeid(object) == typeid(Optira::Implementation::RunStatus)) {
        // The text comes from the first RunStatus seen and is stored for the whole type, so it
        // relies on ToString giving the same text for other RunStatus objects. The exact typeid
        // test keeps derived classes out of this shortcut.
        info->constantText = object.ToString();
        info->immutableRunStatus = true;
    }
    // An unknown name gives an invalid property, not an error. Since descriptions are cached for
    // good, a type's reflection has to be registered before its first object is wrapped; otherwise
    // a block would stay classified as a Tool.
    const rttr::type type = rttr::type::get(object);
    info->tools = type.get_property("Tools");
    info->abortRunOnToolFailure = type.get_property("AbortRunOnToolFailure");
    const bool recordCollection = dynamic_cast<const Optira::RecordCollection*>(&object) != nullptr;
    // The first match wins, so the order matters for objects of several kinds. A tool block is
    // also an ITool and has to be caught by its "Tools" property before the plain Tool test.
    if (info->record != TypeInfo::None) {
        info->tag = InstanceTypeTag::Record;
    } else if (recordCollection) {
        info->tag = InstanceTypeTag::RecordCollection;
    } else if (info->tools.is_valid()) {
        info->tag = InstanceTypeTag::ToolBlock;
    } else if (info->tool != TypeInfo::None) {
        info->tag = InstanceTypeTag::Tool;
    } else if (info->runStatus != TypeInfo::None) {
        info->tag = InstanceTypeTag::RunStatus;
    } else if (info->graphic != TypeInfo::None) {
        info->tag = InstanceTypeTag::Graphic;
    } else if (info->toolList != TypeInfo::None) {
        info->tag = InstanceTypeTag::ToolCollection;
    } else {
        info->tag = InstanceTypeTag::Object;
    }
    return info;
}

// Every description ever made, by type; entries are never removed or changed.
const TypeInfo& SharedTypeInfoOf(const IObject& object)
{
    static std::mutex mutex;
    // Allocated and never deleted, so the references handed out stay valid during thread exit and
    // static destruction. Rehashing moves the unique_ptr entries but not the TypeInfo objects they
    // point to.
    static auto* const types = new std::unordered_map<std::type_index, std::unique_ptr<TypeInfo>>();
    const std::type_index key(typeid(object));
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = types->find(key);
        if (found != types->end()) {
            return *found->second;
        }
    }
    // Described outside the lock: reflection may take locks of its own.
    std::unique_ptr<TypeInfo> info = Describe(object);
    std::lock_guard<std::mutex> lock(mutex);
    // Two threads may describe the same type at once. emplace then keeps the entry that came first
    // and the later description is dropped, so both callers get the same TypeInfo.
    return *types->emplace(key, std::move(info)).first->second;
}

} // namespace

const TypeInfo& TypeInfoOf(const IObject& object)
{
    // Each thread remembers the descriptions it used, by type_info address.
    thread_local std::unordered_map<const std::type_info*, const TypeInfo*> known;
    const std::type_info* const type = &typeid(object);
    const auto found = known.find(type);
    if (found != known.end()) {
        return *found->second;
    }
    const TypeInfo& info = SharedTypeInfoOf(object);
    known.emplace(type, &info);
    return info;
}

// A spin lock: the exchange tries to take it, and the inner loop waits on plain loads, yielding
// the processor, until it looks free. It is not recursive, so a thread that locks a slot it
// already holds waits forever. The const_cast lets const readers such as Count lock too.
void InstanceRegistry::Slot::Lock() const noexcept
{
    auto& flag = const_cast<std::atomic<bool>&>(busy);
    while (flag.exchange(true, std::memory_order_acquire)) {
        while (flag.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
    }
}

void InstanceRegistry::Slot::Unlock() const noexcept
{
    const_cast<std::atomic<bool>&>(busy).store(false, std::memory_order_release);
}

// Takes over a slot that Find has already locked and unlocks it at the end of the scope; it does
// no locking itself. A null slot means that the handle was dead.
class InstanceRegistry::SlotGuard {
public:
    explicit SlotGuard(Slot* slot) noexcept : slot_(slot) {}
    ~SlotGuard()
    {
        if (slot_ != nullptr) {
            slot_->Unlock();
        }
    }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
    Slot* operator->() const noexcept { return slot_; }
    explicit operator bool() const noexcept { return slot_ != nullptr; }

private:
    Slot* slot_;
};

namespace {

std::uint32_t IndexOf(const void* handle) noexcept
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle) & 0xffffffffu);
}

std::uint32_t GenerationOf(const void* handle) noexcept
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle) >> 32);
}

// Packs the generation into the upper 32 bits and index + 1 into the lower 32, so a null handle
// never names a slot. Index 4 with generation 3 gives 0x300000005; IndexOf returns 5, from which
// callers subtract 1, and GenerationOf returns 3. This needs 64-bit pointers.
void* HandleOf(std::uint32_t index, std::uint32_t generation) noexcept
{
    return reinterpret_cast<void*>((static_cast<std::uintptr_t>(generation) << 32) | (index + 1u));
}

} // namespace

InstanceRegistry::InstanceRegistry() : segments_(new std::atomic<Slot*>[kMaxSegments])
{
    for (std::size_t i = 0; i < kMaxSegments; ++i) {
        segments_[i].store(nullptr, std::memory_order_relaxed);
    }
}

InstanceRegistry& InstanceRegistry::Instance()
{
    // Never destroyed, because thread_local destructors such as LocalSlots give indices back to it
    // late in the process.
    static InstanceRegistry* const registry = new InstanceRegistry();
    return *registry;
}

InstanceRegistry::Slot* InstanceRegistry::SlotAt(std::uint32_t index) const noexcept
{
    const std::size_t segment = index / kSegmentSize;
    if (segment >= kMaxSegments) {
        return nullptr;
    }
    Slot* const slots = segments_[segment].load(std::memory_order_acquire);
    return slots == nullptr ? nullptr : &slots[index % kSegmentSize];
}

// Returns the slot locked, or null for a dead handle; the caller has to unlock it or pass it to
// Free. The generation is compared before locking as a cheap rejection and again afterwards,
// because another thread may have freed and reused the slot in between.
InstanceRegistry::Slot* InstanceRegistry::Find(const void* handle) const noexcept
{
    const std::uint32_t index = IndexOf(handle);
    if (index == 0) {
        return nullptr;
    }
    Slot* const slot = SlotAt(index - 1);
    if (slot == nullptr || slot->generation.load(std::memory_order_acquire) != GenerationOf(handle)) {
        return nullptr;
    }
    slot->Lock();
    if (!slot->live || slot->generation.load(std::memory_order_relaxed) != GenerationOf(handle)) {
        slot->Unlock();
        return nullptr;
    }
    return slot;
}

namespace {

// Slot indices a thread may use or give back without the shared lock.
struct LocalSlots {
    std::vector<std::uint32_t> free;
    ~LocalSlots();
};

constexpr std::size_t kLocalBatch = 32;

// Serials a thread hands out without touching the shared counter.
struct LocalSerials {
    std::uint64_t next = 0;
    std::uint64_t end = 0;
};

constexpr std::uint64_t kSerialBatch = 1 << 16;

thread_local LocalSerials localSerials;

} // namespace

// Runs under allocationMutex_, which TakeIndex holds. A new segment is stored with release order,
// so a thread that reads the pointer in SlotAt also sees constructed slots. nextFresh_ moves on
// after the segment exists, so a failed allocation uses up no index.
std::uint32_t InstanceRegistry::Allocate()
{
    if (!freeSlots_.empty()) {
        const std::uint32_t index = freeSlots_.back();
        freeSlots_.pop_back();
        return index;
    }
    const std::uint32_t index = nextFresh_;
    const std::size_t segment = index / kSegmentSize;
    if (segment >= kMaxSegments) {
        throw BaseException("Too many native objects are wrapped for managed code");
    }
    if (segments_[segment].load(std::memory_order_relaxed) == nullptr) {
        segments_[segment].store(new Slot[kSegmentSize], std::memory_order_release);
    }
    ++nextFresh_;
    return index;
}

// A thread reserves 65536 serials at a time and counts through them alone. Serials are unique
// between threads but say nothing about which value was made first. The initial next == end == 0
// forces a reservation on first use.
std::uint64_t InstanceRegistry::NextSerial()
{
    LocalSerials& serials = localSerials;
    if (serials.next == serials.end) {
        serials.next = nextSerial_.fetch_add(kSerialBatch, std::memory_order_relaxed);
        serials.end = serials.next + kSerialBatch;
    }
    return serials.next++;
}

void* InstanceRegistry::Insert(std::shared_ptr<IObject> strong, std::weak_ptr<IObject> weak, IObject* object,
                               const TypeInfo* type, bool adopted, std::uint64_t& serial)
{
    std::uint32_t index = TakeIndex();
    Slot& slot = *SlotAt(index);
    // The new handle is not out yet, but a stale handle or Count may still look at this slot, so
    // filling it needs the lock.
    slot.Lock();
    slot.strong = std::move(strong);
    slot.weak = std::move(weak);
    slot.object = object;
    slot.type = type;
    slot.adopted = adopted;
    slot.serial = serial = NextSerial();
    slot.live = true;
    const std::uint32_t generation = slot.generation.load(std::memory_order_relaxed);
    slot.Unlock();
    return HandleOf(index, generation);
}

// Called with the slot's lock held; leaves it unlocked.
void InstanceRegistry::Free(std::uint32_t index, Slot& slot) noexcept
{
    std::shared_ptr<IObject> strong = std::move(slot.strong);
    std::weak_ptr<IObject> weak = std::move(slot.weak);
    slot.strong.reset();
    slot.weak.reset();
    slot.object = nullptr;
    slot.type = nullptr;
    slot.live = false;
    const void* const child = slot.child;
    slot.child = nullptr;
    // Raising the generation kills the handles to this slot: 0x300000005 no longer matches once
    // the slot is at generation 4. On overflow the value skips 0 and restarts at 1. It has to
    // change before the index is given back, or the next user would get the old handle again.
    std::uint32_t next = slot.generation.load(std::memory_order_relaxed) + 1;
    if (next == 0) {
        next = 1;
    }
    slot.generation.store(next, std::memory_order_release);
    slot.Unlock();
    GiveBackIndex(index);
    if (child != nullptr) {
        Release(child);
    }
    // The references go last, outside every lock: destructors may wrap or release others.
    strong.reset();
    weak.reset();
}

namespace {
thread_local LocalSlots localSlots;
} // namespace

// Refills an empty local stock with 32 indices under one lock, so the following 31 calls on this
// thread need no shared lock unless indices are given back in between.
std::uint32_t InstanceRegistry::TakeIndex()
{
    std::vector<std::uint32_t>& local = localSlots.free;
    if (local.empty()) {
        local.reserve(2 * kLocalBatch);
        std::lock_guard<std::mutex> lock(allocationMutex_);
        while (local.size() < kLocalBatch) {
            local.push_back(Allocate());
        }
    }
    const std::uint32_t index = local.back();
    local.pop_back();
    return index;
}

void InstanceRegistry::GiveBackIndex(std::uint32_t index) noexcept
{
    std::vector<std::uint32_t>& local = localSlots.free;
    try {
        local.push_back(index);
    } catch (...) {
        // The slot stays unused.
        return;
    }
    if (local.size() >= 2 * kLocalBatch) {
        std::lock_guard<std::mutex> lock(allocationMutex_);
        try {
            // At 64 local indices the newest 32 go to the shared list and 32 stay. The local list
            // shrinks after the insert has succeeded, so a failed insert cannot leave an index in
            // both lists.
            freeSlots_.insert(freeSlots_.end(), local.end() - kLocalBatch, local.end());
            local.resize(local.size() - kLocalBatch);
        } catch (...) {
            // They stay with this thread.
        }
    }
}

LocalSlots::~LocalSlots()
{
    InstanceRegistry::Instance().GiveBackAll(free);
}

void InstanceRegistry::GiveBackAll(std::vector<std::uint32_t>& indices) noexcept
{
    std::lock_guard<std::mutex> lock(allocationMutex_);
    try {
        freeSlots_.insert(freeSlots_.end(), indices.begin(), indices.end());
    } catch (...) {
        // They stay unused.
    }
    indices.clear();
}

// Hands the child handle over to the parent's slot, which releases it when the parent is freed. If
// the parent is already dead, the child is released at once. A replaced child is released after
// the parent's lock is gone, because releasing can run destructors.
void InstanceRegistry::SetChild(const void* parent, const void* child)
{
    const void* previous = nullptr;
    {
        const SlotGuard slot(Find(parent));
        if (!slot) {
            Release(child);
            return;
        }
        previous = slot->child;
        slot->child = child;
    }
    if (previous != nullptr && previous != child) {
        Release(previous);
    }
}

// Ends the handle and gives its object to the caller. The object is fetched before Free drops the
// slot's reference, so it stays alive. For a weak slot the object may be empty while the type is
// still set, unlike in Resolve.
std::shared_ptr<IObject> InstanceRegistry::Take(const void* handle, const TypeInfo*& type)
{
    Slot* const slot = Find(handle);
    if (slot == nullptr) {
        type = nullptr;
        return {};
    }
    std::shared_ptr<IObject> object = slot->Get();
    type = slot->type;
    Free(IndexOf(handle) - 1, *slot);
    return object;
}

InstanceData InstanceRegistry::Make(const std::shared_ptr<IObject>& object, bool weak, bool adopted)
{
    InstanceData data;
    if (!object) {
        return data;
    }
    const TypeInfo& type = TypeInfoOf(*object);
    data.typeTag = type.tag;
    data.flags = weak ? WeakReferenceFlag : 0;
    data.instance = weak ? Insert({}, object, object.get(), &type, adopted, data.serial)
                         : Insert(object, {}, object.get(), &type, adopted, data.serial);
    return data;
}

InstanceData InstanceRegistry::Wrap(const std::shared_ptr<IObject>& object) { return Make(object, false); }

InstanceData InstanceRegistry::WrapTaken(const std::shared_ptr<IObject>& object) { return Make(object, false, true); }

InstanceData InstanceRegistry::WrapWeak(const std::weak_ptr<IObject>& object)
{
    const std::shared_ptr<IObject> locked = object.lock();
    if (!locked) {
        return InstanceData();
    }
    InstanceData data;
    const TypeInfo& type = TypeInfoOf(*locked);
    data.typeTag = type.tag;
    data.flags = WeakReferenceFlag;
    data.instance = Insert({}, object, locked.get(), &type, false, data.serial);
    return data;
}

std::shared_ptr<IObject> InstanceRegistry::Resolve(const void* handle) const
{
    const SlotGuard slot(Find(handle));
    return slot ? slot->Get() : std::shared_ptr<IObject>();
}

std::shared_ptr<IObject> InstanceRegistry::Resolve(const void* handle, const TypeInfo*& type) const
{
    const SlotGuard slot(Find(handle));
    if (!slot) {
        type = nullptr;
        return {};
    }
    std::shared_ptr<IObject> object = slot->Get();
    type = object ? slot->type : nullptr;
    return object;
}

std::shared_ptr<IObject> InstanceRegistry::Resolve(const InstanceData& data) const
{
    const SlotGuard slot(Find(data.instance));
    // The handle alone is not enough: ExchangeObject puts another object behind the same handle
    // and changes the serial, so older copies of the value must fail here.
    if (!slot || slot->serial != data.serial) {
        return {};
    }
    return slot->Get();
}

bool InstanceRegistry::Holds(const void* handle, const IObject* object) const
{
    const SlotGuard slot(Find(handle));
    if (!slot || object == nullptr || slot->object != object) {
        return false;
    }
    // A weak slot whose object died may name an address that a new object now uses.
    return slot->strong != nullptr || !slot->weak.expired();
}

// Swaps the object behind a live handle so that its managed wrapper can be used again. The old
// object goes out through previous, so its destructor does not run under the slot lock. On success
// data has the same handle with a new serial; on Unchanged and NotLive it is left as it was.
InstanceRegistry::Exchange InstanceRegistry::ExchangeObject(const void* handle, const std::shared_ptr<IObject>& object,
                                                            const TypeInfo& type, std::shared_ptr<IObject>& previous,
                                                            const TypeInfo*& previousType, InstanceData& data)
{
    previous.reset();
    previousType = nullptr;
    const SlotGuard slot(Find(handle));
    // Only a lent run status, held strongly, gives way to the next one.
    if (!slot || !slot->strong || !slot->adopted || slot->type == nullptr ||
        slot->type->runStatus == TypeInfo::None) {
        return Exchange::NotLive;
    }
    if (slot->object == object.get()) {
        return Exchange::Unchanged;
    }
    previous = std::move(slot->strong);
    previousType = slot->type;
    slot->strong = object;
    slot->object = object.get();
    slot->type = &type;
    slot->adopted = true;
    slot->serial = NextSerial();
    data = InstanceData();
    data.instance = const_cast<void*>(handle);
    data.typeTag = type.tag;
    data.serial = slot->serial;
    return Exchange::Exchanged;
}

// The first caller marks the slot as taken and keeps its handle. A later caller with the same
// value gets a second slot with its own reference, so disposing one wrapper does not affect the
// other. A stale value throws.
void* InstanceRegistry::Adopt(InstanceData& data)
{
    std::shared_ptr<IObject> strong;
    std::weak_ptr<IObject> weak;
    IObject* object = nullptr;
    const TypeInfo* type = nullptr;
    {
        const SlotGuard slot(Find(data.instance));
        if (!slot || slot->serial != data.serial) {
            throw BaseException("The InstanceData is stale: its object was released or never wrapped");
        }
        if (!slot->adopted) {
            slot->adopted = true;
            return data.instance;
        }
        strong = slot->strong;
        weak = slot->weak;
        object = slot->object;
        type = slot->type;
    }
    // Taken over already: the new wrapper gets a handle of its own.
    data.instance = Insert(std::move(strong), std::move(weak), object, type, true, data.serial);
    return data.instance;
}

bool InstanceRegistry::Release(const void* handle) noexcept
{
    Slot* const slot = Find(handle);
    if (slot == nullptr) {
        return false;
    }
    Free(IndexOf(handle) - 1, *slot);
    return true;
}

bool InstanceRegistry::ReleaseValue(const InstanceData& data) noexcept
{
    Slot* const slot = Find(data.instance);
    if (slot == nullptr) {
        return false;
    }
    if (slot->serial != data.serial) {
        slot->Unlock();
        return false;
    }
    Free(IndexOf(data.instance) - 1, *slot);
    return true;
}

// The strictest of the three ways to free: Release needs a live handle, ReleaseValue also a
// matching serial, and this one also a value that no wrapper has adopted. After Adopt it returns
// false, while ReleaseValue still frees the slot.
bool InstanceRegistry::Discard(const InstanceData& data) noexcept
{
    Slot* const slot = Find(data.instance);
    if (slot == nullptr) {
        return false;
    }
    if (slot->serial != data.serial || slot->adopted) {
        slot->Unlock();
        return false;
    }
    Free(IndexOf(data.instance) - 1, *slot);
    return true;
}

// Walks the slots handed out so far, including those waiting in thread stocks: after one first
// wrap 32 are visited and 1 is counted. Slots are locked one by one, so the result is approximate
// while other threads wrap or release.
std::size_t InstanceRegistry::Count() const
{
    // Counted on demand: a shared counter would be written by every thread on every wrap.
    std::uint32_t made = 0;
    {
        std::lock_guard<std::mutex> lock(allocationMutex_);
        made = nextFresh_;
    }
    std::size_t live = 0;
    for (std::uint32_t index = 0; index < made; ++index) {
        const Slot* const slot = SlotAt(index);
        if (slot == nullptr) {
            continue;
        }
        slot->Lock();
        live += slot->live ? 1 : 0;
        slot->Unlock();
    }
    return live;
}

// Remembers the handle under the host's address, which serves purely as a key. Dead handles are
// swept when the list size is a power of two from 64 up: if all 64 are alive, the next sweep comes
// at 128, which keeps the average cost per call low.
void InstanceRegistry::Tie(const void* host, const void* handle)
{
    std::lock_guard<std::mutex> lock(tiesMutex_);
    std::vector<const void*>& handles = ties_[host];
    // Wrappers the collector released leave dead handles: drop them now and then.
    if (handles.size() >= 64 && (handles.size() & (handles.size() - 1)) == 0) {
        std::vector<const void*> kept;
        for (const void* tied : handles) {
            if (const SlotGuard slot{Find(tied)}) {
                kept.push_back(tied);
            }
        }
        handles.swap(kept);
    }
    handles.push_back(handle);
}

// The list is taken out and its entry erased under the lock, then the handles are released without
// it, since a destructor run by Release may come back here. Handles that died earlier are ignored
// by Release.
void InstanceRegistry::ReleaseTies(const void* host) noexcept
{
    std::vector<const void*> handles;
    {
        std::lock_guard<std::mutex> lock(tiesMutex_);
        const auto found = ties_.find(host);
        if (found == ties_.end()) {
            return;
        }
        handles.swap(found->second);
        ties_.erase(found);
    }
    for (const void* handle : handles) {
        Release(handle);
    }
}

} // namespace Detail

InstanceTypeTag ClassifyInstance(const IObject& object) { return Detail::TypeInfoOf(object).tag; }

InstanceData WrapInstance(const std::shared_ptr<IObject>& object)
{
    return Detail::InstanceRegistry::Instance().Wrap(object);
}

InstanceData WrapWeakInstance(const std::weak_ptr<IObject>& object)
{
    return Detail::InstanceRegistry::Instance().WrapWeak(object);
}

bool ReleaseCallInstance(const InstanceData& data) noexcept
{
    return Detail::InstanceRegistry::Instance().ReleaseValue(data);
}

void ReleaseHostWrappers(const std::weak_ptr<IObject>* host) noexcept
{
    if (host != nullptr) {
        Detail::InstanceRegistry::Instance().ReleaseTies(host);
    }
}

bool DiscardInstance(const InstanceData& data) noexcept { return Detail::InstanceRegistry::Instance().Discard(data); }

std::shared_ptr<IObject> UnwrapInstance(const InstanceData& data)
{
    return Detail::InstanceRegistry::Instance().Resolve(data);
}

std::size_t LiveInstanceCount() { return Detail::InstanceRegistry::Instance().Count(); }

} // namespace Zorvex::Plix::Interop
