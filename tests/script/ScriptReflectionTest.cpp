/*
 * Checks the RTTR registration of the script classes, their compile messages and collections:
 * names, metadata, member lists, accessors and shared-pointer converters. Most tests look a type
 * up by its registered string through Type and compare it with a table of expected values, so a
 * renamed registration shows up when the tests run and not when they are built. Meta, TextMeta and
 * EnumMeta turn absent or differently typed metadata into fallback values that a table row can
 * state. Other tests read, write and call through live objects, to show that the reflected members
 * reach the real ones. Each test builds its own objects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <rttr/type>

#include <plix/ICollection.hpp>
#include <plix/TypeRegistration.hpp>

#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptBase.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>

#include "script/ScriptTestSupport.hpp"

namespace {

using namespace ScriptTest;
namespace TR = Zorvex::Plix::TypeRegistration;

// Ends in "::" so that a short name can be appended as it is. The alias test also puts it in front
// of the names it expects.
const std::string kNamespace = "Zorvex::Optira::Framework::Implementation::";

// An unregistered name gives an invalid rttr::type. The EXPECT records the failure with the short
// name but doesn't stop the test, since gtest's ASSERT macros can't be used in a function that
// returns a value. The caller therefore goes on with the invalid type, and further failures below
// the first one may be mere consequences.
rttr::type Type(const std::string& shortName)
{
    const rttr::type type = rttr::type::get_by_name(kNamespace + shortName);
    EXPECT_TRUE(type.is_valid()) << shortName;
    return type;
}

// Enumerations keep their metadata on the enumeration.
rttr::variant Meta(const rttr::type& type, const char* key)
{
    // An absent key gives an invalid variant. TextMeta and EnumMeta map that to their fallback
    // values, while the HeaderPath check looks at the variant itself.
    const std::string name(key);
    return type.is_enumeration() ? type.get_enumeration().get_metadata(name) : type.get_metadata(name);
}

std::string TextMeta(const rttr::type& type, const char* key)
{
    // The fallback text covers two cases, an absent key and a value of another type than
    // std::string. Both then fail a comparison with the expected text and show "<missing>" in the
    // output.
    const rttr::variant value = Meta(type, key);
    return value.is_type<std::string>() ? value.get_value<std::string>() : "<missing>";
}

// Gives the number of the stored enumerator, or -100 if the key is absent or the value isn't
// exactly of type Enum; a plain int under the key counts as missing too. The tables write -100 for
// "none", so a type without a TypeSubCategory matches its row. This works only as long as no
// enumerator has the value -100 itself.
template <class Enum>
int EnumMeta(const rttr::type& type, const char* key)
{
    const rttr::variant value = Meta(type, key);
    return value.is_type<Enum>() ? static_cast<int>(value.get_value<Enum>()) : -100;
}

TEST(ScriptReflection, RegisteredNamesAndMetadata)
{
    // One row per registered type. LibraryExport is not a column because the loop expects the same
    // text for each of them. Header texts are compared character by character: the two collection
    // templates have theirs without angle brackets, the other rows that name a header have them,
    // and adding or dropping a bracket in the registration fails the row.
    const struct {
        const char* name;
        int classType;
        int subCategory;  // -100: none
        const char* header;  // nullptr: none
    } cases[] = {
        {"ScriptBase", 1, -100, "<optira/Framework/Implementation/ScriptBase.hpp>"},
        {"ToolBlockScript", 0, -100, "<optira/Framework/Implementation/ToolBlockScript.hpp>"},
        {"ScriptCompileMessage", 0, -100, "<optira/Framework/Implementation/ScriptCompileMessage.hpp>"},
        {"ScriptCompileResult", 0, -100, "<optira/Framework/Implementation/ScriptCompileResult.hpp>"},
        {"ScriptCompileMessageCollection", 0, 4,
         "<optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>"},
        {"IReadOnlyCollectionOfScriptCompileMessagePtr", 3, 4, nullptr},
        {"ICollectionEventsOfScriptCompileMessagePtr", 3, 3, nullptr},
        {"ICollectionOfScriptCompileMessagePtr", 3, 3, nullptr},
        {"ReadOnlyCollectionOfScriptCompileMessagePtr", 1, 4,
         "optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp"},
        {"CollectionOfScriptCompileMessagePtr", 1, 3,
         "optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp"},
        {"ScriptCompileMessageKindConstants", 6, -100, "<optira/Framework/Implementation/ScriptCompileMessage.hpp>"},
        {"ScriptLanguageConstants", 6, -100, "<optira/Framework/Implementation/ScriptCompileMessage.hpp>"},
        {"ScriptBuildModeConstants", 6, -100, "<optira/Framework/Implementation/ScriptCompileMessage.hpp>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rttr::type type = Type(c.name);
        EXPECT_EQ(TextMeta(type, "LibraryExport"), "Zorvex.Optira.Framework");
        EXPECT_EQ(EnumMeta<TR::ClassType>(type, "ClassType"), c.classType);
        EXPECT_EQ(EnumMeta<TR::TypeSubCategory>(type, "TypeSubCategory"), c.subCategory);
        // A null header means that the key must be absent altogether. The raw variant is checked
        // here, because TextMeta would give "<missing>" for a value of another type as well.
        if (c.header) {
            EXPECT_EQ(TextMeta(type, "HeaderPath"), c.header);
        } else {
            EXPECT_FALSE(Meta(type, "HeaderPath").is_valid());
        }
    }
}

// These types are taken from the C++ type and not looked up by name, so the registered name is
// itself under test. Without a registration RTTR would report a name made from the template's
// spelling. Two of the five pointer types, those for ToolBlockScript and ScriptCompileMessage,
// must carry LibraryExport metadata and the other three must not.
TEST(ScriptReflection, SharedPointerAliases)
{
    using namespace Zorvex::Optira::Framework::Implementation;
    const struct {
        rttr::type type;
        const char* name;
        bool libraryExport;
    } cases[] = {
        {rttr::type::get<std::shared_ptr<ScriptBase>>(), "ScriptBasePtr", false},
        {rttr::type::get<std::shared_ptr<ToolBlockScript>>(), "ToolBlockScriptPtr", true},
        {rttr::type::get<ScriptCompileMessagePtr>(), "ScriptCompileMessagePtr", true},
        {rttr::type::get<ScriptCompileResultPtr>(), "ScriptCompileResultPtr", false},
        {rttr::type::get<ScriptCompileMessageCollectionPtr>(), "ScriptCompileMessageCollectionPtr", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.type.get_name().to_string(), kNamespace + c.name);
        EXPECT_EQ(c.type.get_metadata("LibraryExport").is_valid(), c.libraryExport);
    }
}

TEST(ScriptReflection, ScriptBaseMembers)
{
    const rttr::type type = Type("ScriptBase");
    // Instance properties first. readOnly is true where the registration has a getter but no
    // setter, so adding a setter for Compiled, for example, fails its row.
    const struct {
        const char* name;
        bool readOnly;
    } properties[] = {{"Source", false}, {"BuildMode", false}, {"Name", false}, {"Compiled", true},
                      {"ScriptCompileResult", true}, {"Language", true}};
    for (const auto& p : properties) {
        SCOPED_TRACE(p.name);
        const rttr::property property = type.get_property(p.name);
        ASSERT_TRUE(property.is_valid());
        EXPECT_EQ(property.is_readonly(), p.readOnly);
        EXPECT_FALSE(property.is_static());
    }
    // The values are separate bits, so one notification can name several properties at once:
    // SfCompiled and SfScriptCompileResult together are 0x4 | 0x8 = 0xC.
    const struct {
        const char* name;
        std::int64_t value;
    } flags[] = {{"SfSource", 0x1}, {"SfName", 0x2}, {"SfCompiled", 0x4}, {"SfScriptCompileResult", 0x8}};
    for (const auto& f : flags) {
        SCOPED_TRACE(f.name);
        const rttr::property property = type.get_property(f.name);
        ASSERT_TRUE(property.is_valid());
        EXPECT_TRUE(property.is_static());
        EXPECT_TRUE(property.is_readonly());
        // A static property belongs to no object, so an empty instance is enough to read it. The
        // stored type is asserted before get_value, because asking a variant for a type it doesn't
        // hold is not valid. The assert also pins the width: a flag registered as int would fail
        // here.
        const rttr::variant value = property.get_value(rttr::instance());
        ASSERT_TRUE(value.is_type<std::int64_t>());
        EXPECT_EQ(value.get_value<std::int64_t>(), f.value);
        const rttr::variant accessor = property.get_metadata("PropertyAccessorType");
        ASSERT_TRUE(accessor.is_type<TR::PropertyType>());
        EXPECT_EQ(static_cast<int>(accessor.get_value<TR::PropertyType>()), 2);
    }
    // BuildMode is the one writable property in the table above without a flag of its own. The two
    // names with a trailing underscore must stay out of the registration as well, and so must
    // FreeOldCompilation, which tests call through ScriptBaseTestAccess.
    for (const char* absent : {"SfBuildMode", "sf0_", "sfNextSf_"}) {
        EXPECT_FALSE(type.get_property(absent).is_valid()) << absent;
    }
    EXPECT_FALSE(type.get_method("FreeOldCompilation").is_valid());
    EXPECT_TRUE(type.get_method("Compile").is_valid());
}

TEST(ScriptReflection, PropertiesReadAndWriteThroughTheAccessors)
{
    const rttr::type type = Type("ScriptBase");
    // The registered constructor hands the object back in a std::shared_ptr, not as a value or raw
    // pointer, which the next assert pins down. script owns the object for the rest of the test,
    // and object is only a reference to it, passed to RTTR as the instance to work on.
    const rttr::variant created = type.create();
    ASSERT_TRUE(created.is_type<std::shared_ptr<Impl::ScriptBase>>());
    const auto script = created.get_value<std::shared_ptr<Impl::ScriptBase>>();
    Impl::ScriptBase& object = *script;

    // Source and BuildMode are written by reflection and read by the C++ getters, while Name is
    // also read by reflection, so both directions are covered. The arguments are built as
    // std::string because set_value needs the property's own type or one that converts to it.
    EXPECT_TRUE(type.get_property("Source").set_value(object, std::string("text")));
    EXPECT_EQ(script->Source(), "text");
    EXPECT_TRUE(type.get_property("Name").set_value(object, std::string("name")));
    EXPECT_EQ(type.get_property("Name").get_value(object).get_value<std::string>(), "name");
    EXPECT_TRUE(type.get_property("BuildMode").set_value(object, Impl::ScriptBuildModeConstants::Debug));
    EXPECT_EQ(script->BuildMode(), Impl::ScriptBuildModeConstants::Debug);
    // set_value on a read-only property returns false and changes nothing: after the attempt to
    // set Python, Language is still CSharp.
    EXPECT_FALSE(type.get_property("Language").set_value(object, Impl::ScriptLanguageConstants::Python));
    EXPECT_FALSE(type.get_property("Compiled").set_value(object, true));
    EXPECT_EQ(script->Language(), Impl::ScriptLanguageConstants::CSharp);
}

TEST(ScriptReflection, ToolBlockScriptHasNoConstructorAndItsOwnMembers)
{
    const rttr::type type = Type("ToolBlockScript");
    // With no constructor registered, create() has nothing to call and returns an invalid variant.
    // That is why the live object further down comes from NewScript.
    EXPECT_TRUE(type.get_constructors().empty());
    EXPECT_FALSE(type.create().is_valid());
    EXPECT_TRUE(type.get_property("UserSource").is_readonly());
    EXPECT_TRUE(type.get_property("AutoGeneratedSource").is_readonly());
    EXPECT_TRUE(type.get_method("Reset").is_valid());
    // Everything of ScriptBase through the base chain.
    EXPECT_TRUE(type.get_property("Source").is_valid());
    EXPECT_TRUE(type.get_method("Compile").is_valid());

    const auto script = NewScript();
    // Compared with the C++ getter and not with a fixed text, so the test holds whatever a new
    // script has as its user source.
    const rttr::variant user = type.get_property("UserSource").get_value(*script);
    ASSERT_TRUE(user.is_type<std::string>());
    EXPECT_EQ(user.get_value<std::string>(), script->UserSource());
}

TEST(ScriptReflection, CompileMessageProperties)
{
    const rttr::type type = Type("ScriptCompileMessage");
    EXPECT_TRUE(type.get_constructors().empty());
    // Line and column get different numbers, so getters registered the wrong way round would show:
    // MessageLine must give 3, not 4.
    const Impl::ScriptCompileMessage message("m", Impl::ScriptCompileMessageKindConstants::Warn, 3, 4, "c", "f");
    for (const char* name : {"Message", "MessageKind", "MessageLine", "MessageColumn", "MessageCode", "MessageFile"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(type.get_property(name).is_readonly());
    }
    EXPECT_EQ(type.get_property("MessageLine").get_value(message).get_value<int>(), 3);
    EXPECT_EQ(type.get_property("MessageKind").get_value(message).get_value<Impl::ScriptCompileMessageKindConstants>(),
              Impl::ScriptCompileMessageKindConstants::Warn);

    // Results follow the same pattern as messages: no constructor through reflection, and
    // properties that can be read but not set.
    const rttr::type result = Type("ScriptCompileResult");
    EXPECT_TRUE(result.get_constructors().empty());
    for (const char* name : {"CompileSuccess", "Messages", "GeneratedFileName"}) {
        EXPECT_TRUE(result.get_property(name).is_readonly()) << name;
    }
}

TEST(ScriptReflection, EnumerationValueNames)
{
    const struct {
        const char* type;
        std::vector<std::pair<const char*, int>> values;
    } cases[] = {
        {"ScriptCompileMessageKindConstants", {{"Hidden", 0}, {"Info", 1}, {"Warn", 2}, {"Error", 3}}},
        {"ScriptLanguageConstants", {{"CSharp", 0}, {"VisualBasic", 1}, {"Python", 2}}},
        {"ScriptBuildModeConstants", {{"Release", 0}, {"Debug", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const rttr::enumeration enumeration = Type(c.type).get_enumeration();
        ASSERT_TRUE(enumeration.is_valid());
        // The loop below only looks for the expected names, so an extra enumerator would slip past
        // it. Comparing the counts catches that.
        EXPECT_EQ(enumeration.get_names().size(), c.values.size());
        for (const auto& [name, value] : c.values) {
            // The variant holds the enumerator itself, and to_int converts it to its number, for
            // example "Warn" to 2. An unknown name gives an invalid variant, hence the assert
            // before the conversion.
            const rttr::variant v = enumeration.name_to_value(name);
            ASSERT_TRUE(v.is_valid()) << name;
            EXPECT_EQ(v.to_int(), value) << name;
        }
    }
}

TEST(ScriptReflection, CollectionInterfaceMethods)
{
    const rttr::type collection = Type("ICollectionOfScriptCompileMessagePtr");
    // C++ keeps no parameter names at run time, so the names come from the registration and have
    // to be checked against it. Their order counts too: Insert lists "index" before "item". An
    // empty list means a method without parameters.
    const struct {
        const char* method;
        std::vector<std::string> parameters;
    } cases[] = {
        {"Add", {"item"}},        {"Clear", {}},           {"Contains", {"item"}},
        {"IndexOf", {"item"}},    {"Insert", {"index", "item"}}, {"Item", {"index"}},
        {"setItem", {"index", "value"}}, {"Move", {"fromIndex", "toIndex"}}, {"Remove", {"item"}},
        {"RemoveAt", {"index"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const rttr::method method = collection.get_method(c.method);
        ASSERT_TRUE(method.is_valid());
        // The names are gathered in a vector so that one comparison covers their number, spelling
        // and order.
        std::vector<std::string> names;
        for (const auto& parameter : method.get_parameter_infos()) {
            names.push_back(parameter.get_name().to_string());
        }
        EXPECT_EQ(names, c.parameters);
    }
    EXPECT_TRUE(collection.get_property("IsReadOnly").is_readonly());
    EXPECT_TRUE(Type("IReadOnlyCollectionOfScriptCompileMessagePtr").get_method("Item").is_valid());

    const rttr::type templ = Type("CollectionOfScriptCompileMessagePtr");
    // Writing out the first pair fixes the element type for the second. The flags of a collection
    // are numbered from 1 on their own: SfItem and SfCount have the same bits as SfSource and
    // SfName of ScriptBase, so a flag value means something only together with the type that
    // raised it.
    for (const auto& [name, value] : {std::pair<const char*, std::int64_t>{"SfItem", 1}, {"SfCount", 2}}) {
        SCOPED_TRACE(name);
        const rttr::property property = templ.get_property(name);
        ASSERT_TRUE(property.is_static());
        EXPECT_EQ(property.get_value(rttr::instance()).get_value<std::int64_t>(), value);
        const rttr::variant accessor = property.get_metadata("PropertyAccessorType");
        ASSERT_TRUE(accessor.is_type<TR::PropertyType>());
        EXPECT_EQ(static_cast<int>(accessor.get_value<TR::PropertyType>()), 2);
    }
    EXPECT_TRUE(templ.get_property("Capacity").is_readonly());
    const rttr::method reserve = templ.get_method("Reserve");
    ASSERT_TRUE(reserve.is_valid());
    EXPECT_EQ(reserve.get_parameter_infos().begin()->get_name().to_string(), "minimumCapacity");
}

TEST(ScriptReflection, ReflectedCollectionMethodsReachTheCollection)
{
    // Calls Add and Item through reflection and compares the outcome with the collection's own
    // Count and with the message that was put in.
    const auto collection = std::make_shared<Impl::ScriptCompileMessageCollection>();
    const auto message = std::make_shared<Impl::ScriptCompileMessage>("m", Impl::ScriptCompileMessageKindConstants::Info,
                                                                       0, 0, "", "");
    // The class registers no methods itself, as its empty row in MembersAreRegisteredInTheirOrder
    // shows. Add and Item are found through its base types, so this call also depends on the base
    // chain being registered.
    const rttr::type type = collection->get_type();
    // invoke gives an invalid variant if the call can't be made, for instance when an argument
    // doesn't fit. A method that returns nothing still gives a valid variant, of type void, so
    // is_valid tells whether the call took place.
    ASSERT_TRUE(type.get_method("Add").invoke(*collection, message).is_valid());
    EXPECT_EQ(collection->Count(), 1);
    const rttr::variant item = type.get_method("Item").invoke(*collection, 0);
    ASSERT_TRUE(item.is_type<Impl::ScriptCompileMessagePtr>());
    // Comparing shared pointers compares addresses, so Item must return the very message that was
    // added and not a copy with equal contents.
    EXPECT_EQ(item.get_value<Impl::ScriptCompileMessagePtr>(), message);
}

// Puts the pointer into a variant and asks RTTR for a converter between the two shared_ptr types.
// The implicit C++ upcast plays no part, so even the way to a base class needs a registered
// converter. ok is overwritten by each call and must be read before the next one. When the
// conversion fails, the returned pointer is empty.
template <class To, class From>
std::shared_ptr<To> Convert(const std::shared_ptr<From>& from, bool& ok)
{
    const rttr::variant value(from);
    return value.convert<std::shared_ptr<To>>(&ok);
}

TEST(ScriptReflection, SharedPointerConverters)
{
    const auto collection = std::make_shared<Impl::ScriptCompileMessageCollection>();
    bool ok = false;
    const auto countable = Convert<Zorvex::Plix::ICountable>(collection, ok);
    ASSERT_TRUE(ok);
    // The ICountable part of an object may lie at another address than the object itself, so the
    // expected pointer is cast before it is compared. A converter that merely reinterpreted the
    // pointer could fail here.
    EXPECT_EQ(countable.get(), static_cast<Zorvex::Plix::ICountable*>(collection.get()));
    const auto back = Convert<Impl::ScriptCompileMessageCollection>(countable, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back, collection);

    // An empty pointer counts as a failed conversion, not as a success with an empty result.
    // Callers can't tell it from a wrong type by ok alone.
    Convert<Zorvex::Plix::ICountable>(std::shared_ptr<Impl::ScriptCompileMessageCollection>(), ok);
    EXPECT_FALSE(ok);

    const std::shared_ptr<Impl::ScriptBase> script = NewScript();
    const auto asObject = Convert<Zorvex::Plix::IObject>(script, ok);
    ASSERT_TRUE(ok);
    // On the way down from IObject the static type says nothing about the script, so the converter
    // has to go by the actual object. The result is compared with the ScriptBase pointer from
    // above and must be the same object.
    EXPECT_EQ(Convert<Impl::ToolBlockScript>(asObject, ok), script);
    EXPECT_TRUE(ok);
    // A bare ScriptBase is no ToolBlockScript.
    const auto bare = Impl::CreateScriptBase().get_value<std::shared_ptr<Impl::ScriptBase>>();
    EXPECT_EQ(Convert<Impl::ToolBlockScript>(bare, ok), nullptr);
    EXPECT_FALSE(ok);

    const auto message = std::make_shared<Impl::ScriptCompileMessage>("m", Impl::ScriptCompileMessageKindConstants::Info,
                                                                       0, 0, "", "");
    const auto shareable = Convert<Zorvex::Optira::ShareableBase>(message, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Convert<Impl::ScriptCompileMessage>(shareable, ok), message);
    // One and the same ShareableBase pointer converts back to ScriptCompileMessage but not to
    // ScriptCompileResult, because the object behind it is a message.
    EXPECT_EQ(Convert<Impl::ScriptCompileResult>(shareable, ok), nullptr);
    EXPECT_FALSE(ok);
}

// The properties and methods a type registers itself, in the order listed.
std::vector<std::string> OwnProperties(const rttr::type& type)
{
    std::vector<std::string> names;
    for (const auto& property : type.get_properties()) {
        if (property.get_declaring_type() == type) {
            names.push_back(property.get_name().to_string());
        }
    }
    return names;
}

std::vector<std::string> OwnMethods(const rttr::type& type)
{
    std::vector<std::string> names;
    for (const auto& method : type.get_methods()) {
        // The same filter as in OwnProperties: for ToolBlockScript it keeps Reset and drops the
        // inherited Compile.
        if (method.get_declaring_type() == type) {
            names.push_back(method.get_name().to_string());
        }
    }
    return names;
}

TEST(ScriptReflection, MembersAreRegisteredInTheirOrder)
{
    // Whole vectors are compared, so a member that is added, dropped or moved in the registration
    // fails its row. The order is that of registration, not of the alphabet: SfSource comes after
    // BuildMode. Empty lists are expectations too, and say that a type adds nothing of its own to
    // what it inherits.
    const struct {
        const char* type;
        std::vector<std::string> properties;
        std::vector<std::string> methods;
    } cases[] = {
        {"ScriptBase",
         {"Source", "BuildMode", "SfSource", "Name", "SfName", "Compiled", "SfCompiled", "ScriptCompileResult",
          "SfScriptCompileResult", "Language"},
         {"Compile"}},
        {"ToolBlockScript", {"UserSource", "AutoGeneratedSource"}, {"Reset"}},
        {"ScriptCompileMessage",
         {"Message", "MessageKind", "MessageLine", "MessageColumn", "MessageCode", "MessageFile"},
         {}},
        {"ScriptCompileResult", {"CompileSuccess", "Messages", "GeneratedFileName"}, {}},
        {"IReadOnlyCollectionOfScriptCompileMessagePtr", {}, {"Item"}},
        {"ICollectionEventsOfScriptCompileMessagePtr", {}, {}},
        {"ICollectionOfScriptCompileMessagePtr",
         {"IsReadOnly"},
         {"Add", "Clear", "Contains", "IndexOf", "Insert", "Item", "setItem", "Move", "Remove", "RemoveAt"}},
        {"ReadOnlyCollectionOfScriptCompileMessagePtr", {}, {}},
        {"CollectionOfScriptCompileMessagePtr", {"SfItem", "SfCount", "Capacity"}, {"Reserve"}},
        {"ScriptCompileMessageCollection", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const rttr::type type = Type(c.type);
        EXPECT_EQ(OwnProperties(type), c.properties);
        EXPECT_EQ(OwnMethods(type), c.methods);
    }
}

// EnumerationValueNames checks which number belongs to which name but would accept them in any
// sequence. This test adds the sequence in which get_names returns them.
TEST(ScriptReflection, EnumeratorsAreListedInAscendingValueOrder)
{
    const struct {
        const char* type;
        std::vector<std::string> names;
    } cases[] = {
        {"ScriptCompileMessageKindConstants", {"Hidden", "Info", "Warn", "Error"}},
        {"ScriptLanguageConstants", {"CSharp", "VisualBasic", "Python"}},
        {"ScriptBuildModeConstants", {"Release", "Debug"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const rttr::enumeration enumeration = Type(c.type).get_enumeration();
        std::vector<std::string> names;
        for (const auto& name : enumeration.get_names()) {
            names.push_back(name.to_string());
        }
        EXPECT_EQ(names, c.names);
    }
}

} // namespace
