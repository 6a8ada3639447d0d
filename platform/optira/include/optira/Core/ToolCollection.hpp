#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <boost/signals2/connection.hpp>

#include <plix/Event.hpp>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/TrackingCollectionBase.hpp>

namespace Zorvex::Optira {

// A plain ordered list of tools (clipboard selections); it does not adopt its tools.
class ZORVEX_OPTIRA_CORE_API ToolCollection : public Implementation::CollectionBase<IToolPtr> {
public:
    ToolCollection();
    ~ToolCollection() override;

    std::shared_ptr<ToolCollection> shared_from_this();
    std::shared_ptr<const ToolCollection> shared_from_this() const;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (Implementation::CollectionDetail::IsLoading<Ar>()) {
            CheckSerializationVersionMismatch(version, 1, "ToolCollection::serialize()");
        }
        ar(cereal::base_class<Implementation::CollectionBase<IToolPtr>>(this));
    }

    RTTR_ENABLE(Implementation::CollectionBase<IToolPtr>)
};

// The tools of a tool block, in run order: the parent of its tools; its own
// parent is the block. Raises TrackedItemLastRunRecordChangedEvent whenever a
// contained tool reports a change with ToolBase::SfLastRunRecord.
class ZORVEX_OPTIRA_CORE_API ToolTrackingCollection : public Implementation::TrackingCollectionBase<IToolPtr> {
public:
    ToolTrackingCollection();
    ~ToolTrackingCollection() override;

    std::shared_ptr<ToolTrackingCollection> shared_from_this();
    std::shared_ptr<const ToolTrackingCollection> shared_from_this() const;

    // A tool name not used in the collection, made from `baseName`: its last
    // part after "::" (template arguments dropped; "Tool" when nothing is
    // left), unchanged when free, else followed by the smallest number from 1
    // that makes it free ("ScaleTool", "ScaleTool1", "ScaleTool2", ...).
    std::string GenerateUniqueToolName(const std::string& baseName) const;

    Plix::Event<>& TrackedItemLastRunRecordChangedEvent() { return trackedItemLastRunRecordChangedEvent_; }

    // Also keeps the parent as a link manager, for LinkManager.
    void setParent(const IObjectPtr& parent) override;
    // The parent as an ILinkManager; empty when it is none.
    ILinkManagerPtr LinkManager() const { return linkManager_.lock(); }

    // Whether the tool is in the collection, without a walk of the tools.
    bool Contains(const IToolPtr& tool) const override;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (Implementation::CollectionDetail::IsLoading<Ar>()) {
            CheckSerializationVersionMismatch(version, 1, "ToolTrackingCollection::serialize()");
        }
        ar(cereal::base_class<Implementation::TrackingCollectionBase<IToolPtr>>(this));
    }

protected:
    void OnItemLoaded(const IToolPtr& tool) override;
    void OnItemAttached(const IToolPtr& tool) override;
    void OnItemDetached(const IToolPtr& tool) override;

private:
    void OnToolChanged(const ChangedEventArgsPtr& args);

    Plix::Event<> trackedItemLastRunRecordChangedEvent_;
    // One entry for each tool in the collection (attached on insertion and
    // load, detached on removal), so it also answers Contains.
    std::unordered_map<const ITool*, boost::signals2::scoped_connection> toolConnections_;
    std::weak_ptr<ILinkManager> linkManager_;

    RTTR_ENABLE(Implementation::TrackingCollectionBase<IToolPtr>)
};

// The tool names of a collection, taken once, for making many names in a row
// (a paste): Contains and GenerateUniqueToolName answer as the collection
// would if it also held a tool under every name added here.
class ZORVEX_OPTIRA_CORE_API ToolNameSet {
public:
    explicit ToolNameSet(const ToolTrackingCollection& tools);

    bool Contains(const std::string& name) const { return names_.count(name) != 0; }
    void Add(const std::string& name) { names_.insert(name); }
    // The rule of ToolTrackingCollection::GenerateUniqueToolName; the name is not added.
    std::string GenerateUniqueToolName(const std::string& baseName);

private:
    std::unordered_set<std::string> names_;
    // Per stem, the number below which every numbered name is taken.
    std::unordered_map<std::string, unsigned long long> nextNumber_;
};

} // namespace Zorvex::Optira

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::ToolCollection)
ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::ToolTrackingCollection)
