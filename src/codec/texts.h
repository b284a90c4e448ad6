#pragma once

// The codec's fixed runtime-style texts: descriptions of found values
// ("integer `5`", "floating point `0.5`", "string \"a\""), the message
// templates that combine them with an expecting text, and the UTF-8 checks
// that decide between a text and a byte array. Every decode message is built
// here so that the wording exists once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/error.h"

namespace tv::codec {

// "NaN", "inf", "-inf", else the shortest digits that read back to the same
// double, positional (never an exponent), with ".0" appended when there is no
// "." (2 -> "2.0", 1e20 -> "100000000000000000000.0", 1e-7 -> "0.0000001").
std::string float_text(double value);

// What a rejected value was, as the messages name it.
struct Found {
    enum class Kind : std::uint8_t {
        Bool,
        Unsigned,
        Signed,
        Float,
        Str,
        Bytes,
        Unit,
        Newtype,
        Sequence,
        Map,
        UnitVariant,
    };
    Kind kind = Kind::Unit;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
    std::string_view str;  // Kind::Str: valid UTF-8

    static Found of_bool(bool v) { return {.kind = Kind::Bool, .boolean = v}; }
    static Found of_unsigned(std::uint64_t v) { return {.kind = Kind::Unsigned, .unsigned_value = v}; }
    static Found of_signed(std::int64_t v) { return {.kind = Kind::Signed, .signed_value = v}; }
    static Found of_float(double v) { return {.kind = Kind::Float, .float_value = v}; }
    static Found of_str(std::string_view v) { return {.kind = Kind::Str, .str = v}; }
    static Found of(Kind kind) { return {.kind = kind}; }
};

// "boolean `true`", "integer `-1`", "string \"a\\\"b\"", "byte array", ...
std::string found_text(const Found& found);

// "invalid type: {found}, expected {expecting}"
DecodeError invalid_type(const Found& found, std::string_view expecting);
// "invalid value: {found}, expected {expecting}"
DecodeError invalid_value(const Found& found, std::string_view expecting);
// "invalid length {n}, expected {expecting}"
DecodeError invalid_length(std::uint64_t n, std::string_view expecting);
// "missing field `{name}`"
DecodeError missing_field(std::string_view name);
// "duplicate field `{name}`"
DecodeError duplicate_field(std::string_view name);
// "unknown variant `{name}`, expected {list}"; list: "`A`", "`A` or `B`",
// "one of `A`, `B`, `C`".
DecodeError unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "invalid value: integer `{index}`, expected variant index 0 <= i < {count}"
DecodeError variant_index_out_of_range(std::uint64_t index, std::size_t count);

inline constexpr std::string_view kUntaggedScalarOrVector =
    "data did not match any variant of untagged enum ScalarOrVector";
inline constexpr std::string_view kUnalignedByteLength = "byte length not aligned to element size";
inline constexpr std::string_view kBitWordBytes = "bit word bytes not a multiple of 4";
inline constexpr std::string_view kLockPoisoned = "lock poison error while serializing";

// UTF-8 check with the position of the first fault: `valid_up_to` bytes are
// valid; `error_len` is the length (1 to 3) of the bad sequence there, or
// nullopt when the input ends inside a sequence.
struct Utf8Fault {
    std::size_t valid_up_to = 0;
    std::optional<std::uint8_t> error_len;
};
std::optional<Utf8Fault> check_utf8(std::span<const std::uint8_t> bytes);

// Each bad sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace tv::codec
