#include <plix/Scripting/DotNetClrAccess.hpp>

#include <plix/BaseException.hpp>
#include <plix/Scripting/ScriptingSettings.hpp>

#include "MonoRuntime.hpp"

#include <mono/metadata/assembly.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/reflection.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace Zorvex::Plix::Scripting {
namespace {

// These four names are looked up as text at run time, so they must match the managed helper
// assembly; a mismatch shows up only at the first bind.
constexpr const char* HelperAssemblyFile = "Zorvex.Plix.Scripting.Net.dll";
constexpr const char* HelperNamespace = "Zorvex.Plix.Scripting.Net";
constexpr const char* HelperClass = "EntryPointFactory";
constexpr const char* HelperMethod = "Bind";

// Guards bindMethod, and is held during the load so that two first callers do not both look the
// helper up.
std::mutex helperMutex;
MonoMethod* bindMethod = nullptr;

// EntryPointFactory.Bind(MethodInfo) from our helper assembly; loaded on first use.
MonoMethod* BindMethod() {
    std::lock_guard<std::mutex> lock(helperMutex);
    if (bindMethod != nullptr) {
        return bindMethod;
    }
    const std::string path = ManagedAssemblyDirectory() + "/" + HelperAssemblyFile;
    MonoAssembly* assembly = nullptr;
    // The error is caught only to add the hint on how to set the directory.
    try {
        assembly = Detail::OpenAssembly(path);
    } catch (const BaseException& error) {
        throw BaseException(error.ToString() +
                            " (the managed helper is looked up in ManagedAssemblyDirectory(); set "
                            "ZORVEX_MANAGED_DIR or call SetManagedAssemblyDirectory)");
    }
    // A missing class leaves method null as well, so both cases end in the one error below. The 1
    // is the parameter count.
    MonoClass* klass = mono_class_from_name(mono_assembly_get_image(assembly), HelperNamespace, HelperClass);
    MonoMethod* method = klass != nullptr ? mono_class_get_method_from_name(klass, HelperMethod, 1) : nullptr;
    if (method == nullptr) {
        throw BaseException("Managed helper '" + path + "' has no " + HelperNamespace + "." + HelperClass + "." +
                            HelperMethod + "(MethodInfo)");
    }
    // Stored only after a successful lookup, so a failed attempt is repeated on the next call, for
    // instance after the directory has been set.
    bindMethod = method;
    return bindMethod;
}

bool HasTypes(MonoMethodSignature* signature, MonoTypeEnum returnType, const MonoTypeEnum* parameterTypes,
              uint32_t parameterCount) {
    if (mono_signature_get_param_count(signature) != parameterCount) {
        return false;
    }
    MonoType* returned = mono_signature_get_return_type(signature);
    // Byref is tested separately because the type code alone does not tell `ref int` from `int`.
    if (mono_type_is_byref(returned) || mono_type_get_type(returned) != returnType) {
        return false;
    }
    // Mono keeps its position in this variable; it must start as null and be passed unchanged to
    // each call.
    void* iterator = nullptr;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        MonoType* parameter = mono_signature_get_params(signature, &iterator);
        if (parameter == nullptr || mono_type_is_byref(parameter) || mono_type_get_type(parameter) != parameterTypes[i]) {
            return false;
        }
    }
    return true;
}

// The text includes the parameter types, which tells overloads apart. Mono allocates it, so it is
// copied and then released with mono_free.
std::string FullName(MonoMethod* method) {
    char* text = mono_method_full_name(method, 1);
    std::string name = text != nullptr ? text : "?";
    mono_free(text);
    return name;
}

// The static `int name(IntPtr, int)` of the class or of one of its bases.
MonoMethod* FindEntryMethod(MonoClass* klass, const std::string& name, std::string& others) {
    // MONO_TYPE_I is IntPtr and MONO_TYPE_I4 is int, in parameter order.
    static const MonoTypeEnum parameters[] = {MONO_TYPE_I, MONO_TYPE_I4};
    // Starts at the class itself and climbs to its bases, so the most derived match wins.
    for (MonoClass* current = klass; current != nullptr; current = mono_class_get_parent(current)) {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(current, &iterator)) {
            if (name != mono_method_get_name(method)) {
                continue;
            }
            const bool isStatic = (mono_method_get_flags(method, nullptr) & MONO_METHOD_ATTR_STATIC) != 0;
            MonoMethodSignature* signature = mono_method_signature(method);
            if (isStatic && signature != nullptr && HasTypes(signature, MONO_TYPE_I4, parameters, 2)) {
                return method;
            }
            // Same name but wrong shape: noted for the caller's error text, while the search goes
            // on through further overloads and bases.
            others += (others.empty() ? "" : ", ") + FullName(method) + (isStatic ? " (static)" : " (instance)");
        }
    }
    return nullptr;
}

// Splits at the last dot: "A.B.C" gives namespace "A.B" and class "C", while "C" alone is looked
// up in the global namespace. Returns null when there is no such class.
MonoClass* FindClass(MonoImage* image, const std::string& typeName) {
    const auto dot = typeName.rfind('.');
    const std::string nameSpace = dot == std::string::npos ? std::string() : typeName.substr(0, dot);
    const std::string name = dot == std::string::npos ? typeName : typeName.substr(dot + 1);
    return mono_class_from_name(image, nameSpace.c_str(), name.c_str());
}

// One native pointer per managed method: binding the same method again (another script
// of the same assembly) reuses it instead of making another delegate that lives forever.
void* BoundPointer(MonoDomain* domain, MonoClass* klass, MonoMethod* method, const std::string& what) {
    static std::mutex boundMutex;
    static std::map<MonoMethod*, void*> bound;
    {
        const std::lock_guard<std::mutex> lock(boundMutex);
        const auto found = bound.find(method);
        if (found != bound.end()) {
            return found->second;
        }
    }

    MonoMethod* bind = BindMethod();
    void* arguments[] = {mono_method_get_object(domain, method, klass)};
    MonoObject* exception = nullptr;
    MonoObject* returned = mono_runtime_invoke(bind, nullptr, arguments, &exception);
    if (exception != nullptr) {
        throw BaseException("Cannot bind '" + what + "': " + Detail::DescribeException(exception));
    }
    void* pointer = returned != nullptr ? *static_cast<void**>(mono_object_unbox(returned)) : nullptr;
    if (pointer == nullptr) {
        throw BaseException("Cannot bind '" + what + "': no function pointer returned");
    }
    const std::lock_guard<std::mutex> lock(boundMutex);
    return bound.emplace(method, pointer).first->second;
}

// Finds the methods in the loaded assembly and stores their native pointers in slots.
void BindEntryPoints(MonoDomain* domain, MonoAssembly* assembly, const std::string& path, const std::string& typeName,
                     const std::vector<std::string>& methodNames, void** slots) {
    MonoClass* klass = FindClass(mono_assembly_get_image(assembly), typeName);
    if (klass == nullptr) {
        throw BaseException("Type '" + typeName + "' not found in managed assembly '" + path + "'");
    }
    std::vector<void*> pointers;
    pointers.reserve(methodNames.size());
    for (const std::string& methodName : methodNames) {
        std::string others;
        MonoMethod* method = FindEntryMethod(klass, methodName, others);
        if (method == nullptr) {
            std::string text = "Method 'static int " + methodName + "(IntPtr, int)' not found in type '" + typeName +
                               "' of managed assembly '" + path + "'";
            if (!others.empty()) {
                text += "; methods of that name: " + others;
            }
            throw BaseException(text);
        }
        pointers.push_back(BoundPointer(domain, klass, method, typeName + "." + methodName));
    }
    std::copy(pointers.begin(), pointers.end(), slots);
}

} // namespace

DotNetClrAccess::DotNetClrAccess() = default;

// Brings the runtime up early. CreateManagedDelegate makes the same call itself, so it does not
// depend on Init having run.
void DotNetClrAccess::Init() { Detail::AttachedRootDomain(); }

void DotNetClrAccess::CreateManagedDelegate(const std::string& assemblyPath, const std::string& typeName,
                                            const std::string& methodName, void** slot) {
    if (slot == nullptr) {
        throw BaseException("CreateManagedDelegate needs a slot for the function pointer");
    }
    CreateManagedDelegates(assemblyPath, typeName, {methodName}, slot);
}

void DotNetClrAccess::CreateManagedDelegates(const std::string& assemblyPath, const std::string& typeName,
                                             const std::vector<std::string>& methodNames, void** slots) {
    if (slots == nullptr && !methodNames.empty()) {
        throw BaseException("CreateManagedDelegates needs slots for the function pointers");
    }
    MonoDomain* domain = Detail::AttachedRootDomain();
    const std::string path = assemblyPath + ".dll";
    BindEntryPoints(domain, Detail::OpenAssembly(path), path, typeName, methodNames, slots);
}

void DotNetClrAccess::CreateManagedDelegates(int directoryDescriptor, const std::string& assemblyPath,
                                             const std::string& typeName, const std::vector<std::string>& methodNames,
                                             void** slots) {
    if (slots == nullptr && !methodNames.empty()) {
        throw BaseException("CreateManagedDelegates needs slots for the function pointers");
    }
    if (directoryDescriptor < 0) {
        CreateManagedDelegates(assemblyPath, typeName, methodNames, slots);
        return;
    }
    MonoDomain* domain = Detail::AttachedRootDomain();
    const std::string path = assemblyPath + ".dll";
    BindEntryPoints(domain, Detail::OpenAssemblyAt(directoryDescriptor, path), path, typeName, methodNames, slots);
}

} // namespace Zorvex::Plix::Scripting
