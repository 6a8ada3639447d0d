/*
 * Pins down how an observable collection of shared message pointers behaves: which events an
 * operation raises and in what order, which change flags follow, and what is left when a
 * subscriber throws. Many tests are tables whose rows fill a new collection from a string of
 * one-letter item names, attach a recorder, run one operation, then compare the resulting names
 * and the recorded entries. Pool translates letters to pointers and back, so filling, logging and
 * reading out share one notation. Recorders are attached after filling, which keeps the setup's
 * own insertions out of the results. Other tests cover capacity limits, per-item properties,
 * stored bytes and iterators.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Meta.hpp>

#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
using Impl::ScriptCompileMessageKindConstants;
using Impl::ScriptCompileMessagePtr;
using Collection = Impl::ScriptCompileMessageCollection;

// Each call allocates a new object, so two calls with the same text give pointers that compare
// unequal. The tests rely on this to tell identity from equal contents.
ScriptCompileMessagePtr Message(const std::string& text)
{
    return std::make_shared<Impl::ScriptCompileMessage>(text, ScriptCompileMessageKindConstants::Info, 0, 0, "", "");
}

// Four distinct messages named by their text, and a fifth with a's text.
struct Pool {
    // The key '0' stands for a null pointer, so a table can place null items like any other
    // letter. 'A' and 'a' have equal text but different addresses, which shows that lookups
    // compare pointers.
    std::map<char, ScriptCompileMessagePtr> items{
        {'a', Message("a")}, {'b', Message("b")}, {'c', Message("c")}, {'d', Message("d")}, {'A', Message("a")},
        {'0', nullptr}};

    // A letter missing from the pool makes at() throw std::out_of_range, so a mistyped table row
    // fails instead of quietly adding a null item.
    ScriptCompileMessagePtr operator[](char name) const { return items.at(name); }

    // Reverse lookup by pointer, not by text: a null pointer gives "0", and the second message
    // with text "a" gives "A". The result is one character for any input, so a string of names has
    // one position per item.
    std::string Name(const ScriptCompileMessagePtr& item) const
    {
        for (const auto& entry : items) {
            if (entry.second == item) {
                return std::string(1, entry.first);
            }
        }
        // Reached for a pointer the pool did not create, such as an item of a loaded collection.
        return "?";
    }
};

// Logs every event and change notification of a collection, in order.
class EventLog {
public:
    // The handlers capture this, so the object must stay at its address while connected. Where it
    // is created matters too: subscribers of one event run in the order they connected, so a log
    // created before a throwing subscriber still records the failing event, and one created after
    // it does not.
    EventLog(Collection& collection, const Pool& pool) : pool_(pool)
    {
        using Zorvex::Plix::Connect;
        connections_.emplace_back(Connect(collection.ClearingEvent(), [this]() { log.push_back("clearing"); }));
        connections_.emplace_back(Connect(collection.ClearedEvent(), [this]() { log.push_back("cleared"); }));
        connections_.emplace_back(Connect(collection.InsertingItemEvent(), Item("inserting")));
        connections_.emplace_back(Connect(collection.InsertedItemEvent(), Item("inserted")));
        connections_.emplace_back(Connect(collection.RemovingItemEvent(), Item("removing")));
        connections_.emplace_back(Connect(collection.RemovedItemEvent(), Item("removed")));
        connections_.emplace_back(Connect(collection.MovingItemEvent(), Move("moving")));
        connections_.emplace_back(Connect(collection.MovedItemEvent(), Move("moved")));
        connections_.emplace_back(Connect(collection.ReplacingItemEvent(), Replace("replacing")));
        connections_.emplace_back(Connect(collection.ReplacedItemEvent(), Replace("replaced")));
        // The flags are logged as a plain number. The tables expect 3 after insertions, removals
        // and Clear, and 1 after Move and setItem.
        connections_.emplace_back(
            Connect(collection.ChangedEvent(), [this](const Zorvex::Optira::ChangedEventArgsPtr& args) {
                log.push_back("changed " + std::to_string(args->StateFlags()));
            }));
    }

    // One list for all events, so the order between different events can be compared as well as
    // their arguments. It holds text, not pointers, and so does not raise the use counts of items.
    std::vector<std::string> log;

private:
    // Builds the handler for events that pass an index and an item, giving entries such as
    // "inserting 1 b". The word is captured by value because the parameter is gone by the time an
    // event fires.
    std::function<void(int, const ScriptCompileMessagePtr&)> Item(const std::string& what)
    {
        return [this, what](int index, const ScriptCompileMessagePtr& item) {
            log.push_back(what + " " + std::to_string(index) + " " + pool_.Name(item));
        };
    }
    // Entries are "word from to", for example "moving 0 2"; these events carry no item.
    std::function<void(int, int)> Move(const std::string& what)
    {
        return [this, what](int from, int to) {
            log.push_back(what + " " + std::to_string(from) + " " + std::to_string(to));
        };
    }
    std::function<void(int, const ScriptCompileMessagePtr&, const ScriptCompileMessagePtr&)>
    Replace(const std::string& what)
    {
        // The old item is written before the new one: replacing a by c at index 0 gives "replacing
        // 0 a c".
        return [this, what](int index, const ScriptCompileMessagePtr& oldItem, const ScriptCompileMessagePtr& newItem) {
            log.push_back(what + " " + std::to_string(index) + " " + pool_.Name(oldItem) + " " + pool_.Name(newItem));
        };
    }

    // Held by reference, so the pool must outlive the log. The tests declare the pool first for
    // that reason.
    const Pool& pool_;
    // Declared last and so destroyed first: the scoped connections disconnect the handlers before
    // the log they write to goes away.
    std::vector<boost::signals2::scoped_connection> connections_;
};

// Adds one item per letter, in order. "a0b" gives a, null, b; "aba" holds the same pointer twice;
// an empty string gives an empty collection.
std::shared_ptr<Collection> Filled(const Pool& pool, const std::string& names)
{
    auto collection = std::make_shared<Collection>();
    for (const char name : names) {
        collection->Add(pool[name]);
    }
    return collection;
}

// The inverse of Filled: a collection filled from "a0b" reads back as "a0b". It only reads, so
// subscribers can call it in the middle of an operation.
std::string Names(const Pool& pool, const Collection& collection)
{
    std::string names;
    for (const auto& item : collection) {
        names += pool.Name(item);
    }
    return names;
}

// One table row: the contents before and after as letters, and the complete log expected from the
// operation. An empty log means that nothing at all may be raised.
struct OperationCase {
    const char* name;
    const char* before;
    std::function<void(Collection&, const Pool&)> operation;
    const char* after;
    std::vector<std::string> log;
};

TEST(ScriptCompileMessageCollection, OperationsRaiseTheirEventsAndFlags)
{
    // Move's second index is the item's final position: moving 0 to 2 in "abc" takes a out,
    // leaving "bc", and puts it at 2, giving "bca". Moving an item to its own place raises
    // nothing, yet setItem with the item already there raises its full set of events. Remove takes
    // the first entry holding the same pointer, so "aba" becomes "ba". Clear raises its events and
    // flags even when there is nothing to clear.
    const std::vector<OperationCase> cases = {
        {"Add to empty", "", [](Collection& c, const Pool& p) { c.Add(p['a']); }, "a",
         {"inserting 0 a", "inserted 0 a", "changed 3"}},
        {"Add empty pointer", "a", [](Collection& c, const Pool& p) { c.Add(p['0']); }, "a0",
         {"inserting 1 0", "inserted 1 0", "changed 3"}},
        {"Insert at Count", "ab", [](Collection& c, const Pool& p) { c.Insert(2, p['c']); }, "abc",
         {"inserting 2 c", "inserted 2 c", "changed 3"}},
        {"Insert at 0", "ab", [](Collection& c, const Pool& p) { c.Insert(0, p['c']); }, "cab",
         {"inserting 0 c", "inserted 0 c", "changed 3"}},
        {"RemoveAt", "abc", [](Collection& c, const Pool&) { c.RemoveAt(1); }, "ac",
         {"removing 1 b", "removed 1 b", "changed 3"}},
        {"Remove first of two", "aba", [](Collection& c, const Pool& p) { EXPECT_TRUE(c.Remove(p['a'])); }, "ba",
         {"removing 0 a", "removed 0 a", "changed 3"}},
        {"Remove same contents", "a", [](Collection& c, const Pool& p) { EXPECT_FALSE(c.Remove(p['A'])); }, "a", {}},
        {"Remove from empty", "", [](Collection& c, const Pool& p) { EXPECT_FALSE(c.Remove(p['a'])); }, "", {}},
        {"Remove empty pointer", "a0b0", [](Collection& c, const Pool& p) { EXPECT_TRUE(c.Remove(p['0'])); }, "ab0",
         {"removing 1 0", "removed 1 0", "changed 3"}},
        {"Move 0 to 2", "abc", [](Collection& c, const Pool&) { c.Move(0, 2); }, "bca",
         {"moving 0 2", "moved 0 2", "changed 1"}},
        {"Move 2 to 0", "abc", [](Collection& c, const Pool&) { c.Move(2, 0); }, "cab",
         {"moving 2 0", "moved 2 0", "changed 1"}},
        {"Move 0 to 1", "abc", [](Collection& c, const Pool&) { c.Move(0, 1); }, "bac",
         {"moving 0 1", "moved 0 1", "changed 1"}},
        {"Move to itself", "ab", [](Collection& c, const Pool&) { c.Move(1, 1); }, "ab", {}},
        {"setItem same item", "ab", [](Collection& c, const Pool&) { c.setItem(1, c.Item(1)); }, "ab",
         {"replacing 1 b b", "replaced 1 b b", "changed 1"}},
        {"setItem other item", "ab", [](Collection& c, const Pool& p) { c.setItem(0, p['c']); }, "cb",
         {"replacing 0 a c", "replaced 0 a c", "changed 1"}},
        {"Clear empty", "", [](Collection& c, const Pool&) { c.Clear(); }, "", {"clearing", "cleared", "changed 3"}},
        {"Clear full", "ab", [](Collection& c, const Pool&) { c.Clear(); }, "", {"clearing", "cleared", "changed 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pool pool;
        const auto collection = Filled(pool, c.before);
        EventLog events(*collection, pool);
        c.operation(*collection, pool);
        EXPECT_EQ(Names(pool, *collection), c.after);
        // The whole log is compared, so an extra, missing or reordered event fails the row just as
        // a wrong argument does.
        EXPECT_EQ(events.log, c.log);
    }
}

TEST(ScriptCompileMessageCollection, BadIndexesChangeAndRaiseNothing)
{
    // With two items, Insert accepts 0 to 2, while the other operations accept 0 to 1. The row
    // moving 2 to 2 shows that the range check comes before the rule that moving an item to itself
    // does nothing.
    const std::vector<std::pair<const char*, std::function<void(Collection&, const Pool&)>>> cases = {
        {"Insert past Count", [](Collection& c, const Pool& p) { c.Insert(3, p['c']); }},
        {"Insert at -1", [](Collection& c, const Pool& p) { c.Insert(-1, p['c']); }},
        {"RemoveAt Count", [](Collection& c, const Pool&) { c.RemoveAt(2); }},
        {"RemoveAt -1", [](Collection& c, const Pool&) { c.RemoveAt(-1); }},
        {"Move to Count", [](Collection& c, const Pool&) { c.Move(0, 2); }},
        {"Move from Count", [](Collection& c, const Pool&) { c.Move(2, 2); }},
        {"setItem Count", [](Collection& c, const Pool& p) { c.setItem(2, p['c']); }},
        {"Item Count", [](Collection& c, const Pool&) { c.Item(2); }},
        {"Item -1", [](Collection& c, const Pool&) { c.Item(-1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Pool pool;
        const auto collection = Filled(pool, "ab");
        EventLog events(*collection, pool);
        // The index must be checked before the first event is raised; otherwise the log below
        // would already hold an "inserting" or "removing" entry.
        EXPECT_THROW(c.second(*collection, pool), Zorvex::Optira::CollectionIndexException);
        EXPECT_EQ(Names(pool, *collection), "ab");
        EXPECT_TRUE(events.log.empty());
    }
    // An empty collection has no valid index for RemoveAt, not even 0.
    const auto empty = std::make_shared<Collection>();
    EXPECT_THROW(empty->RemoveAt(0), Zorvex::Optira::CollectionIndexException);
}

TEST(ScriptCompileMessageCollection, SubscribersSeeTheCollectionBeforeAndAfterAnInsert)
{
    const Pool pool;
    const auto collection = Filled(pool, "a");
    std::vector<std::string> seen;
    // The handlers read the collection while Add is still running, so the operation has to keep it
    // readable during its events.
    auto inserting = Zorvex::Plix::Connect(collection->InsertingItemEvent(),
                                           [&](int, const ScriptCompileMessagePtr&) { seen.push_back(Names(pool, *collection)); });
    auto inserted = Zorvex::Plix::Connect(collection->InsertedItemEvent(), [&](int index, const ScriptCompileMessagePtr& item) {
        seen.push_back(Names(pool, *collection));
        // By the time of the second event the index passed to the subscriber already finds the new
        // item.
        EXPECT_EQ(collection->Item(index), item);
    });
    collection->Add(pool['b']);
    // Adding b to "a" shows "a" to the first handler and "ab" to the second. The extra parentheses
    // keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab"}));
}

TEST(ScriptCompileMessageCollection, ErrorsOfSubscribersPassThrough)
{
    const Pool pool;
    {
        const auto collection = Filled(pool, "a");
        EventLog events(*collection, pool);
        // Connected after the log, so the log's handler has already written its entry when this
        // one throws.
        auto thrower = Zorvex::Plix::Connect(collection->InsertingItemEvent(), [](int, const ScriptCompileMessagePtr&) {
            throw std::runtime_error("refused");
        });
        EXPECT_THROW(collection->Add(pool['b']), std::runtime_error);
        // The error comes before the insertion, so the item is not added.
        EXPECT_EQ(Names(pool, *collection), "a");
        EXPECT_EQ(events.log, std::vector<std::string>{"inserting 1 b"});
    }
    {
        const auto collection = Filled(pool, "a");
        // Connected before the log, so the throw stops the event before it reaches the log. That
        // is why "removed 0 a" is absent below although the item is gone.
        auto thrower = Zorvex::Plix::Connect(collection->RemovedItemEvent(), [](int, const ScriptCompileMessagePtr&) {
            throw std::runtime_error("late");
        });
        EventLog events(*collection, pool);
        EXPECT_THROW(collection->RemoveAt(0), std::runtime_error);
        EXPECT_EQ(Names(pool, *collection), "");
        // The change stays; its flags, which come after the event, are not raised.
        EXPECT_EQ(events.log, std::vector<std::string>{"removing 0 a"});
    }
}

TEST(ScriptCompileMessageCollection, Queries)
{
    const Pool pool;
    const auto empty = std::make_shared<Collection>();
    EXPECT_EQ(empty->Count(), 0);
    // An item that is not held gives -1 rather than an exception.
    EXPECT_EQ(empty->IndexOf(pool['a']), -1);
    EXPECT_FALSE(empty->Contains(pool['a']));
    EXPECT_FALSE(empty->IsReadOnly());

    const auto collection = Filled(pool, "a0b");
    // In "a0b" the null item takes up index 1, so b is at 2. Null can be searched for like any
    // other pointer.
    EXPECT_EQ(collection->IndexOf(pool['b']), 2);
    EXPECT_EQ(collection->IndexOf(pool['0']), 1);
    EXPECT_TRUE(collection->Contains(pool['0']));
    // The collection holds a message with the same text, but not this pointer.
    EXPECT_FALSE(collection->Contains(pool['A']));
    EXPECT_EQ(collection->Item(0), pool['a']);
    EXPECT_EQ(collection->GetDataC().size(), 3u);
}

TEST(ScriptCompileMessageCollection, CapacityAndReserve)
{
    const Pool pool;
    const auto collection = Filled(pool, "abc");
    collection->Reserve(10);
    EXPECT_EQ(collection->Capacity(), 10);
    EventLog events(*collection, pool);
    // A request below the current capacity is accepted and changes nothing; Reserve does not
    // shrink.
    collection->Reserve(5);
    EXPECT_EQ(collection->Capacity(), 10);
    EXPECT_THROW(collection->Reserve(-1), std::length_error);
    EXPECT_EQ(Names(pool, *collection), "abc");
    // Clear drops the items but keeps the reserved room.
    collection->Clear();
    EXPECT_EQ(collection->Capacity(), 10);
    // The log was connected before Reserve(5) and Reserve(-1), so these entries, which come from
    // Clear alone, also show that neither call raised an event.
    EXPECT_EQ(events.log, (std::vector<std::string>{"clearing", "cleared", "changed 3"}));

    // Built from a list, the collection gets exactly the room it needs: three items, capacity 3.
    const Impl::CollectionOfScriptCompileMessagePtr fromList{pool['a'], pool['b'], pool['c']};
    EXPECT_EQ(fromList.Count(), 3);
    EXPECT_EQ(fromList.Capacity(), 3);
}

TEST(ScriptCompileMessageCollection, SharedFromThisGivesTheCollection)
{
    const auto collection = std::make_shared<Collection>();
    EXPECT_EQ(collection->shared_from_this(), collection);
}

// A read-only collection with items, as loading would give it.
class FilledReadOnlyCollection : public Impl::ReadOnlyCollectionOfScriptCompileMessagePtr {
public:
    explicit FilledReadOnlyCollection(std::vector<ScriptCompileMessagePtr> items) { SetItems(std::move(items)); }
};

std::vector<std::string> GetterNames(const Zorvex::Optira::Meta::FakePropertyList& list)
{
    std::vector<std::string> names;
    for (const auto& property : list) {
        // A property without a getter gives an empty string instead of being skipped, so positions
        // in the two compared lists stay aligned.
        names.push_back(property->Getter() ? property->Getter()->Name() : std::string());
    }
    return names;
}

TEST(ScriptCompileMessageCollection, FakePropertiesOfAnEmptyCollectionAreThoseOfItsMethods)
{
    const auto collection = std::make_shared<Collection>();
    const auto list = collection->GetFakeProperties();
    // This baseline comes from the type alone. With no items, the collection's own list must have
    // the same getter names in the same order.
    const auto plain = Zorvex::Optira::Meta::GetFakePropertiesForNoArgMethods(collection->get_type());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetterNames(*list), GetterNames(*plain));
}

TEST(ScriptCompileMessageCollection, FakePropertiesAddOneReadWritePropertyPerItem)
{
    const Pool pool;
    const auto collection = Filled(pool, "abc");
    const auto list = collection->GetFakeProperties();
    const auto plain = Zorvex::Optira::Meta::GetFakePropertiesForNoArgMethods(collection->get_type());
    // The item properties are appended after those of the methods, so item i is at plain->size() +
    // i. Three items add exactly three.
    ASSERT_EQ(list->size(), plain->size() + 3);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& property = (*list)[plain->size() + i];
        ASSERT_NE(property->Getter(), nullptr);
        ASSERT_NE(property->Setter(), nullptr);
        EXPECT_EQ(property->Getter()->Name(), "Item");
        EXPECT_EQ(property->Setter()->Name(), "setItem");
        // The property's argument is the item's index, stored as an int. Its type is asserted
        // before get_value reads it as one.
        ASSERT_TRUE(property->Argument().is_type<int>());
        EXPECT_EQ(property->Argument().get_value<int>(), static_cast<int>(i));
        EXPECT_TRUE(property->Text().empty());
        // The getter reads the item at the property's index.
        const rttr::variant item = property->Getter()->Method().invoke(
            rttr::instance(static_cast<Impl::ICollectionOfScriptCompileMessagePtr&>(*collection)),
            property->Argument());
        // The getter must return the shared pointer itself; the next line then checks that it is
        // the very item held, not one with equal text.
        ASSERT_TRUE(item.is_type<ScriptCompileMessagePtr>());
        EXPECT_EQ(item.get_value<ScriptCompileMessagePtr>(), collection->Item(static_cast<int>(i)));
    }
    // Getter objects are not shared between items, even though both are named "Item".
    EXPECT_NE((*list)[plain->size()]->Getter(), (*list)[plain->size() + 1]->Getter());
}

TEST(ScriptCompileMessageCollection, ReadOnlyCollection)
{
    const Pool pool;
    const FilledReadOnlyCollection collection({pool['a'], pool['b']});
    EXPECT_TRUE(collection.IsReadOnly());
    EXPECT_EQ(collection.ToString(), "ReadOnlyCollectionBase");
    EXPECT_EQ(collection.Count(), 2);
    EXPECT_EQ(collection.IndexOf(pool['b']), 1);
    EXPECT_THROW(collection.Item(2), Zorvex::Optira::CollectionIndexException);

    const auto list = collection.GetFakeProperties();
    const auto plain = Zorvex::Optira::Meta::GetFakePropertiesForNoArgMethods(collection.get_type());
    ASSERT_EQ(list->size(), plain->size() + 2);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& property = (*list)[plain->size() + i];
        ASSERT_NE(property->Getter(), nullptr);
        EXPECT_EQ(property->Getter()->Name(), "Item");
        // The missing setter is what sets these properties apart from those of the writable
        // collection, which name "setItem".
        EXPECT_EQ(property->Setter(), nullptr);
        EXPECT_EQ(property->Argument().get_value<int>(), static_cast<int>(i));
    }
}

TEST(ScriptCompileMessageCollection, ReadOnlyCollectionRoundTrip)
{
    const Pool pool;
    // A stored CollectionBase differs from a stored ReadOnlyCollectionBase only
    // by the ChangedEventShareableBase version between its own and ShareableBase's.
    const auto source = std::make_shared<Impl::CollectionOfScriptCompileMessagePtr>();
    // The bytes for the read-only type are made from a writable collection: store it, then cut out
    // the one field that the read-only form does not have.
    source->Add(pool['a']);
    source->Add(pool['b']);
    std::string bytes = Save(source);
    // Guards the cut below. If the layout changes and the word at offset 9 is no longer 1, the
    // test stops here instead of erasing unrelated bytes.
    ASSERT_EQ(ReadUInt32(bytes, 9), 1u);
    // Bytes 9 to 12 hold the version just checked and stay; the four bytes after them, 13 to 16,
    // are the field to drop.
    bytes.erase(13, 4);

    const auto loaded = Load<Impl::ReadOnlyCollectionOfScriptCompileMessagePtr>(bytes);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Count(), 2);
    // Loading creates new messages, so they are compared by text; the pool's pointers would not
    // match.
    EXPECT_EQ(loaded->Item(0)->Message(), "a");
    EXPECT_EQ(loaded->Item(1)->Message(), "b");
    // A second trip uses the bytes the read-only collection stores itself, without any editing.
    const auto again = Load<Impl::ReadOnlyCollectionOfScriptCompileMessagePtr>(Save(loaded));
    ASSERT_EQ(again->Count(), 2);
    EXPECT_EQ(again->Item(1)->Message(), "b");

    // The cut was behind offset 9, so the version is still there. Raising it from 1 to 2 must make
    // loading fail.
    WriteUInt32(bytes, 9, 2);
    EXPECT_THROW(Load<Impl::ReadOnlyCollectionOfScriptCompileMessagePtr>(bytes), Zorvex::Optira::SerializationException);
}

TEST(ScriptCompileMessageCollection, LoadedCollectionKeepsTheOrder)
{
    const Pool pool;
    const auto stored = Filled(pool, "cab");
    // "cab" is not in alphabetical order, so a load that sorted or reversed the items would be
    // noticed.
    const auto loaded = Load<Collection>(Save(stored));
    ASSERT_EQ(loaded->Count(), 3);
    EXPECT_EQ(loaded->Item(0)->Message(), "c");
    EXPECT_EQ(loaded->Item(2)->Message(), "b");
}

} // namespace

namespace {

// Each pool item is held once by the pool and once per entry of the collection:
// no operation keeps a copy after it ends.
void ExpectNoLeftoverCopies(const Pool& pool, const Collection& collection)
{
    for (const auto& [name, item] : pool.items) {
        // A null pointer owns nothing and its use count is 0, so the formula below does not apply
        // to it.
        if (!item) {
            continue;
        }
        long entries = 0;
        for (const auto& held : collection) {
            entries += held == item ? 1 : 0;
        }
        // For a collection "ab", a and b must each count 2 and c must count 1. An item held twice
        // counts 3.
        EXPECT_EQ(item.use_count(), 1 + entries) << name;
    }
}

TEST(ScriptCompileMessageCollection, ChangeFlagsNeedNoItemSubscriber)
{
    const struct {
        const char* name;
        const char* before;
        std::function<void(Collection&, const Pool&)> operation;
        const char* after;
        // The flags of each notification in order. An empty list means that the operation must not
        // notify.
        std::vector<std::int64_t> flags;
    } cases[] = {
        {"Add", "a", [](Collection& c, const Pool& p) { c.Add(p['b']); }, "ab", {3}},
        {"Insert", "a", [](Collection& c, const Pool& p) { c.Insert(0, p['b']); }, "ba", {3}},
        {"RemoveAt", "ab", [](Collection& c, const Pool&) { c.RemoveAt(0); }, "b", {3}},
        {"Remove", "ab", [](Collection& c, const Pool& p) { EXPECT_TRUE(c.Remove(p['b'])); }, "a", {3}},
        {"Remove not held", "ab", [](Collection& c, const Pool& p) { EXPECT_FALSE(c.Remove(p['c'])); }, "ab", {}},
        {"Move", "abc", [](Collection& c, const Pool&) { c.Move(2, 0); }, "cab", {1}},
        {"Move to itself", "abc", [](Collection& c, const Pool&) { c.Move(1, 1); }, "abc", {}},
        {"setItem", "ab", [](Collection& c, const Pool& p) { c.setItem(1, p['c']); }, "ac", {1}},
        {"Clear full", "ab", [](Collection& c, const Pool&) { c.Clear(); }, "", {3}},
        {"Clear empty", "", [](Collection& c, const Pool&) { c.Clear(); }, "", {3}},
        {"Reserve", "ab", [](Collection& c, const Pool&) { c.Reserve(64); }, "ab", {}},
        {"queries", "ab",
         [](Collection& c, const Pool& p) {
             // The results are dropped on purpose: this row checks that reading raises no flags
             // and leaves the contents alone.
             c.Item(0);
             c.Contains(p['a']);
             c.IndexOf(p['b']);
             c.Count();
             c.Capacity();
         },
         "ab", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pool pool;
        const auto collection = Filled(pool, c.before);
        // Only the change flags are recorded and no item event has a subscriber, so the flags must
        // not depend on someone listening to the item events.
        FlagRecorder recorder(*collection);
        c.operation(*collection, pool);
        EXPECT_EQ(Names(pool, *collection), c.after);
        EXPECT_EQ(recorder.notifications, c.flags);
        ExpectNoLeftoverCopies(pool, *collection);
    }
}

// A type of its own, unrelated to std::exception, so that an error raised by the collection itself
// cannot pass for the subscriber's.
struct Refused {};

// Connects a subscriber that throws Refused to one event of a collection.
using ThrowerFactory = std::function<boost::signals2::scoped_connection(Collection&)>;

// The event's argument types are deduced from the accessor, so one template serves events with an
// index and item, two indexes, two items or no arguments. The parameter names the base class
// because a pointer to an inherited member has the type of the class that declares it.
template <typename... Args>
ThrowerFactory ThrowOn(Zorvex::Plix::Event<Args...>& (Impl::CollectionOfScriptCompileMessagePtr::*accessor)())
{
    return [accessor](Collection& collection) {
        return Zorvex::Plix::Connect((collection.*accessor)(), [](Args...) { throw Refused(); });
    };
}

TEST(ScriptCompileMessageCollection, ErrorOfAnySubscriberPassesThroughAtItsStep)
{
    // A -ing event's error leaves the collection as it was; a -ed event's error
    // comes after the change, which stays, and before the flags, which are not raised.
    const struct {
        const char* name;
        ThrowerFactory thrower;
        const char* before;
        std::function<void(Collection&, const Pool&)> operation;
        const char* after;
        // The last entry is the event whose subscriber throws, and no row expects a "changed"
        // entry.
        std::vector<std::string> log;
    } cases[] = {
        {"inserting on Add", ThrowOn(&Collection::InsertingItemEvent), "a",
         [](Collection& c, const Pool& p) { c.Add(p['b']); }, "a", {"inserting 1 b"}},
        {"inserted on Add", ThrowOn(&Collection::InsertedItemEvent), "a",
         [](Collection& c, const Pool& p) { c.Add(p['b']); }, "ab", {"inserting 1 b", "inserted 1 b"}},
        {"inserting on Insert", ThrowOn(&Collection::InsertingItemEvent), "a",
         [](Collection& c, const Pool& p) { c.Insert(0, p['b']); }, "a", {"inserting 0 b"}},
        {"inserted on Insert", ThrowOn(&Collection::InsertedItemEvent), "a",
         [](Collection& c, const Pool& p) { c.Insert(0, p['b']); }, "ba", {"inserting 0 b", "inserted 0 b"}},
        {"removing on RemoveAt", ThrowOn(&Collection::RemovingItemEvent), "ab",
         [](Collection& c, const Pool&) { c.RemoveAt(1); }, "ab", {"removing 1 b"}},
        {"removed on RemoveAt", ThrowOn(&Collection::RemovedItemEvent), "ab",
         [](Collection& c, const Pool&) { c.RemoveAt(1); }, "a", {"removing 1 b", "removed 1 b"}},
        {"removing on Remove", ThrowOn(&Collection::RemovingItemEvent), "ab",
         [](Collection& c, const Pool& p) { c.Remove(p['a']); }, "ab", {"removing 0 a"}},
        {"removed on Remove", ThrowOn(&Collection::RemovedItemEvent), "ab",
         [](Collection& c, const Pool& p) { c.Remove(p['a']); }, "b", {"removing 0 a", "removed 0 a"}},
        {"moving", ThrowOn(&Collection::MovingItemEvent), "abc", [](Collection& c, const Pool&) { c.Move(0, 2); },
         "abc", {"moving 0 2"}},
        {"moved", ThrowOn(&Collection::MovedItemEvent), "abc", [](Collection& c, const Pool&) { c.Move(0, 2); },
         "bca", {"moving 0 2", "moved 0 2"}},
        {"replacing", ThrowOn(&Collection::ReplacingItemEvent), "ab",
         [](Collection& c, const Pool& p) { c.setItem(0, p['c']); }, "ab", {"replacing 0 a c"}},
        {"replaced", ThrowOn(&Collection::ReplacedItemEvent), "ab",
         [](Collection& c, const Pool& p) { c.setItem(0, p['c']); }, "cb", {"replacing 0 a c", "replaced 0 a c"}},
        {"clearing", ThrowOn(&Collection::ClearingEvent), "ab", [](Collection& c, const Pool&) { c.Clear(); }, "ab",
         {"clearing"}},
        {"cleared", ThrowOn(&Collection::ClearedEvent), "ab", [](Collection& c, const Pool&) { c.Clear(); }, "",
         {"clearing", "cleared"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pool pool;
        const auto collection = Filled(pool, c.before);
        // Created before the thrower, so the log's handler runs first and the failing event is
        // still recorded.
        EventLog events(*collection, pool);
        const auto thrower = c.thrower(*collection);
        EXPECT_THROW(c.operation(*collection, pool), Refused);
        EXPECT_EQ(Names(pool, *collection), c.after);
        EXPECT_EQ(events.log, c.log);
        // The counts must hold after an exception as well: when adding b is refused, the pool is
        // again b's only owner.
        ExpectNoLeftoverCopies(pool, *collection);
    }
}

TEST(ScriptCompileMessageCollection, ClearWithoutSubscribersStillRaisesItsFlags)
{
    const Pool pool;
    for (const char* before : {"", "abc"}) {
        SCOPED_TRACE(before);
        const auto collection = Filled(pool, before);
        // Taken from the collection instead of written as a number, because how much a vector
        // grows while filling depends on the library.
        const auto capacity = collection->Capacity();
        FlagRecorder recorder(*collection);
        collection->Clear();
        EXPECT_EQ(collection->Count(), 0);
        EXPECT_EQ(collection->Capacity(), capacity);
        // Braces make a vector with the single element 3; parentheses would make three zeros.
        EXPECT_EQ(recorder.notifications, std::vector<std::int64_t>{3});
        // A subscriber that comes later is called by the next Clear.
        int clearing = 0;
        int cleared = 0;
        auto first = Zorvex::Plix::Connect(collection->ClearingEvent(), [&]() { ++clearing; });
        auto second = Zorvex::Plix::Connect(collection->ClearedEvent(), [&]() { ++cleared; });
        collection->Clear();
        EXPECT_EQ(clearing, 1);
        EXPECT_EQ(cleared, 1);
        // The recorder stayed connected through both calls, so the second Clear, now on an empty
        // collection, adds another 3.
        EXPECT_EQ(recorder.notifications, (std::vector<std::int64_t>{3, 3}));
    }
}

TEST(ScriptCompileMessageCollection, CapacityConstructorAndReserveShareTheirLimits)
{
    // The limit is the vector's own, which differs between platforms. Pointer elements take
    // several bytes each, so the limit is far below the largest 64-bit value and adding 1 to it
    // cannot overflow.
    const std::int64_t maxSize =
        static_cast<std::int64_t>(std::vector<ScriptCompileMessagePtr>().max_size());
    const struct {
        const char* name;
        std::int64_t count;
        // True for negative counts as well as for those above the limit; both must give the same
        // std::length_error.
        bool tooLong;
    } cases[] = {
        {"zero", 0, false},
        {"one", 1, false},
        {"seventeen", 17, false},
        {"minus one", -1, true},
        {"most negative", std::numeric_limits<std::int64_t>::min(), true},
        {"one past the largest size", maxSize + 1, true},
        {"largest 64-bit", std::numeric_limits<std::int64_t>::max(), true},
    };
    const Pool pool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tooLong) {
            // Written as try and catch because the message text is checked too. Reaching the line
            // after the constructor is itself a failure, and an exception of another type escapes
            // and fails the test.
            try {
                Impl::CollectionOfScriptCompileMessagePtr refused(c.count);
                ADD_FAILURE() << "constructed with capacity " << c.count;
            } catch (const std::length_error& error) {
                EXPECT_STREQ(error.what(), "vector too long");
            }
        } else {
            const Impl::CollectionOfScriptCompileMessagePtr reserved(c.count);
            // The argument is a capacity, not a number of items: 17 gives room for 17 but a count
            // of 0.
            EXPECT_EQ(reserved.Count(), 0);
            EXPECT_EQ(reserved.Capacity(), c.count);
        }

        // Reserve on a filled collection: the same limit, items kept either way.
        const auto collection = Filled(pool, "ab");
        const auto before = collection->Capacity();
        EventLog events(*collection, pool);
        if (c.tooLong) {
            try {
                collection->Reserve(c.count);
                ADD_FAILURE() << "reserved " << c.count;
            } catch (const std::length_error& error) {
                EXPECT_STREQ(error.what(), "vector too long");
            }
            // A refused request must leave the capacity as it was, not just the items.
            EXPECT_EQ(collection->Capacity(), before);
        } else {
            collection->Reserve(c.count);
            // Two items need room for at least two, so counts 0 and 1 change nothing, while a
            // count above the current capacity is met exactly.
            EXPECT_EQ(collection->Capacity(), std::max(before, c.count));
        }
        EXPECT_EQ(Names(pool, *collection), "ab");
        // Reserve raises no event or flag, whether it succeeds or throws.
        EXPECT_TRUE(events.log.empty());
    }
}

TEST(ScriptCompileMessageCollection, ConstIteratorsWalkTheStoredItems)
{
    const Pool pool;
    // The rows include a null item, two messages with equal text and repeated pointers, so an
    // iterator that skipped or merged any of them would give a different string.
    const struct {
        const char* items;
        const char* reversed;
    } cases[] = {{"", ""}, {"a", "a"}, {"a0bA", "Ab0a"}, {"abab", "baba"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        const auto collection = Filled(pool, c.items);
        // The const reference makes begin() and end() below use their const forms, so they can be
        // compared with cbegin() and cend().
        const Collection& view = *collection;
        std::string forward;
        for (auto it = view.cbegin(); it != view.cend(); ++it) {
            forward += pool.Name(*it);
        }
        std::string backward;
        for (auto it = view.crbegin(); it != view.crend(); ++it) {
            backward += pool.Name(*it);
        }
        EXPECT_EQ(forward, c.items);
        EXPECT_EQ(backward, c.reversed);
        EXPECT_TRUE(view.cbegin() == view.begin());
        EXPECT_TRUE(view.cend() == view.end());
        EXPECT_EQ(view.cend() - view.cbegin(), view.Count());
        EXPECT_EQ(view.crend() - view.crbegin(), view.Count());
        // No copies: the iterators point into the stored vector.
        if (view.Count() > 0) {
            // Addresses are compared, not values: a copied pointer would be equal but live
            // elsewhere. The size check above is needed because front() and back() are undefined
            // on an empty vector.
            EXPECT_EQ(&*view.cbegin(), &view.GetDataC().front());
            EXPECT_EQ(&*view.crbegin(), &view.GetDataC().back());
        }
    }
}

} // namespace
