#pragma once

// Shared by the runtime sources; never included by public headers.

#include <mono/metadata/object.h>

#include <string>

namespace Zorvex::Plix::Scripting::Detail {

// Starts the runtime if needed, attaches the calling thread and returns the root domain.
MonoDomain* AttachedRootDomain();

// Loads an assembly file into the root domain; throws BaseException on failure.
MonoAssembly* OpenAssembly(const std::string& path);

// Loads the assembly file named by the last part of `path` from the directory open as `directory`,
// with its ".mdb" symbols when there are any, from bytes read through the descriptor: what `path`
// names by now does not matter. Once per path; throws BaseException on failure.
MonoAssembly* OpenAssemblyAt(int directory, const std::string& path);

// ToString() of a managed exception, for error texts.
std::string DescribeException(MonoObject* exception);

} // namespace Zorvex::Plix::Scripting::Detail
