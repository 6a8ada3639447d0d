/*
 * Carries a set of copied tools and the links among them as a payload that can be written to and
 * read from a binary archive. Saving writes both collections as they stand, while loading reads
 * them in the same order and then refuses content that pasting could not use. Registration at load
 * adds the class version and the reflection entries, once the tool block's own unit has
 * registered.
 */
#include <optira/Framework/ToolBlockClipboardData.hpp>

#include <string>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <rttr/registration>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Framework/Implementation/ReflectionSupport.hpp>
#include <optira/Framework/Implementation/ScriptUnitRegistrations.hpp>
#include <support/VariantCast.hpp>

namespace Zorvex::Optira::Framework::Implementation {

namespace {

const std::string kClipboardCollectionMissing = "The stored clipboard data lacks its tools or its links.";
const std::string kClipboardToolMissing = "The stored clipboard data holds an empty tool.";
const std::string kClipboardLinkOutside =
    "The stored clipboard data holds a link that does not run between its own tools.";

// True when `subject` denotes a tool of `tools`.
bool IsCopiedTool(const ToolCollection& tools, const rttr::variant& subject)
{
    // A null result counts as outside, so a link end that yields no tool is refused like one
    // naming a foreign tool.
    const IToolPtr tool = Support::VariantToSharedPtr<ITool>(subject);
    return tool && tools.Contains(tool);
}

} // namespace

// A new payload holds two empty collections, never null ones.
ToolBlockClipboardData::ToolBlockClipboardData()
    : copiedTools_(std::make_shared<ToolCollection>()), copiedLinks_(new DataBindingCollection())
{
}

ToolBlockClipboardData::~ToolBlockClipboardData() = default;

std::shared_ptr<ToolBlockClipboardData> ToolBlockClipboardData::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolBlockClipboardData>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolBlockClipboardData> ToolBlockClipboardData::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolBlockClipboardData>(ShareableBase::shared_from_this());
}

template <class Ar>
void ToolBlockClipboardData::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        // The 1 must match the class version given in RegisterClipboardDataUnit, which is what
        // saving records.
        CheckSerializationVersionMismatch(version, 1, "ToolBlockClipboardData::serialize()");
        ar(cereal::base_class<ShareableBase>(this));
        ar(copiedTools_);
        ar(copiedLinks_);
        // Pasting relies on both collections, on tools that exist and on
        // links between those tools only.
        if (!copiedTools_ || !copiedLinks_) {
            // Loading a stored null pointer replaces the collection made by the constructor, so
            // null is possible here.
            throw SerializationException(kClipboardCollectionMissing);
        }
        for (const IToolPtr& tool : *copiedTools_) {
            if (!tool) {
                throw SerializationException(kClipboardToolMissing);
            }
        }
        // With tools A and B, a link from A to B passes, but one from A to some C throws. Empty
        // collections pass.
        for (const DataBindingPtr& link : *copiedLinks_) {
            if (!link || !IsCopiedTool(*copiedTools_, link->Source()) ||
                !IsCopiedTool(*copiedTools_, link->Destination())) {
                throw SerializationException(kClipboardLinkOutside);
            }
        }
    } else {
        // The archive stores no member names, so this order must equal the reading order above.
        ar(cereal::base_class<ShareableBase>(this));
        ar(copiedTools_);
        ar(copiedLinks_);
    }
}

// The template body is visible only here, so each further archive type needs its own
// instantiation.
template void ToolBlockClipboardData::serialize<cereal::PortableBinaryOutputArchive>(
    cereal::PortableBinaryOutputArchive&, std::uint32_t);
template void ToolBlockClipboardData::serialize<cereal::PortableBinaryInputArchive>(
    cereal::PortableBinaryInputArchive&, std::uint32_t);

rttr::variant CreateToolBlockClipboardData()
{
    return std::make_shared<ToolBlockClipboardData>();
}

void RegisterToolBlockClipboardDataReflection()
{
    using namespace Reflection;
    rttr::registration::class_<ToolBlockClipboardData>(
        "Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData")(
        LibraryExport(), HeaderPath("<optira/Framework/Implementation/ToolBlockClipboardData.hpp>"), ClassType(0))
        .constructor(&CreateToolBlockClipboardData);

    RegisterSharedPtrConvertersToBases<ToolBlockClipboardData, ShareableBase, IObject>();

    rttr::registration::class_<ToolBlockClipboardDataPtr>(
        "Zorvex::Optira::Framework::Implementation::ToolBlockClipboardDataPtr")(LibraryExport());
}

namespace Detail {

namespace {
// Constant initialization sets this before any load-time registration runs, whichever source
// file's initializers come first.
bool clipboardDataUnitRegistered = false;
} // namespace

void RegisterClipboardDataUnit()
{
    if (clipboardDataUnitRegistered) {
        return;
    }
    // Set before the calls below, so a nested call returns at once instead of recursing.
    clipboardDataUnitRegistered = true;
    // Called explicitly because the order of load-time initializers across source files is not
    // fixed.
    RegisterToolBlockUnit();
    RegisterClassVersion<ToolBlockClipboardData>(1);
    RegisterToolBlockClipboardDataReflection();
}

} // namespace Detail

} // namespace Zorvex::Optira::Framework::Implementation

RTTR_REGISTRATION
{
    Zorvex::Optira::Framework::Implementation::Detail::RegisterClipboardDataUnit();
}
