// The tool block as a host reaches it by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <rttr/type>

#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/ITrackingCollectionTrackedItem.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Core/TrackedItemBase.hpp>

#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlock.hpp>
#include <optira/Framework/ToolBlockLastRunRecordConstants.hpp>

#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {
namespace {

using Framework::ToolBlockLastRunRecordConstants;
using Tools::ScaleTool;

// Each test starts from this string lookup and not from the C++ type, so the registered name is
// itself under test. get_by_name gives an invalid type for an unknown name, which is why validity
// is asserted before the type is put to use in the first two tests.
rttr::type BlockType()
{
    return rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlock");
}

// Metadata by its key text; enumerations keep theirs on the enumeration.
rttr::variant Meta(const rttr::type& type, const char* key)
{
    // get_metadata takes its key as a variant, so the type of the key matters as well as its text;
    // the key is wrapped as std::string and not passed as a bare pointer.
    const std::string name(key);
    // A key that was never registered comes back as an invalid variant, and the checks for absent
    // metadata rely on that.
    return type.is_enumeration() ? type.get_enumeration().get_metadata(name) : type.get_metadata(name);
}

// Names come in declaration order, so {"tool", "linkState"} stands for a different signature than
// the reverse. A method without parameters gives an empty list.
std::vector<std::string> ParameterNames(const rttr::method& method)
{
    std::vector<std::string> names;
    for (const auto& parameter : method.get_parameter_infos()) {
        names.push_back(parameter.get_name().to_string());
    }
    return names;
}

// An invalid method has no parameter infos, so a failed lookup yields an empty list here and shows
// up as a mismatch in the caller's comparison.
std::vector<rttr::type> ParameterTypes(const rttr::method& method)
{
    std::vector<rttr::type> types;
    for (const auto& parameter : method.get_parameter_infos()) {
        types.push_back(parameter.get_type());
    }
    return types;
}

TEST(ToolBlockReflection, CreatedByNameAfterBothConstructionPhases)
{
    ASSERT_TRUE(BlockType().is_valid());
    const rttr::variant created = BlockType().create();
    // get_value does not check the stored type, so the exact type is asserted first. It also fixes
    // that creation by name hands out a shared pointer, not a raw pointer or a plain object.
    ASSERT_TRUE(created.is_type<std::shared_ptr<ToolBlock>>());
    const auto block = created.get_value<std::shared_ptr<ToolBlock>>();
    ASSERT_NE(block, nullptr);
    // The second phase made the script and hooked the tools collection.
    EXPECT_NE(block->Script(), nullptr);
    EXPECT_NE(block->Tools(), nullptr);
    // The alias is the registered name of the shared pointer type, so a host can name the type
    // that create() returns.
    EXPECT_EQ(rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlockPtr"),
              rttr::type::get<std::shared_ptr<ToolBlock>>());
}

TEST(ToolBlockReflection, MetadataOfTheClassTheAliasAndTheEnumeration)
{
    const rttr::type block = BlockType();
    const rttr::type alias = rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlockPtr");
    const rttr::type enumeration = rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlockLastRunRecordConstants");
    ASSERT_TRUE(block.is_valid());
    ASSERT_TRUE(alias.is_valid());
    ASSERT_TRUE(enumeration.is_valid());
    EXPECT_EQ(enumeration, rttr::type::get<ToolBlockLastRunRecordConstants>());

    // Each row is checked as text or as a number, decided by whether text is empty. {block,
    // "LibraryExport", ...} compares strings and ignores its 0, while {enumeration, "ClassType",
    // "", 6} expects a value that is no string and reads as 6.
    const struct {
        rttr::type type;
        const char* key;
        std::string text;  // expected text, or empty for a number
        int number;
    } rows[] = {
        {block, "LibraryExport", "Zorvex.Optira.Framework", 0},
        {block, "HeaderPath", "<optira/Framework/ToolBlock.hpp>", 0},
        {block, "ClassType", "", 0},
        {alias, "LibraryExport", "Zorvex.Optira.Framework", 0},
        {enumeration, "LibraryExport", "Zorvex.Optira.Framework", 0},
        {enumeration, "ClassType", "", 6},
        {enumeration, "HeaderPath", "<optira/Framework/ToolBlockLastRunRecordConstants.hpp>", 0},
        {enumeration, "TypeSubCategory", "", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type.get_name().to_string() + " " + row.key);
        const rttr::variant value = Meta(row.type, row.key);
        // Validity has to be settled first: to_int gives 0 when there is nothing to convert, so a
        // missing "ClassType" on the block would otherwise match its expected 0.
        ASSERT_TRUE(value.is_valid());
        if (row.text.empty()) {
            // to_int can also parse text, so a string "6" would pass the number check alone; this
            // keeps the value numeric.
            EXPECT_FALSE(value.is_type<std::string>());
            EXPECT_EQ(value.to_int(), row.number);
        } else {
            ASSERT_TRUE(value.is_type<std::string>());
            EXPECT_EQ(value.get_value<std::string>(), row.text);
        }
    }
    // The alias carries nothing else.
    for (const char* key : {"HeaderPath", "ClassType", "TypeSubCategory"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(Meta(alias, key).is_valid());
    }
    EXPECT_FALSE(Meta(block, "TypeSubCategory").is_valid());

    const rttr::enumeration values = enumeration.get_enumeration();
    const struct {
        const char* name;
        int value;
    } expected[] = {{"None", 0}, {"CompositeSubToolRecords", 1}, {"CompositeSubToolSharedGraphics", 2}, {"All", -1}};
    // The equal count makes the table exhaustive: an enumerator added to the registration fails
    // here until it gets a row.
    ASSERT_EQ(values.get_names().size(), std::size(expected));
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        const rttr::variant value = values.name_to_value(row.name);
        ASSERT_TRUE(value.is_valid());
        EXPECT_EQ(static_cast<int>(value.get_value<ToolBlockLastRunRecordConstants>()), row.value);
        // The reverse lookup works because the four values differ, so each leads back to one name.
        // All is -1, which has every bit set and so contains both 1 and 2.
        EXPECT_EQ(values.value_to_name(static_cast<ToolBlockLastRunRecordConstants>(row.value)).to_string(), row.name);
    }
}

TEST(ToolBlockReflection, PropertiesAndStaticFlags)
{
    const auto block = BlockType().create().get_value<std::shared_ptr<ToolBlock>>();
    const rttr::type type = BlockType();

    const struct {
        const char* name;
        bool readOnly;
    } properties[] = {{"LastRunRecordEnable", false}, {"AbortRunOnToolFailure", false}, {"Tools", true}, {"Script", true}};
    for (const auto& row : properties) {
        SCOPED_TRACE(row.name);
        const rttr::property property = type.get_property(row.name);
        ASSERT_TRUE(property.is_valid());
        EXPECT_EQ(property.is_readonly(), row.readOnly);
        EXPECT_FALSE(property.is_static());
        // Instance properties carry no accessor metadata; the static flags further down do, with
        // the value 2.
        EXPECT_FALSE(property.get_metadata(std::string("PropertyAccessorType")).is_valid());
    }
    // The value is written through reflection and read back through the C++ getter, which shows
    // that the setter reached this object and not a copy.
    EXPECT_TRUE(type.get_property("AbortRunOnToolFailure").set_value(*block, false));
    EXPECT_FALSE(block->AbortRunOnToolFailure());
    EXPECT_TRUE(type.get_property("LastRunRecordEnable")
                    .set_value(*block, ToolBlockLastRunRecordConstants::CompositeSubToolSharedGraphics));
    EXPECT_EQ(block->LastRunRecordEnable(), ToolBlockLastRunRecordConstants::CompositeSubToolSharedGraphics);

    // Both pointers are kept before the rejected writes so that identity can be compared
    // afterwards.
    const auto tools = block->Tools();
    const auto script = block->Script();
    // The offered value comes from another block and has the property's own type, so the refusal
    // is due to the property being read-only and not to a type mismatch.
    EXPECT_FALSE(type.get_property("Tools").set_value(*block, NewBlock("Other")->Tools()));
    EXPECT_FALSE(type.get_property("Script").set_value(*block, NewBlock("Other")->Script()));
    EXPECT_EQ(block->Tools(), tools);
    EXPECT_EQ(block->Script(), script);
    EXPECT_EQ(type.get_property("Tools").get_value(*block).get_value<decltype(tools)>(), tools);
    EXPECT_EQ(type.get_property("Script").get_value(*block).get_value<decltype(script)>(), script);

    const struct {
        const char* name;
        std::int64_t value;
    } flags[] = {{"SfLastRunRecordEnable", 0x80}, {"SfLinks", 0x100}, {"SfAbortRunOnToolFailure", 0x200}};
    for (const auto& row : flags) {
        SCOPED_TRACE(row.name);
        const rttr::property property = type.get_property(row.name);
        ASSERT_TRUE(property.is_valid());
        EXPECT_TRUE(property.is_static());
        EXPECT_TRUE(property.is_readonly());
        EXPECT_EQ(property.get_metadata(std::string("PropertyAccessorType")).to_int(), 2);
        // A static property needs no object, hence the empty instance. Reading through to_int64
        // leaves the registered integer type open.
        EXPECT_EQ(property.get_value(rttr::instance()).to_int64(), row.value);
    }
}

TEST(ToolBlockReflection, MethodsWithTheirOverloadsAndParameterNames)
{
    const rttr::type type = BlockType();
    const struct {
        const char* name;
        bool isStatic;
        std::vector<std::vector<std::string>> overloads;
    } methods[] = {
        {"GetLinkedPins", false, {{"pin"}, {"tool"}, {"tool", "linkState"}}},
        {"CopyToolsToClipboardData", false, {{"toolsToCopy"}}},
        {"PasteToolsFromClipboardData", false, {{"index", "clipboardData"}}},
        {"IsOrIsDescendentOf",
         true,
         {{"potentialDescendent", "potentialAncestor"}, {"potentialDescendent", "potentialAncestor", "descendIntoToolBlocks"}}},
    };
    for (const auto& row : methods) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<std::string>> found;
        for (const rttr::method& method : type.get_methods()) {
            // get_methods also lists methods inherited from base classes, so the declaring type is
            // compared to keep a base method of the same name out of the result.
            if (method.get_name() == row.name && method.get_declaring_type() == type) {
                EXPECT_EQ(method.is_static(), row.isStatic);
                found.push_back(ParameterNames(method));
            }
        }
        // Registration order is not part of the contract, so both sides are sorted before
        // comparing. Equality of the whole lists catches a missing overload as well as an extra
        // one.
        std::sort(found.begin(), found.end());
        auto expected = row.overloads;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }

    // The overloads of GetLinkedPins by their parameter types; a pin with a
    // link-state filter is not reflected.
    const std::vector<rttr::type> pin{rttr::type::get<ToolPin>()};
    const std::vector<rttr::type> tool{rttr::type::get<IToolPtr>()};
    const std::vector<rttr::type> toolAndState{rttr::type::get<IToolPtr>(), rttr::type::get<LinkStateConstants>()};
    for (const auto& parameters : {pin, tool, toolAndState}) {
        EXPECT_TRUE(type.get_method("GetLinkedPins", parameters).is_valid());
    }
    // The lookup by types matches the complete list, so the overload taking just a pin does not
    // answer for a pin with a state.
    EXPECT_FALSE(type.get_method("GetLinkedPins", {rttr::type::get<ToolPin>(), rttr::type::get<LinkStateConstants>()})
                     .is_valid());
    const std::vector<rttr::type> threeArguments{rttr::type::get<IToolPtr>(), rttr::type::get<IToolPtr>(),
                                                 rttr::type::get<bool>()};
    EXPECT_EQ(ParameterTypes(type.get_method("IsOrIsDescendentOf", threeArguments)), threeArguments);
}

TEST(ToolBlockReflection, ReflectedMethodsReachTheirOverloads)
{
    const rttr::type type = BlockType();
    // The fixture nests Probe in Inner and Inner in Outer, with Probe's reading pin linked to
    // Inner's terminal "Out". That gives one ancestor two levels up, one direct owner and a single
    // link to query.
    const auto outer = NewBlock("Outer");
    const auto inner = NewBlock("Inner");
    const auto probe = ProbeTool::Create("Probe");
    const auto out = AddOutputTerminal(inner, "Out");
    outer->Tools()->Add(inner);
    inner->Tools()->Add(probe);
    ASSERT_TRUE(inner->AddLink(*probe->ReadingPin(), *out));

    // rttr::argument refers to its value: the values live in the rows, the arguments are made per call.
    const IToolPtr deep = probe;
    const IToolPtr ancestor = outer;
    // An empty descend selects the overload with two arguments. Outer holds Inner directly and
    // Probe just through it, so Outer counts as an ancestor when descending and not otherwise;
    // Inner owns Probe directly and counts even with false.
    const struct {
        const char* what;
        IToolPtr ancestor;
        std::optional<bool> descend;
        bool expected;
    } descent[] = {
        {"two arguments descend", ancestor, std::nullopt, true},
        {"descending", ancestor, true, true},
        {"not descending", ancestor, false, false},
        {"direct owner without descending", inner, false, true},
    };
    for (const auto& row : descent) {
        SCOPED_TRACE(row.what);
        std::vector<rttr::argument> arguments{deep, row.ancestor};
        if (row.descend) {
            // The argument refers to the bool inside the row's optional, which outlives the call;
            // a local copy in this block would be gone before invoke runs.
            arguments.emplace_back(*row.descend);
        }
        const rttr::variant result = type.invoke("IsOrIsDescendentOf", rttr::instance(), arguments);
        // invoke returns an invalid variant when no overload accepts the arguments, so this
        // separates a failed call from a result of false.
        ASSERT_TRUE(result.is_type<bool>());
        EXPECT_EQ(result.get_value<bool>(), row.expected);
    }

    // Turns a result into pin names. A fatal assertion cannot be used in a lambda that returns a
    // value, so a wrong type is recorded with ADD_FAILURE. The empty list returned then would
    // satisfy the last check below, but the recorded failure still fails the test.
    const auto pinsOf = [](const rttr::variant& result) {
        std::vector<std::string> names;
        if (!result.is_type<ToolPinCollectionPtr>()) {
            ADD_FAILURE() << "result type " << result.get_type().get_name();
            return names;
        }
        const auto pins = result.get_value<ToolPinCollectionPtr>();
        for (int i = 0; i < pins->Count(); ++i) {
            names.push_back(pins->Item(i)->Name());
        }
        return names;
    };
    EXPECT_EQ(pinsOf(type.invoke("GetLinkedPins", *inner, {*probe->ReadingPin()})), std::vector<std::string>{"Out"});
    // The probe is passed as IToolPtr, the parameter type of the overload, and not as a pointer to
    // its concrete class.
    EXPECT_EQ(pinsOf(type.invoke("GetLinkedPins", *inner, {IToolPtr(probe)})), std::vector<std::string>{"Out"});
    EXPECT_EQ(pinsOf(type.invoke("GetLinkedPins", *inner, {IToolPtr(probe), LinkStateConstants::Valid})),
              std::vector<std::string>{"Out"});
    // The same link that passes the Valid filter must be dropped here, which shows that the state
    // argument reaches the method.
    EXPECT_TRUE(pinsOf(type.invoke("GetLinkedPins", *inner, {IToolPtr(probe), LinkStateConstants::Invalid})).empty());
}

// Converts `from` to `target`; an invalid variant when there is no conversion.
rttr::variant Converted(rttr::variant from, const rttr::type& target)
{
    // convert changes the variant in place, so the parameter is taken by value and the caller's
    // variant keeps its type for the next row.
    return from.convert(target) ? from : rttr::variant();
}

TEST(ToolBlockReflection, ConvertsToEachOfItsNineBasesAndBack)
{
    const rttr::variant created = BlockType().create();
    const auto block = created.get_value<std::shared_ptr<ToolBlock>>();
    const auto scale = ScaleTool::Create();
    const rttr::type blockPtr = rttr::type::get<std::shared_ptr<ToolBlock>>();

    // Each base with a pointer to an object that is no block (none for the link manager).
    const struct {
        rttr::type base;
        rttr::variant other;
    } bases[] = {
        {rttr::type::get<std::shared_ptr<Implementation::ToolBase>>(),
         std::shared_ptr<Implementation::ToolBase>(scale)},
        {rttr::type::get<std::shared_ptr<Implementation::TrackedItemBase>>(),
         std::shared_ptr<Implementation::TrackedItemBase>(scale)},
        {rttr::type::get<std::shared_ptr<ChangedEventShareableBase>>(),
         std::shared_ptr<ChangedEventShareableBase>(scale)},
        {rttr::type::get<std::shared_ptr<ShareableBase>>(), std::shared_ptr<ShareableBase>(scale)},
        {rttr::type::get<std::shared_ptr<Plix::IObject>>(), std::shared_ptr<Plix::IObject>(scale)},
        {rttr::type::get<std::shared_ptr<IChangedEvent>>(), std::shared_ptr<IChangedEvent>(scale)},
        {rttr::type::get<std::shared_ptr<ITrackingCollectionTrackedItem>>(),
         std::shared_ptr<ITrackingCollectionTrackedItem>(scale)},
        {rttr::type::get<std::shared_ptr<ITool>>(), std::shared_ptr<ITool>(scale)},
        {rttr::type::get<std::shared_ptr<ILinkManager>>(), rttr::variant()},
    };
    for (const auto& row : bases) {
        SCOPED_TRACE(row.base.get_name().to_string());
        const rttr::variant asBase = Converted(created, row.base);
        ASSERT_TRUE(asBase.is_valid()) << "no converter to the base";
        // A successful conversion must change the variant's type to the base, not just report
        // success.
        EXPECT_EQ(asBase.get_type(), row.base);
        const rttr::variant back = Converted(asBase, blockPtr);
        ASSERT_TRUE(back.is_valid()) << "no converter back";
        // Comparing as block pointers proves that the round trip ends at the same object,
        // whichever base it passed through.
        EXPECT_EQ(back.get_value<std::shared_ptr<ToolBlock>>(), block);
        if (row.other.is_valid()) {
            // The way back is a downcast that has to look at the actual object: a scale tool has
            // these bases too but must not come out as a block. The link manager row has an
            // invalid variant and skips this.
            EXPECT_FALSE(Converted(row.other, blockPtr).is_valid()) << "a tool that is no block became one";
        }
    }
}

} // namespace
} // namespace Zorvex::Optira::ToolBlockTests
