// The internal calls of the managed assemblies (class Zorvex.Plix.Interop.InteropMethods).
// Parameter types follow the managed declarations: IntPtr -> void*, int -> int32_t,
// long -> int64_t, bool -> MonoBoolean, string -> MonoString*, out/ref InstanceData -> InstanceData*.
#include <plix/Interop/InstanceData.hpp>
#include <plix/Interop/InteropRegistration.hpp>

#include <plix/BaseException.hpp>
#include <plix/ICollection.hpp>
#include <plix/Scripting/ClrRuntime.hpp>

#include <optira/Core/Graphics.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ToolCollection.hpp>

#include "InstanceRegistry.hpp"
#include "ManagedErrors.hpp"
#include "Utf.hpp"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

#include <rttr/type>
#include <rttr/variant.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

namespace Zorvex::Plix::Interop {
namespace Detail {

// Has to run inside a catch handler: the bare rethrow below needs an active exception, and without
// one the process would terminate. The managed exception is returned, not raised, so raising it is
// left to the caller.
MonoException* TranslateCurrentException() noexcept
{
    enum class Kind { InvalidOperation, ArgumentNull, Argument };
    Kind kind = Kind::InvalidOperation;
    const char* parameter = "";
    std::string text;
    try {
        // The inner try sorts the exception by type, and its handlers are tried from top to
        // bottom, so the two argument errors come before the general ones. The outer try catches
        // what goes wrong while the text is copied or converted, such as running out of memory.
        // The kind found before such a failure is kept; just the text is lost.
        try {
            throw;
        } catch (const ArgumentNullError& error) {
            kind = Kind::ArgumentNull;
            // Only the pointer is kept, and it is read after the handler has ended and the error
            // object may be gone. It therefore has to point to text that outlives the error; the
            // throws in this code pass string literals.
            parameter = error.parameter;
        } catch (const ArgumentError& error) {
            kind = Kind::Argument;
            text = error.message;
        } catch (const std::exception& error) {
            text = error.what();
        } catch (const Plix::IException& error) {
            text = error.ToString();
        } catch (...) {
            text = "Unknown native error";
        }
        // The runtime wants valid UTF-8.
        const std::u16string wide = Utf8ToUtf16(text.data(), text.size());
        text = Utf16ToUtf8(wide.data(), wide.size());
    } catch (...) {
        // An empty text marks the failed conversion. For an invalid operation it is replaced by a
        // fixed message at the end.
        text = std::string();
    }
    switch (kind) {
    case Kind::ArgumentNull:
        // The runtime builds the message of this one from the parameter name, so `text` stays
        // unused.
        return mono_get_exception_argument_null(parameter);
    case Kind::Argument:
        return mono_exception_from_name_msg(mono_get_corlib(), "System", "ArgumentException", text.c_str());
    case Kind::InvalidOperation:
        break;
    }
    // `text` is empty when it could not be built or when the native exception carried none. In
    // both cases managed code still gets a readable message.
    return mono_get_exception_invalid_operation(text.empty() ? "Native error" : text.c_str());
}

} // namespace Detail

namespace {

using Detail::ArgumentError;
using Detail::ArgumentNullError;
using Detail::Guarded;
using Detail::InstanceRegistry;
using Detail::TypeInfo;
using Optira::IGraphic;
using Optira::IGraphicPtr;
using Optira::IRunStatus;
using Optira::IRunStatusPtr;
using Optira::ITool;
using Optira::IToolPtr;
using Optira::Record;
using Optira::RecordCollection;
using Optira::RecordPtr;

constexpr std::int32_t InteropVersionNumber = 1;

// Content kinds shared with the managed Record (RecordContentKind).
enum class ContentKind : std::int32_t { None = 0, Object = 1, String = 2, Double = 3, Int32 = 4, Int64 = 5, Boolean = 6,
                                        // Given by KindOf for a content that is neither a known
                                        // value type, nor an object, nor null. RecordCreate has no
                                        // case for it, so passing 7 back is refused as an unknown
                                        // kind.
                                        Other = 7 };
// Content types of the managed Record constructor (RecordContentType).
enum class ContentType : std::int32_t {
    // The record type is derived from the content itself. The codes 1 to 6 run parallel to
    // ContentKind, while those from 10 on name object pointer types, which RecordCreate checks
    // with a cast.
    FromContent = 0,
    Object = 1,
    String = 2,
    Double = 3,
    Int32 = 4,
    Int64 = 5,
    Boolean = 6,
    Graphic = 10,
    Record = 11,
    Tool = 12,
    RunStatus = 13,
};

// A null managed string becomes an empty one, so native code behind these calls cannot tell null
// from "".
std::string FromManaged(MonoString* text)
{
    if (text == nullptr) {
        return std::string();
    }
    // The characters lie inside the managed string itself and are converted at once, without
    // keeping the pointer. The length counts UTF-16 units and is passed along, so a zero character
    // within the text does not cut it short.
    return Detail::Utf16ToUtf8(reinterpret_cast<const char16_t*>(mono_string_chars(text)),
                               static_cast<std::size_t>(mono_string_length(text)));
}

// Creates the string in the current application domain, so the calling thread must be attached to
// the runtime. The size is given explicitly, which keeps embedded zero characters.
MonoString* ToManaged(const std::string& text)
{
    const std::u16string wide = Detail::Utf8ToUtf16(text.data(), text.size());
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(wide.data()),
                                 static_cast<int32_t>(wide.size()));
}

// Turns the registry's empty answer into an exception, so callers can use the result without a
// null check. The returned strong reference keeps the object alive for the rest of the call even
// if another thread releases the handle meanwhile.
IObjectPtr Require(const void* handle)
{
    IObjectPtr object = InstanceRegistry::Instance().Resolve(handle);
    if (!object) {
        throw BaseException("The native object of this wrapper is no longer available");
    }
    return object;
}

// The same for callers that also need the type description, which is filled in by the same lookup.
IObjectPtr Require(const void* handle, const TypeInfo*& type)
{
    IObjectPtr object = InstanceRegistry::Instance().Resolve(handle, type);
    if (!object) {
        throw BaseException("The native object of this wrapper is no longer available");
    }
    return object;
}

using ToolList = Plix::IReadOnlyCollection<IToolPtr>;
using RecordList = Plix::ICollection<RecordPtr>;

// Where each interface the calls use sits in the type description.
template <class T>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember();
// Each specialization links an interface to its offset field in TypeInfo. The general template is
// declared without a body, so RequireAs for a further interface needs a specialization here and a
// matching field there.
template <>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember<ITool>() { return &TypeInfo::tool; }
template <>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember<IRunStatus>() { return &TypeInfo::runStatus; }
template <>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember<ToolList>() { return &TypeInfo::toolList; }
template <>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember<Record>() { return &TypeInfo::record; }
template <>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember<RecordList>() { return &TypeInfo::recordList; }
template <>
constexpr std::ptrdiff_t TypeInfo::*OffsetMember<IGraphic>() { return &TypeInfo::graphic; }

// The wrapped object as T, through the cached interface offsets of its type.
template <class T>
std::shared_ptr<T> RequireAs(const void* handle, const char* what)
{
    const TypeInfo* type = nullptr;
    IObjectPtr object = Require(handle, type);
    // The cast is an addition of the offset found once for the type, not a dynamic_cast on each
    // call. With the object at 0x1000 and an offset of 0x20 the interface is at 0x1020; an offset
    // of None gives null, meaning that the type lacks the interface.
    T* const cast = type->Cast<T>(object.get(), type->*OffsetMember<T>());
    if (cast == nullptr) {
        throw BaseException(std::string("The native object is not ") + what);
    }
    // The result points to the interface but shares ownership of the whole object. Callers that
    // use it as a temporary, as in RequireAs<ITool>(...)->Run(), thus hold the object until their
    // full expression ends.
    return std::shared_ptr<T>(std::move(object), cast);
}

// The object argument is evaluated before this body runs, so a null `result` is reported after the
// native getter or creation has already taken place.
void Out(InstanceData* result, const IObjectPtr& object)
{
    if (result == nullptr) {
        throw ArgumentNullError{"result"};
    }
    *result = WrapInstance(object);
}

// The type must match exactly; a variant holding a pointer to a derived class does not match its
// base here. A matching pointer that is null still returns true, with `object` left empty.
template <class T>
bool TakePointer(const rttr::variant& value, IObjectPtr& object)
{
    if (!value.is_type<std::shared_ptr<T>>()) {
        return false;
    }
    object = value.get_value<std::shared_ptr<T>>();
    return true;
}

// The object a variant holds, by the pointer types of the core; empty otherwise.
IObjectPtr ObjectFromVariant(const rttr::variant& value)
{
    IObjectPtr object;
    if (!value.is_valid()) {
        return object;
    }
    // The chain stops at the first matching pointer type. Because a null pointer of a listed type
    // counts as a match, it returns empty here without trying the conversion below.
    if (TakePointer<IObject>(value, object) || TakePointer<Optira::IGraphic>(value, object) ||
        TakePointer<Optira::IImage>(value, object) || TakePointer<Record>(value, object) ||
        TakePointer<RecordCollection>(value, object) || TakePointer<ITool>(value, object) ||
        TakePointer<IRunStatus>(value, object) || TakePointer<Optira::ToolTrackingCollection>(value, object) ||
        TakePointer<Optira::ToolCollection>(value, object) || TakePointer<Optira::GraphicCollection>(value, object) ||
        TakePointer<Optira::PointGraphic>(value, object) || TakePointer<Optira::LabelGraphic>(value, object) ||
        TakePointer<Optira::SimpleImage>(value, object) || TakePointer<Optira::IChangedEvent>(value, object)) {
        return object;
    }
    // For pointer types not listed above, a conversion registered with the reflection library is
    // the remaining way to the object.
    const rttr::type objectType = rttr::type::get<IObjectPtr>();
    if (value.can_convert(objectType)) {
        // convert changes a variant in place, so it works on a copy and the caller's value keeps
        // its type.
        rttr::variant copy = value;
        if (copy.convert(objectType) && copy.is_type<IObjectPtr>()) {
            object = copy.get_value<IObjectPtr>();
        }
    }
    return object;
}

// A reflected property of the object's dynamic type, found once per type.
rttr::variant ReadProperty(const IObjectPtr& object, const TypeInfo& info, rttr::property TypeInfo::*member,
                           const char* name)
{
    // The property was looked up when the type was described, so there is no search by name here;
    // `name` serves the error texts. An invalid property means that the type does not reflect it.
    const rttr::property& property = info.*member;
    if (!property.is_valid()) {
        throw BaseException("The native type '" + rttr::type::get(*object).get_name().to_string() +
                            "' has no reflected property '" + name + "'");
    }
    // The getter runs on the object itself through a reference, not on a copy. An invalid result
    // means that the read failed, which is reported apart from a property that does not exist.
    rttr::variant value = property.get_value(rttr::instance(*object));
    if (!value.is_valid()) {
        throw BaseException("Cannot read the property '" + std::string(name) + "' of the native type '" +
                            rttr::type::get(*object).get_name().to_string() + "'");
    }
    return value;
}

// The tools collection of a block.
IObjectPtr BlockTools(const void* handle)
{
    // The block is not checked against an interface: an object of any type that reflects the
    // property is accepted, and others fail in ReadProperty.
    const TypeInfo* type = nullptr;
    const IObjectPtr block = Require(handle, type);
    const rttr::variant value = ReadProperty(block, *type, &TypeInfo::tools, "Tools");
    // A shortcut for the exact pointer type, which spares the walk through the candidates in
    // ObjectFromVariant.
    if (value.is_type<std::shared_ptr<Optira::ToolTrackingCollection>>()) {
        return value.get_value<std::shared_ptr<Optira::ToolTrackingCollection>>();
    }
    IObjectPtr tools = ObjectFromVariant(value);
    // Two cases give no object. A value that VariantNull accepts means that there are no tools,
    // and empty is returned; anything else is a property of an unexpected type and raises.
    if (!tools && !Optira::RttrUtils::VariantNull(value)) {
        throw BaseException("The property 'Tools' holds no object but a '" + value.get_type().get_name().to_string() +
                            "'");
    }
    return tools;
}

// General object

std::int32_t InteropVersion() { return InteropVersionNumber; }

// `weakObject` is the address of a std::weak_ptr<IObject>, not a registry handle, and it is only
// read here. A null address gives a default InstanceData instead of an error.
void WrapWeakInstanceNative(void* weakObject, InstanceData* result)
{
    Guarded([&] {
        if (result == nullptr) {
            throw ArgumentNullError{"result"};
        }
        *result = weakObject == nullptr ? InstanceData()
                                        : WrapWeakInstance(*static_cast<const std::weak_ptr<IObject>*>(weakObject));
    });
}

// `nativeString` is the address of an existing std::string whose content is replaced. A null
// `text` clears it, while a null address raises.
void AssignNativeStringNative(void* nativeString, MonoString* text)
{
    Guarded([&] {
        if (nativeString == nullptr) {
            throw ArgumentNullError{"nativeString"};
        }
        *static_cast<std::string*>(nativeString) = FromManaged(text);
    });
}

// The value is passed on by reference because Adopt may write into it: when its handle was taken
// over before, the caller's `data` afterwards names the fresh handle that is also returned.
void* AdoptInstance(InstanceData* data)
{
    return Guarded([&]() -> void* {
        if (data == nullptr) {
            throw ArgumentNullError{"data"};
        }
        return InstanceRegistry::Instance().Adopt(*data);
    });
}

// The address of the weak pointer serves as the key of the host, so ReleaseTies has to be given
// that same address to free the handles. A null on either side makes this do nothing.
void TieToHost(void* weakHost, void* handle)
{
    try {
        if (weakHost != nullptr && handle != nullptr) {
            InstanceRegistry::Instance().Tie(weakHost, handle);
        }
    } catch (...) {
        // Untied, the wrapper keeps its reference until it is released.
    }
}

// Called by finalizers: never raises.
MonoBoolean ReleaseInstance(void* handle) { return InstanceRegistry::Instance().Release(handle) ? 1 : 0; }

// Frees a value that no wrapper took over. For a null pointer, a dead value or one already adopted
// the answer is 0, and the handle of an adopted value stays with its wrapper.
MonoBoolean DiscardInstanceNative(InstanceData* data)
{
    return data != nullptr && InstanceRegistry::Instance().Discard(*data) ? 1 : 0;
}

MonoString* ObjectToString(void* handle)
{
    return Guarded([&] { return ToManaged(Require(handle)->ToString()); });
}

// The address of the object's IObject part, so two wrappers of one object give the same number.
// CopyStatus computes its `identity` in the same way, which makes the two comparable. An address
// can be used again once its object is gone, so equal numbers prove identity only between objects
// that are alive together.
std::int64_t ObjectIdentity(void* handle)
{
    return Guarded([&] { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(Require(handle).get())); });
}

// Tools and run status

MonoString* ToolGetName(void* handle)
{
    return Guarded([&] { return ToManaged(RequireAs<ITool>(handle, "a tool")->Name()); });
}

MonoBoolean ToolGetEnabled(void* handle)
{
    return Guarded([&]() -> MonoBoolean { return RequireAs<ITool>(handle, "a tool")->Enabled() ? 1 : 0; });
}

// The temporary pointer holds the tool for the whole run, so releasing its handle from another
// thread meanwhile does not destroy it.
void ToolRun(void* handle)
{
    Guarded([&] { RequireAs<ITool>(handle, "a tool")->Run(); });
}

// Hands out a new value for the status at each call. ToolRefreshRunStatus is the counterpart that
// reuses a cached handle.
void ToolGetRunStatus(void* handle, InstanceData* result)
{
    Guarded([&] { Out(result, RequireAs<ITool>(handle, "a tool")->RunStatus()); });
}

std::int32_t RunStatusGetResult(void* handle)
{
    return Guarded([&] {
        return static_cast<std::int32_t>(RequireAs<IRunStatus>(handle, "a run status")->Result());
    });
}

MonoString* RunStatusGetMessage(void* handle)
{
    return Guarded([&] { return ToManaged(RequireAs<IRunStatus>(handle, "a run status")->Message()); });
}

double RunStatusGetProcessingTime(void* handle)
{
    return Guarded([&] { return RequireAs<IRunStatus>(handle, "a run status")->ProcessingTime(); });
}

void ToolBlockGetTools(void* handle, InstanceData* result)
{
    Guarded([&] { Out(result, BlockTools(handle)); });
}

MonoBoolean ToolBlockGetAbortRunOnToolFailure(void* handle)
{
    return Guarded([&]() -> MonoBoolean {
        const TypeInfo* type = nullptr;
        const IObjectPtr block = Require(handle, type);
        const rttr::variant value =
            ReadProperty(block, *type, &TypeInfo::abortRunOnToolFailure, "AbortRunOnToolFailure");
        // The usual case is answered from the stored bool. Other types go through the reflection
        // library's conversion, whose flag tells a real false from a failed conversion.
        if (value.is_type<bool>()) {
            return value.get_value<bool>() ? 1 : 0;
        }
        bool ok = false;
        const bool converted = value.convert<bool>(&ok);
        if (!ok) {
            throw BaseException("The property 'AbortRunOnToolFailure' is not a bool but a '" +
                                value.get_type().get_name().to_string() + "'");
        }
        return converted ? 1 : 0;
    });
}

// Checks of cached wrappers: true when `cached` is live and still stands for what the
// owner now holds. They never raise; false makes the caller read the slow way.

MonoBoolean WeakHostHolds(void* weakHost, void* cached)
{
    if (weakHost == nullptr) {
        return 0;
    }
    try {
        // Holds requires a living object, so the strong reference is kept in a local until the
        // comparison is done. An expired host gives an empty pointer and thereby 0.
        const IObjectPtr object = static_cast<const std::weak_ptr<IObject>*>(weakHost)->lock();
        return object && InstanceRegistry::Instance().Holds(cached, object.get()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The property is read anew at each check, so a block that now returns another collection is
// noticed. Errors from BlockTools, such as a dead handle or a missing property, also end as 0.
MonoBoolean ToolBlockToolsHeld(void* handle, void* cached)
{
    try {
        const IObjectPtr tools = BlockTools(handle);
        return tools && InstanceRegistry::Instance().Holds(cached, tools.get()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// What a lent status stood for, copied out (shared with the managed StatusValues).
struct StatusValues {
    // Order and sizes of the fields are a contract with the managed struct: two 4-byte integers,
    // then three 8-byte fields, 32 bytes in a row. A change here needs the same change there.
    std::int32_t result;
    // 1 when `result` and `time` are filled. It tells a real result of 0 from values that were not
    // read.
    std::int32_t known;
    double time;
    std::int64_t identity;
    // The address of the type's description when its text is shared by all objects of the type; 0
    // when the text was copied out instead.
    std::int64_t typeKey;
};

// Copies a status out into `values` (known stays 0 for an object that is not a status). The
// text is null when the type's text is one for all its objects (then typeKey names it for
// RunStatusTypeText).
void CopyStatus(const IObjectPtr& object, const TypeInfo* type, StatusValues& values, MonoString** message,
                MonoString** text)
{
    // The outputs are cleared before anything is checked, so the early return below leaves `known`
    // at 0 and both strings null.
    values = StatusValues{};
    *message = nullptr;
    *text = nullptr;
    if (!object || type == nullptr || type->runStatus == TypeInfo::None) {
        return;
    }
    const auto* status = type->Cast<IRunStatus>(object.get(), type->runStatus);
    values.known = 1;
    values.result = static_cast<std::int32_t>(status->Result());
    values.time = status->ProcessingTime();
    // The IObject address, as in ObjectIdentity, so a wrapper can still answer for the identity
    // after its status was exchanged.
    values.identity = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object.get()));
    // A text that differs between objects has to be copied now, while `object` still holds the
    // status. A shared text can be fetched later, which spares a managed string for each refresh.
    if (type->constantText.empty()) {
        *text = ToManaged(object->ToString());
    } else {
        // RunStatusTypeText turns this number back into a pointer, so the description has to stay
        // at this address as long as managed code keeps the key.
        values.typeKey = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(type));
    }
    // A known status gets a message that is not null: an empty one uses the runtime's shared empty
    // string without a new allocation. A null message therefore goes with `known` being 0.
    const std::string text8 = status->Message();
    *message = text8.empty() ? mono_string_empty(mono_domain_get()) : ToManaged(text8);
}

// The values of a status that never change, for the wrapper that lends it.
void KnowStatus(const IRunStatus& status, const TypeInfo& type, StatusValues& values)
{
    // For a status that can change, the values stay cleared and `known` stays 0, so a wrapper must
    // not take the zeros for a result. `identity` and `typeKey` are not filled here in either
    // case.
    if (type.immutableRunStatus) {
        values.known = 1;
        values.result = static_cast<std::int32_t>(status.Result());
        values.time = status.ProcessingTime();
    }
}

// True when `cached` still stands for the tool's status. Otherwise what `cached` stood for
// (when it is live) is copied out into the old values, and the tool's current status is
// handed out as `fresh`, its handle taken over already (for a borrowed wrapper) and released
// with the tool's handle: `cached` itself takes the new status when it is live, else a new
// handle does. The status's values come along when they never change.
MonoBoolean ToolRefreshRunStatus(void* handle, void* cached, StatusValues* old, MonoString** oldMessage,
                                 MonoString** oldText, InstanceData* fresh, StatusValues* freshValues)
{
    // Suppose `cached` holds status A. If the tool still has A, the answer is 1 and nothing is
    // copied. If it now has B, the handle of `cached` takes B, A comes back through `previous` and
    // is copied into the old values, `fresh` describes the same handle with B, and the answer is
    // 0. If `cached` is null or not live, a new handle is made for B and the old values stay
    // cleared.
    return Guarded([&]() -> MonoBoolean {
        if (old == nullptr || oldMessage == nullptr || oldText == nullptr || fresh == nullptr ||
            freshValues == nullptr) {
            throw ArgumentNullError{"result"};
        }
        *freshValues = StatusValues{};
        *old = StatusValues{};
        *oldMessage = nullptr;
        *oldText = nullptr;
        // The outputs are already cleared here, so an error from the tool leaves defined values
        // behind. `status` holds the object through all the steps below.
        const IRunStatusPtr status = RequireAs<ITool>(handle, "a tool")->RunStatus();
        // The description is looked up only for an existing status. The uses of `statusType` below
        // are all behind a check that there is one.
        const TypeInfo* const statusType = status ? &Detail::TypeInfoOf(*status) : nullptr;
        if (cached != nullptr && status) {
            IObjectPtr previous;
            const TypeInfo* previousType = nullptr;
            // Comparing and exchanging are one call to the registry, so the decision and the swap
            // concern the same handle in the same state.
            switch (InstanceRegistry::Instance().ExchangeObject(cached, status, *statusType, previous, previousType,
                                                                *fresh)) {
            case InstanceRegistry::Exchange::Unchanged:
                return 1;
            case InstanceRegistry::Exchange::Exchanged:
                // The old status can be read only after the exchange, because that is what hands
                // it out. `previous` keeps it alive for the copy although the handle no longer
                // refers to it.
                try {
                    CopyStatus(previous, previousType, *old, oldMessage, oldText);
                    KnowStatus(*status, *statusType, *freshValues);
                } catch (...) {
                    // The old wrapper keeps its handle: it must find its own status there.
                    IObjectPtr current;
                    // The exchange is undone by a second one with the roles swapped: the handle
                    // gets `previous` back, and the new status lands in `current`, which is
                    // dropped. This call writes into `fresh` too, so `fresh` is cleared after it
                    // and not before.
                    const TypeInfo* currentType = nullptr;
                    InstanceRegistry::Instance().ExchangeObject(cached, previous, *previousType, current, currentType,
                                                                *fresh);
                    *fresh = InstanceData();
                    // Passes on the error that stopped the copying, now that the handle is back in
                    // its former state.
                    throw;
                }
                // The handle is the same as before, so no new child link is set on this path.
                return 0;
            case InstanceRegistry::Exchange::NotLive:
                // Nothing was exchanged and there is no old status to copy. Control goes on to the
                // code below, which makes a new handle.
                break;
            }
        } else if (cached != nullptr) {
            const TypeInfo* type = nullptr;
            CopyStatus(InstanceRegistry::Instance().Take(cached, type), type, *old, oldMessage, oldText);
        }
        *fresh = status ? InstanceRegistry::Instance().WrapTaken(status) : InstanceData();
        // Without a status `fresh` is a default value with no handle, so there is nothing to link
        // or describe, and the answer is still 0.
        if (fresh->instance != nullptr) {
            // The new handle counts as taken over from the start, so no Adopt follows for it. The
            // link to the tool's handle is what frees it when that one is released.
            InstanceRegistry::Instance().SetChild(handle, fresh->instance);
            KnowStatus(*status, *statusType, *freshValues);
        }
        return 0;
    });
}

// 0 when the collection has no item `index`, 1 when `cached` still stands for it, 2 otherwise.
std::int32_t ToolCollectionStep(void* handle, std::int32_t index, void* cached)
{
    // One call answers both whether the item exists and whether its wrapper can be reused, so a
    // loop needs no separate count. With three tools, index 3 gives 0, index 1 with a matching
    // `cached` gives 1, and index 1 with a null `cached` gives 2.
    return Guarded([&]() -> std::int32_t {
        const TypeInfo* type = nullptr;
        const IObjectPtr object = Require(handle, type);
        // The core's collection: its items read in place.
        if (const auto* items =
                type->Cast<const Optira::Implementation::CollectionBase<IToolPtr>>(object.get(), type->toolItems)) {
            // The vector is used by reference and the item as a raw pointer, so no reference count
            // is touched; `object` holds the collection meanwhile.
            const std::vector<IToolPtr>& tools = items->GetDataC();
            // The sign is tested before the cast to an unsigned type, where -1 would turn into a
            // huge number.
            if (index < 0 || static_cast<std::size_t>(index) >= tools.size()) {
                return 0;
            }
            const IObject* const tool = tools[static_cast<std::size_t>(index)].get();
            // A null entry gives 2, not 0: the position exists, and the caller has to read it the
            // slow way.
            return cached != nullptr && tool != nullptr && InstanceRegistry::Instance().Holds(cached, tool) ? 1 : 2;
        }
        // Collections of other types are read through the interface, with the same three answers.
        const auto* tools = type->Cast<ToolList>(object.get(), type->toolList);
        if (tools == nullptr) {
            throw BaseException("The native object is not a tool collection");
        }
        if (index < 0 || index >= tools->Count()) {
            return 0;
        }
        // Answered before Item is called, because without a cached wrapper there is nothing to
        // compare.
        if (cached == nullptr) {
            return 2;
        }
        const IToolPtr tool = tools->Item(index);
        // Holds compares addresses of the IObject part, which can differ from the address of the
        // ITool part, so the pointer is converted first. The local `tool` keeps the item alive
        // during the comparison.
        return tool && InstanceRegistry::Instance().Holds(cached, static_cast<const IObject*>(tool.get())) ? 1 : 2;
    });
}

// Expects a `typeKey` as CopyStatus wrote it in this process. The key 0, which means that no
// shared text exists, gives an empty string.
MonoString* RunStatusTypeText(std::int64_t typeKey)
{
    return Guarded([&] {
        const auto* type = reinterpret_cast<const TypeInfo*>(static_cast<std::intptr_t>(typeKey));
        return ToManaged(type == nullptr ? std::string() : type->constantText);
    });
}

// Unlike ToolCollectionStep, it answers 0 alike for an index out of range, another item and an
// error, so 0 does not tell a loop that the end is reached.
MonoBoolean ToolCollectionItemHeld(void* handle, std::int32_t index, void* cached)
{
    try {
        const auto tools = RequireAs<ToolList>(handle, "a tool collection");
        if (index < 0 || index >= tools->Count()) {
            return 0;
        }
        const IToolPtr tool = tools->Item(index);
        return tool && InstanceRegistry::Instance().Holds(cached, static_cast<const IObject*>(tool.get())) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::int32_t ToolCollectionGetCount(void* handle)
{
    return Guarded([&] { return RequireAs<ToolList>(handle, "a tool collection")->Count(); });
}

// The index is handed to the collection unchanged, so the answer to one out of range is up to its
// Item method.
void ToolCollectionGetItem(void* handle, std::int32_t index, InstanceData* result)
{
    Guarded([&] { Out(result, RequireAs<ToolList>(handle, "a tool collection")->Item(index)); });
}

// Records

rttr::type PointerTypeOf(InstanceTypeTag tag, const IObjectPtr& object, rttr::variant& content)
{
    // Sets `content` to a pointer of exactly the type that is returned. The two have to agree,
    // since RecordCreate passes them to the record side by side as its content and its content
    // type.
    if (tag == InstanceTypeTag::Graphic) {
        content = std::dynamic_pointer_cast<IGraphic>(object);
        return rttr::type::get<IGraphicPtr>();
    }
    if (tag == InstanceTypeTag::Record) {
        content = std::dynamic_pointer_cast<Record>(object);
        return rttr::type::get<RecordPtr>();
    }
    if (tag == InstanceTypeTag::RecordCollection) {
        content = std::dynamic_pointer_cast<RecordCollection>(object);
        return rttr::type::get<Optira::RecordCollectionPtr>();
    }
    if (tag == InstanceTypeTag::RunStatus) {
        content = std::dynamic_pointer_cast<IRunStatus>(object);
        return rttr::type::get<IRunStatusPtr>();
    }
    // Tools are recognized by a cast and not by a tag, after the tags above have been ruled out.
    // What remains is stored as a plain IObject pointer.
    if (IToolPtr tool = std::dynamic_pointer_cast<ITool>(object)) {
        content = tool;
        return rttr::type::get<IToolPtr>();
    }
    content = object;
    return rttr::type::get<IObjectPtr>();
}

// Unlike PointerTypeOf, this checks the object against a type that the caller asked for. An empty
// object passes: `content` then holds a null pointer of that type, which lets a record be declared
// as a graphic without having one yet.
template <class T>
rttr::type CastContent(const IObjectPtr& object, rttr::variant& content, const char* what)
{
    std::shared_ptr<T> cast = std::dynamic_pointer_cast<T>(object);
    if (object && !cast) {
        throw ArgumentError{what};
    }
    content = cast;
    return rttr::type::get<std::shared_ptr<T>>();
}

// `contentKind` says which of the content arguments carries the value, and the others are ignored;
// `contentType` says how the record declares it. The value is fetched first, then contradicting
// pairs are refused, then the type is settled, and last a plain value is converted to it. The
// record is created after all checks, so a refused call leaves none behind.
void RecordCreate(MonoString* key, std::int32_t contentType, std::int32_t usage, MonoBoolean shared,
                  std::int32_t contentKind, void* contentObject, MonoString* contentText, double contentNumber,
                  std::int64_t contentInteger, MonoString* annotation, InstanceData* result)
{
    Guarded([&] {
        if (usage < 0 || usage > 3) {
            throw ArgumentError{"The record usage is not a RecordUsageConstants value"};
        }
        IObjectPtr object;
        rttr::variant content;
        switch (static_cast<ContentKind>(contentKind)) {
        case ContentKind::None:
            break;
        case ContentKind::Object:
            // Require throws for a dead handle, so from here on an empty `object` means that the
            // content is not an object.
            object = Require(contentObject);
            break;
        case ContentKind::String:
            content = FromManaged(contentText);
            break;
        case ContentKind::Double:
            content = contentNumber;
            break;
        case ContentKind::Int32:
            // 32-bit integers travel in the 64-bit argument, so the range is checked before
            // narrowing: 2147483647 passes, while 2147483648 is refused instead of wrapping to a
            // negative number.
            if (contentInteger < std::numeric_limits<std::int32_t>::min() ||
                contentInteger > std::numeric_limits<std::int32_t>::max()) {
                throw ArgumentError{"The record content does not fit a 32-bit integer"};
            }
            content = static_cast<std::int32_t>(contentInteger);
            break;
        case ContentKind::Int64:
            content = contentInteger;
            break;
        case ContentKind::Boolean:
            // Booleans share the integer argument, and a value other than 0 counts as true.
            content = contentInteger != 0;
            break;
        default:
            throw ArgumentError{"Unknown record content kind"};
        }

        // The type of an empty variant, which is an invalid type. It stays so when FromContent
        // comes without a content.
        rttr::type type = rttr::variant().get_type();
        const auto code = static_cast<ContentType>(contentType);
        const bool primitiveCode = code == ContentType::String || code == ContentType::Double ||
                                   code == ContentType::Int32 || code == ContentType::Int64 ||
                                   code == ContentType::Boolean;
        // For example, kind Object with type Double. Without this check the object would be
        // dropped silently, since the primitive cases below do not look at it.
        if (object && primitiveCode) {
            throw ArgumentError{"The record content is an object but its content type is a value type"};
        }
        // The opposite mix, for example kind String with type Graphic. FromContent and Object are
        // left out because they accept a plain value and take over its own type.
        if (!object && content.is_valid() && !primitiveCode && code != ContentType::FromContent &&
            code != ContentType::Object) {
            throw ArgumentError{"The record content is a value but its content type is an object type"};
        }
        switch (code) {
        case ContentType::FromContent:
        case ContentType::Object:
            if (object) {
                type = PointerTypeOf(ClassifyInstance(*object), object, content);
            } else if (content.is_valid()) {
                type = content.get_type();
            } else if (code == ContentType::Object) {
                // Without a content, Object still declares the general object pointer type,
                // whereas FromContent keeps the invalid type.
                type = rttr::type::get<IObjectPtr>();
            }
            break;
        case ContentType::Graphic:
            type = CastContent<IGraphic>(object, content, "The record content is not a graphic");
            break;
        case ContentType::Record:
            type = CastContent<Record>(object, content, "The record content is not a record");
            break;
        case ContentType::Tool:
            type = CastContent<ITool>(object, content, "The record content is not a tool");
            break;
        case ContentType::RunStatus:
            type = CastContent<IRunStatus>(object, content, "The record content is not a run status");
            break;
        case ContentType::String:
            type = rttr::type::get<std::string>();
            break;
        case ContentType::Double:
            type = rttr::type::get<double>();
            break;
        case ContentType::Int32:
            type = rttr::type::get<std::int32_t>();
            break;
        case ContentType::Int64:
            type = rttr::type::get<std::int64_t>();
            break;
        case ContentType::Boolean:
            type = rttr::type::get<bool>();
            break;
        default:
            throw ArgumentError{"Unknown record content type"};
        }
        // Converts only where the two types differ: an Int32 content of 5 with type Double is
        // stored as 5.0, and the text "abc" with type Double is refused. A primitive type without
        // a content skips this, so the record has a declared type and an empty content.
        if (primitiveCode && content.is_valid() && content.get_type() != type) {
            const rttr::type target = type;
            if (!content.convert(target)) {
                throw ArgumentError{"The record content cannot be converted to its content type"};
            }
        }
        Out(result, Record::Create(FromManaged(key), type, static_cast<Optira::RecordUsageConstants>(usage),
                                   shared != 0, std::move(content), FromManaged(annotation)));
    });
}

MonoString* RecordGetKey(void* handle)
{
    return Guarded([&] { return ToManaged(RequireAs<Record>(handle, "a record")->RecordKey()); });
}

// A null key is stored as an empty string, as FromManaged makes no difference between them. The
// annotation and the space name of a graphic behave the same way.
void RecordSetKey(void* handle, MonoString* key)
{
    Guarded([&] { RequireAs<Record>(handle, "a record")->setRecordKey(FromManaged(key)); });
}

MonoString* RecordGetAnnotation(void* handle)
{
    return Guarded([&] { return ToManaged(RequireAs<Record>(handle, "a record")->Annotation()); });
}

void RecordSetAnnotation(void* handle, MonoString* annotation)
{
    Guarded([&] { RequireAs<Record>(handle, "a record")->setAnnotation(FromManaged(annotation)); });
}

std::int32_t RecordGetUsage(void* handle)
{
    return Guarded([&] { return static_cast<std::int32_t>(RequireAs<Record>(handle, "a record")->Usage()); });
}

MonoBoolean RecordGetContentShared(void* handle)
{
    return Guarded([&]() -> MonoBoolean { return RequireAs<Record>(handle, "a record")->ContentShared() ? 1 : 0; });
}

// A record whose content type is invalid, as RecordCreate makes it for FromContent without a
// content, gives an empty name.
MonoString* RecordGetContentTypeName(void* handle)
{
    return Guarded([&] {
        const rttr::type type = RequireAs<Record>(handle, "a record")->ContentType();
        return ToManaged(type.is_valid() ? type.get_name().to_string() : std::string());
    });
}

// Compares for exact equality with each listed type and joins the results with "or", so derived or
// convertible types do not count.
template <class... T>
bool IsOneOf(const rttr::type& type)
{
    return ((type == rttr::type::get<T>()) || ...);
}

// Tells managed code which getter fits the content. The plain types are compared first, and the
// longer search for an object pointer comes last.
ContentKind KindOf(const rttr::variant& content)
{
    if (!content.is_valid()) {
        return ContentKind::None;
    }
    const rttr::type type = content.get_type();
    if (type == rttr::type::get<std::string>()) {
        return ContentKind::String;
    }
    if (type == rttr::type::get<bool>()) {
        return ContentKind::Boolean;
    }
    // A float fits into a double without loss, so both are read through RecordGetContentNumber.
    if (IsOneOf<double, float>(type)) {
        return ContentKind::Double;
    }
    // These types all fit into 32 signed bits; the largest std::uint16_t, for example, is 65535.
    if (IsOneOf<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t>(type)) {
        return ContentKind::Int32;
    }
    // std::uint32_t belongs here because its maximum of 4294967295 exceeds a signed 32-bit
    // integer.
    if (IsOneOf<std::uint32_t, std::int64_t, std::uint64_t>(type)) {
        return ContentKind::Int64;
    }
    if (ObjectFromVariant(content)) {
        return ContentKind::Object;
    }
    // ObjectFromVariant is also empty for a null pointer, so this separates a missing object from
    // a content that these calls cannot hand over as a value or an object.
    return Optira::RttrUtils::VariantNull(content) ? ContentKind::None : ContentKind::Other;
}

std::int32_t RecordGetContentKind(void* handle)
{
    return Guarded([&] {
        return static_cast<std::int32_t>(KindOf(RequireAs<Record>(handle, "a record")->Content()));
    });
}

// The content as text: strings as they are, other values by their reflected conversion.
MonoString* RecordGetContentText(void* handle)
{
    return Guarded([&] {
        const rttr::variant& content = RequireAs<Record>(handle, "a record")->Content();
        if (content.is_type<std::string>()) {
            return ToManaged(content.get_value<std::string>());
        }
        // `ok` stays false for an empty content and for one without a text form. Both give the
        // type name in angle brackets instead of an error, while a content whose text is really
        // empty gives "".
        bool ok = false;
        const std::string text = content.is_valid() ? content.to_string(&ok) : std::string();
        return ToManaged(ok ? text : "<" + content.get_type().get_name().to_string() + ">");
    });
}

double RecordGetContentNumber(void* handle)
{
    return Guarded([&] {
        bool ok = false;
        // The flag is needed because a failed conversion also returns a number, which could pass
        // for a real content.
        const double number = RequireAs<Record>(handle, "a record")->Content().to_double(&ok);
        if (!ok) {
            throw BaseException("The record content is not a number");
        }
        return number;
    });
}

std::int64_t RecordGetContentInteger(void* handle)
{
    return Guarded([&] {
        // `content` refers into the record, so the record is held in a local until the last read.
        const RecordPtr record = RequireAs<Record>(handle, "a record");
        const rttr::variant& content = record->Content();
        // A bool is answered directly as 0 or 1, matching RecordCreate, which takes booleans
        // through the integer argument.
        if (content.is_type<bool>()) {
            return static_cast<std::int64_t>(content.get_value<bool>() ? 1 : 0);
        }
        bool ok = false;
        const std::int64_t number = content.to_int64(&ok);
        if (!ok) {
            throw BaseException("The record content is not an integer");
        }
        return number;
    });
}

// A content that is no object is not an error here: Out then gets an empty pointer.
void RecordGetContentObject(void* handle, InstanceData* result)
{
    Guarded([&] { Out(result, ObjectFromVariant(RequireAs<Record>(handle, "a record")->Content())); });
}

void RecordGetSubRecords(void* handle, InstanceData* result)
{
    Guarded([&] { Out(result, RequireAs<Record>(handle, "a record")->SubRecords()); });
}

// Goes through the general collection interface, so other collections of records work as well as
// RecordCollection.
std::int32_t RecordCollectionGetCount(void* handle)
{
    return Guarded([&] { return RequireAs<RecordList>(handle, "a record collection")->Count(); });
}

void RecordCollectionGetItem(void* handle, std::int32_t index, InstanceData* result)
{
    Guarded([&] { Out(result, RequireAs<RecordList>(handle, "a record collection")->Item(index)); });
}

void RecordCollectionAdd(void* handle, void* recordHandle)
{
    Guarded([&] {
        // Both handles are resolved before Add is entered, so a dead handle or an object that is
        // not a record leaves the collection unchanged.
        const auto records = RequireAs<RecordList>(handle, "a record collection");
        records->Add(RequireAs<Record>(recordHandle, "a record"));
    });
}

// Graphics

MonoString* GraphicGetText(void* handle)
{
    return Guarded([&] { return ToManaged(RequireAs<IGraphic>(handle, "a graphic")->GraphicText()); });
}

MonoString* GraphicGetSelectedSpaceName(void* handle)
{
    return Guarded([&] { return ToManaged(RequireAs<IGraphic>(handle, "a graphic")->SelectedSpaceName()); });
}

void GraphicSetSelectedSpaceName(void* handle, MonoString* name)
{
    // The name is converted before the setter is entered and is not checked here against existing
    // spaces.
    Guarded([&] { RequireAs<IGraphic>(handle, "a graphic")->setSelectedSpaceName(FromManaged(name)); });
}

struct InternalCall {
    // Has the form "Namespace.Class::Method" without a parameter list, so the entry does not tell
    // overloads of a managed method apart.
    const char* method;
    const void* function;
};

// Builds the managed name and the function address from one token, so the C++ function must have
// exactly the name of the managed method. An overloaded function would not work, as &name could
// not choose between the overloads.
#define ZORVEX_INTEROP_CALL(name) InternalCall{"Zorvex.Plix.Interop.InteropMethods::" #name, reinterpret_cast<const void*>(&name)}

// Each native method declared on the managed side needs an entry here; a missing one shows up only
// when managed code first calls it. The casts drop the signatures, so neither the compiler nor the
// runtime notices when the parameters of a function and its managed declaration drift apart. The
// order of the entries does not matter.
const InternalCall InternalCalls[] = {
    ZORVEX_INTEROP_CALL(InteropVersion),
    ZORVEX_INTEROP_CALL(WrapWeakInstanceNative),
    ZORVEX_INTEROP_CALL(AssignNativeStringNative),
    ZORVEX_INTEROP_CALL(AdoptInstance),
    ZORVEX_INTEROP_CALL(ReleaseInstance),
    ZORVEX_INTEROP_CALL(DiscardInstanceNative),
    ZORVEX_INTEROP_CALL(ObjectToString),
    ZORVEX_INTEROP_CALL(ObjectIdentity),
    ZORVEX_INTEROP_CALL(ToolGetName),
    ZORVEX_INTEROP_CALL(ToolGetEnabled),
    ZORVEX_INTEROP_CALL(ToolRun),
    ZORVEX_INTEROP_CALL(ToolGetRunStatus),
    ZORVEX_INTEROP_CALL(RunStatusGetResult),
    ZORVEX_INTEROP_CALL(RunStatusGetMessage),
    ZORVEX_INTEROP_CALL(RunStatusGetProcessingTime),
    ZORVEX_INTEROP_CALL(ToolBlockGetTools),
    ZORVEX_INTEROP_CALL(ToolBlockGetAbortRunOnToolFailure),
    ZORVEX_INTEROP_CALL(ToolCollectionGetCount),
    ZORVEX_INTEROP_CALL(ToolCollectionGetItem),
    ZORVEX_INTEROP_CALL(WeakHostHolds),
    ZORVEX_INTEROP_CALL(ToolRefreshRunStatus),
    ZORVEX_INTEROP_CALL(ToolCollectionStep),
    ZORVEX_INTEROP_CALL(RunStatusTypeText),
    ZORVEX_INTEROP_CALL(TieToHost),
    ZORVEX_INTEROP_CALL(ToolBlockToolsHeld),
    ZORVEX_INTEROP_CALL(ToolCollectionItemHeld),
    ZORVEX_INTEROP_CALL(RecordCreate),
    ZORVEX_INTEROP_CALL(RecordGetKey),
    ZORVEX_INTEROP_CALL(RecordSetKey),
    ZORVEX_INTEROP_CALL(RecordGetAnnotation),
    ZORVEX_INTEROP_CALL(RecordSetAnnotation),
    ZORVEX_INTEROP_CALL(RecordGetUsage),
    ZORVEX_INTEROP_CALL(RecordGetContentShared),
    ZORVEX_INTEROP_CALL(RecordGetContentTypeName),
    ZORVEX_INTEROP_CALL(RecordGetContentKind),
    ZORVEX_INTEROP_CALL(RecordGetContentText),
    ZORVEX_INTEROP_CALL(RecordGetContentNumber),
    ZORVEX_INTEROP_CALL(RecordGetContentInteger),
    ZORVEX_INTEROP_CALL(RecordGetContentObject),
    ZORVEX_INTEROP_CALL(RecordGetSubRecords),
    ZORVEX_INTEROP_CALL(RecordCollectionGetCount),
    ZORVEX_INTEROP_CALL(RecordCollectionGetItem),
    ZORVEX_INTEROP_CALL(RecordCollectionAdd),
    ZORVEX_INTEROP_CALL(GraphicGetText),
    ZORVEX_INTEROP_CALL(GraphicGetSelectedSpaceName),
    ZORVEX_INTEROP_CALL(GraphicSetSelectedSpaceName),
};

#undef ZORVEX_INTEROP_CALL

// Lets one thread at a time walk the table; `registered` can be read without it.
std::mutex registrationMutex;
std::atomic<bool> registered{false};

} // namespace

// Can be called repeatedly and from several threads. The first check avoids the lock once the work
// is done; the second, under the lock, stops a thread that waited while another one registered the
// calls.
void RegisterInteropInternalCalls()
{
    if (registered.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(registrationMutex);
    // Relaxed order is enough here, because the mutex already makes the other thread's writes
    // visible.
    if (registered.load(std::memory_order_relaxed)) {
        return;
    }
    for (const InternalCall& call : InternalCalls) {
        Scripting::ClrRuntime::RegisterInternalCall(call.method, call.function);
    }
    // Set after the whole loop, so a thread that reads true through an acquire load can rely on
    // the complete table. If a registration throws, the flag stays false and the next call goes
    // through the table again from the start.
    registered.store(true, std::memory_order_release);
}

void EnsureInteropRegistered()
{
    // Once the calls are registered, what is left to do is attaching the calling thread, which is
    // needed for each thread that enters the runtime.
    if (registered.load(std::memory_order_acquire)) {
        Scripting::ClrRuntime::AttachCurrentThread();
        return;
    }
    // The runtime is brought up before the calls are added to it. Threads that arrive together may
    // both get here, and the lock in RegisterInteropInternalCalls sorts them out.
    Scripting::ClrRuntime::EnsureRuntime();
    RegisterInteropInternalCalls();
}

bool InteropRegistered() noexcept { return registered.load(std::memory_order_acquire); }

} // namespace Zorvex::Plix::Interop

// The C entry point: exceptions must not leave it, so a failure becomes -1 and its reason is
// dropped, while 0 means registered, also when that had happened before. Unlike
// EnsureInteropRegistered, it neither starts the runtime nor attaches the thread.
extern "C" int ZorvexPlixInteropRegister(void) noexcept
{
    try {
        Zorvex::Plix::Interop::RegisterInteropInternalCalls();
        return 0;
    } catch (...) {
        return -1;
    }
}
