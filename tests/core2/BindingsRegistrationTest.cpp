/*
 * Checks that the core classes are registered with cereal for saving and with rttr for reflection,
 * under the exact versions and names expected. One helper reads cereal's table of class versions;
 * another saves an object through a base pointer so that its registered name goes into the bytes.
 * The tests are table-driven and independent of each other: they compare versions, send objects
 * through a binary archive and back, look types up by name, and build objects through reflected
 * constructors. A class that joins the persisted set needs a row in the tables that apply to it.
 */
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>

#include <rttr/type>

#include <optira/Core/Archive.hpp>
#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/Record.hpp>

namespace Zorvex::Optira::Core2Tests {
namespace {

// Looks T up in the process-wide table where cereal keeps class versions, keyed by the hash of the
// type. A type without an entry gives 0, so a missing registration shows up as a plain mismatch
// against 1.
template <class T>
std::uint32_t RegisteredVersion()
{
    const auto& mapping = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
    // A lookup with find leaves the table as it was, so asking about a type cannot register it by
    // accident.
    const auto it = mapping.find(std::type_index(typeid(T)).hash_code());
    return it == mapping.end() ? 0 : it->second;
}

TEST(BindingsRegistrationTest, PersistedClassesHaveVersionOne)
{
    using Implementation::CollectionBase;
    // Base templates have rows of their own because the table is keyed by exact type: a version
    // set for RecordCollection says nothing about CollectionBase<RecordPtr>.
    const std::vector<std::pair<const char*, std::uint32_t>> versions = {
        {"DataBinding", RegisteredVersion<DataBinding>()},
        {"DataBindingCollection", RegisteredVersion<DataBindingCollection>()},
        {"CollectionBase<DataBindingPtr>", RegisteredVersion<CollectionBase<DataBindingPtr>>()},
        {"PropertyWatcher", RegisteredVersion<PropertyWatcher>()},
        {"Record", RegisteredVersion<Record>()},
        {"RecordCollection", RegisteredVersion<RecordCollection>()},
        {"CollectionBase<RecordPtr>", RegisteredVersion<CollectionBase<RecordPtr>>()},
        {"KeyedCollectionBase<std::string, RecordPtr>",
         RegisteredVersion<Implementation::KeyedCollectionBase<std::string, RecordPtr>>()},
        {"GraphicCollection", RegisteredVersion<GraphicCollection>()},
        {"CollectionBase<IGraphicPtr>", RegisteredVersion<CollectionBase<IGraphicPtr>>()},
        {"Transform2DLinear", RegisteredVersion<Transform2DLinear>()},
        {"CoordinateSpaceTree", RegisteredVersion<CoordinateSpaceTree>()},
        {"SimpleImage", RegisteredVersion<SimpleImage>()},
        {"PointGraphic", RegisteredVersion<PointGraphic>()},
        {"LabelGraphic", RegisteredVersion<LabelGraphic>()},
    };
    for (const auto& [name, version] : versions) {
        // The name is streamed because the failing line is the same for each row.
        EXPECT_EQ(version, 1u) << name;
    }
}

// The bytes of an object saved through a pointer to IObject.
std::string SavedThroughObject(const IObjectPtr& object)
{
    std::stringstream stream;
    {
        // The archive's scope ends before the bytes are taken, so whatever it writes on
        // destruction is included.
        OptiraBinaryOutputArchive archive(stream, SerializerOptionsConstants::Default);
        // The static type here is the interface, which makes cereal write the registered name of
        // the dynamic type next to the data. Saving through a pointer to a concrete, matching type
        // would not exercise that registration in the same way.
        archive(object);
    }
    return stream.str();
}

// Saves one object per class, looks for its registered name in the bytes, then loads it through
// IObjectPtr and compares dynamic types. This covers both directions of the polymorphic
// registration: type to name when saving, name to type when loading.
TEST(BindingsRegistrationTest, ObjectsTravelUnderTheirArchiveNames)
{
    struct Case {
        std::string name;
        // A factory rather than a finished object, so that construction happens inside the traced
        // iteration and a failure there is reported with the case name.
        std::function<IObjectPtr()> make;
    };
    // These strings are part of the archive format. Cereal looks the stored name up when loading,
    // so after a rename, archives written under the former name no longer find their class.
    const std::vector<Case> cases = {
        {"Zorvex::Optira::DataBinding",
         [] { return std::make_shared<DataBinding>(rttr::variant(), "", rttr::variant(), ""); }},
        {"Zorvex::Optira::DataBindingCollection", [] { return std::make_shared<DataBindingCollection>(); }},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::DataBindingPtr>",
         [] { return std::make_shared<Implementation::CollectionBase<DataBindingPtr>>(); }},
        {"Zorvex::Optira::PropertyWatcher", [] { return std::make_shared<PropertyWatcher>(rttr::variant(), "p"); }},
        {"Zorvex::Optira::Record", [] { return Record::Create("k", rttr::type::get<int>(),
                                                               RecordUsageConstants::Result, false, 1, ""); }},
        {"Zorvex::Optira::RecordCollection", [] { return std::make_shared<RecordCollection>(); }},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::RecordPtr>",
         [] { return std::make_shared<Implementation::CollectionBase<RecordPtr>>(); }},
        {"Zorvex::Optira::GraphicCollection", [] { return std::make_shared<GraphicCollection>(); }},
        {"Zorvex::Optira::Implementation::CollectionBase<Zorvex::Optira::IGraphicPtr>",
         [] { return std::make_shared<Implementation::CollectionBase<IGraphicPtr>>(); }},
        {"Zorvex::Optira::Transform2DLinear", [] { return std::make_shared<Transform2DLinear>(); }},
        {"Zorvex::Optira::CoordinateSpaceTree", [] { return std::make_shared<CoordinateSpaceTree>(); }},
        {"Zorvex::Optira::SimpleImage", [] { return std::make_shared<SimpleImage>(1, 1); }},
        {"Zorvex::Optira::PointGraphic", [] { return std::make_shared<PointGraphic>(); }},
        {"Zorvex::Optira::LabelGraphic", [] { return std::make_shared<LabelGraphic>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IObjectPtr object = c.make();
        const std::string bytes = SavedThroughObject(object);
        // Cereal writes the name as plain characters the first time a type appears in an archive.
        // Each case uses a fresh archive, so the name has to be in the bytes.
        EXPECT_NE(bytes.find(c.name), std::string::npos);

        std::stringstream stream(bytes);
        OptiraBinaryInputArchive archive(stream, SerializerOptionsConstants::Default);
        IObjectPtr loaded;
        archive(loaded);
        // Stops here on a null pointer, since the typeid expression below dereferences it.
        ASSERT_TRUE(loaded);
        // Applied to dereferenced polymorphic objects, typeid gives the dynamic type, so an object
        // restored as one of its bases fails here.
        EXPECT_TRUE(typeid(*loaded) == typeid(*object));
    }
}

// Looks each name up at run time and compares the result with the type known at compile time. An
// unregistered name yields an invalid rttr type, which equals none of the expected ones.
TEST(BindingsRegistrationTest, ReflectionKnowsTheTypesByName)
{
    // Pointer aliases such as RecordPtr have separate rows because rttr treats the smart pointer
    // as a type of its own, with its own name.
    const std::vector<std::pair<std::string, rttr::type>> names = {
        {"Zorvex::Optira::DataBinding", rttr::type::get<DataBinding>()},
        {"Zorvex::Optira::DataBindingPtr", rttr::type::get<DataBindingPtr>()},
        {"Zorvex::Optira::DataBindingCollection", rttr::type::get<DataBindingCollection>()},
        {"Zorvex::Optira::PropertyWatcher", rttr::type::get<PropertyWatcher>()},
        {"Zorvex::Optira::Record", rttr::type::get<Record>()},
        {"Zorvex::Optira::RecordPtr", rttr::type::get<RecordPtr>()},
        {"Zorvex::Optira::RecordCollection", rttr::type::get<RecordCollection>()},
        {"Zorvex::Optira::GraphicCollection", rttr::type::get<GraphicCollection>()},
        {"Zorvex::Optira::IGraphic", rttr::type::get<IGraphic>()},
        {"Zorvex::Optira::IImagePtr", rttr::type::get<IImagePtr>()},
        {"Zorvex::Optira::Transform2DLinear", rttr::type::get<Transform2DLinear>()},
        {"Zorvex::Optira::CoordinateSpaceTree", rttr::type::get<CoordinateSpaceTree>()},
    };
    for (const auto& [name, type] : names) {
        EXPECT_EQ(rttr::type::get_by_name(name), type) << name;
    }
}

// Builds a Record and a DataBinding through reflection alone and checks that they come back in
// their shared pointer types, ready for use without a further call.
TEST(BindingsRegistrationTest, ReflectedConstructorsFinishConstruction)
{
    using rttr::type;
    // The constructor is selected by its list of parameter types, so the types and their order
    // must match the registration. Without a match the result is invalid, and the assertion stops
    // the test before it is invoked.
    const rttr::constructor recordConstructor = type::get<Record>().get_constructor(
        {type::get<std::string>(), type::get<rttr::type>(), type::get<RecordUsageConstants>(), type::get<bool>(),
         type::get<rttr::variant>(), type::get<std::string>()});
    ASSERT_TRUE(recordConstructor.is_valid());
    // The arguments are named variables of the exact parameter types. An rttr argument refers to
    // its value instead of copying it, and a string literal would not count as a std::string.
    const std::string key = "k";
    const rttr::type contentType = type::get<int>();
    const RecordUsageConstants usage = RecordUsageConstants::Configuration;
    const bool shared = true;
    const rttr::variant content = 3;
    const rttr::variant made = recordConstructor.invoke_variadic({key, contentType, usage, shared, content, key});
    // Checks the type before extracting the value, and prints the actual type name if the
    // constructor produced something else.
    ASSERT_TRUE(made.is_type<RecordPtr>()) << made.get_type().get_name();
    const RecordPtr record = made.get_value<RecordPtr>();
    EXPECT_EQ(record->Usage(), RecordUsageConstants::Configuration);
    EXPECT_EQ(record->Content().get_value<int>(), 3);
    ASSERT_TRUE(record->SubRecords());

    const rttr::constructor bindingConstructor = type::get<DataBinding>().get_constructor(
        {type::get<rttr::variant>(), type::get<std::string>(), type::get<rttr::variant>(), type::get<std::string>()});
    ASSERT_TRUE(bindingConstructor.is_valid());
    // Two empty subjects make the first update fail. The exception expected at the end therefore
    // shows that an update was attempted while the binding was being made.
    const rttr::variant none;
    const std::string path = "a";
    const rttr::variant binding = bindingConstructor.invoke(none, path, none, path);
    ASSERT_TRUE(binding.is_type<DataBindingPtr>()) << binding.get_type().get_name();
    EXPECT_TRUE(binding.get_value<DataBindingPtr>()->Connected()) << "made through FinalConstruct";
    EXPECT_TRUE(binding.get_value<DataBindingPtr>()->UpdateException());
}

} // namespace
} // namespace Zorvex::Optira::Core2Tests
