#pragma once

// Shared by the runtime sources; never included by public headers.

#include <mono/metadata/object.h>

#include <string>

namespace Zorvex::Plix::Scripting::Detail {

// Starts the runtime if needed, attaches the calling thread and returns the root domain.
MonoDomain* AttachedRootDomain();

// Loads an assembly file into the root domain; throws BaseException on failure.
MonoAssembly* OpenAssembly(const std::string& path);

// ToString() of a managed exception, for error texts.
std::string DescribeException(MonoObject* exception);

} // namespace Zorvex::Plix::Scripting::Detail
