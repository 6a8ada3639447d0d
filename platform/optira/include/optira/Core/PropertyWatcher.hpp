#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {

class PropertyWatcher;
using PropertyWatcherPtr = std::shared_ptr<PropertyWatcher>;

// Watches a reflected property of a subject (a shared object with a change
// event) at a dotted path: re-reads it whenever the subject reports a change
// and raises SfValue when the value, or the failure to read it, differs.
class ZORVEX_OPTIRA_CORE_API PropertyWatcher : public ChangedEventShareableBase {
public:
    static constexpr std::int64_t SfValue = 0x1;

    PropertyWatcher(rttr::variant subject, std::string propertyPath);
    ~PropertyWatcher() override;

    // Subscribes to the subject and reads the value once. Throws
    // InvalidOperationException when the subject has no change event.
    void FinalConstruct();

    const rttr::variant& Subject() const noexcept { return subject_; }
    const std::string& PropertyPath() const noexcept { return propertyPath_; }
    // The value last read; invalid when the read failed.
    const rttr::variant& Value() const noexcept { return value_; }
    // The error of the last read; empty after a good one.
    OptiraExceptionPtr ReadException() const { return readException_; }

    // Reads the value now; raises SfValue when it changed.
    void Refresh();

    // Property access on a shared object held by `subject`, by dotted path
    // ("Region.Width"). Errors are OptiraException (InvalidOperationException
    // for a bad path, InvalidCastException for a value of the wrong type);
    // an error of the property itself passes through unchanged.
    static rttr::variant GetPropertyValue(const rttr::variant& subject, const std::string& path,
                                          rttr::type* propertyType = nullptr);
    static void SetPropertyValue(const rttr::variant& subject, const std::string& path, rttr::variant value);
    // The same on an object.
    static rttr::variant GetPropertyValue(const IObject& object, const std::string& path,
                                          rttr::type* propertyType = nullptr);
    static void SetPropertyValue(IObject& object, const std::string& path, rttr::variant value);

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    PropertyWatcher(); // for loading
    friend class cereal::access;

    void OnSubjectChanged(const ChangedEventArgsPtr& args);
    bool Read();

    rttr::variant subject_;
    std::string propertyPath_;
    rttr::variant value_;
    OptiraExceptionPtr readException_;
    boost::signals2::scoped_connection subjectConnection_;

    RTTR_ENABLE(ChangedEventShareableBase)
};

} // namespace Zorvex::Optira
