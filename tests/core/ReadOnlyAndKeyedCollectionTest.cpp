/*
 * Checks lookups on collections that tests cannot change and on collections searched by a key.
 * Fixed and ProbesByName are the smallest concrete classes for the two templates: one fills itself
 * on construction, the other derives a key from an item. The tests use duplicate items and keys to
 * pin which match is returned.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/KeyedCollectionBase.hpp>
#include <optira/Core/ReadOnlyCollectionBase.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

template <typename T>
class Fixed : public Implementation::ReadOnlyCollectionBase<T> {
public:
    // The items are set once here; this-> is required because the base class depends on T.
    explicit Fixed(std::vector<T> items) { this->SetItems(std::move(items)); }
    RTTR_ENABLE(Implementation::ReadOnlyCollectionBase<T>)
};

class ProbesByName : public Implementation::KeyedCollectionBase<std::string, ProbePtr> {
public:
    // The key is computed from the item on request; a null item gets the empty key instead of
    // being dereferenced.
    std::string GetKeyForItem(const ProbePtr& item) const override { return item ? item->Name() : std::string(); }
    RTTR_ENABLE(Implementation::KeyedCollectionBase<std::string, ProbePtr>)
};

TEST(ReadOnlyCollection, QueriesWithoutChanges)
{
    const auto a = std::make_shared<Probe>("a");
    const auto b = std::make_shared<Probe>("b");
    // Holding a twice shows that IndexOf returns the first position, 0 and not 2.
    Fixed<ProbePtr> c({a, b, a});
    EXPECT_TRUE(c.IsReadOnly());
    EXPECT_EQ(c.ToString(), "ReadOnlyCollectionBase");
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1), b);
    EXPECT_EQ(c.IndexOf(a), 0);
    EXPECT_TRUE(c.Contains(b));
    // Same name but another object: items are compared by pointer.
    EXPECT_FALSE(c.Contains(std::make_shared<Probe>("a")));
    EXPECT_EQ(c.IndexOf(nullptr), -1);
    EXPECT_GE(c.Capacity(), 3);
    EXPECT_THROW(c.Item(3), CollectionIndexException);
    EXPECT_THROW(c.Item(-1), CollectionIndexException);
}

TEST(ReadOnlyCollection, OnePropertyPerItemWithoutSetter)
{
    Fixed<std::string> c({"x", "y"});
    const auto noArgs = Meta::GetFakePropertiesForNoArgMethods(c.get_type());
    const auto list = c.GetFakeProperties();
    ASSERT_EQ(list->size(), noArgs->size() + 2);
    // The item entries follow those of the no-argument methods, so item i sits at noArgs->size() +
    // i and carries i as its argument.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& p = (*list)[noArgs->size() + i];
        EXPECT_EQ(p->Getter()->Name(), "Item");
        EXPECT_EQ(p->Setter(), nullptr);
        EXPECT_EQ(p->Argument().get_value<int>(), static_cast<int>(i));
    }
}

TEST(KeyedCollection, LooksItemsUpByTheirCurrentKey)
{
    ProbesByName c;
    const auto first = std::make_shared<Probe>("first");
    const auto second = std::make_shared<Probe>("second");
    // A duplicate key is accepted; lookups then return the earliest item that has it.
    const auto again = std::make_shared<Probe>("first");
    c.Add(first);
    c.Add(second);
    c.Add(again);

    EXPECT_TRUE(c.ContainsKey("second"));
    EXPECT_FALSE(c.ContainsKey("third"));
    EXPECT_EQ(c.ItemByKey("first"), first);
    EXPECT_EQ(c.IndexOfKey("second"), 1);
    EXPECT_EQ(c.Keys(), (std::vector<std::string>{"first", "second", "first"}));

    // Preset to a known item, so the failed lookup can be shown to leave the output unchanged.
    ProbePtr found = second;
    EXPECT_FALSE(c.TryGetValue("third", found));
    EXPECT_EQ(found, second);
    EXPECT_TRUE(c.TryGetValue("first", found));
    EXPECT_EQ(found, first);
    EXPECT_THROW(c.ItemByKey("third"), ArgumentException);

    c.Remove(first);
    // With the first match removed, the same key now finds the later item.
    EXPECT_EQ(c.ItemByKey("first"), again);
    const Plix::IReadOnlyDictionary<std::string, ProbePtr>& dictionary = c;
    EXPECT_EQ(dictionary.Count(), 2);
}

} // namespace
} // namespace Zorvex::Optira::Tests
