#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ReadOnlyCollectionBase.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantCollection.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::CollectionBase;
using Implementation::ReadOnlyCollectionBase;
using ObjectCollection = CollectionBase<IObjectPtr>;

[[maybe_unused]] const bool versionsRegistered = [] {
    RegisterClassVersion<ObjectCollection>(1);
    RegisterClassVersion<ReadOnlyCollectionBase<std::string>>(1);
    return true;
}();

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

// Bytes as the portable archive writes them, built field by field.
class Bytes {
public:
    Bytes() : out_(std::make_unique<cereal::PortableBinaryOutputArchive>(stream_)) {}
    Bytes& U32(std::uint32_t value) { return Put(value); }
    Bytes& U64(std::uint64_t value) { return Put(value); }
    Bytes& Text(const std::string& text)
    {
        Archive::String(*out_, text);
        return *this;
    }
    std::string str() const { return stream_.str(); }

private:
    template <class V>
    Bytes& Put(V value)
    {
        (*out_)(value);
        return *this;
    }
    std::ostringstream stream_{std::ios::binary};
    std::unique_ptr<cereal::PortableBinaryOutputArchive> out_;
};

std::vector<std::string> Items(const CollectionBase<std::string>& c) { return c.GetDataC(); }

TEST(CollectionPersistence, StringCollectionRoundTripThroughObjectPointer)
{
    const std::string longText(Archive::kChunk * 2 + 17, 'q');
    const IObjectPtr saved = std::make_shared<StringCollection>(
        std::initializer_list<std::string>{"alpha", "", "with spaces\nand lines", longText});

    std::ostringstream stream(std::ios::binary);
    {
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        EXPECT_EQ(out.Options(), SerializerOptionsConstants::Default);
        out(saved);
    }
    EXPECT_NE(stream.str().find("Zorvex::Optira::StringCollection"), std::string::npos);

    IObjectPtr loaded;
    std::istringstream input(stream.str(), std::ios::binary);
    OptiraBinaryInputArchive in(input, SerializerOptionsConstants::Default);
    EXPECT_EQ(in.Options(), SerializerOptionsConstants::Default);
    in(loaded);

    const auto collection = std::dynamic_pointer_cast<StringCollection>(loaded);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Items(*collection), (std::vector<std::string>{"alpha", "", "with spaces\nand lines", longText}));
    EXPECT_EQ(collection->shared_from_this(), collection);
}

TEST(CollectionPersistence, EmptyCollectionLayout)
{
    const std::string bytes = Save(StringCollection());
    std::istringstream stream(bytes, std::ios::binary);
    cereal::PortableBinaryInputArchive in(stream);
    std::uint32_t versions[4] = {};
    std::uint64_t count = 99;
    in(versions[0], versions[1], versions[2], versions[3], count);
    EXPECT_EQ(std::vector<std::uint32_t>(versions, versions + 4), (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream.peek(), std::char_traits<char>::eof());

    StringCollection loaded{"stale"};
    Load(bytes, loaded);
    EXPECT_EQ(loaded.Count(), 0);
}

TEST(CollectionPersistence, LoadedCountReplacesTheItemsWithoutEvents)
{
    struct Case {
        std::vector<std::string> saved;
        std::vector<std::string> before;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, {"v", "w", "x", "y", "z"}},
        {{"a", "b", "c", "d", "e"}, {"x", "y", "z"}},
        {{}, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.size());
        StringCollection source;
        for (const auto& item : c.saved) {
            source.Add(item);
        }
        StringCollection target;
        for (const auto& item : c.before) {
            target.Add(item);
        }
        EventLog<std::string> log(target);
        Load(Save(source), target);
        EXPECT_EQ(Items(target), c.saved);
        EXPECT_TRUE(log.entries.empty());
    }
}

TEST(CollectionPersistence, SharedObjectIsStoredOnceAndLoadedShared)
{
    const auto shared = std::make_shared<StringCollection>(std::initializer_list<std::string>{"s"});
    const auto other = std::make_shared<StringCollection>(std::initializer_list<std::string>{"o"});
    ObjectCollection twice{shared, shared, nullptr};
    ObjectCollection distinct{shared, other, nullptr};
    EXPECT_LT(Save(twice).size(), Save(distinct).size());

    ObjectCollection loaded;
    Load(Save(ObjectCollection{shared, shared, nullptr, other}), loaded);
    ASSERT_EQ(loaded.Count(), 4);
    EXPECT_EQ(loaded.Item(0), loaded.Item(1));
    EXPECT_EQ(loaded.Item(2), nullptr);
    EXPECT_NE(loaded.Item(3), loaded.Item(0));
    const auto first = std::dynamic_pointer_cast<StringCollection>(loaded.Item(0));
    const auto last = std::dynamic_pointer_cast<StringCollection>(loaded.Item(3));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Items(*first), std::vector<std::string>{"s"});
    EXPECT_EQ(Items(*last), std::vector<std::string>{"o"});
}

TEST(CollectionPersistence, ReadOnlyCollectionRoundTrip)
{
    struct Filled : ReadOnlyCollectionBase<std::string> {
        Filled() { SetItems({"r", "s"}); }
    };
    const Filled source;
    ReadOnlyCollectionBase<std::string> loaded;
    Load(Save(static_cast<const ReadOnlyCollectionBase<std::string>&>(source)), loaded);
    EXPECT_EQ(loaded.GetDataC(), (std::vector<std::string>{"r", "s"}));
}

TEST(CollectionPersistence, OtherVersionIsRejectedBeforeAnythingIsRead)
{
    struct Case {
        const char* routine;
        std::string bytes;
        std::function<void(const std::string&)> load;
    };
    const std::vector<Case> cases = {
        {"Collection<>::serialize()", Bytes().U32(2).str(),
         [](const std::string& b) {
             CollectionBase<std::string> c{"kept"};
             Load(b, c);
         }},
        {"StringCollection::serialize()", Bytes().U32(2).str(),
         [](const std::string& b) {
             StringCollection c{"kept"};
             Load(b, c);
         }},
        {"Collection<>::serialize()", Bytes().U32(1).U32(2).str(),
         [](const std::string& b) {
             StringCollection c{"kept"};
             Load(b, c);
         }},
        {"Collection<>::serialize()", Bytes().U32(0).str(),
         [](const std::string& b) {
             CollectionBase<std::string> c;
             Load(b, c);
         }},
        {"VariantCollection::serialize()", Bytes().U32(2).str(),
         [](const std::string& b) {
             VariantCollection c;
             Load(b, c);
         }},
        {"ReadOnlyCollectionBase::serialize()", Bytes().U32(2).str(),
         [](const std::string& b) {
             ReadOnlyCollectionBase<std::string> c;
             Load(b, c);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        try {
            c.load(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const SerializationException& error) {
            EXPECT_NE(std::string(error.what()).find(c.routine), std::string::npos) << error.what();
        }
    }

    CollectionBase<std::string> kept{"kept"};
    EXPECT_THROW(Load(Bytes().U32(2).str(), kept), SerializationException);
    EXPECT_EQ(Items(kept), std::vector<std::string>{"kept"});
}

TEST(CollectionPersistence, ForgedSizesEndAtTheEndOfTheStream)
{
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(const std::string&)> load;
    };
    const std::vector<Case> cases = {
        {"item count of texts", Bytes().U32(1).U32(1).U32(1).U64(kHuge).Text("abc").str(),
         [](const std::string& b) {
             CollectionBase<std::string> c;
             Load(b, c);
         }},
        {"length of a text", Bytes().U32(1).U32(1).U32(1).U64(1).U64(kHuge).U64(0).str(),
         [](const std::string& b) {
             CollectionBase<std::string> c;
             Load(b, c);
         }},
        {"item count of objects", Bytes().U32(1).U32(1).U32(1).U64(kHuge).U32(0).U32(0).str(),
         [](const std::string& b) {
             ObjectCollection c;
             Load(b, c);
         }},
        {"truncated stream", Bytes().U32(1).U32(1).U32(1).U64(2).Text("only one").str(),
         [](const std::string& b) {
             CollectionBase<std::string> c;
             Load(b, c);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.load(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception&) {
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "allocated for the forged size";
        }
    }
}

TEST(CollectionPersistence, SavingVariantsFails)
{
    VariantCollection c{rttr::variant(1)};
    EXPECT_THROW(Save(c), cereal::Exception);
}

TEST(CollectionPersistence, VersionMismatchText)
{
    EXPECT_NO_THROW(CheckSerializationVersionMismatch(1, 1, "Any::serialize()"));
    try {
        CheckSerializationVersionMismatch(3, 1, "Any::serialize()");
        FAIL();
    } catch (const SerializationException& error) {
        EXPECT_STREQ(error.what(), "Persistence version mismatch in Any::serialize()");
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
