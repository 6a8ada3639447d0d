/*
 * Builds valid archives, alters single fields in their bytes and checks how loading reacts. A
 * table case pairs a Writer with a Reader: the bytes are loaded once as written, then GetLE
 * confirms where a length or pointer id sits, PutLE overwrites it in a copy, and loading that copy
 * must end in an archive error. The last test alters nothing; it loads one object through two
 * pointer types, in both orders, and expects a single object.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantCollection.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using ObjectCollection = Implementation::CollectionBase<IObjectPtr>;
using Writer = std::function<void(OptiraBinaryOutputArchive&)>;
using Reader = std::function<void(OptiraBinaryInputArchive&)>;

// Runs during static initialization, so the collection has class version 1 before a test writes or
// reads one.
[[maybe_unused]] const bool versionsRegistered = [] {
    RegisterClassVersion<ObjectCollection>(1);
    return true;
}();

std::string Write(const Writer& writer)
{
    // The inner scope destroys the archive before the stream is copied, so anything it still had
    // to write is in the result.
    std::ostringstream stream(std::ios::binary);
    {
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        writer(out);
    }
    return stream.str();
}

void Read(const std::string& bytes, const Reader& reader)
{
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
    reader(in);
}

// The portable archive stores numbers little-endian.
std::uint64_t GetLE(const std::string& bytes, std::size_t at, std::size_t width)
{
    // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
    // bits. Bytes 02 01 with width 2 give 0x02 | 0x01 << 8 = 258. Width may be 8 at most, because
    // a 64-bit shift is undefined; a position past the end throws from at().
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    }
    return value;
}

void PutLE(std::string& bytes, std::size_t at, std::size_t width, std::uint64_t value)
{
    // Overwrites in place, so the size and the neighbouring fields stay as they were; bits of
    // value above the width are dropped.
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The load must end in an archive error: not in an allocation of the forged size.
void ExpectArchiveError(const std::string& bytes, const Reader& reader)
{
    // ADD_FAILURE does not leave the function, so callers continue with their next length. An
    // exception of a type not listed here escapes and fails the test as well.
    try {
        Read(bytes, reader);
        ADD_FAILURE() << "loaded";
    } catch (const cereal::Exception&) {
    } catch (const SerializationException&) {
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "allocated for the forged length";
    } catch (const std::length_error&) {
        ADD_FAILURE() << "sized by the forged length";
    }
}

std::shared_ptr<StringCollection> Texts(std::initializer_list<std::string> items)
{
    return std::make_shared<StringCollection>(items);
}

TEST(HostileArchives, ForgedPolymorphicNameLengthIsNotAllocated)
{
    const std::string name = "Zorvex::Optira::StringCollection";
    struct Case {
        const char* name;
        Writer writer;
        Reader reader;
    };
    // The same type name is reached by three loading paths: a bare pointer, a collection item and
    // a variant holding an object.
    const std::vector<Case> cases = {
        {"root pointer", [](auto& ar) { ar(IObjectPtr(Texts({"a"}))); },
         [](auto& ar) {
             IObjectPtr loaded;
             ar(loaded);
         }},
        {"item of a collection of objects", [](auto& ar) { ar(ObjectCollection{Texts({"a"})}); },
         [](auto& ar) {
             ObjectCollection loaded;
             ar(loaded);
         }},
        {"object record of a variant collection", [](auto& ar) { ar(VariantCollection{IObjectPtr(Texts({"a"}))}); },
         [](auto& ar) {
             VariantCollection loaded;
             ar(loaded);
         }},
    };
    // 1 TiB, 2^61 and the largest 64-bit value. The last exceeds what std::string can hold, so
    // sizing a string by it would throw length_error, while a smaller one may get as far as the
    // allocator.
    const std::uint64_t lengths[] = {std::uint64_t{1} << 40, std::uint64_t{1} << 61, ~std::uint64_t{0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Write(c.writer);
        // Control run: the unaltered bytes must load, otherwise a later error would say nothing
        // about the length.
        EXPECT_NO_THROW(Read(bytes, c.reader));
        const std::size_t at = bytes.find(name);
        ASSERT_NE(at, std::string::npos);
        // Keeps at - 8 from wrapping around. The next check proves that the 8 bytes before the
        // name are its length, here 32.
        ASSERT_GE(at, 8u);
        ASSERT_EQ(GetLE(bytes, at - 8, 8), name.size());
        for (const std::uint64_t length : lengths) {
            SCOPED_TRACE(length);
            std::string forged = bytes;
            PutLE(forged, at - 8, 8, length);
            ExpectArchiveError(forged, c.reader);
        }
    }
}

// Each case stores s, v, s (a texts collection, a variant collection, s again),
// so that the archive ends with the 32-bit pointer id 1 referring back to s.
// Forged to 2 it refers to v, an object of another type.
TEST(HostileArchives, PointerIdReferringToAnotherTypeIsRefused)
{
    const auto s = Texts({"s"});
    const auto v = std::make_shared<VariantCollection>();
    struct Case {
        const char* name;
        Writer writer;
        Reader reader;
    };
    const std::vector<Case> cases = {
        {"collection of objects", [&](auto& ar) { ar(ObjectCollection{s, v, s}); },
         [](auto& ar) {
             ObjectCollection loaded;
             ar(loaded);
             // These checks matter for the unaltered bytes; with the forged id the load above
             // should throw first. ASSERT_EQ returns from the lambda only, so the test body still
             // goes on.
             ASSERT_EQ(loaded.Count(), 3);
             EXPECT_EQ(loaded.Item(0), loaded.Item(2));
             EXPECT_NE(std::dynamic_pointer_cast<StringCollection>(loaded.Item(2)), nullptr);
         }},
        {"variant collection", [&](auto& ar) { ar(VariantCollection{IObjectPtr(s), IObjectPtr(v), IObjectPtr(s)}); },
         [](auto& ar) {
             VariantCollection loaded;
             ar(loaded);
             ASSERT_EQ(loaded.Count(), 3);
             const auto first = loaded.Item(0).get_value<IObjectPtr>();
             EXPECT_EQ(loaded.Item(2).get_value<IObjectPtr>(), first);
             EXPECT_NE(std::dynamic_pointer_cast<StringCollection>(first), nullptr);
         }},
        {"pointers through a base", [&](auto& ar) { ar(IObjectPtr(s), IObjectPtr(v), IObjectPtr(s)); },
         [](auto& ar) {
             IObjectPtr first;
             IObjectPtr second;
             IObjectPtr third;
             ar(first, second, third);
             EXPECT_EQ(third, first);
             EXPECT_NE(std::dynamic_pointer_cast<StringCollection>(third), nullptr);
         }},
        {"pointers of the exact type", [&](auto& ar) { ar(s, v, s); },
         [](auto& ar) {
             // The static types differ here, so accepting id 2 for the third pointer would put a
             // VariantCollection behind a StringCollection pointer.
             std::shared_ptr<StringCollection> first;
             std::shared_ptr<VariantCollection> second;
             std::shared_ptr<StringCollection> third;
             ar(first, second, third);
             EXPECT_EQ(third, first);
             ASSERT_NE(third, nullptr);
             EXPECT_EQ(third->GetDataC(), std::vector<std::string>{"s"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Write(c.writer);
        Read(bytes, c.reader);
        ASSERT_GE(bytes.size(), 4u);
        // Makes sure the last four bytes are the back reference before they are overwritten; if
        // the layout changed, the forgery would hit some other field.
        ASSERT_EQ(GetLE(bytes, bytes.size() - 4, 4), 1u);
        std::string forged = bytes;
        PutLE(forged, forged.size() - 4, 4, 2);
        try {
            Read(forged, c.reader);
            ADD_FAILURE() << "loaded";
        } catch (const cereal::Exception& error) {
            // The text is checked so that an unrelated error, such as running out of data, does
            // not count as a refusal.
            EXPECT_NE(std::string(error.what()).find("another type"), std::string::npos) << error.what();
        } catch (const SerializationException& error) {
            EXPECT_NE(std::string(error.what()).find("another type"), std::string::npos) << error.what();
        }
    }
}

TEST(HostileArchives, OneObjectThroughItsOwnTypeAndThroughABaseLoadsOnce)
{
    const auto s = Texts({"x", "y"});
    struct Case {
        const char* name;
        bool exactFirst;
    };
    // The first pointer read creates the object and the second must find it again, so each pointer
    // type gets a turn at being first.
    const Case cases[] = {{"exact type first", true}, {"base first", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Write([&](auto& ar) {
            if (c.exactFirst) {
                ar(s, IObjectPtr(s));
            } else {
                ar(IObjectPtr(s), s);
            }
        });
        std::shared_ptr<StringCollection> exact;
        IObjectPtr object;
        Read(bytes, [&](auto& ar) {
            if (c.exactFirst) {
                ar(exact, object);
            } else {
                ar(object, exact);
            }
        });
        ASSERT_NE(exact, nullptr);
        // Both are compared as base pointers: equality means one object, not two with equal items.
        EXPECT_EQ(object, IObjectPtr(exact));
        EXPECT_EQ(exact->GetDataC(), (std::vector<std::string>{"x", "y"}));
        // shared_from_this() throws if no shared_ptr has taken ownership, so this also shows that
        // the loaded object is tied to its owner.
        EXPECT_EQ(exact->shared_from_this(), exact);
    }
}

} // namespace
} // namespace Zorvex::Optira::Tests
