/*
 * Runs the collection classes through one table of operations and compares items, event text and
 * change flags. The typed fixture applies each row to a fresh collection, with an EventLog
 * attached after filling; two further passes over the same table make subscribers throw before or
 * after the change. The remaining tests cover what the table leaves out: capacity, construction,
 * null and identical pointers, references into the collection's own storage, and iterators. In the
 * table, item names are single letters, so a whole collection reads as a short string such as
 * "abc".
 */
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/StringCollection.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::CollectionBase;

// Element kinds under test: a pool of items named 'a' to 'e' and the
// collection class that holds them.
struct StringCollectionKind {
    using Item = std::string;
    using Collection = StringCollection;
    std::map<char, Item> pool;
    StringCollectionKind()
    {
        for (char n = 'a'; n <= 'e'; ++n) {
            pool[n] = std::string(1, n);
        }
    }
};

// Same items as above, but held by the template itself, so a difference between it and
// StringCollection would show in the same tests.
struct StringTemplateKind {
    using Item = std::string;
    using Collection = CollectionBase<std::string>;
    std::map<char, Item> pool;
    StringTemplateKind()
    {
        for (char n = 'a'; n <= 'e'; ++n) {
            pool[n] = std::string(1, n);
        }
    }
};

// The pool keeps one Probe per letter. Lookups compare pointers, so a row must find the very
// object that was added, not a new one with the same name.
struct SharedPtrKind {
    using Item = ProbePtr;
    using Collection = CollectionBase<ProbePtr>;
    std::map<char, Item> pool;
    SharedPtrKind()
    {
        for (char n = 'a'; n <= 'e'; ++n) {
            pool[n] = std::make_shared<Probe>(std::string(1, n));
        }
    }
};

// SetSame replaces an item by the one already at that index, which still counts as a replacement.
enum class Op { Add, Insert, RemoveAt, Remove, Move, SetItem, SetSame, Clear };

// first is the index for Insert, RemoveAt, SetItem and SetSame, and the source for Move, whose
// target is second. item is the pool letter, a blank where the operation takes none. log lists the
// expected entries in order; refused means the call must throw CollectionIndexException.
struct OpCase {
    const char* name;
    const char* initial;
    Op op;
    int first;
    int second;
    char item;
    const char* expected;
    std::vector<std::string> log;
    bool refused;
};

// Operations on items a, b, c unless said otherwise; a refused case leaves the
// collection unchanged and raises nothing.
const std::vector<OpCase>& OpCases()
{
    // Changes log one event before, one after, then the flags: 3 for adding, removing and
    // clearing, 1 for moving and replacing. A move's target is the final position: moving 0 to 2
    // in "abc" takes out a, leaving "bc", and puts it at 2, giving "bca". Hence the count is a
    // valid index for Insert but not for Move. Moving in place and removing an item not held
    // succeed silently, whereas clearing an empty collection still raises its events.
    static const std::vector<OpCase> cases = {
        {"Add", "abc", Op::Add, 0, 0, 'd', "abcd", {"inserting 3 d", "inserted 3 d", "changed 3"}, false},
        {"AddToEmpty", "", Op::Add, 0, 0, 'a', "a", {"inserting 0 a", "inserted 0 a", "changed 3"}, false},
        {"InsertFront", "abc", Op::Insert, 0, 0, 'd', "dabc", {"inserting 0 d", "inserted 0 d", "changed 3"}, false},
        {"InsertAtCount", "abc", Op::Insert, 3, 0, 'd', "abcd", {"inserting 3 d", "inserted 3 d", "changed 3"}, false},
        {"InsertPastCount", "abc", Op::Insert, 4, 0, 'd', "abc", {}, true},
        {"InsertNegative", "abc", Op::Insert, -1, 0, 'd', "abc", {}, true},
        {"RemoveAtMiddle", "abc", Op::RemoveAt, 1, 0, ' ', "ac", {"removing 1 b", "removed 1 b", "changed 3"}, false},
        {"RemoveAtCount", "abc", Op::RemoveAt, 3, 0, ' ', "abc", {}, true},
        {"RemoveAtEmpty", "", Op::RemoveAt, 0, 0, ' ', "", {}, true},
        {"RemoveHeld", "abc", Op::Remove, 0, 0, 'b', "ac", {"removing 1 b", "removed 1 b", "changed 3"}, false},
        {"RemoveFirstOfTwo", "aba", Op::Remove, 0, 0, 'a', "ba", {"removing 0 a", "removed 0 a", "changed 3"}, false},
        {"RemoveNotHeld", "abc", Op::Remove, 0, 0, 'd', "abc", {}, false},
        {"MoveFirstToLast", "abc", Op::Move, 0, 2, ' ', "bca", {"moving 0 2", "moved 0 2", "changed 1"}, false},
        {"MoveLastToFirst", "abc", Op::Move, 2, 0, ' ', "cab", {"moving 2 0", "moved 2 0", "changed 1"}, false},
        {"MoveFirstToSecond", "abc", Op::Move, 0, 1, ' ', "bac", {"moving 0 1", "moved 0 1", "changed 1"}, false},
        {"MoveInPlace", "ab", Op::Move, 1, 1, ' ', "ab", {}, false},
        {"MoveToCount", "ab", Op::Move, 0, 2, ' ', "ab", {}, true},
        {"MoveFromCount", "ab", Op::Move, 2, 2, ' ', "ab", {}, true},
        {"SetItem", "abc", Op::SetItem, 1, 0, 'd', "adc", {"replacing 1 b d", "replaced 1 b d", "changed 1"}, false},
        {"SetItemSame", "abc", Op::SetSame, 1, 0, ' ', "abc", {"replacing 1 b b", "replaced 1 b b", "changed 1"}, false},
        {"SetItemAtCount", "abc", Op::SetItem, 3, 0, 'd', "abc", {}, true},
        {"Clear", "abc", Op::Clear, 0, 0, ' ', "", {"clearing", "cleared", "changed 3"}, false},
        {"ClearEmpty", "", Op::Clear, 0, 0, ' ', "", {"clearing", "cleared", "changed 3"}, false},
    };
    return cases;
}

template <class Kind>
class CollectionOperations : public ::testing::Test {
protected:
    using Item = typename Kind::Item;
    using Collection = typename Kind::Collection;

    // Fills the collection before a log is attached, so setup events stay out of the expected
    // entries. at() throws for a letter outside the pool instead of inserting an empty item.
    std::shared_ptr<Collection> Make(const std::string& names)
    {
        auto c = std::make_shared<Collection>();
        for (char n : names) {
            c->Add(kind.pool.at(n));
        }
        return c;
    }

    static std::string Names(const Collection& c)
    {
        std::string names;
        for (const auto& item : c) {
            names += Describe(item);
        }
        return names;
    }

    void Apply(Collection& c, const OpCase& op)
    {
        switch (op.op) {
        case Op::Add: c.Add(kind.pool.at(op.item)); break;
        case Op::Insert: c.Insert(op.first, kind.pool.at(op.item)); break;
        case Op::RemoveAt: c.RemoveAt(op.first); break;
        case Op::Remove: removed = c.Remove(kind.pool.at(op.item)); break;
        case Op::Move: c.Move(op.first, op.second); break;
        case Op::SetItem: c.setItem(op.first, kind.pool.at(op.item)); break;
        case Op::SetSame: c.setItem(op.first, c.Item(op.first)); break;
        case Op::Clear: c.Clear(); break;
        }
    }

    Kind kind;
    // Written only by Op::Remove, so it means nothing after other operations and is checked only
    // for that one.
    bool removed = false;
};

using Kinds = ::testing::Types<StringCollectionKind, StringTemplateKind, SharedPtrKind>;
TYPED_TEST_SUITE(CollectionOperations, Kinds);

TYPED_TEST(CollectionOperations, EventsFlagsAndResultPerOperation)
{
    for (const auto& op : OpCases()) {
        SCOPED_TRACE(op.name);
        auto c = this->Make(op.initial);
        EventLog<typename TestFixture::Item> log(*c);
        if (op.refused) {
            EXPECT_THROW(this->Apply(*c, op), CollectionIndexException);
        } else {
            this->Apply(*c, op);
        }
        EXPECT_EQ(this->Names(*c), op.expected);
        EXPECT_EQ(log.entries, op.log);
        // Remove reports whether it found the item, which must agree with whether events were
        // raised.
        if (op.op == Op::Remove) {
            EXPECT_EQ(this->removed, !op.log.empty());
        }
    }
}

TYPED_TEST(CollectionOperations, ThrowingSubscriberBeforeChangeLeavesCollectionAlone)
{
    for (const auto& op : OpCases()) {
        // Refused and silent rows raise no event, so no subscriber could throw.
        if (op.refused || op.log.empty()) {
            continue;
        }
        SCOPED_TRACE(op.name);
        auto c = this->Make(op.initial);
        EventLog<typename TestFixture::Item> log(*c);
        log.throwBefore = true;
        EXPECT_THROW(this->Apply(*c, op), std::runtime_error);
        EXPECT_EQ(this->Names(*c), op.initial);
        // The first event throws, so the row stops there: for Add only "inserting 3 d" is logged
        // and the items are still "abc".
        EXPECT_EQ(log.entries, std::vector<std::string>{op.log.front()});
    }
}

TYPED_TEST(CollectionOperations, ThrowingSubscriberAfterChangeKeepsChangeWithoutFlags)
{
    for (const auto& op : OpCases()) {
        if (op.refused || op.log.empty()) {
            continue;
        }
        SCOPED_TRACE(op.name);
        auto c = this->Make(op.initial);
        EventLog<typename TestFixture::Item> log(*c);
        log.throwAfter = true;
        EXPECT_THROW(this->Apply(*c, op), std::runtime_error);
        EXPECT_EQ(this->Names(*c), op.expected);
        // The second event throws after the items have changed, so the change stays but the third
        // entry, the flags, is missing. Indexing [1] is valid because rows with a log have three
        // entries.
        EXPECT_EQ(log.entries, (std::vector<std::string>{op.log[0], op.log[1]}));
    }
}

TYPED_TEST(CollectionOperations, SubscribersSeeTheCollectionBeforeAndAfterInsert)
{
    auto c = this->Make("ab");
    std::vector<std::string> seen;
    // Names reads the live collection inside the handlers: "ab" before the insert, "adb" after it,
    // with index 1 already giving the new item.
    auto before = Plix::Connect(c->InsertingItemEvent(), [&](int, const typename TestFixture::Item&) {
        seen.push_back(this->Names(*c));
    });
    auto after = Plix::Connect(c->InsertedItemEvent(), [&](int index, const typename TestFixture::Item&) {
        seen.push_back(this->Names(*c) + "@" + Describe(c->Item(index)));
    });
    c->Insert(1, this->kind.pool.at('d'));
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "adb@d"}));
}

TYPED_TEST(CollectionOperations, QueriesOnItems)
{
    auto c = this->Make("abca");
    EXPECT_EQ(c->Count(), 4);
    EXPECT_EQ(c->IndexOf(this->kind.pool.at('a')), 0);
    EXPECT_EQ(c->IndexOf(this->kind.pool.at('c')), 2);
    EXPECT_EQ(c->IndexOf(this->kind.pool.at('e')), -1);
    EXPECT_TRUE(c->Contains(this->kind.pool.at('b')));
    EXPECT_FALSE(c->Contains(this->kind.pool.at('e')));
    EXPECT_FALSE(c->IsReadOnly());
    EXPECT_EQ(Describe(c->Item(3)), "a");
    EXPECT_THROW(c->Item(4), CollectionIndexException);
    EXPECT_THROW(c->Item(-1), OptiraException);

    auto empty = this->Make("");
    EXPECT_EQ(empty->IndexOf(this->kind.pool.at('a')), -1);
    EXPECT_FALSE(empty->Contains(this->kind.pool.at('a')));
}

TYPED_TEST(CollectionOperations, CapacityAndReserve)
{
    using Collection = typename TestFixture::Collection;
    auto c = std::make_shared<Collection>();
    EventLog<typename TestFixture::Item> log(*c);

    c->Reserve(10);
    EXPECT_EQ(c->Capacity(), 10);
    // Reserve only grows: asking for 4 after 10 leaves the capacity at 10.
    c->Reserve(4);
    EXPECT_EQ(c->Capacity(), 10);
    // A try block rather than EXPECT_THROW, because the message is checked as well.
    try {
        c->Reserve(-1);
        FAIL() << "Reserve(-1) must fail";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "vector too long");
    }
    EXPECT_EQ(c->Capacity(), 10);

    for (char n : std::string("abc")) {
        c->Add(this->kind.pool.at(n));
    }
    log.entries.clear();
    c->Clear();
    EXPECT_EQ(c->Capacity(), 10);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"clearing", "cleared", "changed 3"}));
}

TEST(CollectionConstruction, InitializerListAndCapacityConstructors)
{
    const StringCollection listed{"x", "y", "z"};
    EXPECT_EQ(listed.Count(), 3);
    EXPECT_EQ(listed.Capacity(), 3);
    EXPECT_EQ(listed.GetDataC(), (std::vector<std::string>{"x", "y", "z"}));

    // The argument is a capacity, not a number of items, so the collection starts empty.
    const CollectionBase<std::string> reserved(std::int64_t{16});
    EXPECT_EQ(reserved.Count(), 0);
    EXPECT_EQ(reserved.Capacity(), 16);
    EXPECT_THROW(CollectionBase<std::string>(std::int64_t{-1}), std::length_error);
}

TEST(CollectionConstruction, ToStringIsTheReflectedName)
{
    EXPECT_EQ(StringCollection().ToString(), "Zorvex::Optira::StringCollection");
    // The template's name is the one registered with rttr, not its C++ spelling.
    EXPECT_EQ(CollectionBase<std::string>().ToString(), "Zorvex::Optira::Implementation::CollectionOfString");
}

TEST(CollectionSharedPointers, EmptyPointerIsAnItem)
{
    CollectionBase<ProbePtr> c;
    const auto a = std::make_shared<Probe>("a");
    c.Add(a);
    c.Add(nullptr);
    c.Add(nullptr);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_TRUE(c.Contains(nullptr));
    EXPECT_EQ(c.IndexOf(nullptr), 1);
    // Only the first empty pointer goes, from index 1; the second moves down from 2 to 1, so
    // IndexOf gives 1 again.
    EXPECT_TRUE(c.Remove(nullptr));
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.IndexOf(nullptr), 1);
}

// Two probes named "a" are different items, because shared pointers compare by address.
TEST(CollectionSharedPointers, IdentityNotContents)
{
    CollectionBase<ProbePtr> c;
    c.Add(std::make_shared<Probe>("a"));
    const auto twin = std::make_shared<Probe>("a");
    EXPECT_FALSE(c.Contains(twin));
    EXPECT_FALSE(c.Remove(twin));
    EXPECT_EQ(c.Count(), 1);
}

// Hooks and events must get an item that outlives the change, even when the
// caller passes a reference into the collection's own storage.
TEST(CollectionStorageReferences, AddOfOwnItemAcrossReallocation)
{
    CollectionBase<ProbePtr> c;
    const auto a = std::make_shared<Probe>("a");
    c.Add(a);
    c.Add(std::make_shared<Probe>("b"));
    // Full capacity makes the next Add reallocate, which the test needs: the reference passed
    // below points into the storage being given up.
    ASSERT_EQ(c.Capacity(), c.Count());

    std::vector<Probe*> seen;
    auto connection =
        Plix::Connect(c.InsertedItemEvent(), [&](int, const ProbePtr& item) { seen.push_back(item.get()); });
    // Element 0 lives in the storage this call replaces; the stored pointer and the one the event
    // sees must both still be a.
    c.Add(c.GetDataC()[0]);

    ASSERT_EQ(c.Count(), 3);
    EXPECT_EQ(c.GetDataC()[2], a);
    EXPECT_EQ(seen, std::vector<Probe*>{a.get()});
}

TEST(CollectionStorageReferences, RemoveOfLastItemByStorageReference)
{
    CollectionBase<ProbePtr> c;
    // Probe keeps this true while it exists. The collection holds the only lasting reference to z,
    // so the flag tells when the item is released.
    auto alive = std::make_shared<bool>(false);
    c.Add(std::make_shared<Probe>("a"));
    c.Add(std::make_shared<Probe>("z", alive));

    std::vector<std::string> seen;
    auto connection = Plix::Connect(c.RemovedItemEvent(), [&](int index, const ProbePtr& item) {
        seen.push_back(std::to_string(index) + (*alive ? " alive " : " gone ") + Describe(item));
    });
    // The argument refers to the slot being erased. The handler must still find the item alive,
    // and it must be gone once Remove returns, so no copy may linger.
    EXPECT_TRUE(c.Remove(c.GetDataC().back()));

    EXPECT_EQ(seen, std::vector<std::string>{"1 alive z"});
    EXPECT_FALSE(*alive);
    EXPECT_EQ(c.Count(), 1);
}

TEST(CollectionStorageReferences, StringAddAndRemoveByStorageReference)
{
    StringCollection c{"first", "second"};
    ASSERT_EQ(c.Capacity(), c.Count());
    std::vector<std::string> seen;
    auto inserted =
        Plix::Connect(c.InsertedItemEvent(), [&](int i, const std::string& item) { seen.push_back("+" + item); });
    auto removed =
        Plix::Connect(c.RemovedItemEvent(), [&](int i, const std::string& item) { seen.push_back("-" + item); });
    // Appends a copy of index 0 while the storage is full, giving first, second, first.
    c.Add(c.GetDataC()[0]);
    // Removal is by value, so passing the last element erases the equal one at index 0. What
    // remains is second, first, and the event must still report "first" although the elements have
    // shifted under the reference.
    EXPECT_TRUE(c.Remove(c.GetDataC().back()));
    EXPECT_EQ(seen, (std::vector<std::string>{"+first", "-first"}));
    EXPECT_EQ(c.GetDataC(), (std::vector<std::string>{"second", "first"}));
}

TEST(CollectionIteration, ConstForwardAndReverseIterators)
{
    using Items = std::vector<std::string>;
    // Checked at compile time on a const collection: the iterators are the vector's own constant
    // iterators.
    static_assert(std::is_same_v<decltype(std::declval<const StringCollection&>().cbegin()), Items::const_iterator>);
    static_assert(std::is_same_v<decltype(std::declval<const StringCollection&>().cend()), Items::const_iterator>);
    static_assert(
        std::is_same_v<decltype(std::declval<const StringCollection&>().crbegin()), Items::const_reverse_iterator>);
    static_assert(
        std::is_same_v<decltype(std::declval<const StringCollection&>().crend()), Items::const_reverse_iterator>);

    struct Case {
        Items items;
        Items reversed;
    };
    const Case cases[] = {
        {{}, {}},
        {{"a"}, {"a"}},
        {{"a", "b", "c"}, {"c", "b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.size());
        StringCollection collection;
        for (const auto& item : c.items) {
            collection.Add(item);
        }
        const StringCollection& view = collection;
        EXPECT_EQ(Items(view.cbegin(), view.cend()), c.items);
        EXPECT_EQ(Items(view.crbegin(), view.crend()), c.reversed);
        EXPECT_TRUE(view.begin() == view.cbegin());
        EXPECT_TRUE(view.end() == view.cend());
        EXPECT_EQ(view.cend() - view.cbegin(), view.Count());
        EXPECT_EQ(view.crend() - view.crbegin(), view.Count());
        // Equal iterators mean both refer to the same vector, so no copy is being walked.
        EXPECT_TRUE(view.cbegin() == view.GetDataC().cbegin());
        Items walked;
        for (const auto& item : view) {
            walked.push_back(item);
        }
        EXPECT_EQ(walked, c.items);
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
