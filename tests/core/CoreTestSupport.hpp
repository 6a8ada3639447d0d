/*
 * Gives the core tests an observable item and an observable collection. Probe clears a shared flag
 * when it is destroyed, and EventLog subscribes to a collection's events and stores one line of
 * text per event, with Describe turning items into that text. Since tests compare these lines word
 * for word, changing the wording here breaks their expected values.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include <rttr/variant.h>

#include <plix/Event.hpp>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira::Tests {

// A shared object with a name that reports its own destruction.
class Probe : public ShareableBase {
public:
    // The flag is shared so that a test can still read it after the probe is gone; without one,
    // nothing is tracked.
    explicit Probe(std::string name, std::shared_ptr<bool> alive = nullptr)
        : name_(std::move(name)), alive_(std::move(alive))
    {
        if (alive_) {
            *alive_ = true;
        }
    }
    ~Probe() override
    {
        if (alive_) {
            *alive_ = false;
        }
    }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::shared_ptr<bool> alive_;

    RTTR_ENABLE(ShareableBase)
};

using ProbePtr = std::shared_ptr<Probe>;

// These overloads must stand before EventLog: for std::string, argument-dependent lookup searches
// only std and would not find a later one.
inline std::string Describe(const std::string& item) { return item; }
// A null pointer gives "-", so logging one does not dereference it.
inline std::string Describe(const ProbePtr& item) { return item ? item->Name() : "-"; }
inline std::string Describe(const rttr::variant& item) { return item.is_valid() ? item.to_string() : "-"; }

// Records every event of a collection and its change flags as text.
template <typename T>
class EventLog {
public:
    // The handlers capture this, so a log must stay where it was built for as long as it is
    // connected.
    explicit EventLog(Implementation::CollectionBase<T>& c)
    {
        using Plix::Connect;
        connections_.push_back(Connect(c.ClearingEvent(), [this] { Note("clearing", true); }));
        connections_.push_back(Connect(c.ClearedEvent(), [this] { Note("cleared", false); }));
        connections_.push_back(Connect(c.InsertingItemEvent(), [this](int i, const T& item) {
            Note("inserting " + std::to_string(i) + " " + Describe(item), true);
        }));
        connections_.push_back(Connect(c.InsertedItemEvent(), [this](int i, const T& item) {
            Note("inserted " + std::to_string(i) + " " + Describe(item), false);
        }));
        connections_.push_back(Connect(c.MovingItemEvent(), [this](int from, int to) {
            Note("moving " + std::to_string(from) + " " + std::to_string(to), true);
        }));
        connections_.push_back(Connect(c.MovedItemEvent(), [this](int from, int to) {
            Note("moved " + std::to_string(from) + " " + std::to_string(to), false);
        }));
        connections_.push_back(Connect(c.RemovingItemEvent(), [this](int i, const T& item) {
            Note("removing " + std::to_string(i) + " " + Describe(item), true);
        }));
        connections_.push_back(Connect(c.RemovedItemEvent(), [this](int i, const T& item) {
            Note("removed " + std::to_string(i) + " " + Describe(item), false);
        }));
        connections_.push_back(Connect(c.ReplacingItemEvent(), [this](int i, const T& oldItem, const T& newItem) {
            Note("replacing " + std::to_string(i) + " " + Describe(oldItem) + " " + Describe(newItem), true);
        }));
        connections_.push_back(Connect(c.ReplacedItemEvent(), [this](int i, const T& oldItem, const T& newItem) {
            Note("replaced " + std::to_string(i) + " " + Describe(oldItem) + " " + Describe(newItem), false);
        }));
        // Bypasses Note, so the throw switches do not affect the change flags.
        connections_.push_back(Connect(c.ChangedEvent(), [this](const ChangedEventArgsPtr& args) {
            entries.push_back("changed " + std::to_string(args->StateFlags()));
        }));
    }

    // Makes the -ing (before) or -ed (after) subscribers throw.
    bool throwBefore = false;
    bool throwAfter = false;
    std::vector<std::string> entries;

private:
    // Stores the entry before throwing, so a refused event still appears as the last line of the
    // log.
    void Note(std::string entry, bool before)
    {
        entries.push_back(std::move(entry));
        if ((before && throwBefore) || (!before && throwAfter)) {
            throw std::runtime_error("subscriber refuses");
        }
    }

    // Scoped connections disconnect when destroyed. Declared last, they go before entries, so
    // later events do not reach a partly destroyed log.
    std::vector<boost::signals2::scoped_connection> connections_;
};

} // namespace Zorvex::Optira::Tests
