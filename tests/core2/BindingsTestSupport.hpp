/*
 * Supplies the building blocks the binding and graphics tests share: pin collections to bind to, a
 * recorder for change notifications, and a save-and-load round trip in memory. A recorder sees
 * just what is raised after it was created, so tests place it before or after a step depending on
 * whether that step should count.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <plix/Event.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>

namespace Zorvex::Optira::Core2Tests {

using Implementation::ToolPin;
using Implementation::ToolPinPtr;
using Implementation::ToolPinTrackingCollection;
using Implementation::ToolPinTrackingCollectionPtr;

// A pin collection holding one pin per (name, type), in order.
inline ToolPinTrackingCollectionPtr MakePins(const std::vector<std::pair<std::string, rttr::type>>& pins)
{
    auto collection = std::make_shared<ToolPinTrackingCollection>();
    for (const auto& [name, type] : pins) {
        collection->Add(ToolPin::Create(name, type));
    }
    return collection;
}

// The change flags an object raised, one entry per notification.
class FlagLog {
public:
    // The slot captures this, so it must not outlive the log; the scoped connection ends it on
    // destruction.
    explicit FlagLog(IChangedEvent& source)
        : connection_(Plix::Connect(source.ChangedEvent(),
                                    [this](const ChangedEventArgsPtr& args) { flags_.push_back(args->StateFlags()); }))
    {
    }
    // Notifications whose flags contain `flag`.
    int Count(std::int64_t flag) const
    {
        int count = 0;
        for (const auto flags : flags_) {
            // A notification with several flags counts once for each of them. With 3 and 1 logged,
            // Count(1) is 2 and Count(2) is 1; Count(-1) counts every notification with a nonzero
            // flag.
            count += (flags & flag) != 0 ? 1 : 0;
        }
        return count;
    }
    void Clear() { flags_.clear(); }

private:
    // Declared before the connection, so the vector exists when the first notification arrives and
    // is destroyed after the slot is disconnected.
    std::vector<std::int64_t> flags_;
    boost::signals2::scoped_connection connection_;
};

// Saves `values` into one archive and loads them back into `out`.
template <class... In, class... Out>
void RoundTrip(std::tuple<const In&...> values, std::tuple<Out&...> out)
{
    std::stringstream stream;
    {
        OptiraBinaryOutputArchive archive(stream, SerializerOptionsConstants::Default);
        // All values go through one archive, so an object shared between them is stored once and
        // is shared again after loading.
        std::apply([&archive](const auto&... v) { archive(v...); }, values);
    }
    OptiraBinaryInputArchive archive(stream, SerializerOptionsConstants::Default);
    std::apply([&archive](auto&... v) { archive(v...); }, out);
}

template <class T>
T RoundTrip(const T& value)
{
    // The value is loaded into an existing object, so T must be default-constructible.
    T loaded{};
    RoundTrip(std::tuple<const T&>(value), std::tuple<T&>(loaded));
    return loaded;
}

} // namespace Zorvex::Optira::Core2Tests
