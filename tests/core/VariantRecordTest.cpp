/*
 * Checks the stored form of an rttr::variant, an int32 code followed by a payload that depends on
 * the code. Records built by hand with Record and NamedRecord, or by SaveVariant, become bytes in
 * Write, and ReadOptira or ReadPlain hands those bytes to a loader. Nearly every test runs the
 * same bytes through both LoadVariant and LoadVariantRecord, so the two must stay in step. The
 * enumerations, Point and its archiver are registered during static initialisation, which the
 * records that name them depend on. The last test loads a whole VariantCollection from an image
 * written item by item.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <rttr/registration>

#include <optira/Core/Archive.hpp>
#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantArchive.hpp>
#include <optira/Core/VariantCollection.hpp>
#include <support/VariantLoad.hpp>

#include <core/CoreTestSupport.hpp>

namespace Zorvex::Optira::Tests {

// The underlying type is 16 bits wide, yet the records under code 54 carry the value as an int32.
// The negative enumerator shows that the sign survives.
enum class Shade : std::int16_t { Dark = -3, Light = 5 };
// Unsigned counterpart, stored as a uint32 under code 56. High is 200, above the 127 that a signed
// char can hold, so reading it with the wrong sign would change the value.
enum class Level : std::uint8_t { Low = 1, High = 200 };

// Has no code of its own in the table of built-in types, so it travels as a custom record that
// names the type. The tests compare it through its own operator== instead of VariantEqual.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

} // namespace Zorvex::Optira::Tests

// The names given here are the exact strings that NamedRecord writes in the tests below, so a name
// changed in one place must be changed in the other.
RTTR_REGISTRATION
{
    using namespace rttr;
    using namespace Zorvex::Optira::Tests;
    registration::enumeration<Shade>("Zorvex::Optira::Tests::Shade")(value("Dark", Shade::Dark),
                                                                     value("Light", Shade::Light));
    registration::enumeration<Level>("Zorvex::Optira::Tests::Level")(value("Low", Level::Low),
                                                                     value("High", Level::High));
    registration::class_<Point>("Zorvex::Optira::Tests::Point");
}

namespace Zorvex::Optira::Tests {
namespace {

using Framework::Support::LoadVariant;
using Writer = std::function<void(cereal::PortableBinaryOutputArchive&)>;
using Loader = void (*)(cereal::PortableBinaryInputArchive&, rttr::variant&);

// The lambda runs once, when this constant is initialised, and registers the pair of functions
// that save and load a Point. Nothing reads the flag itself, hence maybe_unused.
[[maybe_unused]] const bool pointArchiver = [] {
    RegisterCustomVariantArchiver(
        rttr::type::get<Point>(),
        [](cereal::PortableBinaryOutputArchive& ar, const rttr::variant& v) {
            // Brace initialisation refuses narrowing, so the build breaks on a platform where int
            // is wider than 32 bits instead of cutting coordinates silently.
            const auto& p = v.get_value<Point>();
            ar(std::int32_t{p.x}, std::int32_t{p.y});
        },
        [](OptiraBinaryInputArchive& ar, rttr::variant& v) {
            // Both coordinates are read into locals first, so v is replaced only after the two
            // reads succeed and keeps its old content if one throws.
            std::int32_t x = 0;
            std::int32_t y = 0;
            ar(x, y);
            v = Point{x, y};
        });
    return true;
}();

// Runs the writer on an Optira archive, which it sees only through the cereal base class, and
// returns the raw bytes.
std::string Write(const Writer& writer)
{
    std::ostringstream stream(std::ios::binary);
    {
        // The inner block destroys the archive before the string is taken from the stream.
        OptiraBinaryOutputArchive out(stream, SerializerOptionsConstants::Default);
        writer(out);
    }
    return stream.str();
}

// Loads one variant through the Optira archive. Exceptions from the loader reach the caller, where
// the failure tests expect them.
rttr::variant ReadOptira(Loader loader, const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
    // Starts with a value on purpose: a loader that leaves its target untouched would return this
    // string, and the test for unknown enumerations would notice.
    rttr::variant value = std::string("previous");
    loader(in, value);
    return value;
}

// Same as ReadOptira but with a bare cereal archive, to show what a loader does when it is not
// given the Optira type.
rttr::variant ReadPlain(Loader loader, const std::string& bytes)
{
    std::istringstream stream(bytes, std::ios::binary);
    cereal::PortableBinaryInputArchive in(stream);
    rttr::variant value;
    loader(in, value);
    return value;
}

// Builds a writer for a code and its payload. The C++ type of each argument fixes the number of
// bytes: Record(2, std::int8_t{-5}) writes four bytes of code and one byte of payload.
template <class... Payload>
Writer Record(std::int32_t code, Payload... payload)
{
    // Captures by copy, because the writer runs after this call has returned.
    return [=](cereal::PortableBinaryOutputArchive& ar) {
        ar(code);
        (ar(payload), ...);
    };
}

// Writes the code, a string and then whatever rest adds. Under code 52 the string is the value
// itself; under 54, 56 and 64 it is the name of a type and the value follows it.
Writer NamedRecord(std::int32_t code, std::string name, std::function<void(cereal::PortableBinaryOutputArchive&)> rest)
{
    return [=](cereal::PortableBinaryOutputArchive& ar) {
        ar(code);
        Archive::String(ar, name);
        rest(ar);
    };
}

struct LoaderCase {
    const char* name;
    Loader loader;
};

const LoaderCase kLoaders[] = {
    {"product loader", &LoadVariant},
    {"core loader", &LoadVariantRecord},
};

struct CodeCase {
    const char* name;
    Writer writer;
    rttr::variant expected;
};

// One hand-written record for each supported code, with the variant it must load as. The payload
// types are spelled out so that the layout is fixed here, independently of SaveVariant.
std::vector<CodeCase> CodeCases()
{
    // Codes 4 and 38 both load as unsigned char, and a bool takes one byte. The null object under
    // code 24 is expected to give a valid variant that holds an empty pointer, not an invalid one.
    return {
        {"2 signed char", Record(2, std::int8_t{-5}), static_cast<signed char>(-5)},
        {"4 unsigned char", Record(4, std::uint8_t{200}), static_cast<unsigned char>(200)},
        {"6 short", Record(6, std::int16_t{-300}), static_cast<short>(-300)},
        {"8 unsigned short", Record(8, std::uint16_t{60000}), static_cast<unsigned short>(60000)},
        {"16 int", Record(16, std::int32_t{7}), 7},
        {"18 unsigned int", Record(18, std::uint32_t{4000000000u}), 4000000000u},
        {"20 long long", Record(20, std::int64_t{-5000000000000}), -5000000000000LL},
        {"22 unsigned long long", Record(22, std::uint64_t{1} << 63), 1ULL << 63},
        {"32 float", Record(32, 1.5f), 1.5f},
        {"34 double", Record(34, -2.25), -2.25},
        {"36 char", Record(36, 'x'), 'x'},
        {"38 unsigned char", Record(38, std::uint8_t{7}), static_cast<unsigned char>(7)},
        {"40 true", Record(40, std::uint8_t{1}), true},
        {"40 false", Record(40, std::uint8_t{0}), false},
        {"52 text", NamedRecord(52, "hello", [](auto&) {}), std::string("hello")},
        {"52 empty text", NamedRecord(52, "", [](auto&) {}), std::string()},
        {"54 enum, name before value",
         NamedRecord(54, "Zorvex::Optira::Tests::Shade", [](auto& ar) { ar(std::int32_t{-3}); }), Shade::Dark},
        {"56 unsigned enum",
         NamedRecord(56, "Zorvex::Optira::Tests::Level", [](auto& ar) { ar(std::uint32_t{200}); }), Level::High},
        {"24 null object", Record(24, std::shared_ptr<Plix::IObject>()), std::shared_ptr<Plix::IObject>()},
        {"custom type", NamedRecord(64, "Zorvex::Optira::Tests::Point", [](auto& ar) { ar(std::int32_t{3}, std::int32_t{-4}); }),
         Point{3, -4}},
    };
}

TEST(StoredVariants, EachCodeLoadsItsType)
{
    for (const auto& loader : kLoaders) {
        for (const auto& c : CodeCases()) {
            SCOPED_TRACE(std::string(loader.name) + ": " + c.name);
            const rttr::variant value = ReadOptira(loader.loader, Write(c.writer));
            ASSERT_TRUE(value.is_valid());
            // The type is checked separately because VariantEqual also accepts equal numbers of
            // different types, such as int 2 and double 2.0.
            EXPECT_EQ(value.get_type(), c.expected.get_type()) << value.get_type().get_name();
            if (value.is_type<Point>()) {
                EXPECT_TRUE(value.get_value<Point>() == c.expected.get_value<Point>());
            } else {
                EXPECT_TRUE(RttrUtils::VariantEqual(value, c.expected));
            }
        }
    }
}

TEST(StoredVariants, CodeOutsideTheTableNeedsTheCoreArchive)
{
    // A well-formed custom record: the same bytes load in the table test, so the failure below
    // comes from the archive and not from the data.
    const std::string bytes = Write(NamedRecord(64, "Zorvex::Optira::Tests::Point", [](auto& ar) {
        ar(std::int32_t{1}, std::int32_t{2});
    }));
    for (const auto& loader : kLoaders) {
        SCOPED_TRACE(loader.name);
        // std::bad_cast is what a failed dynamic_cast to a reference throws; the archiver
        // registered for Point takes an OptiraBinaryInputArchive, which ReadPlain does not supply.
        EXPECT_THROW(ReadPlain(loader.loader, bytes), std::bad_cast);
        EXPECT_THROW(ReadOptira(loader.loader, Write(NamedRecord(99, "No::Such::Type", [](auto&) {}))),
                     SerializationException);
        // The name int belongs to a type rttr knows, so here the refusal cannot be put down to an
        // unknown name as in the case before.
        EXPECT_THROW(ReadOptira(loader.loader, Write(NamedRecord(64, "int", [](auto& ar) { ar(1); }))),
                     SerializationException);
    }
}

TEST(StoredVariants, ObjectRecords)
{
    const auto collection = std::make_shared<StringCollection>(std::initializer_list<std::string>{"in", "side"});
    const std::string bytes = Write(Record(24, std::shared_ptr<Plix::IObject>(collection)));
    // Dropping the last three bytes leaves the code intact and cuts the object's data, so the
    // loader fails in the middle of the payload.
    const std::string truncated = bytes.substr(0, bytes.size() - 3);
    for (const auto& loader : kLoaders) {
        SCOPED_TRACE(loader.name);
        const rttr::variant value = ReadOptira(loader.loader, bytes);
        // The variant holds the root interface pointer whatever class was stored; the concrete
        // class is recovered with the dynamic cast that follows.
        ASSERT_TRUE(value.is_type<std::shared_ptr<Plix::IObject>>());
        const auto loaded = std::dynamic_pointer_cast<StringCollection>(value.get_value<std::shared_ptr<Plix::IObject>>());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetDataC(), (std::vector<std::string>{"in", "side"}));
        EXPECT_THROW(ReadOptira(loader.loader, truncated), SerializationException);
    }
}

// An unknown enumeration name is not an error, unlike an unknown custom type: the loader clears
// the target, so the earlier "previous" string must be gone as well.
TEST(StoredVariants, UnknownEnumerationGivesNoValue)
{
    const std::string bytes = Write(NamedRecord(54, "No::Such::Enum", [](auto& ar) { ar(std::int32_t{1}); }));
    for (const auto& loader : kLoaders) {
        SCOPED_TRACE(loader.name);
        EXPECT_FALSE(ReadOptira(loader.loader, bytes).is_valid());
    }
}

TEST(StoredVariants, WriterAndLoadersAgree)
{
    const auto collection = std::make_shared<StringCollection>(std::initializer_list<std::string>{"x"});
    // loadedType is listed apart from value because the two can differ: a long comes back as long
    // long, and a variant without a value comes back as an empty object pointer.
    struct Case {
        const char* name;
        rttr::variant value;
        std::int32_t code;
        rttr::type loadedType;
    };
    // Several values would expose a payload that is too narrow: -70000 does not fit 16 bits and
    // 1e300 does not fit a float. The text is given its length of 3 so that the embedded zero
    // character is kept.
    const std::vector<Case> cases = {
        {"signed char", static_cast<signed char>(-1), 2, rttr::type::get<signed char>()},
        {"unsigned char", static_cast<unsigned char>(250), 4, rttr::type::get<unsigned char>()},
        {"short", static_cast<short>(-2), 6, rttr::type::get<short>()},
        {"unsigned short", static_cast<unsigned short>(2), 8, rttr::type::get<unsigned short>()},
        {"int", -70000, 16, rttr::type::get<int>()},
        {"unsigned", 70000u, 18, rttr::type::get<unsigned int>()},
        {"long", -7L, 20, rttr::type::get<long long>()},
        {"long long", 7LL, 20, rttr::type::get<long long>()},
        {"unsigned long", 7UL, 22, rttr::type::get<unsigned long long>()},
        {"float", 0.5f, 32, rttr::type::get<float>()},
        {"double", 1e300, 34, rttr::type::get<double>()},
        {"char", 'c', 36, rttr::type::get<char>()},
        {"bool", true, 40, rttr::type::get<bool>()},
        {"text", std::string("t\0t", 3), 52, rttr::type::get<std::string>()},
        {"enum", Shade::Light, 54, rttr::type::get<Shade>()},
        {"unsigned enum", Level::High, 56, rttr::type::get<Level>()},
        {"no value", rttr::variant(), 24, rttr::type::get<std::shared_ptr<Plix::IObject>>()},
        {"empty pointer", std::shared_ptr<StringCollection>(), 24, rttr::type::get<std::shared_ptr<Plix::IObject>>()},
        {"object", collection, 24, rttr::type::get<std::shared_ptr<Plix::IObject>>()},
        {"custom", Point{5, 6}, VariantCode::Custom, rttr::type::get<Point>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Write([&](cereal::PortableBinaryOutputArchive& ar) { SaveVariant(ar, c.value); });
        {
            // Reads only the leading code, to pin the number the writer chose before the loaders
            // interpret the rest.
            std::istringstream stream(bytes, std::ios::binary);
            cereal::PortableBinaryInputArchive in(stream);
            std::int32_t code = 0;
            in(code);
            EXPECT_EQ(code, c.code);
        }
        for (const auto& loader : kLoaders) {
            SCOPED_TRACE(loader.name);
            const rttr::variant loaded = ReadOptira(loader.loader, bytes);
            EXPECT_EQ(loaded.get_type(), c.loadedType);
            if (c.value.is_type<Point>()) {
                EXPECT_TRUE(loaded.get_value<Point>() == c.value.get_value<Point>());
            } else if (c.value.get_type().is_wrapper()) {
                // A loaded object is a new one, so comparing by identity would fail; only whether
                // both sides are null is compared. The case without a value is not a wrapper and
                // takes the branch below, where VariantEqual matches it with an empty pointer.
                EXPECT_EQ(RttrUtils::VariantNull(loaded), RttrUtils::VariantNull(c.value));
            } else {
                EXPECT_TRUE(RttrUtils::VariantEqual(loaded, c.value));
            }
        }
    }
}

TEST(StoredVariants, WriterRefusesValuesWithoutArchiver)
{
    std::ostringstream stream(std::ios::binary);
    cereal::PortableBinaryOutputArchive out(stream);
    // std::vector<int> has neither a code nor a registered archiver, so the writer has to throw.
    EXPECT_THROW(SaveVariant(out, std::vector<int>{1}), SerializationException);
}

// Writes what a stored VariantCollection holds, its items through the core
// writer: the image types stand for VariantCollection and its template base.
struct VariantBodyImage {
    std::vector<rttr::variant> items;
    template <class Archive>
    void save(Archive& ar, std::uint32_t) const
    {
        // The base part, the item count and the items must keep this order, since
        // VariantCollection reads them back in the same sequence.
        ar(ChangedEventShareableBase());
        // The cast gives the count cereal's own size type, so its stored width does not depend on
        // the platform's size_t.
        ar(cereal::make_size_tag(static_cast<cereal::size_type>(items.size())));
        for (const auto& item : items) {
            SaveVariant(ar, item);
        }
    }
};

struct VariantCollectionImage {
    VariantBodyImage body;
    template <class Archive>
    void save(Archive& ar, std::uint32_t) const
    {
        // The body is archived as an object of its own, so its class version is written inside
        // that of the outer image, matching the two levels of the real class.
        ar(body);
    }
};

// Sets the version number that cereal writes ahead of each image; save receives it as its second
// argument.
[[maybe_unused]] const bool imageVersions = [] {
    RegisterClassVersion<VariantBodyImage>(1);
    RegisterClassVersion<VariantCollectionImage>(1);
    return true;
}();

TEST(StoredVariants, VariantCollectionLoadsRecordsOfTheCoreWriter)
{
    // Pins the loader the collection uses for its items, so the rest of the test really pairs the
    // core writer with LoadVariant.
    EXPECT_EQ(Implementation::CollectionDetail::GetVariantLoader(), &LoadVariant);
    const auto object = std::make_shared<StringCollection>(std::initializer_list<std::string>{"o"});
    const VariantCollectionImage image{
        {{rttr::variant(7), std::string("seven"), Shade::Dark, std::shared_ptr<Plix::IObject>(object)}}};
    const std::string bytes = Write([&](cereal::PortableBinaryOutputArchive& ar) { ar(image); });

    // Holds an item beforehand: the count of 4 below, and not 5, shows that loading replaces the
    // content instead of appending to it.
    VariantCollection target{rttr::variant(1.0)};
    // Attached before the load, so the empty log afterwards shows that loading raised no event it
    // records.
    EventLog<rttr::variant> log(target);
    {
        std::istringstream stream(bytes, std::ios::binary);
        OptiraBinaryInputArchive in(stream, SerializerOptionsConstants::Default);
        in(target);
    }
    EXPECT_TRUE(log.entries.empty());
    ASSERT_EQ(target.Count(), 4);
    EXPECT_TRUE(RttrUtils::VariantEqual(target.Item(0), 7));
    EXPECT_TRUE(RttrUtils::VariantEqual(target.Item(1), std::string("seven")));
    ASSERT_TRUE(target.Item(2).is_type<Shade>());
    EXPECT_EQ(target.Item(2).get_value<Shade>(), Shade::Dark);
    const auto loaded = std::dynamic_pointer_cast<StringCollection>(
        target.Item(3).get_value<std::shared_ptr<Plix::IObject>>());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetDataC(), std::vector<std::string>{"o"});
}

} // namespace
} // namespace Zorvex::Optira::Tests
