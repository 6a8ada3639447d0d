/*
 * Stores and restores the subject of a binding, an object held in a variant under one of several
 * pointer types, and finds the tool or pin collection behind it. SaveSubject writes a kind byte
 * and then the pointer; LoadSubject switches on that byte and rebuilds a variant, so the two must
 * change together. Pointer types without a kind of their own go through ToObject, which reduces
 * them to IObjectPtr.
 */
#include "BindingSubject.hpp"

#include <cstdint>

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolPinCollection.hpp>

namespace Zorvex::Optira::BindingDetail {

using Implementation::ToolBase;
using Implementation::ToolBasePtr;
using Implementation::ToolPinTrackingCollection;
using Implementation::ToolPinTrackingCollectionPtr;

namespace {

// These numbers are the stored bytes: renumbering one would make existing archives load as another
// kind.
enum SubjectKind : std::uint8_t {
    kNone = 0,
    kTool = 1,       // IToolPtr
    kToolBase = 2,   // ToolBasePtr, stored as IToolPtr
    kPins = 3,       // ToolPinTrackingCollectionPtr
    kObject = 4,     // IObjectPtr
    kConverted = 5,  // another pointer type: its type name, then the object as IObjectPtr
};

IObjectPtr ToObject(const rttr::variant& subject)
{
    if (subject.is_type<IObjectPtr>()) {
        return subject.get_value<IObjectPtr>();
    }
    const rttr::type target = rttr::type::get<IObjectPtr>();
    if (subject.can_convert(target)) {
        // convert changes the variant in place, so it works on a copy and the caller's subject
        // keeps its type.
        rttr::variant copy = subject;
        if (copy.convert(target) && copy.is_type<IObjectPtr>()) {
            return copy.get_value<IObjectPtr>();
        }
    }
    return IObjectPtr();
}

// A subject kind other than kNone is stored only for an object: an empty
// pointer would later be bound as a null reference.
template <class Pointer>
const Pointer& Present(const Pointer& pointer)
{
    if (!pointer) {
        throw SerializationException("A stored binding subject is an empty pointer");
    }
    return pointer;
}

} // namespace

// Started at depth 0 it opens at most four wrappers; whatever remains after that is returned as it
// is.
rttr::instance Unwrap(const rttr::instance& instance, int depth)
{
    if (depth < 4 && instance.is_valid() && instance.get_type().get_raw_type().is_wrapper()) {
        return Unwrap(instance.get_wrapped_instance(), depth + 1);
    }
    return instance;
}

rttr::instance ObjectInstance(const rttr::variant& subject) { return Unwrap(rttr::instance(subject), 0); }

Subject ResolveSubject(const rttr::variant& subject)
{
    Subject result;
    if (!subject.is_valid()) {
        return result;
    }
    if (subject.is_type<IToolPtr>()) {
        result.tool = subject.get_value<IToolPtr>();
    } else if (subject.is_type<ToolBasePtr>()) {
        result.tool = subject.get_value<ToolBasePtr>();
    } else if (subject.is_type<ToolPinTrackingCollectionPtr>()) {
        // The exact pointer types are tested first; others are reduced to an object and cast at
        // run time. Pins are tried when the object is no tool, so both members are never set
        // together.
        result.pins = subject.get_value<ToolPinTrackingCollectionPtr>();
    } else if (const IObjectPtr object = ToObject(subject)) {
        result.tool = std::dynamic_pointer_cast<ITool>(object);
        if (!result.tool) {
            result.pins = std::dynamic_pointer_cast<ToolPinTrackingCollection>(object);
        }
    }
    return result;
}

void SaveSubject(cereal::PortableBinaryOutputArchive& ar, const rttr::variant& subject)
{
    // Tested first because the branches below write kinds whose pointer must not be empty on
    // loading.
    if (RttrUtils::VariantNull(subject)) {
        ar(static_cast<std::uint8_t>(kNone));
    } else if (subject.is_type<IToolPtr>()) {
        ar(static_cast<std::uint8_t>(kTool));
        ar(subject.get_value<IToolPtr>());
    } else if (subject.is_type<ToolBasePtr>()) {
        ar(static_cast<std::uint8_t>(kToolBase));
        ar(IToolPtr(subject.get_value<ToolBasePtr>()));
    } else if (subject.is_type<ToolPinTrackingCollectionPtr>()) {
        ar(static_cast<std::uint8_t>(kPins));
        ar(subject.get_value<ToolPinTrackingCollectionPtr>());
    } else if (subject.is_type<IObjectPtr>()) {
        ar(static_cast<std::uint8_t>(kObject));
        ar(subject.get_value<IObjectPtr>());
    } else if (const IObjectPtr object = ToObject(subject)) {
        ar(static_cast<std::uint8_t>(kConverted));
        // The name goes before the object, the order in which LoadSubject reads them.
        Archive::String(ar, subject.get_type().get_name().to_string());
        ar(object);
    } else {
        throw SerializationException("A binding subject of type " + subject.get_type().get_name().to_string() +
                                     " cannot be stored");
    }
}

// The subject is assigned after its pointer has been read and checked, so an exception leaves the
// caller's variant unchanged.
void LoadSubject(cereal::PortableBinaryInputArchive& ar, rttr::variant& subject)
{
    std::uint8_t kind = kNone;
    ar(kind);
    switch (kind) {
    case kNone:
        subject = rttr::variant();
        return;
    case kTool: {
        IToolPtr tool;
        ar(tool);
        subject = Present(tool);
        return;
    }
    case kToolBase: {
        IToolPtr tool;
        ar(tool);
        // The inner check refuses an empty stored pointer, the outer one a tool that is not a
        // ToolBase, for which the cast gives null.
        subject = Present(std::dynamic_pointer_cast<ToolBase>(Present(tool)));
        return;
    }
    case kPins: {
        ToolPinTrackingCollectionPtr pins;
        ar(pins);
        subject = Present(pins);
        return;
    }
    case kObject: {
        IObjectPtr object;
        ar(object);
        subject = Present(object);
        return;
    }
    case kConverted: {
        std::string typeName;
        Archive::LoadString(ar, typeName);
        IObjectPtr object;
        ar(object);
        rttr::variant value = Present(object);
        const rttr::type type = rttr::type::get_by_name(typeName);
        // If the type name is unknown here or the conversion fails, the subject stays an
        // IObjectPtr: the object is kept, though not its original pointer type.
        if (type.is_valid() && value.can_convert(type)) {
            rttr::variant converted = value;
            if (converted.convert(type)) {
                value = converted;
            }
        }
        subject = value;
        return;
    }
    default:
        throw SerializationException("Unknown kind " + std::to_string(kind) + " of a stored binding subject");
    }
}

// A tool named "Adder" with path "Value" gives "Adder.Value"; a pin collection or an empty subject
// gives the path alone.
std::string Describe(const rttr::variant& subject, const std::string& path)
{
    const Subject resolved = ResolveSubject(subject);
    if (resolved.tool) {
        return resolved.tool->Name() + "." + path;
    }
    return path;
}

} // namespace Zorvex::Optira::BindingDetail
