#pragma once

#include <string>
#include <vector>

#include <plix/Scripting/DotNetRoslynConstants.hpp>
#include <plix/Scripting/Export.hpp>

namespace Zorvex::Plix::Scripting {

// Input of one compile: <BinPath()>/<Name()>.cs is written and <BinPath()>/<Name()>.dll produced.
class ZORVEX_PLIX_SCRIPTING_API DotNetRoslynCompileParams {
public:
    DotNetRoslynCompileParams();

    void setName(const std::string& name);
    void setSource(const std::string& source);
    // Empty means PalUtils::GetTmpPath(). Missing directories are created (mode 0700).
    void setBinPath(const std::string& binPath);
    void setBuildMode(DotNetRoslynBuildModeConstants mode);
    // An open directory to build in instead of looking BinPath() up: the files are created
    // relative to it and the compiler runs inside it, so BinPath() only names the files in
    // messages. -1 (the default): none. The descriptor stays the caller's.
    void setBinDirectoryDescriptor(int descriptor);

    // Directory searched for `#r "X.dll"` before ManagedAssemblyDirectory(), in the order added.
    void addReferencePath(const std::string& directory);
    // Assembly passed to the compiler as a reference (path or framework name), in the order added.
    void addReference(const std::string& assembly);

    const std::string& Name() const;
    const std::string& Source() const;
    const std::string& BinPath() const;
    DotNetRoslynBuildModeConstants BuildMode() const;
    int BinDirectoryDescriptor() const;
    const std::vector<std::string>& ReferencePaths() const;
    const std::vector<std::string>& References() const;

private:
    std::string name_;
    std::string source_;
    std::string binPath_;
    DotNetRoslynBuildModeConstants buildMode_ = DotNetRoslynBuildModeConstants::Release;
    int binDirectoryDescriptor_ = -1;
    std::vector<std::string> referencePaths_;
    std::vector<std::string> references_;
};

} // namespace Zorvex::Plix::Scripting
