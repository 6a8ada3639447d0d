#pragma once

#include <memory>

#include <plix/ICollection.hpp>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/ReadOnlyCollectionBase.hpp>

namespace Zorvex::Optira::Framework::Implementation {

class ScriptCompileMessage;
using ScriptCompileMessagePtr = std::shared_ptr<ScriptCompileMessage>;

} // namespace Zorvex::Optira::Framework::Implementation

// The collection templates over script messages are instantiated once, in the
// tool-block-script unit, and exported from there.
namespace Zorvex::Plix {
extern template class IReadOnlyCollection<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
extern template class ICollectionEvents<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
extern template class ICollection<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
} // namespace Zorvex::Plix

namespace Zorvex::Optira::Implementation {
extern template class CollectionBase<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
extern template class ReadOnlyCollectionBase<Zorvex::Optira::Framework::Implementation::ScriptCompileMessagePtr>;
} // namespace Zorvex::Optira::Implementation

namespace Zorvex::Optira::Framework::Implementation {

using ICollectionOfScriptCompileMessagePtr = Plix::ICollection<ScriptCompileMessagePtr>;
using IReadOnlyCollectionOfScriptCompileMessagePtr = Plix::IReadOnlyCollection<ScriptCompileMessagePtr>;
using ICollectionEventsOfScriptCompileMessagePtr = Plix::ICollectionEvents<ScriptCompileMessagePtr>;
using CollectionOfScriptCompileMessagePtr = Optira::Implementation::CollectionBase<ScriptCompileMessagePtr>;
using ReadOnlyCollectionOfScriptCompileMessagePtr = Optira::Implementation::ReadOnlyCollectionBase<ScriptCompileMessagePtr>;

// Reflection of the collection interfaces and templates over script messages.
void RegisterInstantiationsForScriptCompileMessageReflection();

} // namespace Zorvex::Optira::Framework::Implementation
