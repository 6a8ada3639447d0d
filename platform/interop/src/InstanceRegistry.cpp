/*
 * Gives managed code opaque handles to native objects. Make puts a strong or weak reference into a
 * heap Slot, and Insert files the Slot's address with a fresh serial in the one table guarded by
 * the mutex. A handle is dereferenced only after the table was found to hold it; a full value must
 * also match the serial, as a freed address can come back for a new Slot. Adopt marks an entry as
 * taken by a wrapper, after which Release can still free it but Discard refuses. The free
 * functions at the end forward to the single registry, except ClassifyInstance, which picks the
 * tag.
 */
#include "InstanceRegistry.hpp"

#include <plix/BaseException.hpp>
#include <plix/ICollection.hpp>

#include <optira/Core/Graphics.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/Record.hpp>

#include <rttr/type>

namespace Zorvex::Plix::Interop {
namespace Detail {

InstanceRegistry& InstanceRegistry::Instance()
{
    static InstanceRegistry* const registry = new InstanceRegistry();
    return *registry;
}

void* InstanceRegistry::Insert(std::unique_ptr<Slot> slot, bool adopted, std::uint64_t& serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Serials start at 1, so the 0 of a default InstanceData matches no entry.
    serial = nextSerial_++;
    void* const key = slot.get();
    entries_.emplace(key, Entry{serial, adopted});
    // Ownership moves to the table only after emplace succeeded; if emplace throws, the unique_ptr
    // still frees the Slot.
    slot.release();
    return key;
}

InstanceData InstanceRegistry::Make(const std::shared_ptr<IObject>& object, Slot slot, std::int32_t flags)
{
    InstanceData data;
    // An expired weak reference ends here too, since WrapWeak passes the result of lock().
    if (!object) {
        return data;
    }
    data.typeTag = ClassifyInstance(*object);
    data.flags = flags;
    data.instance = Insert(std::make_unique<Slot>(std::move(slot)), false, data.serial);
    return data;
}

InstanceData InstanceRegistry::Wrap(const std::shared_ptr<IObject>& object)
{
    return Make(object, Slot{object, {}}, 0);
}

InstanceData InstanceRegistry::WrapWeak(const std::weak_ptr<IObject>& object)
{
    // The locked pointer keeps the object alive just long enough to classify it; the Slot stores
    // the weak reference alone.
    return Make(object.lock(), Slot{{}, object}, WeakReferenceFlag);
}

std::shared_ptr<IObject> InstanceRegistry::Resolve(const void* handle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle == nullptr || entries_.count(handle) == 0) {
        return {};
    }
    return static_cast<const Slot*>(handle)->Lock();
}

std::shared_ptr<IObject> InstanceRegistry::Resolve(const InstanceData& data) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(data.instance);
    if (data.instance == nullptr || found == entries_.end() || found->second.serial != data.serial) {
        return {};
    }
    // Read under the mutex, so Release or Discard on another thread cannot delete the Slot between
    // lookup and use.
    return static_cast<const Slot*>(data.instance)->Lock();
}

void* InstanceRegistry::Adopt(InstanceData& data)
{
    std::unique_ptr<Slot> copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(data.instance);
        if (data.instance == nullptr || found == entries_.end() || found->second.serial != data.serial) {
            throw BaseException("The InstanceData is stale: its object was released or never wrapped");
        }
        if (!found->second.adopted) {
            found->second.adopted = true;
            return data.instance;
        }
        // Copied under the lock, while the Slot surely exists. The block must end before Insert,
        // which locks the same non-recursive mutex.
        copy = std::make_unique<Slot>(*static_cast<const Slot*>(data.instance));
    }
    // Taken over already: the new wrapper gets a handle of its own.
    data.instance = Insert(std::move(copy), true, data.serial);
    return data.instance;
}

bool InstanceRegistry::Release(const void* handle) noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == nullptr || entries_.erase(handle) == 0) {
            return false;
        }
    }
    // Outside the lock: the object's destructor may wrap or release other objects.
    delete static_cast<const Slot*>(handle);
    return true;
}

bool InstanceRegistry::Discard(const InstanceData& data) noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(data.instance);
        if (data.instance == nullptr || found == entries_.end() || found->second.serial != data.serial ||
            found->second.adopted) {
            return false;
        }
        entries_.erase(found);
    }
    delete static_cast<const Slot*>(data.instance);
    return true;
}

std::size_t InstanceRegistry::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

} // namespace Detail

// The first match wins, so the order of the tests decides the tag of an object that fits several
// kinds.
InstanceTypeTag ClassifyInstance(const IObject& object)
{
    if (dynamic_cast<const Optira::Record*>(&object) != nullptr) {
        return InstanceTypeTag::Record;
    }
    if (dynamic_cast<const Optira::RecordCollection*>(&object) != nullptr) {
        return InstanceTypeTag::RecordCollection;
    }
    // Tested before ITool: a tool with a reflected "Tools" property would otherwise be tagged as a
    // plain Tool. Records are tested earlier and keep their tag whatever they reflect.
    if (rttr::type::get(object).get_property("Tools").is_valid()) {
        return InstanceTypeTag::ToolBlock;
    }
    if (dynamic_cast<const Optira::ITool*>(&object) != nullptr) {
        return InstanceTypeTag::Tool;
    }
    if (dynamic_cast<const Optira::IRunStatus*>(&object) != nullptr) {
        return InstanceTypeTag::RunStatus;
    }
    if (dynamic_cast<const Optira::IGraphic*>(&object) != nullptr) {
        return InstanceTypeTag::Graphic;
    }
    if (dynamic_cast<const Plix::IReadOnlyCollection<Optira::IToolPtr>*>(&object) != nullptr) {
        return InstanceTypeTag::ToolCollection;
    }
    return InstanceTypeTag::Object;
}

InstanceData WrapInstance(const std::shared_ptr<IObject>& object)
{
    return Detail::InstanceRegistry::Instance().Wrap(object);
}

InstanceData WrapWeakInstance(const std::weak_ptr<IObject>& object)
{
    return Detail::InstanceRegistry::Instance().WrapWeak(object);
}

bool DiscardInstance(const InstanceData& data) noexcept { return Detail::InstanceRegistry::Instance().Discard(data); }

std::shared_ptr<IObject> UnwrapInstance(const InstanceData& data)
{
    return Detail::InstanceRegistry::Instance().Resolve(data);
}

std::size_t LiveInstanceCount() { return Detail::InstanceRegistry::Instance().Count(); }

} // namespace Zorvex::Plix::Interop
