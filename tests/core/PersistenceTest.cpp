/*
 * Saves collections to memory, loads them back and compares items, sharing and the absence of
 * change events. Save and Load carry whole objects through the library's archives, while Bytes
 * writes single fields, so a test can present a wrong version, a huge count or a truncated stream.
 * Several tests rely on the order of the prefix: class versions first, then the item count, then
 * the items. The variant test also swaps the shared variant loader, which VariantLoaderScope puts
 * back.
 */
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
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantCollection.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Implementation::CollectionBase;
using Implementation::ReadOnlyCollectionBase;
using ObjectCollection = CollectionBase<IObjectPtr>;

// Runs before any test, so both instantiations have class version 1 when they are saved. A stored
// version of 0 is refused, as a case further down shows for Collection<>.
[[maybe_unused]] const bool versionsRegistered = [] {
    RegisterClassVersion<ObjectCollection>(1);
    RegisterClassVersion<ReadOnlyCollectionBase<std::string>>(1);
    return true;
}();

template <class T>
std::string Save(const T& root)
{
    // The archive ends its life in the inner scope, before the stream's content is taken.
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
    // Loads into an object that may already hold items. Bytes left over after root are not noticed
    // here, so a test that cares about them must look at the stream itself.
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
    in(root);
}

// Bytes as the portable archive writes them, built field by field.
class Bytes {
public:
    // stream_ is declared before out_ and therefore already exists when the archive is bound to
    // it. The portable archive writes a one-byte endianness flag on construction, so even an empty
    // Bytes yields one byte.
    Bytes() : out_(std::make_unique<cereal::PortableBinaryOutputArchive>(stream_)) {}
    Bytes& U32(std::uint32_t value) { return Put(value); }
    Bytes& U64(std::uint64_t value) { return Put(value); }
    Bytes& Text(const std::string& text)
    {
        Archive::String(*out_, text);
        return *this;
    }
    // cereal's binary archives write straight to the stream buffer, so the content is complete
    // while out_ is still alive. A copy is returned, which lets a temporary such as
    // Bytes().U32(2).str() be used safely as a case's data.
    std::string str() const { return stream_.str(); }

private:
    // The type of V fixes the width: U32 adds 4 bytes and U64 adds 8. Passing a plain int through
    // here would silently depend on its size.
    template <class V>
    Bytes& Put(V value)
    {
        (*out_)(value);
        return *this;
    }
    // Must stay above out_: members are destroyed in reverse order, so the archive goes before the
    // stream it refers to.
    std::ostringstream stream_{std::ios::binary};
    std::unique_ptr<cereal::PortableBinaryOutputArchive> out_;
};

std::vector<std::string> Items(const CollectionBase<std::string>& c) { return c.GetDataC(); }

TEST(CollectionPersistence, StringCollectionRoundTripThroughObjectPointer)
{
    // Two full chunks plus 17 characters, so a reader that takes kChunk at a time needs two whole
    // pieces and a short one.
    const std::string longText(Archive::kChunk * 2 + 17, 'q');
    const IObjectPtr saved = std::make_shared<StringCollection>(
        std::initializer_list<std::string>{"alpha", "", "with spaces\nand lines", longText});

    // Save and Load are bypassed because the archives themselves are needed to check Options().
    std::ostringstream stream(std::ios::binary);
    {
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        EXPECT_EQ(out.Options(), SerializerOptionsConstants::Default);
        out(saved);
    }
    // The saved pointer is of the base type, so the concrete type has to be named in the bytes for
    // loading to recreate it.
    EXPECT_NE(stream.str().find("Zorvex::Optira::StringCollection"), std::string::npos);

    IObjectPtr loaded;
    std::istringstream input(stream.str(), std::ios::binary);
    OptiraBinaryInputArchive in(input, SerializerOptionsConstants::Default);
    EXPECT_EQ(in.Options(), SerializerOptionsConstants::Default);
    in(loaded);

    const auto collection = std::dynamic_pointer_cast<StringCollection>(loaded);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Items(*collection), (std::vector<std::string>{"alpha", "", "with spaces\nand lines", longText}));
    // Throws unless the loaded object is owned by a shared_ptr that it knows of.
    EXPECT_EQ(collection->shared_from_this(), collection);
}

TEST(CollectionPersistence, EmptyCollectionLayout)
{
    const std::string bytes = Save(StringCollection());
    std::istringstream stream(bytes, std::ios::binary);
    // A plain cereal archive reads the fields without the collection's own loading code. Its
    // constructor consumes the flag byte; four versions and the count follow, 1 + 16 + 8 = 25
    // bytes in all.
    cereal::PortableBinaryInputArchive in(stream);
    std::uint32_t versions[4] = {};
    // Starts at a value other than 0, so the later check proves that a 0 was really read.
    std::uint64_t count = 99;
    in(versions[0], versions[1], versions[2], versions[3], count);
    EXPECT_EQ(std::vector<std::uint32_t>(versions, versions + 4), (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(count, 0u);
    // Nothing may follow the count, which fixes the layout of an empty collection completely.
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
    // Covers loading fewer items than are present (5 to 3), more (3 to 5) and none at all (1 to
    // 0).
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
        // Attached after the target is filled, so the Add calls above are not in the log and any
        // entry must come from the load.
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
    // Both collections hold two objects and a null. The second pointer in twice needs only a
    // reference to the first object, whereas distinct has to store a second one in full, so its
    // bytes must be longer.
    ObjectCollection twice{shared, shared, nullptr};
    ObjectCollection distinct{shared, other, nullptr};
    EXPECT_LT(Save(twice).size(), Save(distinct).size());

    ObjectCollection loaded;
    Load(Save(ObjectCollection{shared, shared, nullptr, other}), loaded);
    ASSERT_EQ(loaded.Count(), 4);
    // Pointer equality is meant: the repeated item must come back as the same object, and the
    // separate one as another.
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
    // The cast makes Save deduce the base class as T, the same type that loaded is read as.
    // Without it Filled itself would be archived, a type for which no version is registered here.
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
    // The data holds versions and nothing more. Code that read on past a wrong version would run
    // out of bytes and throw cereal::Exception, which the loop does not catch, so the test would
    // fail.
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
             // The first version, that of StringCollection, is accepted, so the refusal has to
             // come from the Collection<> part behind it.
             StringCollection c{"kept"};
             Load(b, c);
         }},
        {"Collection<>::serialize()", Bytes().U32(0).str(),
         [](const std::string& b) {
             // An older version is refused just like a newer one: the check is for a difference,
             // not for an upper limit.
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

    // The targets inside the cases are gone once their lambda ends, so a separate one shows that a
    // refused load leaves existing items untouched.
    CollectionBase<std::string> kept{"kept"};
    EXPECT_THROW(Load(Bytes().U32(2).str(), kept), SerializationException);
    EXPECT_EQ(Items(kept), std::vector<std::string>{"kept"});
}

TEST(CollectionPersistence, ForgedSizesEndAtTheEndOfTheStream)
{
    // 2^62 items or characters, far beyond what can be allocated; a loader that reserved by this
    // number would fail before noticing the end of the data.
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(const std::string&)> load;
    };
    // Three versions of 1 form the valid prefix of a CollectionBase. The forged number is then the
    // item count or, after a true count of 1, the length of the first text. The last case has a
    // modest count of 2 but only one item.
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
        // Only cereal::Exception passes silently. A length_error or another type escapes the
        // handlers and fails the test.
        try {
            c.load(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception&) {
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "allocated for the forged size";
        }
    }
}

// Installs a variant loader for the scope (nullptr: the core's reader).
class VariantLoaderScope {
public:
    // previous_ is initialized before the body installs the new loader, so it holds the one to go
    // back to. Scopes must end in reverse order of their creation, or an outdated loader would be
    // restored.
    explicit VariantLoaderScope(Implementation::CollectionDetail::VariantLoader loader)
        : previous_(Implementation::CollectionDetail::GetVariantLoader())
    {
        Implementation::CollectionDetail::SetVariantLoader(loader);
    }
    // Also runs when an ASSERT returns early or a load throws, so later tests do not inherit the
    // replaced loader.
    ~VariantLoaderScope() { Implementation::CollectionDetail::SetVariantLoader(previous_); }
    // A copy would restore the loader a second time, at the end of its own life.
    VariantLoaderScope(const VariantLoaderScope&) = delete;
    VariantLoaderScope& operator=(const VariantLoaderScope&) = delete;

private:
    Implementation::CollectionDetail::VariantLoader previous_;
};

TEST(CollectionPersistence, VariantCollectionRoundTrip)
{
    const auto inner = std::make_shared<StringCollection>(std::initializer_list<std::string>{"inner"});
    const rttr::type objectType = rttr::type::get<IObjectPtr>();
    struct Item {
        const char* name;
        rttr::variant value;
        // May differ from the type that was saved: an empty variant and a pointer to a concrete
        // class both come back as IObjectPtr.
        rttr::type loadedType;
    };
    // Order matters: positions 12, 13 and 14 are addressed by number below, so new entries belong
    // at the end. Values are picked to expose a wrong width or sign, as 4000000000 does not fit a
    // 32-bit int. The length 13 (4 + 1 + 8) keeps the embedded nul, where the literal alone would
    // stop at "text".
    const std::vector<Item> items = {
        {"int", -7, rttr::type::get<int>()},
        {"unsigned", 4000000000u, rttr::type::get<unsigned int>()},
        {"short", static_cast<short>(-3), rttr::type::get<short>()},
        {"unsigned char", static_cast<unsigned char>(200), rttr::type::get<unsigned char>()},
        {"long long", -5000000000LL, rttr::type::get<long long>()},
        {"unsigned long long", ~0ULL, rttr::type::get<unsigned long long>()},
        {"float", 1.5f, rttr::type::get<float>()},
        {"double", -2.25, rttr::type::get<double>()},
        {"char", 'c', rttr::type::get<char>()},
        {"bool", true, rttr::type::get<bool>()},
        {"text", std::string("text\0with nul", 13), rttr::type::get<std::string>()},
        {"enum", ToolResultConstants::Error, rttr::type::get<ToolResultConstants>()},
        {"empty variant", rttr::variant(), objectType},
        {"object", IObjectPtr(inner), objectType},
        {"same object, own pointer type", inner, objectType},
    };
    const auto saved = std::make_shared<VariantCollection>();
    for (const auto& item : items) {
        saved->Add(item.value);
    }
    const std::string bytes = Save(IObjectPtr(saved));
    EXPECT_NE(bytes.find("Zorvex::Optira::VariantCollection"), std::string::npos);

    struct LoaderCase {
        const char* name;
        Implementation::CollectionDetail::VariantLoader loader;
    };
    // The current loader is fetched before any scope replaces it. Both entries read the same bytes
    // and must give the same result.
    const LoaderCase loaders[] = {
        {"installed loader", Implementation::CollectionDetail::GetVariantLoader()},
        {"core reader", nullptr},
    };
    for (const auto& loader : loaders) {
        SCOPED_TRACE(loader.name);
        const VariantLoaderScope scope(loader.loader);
        IObjectPtr root;
        Load(bytes, root);
        const auto loaded = std::dynamic_pointer_cast<VariantCollection>(root);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->Count(), static_cast<int>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(items[i].name);
            const rttr::variant value = loaded->Item(static_cast<int>(i));
            EXPECT_EQ(value.get_type(), items[i].loadedType) << value.get_type().get_name();
            // Objects are left out because loading creates new ones, whose pointers cannot equal
            // the saved ones; they are checked by position below.
            if (items[i].loadedType != objectType) {
                EXPECT_TRUE(RttrUtils::VariantEqual(value, items[i].value));
            }
        }
        EXPECT_TRUE(RttrUtils::VariantNull(loaded->Item(12)));
        const auto object = loaded->Item(13).get_value<IObjectPtr>();
        const auto collection = std::dynamic_pointer_cast<StringCollection>(object);
        ASSERT_NE(collection, nullptr);
        // A new object with equal items, not the one that was saved.
        EXPECT_NE(collection, inner);
        EXPECT_EQ(Items(*collection), std::vector<std::string>{"inner"});
        // One object was saved through two pointer types, and the sharing has to survive although
        // both now have the base type.
        EXPECT_EQ(loaded->Item(14).get_value<IObjectPtr>(), object);
    }

    // Loading over a filled collection replaces its items without events.
    VariantCollection target{rttr::variant(1), rttr::variant(2)};
    // The loop's scopes have ended, so this load uses the loader that was in place at the start.
    EventLog<rttr::variant> log(target);
    Load(Save(*saved), target);
    EXPECT_EQ(target.Count(), static_cast<int>(items.size()));
    EXPECT_TRUE(log.entries.empty());
}

TEST(CollectionPersistence, VariantWithoutArchiverFailsTheSave)
{
    // The int could be stored, but the vector has no archiver, and that one item must fail the
    // whole save instead of being skipped.
    VariantCollection c{rttr::variant(1), rttr::variant(std::vector<int>{1})};
    EXPECT_THROW(Save(c), SerializationException);
}

TEST(CollectionPersistence, VersionMismatchText)
{
    EXPECT_NO_THROW(CheckSerializationVersionMismatch(1, 1, "Any::serialize()"));
    try {
        // Pins the exact message, which the tests above search for the routine name.
        CheckSerializationVersionMismatch(3, 1, "Any::serialize()");
        FAIL();
    } catch (const SerializationException& error) {
        EXPECT_STREQ(error.what(), "Persistence version mismatch in Any::serialize()");
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
