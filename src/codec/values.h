#pragma once

// Value classes: how each kind of value is read from and written to
// MessagePack. A value class C provides
//   using Value = ...;
//   static Result<Value> read(Reader&);          the value at the reader
//   static Result<Value> from_byte(uint8_t b);   one byte of a bin that stands
//                                                where a list or record is read
//   static WriteStatus write(Writer&, const Value&);
// and records, enumerations and containers are built from them (record.h,
// enums.h). Each class is implemented once; a call site only picks classes.
//
// Which forms each class takes:
//   numbers and bool   scalars only; str, bin, array, map, ext and 0xc1 give
//                      UnexpectedMarker without reading further
//   Optional<C>        nil is absent, anything else goes to C
//   String, Bytes      text and byte buffers (a str that is not UTF-8 is a
//                      byte buffer; a bin that is UTF-8 is a text)
//   PodBuffer<T>       a byte buffer holding the little-endian image of T[]
//   BitWords           a byte buffer of little-endian u32 words, or an array
//   Seq<C>             an array, or a bin read as one element per byte
//   Fixed<C, N, E>     exactly N elements (array or the first N bytes of a bin)
//   PaddedSeq<C, N>    a list of any length kept as N slots
//   ScalarOrVector<C>  a one-element array; with scalar_form_allowed also a
//                      bare number (and everything else is "no match")

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/internal/try.h"
#include "codec/reader.h"
#include "codec/value_tree.h"
#include "codec/writer.h"

namespace tv::codec {

static_assert(std::endian::native == std::endian::little, "byte buffers hold little-endian memory images");

template <class C>
concept ValueClass = requires(Reader& r, Writer& w, const typename C::Value& v, std::uint8_t b) {
    { C::read(r) } -> std::same_as<Result<typename C::Value>>;
    { C::from_byte(b) } -> std::same_as<Result<typename C::Value>>;
    { C::write(w, v) } -> std::same_as<WriteStatus>;
};

// A string literal usable as a template argument: the expecting texts of
// fixed groups ("a sequence of 3 f32 values").
template <std::size_t L>
struct Text {
    char chars[L];
    constexpr Text(const char (&s)[L]) { std::copy_n(s, L, chars); }
    constexpr std::string_view view() const { return {chars, L - 1}; }
};

// ---------------------------------------------------------------------------
// [Scalars]

template <class T>
consteval std::string_view int_expecting() {
    if constexpr (std::same_as<T, std::uint8_t>) return "u8";
    else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
    else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
    else if constexpr (std::same_as<T, std::uint64_t>) return "usize";
    else if constexpr (std::same_as<T, std::int32_t>) return "i32";
    else static_assert(sizeof(T) == 0, "no expecting text for this integer type");
}

// Reads a scalar marker and its payload; any other marker is UnexpectedMarker
// and nothing after it is read.
Result<Scalar> read_scalar_only(Reader& r);

// Any integer form whose value is in range; the width of the form is ignored.
template <class T>
struct Int {
    using Value = T;
    static constexpr std::string_view kExpecting = int_expecting<T>();

    static Result<T> from_scalar(const Scalar& s) {
        if (s.form == Form::UInt) {
            if (s.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return static_cast<T>(s.u);
            }
            return std::unexpected(invalid_value(Found::of_unsigned(s.u), kExpecting));
        }
        if (s.form == Form::SInt) {
            if (std::in_range<T>(s.s)) {
                return static_cast<T>(s.s);
            }
            return std::unexpected(invalid_value(Found::of_signed(s.s), kExpecting));
        }
        return std::unexpected(invalid_type(found_of(s), kExpecting));
    }
    static Result<T> read(Reader& r) {
        TV_CODEC_TRY(s, read_scalar_only(r));
        return from_scalar(s);
    }
    static Result<T> from_byte(std::uint8_t b) { return from_scalar(Scalar{.form = Form::UInt, .u = b}); }
    static WriteStatus write(Writer& w, T v) {
        if constexpr (std::is_signed_v<T>) {
            return w.sint(v);
        } else {
            return w.uint(v);
        }
    }
};

using U8 = Int<std::uint8_t>;
using U16 = Int<std::uint16_t>;
using U32 = Int<std::uint32_t>;
using Usize = Int<std::uint64_t>;
using I32 = Int<std::int32_t>;

// Every number: float 32 as stored, float 64 rounded once (sign kept, also a
// NaN's; overflow to infinity), integers rounded once.
struct F32 {
    using Value = float;
    static constexpr std::string_view kExpecting = "f32";
    static Result<float> from_scalar(const Scalar& s);
    static Result<float> read(Reader& r) {
        TV_CODEC_TRY(s, read_scalar_only(r));
        return from_scalar(s);
    }
    static Result<float> from_byte(std::uint8_t b) { return static_cast<float>(b); }
    static WriteStatus write(Writer& w, float v) { return w.f32(v); }
};

struct Bool {
    using Value = bool;
    static constexpr std::string_view kExpecting = "a boolean";
    static Result<bool> read(Reader& r);
    static Result<bool> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, bool v) { return w.boolean(v); }
};

// ---------------------------------------------------------------------------
// [Optional]

template <ValueClass C>
struct Optional {
    using Value = std::optional<typename C::Value>;
    static Result<Value> read(Reader& r) {
        TV_CODEC_TRY(m, r.next_marker());
        if (m == 0xc0) {
            return Value{};
        }
        r.put_back(m);
        TV_CODEC_TRY(v, C::read(r));
        return Value(std::move(v));
    }
    static Result<Value> from_byte(std::uint8_t b) {
        TV_CODEC_TRY(v, C::from_byte(b));
        return Value(std::move(v));
    }
    static WriteStatus write(Writer& w, const Value& v) { return v ? C::write(w, *v) : w.nil(); }
};

// ---------------------------------------------------------------------------
// [Texts and byte buffers]

struct String {
    using Value = std::string;
    static constexpr std::string_view kExpecting = "a string";
    static Result<std::string> read(Reader& r);
    static Result<std::string> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const std::string& v) { return w.str(v); }
};

// The bytes of a bin, or of a str that is not UTF-8; the view lives until the
// next read. Everything else is rejected against `expecting`.
Result<std::span<const std::uint8_t>> read_byte_buffer(Reader& r, std::string_view expecting);

struct Bytes {
    using Value = std::vector<std::uint8_t>;
    static constexpr std::string_view kExpecting = "byte array";
    static Result<Value> read(Reader& r);
    static Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const Value& v) { return w.bin_stable(v); }
};

// A bin holding T[] as its little-endian memory image; the byte length must
// be a multiple of sizeof(T) (any length for 1-byte elements).
template <class T>
requires std::is_trivially_copyable_v<T>
struct PodBuffer {
    using Value = std::vector<T>;
    static constexpr std::string_view kExpecting = "byte array";
    static Result<Value> read(Reader& r) {
        TV_CODEC_TRY(bytes, read_byte_buffer(r, kExpecting));
        if (bytes.size() % sizeof(T) != 0) {
            return std::unexpected(DecodeError::custom(std::string(kUnalignedByteLength)));
        }
        Value out(bytes.size() / sizeof(T));
        if (!bytes.empty()) {
            std::memcpy(out.data(), bytes.data(), bytes.size());
        }
        return out;
    }
    static Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const Value& v) {
        return w.bin_stable({reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)});
    }
};

// u32 words: a bin of little-endian words, a str that is not UTF-8 read the
// same way (a length that is no multiple of 4 then reports the UTF-8 fault),
// or an array of u32.
struct BitWords {
    using Value = std::vector<std::uint32_t>;
    static constexpr std::string_view kExpecting = "a byte array or an array of integers";
    static Result<Value> read(Reader& r);
    static Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const Value& v) {
        return w.bin_stable({reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4});
    }
};

// ---------------------------------------------------------------------------
// [Lists and fixed groups]

template <ValueClass C>
struct Seq {
    using Element = typename C::Value;
    using Value = std::vector<Element>;
    static constexpr std::string_view kExpecting = "a sequence";

    static Result<Value> read(Reader& r) {
        TV_CODEC_TRY(m, r.next_marker());
        Form form = form_of(m);
        if (form == Form::Array) {
            TV_CODEC_TRY(n, r.read_length(m));
            TV_CODEC_CHECK(r.enter());
            Value out;
            TV_CODEC_CHECK(r.reserve_charged(out, Reader::reserve_cap(n, sizeof(Element))));
            for (std::uint32_t i = 0; i < n; ++i) {
                TV_CODEC_TRY(element, C::read(r));
                TV_CODEC_CHECK(r.push_charged(out, std::move(element)));
            }
            r.leave();
            return out;
        }
        if (form == Form::Bin) {
            TV_CODEC_TRY(n, r.read_length(m));
            TV_CODEC_TRY(bytes, r.read_payload(n));
            Value out;
            TV_CODEC_CHECK(
                r.reserve_charged(out, Reader::reserve_cap(static_cast<std::uint32_t>(bytes.size()), sizeof(Element))));
            for (std::uint8_t b : bytes) {
                TV_CODEC_TRY(element, C::from_byte(b));
                TV_CODEC_CHECK(r.push_charged(out, std::move(element)));
            }
            return out;
        }
        return std::unexpected(r.reject(m, kExpecting));
    }
    static Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const Value& v) {
        TV_CODEC_CHECK(w.array_header(v.size()));
        for (const Element& e : v) {
            TV_CODEC_CHECK(C::write(w, e));
        }
        return {};
    }
};

// Exactly N elements. A shorter array fails with "invalid length" after its
// elements were read, a longer one with LengthMismatch(N) after N; a bin
// gives its first N bytes (more are ignored). A bare number is never a group.
template <ValueClass C, std::size_t N, Text E>
struct Fixed {
    using Element = typename C::Value;
    using Value = std::array<Element, N>;
    static constexpr std::string_view kExpecting = E.view();

    static Result<Value> read(Reader& r) {
        TV_CODEC_TRY(m, r.next_marker());
        Form form = form_of(m);
        Value out{};
        if (form == Form::Array) {
            TV_CODEC_TRY(n, r.read_length(m));
            TV_CODEC_CHECK(r.enter());
            for (std::size_t i = 0; i < N && i < n; ++i) {
                TV_CODEC_TRY(element, C::read(r));
                out[i] = std::move(element);
            }
            if (n < N) {
                return std::unexpected(invalid_length(n, kExpecting));
            }
            if (n > N) {
                return std::unexpected(DecodeError::length_mismatch(static_cast<std::uint32_t>(N)));
            }
            r.leave();
            return out;
        }
        if (form == Form::Bin) {
            TV_CODEC_TRY(n, r.read_length(m));
            TV_CODEC_TRY(bytes, r.read_payload(n));
            if (bytes.size() < N) {
                return std::unexpected(invalid_length(bytes.size(), kExpecting));
            }
            for (std::size_t i = 0; i < N; ++i) {
                TV_CODEC_TRY(element, C::from_byte(bytes[i]));
                out[i] = std::move(element);
            }
            return out;
        }
        return std::unexpected(r.reject(m, kExpecting));
    }
    static Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const Value& v) {
        TV_CODEC_CHECK(w.array_header(N));
        for (const Element& e : v) {
            TV_CODEC_CHECK(C::write(w, e));
        }
        return {};
    }
};

// A list of any length kept in N slots: missing slots take their default
// (value-initialised), elements after the N-th are read (so they must be
// valid) and dropped. Always written as N elements.
template <ValueClass C, std::size_t N>
struct PaddedSeq {
    using Element = typename C::Value;
    using Value = std::array<Element, N>;
    static constexpr std::string_view kExpecting = "a sequence";

    static Result<Value> read(Reader& r) {
        TV_CODEC_TRY(list, Seq<C>::read(r));
        Value out{};
        for (std::size_t i = 0; i < N && i < list.size(); ++i) {
            out[i] = std::move(list[i]);
        }
        return out;
    }
    static Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), kExpecting));
    }
    static WriteStatus write(Writer& w, const Value& v) {
        TV_CODEC_CHECK(w.array_header(N));
        for (const Element& e : v) {
            TV_CODEC_CHECK(C::write(w, e));
        }
        return {};
    }
};

// ---------------------------------------------------------------------------
// [Scalar or vector]

// A setting number stored as a one-element array. Strict (the default): only
// that array, or a bin whose first byte is the value. With the reader's
// scalar_form_allowed: the whole value is read first, then a bare number or
// a one-element array of a number is taken, and anything else fails with the
// untagged-enum text (read errors, 0xc1 and the depth error pass through).
// C is F32 or U32 (a float never counts as a U32, not even 2.0).
template <ValueClass C>
struct ScalarOrVector {
    using Value = typename C::Value;
    static constexpr std::string_view kExpecting = "an array of length 1";

    static Result<Value> read(Reader& r) {
        if (r.scalar_form_allowed()) {
            return read_lenient(r);
        }
        TV_CODEC_TRY(m, r.next_marker());
        Form form = form_of(m);
        if (form == Form::Array) {
            TV_CODEC_TRY(n, r.read_length(m));
            TV_CODEC_CHECK(r.enter());
            if (n == 0) {
                return std::unexpected(invalid_length(0, kExpecting));
            }
            TV_CODEC_TRY(v, C::read(r));
            if (n > 1) {
                return std::unexpected(DecodeError::length_mismatch(1));
            }
            r.leave();
            return v;
        }
        if (form == Form::Bin) {
            TV_CODEC_TRY(n, r.read_length(m));
            TV_CODEC_TRY(bytes, r.read_payload(n));
            if (bytes.empty()) {
                return std::unexpected(invalid_length(0, kExpecting));
            }
            return C::from_byte(bytes[0]);
        }
        return std::unexpected(r.reject(m, kExpecting));
    }
    static Result<Value> from_byte(std::uint8_t b) { return C::from_byte(b); }
    static WriteStatus write(Writer& w, const Value& v) {
        TV_CODEC_CHECK(w.array_header(1));
        return C::write(w, v);
    }

private:
    static Result<Value> read_lenient(Reader& r) {
        TV_CODEC_TRY(tree, read_value_tree(r));
        const ValueTree* number = nullptr;
        if (tree.is_number()) {
            number = &tree;
        } else if (tree.kind == ValueTree::Kind::Seq && tree.items.size() == 1 && tree.items[0].is_number()) {
            number = &tree.items[0];
        }
        if (number != nullptr) {
            if (auto v = C::from_scalar(number->scalar)) {
                return v;
            }
        }
        return std::unexpected(DecodeError::custom(std::string(kUntaggedScalarOrVector)));
    }
};

}  // namespace tv::codec
