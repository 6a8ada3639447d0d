#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/shared_connection_block.hpp>
#include <boost/signals2/signal.hpp>

namespace Zorvex::Plix {

// The signal behind an event: a Boost.Signals2 signal guarded by a plain
// std::mutex, plus a blocked flag of its own (Signals2 only blocks slots).
template <typename... Args>
class EventSignal {
public:
    using signal_type = boost::signals2::signal<void(Args...), boost::signals2::optional_last_value<void>, int,
                                                std::less<int>, std::function<void(Args...)>,
                                                std::function<void(const boost::signals2::connection&, Args...)>,
                                                std::mutex>;
    using slot_type = typename signal_type::slot_type;

    boost::signals2::connection connect(const slot_type& slot, int group = 0)
    {
        return signal_.connect(group, slot);
    }

    void block() noexcept { blocked_.store(true, std::memory_order_relaxed); }
    void unblock() noexcept { blocked_.store(false, std::memory_order_relaxed); }
    bool blocked() const noexcept { return blocked_.load(std::memory_order_relaxed); }

    std::size_t slot_count() const { return signal_.num_slots(); }
    // Stops at the first connected slot, unlike slot_count.
    bool empty() const { return signal_.empty(); }

    template <typename... CallArgs>
    void emit(CallArgs&&... args)
    {
        if (blocked()) {
            return;
        }
        signal_(std::forward<CallArgs>(args)...);
    }

    void disconnect_all_slots() { signal_.disconnect_all_slots(); }

private:
    signal_type signal_;
    std::atomic<bool> blocked_{false};
};

// An observable object's event. The signal is created on first use, so an
// event that nobody touches costs no allocation.
template <typename... Args>
class Event {
public:
    using signal_type = EventSignal<Args...>;
    using slot_type = typename signal_type::slot_type;
    using subscription_table = std::map<std::string, boost::signals2::scoped_connection>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    ~Event()
    {
        signal_.reset();
        if (subscriptions_) {
            for (auto& entry : *subscriptions_) {
                entry.second.disconnect();
            }
            subscriptions_.reset();
        }
    }

    // Returns the signal, creating it on first use. Not thread-safe on first use.
    signal_type& Signal()
    {
        if (!signalCreated_) {
            signal_ = std::make_unique<signal_type>();
            signalCreated_ = true;
        }
        return *signal_;
    }

    void Raise(Args... args)
    {
        Signal().emit(args...);
    }

    // Whether the signal exists; false means nobody has ever subscribed.
    // Cheaper than HasSubscribers, which locks the signal.
    bool SignalCreated() const noexcept { return signalCreated_; }

    bool HasSubscribers() const
    {
        if (!signalCreated_) {
            return false;
        }
        return !signal_->empty();
    }

private:
    std::unique_ptr<subscription_table> subscriptions_;
    bool signalCreated_ = false;
    std::unique_ptr<signal_type> signal_;
};

namespace Detail {
// A member function of a subscriber held weakly. The subscriber is locked for
// the call; once it is gone the slot disconnects itself instead of calling.
// Cheaper per emission than Signals2's own tracking, which allocates.
template <typename Subscriber, typename Method, typename... Args>
struct TrackedMemberSlot {
    std::weak_ptr<Subscriber> subscriber;
    Method method;
    // The slot's own connection, filled in once it is connected.
    std::shared_ptr<boost::signals2::connection> self;

    void operator()(Args... args) const
    {
        if (const std::shared_ptr<Subscriber> strong = subscriber.lock()) {
            ((*strong).*method)(args...);
            return;
        }
        self->disconnect();
    }
};
} // namespace Detail

// Connects `method` of the shared object `subscriber` to `event`, tracked
// through a weak reference: the connection never keeps the subscriber alive,
// and a slot whose subscriber is gone is disconnected instead of called.
template <typename Subscriber, typename Method, typename... Args>
boost::signals2::scoped_connection ConnectTracked(Event<Args...>& event, const std::shared_ptr<Subscriber>& subscriber,
                                                  Method method, int group = 0)
{
    using slot_type = typename Event<Args...>::slot_type;
    auto self = std::make_shared<boost::signals2::connection>();
    slot_type slot(Detail::TrackedMemberSlot<Subscriber, Method, Args...>{subscriber, method, self});
    boost::signals2::connection connection = event.Signal().connect(slot, group);
    *self = connection;
    return boost::signals2::scoped_connection(connection);
}

// Connects a plain callable (no tracking); the caller keeps the connection.
template <typename Callable, typename... Args>
boost::signals2::scoped_connection Connect(Event<Args...>& event, Callable&& callable, int group = 0)
{
    using slot_type = typename Event<Args...>::slot_type;
    return boost::signals2::scoped_connection(event.Signal().connect(slot_type(std::forward<Callable>(callable)), group));
}

} // namespace Zorvex::Plix
