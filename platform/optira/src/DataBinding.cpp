/*
 * Keeps a destination pin or property supplied with the value of a source pin or property. Update
 * is the centre: it calls CarryValue, which resolves both ends, subscribes to the source, checks
 * the types and writes the value, and it turns any failure into a stored exception instead of
 * letting it escape. A change of the source comes back through OnSourceChanged or OnWatcherChanged
 * and runs Update again. Subscribing needs a binding held by a shared pointer, so FinalConstruct
 * has to follow construction; a load connects by itself at the end of serialize.
 */
#include <optira/Core/DataBinding.hpp>

#include <typeinfo>
#include <utility>

#include <optira/Core/Archive.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>

#include "BindingSubject.hpp"

namespace Zorvex::Optira {

using Implementation::ToolPin;
using Implementation::ToolPinPtr;
using Implementation::ToolPinTrackingCollectionPtr;

namespace {

// The dot is part of the prefix: "Inputs.Image" leads to the pin "Image" among the inputs, whereas
// "InputsCount" is taken as a property path.
const std::string kInputsPrefix = "Inputs.";
const std::string kOutputsPrefix = "Outputs.";

// One end of a binding: a pin, or a property of a tool.
struct Endpoint {
    // When set, the pin takes precedence: reading, typing and writing all test it before they turn
    // to the tool.
    ToolPinPtr pin;
    // Filled together with propertyPath. It stays empty for a pin reached through a collection or
    // an "Inputs." or "Outputs." path, and then no property is watched.
    IToolPtr tool;
    // The property watched for changes: the path of a property, or of a pin in Property mode.
    std::string propertyPath;
};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Takes the first pin with that path in collection order and skips null entries. A missing
// collection gives the same null result as a missing pin, so callers report both as one error.
ToolPinPtr FindPin(const ToolPinTrackingCollectionPtr& pins, const std::string& path)
{
    if (!pins) {
        return ToolPinPtr();
    }
    for (const ToolPinPtr& pin : *pins) {
        if (pin && pin->Path() == path) {
            return pin;
        }
    }
    return ToolPinPtr();
}

// The mode test keeps an ordinary pin that happens to share the path from standing in for a
// property of the tool.
ToolPinPtr FindPropertyPin(const ToolPinTrackingCollectionPtr& pins, const std::string& path)
{
    if (!pins) {
        return ToolPinPtr();
    }
    for (const ToolPinPtr& pin : *pins) {
        if (pin && pin->Mode() == PinModeConstants::Property && pin->Path() == path) {
            return pin;
        }
    }
    return ToolPinPtr();
}

// The pin of `pins` with that path; the pin found last is taken when it is
// still there under that path.
ToolPinPtr FindPinCached(const ToolPinTrackingCollectionPtr& pins, const std::string& path,
                         std::weak_ptr<ToolPin>& cache)
{
    // The cache is weak, so it does not keep a removed pin alive.
    if (ToolPinPtr pin = cache.lock()) {
        // The parent test rejects a pin that now belongs to another collection, and the path test
        // one that was renamed. Both pointers are compared as IObject, since the address of
        // another base subobject could differ for the same collection.
        if (pins && pin->Parent().get() == static_cast<IObject*>(pins.get()) && pin->Path() == path) {
            return pin;
        }
    }
    ToolPinPtr pin = FindPin(pins, path);
    // A failed search stores null, so the next call scans again and finds a pin added in the
    // meantime.
    cache = pin;
    return pin;
}

// Turns a subject and a path into an endpoint or throws. It tries the cached pin first, then a
// subject that is itself a pin collection, then a tool with a prefixed pin path, and last a tool
// property.
Endpoint Resolve(const rttr::variant& subject, const std::string& path, bool source, BindingDetail::PinCache& cache)
{
    // This shortcut does not look at the subject, so a new subject needs a fresh cache, which
    // serialize provides. pathOffset skips the prefix: for "Inputs.Image" it is 7, and "Image" is
    // compared with the pin's path.
    if (const auto pins = cache.pins.lock()) {
        if (ToolPinPtr pin = cache.pin.lock()) {
            if (pin->Parent().get() == static_cast<IObject*>(pins.get()) &&
                path.compare(cache.pathOffset, std::string::npos, pin->Path()) == 0) {
                Endpoint endpoint;
                endpoint.pin = std::move(pin);
                return endpoint;
            }
        }
    }
    // Closes the shortcut before anything can throw; it is opened again only on the branches where
    // the collection may be remembered.
    cache.pins.reset();
    const char* const role = source ? "source" : "destination";
    if (!subject.is_valid()) {
        throw InvalidOperationException(std::string("Cannot access the ") + role + " because no Subject was supplied");
    }
    const BindingDetail::Subject resolved = BindingDetail::ResolveSubject(subject);
    Endpoint endpoint;
    if (resolved.pins) {
        endpoint.pin = FindPinCached(resolved.pins, path, cache.pin);
        if (!endpoint.pin) {
            throw InvalidOperationException(std::string("The ") + role + " has no pin with path \"" + path + "\"");
        }
        cache.pins = resolved.pins;
        // The whole path names the pin here, without a prefix to skip.
        cache.pathOffset = 0;
        return endpoint;
    }
    if (!resolved.tool) {
        if (RttrUtils::VariantNull(subject)) {
            throw InvalidOperationException(std::string("The ") + role + " subject no longer exists");
        }
        throw InvalidOperationException(std::string("The ") + role + " subject of type " +
                                        subject.get_type().get_name().to_string() +
                                        " is neither a tool nor a pin collection");
    }
    // Tested after the pin collection branch, so an empty path is refused for tools only; in a
    // collection it is searched for like any other path.
    if (path.empty()) {
        throw InvalidOperationException(std::string("The ") + role + " path is empty");
    }
    const IToolPtr& tool = resolved.tool;
    if (StartsWith(path, kInputsPrefix) || StartsWith(path, kOutputsPrefix)) {
        const bool inputs = StartsWith(path, kInputsPrefix);
        const std::size_t prefix = inputs ? kInputsPrefix.size() : kOutputsPrefix.size();
        const std::string pinPath = path.substr(prefix);
        const ToolPinTrackingCollectionPtr pins = inputs ? tool->Inputs() : tool->Outputs();
        endpoint.pin = FindPinCached(pins, pinPath, cache.pin);
        if (!endpoint.pin) {
            throw InvalidOperationException("The tool " + tool->Name() + " has no pin with path \"" + pinPath +
                                            "\" in its " + (inputs ? "Inputs" : "Outputs"));
        }
        // A tool base keeps its pin collections for good.
        if (dynamic_cast<const Implementation::ToolBase*>(tool.get()) != nullptr) {
            // For other ITool implementations cache.pins stays empty, so each call asks the tool
            // for its collection again, while cache.pin can still spare the scan.
            cache.pins = pins;
            cache.pathOffset = prefix;
        }
        return endpoint;
    }
    // A pin in Property mode of that path, looked for on the side the role reads first.
    endpoint.pin = FindPropertyPin(source ? tool->Outputs() : tool->Inputs(), path);
    if (!endpoint.pin) {
        endpoint.pin = FindPropertyPin(source ? tool->Inputs() : tool->Outputs(), path);
    }
    // Tool and path are kept even when a Property pin was found, so that Subscribe can watch the
    // property as well as the pin. The path is not checked here; a wrong one shows up when the
    // property is accessed.
    endpoint.tool = tool;
    endpoint.propertyPath = path;
    return endpoint;
}

// Returns the current value and sets `type` to the declared type of the endpoint, which CarryValue
// needs for its compatibility check.
rttr::variant ReadEndpoint(const Endpoint& endpoint, Meta::TypeMetaPtr& type)
{
    if (endpoint.pin) {
        type = endpoint.pin->Type();
        return endpoint.pin->Value();
    }
    // rttr::type has no public default constructor, so the variable starts out as the type of an
    // empty variant.
    rttr::type propertyType = rttr::variant().get_type();
    rttr::variant value;
    try {
        value = PropertyWatcher::GetPropertyValue(rttr::variant(endpoint.tool), endpoint.propertyPath, &propertyType);
    } catch (const OptiraException& e) {
        // The path goes into the message and the original error is kept as the inner exception.
        // The handler for standard exceptions wraps the text in an InvalidOperationException
        // first, so that the inner error has an Optira type there too.
        throw CompositeException("Exception from property source " + endpoint.propertyPath + ": " + e.Message(),
                                 e.Clone());
    } catch (const std::exception& e) {
        throw CompositeException("Exception from property source " + endpoint.propertyPath + ": " + e.what(),
                                 std::make_shared<InvalidOperationException>(e.what()));
    }
    type = Meta::TypeMeta::FromType(propertyType);
    return value;
}

// A property has to be read to learn its type, so the getter of a destination property runs on
// each carry although its value is dropped.
Meta::TypeMetaPtr EndpointType(const Endpoint& endpoint)
{
    if (endpoint.pin) {
        return endpoint.pin->Type();
    }
    rttr::type propertyType = rttr::variant().get_type();
    PropertyWatcher::GetPropertyValue(rttr::variant(endpoint.tool), endpoint.propertyPath, &propertyType);
    return Meta::TypeMeta::FromType(propertyType);
}

// A pin in Property mode is written through the pin, not directly on the tool.
void WriteEndpoint(const Endpoint& endpoint, const rttr::variant& value)
{
    if (endpoint.pin) {
        endpoint.pin->setValue(value);
        return;
    }
    PropertyWatcher::SetPropertyValue(rttr::variant(endpoint.tool), endpoint.propertyPath, value);
}

std::string TypeName(const Meta::TypeMetaPtr& type) { return type ? type->Name() : std::string("(none)"); }

// Two errors count as equal when their dynamic type and message agree, or when both are absent.
// Update uses this to stay quiet while the same failure repeats.
bool SameError(const OptiraExceptionPtr& left, const OptiraExceptionPtr& right)
{
    if (!left || !right) {
        return !left && !right;
    }
    return typeid(*left) == typeid(*right) && left->Message() == right->Message();
}

// Marks a binding as updating for the lifetime of the guard.
class UpdatingGuard {
public:
    explicit UpdatingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    // A copy would clear the flag when it is destroyed, while the first guard is still in force.
    UpdatingGuard(const UpdatingGuard&) = delete;
    UpdatingGuard& operator=(const UpdatingGuard&) = delete;
    ~UpdatingGuard() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

DataBinding::DataBinding() = default;

// Only stores the two ends; nothing is carried yet, because shared_from_this cannot work inside a
// constructor. The identities are read from the members, as the parameters have been moved from by
// then, and this relies on source_ and destination_ being declared before them.
DataBinding::DataBinding(rttr::variant sourceSubject, std::string sourcePath, rttr::variant destinationSubject,
                         std::string destinationPath)
    : source_(std::move(sourceSubject)),
      sourcePath_(std::move(sourcePath)),
      destination_(std::move(destinationSubject)),
      destinationPath_(std::move(destinationPath)),
      sourceIdentity_(RttrUtils::VariantIdentity(source_)),
      destinationIdentity_(RttrUtils::VariantIdentity(destination_))
{
}

DataBinding::~DataBinding() = default;

// Second step of construction, to be called once a shared pointer owns the binding; it subscribes
// and carries the first value.
void DataBinding::FinalConstruct()
{
    if (weak_from_this().expired()) {
        throw InvalidOperationException("DataBinding::FinalConstruct(): the binding must be held by a shared pointer");
    }
    Connect();
}

void DataBinding::Connect()
{
    // Without an owning shared pointer the value is still carried once, but CarryValue leaves out
    // the subscriptions.
    connected_ = !weak_from_this().expired();
    Update();
}

void DataBinding::Update()
{
    // Writing the destination can change the source again, for example through a second binding in
    // the opposite direction. The nested call returns here, which ends the loop; it is not queued.
    if (updating_) {
        return;
    }
    OptiraExceptionPtr error;
    bool carried = false;
    {
        // The inner block ends the guard before OnChanged_ is raised, so a handler may call Update
        // again.
        const UpdatingGuard guard(updating_);
        try {
            CarryValue();
            carried = true;
        } catch (const OptiraException& e) {
            error = e.Clone();
        } catch (const std::exception& e) {
            error = std::make_shared<InvalidOperationException>(e.what());
        } catch (...) {
            error = std::make_shared<InvalidOperationException>("DataBinding::Update(): unknown error");
        }
    }
    std::int64_t flags = 0;
    // A first success after a failure compares null with the stored error, clears it and raises
    // the flag just as a new failure does.
    if (!SameError(updateException_, error)) {
        updateException_ = std::move(error);
        flags |= SfUpdateException;
    }
    // The value flag is left out when nobody would receive it; with events suspended it is still
    // passed on.
    if (carried && (ChangedEventSuspended() || ChangedEvent().HasSubscribers())) {
        flags |= SfValue;
    }
    if (flags != 0) {
        OnChanged_(flags);
    }
}

void DataBinding::CarryValue()
{
    const Endpoint source = Resolve(source_, sourcePath_, true, sourcePin_);
    // Subscribing comes before the destination is resolved. If the destination fails, the binding
    // still hears the source and tries again at its next change.
    if (connected_) {
        Subscribe(source.pin, source.tool, source.propertyPath);
    }
    const Endpoint destination = Resolve(destination_, destinationPath_, false, destinationPin_);

    Meta::TypeMetaPtr sourceType;
    const rttr::variant value = ReadEndpoint(source, sourceType);
    const Meta::TypeMetaPtr destinationType = EndpointType(destination);
    // The check applies only when both types are known; a missing type on either side lets the
    // value through to the write.
    if (sourceType && destinationType && !ToolPin::CheckTypeCompatibilty(sourceType, destinationType)) {
        throw InvalidOperationException("Cannot carry a value of type " + TypeName(sourceType) +
                                        " into a destination of type " + TypeName(destinationType));
    }
    WriteEndpoint(destination, value);
}

namespace {

// Compares ownership, not addresses, so a new object placed at the address of a destroyed one is
// recognised as different. An empty weak pointer and a null shared pointer count as the same.
template <class T>
bool SameObject(const std::weak_ptr<T>& watched, const std::shared_ptr<T>& object)
{
    return !watched.owner_before(object) && !object.owner_before(watched);
}

} // namespace

// Brings the subscriptions in line with the resolved source and leaves those that still fit
// untouched, since it runs on each carry of a connected binding.
void DataBinding::Subscribe(const ToolPinPtr& pin, const IToolPtr& tool, const std::string& propertyPath)
{
    const auto self = [this] { return std::static_pointer_cast<DataBinding>(shared_from_this()); };
    if (!SameObject(subscribedPin_, pin) || (!pin && sourceConnection_.connected())) {
        sourceConnection_.disconnect();
        subscribedPin_.reset();
        if (pin) {
            sourceConnection_ = Plix::ConnectTracked(pin->ChangedEvent(), self(), &DataBinding::OnSourceChanged);
            // Set after the connection is made: if connecting throws, the pin stays unrecorded and
            // the next carry tries again.
            subscribedPin_ = pin;
        }
    }
    const bool watchTool = tool && !propertyPath.empty();
    if (!watchTool) {
        if (watcher_) {
            watcherConnection_.disconnect();
            watcher_.reset();
            subscribedTool_.reset();
            subscribedPropertyPath_.clear();
        }
        return;
    }
    if (watcher_ && SameObject(subscribedTool_, tool) && propertyPath == subscribedPropertyPath_) {
        return;
    }
    // The old watcher goes first. Should building the new one throw, watcher_ is null, the test
    // above fails next time and the attempt is repeated.
    watcherConnection_.disconnect();
    watcher_.reset();
    auto watcher = std::make_shared<PropertyWatcher>(rttr::variant(tool), propertyPath);
    // Completed before the connection below, so events raised during this step do not reach the
    // binding.
    watcher->FinalConstruct();
    watcherConnection_ = Plix::ConnectTracked(watcher->ChangedEvent(), self(), &DataBinding::OnWatcherChanged);
    watcher_ = std::move(watcher);
    subscribedTool_ = tool;
    subscribedPropertyPath_ = propertyPath;
}

// Other changes of the pin, and events without arguments, do not trigger a carry.
void DataBinding::OnSourceChanged(const ChangedEventArgsPtr& args)
{
    if (args && args->HasFlags(ToolPin::SfValue)) {
        Update();
    }
}

void DataBinding::OnWatcherChanged(const ChangedEventArgsPtr& args)
{
    if (args && args->HasFlags(PropertyWatcher::SfValue)) {
        Update();
    }
}

// Stores the two subjects and paths; reading follows the order of writing. Identities, caches,
// subscriptions and the last error are not stored but rebuilt or cleared on load.
template <class Ar>
void DataBinding::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "DataBinding::serialize()");
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        BindingDetail::LoadSubject(ar, source_);
        Archive::LoadString(ar, sourcePath_);
        BindingDetail::LoadSubject(ar, destination_);
        Archive::LoadString(ar, destinationPath_);
        sourceIdentity_ = RttrUtils::VariantIdentity(source_);
        destinationIdentity_ = RttrUtils::VariantIdentity(destination_);
        sourceConnection_.disconnect();
        watcherConnection_.disconnect();
        watcher_.reset();
        subscribedPin_.reset();
        subscribedTool_.reset();
        subscribedPropertyPath_.clear();
        sourcePin_ = BindingDetail::PinCache();
        destinationPin_ = BindingDetail::PinCache();
        updateException_.reset();
        // Comes last because it uses everything set above. It carries a value at once, and a
        // failure in doing so ends up in updateException_ instead of aborting the load.
        Connect();
    } else {
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        BindingDetail::SaveSubject(ar, source_);
        Archive::String(ar, sourcePath_);
        BindingDetail::SaveSubject(ar, destination_);
        Archive::String(ar, destinationPath_);
    }
}

// The template body lives in this source file, so each archive type in use needs an explicit
// instantiation here to be found by the linker.
template void DataBinding::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                          std::uint32_t);
template void DataBinding::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                         std::uint32_t);

DataBindingCollection::DataBindingCollection() = default;
DataBindingCollection::~DataBindingCollection() = default;

template <class Ar>
void DataBindingCollection::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "DataBindingCollection::serialize()");
    }
    // The collection adds no data of its own; its elements travel with the base class.
    ar(cereal::base_class<Implementation::CollectionBase<DataBindingPtr>>(this));
}

template void DataBindingCollection::serialize<cereal::PortableBinaryOutputArchive>(
    cereal::PortableBinaryOutputArchive&, std::uint32_t);
template void DataBindingCollection::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                                   std::uint32_t);

} // namespace Zorvex::Optira
