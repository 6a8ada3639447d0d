#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/DataBinding.hpp>
#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Framework/ToolBlockLastRunRecordConstants.hpp>

#define ZORVEX_OPTIRA_FRAMEWORK_API __attribute__((visibility("default")))

namespace Zorvex::Optira::Framework {

namespace Implementation {
class ToolBlockScript;
class ToolBlockClipboardData;
}

class ToolBlock;
using ToolBlockPtr = std::shared_ptr<ToolBlock>;

// A tool that holds an ordered collection of tools, links its own terminals
// and its tools' pins, runs the tools in order and reduces their results.
class ZORVEX_OPTIRA_FRAMEWORK_API ToolBlock : public Optira::Implementation::ToolBase, public virtual ILinkManager {
public:
    static constexpr std::int64_t sf0_ = 0x80;
    static constexpr std::int64_t SfLastRunRecordEnable = 0x80;
    static constexpr std::int64_t SfLinks = 0x100;
    static constexpr std::int64_t SfAbortRunOnToolFailure = 0x200;
    static constexpr std::int64_t sfNextSf_ = 0x400;

    ~ToolBlock() override;

    bool AbortRunOnToolFailure() const { return abortRunOnToolFailure_; }
    void setAbortRunOnToolFailure(bool value);
    virtual ToolBlockLastRunRecordConstants LastRunRecordEnable() const;
    virtual void setLastRunRecordEnable(ToolBlockLastRunRecordConstants value);
    ToolTrackingCollectionPtr Tools() const { return tools_; }
    std::shared_ptr<Implementation::ToolBlockScript> Script() { return script_; }

    // The block that contains this block, empty at the top level.
    ToolBlockPtr GetToolBlockOwner() const;
    static bool IsOrIsDescendentOf(IToolPtr potentialDescendent, IToolPtr potentialAncestor);
    static bool IsOrIsDescendentOf(IToolPtr potentialDescendent, IToolPtr potentialAncestor,
                                   bool descendIntoToolBlocks);

    std::shared_ptr<ToolBlock> shared_from_this();
    std::shared_ptr<const ToolBlock> shared_from_this() const;

    // ILinkManager
    bool AddLink(const Optira::Implementation::ToolPin& first, const Optira::Implementation::ToolPin& second) override;
    bool CanLink(const Optira::Implementation::ToolPin& first, const Optira::Implementation::ToolPin& second,
                 bool throwOnFailure) const override;
    bool RemoveLink(const Optira::Implementation::ToolPin& first,
                    const Optira::Implementation::ToolPin& second) override;
    int RemoveLinks(IToolPtr tool) override;
    int RemoveLinks(const Optira::Implementation::ToolPin& pin) override;
    int RemoveAllLinks() override;
    Optira::Implementation::ToolPinCollectionPtr
    GetLinkablePins(const Optira::Implementation::ToolPin& pin) const override;
    Optira::Implementation::ToolPinCollectionPtr GetLinkedPins(const Optira::Implementation::ToolPin& pin,
                                                               LinkStateConstants linkState) const override;

    Optira::Implementation::ToolPinCollectionPtr GetLinkedPins(const Optira::Implementation::ToolPin& pin) const;
    Optira::Implementation::ToolPinCollectionPtr GetLinkedPins(IToolPtr tool, LinkStateConstants linkState) const;
    Optira::Implementation::ToolPinCollectionPtr GetLinkedPins(IToolPtr tool) const;

    // Copies of `toolsToCopy` (tools of this block) with copies of the links among them.
    std::shared_ptr<Implementation::ToolBlockClipboardData>
    CopyToolsToClipboardData(std::shared_ptr<ToolCollection> toolsToCopy);
    // Inserts new copies of the payload's tools from `index` on, under free names, then its links.
    void PasteToolsFromClipboardData(int index, std::shared_ptr<Implementation::ToolBlockClipboardData> clipboardData);
    // A copy of the block in which the block and its tools, at every depth, have new IDs; mode 0 only.
    IToolPtr CopyBase(ToolCopyModeConstants copyMode) const override;

    // The links of the block, in link order; read-only: links change through
    // the link operations only.
    std::shared_ptr<const DataBindingCollection> Links() const { return links_; }

    // Converts the 9.x block `id` of `objectTable` (a Qmp9xConverter::ObjectTable*)
    // into this block, made by the converter without its second construction phase.
    void Qmp9xConvert(long long id, void* objectTable);

protected:
    ToolResultConstants InternalRun(std::string& message) override;
    void InternalCreateCurrentRecord(const RecordPtr& record, std::uint32_t flags) override;
    void InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t flags, std::uint32_t second) override;

private:
    ToolBlock();
    // No identity, pins or run status: loading reads them.
    explicit ToolBlock(ForLoading);
    friend rttr::variant CreateToolBlock();
    friend class cereal::access;
    friend std::shared_ptr<ToolBlock> CreateToolBlockForQmp9x();
    // Tests place links that the link operations would refuse through it.
    friend struct ToolBlockTestAccess;

    void OnFinalConstruct() override;
    void HookEvents(const ToolTrackingCollectionPtr& tools);
    void OnToolsCollectionChanged(const ChangedEventArgsPtr& args);
    void OnTrackedItemLastRunRecordChanged();
    void ToolsInsertingHandler(int index, const IToolPtr& tool);
    void ToolsClearingHandler();
    void ToolsRemovingHandler(int index, const IToolPtr& tool);
    void ToolsReplacingHandler(int index, const IToolPtr& oldTool, const IToolPtr& newTool);
    void ThrowIfBadToolInsert(IToolPtr tool);

    void CheckRunConditionsForSubTool(IToolPtr tool) const override;
    void ThrowIfInvalidDataBinding(Optira::Implementation::ToolBasePtr tool) const;
    void ThrowIfInvalidDataBindingToOutputs() const;
    [[noreturn]] void ThrowExceptionForInvalidDataBinding(DataBindingPtr link) const;

    void LinkChangedHandler(ChangedEventArgsPtr args);
    std::string GetLinkPathFromPin(const Optira::Implementation::ToolPin& pin) const;
    rttr::variant GetLinkSubjectFromPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidSourcePin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidDestinationPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidToolBlockInputPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidToolBlockOutputPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidToolInputPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsValidToolOutputPin(const Optira::Implementation::ToolPin& pin) const;
    bool IsThisTool(const IToolPtr& tool) const;
    bool IsThisLinkManager(const ILinkManagerPtr& manager) const;

    Optira::Implementation::ToolPinPtr GetPinFromSubjectAndPath(rttr::variant subject, const std::string& path,
                                                                bool outputs) const;

    // The identity of the subject GetLinkSubjectFromPin gives (same checks, same failure).
    const void* GetLinkSubjectIdentityFromPin(const Optira::Implementation::ToolPin& pin) const;
    // The links whose source (or destination) subject has this identity, in link order.
    const std::vector<DataBinding*>& LinksFrom(const void* identity) const;
    const std::vector<DataBinding*>& LinksInto(const void* identity) const;
    // Appends a link with its change connection; takes out the link at an index with its connection.
    void AppendLink(const DataBindingPtr& link);
    void EraseLinkAt(int index);
    // After a failed edit, an edit that others interrupted, or one made on links_ itself:
    // the lookups and connections made again from what links_ holds.
    void ResyncLinks();
    // Runs one of the block's own edits of links_: false when the edit did not go as the only
    // one (the lookups and connections are resynced then); a failure resyncs and propagates.
    template <class Edit>
    bool EditLinks(Edit edit);
    // Every edit of links_ comes through here; one that is not the block's own resyncs.
    void HookLinkEdits(const std::shared_ptr<ToolBlock>& self);
    void LinksEdited();
    void LinkInsertedOrRemoved(int, const DataBindingPtr&) { LinksEdited(); }
    void LinkReplaced(int, const DataBindingPtr&, const DataBindingPtr&) { LinksEdited(); }
    void LinkMoved(int, int) { LinksEdited(); }
    void LinksCleared() { LinksEdited(); }
    // Whether links_ has the link (at another place than one just taken out).
    bool HoldsLink(const DataBinding* link) const;
    // The links by the identity of a subject, each list in link order.
    using LinkLookup = std::unordered_map<const void*, std::vector<DataBinding*>>;
    static void IndexInto(LinkLookup& bySource, LinkLookup& byDestination, DataBinding* link);
    void IndexLink(DataBinding* link);
    void UnindexLink(DataBinding* link);
    void RebuildLinkIndex();
    bool IsToolBase(const ITool& tool) const;

    void AddCompositeLastRunRecord(const RecordPtr& record);

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

    ILinkManager& AsLinkManager() { return *this; }
    const ILinkManager& AsLinkManager() const { return *this; }

    ToolTrackingCollectionPtr tools_;
    boost::signals2::scoped_connection toolsChangedConnection_;
    boost::signals2::scoped_connection lastRunRecordChangedConnection_;
    // Changed through AppendLink, EraseLinkAt, RemoveAllLinks, loading and the second
    // construction phase, which keep linkConnections_ and the lookups below in step (an edit
    // made on the collection itself resyncs them).
    DataBindingCollectionPtr links_;
    // The connections to the changes of the links of links_, found by the link: one for each
    // place a link has in links_, and one more for each further construction phase.
    std::unordered_multimap<const DataBinding*, boost::signals2::scoped_connection> linkConnections_;
    // The edits of links_ seen through its events, and how many of the block's own are running.
    std::uint64_t linkEvents_ = 0;
    int ownLinkEdits_ = 0;
    bool linkEditsHooked_ = false;
    // To the edit events of links_: inserted, removed, replaced, moved, cleared.
    boost::signals2::scoped_connection linkEditConnections_[5];
    bool abortRunOnToolFailure_ = true;
    boost::signals2::scoped_connection toolsInsertingConnection_;
    boost::signals2::scoped_connection toolsClearingConnection_;
    boost::signals2::scoped_connection toolsRemovingConnection_;
    boost::signals2::scoped_connection toolsReplacingConnection_;
    std::shared_ptr<Implementation::ToolBlockScript> script_;
    // The links of links_ by the identity of their source and of their
    // destination subject (DataBinding::SourceIdentity), each list in link order.
    LinkLookup linksBySource_;
    LinkLookup linksByDestination_;
    // The last dynamic type found to be a ToolBase.
    mutable const std::type_info* toolBaseType_ = nullptr;

    RTTR_ENABLE(Optira::Implementation::ToolBase, ILinkManager)
};

// Creates a block and runs its second construction phase.
ZORVEX_OPTIRA_FRAMEWORK_API rttr::variant CreateToolBlock();

// The 9.x class that the core's converter turns into a ToolBlock (registered at load).
inline constexpr char Qmp9xToolBlockClassName[] = "ToolBlock";

// The reflection block of the tool block and its enumeration; run once at load.
void RegisterToolBlockReflection();

} // namespace Zorvex::Optira::Framework

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Framework::ToolBlock)
ZORVEX_OPTIRA_LOADING_CONSTRUCTOR(Zorvex::Optira::Framework::ToolBlock)
