/*
 * Exercises Event and its two ways of subscribing, Connect for a callable and ConnectTracked for a
 * member function of a shared object, through the connections they return. The tests build an
 * event locally, raise it and compare call counts, kept in captured locals or in a Counter, with
 * HasSubscribers() and the slot count of Signal(). Locals captured by reference are declared
 * before the connections that use them, so a slot is disconnected before what it refers to goes
 * away.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/signals2/shared_connection_block.hpp>

#include <plix/Event.hpp>

#include "AllocationCount.hpp"

namespace {

using Zorvex::Plix::Connect;
using Zorvex::Plix::ConnectTracked;
using Zorvex::Plix::Event;

struct Counter {
    int calls = 0;
    int total = 0;
    void On(int value)
    {
        ++calls;
        total += value;
    }
};

TEST(EventTest, NewEventHasNoSubscribersAndRaiseCallsNothing)
{
    Event<int> event;
    EXPECT_FALSE(event.HasSubscribers());
    event.Raise(1);
    EXPECT_FALSE(event.HasSubscribers());
    EXPECT_EQ(event.Signal().slot_count(), 0u);
}

TEST(EventTest, AskingForSubscribersCreatesNoSignal)
{
    // Read before the event is built, so the comparison below covers its constructor as well as
    // both questions. The counter belongs to this thread, and the passing expectations in between
    // must not allocate either.
    const std::size_t before = PlixTests::AllocationCount();
    Event<int> event;
    EXPECT_FALSE(event.HasSubscribers());
    EXPECT_FALSE(event.HasSubscribers());
    EXPECT_EQ(PlixTests::AllocationCount(), before) << "a new event and the question cost no allocation";
    // The signal is still to be made: the first Signal() makes it, later ones do not.
    event.Signal();
    const std::size_t created = PlixTests::AllocationCount();
    EXPECT_GT(created, before);
    EXPECT_FALSE(event.HasSubscribers());
    event.Signal();
    EXPECT_EQ(PlixTests::AllocationCount(), created);
}

TEST(EventTest, ScopedConnectionEndsSubscription)
{
    Event<int> event;
    int calls = 0;
    {
        auto connection = Connect(event, [&calls](int) { ++calls; });
        EXPECT_TRUE(event.HasSubscribers());
        event.Raise(1);
        EXPECT_EQ(calls, 1);
    }
    EXPECT_FALSE(event.HasSubscribers());
    event.Raise(1);
    EXPECT_EQ(calls, 1);
}

TEST(EventTest, BlockedSlotIsSkippedButStillSubscribed)
{
    Event<int> event;
    int calls = 0;
    auto connection = Connect(event, [&calls](int) { ++calls; });
    {
        // Holds the slot blocked until this scope ends. The connection itself stays up, so
        // HasSubscribers() is still true while Raise() skips the slot.
        boost::signals2::shared_connection_block block(connection);
        EXPECT_TRUE(event.HasSubscribers());
        event.Raise(1);
        EXPECT_EQ(calls, 0);
    }
    event.Raise(1);
    EXPECT_EQ(calls, 1);
}

TEST(EventTest, BlockedSignalRaisesNothing)
{
    Event<int> event;
    int calls = 0;
    auto connection = Connect(event, [&calls](int) { ++calls; });
    event.Signal().block();
    EXPECT_TRUE(event.Signal().blocked());
    EXPECT_TRUE(event.HasSubscribers());
    event.Raise(1);
    EXPECT_EQ(calls, 0);
    event.Signal().unblock();
    event.Raise(1);
    EXPECT_EQ(calls, 1);
}

TEST(EventTest, DisconnectDuringEmissionSkipsLaterSlot)
{
    Event<int> event;
    int laterCalls = 0;
    boost::signals2::scoped_connection later;
    // Connected first, so it runs first and removes the later slot while the emission is under
    // way. The one slot counted at the end is this one.
    auto first = Connect(event, [&later](int) { later.disconnect(); });
    later = Connect(event, [&laterCalls](int) { ++laterCalls; });
    event.Raise(1);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(event.Signal().slot_count(), 1u);
}

TEST(EventTest, ConnectDuringEmissionTakesEffectNextTime)
{
    Event<int> event;
    int addedCalls = 0;
    std::optional<boost::signals2::scoped_connection> added;
    auto adder = Connect(event, [&](int) {
        // Without this check each raise would subscribe one more slot; with it the second raise
        // finds exactly one added slot and the count is 1.
        if (!added) {
            added.emplace(Connect(event, [&addedCalls](int) { ++addedCalls; }));
        }
    });
    event.Raise(1);
    EXPECT_EQ(addedCalls, 0);
    event.Raise(1);
    EXPECT_EQ(addedCalls, 1);
}

TEST(EventTest, TrackedSubscriberIsCalledWhileAlive)
{
    Event<int> event;
    auto counter = std::make_shared<Counter>();
    auto connection = ConnectTracked(event, counter, &Counter::On);
    event.Raise(3);
    event.Raise(4);
    EXPECT_EQ(counter->calls, 2);
    EXPECT_EQ(counter->total, 7);
    EXPECT_EQ(counter.use_count(), 1) << "the connection must not own the subscriber";
}

TEST(EventTest, GoneTrackedSubscriberIsNotCalledAndIsDisconnected)
{
    Event<int> event;
    int untrackedCalls = 0;
    auto counter = std::make_shared<Counter>();
    std::weak_ptr<Counter> watch = counter;
    auto tracked = ConnectTracked(event, counter, &Counter::On);
    auto untracked = Connect(event, [&untrackedCalls](int) { ++untrackedCalls; });
    counter.reset();
    // The connection must hold no ownership: if the object still lived, the rest of the test would
    // say nothing about a gone subscriber, so this stops it.
    ASSERT_TRUE(watch.expired());
    event.Raise(1);
    EXPECT_EQ(untrackedCalls, 1);
    EXPECT_FALSE(tracked.connected());
    EXPECT_EQ(event.Signal().slot_count(), 1u);
}

TEST(EventTest, MoveAssignedConnectionReplacesTheOldOne)
{
    Event<int> event;
    auto counter = std::make_shared<Counter>();
    auto connection = ConnectTracked(event, counter, &Counter::On);
    // The new subscription is made before the assignment drops the old one, so two slots exist for
    // a moment. One slot and one call afterwards show that the old one was disconnected.
    connection = ConnectTracked(event, counter, &Counter::On);
    EXPECT_EQ(event.Signal().slot_count(), 1u);
    event.Raise(1);
    EXPECT_EQ(counter->calls, 1);
}

TEST(EventTest, EventMayDieBeforeItsConnections)
{
    auto counter = std::make_shared<Counter>();
    int calls = 0;
    // Declared outside the inner scope so that the connections outlive the event; clear() then
    // destroys them when their signal is gone.
    std::vector<boost::signals2::scoped_connection> connections;
    {
        Event<int> event;
        connections.push_back(ConnectTracked(event, counter, &Counter::On));
        connections.push_back(Connect(event, [&calls](int) { ++calls; }));
        event.Raise(1);
    }
    for (auto& connection : connections) {
        EXPECT_FALSE(connection.connected());
    }
    connections.clear();
    EXPECT_EQ(counter->calls, 1);
    EXPECT_EQ(calls, 1);
}

TEST(EventTest, ExceptionFromSlotPropagatesAndEventStaysUsable)
{
    Event<int> event;
    int secondCalls = 0;
    bool fail = true;
    auto first = Connect(event, [&fail](int) {
        if (fail) {
            throw std::runtime_error("slot failed");
        }
    });
    auto second = Connect(event, [&secondCalls](int) { ++secondCalls; });
    EXPECT_THROW(event.Raise(1), std::runtime_error);
    // The exception leaves Raise() at the first slot, so the second is not reached. Throwing
    // disconnects nothing: both slots are still counted at the end.
    EXPECT_EQ(secondCalls, 0);
    fail = false;
    event.Raise(1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(event.Signal().slot_count(), 2u);
}

struct Payload {
    int value = 0;
};

struct PayloadSink {
    // Address of the last argument, compared and not dereferenced; a copy made on the way would
    // have another address.
    const Payload* seen = nullptr;
    void On(const Payload& payload) { seen = &payload; }
};

TEST(EventTest, ConstReferenceArgumentIsNotCopied)
{
    Event<const Payload&> event;
    const Payload* lambdaSeen = nullptr;
    auto sink = std::make_shared<PayloadSink>();
    auto tracked = ConnectTracked(event, sink, &PayloadSink::On);
    auto plain = Connect(event, [&lambdaSeen](const Payload& payload) { lambdaSeen = &payload; });
    const Payload payload{42};
    event.Raise(payload);
    EXPECT_EQ(sink->seen, &payload);
    EXPECT_EQ(lambdaSeen, &payload);
}

} // namespace
