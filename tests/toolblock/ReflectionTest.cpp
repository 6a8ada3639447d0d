// The tool block as a host reaches it by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <rttr/type>

#include <optira/Core/ITool.hpp>

#include <optira/Framework/ToolBlock.hpp>
#include <optira/Framework/ToolBlockLastRunRecordConstants.hpp>

namespace {

using Zorvex::Optira::ITool;
using Zorvex::Optira::Framework::ToolBlock;

// Resolves the type from its registered string at run time. For a name rttr doesn't know,
// get_by_name returns an invalid type instead of throwing, so a missing registration shows up as
// is_valid() being false.
rttr::type BlockType()
{
    return rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlock");
}

TEST(ToolBlockReflection, CreatedByNameAfterBothConstructionPhases)
{
    ASSERT_TRUE(BlockType().is_valid());
    const rttr::variant created = BlockType().create();
    // is_type compares the exact stored type, so a raw pointer or a std::shared_ptr<ITool> would
    // fail here. It has to hold before get_value, which does no check of its own.
    ASSERT_TRUE(created.is_type<std::shared_ptr<ToolBlock>>());
    const auto block = created.get_value<std::shared_ptr<ToolBlock>>();
    ASSERT_NE(block, nullptr);
    // The second phase made the script and hooked the tools collection.
    EXPECT_NE(block->Script(), nullptr);
    EXPECT_NE(block->Tools(), nullptr);
    EXPECT_EQ(rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlockPtr"),
              rttr::type::get<std::shared_ptr<ToolBlock>>());
}

TEST(ToolBlockReflection, PropertiesStaticFlagsAndMethods)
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
    }
    // set_value reports whether the write was accepted. A new block starts with true, so writing
    // false and reading it back through the C++ getter shows that the value reached this object.
    EXPECT_TRUE(type.get_property("AbortRunOnToolFailure").set_value(*block, false));
    EXPECT_FALSE(block->AbortRunOnToolFailure());
    // The block's own collection is handed back, so the refusal comes from the property being
    // read-only and not from an unsuitable value.
    EXPECT_FALSE(type.get_property("Tools").set_value(*block, block->Tools()));

    const struct {
        const char* name;
        std::int64_t value;
    } flags[] = {{"SfLastRunRecordEnable", 0x80}, {"SfLinks", 0x100}, {"SfAbortRunOnToolFailure", 0x200}};
    for (const auto& row : flags) {
        SCOPED_TRACE(row.name);
        const rttr::property property = type.get_property(row.name);
        ASSERT_TRUE(property.is_valid());
        EXPECT_TRUE(property.is_static());
        EXPECT_EQ(property.get_metadata("PropertyAccessorType").to_int(), 2);
        // A static property needs no object, hence the empty instance. to_int64 converts, so the
        // check doesn't depend on the integer type used at registration.
        EXPECT_EQ(property.get_value(rttr::instance()).to_int64(), row.value);
    }

    // rttr matches arguments by exact type, so the block is first turned into the ITool pointer
    // that the method takes. The same tool on both sides must give true.
    const auto tool = std::shared_ptr<ITool>(block);
    const rttr::variant result = type.invoke("IsOrIsDescendentOf", rttr::instance(), {tool, tool});
    // A failed invoke returns an invalid variant. Checking that first separates "could not call"
    // from "returned false".
    ASSERT_TRUE(result.is_valid());
    EXPECT_TRUE(result.to_bool());
    EXPECT_TRUE(type.get_method("CopyToolsToClipboardData").is_valid());
    EXPECT_TRUE(type.get_method("PasteToolsFromClipboardData").is_valid());
}

TEST(ToolBlockReflection, ConvertsToEachInterfaceAndBack)
{
    const rttr::variant created = BlockType().create();
    const auto block = created.get_value<std::shared_ptr<ToolBlock>>();
    // convert changes the variant in place, so a copy is converted and created keeps its ToolBlock
    // pointer.
    rttr::variant asTool = created;
    ASSERT_TRUE(asTool.convert(rttr::type::get<std::shared_ptr<ITool>>()));
    ASSERT_TRUE(asTool.is_type<std::shared_ptr<ITool>>());
    rttr::variant back = asTool;
    ASSERT_TRUE(back.convert(rttr::type::get<std::shared_ptr<ToolBlock>>()));
    // Equal pointers show that the round trip leads back to the same object and not to a second
    // block.
    EXPECT_EQ(back.get_value<std::shared_ptr<ToolBlock>>(), block);
}

TEST(ToolBlockReflection, LastRunRecordEnumerationByName)
{
    const rttr::type type = rttr::type::get_by_name("Zorvex::Optira::Framework::ToolBlockLastRunRecordConstants");
    ASSERT_TRUE(type.is_enumeration());
    const rttr::enumeration enumeration = type.get_enumeration();
    const struct {
        const char* name;
        int value;
    } rows[] = {{"None", 0}, {"CompositeSubToolRecords", 1}, {"CompositeSubToolSharedGraphics", 2}, {"All", -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const rttr::variant value = enumeration.name_to_value(row.name);
        // An unknown name gives an invalid variant, and get_value must not be called on that.
        ASSERT_TRUE(value.is_valid());
        EXPECT_EQ(static_cast<int>(value.get_value<Zorvex::Optira::Framework::ToolBlockLastRunRecordConstants>()),
                  row.value);
    }
}

} // namespace
