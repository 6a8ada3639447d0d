/*
 * Checks how collections built on templates persist: a keyed one adds only class versions to what
 * a plain collection stores, and a tracking one repairs item IDs after loading and then calls a
 * hook per item. The small derived classes here pass serialization on to their bases.
 * JournaledItem and JournaledItems write to one shared Journal, from which the test reads the
 * order of re-identification and hooks.
 */
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/KeyedCollectionBase.hpp>
#include <optira/Core/TrackedItemBase.hpp>
#include <optira/Core/TrackingCollectionBase.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

template <class T>
std::string Save(const T& root)
{
    std::ostringstream stream(std::ios::binary);
    {
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        out(root);
    }
    return stream.str();
}

template <class T>
void Load(const std::string& bytes, T& root)
{
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
    in(root);
}

// Gives the portable archive's flag byte followed by the values as 32-bit words, enough to imitate
// the versions at the start of a stream.
std::string U32s(std::initializer_list<std::uint32_t> values)
{
    std::ostringstream stream(std::ios::binary);
    {
        cereal::PortableBinaryOutputArchive out(stream);
        for (const auto value : values) {
            out(value);
        }
    }
    return stream.str();
}

// Texts keyed by their first letter.
class TextsByInitial : public Implementation::KeyedCollectionBase<std::string, std::string> {
public:
    using Base = Implementation::KeyedCollectionBase<std::string, std::string>;
    using Base::Base;
    // An empty text is allowed: substr(0, 1) then returns an empty key and does not throw.
    std::string GetKeyForItem(const std::string& item) const override { return item.substr(0, 1); }

    // The unnamed version parameter is what makes cereal store a version for this class, too. None
    // is registered for it here, so that version is 0.
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<Base>(this));
    }

    RTTR_ENABLE(Base)
};

TEST(KeyedCollectionPersistence, RoundTripStoresOnlyTheCollectionPart)
{
    const TextsByInitial saved{"apple", "banana", "avocado"};
    const std::string bytes = Save(saved);

    // Two class versions (the derived class, KeyedCollectionBase), then what
    // the plain collection stores.
    const Implementation::CollectionBase<std::string> plain{"apple", "banana", "avocado"};
    const std::string plainBytes = Save(plain);
    ASSERT_EQ(bytes.size(), plainBytes.size() + 8);
    // Byte 0 is the flag byte in both streams. After it the keyed one has two 4-byte versions,
    // hence 1 + 8 against 1; the rest must be identical, so no keys are stored.
    EXPECT_EQ(bytes.substr(1 + 8), plainBytes.substr(1));

    TextsByInitial loaded{"stale", "items", "to", "replace"};
    EventLog<std::string> log(loaded);
    Load(bytes, loaded);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(loaded.GetDataC(), (std::vector<std::string>{"apple", "banana", "avocado"}));
    // Keys are not in the bytes; they come from GetKeyForItem for the loaded items, with "a"
    // appearing twice.
    EXPECT_EQ(loaded.Keys(), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(loaded.ItemByKey("a"), "apple");
    EXPECT_EQ(loaded.ItemByKey("b"), "banana");
    EXPECT_FALSE(loaded.ContainsKey("s"));

    TextsByInitial kept{"kept"};
    // The two zeros pass as versions of the derived class and KeyedCollectionBase; the 2 then
    // reaches the plain collection's check, which refuses it.
    EXPECT_THROW(Load(U32s({0, 0, 2}), kept), SerializationException);
    EXPECT_EQ(kept.GetDataC(), std::vector<std::string>{"kept"});
}

std::vector<std::string>& Journal()
{
    // One list for the whole program, kept between tests, so a test must clear it just before the
    // step it observes.
    static std::vector<std::string> journal;
    return journal;
}

// A tracked item with a settable ID whose re-identification is journaled.
class JournaledItem : public Implementation::TrackedItemBase {
public:
    JournaledItem() = default;
    JournaledItem(std::string name, std::string id) : TrackedItemBase(std::move(name)), id_(std::move(id)) {}

    std::string ID() const override { return id_; }
    void ReGuid() override
    {
        Journal().push_back("reguid " + Name());
        // The new ID is predictable from the name, so expected entries can be written out as text.
        id_ = "new " + Name();
    }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        // Loading and saving share this function, so the base part and then the ID are read in the
        // order in which they were written.
        ar(cereal::base_class<TrackedItemBase>(this));
        Archive::String(ar, id_);
    }

private:
    std::string id_;

    RTTR_ENABLE(Implementation::TrackedItemBase)
};

using JournaledItemPtr = std::shared_ptr<JournaledItem>;

std::string Describe(const JournaledItemPtr& item) { return item ? item->Name() : "-"; }
using TrackingBase = Implementation::TrackingCollectionBase<JournaledItemPtr>;

// Journals each per-item hook with the IDs of all items at that moment.
class JournaledItems : public TrackingBase {
public:
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t)
    {
        ar(cereal::base_class<TrackingBase>(this));
    }

protected:
    void OnItemLoaded(const JournaledItemPtr& item) override
    {
        // Recording the IDs of all items, not just this one's, shows whether later items were
        // already re-identified when the first hook ran.
        std::string ids;
        for (const auto& each : GetDataC()) {
            ids += "[" + each->ID() + "]";
        }
        // Written before the base hook is called, so "adopted" would appear only if the parent had
        // been set earlier.
        Journal().push_back("loaded " + item->Name() + " " + ids + (item->Parent() ? " adopted" : ""));
        TrackingBase::OnItemLoaded(item);
    }

    RTTR_ENABLE(TrackingBase)
};

[[maybe_unused]] const bool versionsRegistered = [] {
    RegisterClassVersion<TrackingBase>(1);
    return true;
}();

TEST(TrackingCollectionPersistence, LoadReInitialisesIdsOnceThenCallsTheHookPerItemInOrder)
{
    const auto saved = std::make_shared<JournaledItems>();
    // Four situations: a is the first with "1" and keeps it, b repeats it, c has no ID, and d is
    // unique. Only b and c should get new IDs.
    saved->Add(std::make_shared<JournaledItem>("a", "1"));
    saved->Add(std::make_shared<JournaledItem>("b", "1"));
    saved->Add(std::make_shared<JournaledItem>("c", ""));
    saved->Add(std::make_shared<JournaledItem>("d", "4"));
    const std::string bytes = Save(*saved);

    const auto loaded = std::make_shared<JournaledItems>();
    loaded->Add(std::make_shared<JournaledItem>("stale", "9"));
    EventLog<JournaledItemPtr> log(*loaded);
    // Drops whatever was journaled while the collections were filled, so that only the load is
    // recorded.
    Journal().clear();
    Load(bytes, *loaded);

    // Both new IDs already appear in the entry for a, so re-identification is finished before the
    // first hook. No entry ends in "adopted", yet the parents are set once the load is over.
    EXPECT_EQ(Journal(), (std::vector<std::string>{
                             "reguid b",
                             "reguid c",
                             "loaded a [1][new b][new c][4]",
                             "loaded b [1][new b][new c][4]",
                             "loaded c [1][new b][new c][4]",
                             "loaded d [1][new b][new c][4]",
                         }));
    EXPECT_TRUE(log.entries.empty());
    ASSERT_EQ(loaded->Count(), 4);
    for (const auto& item : loaded->GetDataC()) {
        EXPECT_EQ(item->Parent(), IObjectPtr(loaded));
    }
    // The lookup uses the item's name, which stays the same when its ID is replaced.
    EXPECT_EQ(loaded->ItemByKey("c")->ID(), "new c");
}

TEST(TrackingCollectionPersistence, OtherVersionIsRejectedBeforeAnythingIsRead)
{
    const auto kept = std::make_shared<JournaledItems>();
    kept->Add(std::make_shared<JournaledItem>("kept", "k"));
    // Entries from the Add above must not count against the refused load.
    Journal().clear();
    // The derived class's version, then version 2 of TrackingCollectionBase;
    // nothing else is there to be read.
    try {
        Load(U32s({0, 2}), *kept);
        FAIL() << "loaded";
    } catch (const SerializationException& error) {
        EXPECT_STREQ(error.what(), "Persistence version mismatch in TrackingCollectionBase<>::serialize()");
    }
    // Neither a new ID nor a hook may come from a refused load, and the old item has to remain.
    EXPECT_TRUE(Journal().empty());
    ASSERT_EQ(kept->Count(), 1);
    EXPECT_EQ(kept->Item(0)->Name(), "kept");
}

} // namespace
} // namespace Zorvex::Optira::Tests
