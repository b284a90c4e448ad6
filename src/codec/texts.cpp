// Texts of decode messages and the UTF-8 validity rule.
//
// The float text is built from std::to_chars in scientific form, which gives
// the shortest digit string that reads back to the same double; the digits are
// then written out positionally. The UTF-8 rule follows RFC 3629 (no
// surrogates, no overlong forms, nothing above U+10FFFF) and reports the
// length of a bad sequence the way the decode error carries it.

#include "codec/texts.h"

#include "base/debug_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace tv::codec {

// Moves the decimal point of the scientific form by hand. 1500 arrives as "1.5e+03": digits "15",
// exponent 3, point 4, giving "1500.0". 0.00125 arrives as "1.25e-03": digits "125", point -2,
// giving "0.00125". The result has a decimal point for every finite value, so it cannot be
// mistaken for an integer, and large values are written out in full: 1e300 becomes a 1 with 300
// zeros and ".0".
std::string float_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    // The sign is removed here and added back below, so the digit loop has just the point to skip.
    // The shortest form of a double has at most 17 digits, so 64 characters are enough.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    // The copy into a string supplies the terminating null that atoi needs and a string_view does
    // not promise. atoi accepts the leading plus of "+03".
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    // value = 0.d1d2d3... * 10^(exponent + 1)
    int point = exponent + 1;  // digits before the decimal point
    std::string out;
    // signbit also catches negative zero, which a comparison with 0 would miss, so it prints as
    // "-0.0".
    if (std::signbit(value)) {
        out.push_back('-');
    }
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: 12.5 has digits "125" and point 2, giving "12" and
        // "5" around it.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// Scalars and strings are shown with their value, while the other kinds are just named. The texts
// fit after "invalid type: " and "invalid value: ", so changing one alters the messages of both
// functions below.
std::string found_text(const Found& found) {
    using K = Found::Kind;
    switch (found.kind) {
        case K::Bool: return found.boolean ? "boolean `true`" : "boolean `false`";
        case K::Unsigned: return fmt::format("integer `{}`", found.unsigned_value);
        case K::Signed: return fmt::format("integer `{}`", found.signed_value);
        case K::Float: return fmt::format("floating point `{}`", float_text(found.float_value));
        case K::Str: {
            return "string " + base::debug_quoted(found.str);
        }
        case K::Bytes: return "byte array";
        case K::Unit: return "unit value";
        case K::Newtype: return "newtype struct";
        case K::Sequence: return "sequence";
        case K::Map: return "map";
        case K::UnitVariant: return "unit variant";
    }
    return {};
}

// For an unsigned 7 where a string was wanted, with "a string" as `expecting`, the message reads
// "invalid type: integer `7`, expected a string".
DecodeError invalid_type(const Found& found, std::string_view expecting) {
    return DecodeError::custom(fmt::format("invalid type: {}, expected {}", found_text(found), expecting));
}

DecodeError invalid_value(const Found& found, std::string_view expecting) {
    return DecodeError::custom(fmt::format("invalid value: {}, expected {}", found_text(found), expecting));
}

DecodeError invalid_length(std::uint64_t n, std::string_view expecting) {
    return DecodeError::custom(fmt::format("invalid length {}, expected {}", n, expecting));
}

DecodeError missing_field(std::string_view name) {
    return DecodeError::custom(fmt::format("missing field `{}`", name));
}

DecodeError duplicate_field(std::string_view name) {
    return DecodeError::custom(fmt::format("duplicate field `{}`", name));
}

// The wording follows the number of names: "`a`" for one, "`a` or `b`" for two, and "one of `a`,
// `b`, `c`" for three.
DecodeError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string list;
    if (names.size() == 1) {
        list = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        list = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                list += ", ";
            }
            list += fmt::format("`{}`", names[i]);
        }
    }
    return DecodeError::custom(fmt::format("unknown variant `{}`, expected {}", name, list));
}

// Index 5 with 3 variants gives "invalid value: integer `5`, expected variant index 0 <= i < 3".
DecodeError variant_index_out_of_range(std::uint64_t index, std::size_t count) {
    return invalid_value(Found::of_unsigned(index), fmt::format("variant index 0 <= i < {}", count));
}

// Returns nothing when all bytes are valid. Otherwise valid_up_to is the start of the first bad
// sequence, because `i` moves past whole sequences and stays put while one is being checked. An
// empty error_len means that the input ended inside a sequence that was good so far: 61 E2 82
// gives valid_up_to 1 and no length, while 61 E2 82 41 gives valid_up_to 1 and length 2.
std::optional<Utf8Fault> check_utf8(std::span<const std::uint8_t> v) {
    const std::size_t len = v.size();
    std::size_t i = 0;
    auto fault = [&](std::optional<std::uint8_t> error_len) {
        return std::optional<Utf8Fault>(Utf8Fault{.valid_up_to = i, .error_len = error_len});
    };
    auto is_cont = [](std::uint8_t b) { return (b & 0xc0) == 0x80; };
    while (i < len) {
        const std::uint8_t first = v[i];
        if (first < 0x80) {
            ++i;
            // Text is mostly ASCII: skip it a word at a time.
            constexpr std::uint64_t kHighBits = 0x8080808080808080;
            // The bound keeps the eight-byte load inside the input, and memcpy allows any
            // alignment. On a word with a high bit set, `i` stays at its start, and the outer loop
            // finds the exact byte.
            for (std::uint64_t word; i + sizeof word <= len; i += sizeof word) {
                std::memcpy(&word, v.data() + i, sizeof word);
                if (word & kHighBits) break;
            }
            continue;
        }
        // Width 0 covers stray continuation bytes 80 to BF, C0 and C1, which could only begin
        // overlong forms, and F5 to FF, which lie beyond U+10FFFF.
        int width = first >= 0xc2 && first <= 0xdf   ? 2
                    : first >= 0xe0 && first <= 0xef ? 3
                    : first >= 0xf0 && first <= 0xf4 ? 4
                                                     : 0;
        if (width == 0) {
            return fault(1);
        }
        if (i + 1 >= len) {
            return fault(std::nullopt);
        }
        const std::uint8_t second = v[i + 1];
        bool second_ok = false;
        if (width == 2) {
            second_ok = is_cont(second);
        } else if (width == 3) {
            // E0 and ED narrow the second byte: E0 80 would begin an overlong form, and ED A0
            // would begin the surrogate U+D800.
            second_ok = (first == 0xe0 && second >= 0xa0 && second <= 0xbf) ||
                        (first >= 0xe1 && first <= 0xec && is_cont(second)) ||
                        (first == 0xed && second >= 0x80 && second <= 0x9f) || (first >= 0xee && is_cont(second));
        } else {
            // F0 80 would be overlong, and F4 90 would begin U+110000. With the second byte
            // settled here, later bytes need no more than the continuation test.
            second_ok = (first == 0xf0 && second >= 0x90 && second <= 0xbf) ||
                        (first >= 0xf1 && first <= 0xf3 && is_cont(second)) ||
                        (first == 0xf4 && second >= 0x80 && second <= 0x8f);
        }
        if (!second_ok) {
            // Just the first byte counts as bad, so the second is examined again as a possible
            // start. In C3 41 the letter 41 is therefore kept by utf8_lossy().
            return fault(1);
        }
        for (int k = 2; k < width; ++k) {
            if (i + static_cast<std::size_t>(k) >= len) {
                return fault(std::nullopt);
            }
            if (!is_cont(v[i + static_cast<std::size_t>(k)])) {
                return fault(static_cast<std::uint8_t>(k));
            }
        }
        i += static_cast<std::size_t>(width);
    }
    return std::nullopt;
}

// Copies each valid stretch and puts one U+FFFD in place of each fault, so 61 FF 62 becomes "a",
// U+FFFD, "b". The check restarts on the remaining bytes after each fault.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    while (!bytes.empty()) {
        auto fault = check_utf8(bytes);
        std::size_t good = fault ? fault->valid_up_to : bytes.size();
        out.append(reinterpret_cast<const char*>(bytes.data()), good);
        if (!fault) {
            break;
        }
        out += "\xEF\xBF\xBD";
        // Without a length the input was cut off mid-sequence, so all the remaining bytes are
        // covered by the single replacement already added. The skip is at least 1 in both cases,
        // which guarantees that the loop ends.
        std::size_t skip = fault->error_len ? *fault->error_len : bytes.size() - good;
        bytes = bytes.subspan(good + skip);
    }
    return out;
}

}  // namespace tv::codec
