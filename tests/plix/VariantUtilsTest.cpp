/*
 * Checks the conversion of a 32-bit integer and a run-time RTTR type into a variant that holds the
 * matching enumerator. The enums are registered with RTTR during static initialisation, before the
 * tests run. A type that cannot take the value must give an empty variant.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <rttr/registration>

#include <plix/VariantUtils.hpp>

namespace {

enum class Shade : std::int32_t { Dark = -2, Plain = 0, Light = 7 };
// High has the top bit set; read as a signed 32-bit number it would be -16, so this value tests
// the unsigned path.
enum class Mask : std::uint32_t { None = 0, Low = 1, High = 0xFFFFFFF0u };

struct NotAnEnum {
    int value = 0;
};

} // namespace

RTTR_REGISTRATION
{
    rttr::registration::enumeration<Shade>("VariantUtilsTest::Shade")(
        rttr::value("Dark", Shade::Dark), rttr::value("Plain", Shade::Plain), rttr::value("Light", Shade::Light));
    rttr::registration::enumeration<Mask>("VariantUtilsTest::Mask")(
        rttr::value("None", Mask::None), rttr::value("Low", Mask::Low), rttr::value("High", Mask::High));
    rttr::registration::class_<NotAnEnum>("VariantUtilsTest::NotAnEnum");
}

namespace {

using Zorvex::Plix::VariantUtils::Int32ToEnumVariant;
using Zorvex::Plix::VariantUtils::UInt32ToEnumVariant;

TEST(VariantUtilsTest, Int32BecomesSignedEnumerator)
{
    const struct {
        std::int32_t value;
        Shade expected;
    } cases[] = {{-2, Shade::Dark}, {0, Shade::Plain}, {7, Shade::Light}};
    for (const auto& c : cases) {
        const rttr::variant v = Int32ToEnumVariant(c.value, rttr::type::get<Shade>());
        // A failed check here ends the test before a value is read from an empty variant.
        ASSERT_TRUE(v.is_valid()) << c.value;
        ASSERT_EQ(v.get_type(), rttr::type::get<Shade>()) << c.value;
        EXPECT_EQ(v.get_value<Shade>(), c.expected) << c.value;
    }
}

TEST(VariantUtilsTest, UInt32BecomesUnsignedEnumerator)
{
    const struct {
        std::uint32_t value;
        Mask expected;
    } cases[] = {{0u, Mask::None}, {1u, Mask::Low}, {0xFFFFFFF0u, Mask::High}};
    for (const auto& c : cases) {
        const rttr::variant v = UInt32ToEnumVariant(c.value, rttr::type::get<Mask>());
        ASSERT_TRUE(v.is_valid()) << c.value;
        ASSERT_EQ(v.get_type(), rttr::type::get<Mask>()) << c.value;
        EXPECT_EQ(v.get_value<Mask>(), c.expected) << c.value;
    }
}

TEST(VariantUtilsTest, UnusableTypeGivesEmptyVariant)
{
    const rttr::type unknown = rttr::type::get_by_name("nope");
    ASSERT_FALSE(unknown.is_valid());
    // Three ways to be unusable: a name that RTTR does not know, a registered class, and a plain
    // integer type; the last two are valid types but not enumerations.
    const rttr::type types[] = {unknown, rttr::type::get<NotAnEnum>(), rttr::type::get<int>()};
    for (const rttr::type& t : types) {
        EXPECT_FALSE(Int32ToEnumVariant(1, t).is_valid()) << t.get_name();
        EXPECT_FALSE(UInt32ToEnumVariant(1u, t).is_valid()) << t.get_name();
    }
}

} // namespace
