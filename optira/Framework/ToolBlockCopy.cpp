// Clipboard copy and paste of tools, and the deep copy of a tool block.
#include <optira/Framework/ToolBlock.hpp>

#include <sstream>
#include <string>
#include <unordered_set>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include <plix/IDictionary.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Framework/ToolBlockClipboardData.hpp>
#include <support/FrameworkMessages.hpp>
#include <support/MessageFormat.hpp>
#include <support/VariantCast.hpp>

namespace Zorvex::Optira::Framework {

using Implementation::ToolBlockClipboardData;
using Support::FormatMessageArgs;

namespace {

// A new copy of `object` and of everything it refers to, made by saving it into
// an in-memory archive and loading it back. Errors of the serialization
// library become SerializationException; every other error passes.
template <class T>
std::shared_ptr<T> DeepCopy(const std::shared_ptr<const T>& object)
{
    try {
        // Saving and loading share one stream, which keeps separate write and read positions, so
        // the load starts at the first byte saved.
        std::stringstream stream;
        OptiraBinaryOutputArchive output(stream, SerializerOptionsConstants::Default);
        output(object);
        OptiraBinaryInputArchive input(stream, SerializerOptionsConstants::Default);
        std::shared_ptr<T> copy;
        input(copy);
        return copy;
    } catch (const cereal::Exception& error) {
        throw SerializationException(error.what());
    }
}

// A new ID for `tool`, given while it is outside its collection.
void RenewIdentity(ITool& tool)
{
    // The local pointer holds the parent through the change, so the same parent can be put back
    // once the new ID is set.
    const IObjectPtr parent = tool.Parent();
    tool.setParent(IObjectPtr());
    tool.ReGuid();
    tool.setParent(parent);
}

// Declared ahead because the two functions call each other: a nested block leads back to
// ReGuidToolsOf.
void ReGuidNestedTools(const ITool* tool);

// New IDs for the tools of `block`, at every depth; each tool leaves the
// collection while its ID changes and returns to its index.
void ReGuidToolsOf(const ToolBlock& block)
{
    const ToolTrackingCollectionPtr tools = block.Tools();
    // The count is read once and stays right, since each turn removes one tool and puts it back.
    // With tools A, B, C and i = 1, the collection goes from A, B, C to A, C and back to A, B, C.
    const int count = tools->Count();
    for (int i = 0; i < count; ++i) {
        const IToolPtr tool = tools->Item(i);
        tools->RemoveAt(i);
        ReGuidNestedTools(tool.get());
        tools->Insert(i, tool);
    }
}

void ReGuidNestedTools(const ITool* tool)
{
    if (tool == nullptr) {
        return;
    }
    auto* mutableTool = const_cast<ITool*>(tool);
    // The tool gets its own new ID first; if it is a block, its contents follow.
    RenewIdentity(*mutableTool);
    if (const auto* block = dynamic_cast<const ToolBlock*>(tool)) {
        ReGuidToolsOf(*block);
    }
}

bool IsToolOfBlock(const IToolPtr& tool, const ToolBlock& block)
{
    if (!tool) {
        return false;
    }
    // A tool's parent is the collection and the collection's parent is the block, so two steps
    // lead to the owner. A tool inside a nested block has that inner block as owner and is
    // refused.
    const auto collection = std::dynamic_pointer_cast<ToolTrackingCollection>(tool->Parent());
    if (!collection) {
        return false;
    }
    const IObjectPtr owner = collection->Parent();
    return owner && owner.get() == static_cast<const IObject*>(&block);
}

} // namespace

std::shared_ptr<ToolBlockClipboardData> ToolBlock::CopyToolsToClipboardData(std::shared_ptr<ToolCollection> toolsToCopy)
{
    if (!toolsToCopy) {
        throw ArgumentNullException(FormatMessageArgs(Strings::IDS_Zor_InvalidArgNull_1, {"toolsToCopy"}));
    }
    if (toolsToCopy->Count() == 0) {
        throw ArgumentException(Support::RkNoToolsProvided);
    }
    for (const IToolPtr& tool : *toolsToCopy) {
        if (!IsToolOfBlock(tool, *this)) {
            throw InvalidOperationException(Support::RkCopyToolsNotInToolBlock);
        }
    }

    const auto selection = std::make_shared<ToolBlockClipboardData>();
    selection->copiedTools_ = toolsToCopy;
    std::unordered_set<const ITool*> copied;
    for (const IToolPtr& tool : *toolsToCopy) {
        copied.insert(tool.get());
    }
    for (const DataBindingPtr& link : *links_) {
        const IToolPtr source = Support::VariantToSharedPtr<ITool>(link->Source());
        const IToolPtr destination = Support::VariantToSharedPtr<ITool>(link->Destination());
        if (source && destination && copied.count(source.get()) != 0 && copied.count(destination.get()) != 0) {
            selection->copiedLinks_->Add(link);
        }
    }
    return DeepCopy<ToolBlockClipboardData>(selection);
}

void ToolBlock::PasteToolsFromClipboardData(int index, std::shared_ptr<ToolBlockClipboardData> clipboardData)
{
    if (!clipboardData) {
        throw ArgumentNullException(FormatMessageArgs(Strings::IDS_Zor_InvalidArgNull_1, {"clipboardData"}));
    }
    const int count = tools_->Count();
    if (index < 0 || index > count) {
        throw ArgumentException(
            FormatMessageArgs(Strings::IDS_Zor_InvalidArgRange_3, {"index", "0", std::to_string(count)}));
    }

    const auto copy = DeepCopy<ToolBlockClipboardData>(clipboardData);
    // The block's names, taken once; each pasted tool's name joins them.
    ToolNameSet names(*tools_);
    int position = index;
    for (const IToolPtr& tool : *copy->copiedTools_) {
        tool->ReGuid();
        if (names.Contains(tool->Name())) {
            const rttr::variant object = tool;
            const auto typeMeta = Meta::TypeMeta::GetTypeMetaFromObject(object);
            tool->setName(names.GenerateUniqueToolName(typeMeta->Name()));
        }
        tools_->Insert(position, tool);
        names.Add(tool->Name());
        ++position;
    }

    for (const DataBindingPtr& link : *copy->copiedLinks_) {
        AppendLink(link);
        OnChanged_(SfLinks);
    }
}

IToolPtr ToolBlock::CopyBase(ToolCopyModeConstants copyMode) const
{
    if (copyMode != ToolCopyModeConstants::Default) {
        throw ArgumentOutOfRangeException("copyMode");
    }
    const std::shared_ptr<ToolBlock> copy = DeepCopy<ToolBlock>(shared_from_this());
    const IToolPtr result = copy;
    if (result) {
        RenewIdentity(*result);
        // ReGuidToolsOf covers only the contained tools, which is why the block itself is renewed
        // separately before it.
        ReGuidToolsOf(*copy);
    }
    return result;
}

} // namespace Zorvex::Optira::Framework
