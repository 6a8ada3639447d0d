/*
 * Tests how change events are raised, suspended and merged, and who owns their argument objects.
 * Most tests use Observed, which subscribes to a Changing object and records the flags of each
 * raise; ChangedEventSuspender scopes then delay the raises until they end. The ChangedEventArgs
 * tests connect their own handlers to compare argument addresses.
 */
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <plix/Event.hpp>

#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira::Tests {
namespace {

// Exposes OnChanged_ publicly so that a test can raise a change with flags of its choice.
class Changing : public ChangedEventShareableBase {
public:
    void Change(std::int64_t flags) { OnChanged_(flags); }
    RTTR_ENABLE(ChangedEventShareableBase)
};

// The handler captures `this`, so the object must stay where it was built. The connection is
// declared last: it is made after the members the handler uses and cut before they are destroyed.
struct Observed {
    std::shared_ptr<Changing> object = std::make_shared<Changing>();
    std::vector<std::int64_t> raised;
    bool throwOnRaise = false;
    boost::signals2::scoped_connection connection =
        Plix::Connect(object->ChangedEvent(), [this](const ChangedEventArgsPtr& args) {
            // Recorded before the throw, so the tests can tell that a failing handler did run.
            raised.push_back(args->StateFlags());
            if (throwOnRaise) {
                throw std::runtime_error("subscriber");
            }
        });
};

TEST(ChangedEventSuspender, RaisesImmediatelyWithoutSuspension)
{
    Observed o;
    o.object->Change(4);
    o.object->Change(1);
    EXPECT_EQ(o.raised, (std::vector<std::int64_t>{4, 1}));
}

TEST(ChangedEventSuspender, NestedSuspensionsRaiseOnceAtTheOutermostEnd)
{
    Observed o;
    {
        ChangedEventSuspender outer(o.object);
        o.object->Change(1);
        {
            ChangedEventSuspender inner(o.object);
            o.object->Change(2);
            o.object->Change(8);
            EXPECT_TRUE(o.object->ChangedEventSuspended());
        }
        EXPECT_TRUE(o.raised.empty());
        EXPECT_TRUE(o.object->ChangedEventSuspended());
        o.object->Change(1);
    }
    EXPECT_FALSE(o.object->ChangedEventSuspended());
    // The gathered flags are combined bitwise: 1 | 2 | 8 | 1 = 11, whereas a sum would give 12.
    EXPECT_EQ(o.raised, std::vector<std::int64_t>{11});
}

TEST(ChangedEventSuspender, NothingGatheredRaisesNothing)
{
    Observed o;
    {
        ChangedEventSuspender outer(o.object);
        ChangedEventSuspender inner(o.object);
    }
    EXPECT_TRUE(o.raised.empty());
}

TEST(ChangedEventSuspender, ResumeWithoutSuspendIsHarmless)
{
    Observed o;
    o.object->ResumeAndRaiseChangedEvent();
    EXPECT_FALSE(o.object->ChangedEventSuspended());
    // An unmatched resume must not leave the suspension count off balance, so this change has to
    // be raised at once.
    o.object->Change(2);
    EXPECT_EQ(o.raised, std::vector<std::int64_t>{2});
}

TEST(ChangedEventSuspender, SubscriberErrorIsDroppedWhileUnwinding)
{
    Observed o;
    o.throwOnRaise = true;
    try {
        // The suspender ends while the logic_error is unwinding. An exception leaving its
        // destructor at that point would terminate the program, so the handler's error has to be
        // swallowed.
        ChangedEventSuspender suspender(o.object);
        o.object->Change(2);
        throw std::logic_error("first");
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    EXPECT_EQ(o.raised, std::vector<std::int64_t>{2});
    EXPECT_FALSE(o.object->ChangedEventSuspended());
}

TEST(ChangedEventSuspender, SubscriberErrorPassesOnOtherwise)
{
    Observed o;
    o.throwOnRaise = true;
    // The lambda puts the end of the suspender's scope, where the handler throws, inside
    // EXPECT_THROW.
    auto run = [&] {
        ChangedEventSuspender suspender(o.object);
        o.object->Change(2);
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_FALSE(o.object->ChangedEventSuspended());
}

// Arguments may be used again for a later change only when no one kept them.
TEST(ChangedEventArgs, ArgumentsASubscriberKeepsStayItsOwn)
{
    const auto object = std::make_shared<Changing>();
    std::vector<ChangedEventArgsPtr> kept;
    const ChangedEventArgs* lastSeen = nullptr;
    std::vector<std::int64_t> seenFlags;
    auto keeper = Plix::Connect(object->ChangedEvent(), [&](const ChangedEventArgsPtr& args) {
        seenFlags.push_back(args->StateFlags());
        lastSeen = args.get();
        if (args->StateFlags() == 1) {
            kept.push_back(args);
        }
    });
    // Flag 1 comes three times, both soon after and long after its last use, so three arguments
    // are kept.
    for (const std::int64_t flags : {1, 2, 1, 2, 4, 8, 16, 32, 1}) {
        object->Change(flags);
    }
    EXPECT_EQ(seenFlags, (std::vector<std::int64_t>{1, 2, 1, 2, 4, 8, 16, 32, 1}));
    ASSERT_EQ(kept.size(), 3u);
    // All kept arguments are alive at once, so different addresses prove that they are different
    // objects.
    EXPECT_NE(kept[0].get(), kept[1].get());
    EXPECT_NE(kept[1].get(), kept[2].get());
    EXPECT_NE(kept[0].get(), kept[2].get());
    for (const auto& args : kept) {
        EXPECT_EQ(args->StateFlags(), 1);
    }
    EXPECT_NE(lastSeen, nullptr);
}

// A subscriber that raises another change of the same flags from its handler
// gets separate arguments for the inner raise.
TEST(ChangedEventArgs, ANestedRaiseDoesNotShareTheOuterArguments)
{
    const auto object = std::make_shared<Changing>();
    std::vector<std::pair<const ChangedEventArgs*, std::int64_t>> seen;
    bool nested = false;
    auto subscriber = Plix::Connect(object->ChangedEvent(), [&](const ChangedEventArgsPtr& args) {
        seen.emplace_back(args.get(), args->StateFlags());
        // Limits the recursion to a single inner raise.
        if (!nested) {
            nested = true;
            object->Change(args->StateFlags());
        }
        // For the outer call this runs after the inner raise has returned, when shared arguments
        // would have been altered.
        EXPECT_EQ(args->StateFlags(), 8) << "arguments changed under a running handler";
    });
    object->Change(8);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].first, seen[1].first);
}

TEST(ChangedEventSuspender, EmptyTargetIsAccepted)
{
    // The temporary is created and destroyed within the statement, so the destructor is covered as
    // well.
    EXPECT_NO_THROW(ChangedEventSuspender(nullptr));
}

} // namespace
} // namespace Zorvex::Optira::Tests
