// Archive names of the script types and the base-to-derived relations that no
// cereal::base_class in their serialize records. The tool-block unit may hold
// these together with its other archive registrations; repeating them there is
// harmless (cereal binds through inline variables).
#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/polymorphic.hpp>

#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::Implementation::ScriptCompileMessage,
                               "Zorvex::Optira::Framework::Implementation::ScriptCompileMessage")
CEREAL_REGISTER_TYPE_WITH_NAME(
    Zorvex::Optira::Framework::Implementation::CollectionOfScriptCompileMessagePtr,
    "Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection,
                               "Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::Implementation::ReadOnlyCollectionOfScriptCompileMessagePtr,
                               "Zorvex::Optira::Implementation::ReadOnlyCollectionBase<Zorvex::Optira::Framework::"
                               "Implementation::ScriptCompileMessagePtr>")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::Implementation::ScriptCompileResult,
                               "Zorvex::Optira::Framework::Implementation::ScriptCompileResult")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::Implementation::ScriptBase,
                               "Zorvex::Optira::Framework::Implementation::ScriptBase")
CEREAL_REGISTER_TYPE_WITH_NAME(Zorvex::Optira::Framework::Implementation::ToolBlockScript,
                               "Zorvex::Optira::Framework::Implementation::ToolBlockScript")

CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::ShareableBase,
                                     Zorvex::Optira::Framework::Implementation::ScriptBase)
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Optira::Framework::Implementation::ICollectionOfScriptCompileMessagePtr,
                                     Zorvex::Optira::Framework::Implementation::CollectionOfScriptCompileMessagePtr)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Framework::Implementation::ICollectionEventsOfScriptCompileMessagePtr,
    Zorvex::Optira::Framework::Implementation::ICollectionOfScriptCompileMessagePtr)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Framework::Implementation::IReadOnlyCollectionOfScriptCompileMessagePtr,
    Zorvex::Optira::Framework::Implementation::ICollectionOfScriptCompileMessagePtr)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Optira::Framework::Implementation::IReadOnlyCollectionOfScriptCompileMessagePtr,
    Zorvex::Optira::Framework::Implementation::ReadOnlyCollectionOfScriptCompileMessagePtr)
// The collection interfaces reach IObject only through the classes that implement
// them; these relations cast across at run time.
CEREAL_REGISTER_POLYMORPHIC_RELATION(Zorvex::Plix::IObject,
                                     Zorvex::Optira::Framework::Implementation::ICollectionOfScriptCompileMessagePtr)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Plix::IObject, Zorvex::Optira::Framework::Implementation::ICollectionEventsOfScriptCompileMessagePtr)
CEREAL_REGISTER_POLYMORPHIC_RELATION(
    Zorvex::Plix::IObject, Zorvex::Optira::Framework::Implementation::IReadOnlyCollectionOfScriptCompileMessagePtr)
