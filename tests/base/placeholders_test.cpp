/*
 * Checks fill_placeholders, which replaces %{name} in a template during a single left-to-right
 * pass. Names and values are given either as two parallel lists or as pairs. Text that doesn't
 * form a complete placeholder with a known name is copied unchanged, and inserted values are not
 * searched again.
 */
#include "base/placeholders.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(FillPlaceholdersTest, FollowsTheOnePassRules) {
    struct Row {
        const char* name;
        const char* text_template;
        std::vector<std::string_view> names;
        std::vector<std::string_view> values;
        const char* expected;
    };
    // Inside an open placeholder, a further percent sign abandons it. In "%{a %{b}" the first
    // opening is copied as text and %{b} becomes Y. In "%{a%b}" the scan gives up at the second
    // percent, so the text stays even though "a%b" is a listed name. An opening brace alone
    // doesn't abandon a name, hence "a{b" can be filled.
    const Row kRows[] = {
        {"every occurrence", "%{a} and %{a}", {"a"}, {"X"}, "X and X"},
        {"directly after a number", "5%{unit} left", {"unit"}, {"kg"}, "5kg left"},
        {"percent not followed by brace", "% {a} %x{a}", {"a"}, {"X"}, "% {a} %x{a}"},
        {"template ends inside a placeholder", "ab %{a", {"a"}, {"X"}, "ab %{a"},
        {"template ends after the opening", "ab %{", {""}, {"X"}, "ab %{"},
        {"lone percent at the end", "100%", {"a"}, {"X"}, "100%"},
        {"abandoned by a second opening", "%{a %{b}", {"a", "b"}, {"X", "Y"}, "%{a Y"},
        {"abandoned by a bare percent", "%{a%b}", {"a%b", "a", "b"}, {"X", "Y", "Z"}, "%{a%b}"},
        {"percent before an opening", "%%{a}", {"a"}, {"X"}, "%X"},
        {"value is not scanned again", "%{a}", {"a", "b"}, {"%{b}", "Y"}, "%{b}"},
        {"unknown name stays", "%{c} %{a}", {"a"}, {"X"}, "%{c} X"},
        {"empty name", "[%{}]", {""}, {"E"}, "[E]"},
        {"empty name not given", "[%{}]", {"a"}, {"X"}, "[%{}]"},
        {"name may hold a brace", "%{a{b}", {"a{b"}, {"X"}, "X"},
        {"first equal name wins", "%{a}", {"a", "a"}, {"1", "2"}, "1"},
        {"names beyond the values are ignored", "%{a}%{b}", {"a", "b"}, {"1"}, "1%{b}"},
        {"stray closing brace", "a}b %{a}}", {"a"}, {"X"}, "a}b X}"},
        {"names are case-sensitive", "%{A}", {"a"}, {"X"}, "%{A}"},
        {"multi-byte text around", "版本 %{v}（%{v}）", {"v"}, {"1.0"}, "版本 1.0（1.0）"},
        {"empty template", "", {"a"}, {"X"}, ""},
        {"no values", "%{a}", {}, {}, "%{a}"},
    };
    for (const Row& row : kRows) {
        EXPECT_EQ(fill_placeholders(row.text_template, row.names, row.values), row.expected) << row.name;
    }
}

// The (name, value) form fills the same way and keeps a user's text that
// looks like a placeholder as it is.
TEST(FillPlaceholdersTest, PairsFillEveryNameOnceAndDoNotScanValues) {
    // The value of object looks like the placeholder for share, which is also listed, so a second
    // pass over the output would wrongly turn it into 5%.
    const std::pair<std::string_view, std::string> values[] = {{"object", "%{share}"}, {"share", "5%"}};
    EXPECT_EQ(fill_placeholders("'%{object}': %{share}, %{share}", values), "'%{share}': 5%, 5%");
    EXPECT_EQ(fill_placeholders("%{unknown} %{object", values), "%{unknown} %{object");
}

}  // namespace
}  // namespace tv::base
