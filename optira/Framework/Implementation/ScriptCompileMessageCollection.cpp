// The message-collection unit: ScriptCompileMessageCollection and ScriptCompileResult.
#include <support/CoreMessages.hpp>

#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>

#include <rttr/registration>

#include <optira/Core/Archive.hpp>

#include <optira/Framework/Implementation/ReflectionSupport.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ScriptUnitRegistrations.hpp>

namespace Zorvex::Optira::Framework::Implementation {

ScriptCompileMessageCollection::ScriptCompileMessageCollection() = default;

ScriptCompileMessageCollection::~ScriptCompileMessageCollection() = default;

// Hides the base version so that callers get the collection type without casting. The object must
// already be held by a shared pointer.
std::shared_ptr<ScriptCompileMessageCollection> ScriptCompileMessageCollection::shared_from_this()
{
    return std::dynamic_pointer_cast<ScriptCompileMessageCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ScriptCompileMessageCollection> ScriptCompileMessageCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ScriptCompileMessageCollection>(ShareableBase::shared_from_this());
}

void RegisterScriptCompileMessageCollectionReflection()
{
    using namespace Reflection;
    rttr::registration::class_<ScriptCompileMessageCollection>(
        "Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection")(
        LibraryExport(), HeaderPath("<optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>"),
        ClassType(0), TypeSubCategory(4));

    RegisterSharedPtrConvertersToBases<ScriptCompileMessageCollection, CollectionOfScriptCompileMessagePtr,
                                       ChangedEventShareableBase, ICollectionOfScriptCompileMessagePtr, ShareableBase,
                                       IChangedEvent, IObject, Meta::IHaveFakePropertyMeta,
                                       IReadOnlyCollectionOfScriptCompileMessagePtr, Plix::ICountable>();

    rttr::registration::class_<ScriptCompileMessageCollectionPtr>(
        "Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollectionPtr");
}

namespace Detail {

namespace {
// A plain bool with a constant initializer has its value before dynamic initialization starts, so
// the flag is reliable even when another unit's load-time code calls in first.
bool messageCollectionUnitRegistered = false;
} // namespace

void RegisterMessageCollectionUnit()
{
    if (messageCollectionUnitRegistered) {
        return;
    }
    // Set before the work starts, so a call that comes back here from within the registrations
    // returns at once instead of looping.
    messageCollectionUnitRegistered = true;
    // The tool-block script unit goes first to keep the fixed order of the units.
    RegisterToolBlockScriptUnit();
    // The class version of a type is set before its reflection, and the collection's base comes
    // before the collection itself.
    RegisterClassVersion<CollectionOfScriptCompileMessagePtr>(1);
    RegisterClassVersion<ScriptCompileMessageCollection>(1);
    RegisterScriptCompileMessageCollectionReflection();
    RegisterClassVersion<ScriptCompileResult>(1);
    RegisterScriptCompileResultReflection();
}

} // namespace Detail

} // namespace Zorvex::Optira::Framework::Implementation

// Runs while the library is loaded. Another unit may already have made the same call by then; the
// flag turns the second call into a no-op.
RTTR_REGISTRATION
{
    Zorvex::Optira::Framework::Implementation::Detail::RegisterMessageCollectionUnit();
}
