// The text readers' number parsing: its short-decimal path must give the
// float std::from_chars gives, bit for bit, and leave every other form to it.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formatio/import/internal/short_number.h"
#include "formatio/import/internal/source.h"

namespace tv::formatio::internal {
namespace {

// The correctly rounded float of a signed decimal, straight from the
// standard library.
std::optional<float> reference(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// The token read from a line's rest, as the readers read it.
void expect_token_as_whole(std::string_view text) {
    for (const char* after : {"", " 2", "\t", "\r\n"}) {
        const std::string line = std::string(text) + after;
        float value = 99;
        std::string_view bad;
        const std::size_t count = parse_float_tokens(line, std::span(&value, 1), bad);
        const std::optional<float> whole = parse_float(text);
        ASSERT_EQ(count, whole.has_value() ? 1u : 0u) << text;
        if (whole && !std::isnan(*whole)) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(*whole)) << text;
        }
        EXPECT_EQ(bad, whole ? std::string_view() : text);
    }
}

void expect_same_bits(std::string_view text) {
    const std::optional<float> ours = parse_float(text), theirs = reference(text);
    ASSERT_TRUE(ours.has_value()) << text;
    ASSERT_TRUE(theirs.has_value()) << text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*ours), std::bit_cast<std::uint32_t>(*theirs)) << text;
    expect_token_as_whole(text);
}

TEST(ParseFloat, ExportFormsAndHalfwayCasesRoundAsTheStandardParser) {
    // As exports print them; halfway between two floats (ties to even, not
    // up); just off halfway, and so close that the nearest double is the
    // halfway point; past the short path (significand, exponent or digits
    // too long).
    const char* const cases[] = {"0",
                                 "-0",
                                 "+0",
                                 "0.5",
                                 "-65.0000153",
                                 "57.5164566",
                                 "4.29652431e-07",
                                 "-5.0624005e-10",
                                 "1E+05",
                                 "1e22",
                                 "1e-22",
                                 "123456789012345",
                                 "0.000000000000000000001",
                                 "1.000000",
                                 "16777217",
                                 "16777219",
                                 "0.500000029802322387695312",
                                 "16777217.000001",
                                 "16777216.999999",
                                 "2749544946709648e-19",
                                 "7723983749747276e-17",
                                 "7723983749747277e-17",
                                 "1992500642700179e-21",
                                 "9007199254740993",
                                 "1e23",
                                 "1e-23",
                                 "3.4028234e38",
                                 "1.17549435e-38",
                                 "0.1234567890123456789",
                                 "1.5e-45"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        expect_same_bits(text);
    }
    const std::optional<float> zero = parse_float("-0.0");
    ASSERT_TRUE(zero.has_value());
    EXPECT_TRUE(std::signbit(*zero));
}

TEST(ParseFloat, OnlyWholeTokensOfOneNumberAreNumbers) {
    for (const char* text : {"",     "-",   "+-1",    "--1", ".",     "1e", "1e+",   "1ex", "1.0x", "1..0",
                             "0x10", "1,5", "nan(1)", "e5",  "1e5.0", " 1", "1.5E-", "-2e", "+.",   "1e5e"}) {
        EXPECT_FALSE(parse_float(text).has_value()) << '"' << text << '"';
        if (*text != '\0' && *text != ' ') expect_token_as_whole(text);
    }
    for (const char* text : {"1.", ".5", "1.e5", "inf", "-Infinity", "NaN", "1e39", "1e-50"}) {
        EXPECT_TRUE(parse_float(text).has_value()) << text;
        expect_token_as_whole(text);
    }
    // Past a float's range: infinity and zero, as strtof gives.
    EXPECT_TRUE(std::isinf(*parse_float("1e39")));
    EXPECT_EQ(*parse_float("1e-50"), 0.0f);
}

TEST(ParseFloat, TokensAreReadUpToTheirCountOrTheFirstThatIsNoNumber) {
    struct Row {
        const char* text;
        std::size_t count;
        const char* bad;
    };
    for (const Row& row : {Row{"  1 -2.5\t3e1 junk", 3, ""}, Row{"1 2", 2, ""}, Row{"", 0, ""}, Row{" \r", 0, ""},
                           Row{"1 x2 3", 1, "x2"}, Row{"1 2 3.0.0", 2, "3.0.0"}, Row{"-0 +1.5 1e5e", 2, "1e5e"}}) {
        SCOPED_TRACE(row.text);
        float values[3] = {7, 7, 7};
        std::string_view bad;
        EXPECT_EQ(parse_float_tokens(row.text, values, bad), row.count);
        EXPECT_EQ(bad, row.bad);
        for (std::size_t k = row.count; k < 3; ++k) EXPECT_EQ(values[k], 7.0f);  // left as they were
    }
    float values[3];
    std::string_view bad;
    ASSERT_EQ(parse_float_tokens("  1 -2.5\t3e1 junk", values, bad), 3u);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], -2.5f);
    EXPECT_EQ(values[2], 30.0f);
}

TEST(ParseFloat, RandomDecimalsMatchTheStandardParser) {
    std::mt19937_64 random(118);
    std::uniform_int_distribution<std::uint32_t> float_bits(0, 0x7F7FFFFF);  // finite, non-negative
    std::uniform_int_distribution<int> digit(0, 9), length(1, 18), exponent(-30, 30);
    for (int i = 0; i < 200000; ++i) {
        const float value = std::bit_cast<float>(float_bits(random));
        if (!std::isnormal(value) && value != 0) continue;
        // Floats as exporters print them, and random digit strings, which
        // land between floats and on halfway points.
        std::string text;
        switch (i % 5) {
            case 0: text = fmt::format("{}", value); break;
            case 1: text = fmt::format("{:.9g}", value); break;
            case 2: text = fmt::format("{:e}", -value); break;
            case 3: text = fmt::format("{:.6f}", std::fmod(value, 1e6f)); break;
            default: {
                const int before = length(random), after = length(random) % 12;
                for (int d = 0; d < before; ++d) text += static_cast<char>('0' + digit(random));
                if (after) text += '.';
                for (int d = 0; d < after; ++d) text += static_cast<char>('0' + digit(random));
                if (i % 2) text += fmt::format("e{}", exponent(random));
            }
        }
        if (!reference(text)) continue;  // out of a float's range
        expect_same_bits(text);
        if (HasFailure()) return;
    }
}

// parse_short_number of `token` followed by a blank and `padding` (bytes
// it may read past the token): false, or the bits parse_float gives.
std::optional<float> short_number_with(std::string_view token, std::string_view padding) {
    std::string text = std::string(token) + ' ' + std::string(padding);
    text.resize(std::max(text.size(), token.size() + kShortNumberReach), '7');
    float value = 99;
    if (!parse_short_number(text.data(), text.data() + token.size(), value)) return std::nullopt;
    return value;
}

// parse_plain_decimal of `token` at `indent` in a line, with the line's
// digit and dot bits.
std::optional<float> plain_decimal_with(std::string_view token, unsigned indent, std::string_view padding) {
    std::string line = std::string(indent, ' ') + std::string(token) + ' ' + std::string(padding);
    line.resize(std::max<std::size_t>(line.size(), 64 + 16), '7');
    std::uint64_t digits = 0, dots = 0;
    for (unsigned i = 0; i < 64; ++i) {
        digits |= std::uint64_t{line[i] >= '0' && line[i] <= '9'} << i;
        dots |= std::uint64_t{line[i] == '.'} << i;
    }
    float value = 99;
    const auto end = static_cast<unsigned>(indent + token.size());
    if (!parse_plain_decimal(line.data(), indent, end, digits, dots, value)) return std::nullopt;
    return value;
}

void expect_short_number_as_parse_float(std::string_view token) {
    for (unsigned indent : {0u, 7u, 40u}) {
        const std::optional<float> plain =
            token.size() + indent < 63 ? plain_decimal_with(token, indent, "1.2") : std::nullopt;
        if (!plain) continue;
        const std::optional<float> whole = parse_float(token);
        ASSERT_TRUE(whole.has_value()) << token;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*plain), std::bit_cast<std::uint32_t>(*whole)) << token;
    }
    // Padding of digits, dots and bytes just past '9' and '/' or with a
    // carry, which the word-wide digit tests must not read as digits.
    for (const char* padding : {"", "12345678901234567890", "...", ":/:/:/:/", "\xff\xfa\xff\xfa\xff\xfa\xff\xfa"}) {
        const std::optional<float> fast = short_number_with(token, padding);
        if (!fast) continue;
        const std::optional<float> whole = parse_float(token);
        ASSERT_TRUE(whole.has_value()) << token;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*fast), std::bit_cast<std::uint32_t>(*whole)) << token;
    }
}

TEST(ParseShortNumber, ReadsExportFormsAsParseFloatAndLeavesTheRestToIt) {
    // Each also through parse_plain_decimal, from the line's bits.
    for (const char* token : {"0", "-0", "+7", "0.01", "-65.0000153", "57.5164566", "4.29652431e-07", "-5.0624005e-10",
                              "1E+05", "1e22", "1e-22", "12345678", "123456789", "1234567.12345678", "0.00000000000001",
                              "16777216", "9.99999975e-06", "3.4028234e29"}) {
        SCOPED_TRACE(token);
        EXPECT_TRUE(short_number_with(token, "").has_value());
        // The digit and dot bits read the forms without an exponent.
        EXPECT_EQ(plain_decimal_with(token, 3, "").has_value(),
                  std::string_view(token).find_first_of("eE") == std::string_view::npos);
        expect_short_number_as_parse_float(token);
    }
    // Halfway between two floats, past the short form (16 digits, a long
    // exponent, a power past 22) or not a plain decimal: parse_float decides.
    for (const char* token : {"16777217",
                              "1234567890123456",
                              "0.000000000000001",
                              "3.4028234e38",
                              "1e005",
                              "1e23",
                              "1e-23",
                              "1.",
                              ".5",
                              "1.e5",
                              "inf",
                              "nan",
                              "-",
                              "+-1",
                              "1e",
                              "1e+",
                              "1x",
                              "1.5.",
                              "0x10",
                              "1e5e"}) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(short_number_with(token, "").has_value());
        EXPECT_FALSE(plain_decimal_with(token, 3, "").has_value());
    }
}

TEST(ParseShortNumber, RandomDecimalsMatchParseFloat) {
    std::mt19937_64 random(1180);
    std::uniform_int_distribution<int> digit(0, 9), length(0, 17), exponent(-30, 30);
    std::uniform_int_distribution<std::uint32_t> float_bits(0, 0x7F7FFFFF);
    int accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text = i % 3 == 0 ? "-" : "";
        if (i % 2) {
            const float value = std::bit_cast<float>(float_bits(random));
            if (!std::isnormal(value)) continue;
            text += i % 4 == 1 ? fmt::format("{:.9g}", value) : fmt::format("{}", value);
        } else {
            const int before = std::max(1, length(random)), after = length(random);
            for (int d = 0; d < before; ++d) text += static_cast<char>('0' + digit(random));
            if (after) text += '.';
            for (int d = 0; d < after; ++d) text += static_cast<char>('0' + digit(random));
            if (i % 8 == 0) text += fmt::format("e{}", exponent(random));
        }
        expect_short_number_as_parse_float(text);
        accepted += short_number_with(text, "").has_value();
        if (HasFailure()) return;
    }
    EXPECT_GT(accepted, 30000);  // the short form is the common one
}

TEST(ParseShortNumber, DecimalsNextToHalfwayPointsRoundAsTheStandardParser) {
    // 15 significant digits of the point halfway between two floats land
    // within a few doubles of it, on either side, where a product by a
    // rounded reciprocal of ten's power may round to the wrong float.
    std::mt19937_64 random(11801);
    std::uniform_int_distribution<std::uint32_t> float_bits(0x1A000000, 0x5A000000);
    int read = 0;
    for (int i = 0; i < 200000; ++i) {
        const float low = std::bit_cast<float>(float_bits(random));
        const double halfway = (static_cast<double>(low) + static_cast<double>(std::nextafter(low, 1e30f))) / 2;
        const std::string text = fmt::format("{:.14e}", halfway);
        const std::optional<float> fast = short_number_with(text, "");
        if (!fast) continue;
        ++read;
        const std::optional<float> exact = reference(text);
        ASSERT_TRUE(exact.has_value()) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*fast), std::bit_cast<std::uint32_t>(*exact)) << text;
    }
    EXPECT_GT(read, 50000);
}

}  // namespace
}  // namespace tv::formatio::internal
