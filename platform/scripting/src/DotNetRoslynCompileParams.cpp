/*
 * Plain holder for the inputs of one compile: setters and add methods store values unchecked, and
 * DotNetRoslynAccess::BuildManagedAssembly reads them back through the getters and does the
 * validation.
 */
#include <plix/Scripting/DotNetRoslynCompileParams.hpp>

namespace Zorvex::Plix::Scripting {

DotNetRoslynCompileParams::DotNetRoslynCompileParams() = default;

void DotNetRoslynCompileParams::setName(const std::string& name) { name_ = name; }
void DotNetRoslynCompileParams::setSource(const std::string& source) { source_ = source; }
void DotNetRoslynCompileParams::setBinPath(const std::string& binPath) { binPath_ = binPath; }
void DotNetRoslynCompileParams::setBuildMode(DotNetRoslynBuildModeConstants mode) { buildMode_ = mode; }

// Just stores the number, without duplicating or closing it. The caller keeps ownership and must
// leave it open until the build has made its duplicate; a negative value selects BinPath instead.
void DotNetRoslynCompileParams::setBinDirectoryDescriptor(int descriptor) { binDirectoryDescriptor_ = descriptor; }

// Order matters: directories are searched in the order they were added.
void DotNetRoslynCompileParams::addReferencePath(const std::string& directory) {
    referencePaths_.push_back(directory);
}

void DotNetRoslynCompileParams::addReference(const std::string& assembly) { references_.push_back(assembly); }

const std::string& DotNetRoslynCompileParams::Name() const { return name_; }
const std::string& DotNetRoslynCompileParams::Source() const { return source_; }
const std::string& DotNetRoslynCompileParams::BinPath() const { return binPath_; }
DotNetRoslynBuildModeConstants DotNetRoslynCompileParams::BuildMode() const { return buildMode_; }
int DotNetRoslynCompileParams::BinDirectoryDescriptor() const { return binDirectoryDescriptor_; }

// Returns a reference to the member, so it must not outlive this object.
const std::vector<std::string>& DotNetRoslynCompileParams::ReferencePaths() const { return referencePaths_; }
const std::vector<std::string>& DotNetRoslynCompileParams::References() const { return references_; }

} // namespace Zorvex::Plix::Scripting
