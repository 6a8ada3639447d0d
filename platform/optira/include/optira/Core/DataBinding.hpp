#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <rttr/variant.h>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {

class PropertyWatcher;

namespace BindingDetail {
// The pin an end of a binding found last. `pins` is set when that pin was
// found in a collection that the end's subject always answers with (the
// subject itself, or a ToolBase's Inputs or Outputs); the pin is then taken
// without resolving the subject again while it is still in that collection
// under the end's path from `pathOffset` on.
struct PinCache {
    std::weak_ptr<Implementation::ToolPin> pin;
    std::weak_ptr<Implementation::ToolPinTrackingCollection> pins;
    std::size_t pathOffset = 0;
};
} // namespace BindingDetail

// Carries a value from a source (a subject and a path) to a destination.
// Subjects are an IToolPtr (paths "Inputs.<pin path>", "Outputs.<pin path>",
// else the path of a pin in Property mode, else a dotted property path of the
// tool) or a ToolPinTrackingCollectionPtr (path: a pin's path). The value is
// carried at FinalConstruct, after loading, and whenever the source changes;
// a failed update is held as UpdateException, never thrown.
class ZORVEX_OPTIRA_CORE_API DataBinding : public ChangedEventShareableBase {
public:
    static constexpr std::int64_t SfSource = 0x1;
    static constexpr std::int64_t SfDestination = 0x2;
    static constexpr std::int64_t SfValue = 0x4;
    // The update state changed: an update failed, or succeeded after a failure.
    static constexpr std::int64_t SfUpdateException = 0x8;

    DataBinding(rttr::variant sourceSubject, std::string sourcePath, rttr::variant destinationSubject,
                std::string destinationPath);
    ~DataBinding() override;

    // Second construction phase: subscribes to the source and carries the value once.
    void FinalConstruct();

    const rttr::variant& Source() const noexcept { return source_; }
    const std::string& SourcePath() const noexcept { return sourcePath_; }
    const rttr::variant& Destination() const noexcept { return destination_; }
    const std::string& DestinationPath() const noexcept { return destinationPath_; }
    // The subjects' identities (RttrUtils::VariantIdentity), taken whenever a
    // subject is set: equal identities mean VariantEqual subjects.
    const void* SourceIdentity() const noexcept { return sourceIdentity_; }
    const void* DestinationIdentity() const noexcept { return destinationIdentity_; }
    // The error of the last update; empty after a good one.
    OptiraExceptionPtr UpdateException() const { return updateException_; }

    // Carries the value now.
    void Update();

    // Whether FinalConstruct (or a load) has run.
    bool Connected() const noexcept { return connected_; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    DataBinding(); // for loading
    friend class cereal::access;

    rttr::variant source_;
    std::string sourcePath_;
    rttr::variant destination_;
    std::string destinationPath_;
    const void* sourceIdentity_ = nullptr;
    const void* destinationIdentity_ = nullptr;
    OptiraExceptionPtr updateException_;
    boost::signals2::scoped_connection sourceConnection_;

    void Connect();
    void Subscribe(const std::shared_ptr<Implementation::ToolPin>& pin, const IToolPtr& tool,
                   const std::string& propertyPath);
    void OnSourceChanged(const ChangedEventArgsPtr& args);
    void OnWatcherChanged(const ChangedEventArgsPtr& args);
    void CarryValue();

    // The pins found last, tried first on the next update.
    BindingDetail::PinCache sourcePin_;
    BindingDetail::PinCache destinationPin_;
    // What the source connections were made to.
    std::weak_ptr<Implementation::ToolPin> subscribedPin_;
    std::weak_ptr<ITool> subscribedTool_;
    std::string subscribedPropertyPath_;
    std::shared_ptr<PropertyWatcher> watcher_;
    boost::signals2::scoped_connection watcherConnection_;
    bool connected_ = false;
    bool updating_ = false;

    RTTR_ENABLE(ChangedEventShareableBase)
};

class ZORVEX_OPTIRA_CORE_API DataBindingCollection : public Implementation::CollectionBase<DataBindingPtr> {
public:
    DataBindingCollection();
    ~DataBindingCollection() override;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

    RTTR_ENABLE(Implementation::CollectionBase<DataBindingPtr>)
};

} // namespace Zorvex::Optira
