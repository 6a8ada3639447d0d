#pragma once

// The load-time registrations of the script units. Each function runs its
// unit's class versions and reflection blocks once, after those of the units
// before it, so the documented order holds whatever order the loader picks.
namespace Zorvex::Optira::Framework::Implementation::Detail {

void RegisterScriptBaseUnit();
void RegisterToolBlockScriptUnit();
void RegisterMessageCollectionUnit();

} // namespace Zorvex::Optira::Framework::Implementation::Detail
