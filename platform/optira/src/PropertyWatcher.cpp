/*
 * Reads and writes properties through dotted paths using rttr, and lets a watcher follow one such
 * path on a subject. When the subject raises its change event, the watcher reads the path again
 * and raises its own event only if the value or the read error differs from before. The static
 * accessors throw on failure, while the watcher stores the failure as part of its state. The
 * watcher listens to the subject alone, so a change deeper in the path is noticed only when the
 * subject reports it or Refresh is called.
 */
#include <optira/Core/PropertyWatcher.hpp>

#include <utility>
#include <vector>

#include <rttr/instance.h>
#include <rttr/property.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/RttrUtils.hpp>

#include "BindingSubject.hpp"

namespace Zorvex::Optira {

namespace {

// "a.b" gives "a" and "b". An empty segment is an error, so ".a", "a..b" and "a." all throw; in
// the last case the final search starts at the end of the string and yields an empty piece.
std::vector<std::string> SplitPath(const std::string& path)
{
    if (path.empty()) {
        throw InvalidOperationException("Cannot access a property value because no path was supplied");
    }
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = path.find('.', start);
        segments.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (segments.back().empty()) {
            throw InvalidOperationException("The property path \"" + path + "\" is not valid");
        }
        if (dot == std::string::npos) {
            return segments;
        }
        start = dot + 1;
    }
}

rttr::instance Unwrapped(const rttr::instance& instance) { return BindingDetail::Unwrap(instance); }

rttr::property FindProperty(const rttr::instance& object, const std::string& segment, const std::string& path)
{
    if (!object.is_valid()) {
        throw InvalidOperationException("Cannot access " + path + " because no subject was supplied");
    }
    // Lookup uses the most derived class, so properties that a base-class reference would not
    // reveal are found too. The full path is passed along only for error messages.
    const rttr::type type = object.get_derived_type().get_raw_type();
    const rttr::property property = type.get_property(segment);
    if (!property.is_valid()) {
        throw InvalidOperationException("Unable to access " + path + " because property name " + segment +
                                        " is invalid");
    }
    return property;
}

rttr::variant ReadProperty(const rttr::property& property, const rttr::instance& object, const std::string& path)
{
    rttr::variant value = property.get_value(object);
    if (!value.is_valid()) {
        throw InvalidOperationException("Unable to read " + path);
    }
    return value;
}

// Recursion, not a loop, walks the path, because each level must keep its own variant while deeper
// levels look inside it. propertyType may be null; otherwise it receives the declared type of the
// last property, and only after that property was read successfully.
rttr::variant GetPathFrom(const rttr::instance& here, const std::vector<std::string>& segments, std::size_t index,
                          const std::string& path, rttr::type* propertyType)
{
    const rttr::property property = FindProperty(here, segments[index], path);
    rttr::variant value = ReadProperty(property, here, path);
    if (index + 1 == segments.size()) {
        if (propertyType != nullptr) {
            *propertyType = property.get_type();
        }
        return value;
    }
    if (RttrUtils::VariantNull(value)) {
        throw InvalidOperationException("Cannot access " + path + " because " + segments[index] + " is null");
    }
    // `value` stays alive while the instance points into it.
    return GetPathFrom(Unwrapped(rttr::instance(value)), segments, index + 1, path, propertyType);
}

rttr::variant GetPath(const rttr::instance& root, const std::string& path, rttr::type* propertyType)
{
    return GetPathFrom(Unwrapped(root), SplitPath(path), 0, path, propertyType);
}

// Writes the last segment and, on the way back, stores changed copies into their owners. The value
// may be converted in place, which is why the public setters take it by value.
void SetPath(const rttr::instance& here, const std::vector<std::string>& segments, std::size_t index,
             rttr::variant& value, const std::string& path)
{
    const rttr::property property = FindProperty(here, segments[index], path);
    if (index + 1 == segments.size()) {
        if (property.is_readonly()) {
            throw InvalidOperationException("Unable to set " + path + " because it is read-only");
        }
        const rttr::type target = property.get_type();
        // Conversion is tried only when the types differ, so a value that already has the exact
        // type is passed on untouched.
        if (value.get_type() != target) {
            if (!value.can_convert(target) || !value.convert(target)) {
                throw InvalidCastException("Cannot convert a value of type " + value.get_type().get_name().to_string() +
                                           " to " + target.get_name().to_string() + " for " + path);
            }
        }
        if (!property.set_value(here, value)) {
            throw InvalidOperationException("Unable to set " + path);
        }
        return;
    }
    rttr::variant inner = ReadProperty(property, here, path);
    if (RttrUtils::VariantNull(inner)) {
        throw InvalidOperationException("Cannot access " + path + " because " + segments[index] + " is null");
    }
    const rttr::type innerType = inner.get_type();
    // A pointer or wrapper leads to the object itself, so the write takes effect there and nothing
    // needs storing back. The property holding the pointer may therefore be read-only.
    if (innerType.is_wrapper() || innerType.is_pointer()) {
        SetPath(Unwrapped(rttr::instance(inner)), segments, index + 1, value, path);
        return;
    }
    // A value member: change a copy, then store the copy back.
    SetPath(rttr::instance(inner), segments, index + 1, value, path);
    // Copies are stored from the inside out: for "a.b.c" with a and b held by value, c is set in a
    // copy of b, that copy goes into a copy of a, and that one into the root. A read-only link in
    // this chain fails here and leaves its owner unchanged.
    if (property.is_readonly() || !property.set_value(here, inner)) {
        throw InvalidOperationException("Unable to set " + path);
    }
}

// Errors are equal when their dynamic type and message match. The null check must come first,
// because typeid on a dereferenced null pointer throws.
bool SameError(const OptiraExceptionPtr& left, const OptiraExceptionPtr& right)
{
    if (!left || !right) {
        return !left && !right;
    }
    return typeid(*left) == typeid(*right) && left->Message() == right->Message();
}

} // namespace

rttr::variant PropertyWatcher::GetPropertyValue(const rttr::variant& subject, const std::string& path,
                                                rttr::type* propertyType)
{
    if (RttrUtils::VariantNull(subject)) {
        throw InvalidOperationException("Cannot access " + path + " because no subject was supplied");
    }
    return GetPath(BindingDetail::ObjectInstance(subject), path, propertyType);
}

void PropertyWatcher::SetPropertyValue(const rttr::variant& subject, const std::string& path, rttr::variant value)
{
    if (RttrUtils::VariantNull(subject)) {
        throw InvalidOperationException("Cannot access " + path + " because no subject was supplied");
    }
    SetPath(BindingDetail::ObjectInstance(subject), SplitPath(path), 0, value, path);
}

rttr::variant PropertyWatcher::GetPropertyValue(const IObject& object, const std::string& path,
                                                rttr::type* propertyType)
{
    return GetPath(rttr::instance(object), path, propertyType);
}

void PropertyWatcher::SetPropertyValue(IObject& object, const std::string& path, rttr::variant value)
{
    SetPath(rttr::instance(object), SplitPath(path), 0, value, path);
}

PropertyWatcher::PropertyWatcher() = default;

PropertyWatcher::PropertyWatcher(rttr::variant subject, std::string propertyPath)
    : subject_(std::move(subject)), propertyPath_(std::move(propertyPath))
{
}

PropertyWatcher::~PropertyWatcher() = default;

// Must run once a shared_ptr owns the watcher, since shared_from_this cannot work inside the
// constructor. A subject without a change event is refused.
void PropertyWatcher::FinalConstruct()
{
    const rttr::instance object = BindingDetail::ObjectInstance(subject_);
    IChangedEvent* changed = object.is_valid() ? object.try_convert<IChangedEvent>() : nullptr;
    if (changed == nullptr) {
        throw InvalidOperationException("Cannot convert PropertyWatcher source to IChangedEventPtr type");
    }
    const auto self = std::static_pointer_cast<PropertyWatcher>(shared_from_this());
    subjectConnection_ = Plix::ConnectTracked(changed->ChangedEvent(), self, &PropertyWatcher::OnSubjectChanged);
    // The result is ignored, so the initial value is stored without raising an event.
    Read();
}

void PropertyWatcher::Refresh()
{
    // Read has already updated the stored value and error when the event goes out, so handlers
    // meet the new state.
    if (Read()) {
        OnChanged_(SfValue);
    }
}

void PropertyWatcher::OnSubjectChanged(const ChangedEventArgsPtr&) { Refresh(); }

// Stores the outcome of one read and tells whether it differs from the previous one. A failed read
// leaves an empty value beside the error.
bool PropertyWatcher::Read()
{
    rttr::variant value;
    OptiraExceptionPtr error;
    try {
        value = GetPropertyValue(subject_, propertyPath_);
    } catch (const OptiraException& e) {
        // The clone outlives the handler and is what later reads are compared with.
        error = e.Clone();
    } catch (const std::exception& e) {
        error = std::make_shared<InvalidOperationException>(e.what());
    }
    // A failure counts as a change unless the last read failed the same way, so a path that stays
    // broken notifies once. A success counts if it follows a failure or brings a different value.
    const bool changed = error ? !SameError(readException_, error)
                               : (readException_ != nullptr || !RttrUtils::VariantEqual(value_, value));
    value_ = std::move(value);
    readException_ = std::move(error);
    return changed;
}

template <class Ar>
void PropertyWatcher::serialize(Ar& ar, std::uint32_t version)
{
    // Both branches must handle base class, subject and path in the same order, or loading would
    // misread the archive.
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "PropertyWatcher::serialize()");
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        BindingDetail::LoadSubject(ar, subject_);
        Archive::LoadString(ar, propertyPath_);
        // The subject has just been replaced, so the connection to the old one must go before a
        // new one is made.
        subjectConnection_.disconnect();
        const rttr::instance object = BindingDetail::ObjectInstance(subject_);
        IChangedEvent* changed = object.is_valid() ? object.try_convert<IChangedEvent>() : nullptr;
        // Without an owning shared_ptr, shared_from_this would throw, so such a watcher loads
        // unsubscribed. Unlike FinalConstruct, loading also accepts a subject that has no change
        // event.
        if (changed != nullptr && !weak_from_this().expired()) {
            const auto self = std::static_pointer_cast<PropertyWatcher>(shared_from_this());
            subjectConnection_ =
                Plix::ConnectTracked(changed->ChangedEvent(), self, &PropertyWatcher::OnSubjectChanged);
        }
        // Value and error are not archived, so they are computed again from the loaded subject.
        Read();
    } else {
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        BindingDetail::SaveSubject(ar, subject_);
        Archive::String(ar, propertyPath_);
    }
}

// The template body lives in this source file, so both archive types must be instantiated here for
// other translation units to link.
template void PropertyWatcher::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                              std::uint32_t);
template void PropertyWatcher::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                             std::uint32_t);

} // namespace Zorvex::Optira
