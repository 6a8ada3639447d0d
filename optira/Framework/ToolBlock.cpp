/*
 * Runs an ordered list of tools as one tool and manages the data links between their pins. In a
 * run, a successfully compiled script goes first and decides whether the enabled tools follow; the
 * worst result becomes the block's. The links live in links_, while two lookups and a map of
 * change connections mirror it. The block's own edits go through EditLinks and adjust these
 * mirrors, and other edits rebuild them. OnFinalConstruct hooks the events and creates the script,
 * so a block needs a shared owner and that call before use, also when loaded.
 */
#include <optira/Framework/ToolBlock.hpp>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <rttr/registration>

#include <plix/TypeRegistration.hpp>
#include <optira/Core/Archive.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <support/CoreMessages.hpp>
#include <support/FrameworkMessages.hpp>
#include <support/MessageFormat.hpp>
#include <support/VariantCast.hpp>

namespace Zorvex::Optira::Framework {

using Optira::Implementation::ToolBase;
using Optira::Implementation::ToolBasePtr;
using Optira::Implementation::ToolPin;
using Optira::Implementation::ToolPinCollection;
using Optira::Implementation::ToolPinCollectionPtr;
using Optira::Implementation::ToolPinPtr;
using Optira::Implementation::ToolPinTrackingCollection;
using Optira::Implementation::ToolPinTrackingCollectionPtr;
using Support::FormatMessageArgs;

namespace {

// The two flags share a value but belong to different senders: this one is raised by the block
// itself, the next is tested on the change events of a link.
constexpr std::int64_t kToolBaseLastRunRecordFlag = 0x8;
constexpr std::int64_t kBindingUpdateFlag = 0x8;

// Error outranks the other results whatever its number; the rest compare by number. An equal
// result is not worse, so of two tools with the same result the first keeps its message, and
// nothing replaces an Error.
bool IsWorse(ToolResultConstants toolResult, ToolResultConstants blockResult)
{
    if (blockResult == ToolResultConstants::Error) {
        return false;
    }
    return toolResult == ToolResultConstants::Error ||
           static_cast<std::int32_t>(toolResult) > static_cast<std::int32_t>(blockResult);
}

std::string ComposeToolMessage(const std::string& toolName, ToolResultConstants result,
                               const std::string& statusMessage)
{
    // The closing quote is part of the text each case adds. A tool named Blob that fails with the
    // status "No image" gives: Tool "Blob" failed. No image
    std::string text = "Tool \"" + toolName;
    switch (result) {
    case ToolResultConstants::Error:
        text += "\" failed.";
        break;
    case ToolResultConstants::Warning:
        text += "\" warning.";
        break;
    case ToolResultConstants::Reject:
        text += "\" reject.";
        break;
    default:
        break;
    }
    if (!statusMessage.empty()) {
        text += " " + statusMessage;
    }
    return text;
}

// The last non-empty message along a chain of composite exceptions.
std::string InnermostMessage(const OptiraExceptionPtr& exception)
{
    // Deeper messages overwrite outer ones, and empty ones are skipped: a chain of "A", "" and "B"
    // gives "B", while "A" followed by "" gives "A". A null exception gives an empty string.
    std::string kept;
    const OptiraException* current = exception.get();
    while (current != nullptr) {
        if (!current->Message().empty()) {
            kept = current->Message();
        }
        const auto* composite = dynamic_cast<const CompositeException*>(current);
        current = composite != nullptr ? composite->InnerException().get() : nullptr;
    }
    return kept;
}

// The tool a link subject denotes: the tool itself, or the owner of a pin collection.
IToolPtr ToolOfSubject(const rttr::variant& subject)
{
    if (auto tool = Support::VariantToSharedPtr<ITool>(subject)) {
        return tool;
    }
    if (auto pins = Support::VariantToSharedPtr<ToolPinTrackingCollection>(subject)) {
        return std::dynamic_pointer_cast<ITool>(pins->Parent());
    }
    return nullptr;
}

// Null when the item is in no tool collection, or when the parent of that collection is not a
// ToolBlock.
ToolBlockPtr OwnerBlockOf(const ITrackingCollectionTrackedItem& item)
{
    auto collection = std::dynamic_pointer_cast<ToolTrackingCollection>(item.Parent());
    if (!collection) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<ToolBlock>(collection->Parent());
}

} // namespace

// Construction

ToolBlock::ToolBlock() : ToolBase(PinModeConstants::Value)
{
    // Only the members are made here. Hooking events needs shared_from_this, which does not work
    // before a shared pointer owns the block, so it waits for OnFinalConstruct.
    tools_ = std::make_shared<ToolTrackingCollection>();
    links_ = DataBindingCollectionPtr(new DataBindingCollection());
    lastRunRecordEnable_ = static_cast<std::uint32_t>(ToolBlockLastRunRecordConstants::CompositeSubToolRecords);
}

// The collections stay: a forged archive can reach this block through its own
// tools before they are read.
ToolBlock::ToolBlock(ForLoading) : ToolBase(ForLoading{})
{
    tools_ = std::make_shared<ToolTrackingCollection>();
    links_ = DataBindingCollectionPtr(new DataBindingCollection());
    lastRunRecordEnable_ = static_cast<std::uint32_t>(ToolBlockLastRunRecordConstants::CompositeSubToolRecords);
}

ToolBlock::~ToolBlock() = default;

rttr::variant CreateToolBlock()
{
    // The shared pointer must own the block before FinalConstruct, since the hooks set up there
    // call shared_from_this.
    std::shared_ptr<ToolBlock> block(new ToolBlock());
    block->FinalConstruct();
    return block;
}

void ToolBlock::OnFinalConstruct()
{
    ToolBase::OnFinalConstruct();
    const auto self = shared_from_this();

    HookEvents(tools_);
    // This parent is what OwnerBlockOf follows from a tool to its block. Loading relies on it too:
    // a tool collection that already has a parent belongs to another block.
    tools_->setParent(std::static_pointer_cast<IObject>(self));
    lastRunRecordChangedConnection_ =
        Plix::ConnectTracked(tools_->TrackedItemLastRunRecordChangedEvent(), self,
                             &ToolBlock::OnTrackedItemLastRunRecordChanged);
    toolsClearingConnection_ = Plix::ConnectTracked(tools_->ClearingEvent(), self, &ToolBlock::ToolsClearingHandler);
    toolsRemovingConnection_ =
        Plix::ConnectTracked(tools_->RemovingItemEvent(), self, &ToolBlock::ToolsRemovingHandler);
    toolsReplacingConnection_ =
        Plix::ConnectTracked(tools_->ReplacingItemEvent(), self, &ToolBlock::ToolsReplacingHandler);
    toolsInsertingConnection_ =
        Plix::ConnectTracked(tools_->InsertingItemEvent(), self, &ToolBlock::ToolsInsertingHandler);

    // A newly created block has no links yet, but a loaded one does. Each place in the collection
    // gets its own connection, so a link that is held twice is connected twice.
    for (const auto& link : *links_) {
        linkConnections_.emplace(link.get(),
                                 Plix::ConnectTracked(link->ChangedEvent(), self, &ToolBlock::LinkChangedHandler));
    }
    RebuildLinkIndex();
    HookLinkEdits(self);

    // The default script. Loading replaces it when the archive holds one.
    script_ = std::make_shared<Implementation::ToolBlockScript>(self);
}

void ToolBlock::HookEvents(const ToolTrackingCollectionPtr& tools)
{
    if (!tools) {
        toolsChangedConnection_.disconnect();
        return;
    }
    toolsChangedConnection_ =
        Plix::ConnectTracked(tools->ChangedEvent(), shared_from_this(), &ToolBlock::OnToolsCollectionChanged);
}

void ToolBlock::OnToolsCollectionChanged(const ChangedEventArgsPtr&)
{
    OnChanged_(kToolBaseLastRunRecordFlag);
}

void ToolBlock::OnTrackedItemLastRunRecordChanged()
{
    OnChanged_(kToolBaseLastRunRecordFlag);
}

void ToolBlock::ToolsInsertingHandler(int, const IToolPtr& tool)
{
    ThrowIfBadToolInsert(tool);
}

void ToolBlock::ToolsClearingHandler()
{
    AsLinkManager().RemoveAllLinks();
}

void ToolBlock::ToolsRemovingHandler(int, const IToolPtr& tool)
{
    AsLinkManager().RemoveLinks(tool);
}

void ToolBlock::ToolsReplacingHandler(int, const IToolPtr& oldTool, const IToolPtr& newTool)
{
    // The check comes first, so a refused replacement raises no link change for the old tool.
    ThrowIfBadToolInsert(newTool);
    AsLinkManager().RemoveLinks(oldTool);
}

// Climbs from this block to the outermost one and refuses that one as a child. With A holding B,
// inserting A into B climbs from B to A, finds the same object and throws. Null and tools that are
// not blocks pass.
void ToolBlock::ThrowIfBadToolInsert(IToolPtr tool)
{
    const auto block = std::dynamic_pointer_cast<ToolBlock>(tool);
    if (!block) {
        return;
    }
    auto outermost = shared_from_this();
    while (auto owner = outermost->GetToolBlockOwner()) {
        outermost = owner;
    }
    if (block.get() == outermost.get()) {
        throw InvalidOperationException(Support::RkToolBlockChildOfItself);
    }
}

// Accessors and queries

void ToolBlock::setAbortRunOnToolFailure(bool value)
{
    // Setting the value already held raises no event.
    if (value == abortRunOnToolFailure_) {
        return;
    }
    abortRunOnToolFailure_ = value;
    OnChanged_(SfAbortRunOnToolFailure);
}

ToolBlockLastRunRecordConstants ToolBlock::LastRunRecordEnable() const
{
    return static_cast<ToolBlockLastRunRecordConstants>(lastRunRecordEnable_);
}

void ToolBlock::setLastRunRecordEnable(ToolBlockLastRunRecordConstants value)
{
    const auto raw = static_cast<std::uint32_t>(value);
    if (raw == lastRunRecordEnable_) {
        return;
    }
    lastRunRecordEnable_ = raw;
    // Both flags go out together, because this setting also affects the block's run record.
    OnChanged_(SfLastRunRecordEnable | kToolBaseLastRunRecordFlag);
}

ToolBlockPtr ToolBlock::GetToolBlockOwner() const
{
    return OwnerBlockOf(*this);
}

bool ToolBlock::IsOrIsDescendentOf(IToolPtr potentialDescendent, IToolPtr potentialAncestor)
{
    return IsOrIsDescendentOf(std::move(potentialDescendent), std::move(potentialAncestor), true);
}

// Walks upward from the first tool through its owner blocks. With A holding B and B holding tool
// T, T descends from A when descendIntoToolBlocks is true; when it is false, T matches just itself
// and its direct owner B.
bool ToolBlock::IsOrIsDescendentOf(IToolPtr potentialDescendent, IToolPtr potentialAncestor,
                                   bool descendIntoToolBlocks)
{
    // Two nulls count as the same tool and give true.
    if (potentialDescendent.get() == potentialAncestor.get()) {
        return true;
    }
    if (!potentialDescendent) {
        return false;
    }
    const ToolBlockPtr owner = OwnerBlockOf(*potentialDescendent);
    // Converted to the interface type so that both sides are compared as ITool pointers. A null
    // ancestor matches a tool that has no owner block, as both pointers are then null.
    const IToolPtr ownerAsTool = owner;
    if (ownerAsTool.get() == potentialAncestor.get()) {
        return true;
    }
    if (descendIntoToolBlocks && owner) {
        return IsOrIsDescendentOf(ownerAsTool, std::move(potentialAncestor), true);
    }
    return false;
}

std::shared_ptr<ToolBlock> ToolBlock::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolBlock>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolBlock> ToolBlock::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolBlock>(ShareableBase::shared_from_this());
}

// Run

ToolResultConstants ToolBlock::InternalRun(std::string& message)
{
    OnChanged_(kToolBaseLastRunRecordFlag);

    ToolResultConstants result = ToolResultConstants::Accept;
    std::string composed;

    // Without a successfully compiled script the tools run. With one, the script's return value
    // decides, and it receives the message and result by reference, so what it leaves there is the
    // starting point for the loop below.
    bool runTools = true;
    const auto compileResult = script_->ScriptCompileResult();
    if (compileResult && compileResult->CompileSuccess()) {
        runTools = script_->Run(message, result);
    }

    if (runTools) {
        // The count is read again on each pass and the tool is held by its own pointer, so a list
        // that shrinks while a tool runs leaves neither an old bound nor a dangling tool.
        for (int i = 0; i < tools_->Count(); ++i) {
            const IToolPtr tool = tools_->Item(i);
            if (!tool->Enabled()) {
                continue;
            }
            tool->Run();
            const IRunStatusPtr status = tool->RunStatus();
            const ToolResultConstants toolResult = status->Result();
            // Message and result are replaced together, so the text names the tool that set the
            // result. With aborting off, later tools still run after an Error, but the first
            // failing tool keeps the message.
            if (IsWorse(toolResult, result)) {
                composed = ComposeToolMessage(tool->Name(), toolResult, status->Message());
                result = toolResult;
                // Only an Error stops the run; a warning or a reject lets the remaining tools go
                // on.
                if (toolResult == ToolResultConstants::Error && abortRunOnToolFailure_) {
                    break;
                }
            }
        }
    }

    // The links into the block's own outputs are checked last, and only while everything was
    // accepted, so a failed link does not hide the message of a failed tool. A failed link leaves
    // the method by exception.
    if (result == ToolResultConstants::Accept && FailOnInvalidDataBinding()) {
        ThrowIfInvalidDataBindingToOutputs();
    }
    // A tool's text replaces what the script wrote. When no tool was worse than the starting
    // result, the script's message stays.
    if (!composed.empty()) {
        message = composed;
    }
    return result;
}

void ToolBlock::InternalCreateCurrentRecord(const RecordPtr&, std::uint32_t) {}

bool ToolBlock::IsToolBase(const ITool& tool) const
{
    const std::type_info& type = typeid(tool);
    // Remembers the last type that passed, so a run over tools of one class needs the dynamic cast
    // once. The addresses are compared, and a different address for the same type costs no more
    // than another cast.
    if (&type == toolBaseType_) {
        return true;
    }
    if (dynamic_cast<const ToolBase*>(&tool) == nullptr) {
        return false;
    }
    toolBaseType_ = &type;
    return true;
}

void ToolBlock::CheckRunConditionsForSubTool(IToolPtr tool) const
{
    // A null tool gets the same exception as one that does not derive from ToolBase.
    if (!tool || !IsToolBase(*tool)) {
        throw InvalidCastException(Support::RkToolNotToolBase);
    }
    // Most tools have no failed link into them; only a linked one needs the walk.
    if (LinksInto(dynamic_cast<const void*>(tool.get())).empty()) {
        return;
    }
    ThrowIfInvalidDataBinding(std::dynamic_pointer_cast<ToolBase>(tool));
}

namespace {

DataBindingPtr SharedLink(DataBinding* link)
{
    // The lookups hold plain pointers. This recovers a shared owner from the link itself, which
    // keeps the link alive while it is reported or removed.
    return std::static_pointer_cast<DataBinding>(link->shared_from_this());
}

} // namespace

void ToolBlock::ThrowIfInvalidDataBinding(ToolBasePtr tool) const
{
    // The cast to void gives the address of the complete object, which is the key of the lookups.
    // An interface pointer's own address could differ from it. The first failed link in the list
    // is the one reported.
    for (DataBinding* link : LinksInto(dynamic_cast<const void*>(tool.get()))) {
        if (link->UpdateException()) {
            ThrowExceptionForInvalidDataBinding(SharedLink(link));
        }
    }
}

void ToolBlock::ThrowIfInvalidDataBindingToOutputs() const
{
    for (DataBinding* link : LinksInto(dynamic_cast<const void*>(Outputs().get()))) {
        if (link->UpdateException()) {
            ThrowExceptionForInvalidDataBinding(SharedLink(link));
        }
    }
}

void ToolBlock::ThrowExceptionForInvalidDataBinding(DataBindingPtr link) const
{
    // An end whose pin cannot be found any more is named by its subject's tool
    // and its stored path.
    const auto describe = [this](const rttr::variant& subject, const std::string& path, bool outputs) {
        ToolPinPtr pin;
        try {
            // The lookup throws for a null subject. That must not replace the exception being
            // built, so the pin just counts as not found.
            pin = GetPinFromSubjectAndPath(subject, path, outputs);
        } catch (const OptiraException&) {
            pin.reset();
        }
        std::pair<std::string, std::string> names;
        IToolPtr tool = pin ? pin->GetToolOwner() : nullptr;
        if (!tool) {
            tool = ToolOfSubject(subject);
        }
        names.first = tool ? tool->Name() : std::string();
        names.second = pin ? pin->Name() : path;
        return names;
    };
    const auto source = describe(link->Source(), link->SourcePath(), true);
    const auto destination = describe(link->Destination(), link->DestinationPath(), false);
    const std::string inner = InnermostMessage(link->UpdateException());
    // The destination comes first, then the source, then the innermost reason: the order of the
    // arguments is the one the message format fills in.
    throw InvalidOperationException(FormatMessageArgs(
        Strings::RkDataBindingFailed, {destination.first, destination.second, source.first, source.second, inner}));
}

// Pin roles

bool ToolBlock::IsThisTool(const IToolPtr& tool) const
{
    // Both sides are ITool pointers, because the block has several bases and their addresses
    // within one object can differ.
    return tool && tool.get() == static_cast<const ITool*>(this);
}

bool ToolBlock::IsThisLinkManager(const ILinkManagerPtr& manager) const
{
    return manager && manager.get() == static_cast<const ILinkManager*>(this);
}

bool ToolBlock::IsValidToolBlockInputPin(const ToolPin& pin) const
{
    return pin.IsInput() && IsThisTool(pin.GetToolOwner());
}

bool ToolBlock::IsValidToolBlockOutputPin(const ToolPin& pin) const
{
    return pin.IsOutput() && IsThisTool(pin.GetToolOwner());
}

// The pin's container being this block means that the pin belongs to one of its direct tools. Pins
// of tools inside a nested block have that block as their container.
bool ToolBlock::IsValidToolInputPin(const ToolPin& pin) const
{
    return pin.IsInput() && IsThisLinkManager(pin.GetContainerAsILinkManager());
}

bool ToolBlock::IsValidToolOutputPin(const ToolPin& pin) const
{
    return pin.IsOutput() && IsThisLinkManager(pin.GetContainerAsILinkManager());
}

// Seen from inside, the roles of the block's own pins are turned round: its inputs supply values
// to the tools, so they are sources, and its outputs receive values, so they are destinations.
bool ToolBlock::IsValidSourcePin(const ToolPin& pin) const
{
    return IsValidToolBlockInputPin(pin) || IsValidToolOutputPin(pin);
}

bool ToolBlock::IsValidDestinationPin(const ToolPin& pin) const
{
    return IsValidToolBlockOutputPin(pin) || IsValidToolInputPin(pin);
}

bool ToolBlock::IsValidPin(const ToolPin& pin) const
{
    return IsThisTool(pin.GetToolOwner()) || IsThisLinkManager(pin.GetContainerAsILinkManager());
}

// For a pin of a contained tool the subject is the tool; for one of the block's own pins it is the
// whole Inputs or Outputs collection. ToolOfSubject and GetPinFromSubjectAndPath accept these two
// kinds.
rttr::variant ToolBlock::GetLinkSubjectFromPin(const ToolPin& pin) const
{
    if (IsValidToolInputPin(pin) || IsValidToolOutputPin(pin)) {
        return rttr::variant(pin.GetToolOwner());
    }
    if (IsValidToolBlockInputPin(pin)) {
        return rttr::variant(Inputs());
    }
    if (IsValidToolBlockOutputPin(pin)) {
        return rttr::variant(Outputs());
    }
    throw InvalidOperationException(Support::RkNoLinkSubject);
}

// Makes the same choice as GetLinkSubjectFromPin but returns only the address used as the lookup
// key. The two must stay in step, or links would be stored under one object and searched under
// another.
const void* ToolBlock::GetLinkSubjectIdentityFromPin(const ToolPin& pin) const
{
    if (IsValidToolInputPin(pin) || IsValidToolOutputPin(pin)) {
        return dynamic_cast<const void*>(pin.GetToolOwner().get());
    }
    if (IsValidToolBlockInputPin(pin)) {
        return dynamic_cast<const void*>(Inputs().get());
    }
    if (IsValidToolBlockOutputPin(pin)) {
        return dynamic_cast<const void*>(Outputs().get());
    }
    throw InvalidOperationException(Support::RkNoLinkSubject);
}

// A contained tool's input with the path "Image" is stored as "Inputs.Image", while a pin in
// Property mode keeps its path. The block's own pins need no prefix, since their subject is
// already the right collection.
std::string ToolBlock::GetLinkPathFromPin(const ToolPin& pin) const
{
    if (IsValidToolInputPin(pin)) {
        return pin.Mode() == PinModeConstants::Property ? pin.Path() : "Inputs." + pin.Path();
    }
    if (IsValidToolOutputPin(pin)) {
        return pin.Mode() == PinModeConstants::Property ? pin.Path() : "Outputs." + pin.Path();
    }
    if (IsValidToolBlockInputPin(pin) || IsValidToolBlockOutputPin(pin)) {
        return pin.Path();
    }
    throw InvalidOperationException(Support::RkNoLinkPath);
}

// Link index

namespace {

const std::vector<DataBinding*>& LinksOf(const std::unordered_map<const void*, std::vector<DataBinding*>>& index,
                                         const void* identity)
{
    // A shared empty list, so a miss can return a reference too. References handed out here do not
    // survive an edit of the links, which is why callers that remove links leave or finish their
    // loop first.
    static const std::vector<DataBinding*> none;
    if (identity == nullptr) {
        return none;
    }
    const auto found = index.find(identity);
    return found != index.end() ? found->second : none;
}

void Unindex(std::unordered_map<const void*, std::vector<DataBinding*>>& index, const void* identity,
             DataBinding* link)
{
    const auto found = index.find(identity);
    if (found == index.end()) {
        return;
    }
    std::vector<DataBinding*>& links = found->second;
    for (auto it = links.begin(); it != links.end(); ++it) {
        // Takes out one entry only: a link held at two places has two entries, and the other must
        // stay.
        if (*it == link) {
            links.erase(it);
            break;
        }
    }
    if (links.empty()) {
        index.erase(found);
    }
}

} // namespace

const std::vector<DataBinding*>& ToolBlock::LinksFrom(const void* identity) const
{
    return LinksOf(linksBySource_, identity);
}

const std::vector<DataBinding*>& ToolBlock::LinksInto(const void* identity) const
{
    return LinksOf(linksByDestination_, identity);
}

// An end without an identity is left out of its lookup, so a link may be found from one side only,
// or from neither.
void ToolBlock::IndexInto(LinkLookup& bySource, LinkLookup& byDestination, DataBinding* link)
{
    if (const void* source = link->SourceIdentity()) {
        bySource[source].push_back(link);
    }
    if (const void* destination = link->DestinationIdentity()) {
        byDestination[destination].push_back(link);
    }
}

void ToolBlock::IndexLink(DataBinding* link) { IndexInto(linksBySource_, linksByDestination_, link); }

void ToolBlock::UnindexLink(DataBinding* link)
{
    if (const void* source = link->SourceIdentity()) {
        Unindex(linksBySource_, source, link);
    }
    if (const void* destination = link->DestinationIdentity()) {
        Unindex(linksByDestination_, destination, link);
    }
}

void ToolBlock::RebuildLinkIndex()
{
    // Built apart and swapped in: a failure leaves the lookups as they were.
    LinkLookup bySource;
    LinkLookup byDestination;
    for (const DataBindingPtr& link : *links_) {
        if (link) {
            IndexInto(bySource, byDestination, link.get());
        }
    }
    // Swapping the maps allocates nothing, so both lookups change together.
    linksBySource_.swap(bySource);
    linksByDestination_.swap(byDestination);
}

namespace {

// Room for one more element, growing geometrically, so that the push_back that follows cannot fail.
template <class T>
void ReserveOneMore(std::vector<T>& items)
{
    // An empty list gets room for 4 and a full list of 4 gets room for 8; a list with spare room
    // is left alone.
    if (items.size() == items.capacity()) {
        items.reserve(items.size() < 4 ? 4 : items.size() * 2);
    }
}

} // namespace

void ToolBlock::AppendLink(const DataBindingPtr& link)
{
    // Room in the lookups and the connection come before the link joins the collection.
    if (const void* source = link->SourceIdentity()) {
        ReserveOneMore(linksBySource_[source]);
    }
    if (const void* destination = link->DestinationIdentity()) {
        ReserveOneMore(linksByDestination_[destination]);
    }
    linkConnections_.emplace(link.get(),
                             Plix::ConnectTracked(link->ChangedEvent(), shared_from_this(), &ToolBlock::LinkChangedHandler));
    // Indexed here only when the edit was a plain one. On false the resync has already entered the
    // link, and a second entry would make it count as held twice.
    if (EditLinks([this, &link] { links_->Add(link); })) {
        IndexLink(link.get());
    }
}

template <class Edit>
bool ToolBlock::EditLinks(Edit edit)
{
    // A plain edit raises exactly one event. If the counter stands at 7, an Add takes it to 8 and
    // the result is true, which tells the caller to update the lookups and connections itself. If
    // a subscriber removes another link during that Add, it reaches 9, everything is rebuilt and
    // the result is false.
    const std::uint64_t events = linkEvents_;
    // While this is above zero, LinksEdited only counts and does not rebuild. It must come down
    // again on both ways out, or later edits from outside would go unnoticed.
    ++ownLinkEdits_;
    try {
        edit();
    } catch (...) {
        --ownLinkEdits_;
        // A subscriber of the collection failed, before or after the edit.
        ResyncLinks();
        throw;
    }
    --ownLinkEdits_;
    // Before the second construction phase (a 9.x conversion) nobody else can edit the links.
    if (linkEditsHooked_ && linkEvents_ != events + 1) {
        // Other edits ran inside this one.
        ResyncLinks();
        return false;
    }
    return true;
}

void ToolBlock::HookLinkEdits(const std::shared_ptr<ToolBlock>& self)
{
    linkEditConnections_[0] = Plix::ConnectTracked(links_->InsertedItemEvent(), self, &ToolBlock::LinkInsertedOrRemoved);
    linkEditConnections_[1] = Plix::ConnectTracked(links_->RemovedItemEvent(), self, &ToolBlock::LinkInsertedOrRemoved);
    linkEditConnections_[2] = Plix::ConnectTracked(links_->ReplacedItemEvent(), self, &ToolBlock::LinkReplaced);
    linkEditConnections_[3] = Plix::ConnectTracked(links_->MovedItemEvent(), self, &ToolBlock::LinkMoved);
    linkEditConnections_[4] = Plix::ConnectTracked(links_->ClearedEvent(), self, &ToolBlock::LinksCleared);
    // Set after all five connections exist, because from here on EditLinks expects to see an event
    // for each edit.
    linkEditsHooked_ = true;
}

void ToolBlock::LinksEdited()
{
    ++linkEvents_;
    if (ownLinkEdits_ == 0) {
        // Made on the collection itself, not by the block.
        ResyncLinks();
    }
}

void ToolBlock::ResyncLinks()
{
    RebuildLinkIndex();
    // How many places each held link has: it keeps at least one connection for each.
    std::unordered_map<const DataBinding*, std::size_t> places;
    for (const DataBindingPtr& link : *links_) {
        if (link) {
            ++places[link.get()];
        }
    }
    // Drops the connections of links that are gone. The keys are only compared and never followed,
    // as such a link may already be destroyed.
    for (auto it = linkConnections_.begin(); it != linkConnections_.end();) {
        it = places.count(it->first) != 0 ? std::next(it) : linkConnections_.erase(it);
    }
    for (const DataBindingPtr& link : *links_) {
        const auto wanted = places.find(link.get());
        if (wanted == places.end()) {
            continue; // an empty item, or a link met at an earlier place
        }
        // Adds just the missing connections: a link at two places with one connection gets one
        // more, and a link with three keeps them. Connections that still serve are not remade.
        for (std::size_t connected = linkConnections_.count(link.get()); connected < wanted->second; ++connected) {
            linkConnections_.emplace(
                link.get(), Plix::ConnectTracked(link->ChangedEvent(), shared_from_this(), &ToolBlock::LinkChangedHandler));
        }
        // Removing the entry makes the later places of the same link fall out at the lookup above.
        places.erase(wanted);
    }
}

// One lookup is enough, since a link is entered under each end that has an identity. Only a link
// with neither needs the scan. EraseLinkAt asks after one entry is gone, so a remaining one stands
// for another place.
bool ToolBlock::HoldsLink(const DataBinding* link) const
{
    const auto contains = [link](const std::vector<DataBinding*>& links) {
        return std::find(links.begin(), links.end(), link) != links.end();
    };
    if (const void* source = link->SourceIdentity()) {
        return contains(LinksFrom(source));
    }
    if (const void* destination = link->DestinationIdentity()) {
        return contains(LinksInto(destination));
    }
    for (const DataBindingPtr& held : *links_) {
        if (held.get() == link) {
            return true;
        }
    }
    return false;
}

void ToolBlock::EraseLinkAt(int index)
{
    // Held here because the collection may have been its last owner, and the link is still needed
    // for the lookups below.
    const DataBindingPtr link = links_->Item(index);
    // On false the resync has already set the lookups and connections right, and removing entries
    // again would hit those of another place.
    if (!EditLinks([this, index] { links_->RemoveAt(index); })) {
        return;
    }
    UnindexLink(link.get());
    // A link that has another place in the collection keeps one connection for it;
    // otherwise every connection of the link goes, also those of further construction phases.
    const auto [first, last] = linkConnections_.equal_range(link.get());
    if (first == last) {
        return;
    }
    if (HoldsLink(link.get())) {
        linkConnections_.erase(first);
    } else {
        linkConnections_.erase(first, last);
    }
}

// Link editing

bool ToolBlock::CanLink(const ToolPin& first, const ToolPin& second, bool throwOnFailure) const
{
    const auto fail = [throwOnFailure](const std::string& text) {
        if (throwOnFailure) {
            throw InvalidOperationException(text);
        }
        return false;
    };

    // The pins may come in either order; their roles decide which is the source. When the first
    // pin fits a role but the second does not fit the other, the message names the second.
    const ToolPin* source = nullptr;
    const ToolPin* destination = nullptr;
    if (IsValidSourcePin(first)) {
        if (!IsValidDestinationPin(second)) {
            return fail(FormatMessageArgs(Support::RkInvalidPin, {second.Name()}));
        }
        source = &first;
        destination = &second;
    } else if (IsValidDestinationPin(first)) {
        if (!IsValidSourcePin(second)) {
            return fail(FormatMessageArgs(Support::RkInvalidPin, {second.Name()}));
        }
        source = &second;
        destination = &first;
    } else {
        return fail(FormatMessageArgs(Support::RkInvalidPin, {first.Name()}));
    }

    const IToolPtr secondOwner = second.GetToolOwner();
    const IToolPtr firstOwner = first.GetToolOwner();
    // Refuses a tool's output into its own input, and also one of the block's inputs straight into
    // one of its outputs, since both belong to the block.
    if (secondOwner.get() == firstOwner.get()) {
        return fail(Support::RkLinkPinsOfSameTool);
    }

    // The check runs from source to destination whatever order the caller used, while the message
    // keeps the caller's order.
    if (!ToolPin::CheckTypeCompatibilty(source->Type(), destination->Type())) {
        const auto typeName = [](const ToolPin& pin) { return pin.Type() ? pin.Type()->Name() : std::string(); };
        return fail(FormatMessageArgs(Support::RkLinkIncompatiblePinTypes,
                                      {first.Name(), typeName(first), second.Name(), typeName(second)}));
    }
    return true;
}

bool ToolBlock::AddLink(const ToolPin& first, const ToolPin& second)
{
    if (!AsLinkManager().CanLink(first, second, true)) {
        return false;
    }
    const bool firstIsSource = IsValidToolBlockInputPin(first) || IsValidToolOutputPin(first);
    const ToolPin& source = firstIsSource ? first : second;
    const ToolPin& destination = firstIsSource ? second : first;

    const std::string destinationPath = GetLinkPathFromPin(destination);
    const rttr::variant destinationSubject = GetLinkSubjectFromPin(destination);
    const std::string sourcePath = GetLinkPathFromPin(source);
    const rttr::variant sourceSubject = GetLinkSubjectFromPin(source);

    // The new binding is complete before the destination's old link goes, so a
    // binding that fails to build leaves the old link in place.
    const DataBindingPtr link =
        std::make_shared<DataBinding>(sourceSubject, sourcePath, destinationSubject, destinationPath);
    link->FinalConstruct();

    // A destination takes its value from one source, so its earlier link goes. A source may feed
    // many destinations, and its other links stay.
    AsLinkManager().RemoveLinks(destination);

    AppendLink(link);
    // Raised after the collection and the lookups agree, so a subscriber that queries the links
    // sees the new one.
    OnChanged_(SfLinks);
    return true;
}

void ToolBlock::LinkChangedHandler(ChangedEventArgsPtr args)
{
    // Link changes without this flag, and events without arguments, are not passed on as a change
    // of the block.
    if (args && (args->StateFlags() & kBindingUpdateFlag) != 0) {
        OnChanged_(SfLinks);
    }
}

bool ToolBlock::RemoveLink(const ToolPin& first, const ToolPin& second)
{
    const ToolPin* source = nullptr;
    const ToolPin* destination = nullptr;
    if (IsValidSourcePin(first) && IsValidDestinationPin(second)) {
        source = &first;
        destination = &second;
    } else if (IsValidSourcePin(second) && IsValidDestinationPin(first)) {
        source = &second;
        destination = &first;
    } else {
        // Pins that do not fit give false here, where RemoveLinks for a pin throws.
        return false;
    }
    const void* const sourceSubject = GetLinkSubjectIdentityFromPin(*source);
    const std::string sourcePath = GetLinkPathFromPin(*source);
    const void* const destinationSubject = GetLinkSubjectIdentityFromPin(*destination);
    const std::string destinationPath = GetLinkPathFromPin(*destination);

    DataBindingPtr found;
    // Only the links of this source are searched, so the other three parts of the link are left to
    // compare. The loop ends before the link is erased, since erasing changes the list being
    // walked.
    for (DataBinding* link : LinksFrom(sourceSubject)) {
        if (link->SourcePath() == sourcePath && link->DestinationIdentity() == destinationSubject &&
            link->DestinationPath() == destinationPath) {
            found = SharedLink(link);
            break;
        }
    }
    if (!found) {
        return false;
    }
    EraseLinkAt(links_->IndexOf(found));
    OnChanged_(SfLinks);
    return true;
}

int ToolBlock::RemoveLinks(const ToolPin& pin)
{
    if (!IsValidPin(pin)) {
        throw InvalidOperationException(FormatMessageArgs(Support::RkInvalidPin, {pin.Name()}));
    }
    const void* const subject = GetLinkSubjectIdentityFromPin(pin);
    const std::string path = GetLinkPathFromPin(pin);
    const bool isSource = IsValidSourcePin(pin);

    // Collected first, because each removal below changes the list this loop walks. The shared
    // pointers also keep the links alive until the end.
    std::vector<DataBindingPtr> collected;
    for (DataBinding* link : isSource ? LinksFrom(subject) : LinksInto(subject)) {
        if ((isSource ? link->SourcePath() : link->DestinationPath()) == path) {
            collected.push_back(SharedLink(link));
        }
    }
    for (const DataBindingPtr& link : collected) {
        // The index is looked up anew each time, as earlier removals shift the positions. A link
        // held twice was collected twice, and each pass takes out one place.
        EraseLinkAt(links_->IndexOf(link));
    }
    const int count = static_cast<int>(collected.size());
    // One event covers the whole batch, and none is raised when nothing matched.
    if (count > 0) {
        OnChanged_(SfLinks);
    }
    return count;
}

int ToolBlock::RemoveLinks(IToolPtr tool)
{
    if (!tool) {
        throw ArgumentNullException(FormatMessageArgs(Strings::IDS_Zor_InvalidArgNull_1, {"tool"}));
    }
    if (!tools_->Contains(tool)) {
        return 0;
    }
    const void* const subject = dynamic_cast<const void*>(tool.get());
    // Counts the links that touch the tool. One from the tool to itself is in both lists and
    // counts once: with 2 links out and 3 in, one of them its own, the result is 2 + 2 = 4.
    int count = static_cast<int>(LinksFrom(subject).size());
    for (const DataBinding* link : LinksInto(subject)) {
        if (link->SourceIdentity() != subject) {
            ++count;
        }
    }
    // The links stay: copies take tools out and put them back.
    if (count > 0) {
        OnChanged_(SfLinks);
    }
    return count;
}

int ToolBlock::RemoveAllLinks()
{
    const int count = links_->Count();
    if (count <= 0) {
        return count;
    }
    // The mirrors are emptied only after a plain clear. If a subscriber added a link meanwhile,
    // the resync has entered it, and clearing here would lose its lookup entries and its
    // connection.
    if (EditLinks([this] { links_->Clear(); })) {
        linkConnections_.clear();
        linksBySource_.clear();
        linksByDestination_.clear();
    }
    OnChanged_(SfLinks);
    return count;
}

// Link queries

ToolPinCollectionPtr ToolBlock::GetLinkablePins(const ToolPin& pin) const
{
    auto result = std::make_shared<ToolPinCollection>();
    std::vector<ToolPinPtr> candidates;
    const auto append = [&candidates](const ToolPinTrackingCollectionPtr& pins) {
        if (pins) {
            for (const auto& candidate : *pins) {
                candidates.push_back(candidate);
            }
        }
    };
    // A source is offered the inputs of the contained tools and the block's own outputs; a
    // destination gets the reverse. CanLink then filters out pins of the same tool and types that
    // do not fit.
    if (IsValidSourcePin(pin)) {
        for (const auto& tool : *tools_) {
            append(tool->Inputs());
        }
        append(Outputs());
    } else if (IsValidDestinationPin(pin)) {
        for (const auto& tool : *tools_) {
            append(tool->Outputs());
        }
        append(Inputs());
    } else {
        // A pin that is neither gets an empty collection, not an exception.
        return result;
    }
    for (const auto& candidate : candidates) {
        if (candidate && AsLinkManager().CanLink(pin, *candidate, false)) {
            result->Add(candidate);
        }
    }
    return result;
}

ToolPinCollectionPtr ToolBlock::GetLinkedPins(const ToolPin& pin, LinkStateConstants linkState) const
{
    auto result = std::make_shared<ToolPinCollection>();
    if (!IsValidPin(pin)) {
        throw InvalidOperationException(FormatMessageArgs(Support::RkInvalidPin, {pin.Name()}));
    }
    const void* const subject = GetLinkSubjectIdentityFromPin(pin);
    const std::string path = GetLinkPathFromPin(pin);
    const auto state = static_cast<std::int32_t>(linkState);
    const bool isSource = IsValidSourcePin(pin);
    for (DataBinding* link : isSource ? LinksFrom(subject) : LinksInto(subject)) {
        const bool failed = static_cast<bool>(link->UpdateException());
        // Bit 1 of the state admits links that work and bit 2 those with an update exception. A
        // state of 2 returns just the failed ones, and 3 returns both.
        if ((failed && (state & 2) == 0) || (!failed && (state & 1) == 0)) {
            continue;
        }
        if (isSource) {
            if (link->SourcePath() == path) {
                result->Add(GetPinFromSubjectAndPath(link->Destination(), link->DestinationPath(), false));
            }
        } else if (link->DestinationPath() == path) {
            result->Add(GetPinFromSubjectAndPath(link->Source(), link->SourcePath(), true));
        }
    }
    return result;
}

ToolPinCollectionPtr ToolBlock::GetLinkedPins(const ToolPin& pin) const
{
    return AsLinkManager().GetLinkedPins(pin, LinkStateConstants::All);
}

ToolPinCollectionPtr ToolBlock::GetLinkedPins(IToolPtr tool, LinkStateConstants linkState) const
{
    auto result = std::make_shared<ToolPinCollection>();
    if (!tool) {
        throw ArgumentNullException(FormatMessageArgs(Strings::IDS_Zor_InvalidArgNull_1, {"tool"}));
    }
    if (!tools_->Contains(tool)) {
        return result;
    }
    // Each pin's result is held while it is walked.
    for (const auto& input : *tool->Inputs()) {
        const ToolPinCollectionPtr linkedPins = AsLinkManager().GetLinkedPins(*input, linkState);
        for (const auto& linked : *linkedPins) {
            // Several inputs of a tool can be fed by one source pin, which should appear once in
            // the result.
            if (!result->Contains(linked)) {
                result->Add(linked);
            }
        }
    }
    for (const auto& output : *tool->Outputs()) {
        const ToolPinCollectionPtr linkedPins = AsLinkManager().GetLinkedPins(*output, linkState);
        for (const auto& linked : *linkedPins) {
            // No check for duplicates here: these pins are destinations, and AddLink leaves a
            // destination with a single link.
            result->Add(linked);
        }
    }
    return result;
}

ToolPinCollectionPtr ToolBlock::GetLinkedPins(IToolPtr tool) const
{
    return GetLinkedPins(std::move(tool), LinkStateConstants::All);
}

ToolPinPtr ToolBlock::GetPinFromSubjectAndPath(rttr::variant subject, const std::string& path, bool outputs) const
{
    const rttr::variant copy = subject;
    // A null can arrive in several forms: an invalid variant, void, a nullptr, or a value equal to
    // null. These throw, while a subject of some other type gives a null pin at the end.
    const bool isNull = !copy.is_valid() || copy.get_type() == rttr::type::get<void>() ||
                        copy.get_type() == rttr::type::get<std::nullptr_t>() ||
                        RttrUtils::VariantEqual(copy, rttr::variant(nullptr));
    if (isNull) {
        throw ArgumentNullException(FormatMessageArgs(Strings::IDS_Zor_InvalidArgNull_1, {"subject"}));
    }
    const auto firstWithPath = [](const ToolPinTrackingCollectionPtr& pins, const std::string& wanted) -> ToolPinPtr {
        if (pins) {
            for (const auto& pin : *pins) {
                if (pin && pin->Path() == wanted) {
                    return pin;
                }
            }
        }
        return nullptr;
    };
    if (const auto tool = Support::VariantToSharedPtr<ITool>(copy)) {
        std::string toolPath = path;
        // Undoes the prefix from GetLinkPathFromPin for a nested block: "Inputs.Image" becomes
        // "Image". Only the part up to the first dot goes, so "Inputs.Item.Width" becomes
        // "Item.Width". Other tools are searched by the whole path.
        if (std::dynamic_pointer_cast<ToolBlock>(tool)) {
            const auto dot = toolPath.find('.');
            if (dot != std::string::npos) {
                toolPath.erase(0, dot + 1);
            }
        }
        return firstWithPath(outputs ? tool->Outputs() : tool->Inputs(), toolPath);
    }
    if (const auto pins = Support::VariantToSharedPtr<ToolPinTrackingCollection>(copy)) {
        // The collection already settles which side is meant, so the outputs argument plays no
        // part here.
        return firstWithPath(pins, path);
    }
    return nullptr;
}

// Persistence

namespace {

const std::string kLoadedCollectionMissing = "The stored ToolBlock lacks its tools or its links.";
const std::string kLoadedToolMissing = "The stored ToolBlock holds an empty tool or link.";
const std::string kLoadedToolsShared = "The stored ToolBlock shares its tools with another ToolBlock.";
const std::string kLoadedLinksShared = "The stored ToolBlock shares its links with another ToolBlock.";
const std::string kLoadedScriptShared = "The stored ToolBlock shares its script with another ToolBlock.";
const std::string kLoadedBlockInItself = "The stored ToolBlock contains itself.";

// True when `block` is reachable from its own tools, at any depth.
bool ContainsItself(const ToolBlock& block)
{
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack. The
    // set of seen blocks ends the walk even when nested blocks form a loop that does not include
    // this one.
    std::vector<const ToolBlock*> pending{&block};
    std::unordered_set<const ToolBlock*> seen;
    while (!pending.empty()) {
        const ToolBlock* current = pending.back();
        pending.pop_back();
        for (const IToolPtr& tool : *current->Tools()) {
            const auto* nested = dynamic_cast<const ToolBlock*>(tool.get());
            if (nested == &block) {
                return true;
            }
            if (nested != nullptr && seen.insert(nested).second) {
                pending.push_back(nested);
            }
        }
    }
    return false;
}

} // namespace

template <class Ar>
void ToolBlock::serialize(Ar& ar, std::uint32_t version)
{
    // Both branches must keep one order: base class, tools, links, abort flag, script. Reading
    // differs because it checks what it has read before the block is put to use.
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "ToolBlock::serialize()");
        ar(cereal::base_class<ToolBase>(this));
        ar(tools_);
        ar(links_);
        // Read into a local and stored only after the checks have passed.
        bool abort = false;
        ar(abort);
        // What the run, the handlers and the copies rely on.
        if (!tools_ || !links_) {
            throw SerializationException(kLoadedCollectionMissing);
        }
        for (const IToolPtr& tool : *tools_) {
            if (!tool) {
                throw SerializationException(kLoadedToolMissing);
            }
        }
        for (const DataBindingPtr& link : *links_) {
            if (!link) {
                throw SerializationException(kLoadedToolMissing);
            }
        }
        // Finished blocks set themselves as the parent of their tools, so a parent found here
        // means another block already has this collection.
        if (tools_->Parent()) {
            throw SerializationException(kLoadedToolsShared);
        }
        // The archive keeps one reference of its own; a further one is another block's.
        if (links_.use_count() > 2) {
            throw SerializationException(kLoadedLinksShared);
        }
        if (ContainsItself(*this)) {
            throw SerializationException(kLoadedBlockInItself);
        }
        abortRunOnToolFailure_ = abort;
        // Comes after the checks, because it follows the links without testing them for null, and
        // before the script, because it creates the default one that a stored script replaces.
        OnFinalConstruct();
        std::shared_ptr<Implementation::ToolBlockScript> loaded;
        ar(loaded);
        // A block stored without a script keeps the default one.
        if (loaded) {
            // A script without a parent is accepted, as is one whose parent is this block.
            if (const auto owner = loaded->Parent(); owner && owner.get() != this) {
                throw SerializationException(kLoadedScriptShared);
            }
            script_ = loaded;
        }
        // Done for the default script and a loaded one alike, so that either points to this block.
        script_->setParent(shared_from_this());
        // A compile result's bound entry points are not stored, so a script marked as compiled is
        // compiled again after its parent is set.
        if (script_->Compiled()) {
            script_->Compile();
        }
    } else {
        ar(cereal::base_class<ToolBase>(this));
        ar(tools_);
        ar(links_);
        ar(abortRunOnToolFailure_);
        ar(script_);
    }
}

// The template's body is in this source file, so other units can link only against the
// instantiations made here, the portable binary output and input archives.
template void ToolBlock::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                        std::uint32_t);
template void ToolBlock::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                       std::uint32_t);

} // namespace Zorvex::Optira::Framework
