/*
 * Gives the two pin collections their shared_from_this overloads and adds a search by path. Each
 * overload narrows the pointer obtained from ShareableBase with a dynamic cast, so the result
 * shares ownership with the existing owners.
 */
#include <optira/Core/ToolPinCollection.hpp>

namespace Zorvex::Optira::Implementation {

ToolPinCollection::ToolPinCollection() = default;

ToolPinCollection::~ToolPinCollection() = default;

std::shared_ptr<ToolPinCollection> ToolPinCollection::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolPinCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolPinCollection> ToolPinCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolPinCollection>(ShareableBase::shared_from_this());
}

ToolPinTrackingCollection::ToolPinTrackingCollection() = default;

ToolPinTrackingCollection::~ToolPinTrackingCollection() = default;

std::shared_ptr<ToolPinTrackingCollection> ToolPinTrackingCollection::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolPinTrackingCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolPinTrackingCollection> ToolPinTrackingCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolPinTrackingCollection>(ShareableBase::shared_from_this());
}

// Scans in collection order and returns the first pin whose path equals the argument exactly. Null
// entries are skipped, and an empty pointer means no match, so callers must test it.
ToolPinPtr ToolPinTrackingCollection::ItemByPath(const std::string& path) const
{
    for (const ToolPinPtr& pin : GetDataC()) {
        if (pin && pin->Path() == path) {
            return pin;
        }
    }
    return ToolPinPtr();
}

} // namespace Zorvex::Optira::Implementation
