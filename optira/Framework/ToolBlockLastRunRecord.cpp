#include <optira/Framework/ToolBlock.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <plix/IObject.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <support/VariantCast.hpp>

namespace Zorvex::Optira::Framework {

using Support::VariantToSharedPtr;

namespace {

bool HasBit(std::uint32_t flags, ToolBlockLastRunRecordConstants bit)
{
    return (flags & static_cast<std::uint32_t>(bit)) != 0;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Puts `prefix` in front of the record's annotation, then of its key.
void PrefixRecord(const RecordPtr& record, const std::string& prefix)
{
    record->setAnnotation(prefix + record->Annotation());
    record->setRecordKey(prefix + record->RecordKey());
}

// The record's children as they are now; adding to the record leaves the copy alone.
std::vector<RecordPtr> ChildrenOf(const RecordPtr& record)
{
    if (!record->HasSubRecords()) {
        return {};
    }
    const RecordCollectionPtr& children = record->SubRecords();
    return std::vector<RecordPtr>(children->begin(), children->end());
}

IImagePtr ImageOf(const RecordPtr& record)
{
    return VariantToSharedPtr<IImage>(record->Content());
}

// False for no graphic and for the texts "." and "#".
bool IsShareableGraphic(const IGraphicPtr& graphic)
{
    if (!graphic) {
        return false;
    }
    const std::string text = graphic->GraphicText();
    return text != "." && text != "#";
}

// A child record whose graphic, or every graphic of whose collection, is shareable.
bool HoldsShareableGraphics(const RecordPtr& child)
{
    if (IsShareableGraphic(VariantToSharedPtr<IGraphic>(child->Content()))) {
        return true;
    }
    const GraphicCollectionPtr graphics = VariantToSharedPtr<GraphicCollection>(child->Content());
    if (!graphics) {
        return false;
    }
    for (const IGraphicPtr& graphic : *graphics) {
        if (!IsShareableGraphic(graphic)) {
            return false;
        }
    }
    return true;
}

// Gives every image record of the block's record a copy of each shareable
// graphic record that the other image records of its group hold.
void AddCompositeSharedGraphics(const RecordPtr& record)
{
    // Shareable graphic records in the order collected, by group object.
    std::map<Plix::IObjectPtr, std::vector<RecordPtr>> groups;
    std::vector<std::pair<RecordPtr, Plix::IObjectPtr>> members;
    for (const RecordPtr& entry : ChildrenOf(record)) {
        const IImagePtr image = entry ? ImageOf(entry) : IImagePtr();
        if (!image) {
            continue;
        }
        // An image without a group object belongs with no other image.
        Plix::IObjectPtr group = image->CoordinateSpaceGroup();
        if (!group) {
            continue;
        }
        std::vector<RecordPtr>& shared = groups[group];
        for (const RecordPtr& child : ChildrenOf(entry)) {
            if (child && HoldsShareableGraphics(child)) {
                shared.push_back(child);
            }
        }
        members.emplace_back(entry, std::move(group));
    }
    for (const auto& [entry, group] : members) {
        const RecordCollectionPtr& children = entry->SubRecords();
        for (const RecordPtr& shared : groups[group]) {
            if (!children->Contains(shared)) {
                children->Add(Record::Create(shared->RecordKey(), shared->ContentType(), shared->Usage(),
                                             shared->ContentShared(), shared->Content(), shared->Annotation()));
            }
        }
    }
}

} // namespace

void ToolBlock::InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t flags, std::uint32_t)
{
    if (HasBit(flags, ToolBlockLastRunRecordConstants::CompositeSubToolRecords)) {
        AddCompositeLastRunRecord(record);
        if (HasBit(flags, ToolBlockLastRunRecordConstants::CompositeSubToolSharedGraphics)) {
            AddCompositeSharedGraphics(record);
        }
    }
    const auto compileResult = script_ ? script_->ScriptCompileResult() : nullptr;
    if (compileResult && compileResult->CompileSuccess()) {
        try {
            script_->ModifyLastRunRecord(record);
        } catch (const OptiraException&) {
            // The record keeps what the script did before it failed.
        }
    }
}

void ToolBlock::AddCompositeLastRunRecord(const RecordPtr& record)
{
    // The first record that showed each image.
    std::map<IImagePtr, RecordPtr> firstByImage;
    // The records this call has placed in the block's record; one met again is left alone.
    std::set<RecordPtr> placed;
    for (int i = 0; i < tools_->Count(); ++i) {
        const IToolPtr tool = tools_->Item(i);
        const RecordPtr toolRecord = tool->CreateLastRunRecord();
        if (!toolRecord || !toolRecord->HasSubRecords()) {
            continue;
        }
        const std::string prefix = tool->Name() + ".";
        for (const RecordPtr& entry : ChildrenOf(toolRecord)) {
            if (!entry || placed.count(entry) != 0) {
                continue;
            }
            for (const RecordPtr& child : ChildrenOf(entry)) {
                if (child && !StartsWith(child->RecordKey(), prefix)) {
                    PrefixRecord(child, prefix);
                }
            }
            const IImagePtr image = ImageOf(entry);
            const auto first = image ? firstByImage.find(image) : firstByImage.end();
            if (first != firstByImage.end()) {
                const RecordCollectionPtr& target = first->second->SubRecords();
                for (const RecordPtr& child : ChildrenOf(entry)) {
                    target->Add(child);
                }
                continue;
            }
            PrefixRecord(entry, prefix);
            record->SubRecords()->Add(entry);
            placed.insert(entry);
            if (image) {
                firstByImage.emplace(image, entry);
            }
        }
    }
}

} // namespace Zorvex::Optira::Framework
