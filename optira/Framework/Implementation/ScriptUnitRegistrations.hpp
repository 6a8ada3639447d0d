#pragma once

// The load-time registrations of the script units. Each function runs its
// unit's class versions and reflection blocks once, after those of the units
// before it, so the documented order holds whatever order the loader picks.
namespace Zorvex::Optira::Framework::Implementation::Detail {

// The tool-block unit and the clipboard-data unit come first.
void RegisterToolBlockUnit();
void RegisterClipboardDataUnit();
void RegisterScriptBaseUnit();
void RegisterToolBlockScriptUnit();
void RegisterMessageCollectionUnit();

// Archive registrations of the script types, made by the tool-block unit
// (ScriptArchiveTypes.cpp): the relations among them, and their bindings in
// their documented order.
void RelateScriptArchiveTypes();
void BindScriptArchiveTypes();

} // namespace Zorvex::Optira::Framework::Implementation::Detail
