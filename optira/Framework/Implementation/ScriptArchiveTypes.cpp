// Archive names, bindings and base-to-derived relations of the script types.
// Nothing here registers by itself: the tool-block unit calls the two
// functions below at its place in the load-time order.
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Framework/Implementation/ArchiveRegistration.hpp>
#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ScriptUnitRegistrations.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

// Each string is the archive name of the type beside it. The collection templates are named by
// their full template spelling, not by the alias in the second argument. Names are part of the
// stored format, so changing one cuts the link to archives already written with it.
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::Implementation::ScriptCompileMessage",
                              Zorvex::Optira::Framework::Implementation::ScriptCompileMessage)
ZORVEX_FRAMEWORK_ARCHIVE_NAME(
    "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>",
    Zorvex::Optira::Framework::Implementation::CollectionOfScriptCompileMessagePtr)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection",
                              Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Implementation::ReadOnlyCollectionBase<Zorvex::Optira::Framework::"
                              "Implementation::ScriptCompileMessagePtr>",
                              Zorvex::Optira::Framework::Implementation::ReadOnlyCollectionOfScriptCompileMessagePtr)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::Implementation::ScriptCompileResult",
                              Zorvex::Optira::Framework::Implementation::ScriptCompileResult)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::Implementation::ScriptBase",
                              Zorvex::Optira::Framework::Implementation::ScriptBase)
ZORVEX_FRAMEWORK_ARCHIVE_NAME("Zorvex::Optira::Framework::Implementation::ToolBlockScript",
                              Zorvex::Optira::Framework::Implementation::ToolBlockScript)

namespace Zorvex::Optira::Framework::Implementation::Detail {

using Archives::BindLoadAndSave;
using Archives::Relate;

// Each pair names the base first and the derived type second. Together the pairs form the paths
// along which a stored pointer is cast, so ToolBlockScript reaches ShareableBase by way of
// ScriptBase. The pair of ChangedEventShareableBase and ScriptBase is not in this list, because
// RegisterScriptBaseUnit adds it.
void RelateScriptArchiveTypes()
{
    using Message = ScriptCompileMessagePtr;
    Relate<ShareableBase, ScriptBase>();
    Relate<ScriptBase, ToolBlockScript>();
    Relate<ShareableBase, ScriptCompileMessage>();
    Relate<ShareableBase, ScriptCompileResult>();
    // The message collection needs only this one step: the pairs below carry it on from
    // CollectionBase to the change-event base and to the collection interfaces.
    Relate<CollectionOfScriptCompileMessagePtr, ScriptCompileMessageCollection>();
    Relate<ChangedEventShareableBase, CollectionOfScriptCompileMessagePtr>();
    Relate<Plix::ICollection<Message>, CollectionOfScriptCompileMessagePtr>();
    // ICollection has two parents here, so a CollectionBase object can be held through either the
    // events or the read-only interface.
    Relate<Plix::ICollectionEvents<Message>, Plix::ICollection<Message>>();
    Relate<Plix::IReadOnlyCollection<Message>, Plix::ICollection<Message>>();
    Relate<Plix::IReadOnlyCollection<Message>, ReadOnlyCollectionOfScriptCompileMessagePtr>();
    Relate<ShareableBase, ReadOnlyCollectionOfScriptCompileMessagePtr>();
    // The collection interfaces reach IObject only through the classes that
    // implement them; these relations cast across.
    Relate<Plix::IObject, Plix::ICollection<Message>>();
    Relate<Plix::IObject, Plix::ICollectionEvents<Message>>();
    Relate<Plix::IObject, Plix::IReadOnlyCollection<Message>>();
}

// Binds the same seven concrete types that are given archive names above. The interfaces have
// relations but no binding, because a stored object is of a concrete class. A new archived script
// type needs all three: a name, a binding, and a relation to each base it is held through.
void BindScriptArchiveTypes()
{
    BindLoadAndSave<ScriptCompileMessage>();
    BindLoadAndSave<CollectionOfScriptCompileMessagePtr>();
    BindLoadAndSave<ScriptCompileMessageCollection>();
    BindLoadAndSave<ReadOnlyCollectionOfScriptCompileMessagePtr>();
    BindLoadAndSave<ScriptCompileResult>();
    BindLoadAndSave<ScriptBase>();
    BindLoadAndSave<ToolBlockScript>();
}

} // namespace Zorvex::Optira::Framework::Implementation::Detail
