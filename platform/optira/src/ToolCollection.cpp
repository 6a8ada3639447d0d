/*
 * Keeps the tools of a collection observed, indexed and uniquely named. Attaching a tool makes an
 * entry in toolConnections_, which serves both as the subscription to the tool's changes and as
 * the membership index behind Contains; detaching drops both at once. When a tool reports a new
 * last run record, the collection passes that on as its own event. Names are generated either
 * against the live collection or, for many names in a row, against a ToolNameSet filled once.
 */
#include <optira/Core/ToolCollection.hpp>

#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/ToolBase.hpp>

namespace Zorvex::Optira {

namespace Implementation::TrackingDetail {
const std::string RkItemNull = "Value cannot be null. Parameter name: item";
const std::string RkItemAlreadyHere = "The item is already in this collection.";
const std::string RkItemHasParent = "The item already belongs to a collection; remove it from there first.";
const std::string RkNoItemWithName = "The collection holds no item named \"%1\".";
} // namespace Implementation::TrackingDetail

ToolCollection::ToolCollection() = default;

ToolCollection::~ToolCollection() = default;

// Throws std::bad_weak_ptr when no shared pointer owns the collection.
std::shared_ptr<ToolCollection> ToolCollection::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolCollection> ToolCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolCollection>(ShareableBase::shared_from_this());
}

ToolTrackingCollection::ToolTrackingCollection() = default;

ToolTrackingCollection::~ToolTrackingCollection() = default;

std::shared_ptr<ToolTrackingCollection> ToolTrackingCollection::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolTrackingCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolTrackingCollection> ToolTrackingCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolTrackingCollection>(ShareableBase::shared_from_this());
}

namespace {

// The part of a type name that tool names are made from.
std::string NameStem(const std::string& baseName)
{
    // The template arguments go first, so that a "::" inside them is not taken for the scope:
    // "A::B<C::D>" becomes "A::B" and then "B".
    std::string stem = baseName.substr(0, baseName.find('<'));
    const auto scope = stem.rfind("::");
    if (scope != std::string::npos) {
        stem.erase(0, scope + 2);
    }
    if (stem.empty()) {
        stem = "Tool";
    }
    return stem;
}

// The stem when it is free, else the stem with the first free number from
// `number` on (left at that number).
template <class Taken>
std::string UniqueName(const std::string& stem, unsigned long long& number, const Taken& taken)
{
    // With "Blob" and "Blob1" taken and `number` at 1, the result is "Blob2" and `number` stays at
    // 2. It is not moved past the name found, as the caller may not use that name.
    if (!taken(stem)) {
        return stem;
    }
    for (;; ++number) {
        std::string candidate = stem + std::to_string(number);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

} // namespace

// Only proposes a name and reserves nothing; asking twice without adding a tool gives the same
// answer.
std::string ToolTrackingCollection::GenerateUniqueToolName(const std::string& baseName) const
{
    unsigned long long number = 1;
    return UniqueName(NameStem(baseName), number, [this](const std::string& name) { return ContainsKey(name); });
}

void ToolTrackingCollection::setParent(const IObjectPtr& parent)
{
    TrackingCollectionBase<IToolPtr>::setParent(parent);
    linkManager_ = std::dynamic_pointer_cast<ILinkManager>(parent);
}

// Looks the address up in the index instead of walking the items. Null has no entry there, so the
// base class answers for it.
bool ToolTrackingCollection::Contains(const IToolPtr& tool) const
{
    if (!tool) {
        return TrackingCollectionBase<IToolPtr>::Contains(tool);
    }
    return toolConnections_.count(tool.get()) != 0;
}

// Takes a snapshot: a tool renamed in the collection afterwards is not noticed here.
ToolNameSet::ToolNameSet(const ToolTrackingCollection& tools)
{
    names_.reserve(tools.GetDataC().size());
    for (const IToolPtr& tool : tools) {
        if (tool) {
            names_.insert(tool->Name());
        }
    }
}

std::string ToolNameSet::GenerateUniqueToolName(const std::string& baseName)
{
    const std::string stem = NameStem(baseName);
    if (!Contains(stem)) {
        return stem;
    }
    // The number is remembered per stem, so a long series of equal names does not start from 1
    // each time. Lower numbers that were passed over are not tried again.
    return UniqueName(stem, nextNumber_.try_emplace(stem, 1ULL).first->second,
                      [this](const std::string& name) { return Contains(name); });
}

void ToolTrackingCollection::OnItemLoaded(const IToolPtr& tool)
{
    // The loaded tools are attached one after another: make room for all at the first.
    if (toolConnections_.empty()) {
        toolConnections_.reserve(GetDataC().size());
    }
    TrackingCollectionBase<IToolPtr>::OnItemLoaded(tool);
}

void ToolTrackingCollection::OnItemAttached(const IToolPtr& tool)
{
    // The entry is made even when no connection can follow, because Contains relies on it.
    boost::signals2::scoped_connection& connection = toolConnections_[tool.get()];
    if (const auto self = std::dynamic_pointer_cast<ToolTrackingCollection>(weak_from_this().lock())) {
        connection = Plix::ConnectTracked(tool->ChangedEvent(), self, &ToolTrackingCollection::OnToolChanged);
    }
}

// Destroying the scoped connection also ends the subscription.
void ToolTrackingCollection::OnItemDetached(const IToolPtr& tool) { toolConnections_.erase(tool.get()); }

void ToolTrackingCollection::OnToolChanged(const ChangedEventArgsPtr& args)
{
    if (args && args->HasFlags(Implementation::ToolBase::SfLastRunRecord)) {
        trackedItemLastRunRecordChangedEvent_.Raise();
    }
}

} // namespace Zorvex::Optira
