/*
 * Gives a tool's inputs and outputs a typed value and a way to find their surroundings. A pin in
 * Value mode stores its value itself, while one in Property mode stores nothing and reads or
 * writes the property of its tool that the path names. Values come in through setValue or
 * LoadState, and both use ConvertValue to bring them to the pin's type. Owner, direction and link
 * manager are not stored but found by walking up the parents, so they follow the pin when it
 * moves.
 */
#include <optira/Core/ToolPin.hpp>

#include <utility>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPinCollection.hpp>

#include "ToolsDetail.hpp"

namespace Zorvex::Optira::Implementation {
namespace {

// Looked up at first use rather than as a global, so it does not depend on the order in which
// static objects are initialized.
const rttr::type& VariantType()
{
    static const rttr::type type = rttr::type::get<rttr::variant>();
    return type;
}

const rttr::type& StringType()
{
    static const rttr::type type = rttr::type::get<std::string>();
    return type;
}

const rttr::type& ObjectPointerType()
{
    static const rttr::type type = rttr::type::get<IObjectPtr>();
    return type;
}

// Enumerations count as numbers here, although CheckTypeCompatibilty does not treat them so.
bool IsNumber(const rttr::type& type) { return type.is_arithmetic() || type.is_enumeration(); }

bool IsPointerLike(const rttr::type& type) { return type.is_wrapper() || type.is_pointer(); }

// `value` converted to exactly `target` by the reflection library.
bool ReflectedConvert(const rttr::variant& value, const rttr::type& target, rttr::variant& converted)
{
    // Conversion works in place, so it is done on a copy and `converted` is only written on
    // success.
    rttr::variant copy = value;
    if (!copy.can_convert(target) || !copy.convert(target) || copy.get_type() != target) {
        return false;
    }
    converted = std::move(copy);
    return true;
}

// A pin's value before anything is set: zero for numbers, the empty text,
// nothing for other types.
rttr::variant DefaultValue(const rttr::type& type)
{
    if (type.is_arithmetic()) {
        // The int zero is converted to the pin's own type, since SameValue treats values of
        // different types as different; a double pin therefore starts with 0.0, not with int 0.
        rttr::variant zero = 0;
        rttr::variant converted;
        return ReflectedConvert(zero, type, converted) ? converted : zero;
    }
    if (type == StringType()) {
        return std::string();
    }
    return rttr::variant();
}

std::string TypeNameOf(const rttr::variant& value) { return value.get_type().get_name().to_string(); }

// The return value only says whether T was the right type; the answer to the comparison is in
// `same`.
template <typename T>
bool SameValueAs(const rttr::variant& left, const rttr::variant& right, const rttr::type& type, bool& same)
{
    if (type != rttr::type::get<T>()) {
        return false;
    }
    // For double a NaN differs even from itself, so setting NaN again counts as a change.
    same = left.get_value<T>() == right.get_value<T>();
    return true;
}

// Equality of two values of one type; the common pin types are compared
// directly, the others by RttrUtils::VariantEqual.
bool SameValue(const rttr::variant& left, const rttr::variant& right)
{
    const rttr::type type = left.get_type();
    if (type != right.get_type()) {
        return false;
    }
    bool same = false;
    if (SameValueAs<double>(left, right, type, same) || SameValueAs<int>(left, right, type, same) ||
        SameValueAs<bool>(left, right, type, same) || SameValueAs<std::string>(left, right, type, same)) {
        return same;
    }
    return RttrUtils::VariantEqual(left, right);
}

} // namespace

ToolPin::ToolPin() = default;

ToolPin::ToolPin(ForLoading) : TrackedItemBase(ForLoading{}) {}

// An empty path means the name. Type and mode are checked before the default value is made, which
// needs the type. A Property pin leaves value_ empty.
ToolPin::ToolPin(const std::string& name, Meta::TypeMetaPtr type, PinModeConstants mode, const std::string& path)
    : TrackedItemBase(name), path_(path.empty() ? name : path), mode_(mode), type_(std::move(type))
{
    if (!type_) {
        throw ArgumentNullException(ToolsDetail::Format1(Strings::IDS_Zor_InvalidArgNull_1, "type"));
    }
    if (mode_ != PinModeConstants::Value && mode_ != PinModeConstants::Property) {
        throw ArgumentOutOfRangeException("mode");
    }
    if (mode_ == PinModeConstants::Value) {
        value_ = DefaultValue(type_->Type());
    }
}

ToolPin::~ToolPin() = default;

ToolPinPtr ToolPin::Create(const std::string& name, const rttr::type& type, PinModeConstants mode,
                           const std::string& path)
{
    return std::make_shared<ToolPin>(name, Meta::TypeMeta::FromType(type), mode, path);
}

std::shared_ptr<ToolPin> ToolPin::shared_from_this()
{
    return std::dynamic_pointer_cast<ToolPin>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ToolPin> ToolPin::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ToolPin>(ShareableBase::shared_from_this());
}

ToolPinTrackingCollectionPtr ToolPin::GetPinCollection() const
{
    return std::dynamic_pointer_cast<ToolPinTrackingCollection>(Parent());
}

// Goes from the pin to its collection and on to that collection's parent; null when either step is
// missing.
IToolPtr ToolPin::GetToolOwner() const
{
    const ToolPinTrackingCollectionPtr pins = GetPinCollection();
    return pins ? std::dynamic_pointer_cast<ITool>(pins->Parent()) : IToolPtr();
}

// Climbs from the pin over its tool to the collection holding that tool. A missing step anywhere
// gives null, which simply means the pin is not inside a link manager.
ILinkManagerPtr ToolPin::GetContainerAsILinkManager() const
{
    const IToolPtr owner = GetToolOwner();
    if (!owner) {
        return ILinkManagerPtr();
    }
    const auto tools = std::dynamic_pointer_cast<ToolTrackingCollection>(owner->Parent());
    return tools ? tools->LinkManager() : ILinkManagerPtr();
}

// The direction is decided by whether the tool's input collection is the very object that holds
// this pin. A pin without a tool is neither input nor output.
bool ToolPin::IsInput() const
{
    const ToolPinTrackingCollectionPtr pins = GetPinCollection();
    if (!pins) {
        return false;
    }
    const auto owner = std::dynamic_pointer_cast<ITool>(pins->Parent());
    return owner && owner->Inputs() == pins;
}

bool ToolPin::IsOutput() const
{
    const ToolPinTrackingCollectionPtr pins = GetPinCollection();
    if (!pins) {
        return false;
    }
    const auto owner = std::dynamic_pointer_cast<ITool>(pins->Parent());
    return owner && owner->Outputs() == pins;
}

void ToolPin::setPath(const std::string& path)
{
    // An empty path goes back to the name as it is now.
    const std::string newPath = path.empty() ? Name() : path;
    if (newPath == path_) {
        return;
    }
    path_ = newPath;
    OnChanged_(SfPath);
}

// A Property pin asks its tool afresh on each call, so it needs an owner; a Value pin works
// without one.
rttr::variant ToolPin::Value() const
{
    if (mode_ == PinModeConstants::Value) {
        return value_;
    }
    const IToolPtr owner = GetToolOwner();
    if (!owner) {
        throw InvalidOperationException("The pin " + Name() + " reads a property of its tool but has no tool");
    }
    return PropertyWatcher::GetPropertyValue(*owner, path_);
}

// Converts first and touches the pin or the tool only afterwards, so a value that does not fit
// changes nothing. On a double pin, int 3 is stored as 3.0.
void ToolPin::setValue(const rttr::variant& value)
{
    if (!type_) {
        throw InvalidOperationException("The pin " + Name() + " has no type");
    }
    const rttr::type& target = type_->Type();
    rttr::variant converted;
    if (!ConvertValue(value, target, converted)) {
        throw InvalidCastException("Cannot convert a value of type " + TypeNameOf(value) + " to the type " +
                                   type_->Name() + " of pin " + Name());
    }
    if (mode_ == PinModeConstants::Property) {
        const IToolPtr owner = GetToolOwner();
        if (!owner) {
            throw InvalidOperationException("The pin " + Name() + " writes a property of its tool but has no tool");
        }
        // An empty `converted` after a successful conversion stands for a null input.
        if (!converted.is_valid()) {
            // An empty pointer goes to the property as given; nothing at all cannot be written.
            if (!value.is_valid()) {
                throw InvalidCastException("Cannot write an empty value through pin " + Name());
            }
            converted = value;
        }
        PropertyWatcher::SetPropertyValue(*owner, path_, converted);
        // Raised after each write, even one that brings the same value, unlike in Value mode where
        // an equal value is dropped.
        OnChanged_(SfValue);
        return;
    }
    // Null resets the pin to its start value: 0 for a number, empty text for a string.
    if (!converted.is_valid()) {
        converted = DefaultValue(target);
    }
    if (SameValue(converted, value_)) {
        return;
    }
    value_ = std::move(converted);
    OnChanged_(SfValue);
}

// Returns whether `value` fits `target`. Null fits every type and leaves `converted` empty, so a
// caller has to decide itself what empty means.
bool ToolPin::ConvertValue(const rttr::variant& value, const rttr::type& target, rttr::variant& converted)
{
    if (!value.is_valid() || RttrUtils::VariantNull(value)) {
        converted = rttr::variant();
        return true;
    }
    const rttr::type source = value.get_type();
    if (target == VariantType() || source == target) {
        converted = value;
        return true;
    }
    // Text is never parsed: "12" does not fit an int pin.
    if (IsNumber(target)) {
        return IsNumber(source) && ReflectedConvert(value, target, converted);
    }
    // Text to text was accepted above, so what arrives here would mix text with another type.
    if (target == StringType() || source == StringType()) {
        return false;
    }
    if (IsPointerLike(target)) {
        if (!IsPointerLike(source)) {
            return false;
        }
        // A pointer cast can succeed and still yield null when the object is of another class. As
        // `value` is known not to be null, a null result counts as a failure.
        rttr::variant direct;
        if (ReflectedConvert(value, target, direct) && !RttrUtils::VariantNull(direct)) {
            converted = std::move(direct);
            return true;
        }
        // Through the root interface: every framework pointer converts to and from it.
        rttr::variant object = value;
        if (source != ObjectPointerType() && !ReflectedConvert(value, ObjectPointerType(), object)) {
            return false;
        }
        rttr::variant viaObject;
        if (ReflectedConvert(object, target, viaObject) && !RttrUtils::VariantNull(viaObject)) {
            converted = std::move(viaObject);
            return true;
        }
        return false;
    }
    return ReflectedConvert(value, target, converted);
}

// Judges by declared types alone, without a value. int to double passes and text to int does not,
// while a destination of variant takes everything. ConvertValue is wider, as it can look at the
// actual object.
bool ToolPin::CheckTypeCompatibilty(const Meta::TypeMetaPtr& source, const Meta::TypeMetaPtr& destination)
{
    if (!source || !destination) {
        return false;
    }
    const rttr::type& from = source->Type();
    const rttr::type& to = destination->Type();
    if (!from.is_valid() || !to.is_valid()) {
        return false;
    }
    if (from == to || to == VariantType()) {
        return true;
    }
    if (from.is_arithmetic() && to.is_arithmetic()) {
        return true;
    }
    if (from == StringType() || to == StringType()) {
        return false;
    }
    if (from.is_wrapper() && to.is_wrapper()) {
        // The wrapped type is a pointer; the raw type strips it so that classes are compared. Only
        // derived to base passes, because the reverse depends on the object present at run time.
        const rttr::type fromClass = from.get_wrapped_type().get_raw_type();
        const rttr::type toClass = to.get_wrapped_type().get_raw_type();
        return fromClass.is_class() && toClass.is_class() && fromClass.is_derived_from(toClass);
    }
    return false;
}

// Restores type, mode and value from their stored form and raises no change event. The mode is
// checked as an integer before the cast, and the type has to be registered under the stored name.
void ToolPin::LoadState(const std::string& typeName, std::int32_t mode, const rttr::variant& value)
{
    if (mode != static_cast<std::int32_t>(PinModeConstants::Value) &&
        mode != static_cast<std::int32_t>(PinModeConstants::Property)) {
        throw SerializationException("ToolPin::serialize(): pin mode " + std::to_string(mode) + " is not valid");
    }
    const rttr::type type = rttr::type::get_by_name(typeName);
    if (!type.is_valid()) {
        throw SerializationException("ToolPin::serialize(): the pin type \"" + typeName + "\" is not registered");
    }
    mode_ = static_cast<PinModeConstants>(mode);
    type_ = Meta::TypeMeta::FromType(type);
    // The value belongs to the tool's property, so a stored one is ignored.
    if (mode_ != PinModeConstants::Value) {
        value_ = rttr::variant();
        return;
    }
    // Handled before ConvertValue, which would accept null and leave a Value pin empty instead of
    // at its default.
    if (RttrUtils::VariantNull(value)) {
        value_ = DefaultValue(type);
        return;
    }
    rttr::variant converted;
    if (!ConvertValue(value, type, converted)) {
        throw SerializationException("ToolPin::serialize(): a stored value of type " + TypeNameOf(value) +
                                     " does not fit the pin type " + typeName);
    }
    value_ = std::move(converted);
}

} // namespace Zorvex::Optira::Implementation
