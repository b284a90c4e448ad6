/*
 * Checks the two count formatters with tables of input and expected text. format_thousands trims
 * white space and puts commas into text made wholly of ASCII digits; format_count_ratio does the
 * same for each side of a single slash. Both work on the text itself and not on a parsed number,
 * so leading zeros and very long counts survive.
 */
#include "panels/blocks/internal/count_format.h"

#include <gtest/gtest.h>

namespace tv::panels::count_format_test {
namespace {

TEST(CountFormat, GroupsDigitsByThreeAndLeavesOtherTextTrimmed) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // "0001234" becomes "0,001,234" because groups are counted from the right over all digits. The
    // stray byte rows are split into two literals since a hex escape would otherwise swallow the
    // digits after it.
    const Case cases[] = {
        {"0", "0"},
        {"7", "7"},
        {"123", "123"},
        {"999", "999"},
        {"1000", "1,000"},
        {"12345", "12,345"},
        {"999999", "999,999"},
        {"1234567", "1,234,567"},
        {"18446744073709551615", "18,446,744,073,709,551,615"},
        {"0001234", "0,001,234"},
        {" 12345 ", "12,345"},
        {"\t\n1000\r", "1,000"},
        {"\u00a01000\u3000", "1,000"},  // no-break and ideographic spaces
        {"\u20281000\u2029", "1,000"},  // line and paragraph separators
        {"-1234", "-1234"},             // a sign is not a digit
        {"1234.5", "1234.5"},
        {"1e6", "1e6"},
        {"12 345", "12 345"},
        {" -1234 ", "-1234"},
        {"１２３４", "１２３４"},  // full-width digits are not ASCII
        {"", ""},
        {"   ", ""},
        {"\u3000\u00a0", ""},
        {"\xff"
         "1000",
         "\xff"
         "1000"},  // a stray byte is not white space
        {"1000\x80", "1000\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_thousands(c.text), c.expected);
    }
}

TEST(CountFormat, RatioGroupsEachSideOfOneSlash) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Sides are handled separately: in "-5/1000" the left one is left alone while the right one is
    // grouped. An empty side stays empty, and a second slash means the text is just trimmed.
    const Case cases[] = {
        {"12345/67890", "12,345/67,890"},
        {"5/ 1000 ", "5/1,000"},
        {" 1000 /5", "1,000/5"},
        {"0/0", "0/0"},
        {"1234567", "1,234,567"},  // no slash
        {"1/2/3", "1/2/3"},
        {" 1000/2000/3 ", "1000/2000/3"},
        {"/1000", "/1,000"},
        {"1000/", "1,000/"},
        {"-5/1000", "-5/1,000"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_count_ratio(c.text), c.expected);
    }
}

}  // namespace
}  // namespace tv::panels::count_format_test
