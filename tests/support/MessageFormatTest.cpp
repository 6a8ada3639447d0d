/*
 * Checks how FormatMessageArgs replaces numbered placeholders such as %1 with arguments. Each row
 * of one parameter table holds a message, its arguments and the expected text, and a single
 * parameterised test body runs once per row. The row's vector goes through the Format helper,
 * which spells it out as a braced list before the call. Rows cover plain replacement, indexes
 * without an argument, very large indexes and percent signs that no digit follows.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <support/MessageFormat.hpp>

namespace {

using Zorvex::Optira::Framework::Support::FormatMessageArgs;

struct FormatCase {
    const char* name;
    std::string message;
    std::vector<std::string> args;
    std::string expected;
};

// GoogleTest prints parameters through this operator, so a failing row shows its name and not a
// dump of its bytes.
std::ostream& operator<<(std::ostream& os, const FormatCase& c)
{
    return os << c.name;
}

// FormatMessageArgs takes an initializer_list, so the stored vector is spread
// over a fixed-size list; unused trailing slots are trimmed by size.
std::string Format(const std::string& message, const std::vector<std::string>& a)
{
    switch (a.size()) {
    case 0: return FormatMessageArgs(message, {});
    case 1: return FormatMessageArgs(message, {a[0]});
    case 2: return FormatMessageArgs(message, {a[0], a[1]});
    case 3: return FormatMessageArgs(message, {a[0], a[1], a[2]});
    case 4: return FormatMessageArgs(message, {a[0], a[1], a[2], a[3]});
    case 10: return FormatMessageArgs(message, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]});
    case 12:
        return FormatMessageArgs(message,
                                 {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]});
    // Only the counts listed above are handled. A new row with, say, five arguments lands here,
    // fails the test without aborting it and compares an empty string, so it needs a branch of its
    // own.
    default: ADD_FAILURE() << "no overload for " << a.size() << " arguments"; return {};
    }
}

// Values count from 1 to match the placeholders: argument n is "argn", so %10 must give "arg10".
std::vector<std::string> Numbered(int count)
{
    std::vector<std::string> args;
    for (int i = 1; i <= count; ++i) {
        args.push_back("arg" + std::to_string(i));
    }
    return args;
}

class FormatMessageArgsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatMessageArgsTest, Formats)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(Format(c.message, c.args), c.expected);
}

// Eleven digits exceed a 32-bit integer. The index must not wrap round to a valid argument, so the
// text has to come back unchanged.
const std::string kElevenNines = "%99999999999";

// A percent sign that no digit follows empties the whole result, so "50% done" gives "". All
// digits belong to the index: "%12" with twelve arguments gives "arg12", not "arg1" and a "2". The
// lambda turns row names into test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatMessageArgsTest,
    ::testing::Values(
        FormatCase{"single", "The specified pin %1 is invalid", {"Pin1"}, "The specified pin Pin1 is invalid"},
        FormatCase{"four_adjacent_to_punctuation", "%1 [%2,%3] '%4'", {"Error", "12", "5", "x"}, "Error [12,5] 'x'"},
        FormatCase{"out_of_order", "%2 %1", {"a", "b"}, "b a"},
        FormatCase{"repeated", "%1%1", {"x"}, "xx"},
        FormatCase{"empty_argument", "a%1b", {""}, "ab"},
        FormatCase{"index_above_count", "%3", {"a", "b"}, "%3"},
        FormatCase{"index_zero", "%0", {"a"}, "%0"},
        FormatCase{"leading_zero", "%01", {"a"}, "a"},
        FormatCase{"two_digits_too_few_args", "%10", {"a", "b"}, "%10"},
        FormatCase{"two_digits", "%10", Numbered(10), "arg10"},
        FormatCase{"no_args", "%1", {}, "%1"},
        FormatCase{"inserted_text_not_rescanned", "%1 and %2", {"%2", "y"}, "%2 and y"},
        FormatCase{"trailing_percent", "100%", {}, ""},
        FormatCase{"trailing_percent_after_placeholder", "%1 is 100%", {"x"}, ""},
        FormatCase{"double_percent", "%%1", {"a"}, ""},
        FormatCase{"percent_before_blank", "50% done", {"a"}, ""},
        FormatCase{"empty_message", "", {"a"}, ""},
        FormatCase{"no_percent", "no percent", {"a"}, "no percent"},
        FormatCase{"saturated_index_no_args", kElevenNines, {}, kElevenNines},
        FormatCase{"saturated_index_many_args", kElevenNines, Numbered(12), kElevenNines},
        FormatCase{"greedy_digits", "%12", Numbered(12), "arg12"},
        FormatCase{"greedy_digits_in_text", "<%12>", Numbered(12), "<arg12>"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

} // namespace
