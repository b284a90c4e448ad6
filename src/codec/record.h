#pragma once

// Records described once, read and written by one engine.
//
// A record is described by a descriptor: its name, whether it is a settings
// record (its texts are the bare name), and its fields in declaration order,
// each with its key, its value class and what happens when it is absent:
//
//   template <> struct tv::codec::Describe<Rect> {
//       static constexpr auto descriptor = record<Rect>("Rect",
//           field<Vec2, &Rect::position>("position"),
//           field<Vec2, &Rect::size>("size"));
//   };
//
// and Record<Rect> is then its value class. Field index = array position =
// integer key. The forms read:
//   map    entries in any order; keys by name (str or bin, byte for byte) or
//          unsigned index; unknown keys are skipped with their value; a field
//          named twice fails with "duplicate field" before its value is read;
//          after the last entry the first absent required field (declaration
//          order) fails with "missing field"
//   array  fields in order; when the array ends at field i, a defaulted field
//          takes its default and a required one fails with "invalid length i";
//          elements after the last field fail with LengthMismatch(N)
//   bin    each byte is offered to the next field as an integer element
//          (from_byte); missing fields as for a short array; extra bytes are
//          ignored; no depth is spent
// An `extra()` field (an optional value, after every other field) is an
// addition to a record whose form is fixed elsewhere: written only when it
// holds a value (no map key, no array element otherwise), absent in either
// form as none, and left out of the element count that length texts name.
// Anything else is rejected against the record's expecting text.
//
// Hooks: `on_begin` runs after the depth unit (or the bin payload) and before
// the first element, in every one of the three forms (settings records draw
// their identities there); `make_default` supplies defaulted fields (called
// at most once per decode; with `builds_default_always` on every decode, in
// map form after the entries and in array and bin form before the elements).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "codec/internal/try.h"
#include "codec/values.h"

namespace tv::codec {

// What a field's absence means: an error, an absent value (value-initialised,
// e.g. nullopt), or the record default's value.
enum class Absent : std::uint8_t { Required, None, Default };

template <ValueClass C, auto Member>
struct FieldSpec {
    using Class = C;
    static constexpr auto member = Member;

    std::string_view key;
    Absent in_map = Absent::Required;
    Absent in_array = Absent::Required;
    bool is_extra = false;

    // Absent from a map: none; an array must still hold it (nil for none).
    constexpr FieldSpec omittable() const { return {key, Absent::None, in_array}; }
    // Absent from a map or a short array: the record default's value.
    constexpr FieldSpec defaulted() const { return {key, Absent::Default, Absent::Default}; }
    // Absent from a map: the default; an array must hold it.
    constexpr FieldSpec default_in_map() const { return {key, Absent::Default, in_array}; }
    // Written only when it holds a value; absent as none in every form.
    constexpr FieldSpec extra() const { return {key, Absent::None, Absent::None, true}; }
};

template <ValueClass C, auto Member>
constexpr FieldSpec<C, Member> field(std::string_view key) {
    return {key};
}

template <class T, class... Fields>
struct RecordSpec {
    std::string_view name;
    std::tuple<Fields...> fields;
    bool is_settings = false;
    bool builds_default_always = false;
    T (*make_default)() = nullptr;
    void (*on_begin)(T&) = nullptr;

    // Texts are the bare name; absent map keys take the default.
    constexpr RecordSpec settings() const {
        RecordSpec s = *this;
        s.is_settings = true;
        return s;
    }
    constexpr RecordSpec with_default(T (*fn)()) const {
        RecordSpec s = *this;
        s.make_default = fn;
        return s;
    }
    constexpr RecordSpec default_always() const {
        RecordSpec s = *this;
        s.builds_default_always = true;
        return s;
    }
    constexpr RecordSpec begin_hook(void (*fn)(T&)) const {
        RecordSpec s = *this;
        s.on_begin = fn;
        return s;
    }
};

template <class T, class... Fields>
constexpr RecordSpec<T, Fields...> record(std::string_view name, Fields... fields) {
    return {name, std::tuple<Fields...>(fields...)};
}

// Specialised per record: `static constexpr auto descriptor = record<T>(...)`.
template <class T>
struct Describe;

// The field identifier of a map key: the field's index, or `field_count` for
// a key that names no field (skipped). Signed integers, nil, bool, floats and
// containers are rejected against "field identifier".
Result<std::size_t> read_field_identifier(Reader& r, std::span<const std::string_view> keys);

template <class T>
class Record {
    static constexpr auto& descriptor = Describe<T>::descriptor;
    using Descriptor = std::remove_cvref_t<decltype(descriptor)>;
    static constexpr std::size_t N = std::tuple_size_v<decltype(Descriptor::fields)>;
    static_assert(N > 0 && N <= 64, "a record holds 1 to 64 fields");

    // The fields before the trailing extra() ones.
    static constexpr std::size_t kFixed = [] {
        std::size_t fixed = 0;
        bool extras_began = false, ordered = true;
        std::apply(
            [&](const auto&... f) {
                ((f.is_extra ? void(extras_began = true) : void(((ordered = ordered && !extras_began), ++fixed))), ...);
            },
            descriptor.fields);
        return ordered ? fixed : std::size_t{0};
    }();
    static_assert(kFixed > 0, "extra() fields follow every other field");

    template <std::size_t I>
    using FieldAt = std::tuple_element_t<I, decltype(Descriptor::fields)>;

    static constexpr std::array<std::string_view, N> keys = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, N>{std::get<I>(descriptor.fields).key...};
    }
    (std::make_index_sequence<N>{});

    // Each key as written in map form (a fixstr: marker and text) at the
    // start of a block, so that a field's key is one fixed-size copy; keys
    // of 32 bytes or more take the general text path.
    static constexpr bool fits_block(std::string_view key) { return key.size() + 1 <= Writer::kBlock && key.size() < 32; }
    static constexpr auto key_blocks = [] {
        std::array<std::array<std::uint8_t, Writer::kBlock>, N> blocks{};
        for (std::size_t i = 0; i < N; ++i) {
            if (fits_block(keys[i])) {
                blocks[i][0] = static_cast<std::uint8_t>(0xa0 + keys[i].size());
                for (std::size_t c = 0; c < keys[i].size(); ++c) {
                    blocks[i][c + 1] = static_cast<std::uint8_t>(keys[i][c]);
                }
            }
        }
        return blocks;
    }();
    template <std::size_t I>
    static WriteStatus write_key(Writer& w) {
        if constexpr (fits_block(keys[I])) {
            return w.raw_block(key_blocks[I], keys[I].size() + 1);
        } else {
            return w.str(keys[I]);
        }
    }

public:
    using Value = T;

    static std::string expecting() {
        return descriptor.is_settings ? std::string(descriptor.name) : fmt::format("struct {}", descriptor.name);
    }
    static std::string length_text() {
        if (descriptor.is_settings) {
            return std::string(descriptor.name);
        }
        return fmt::format("struct {} with {} element{}", descriptor.name, kFixed, kFixed == 1 ? "" : "s");
    }

    static Result<T> read(Reader& r) {
        TV_CODEC_TRY(m, r.next_marker());
        switch (form_of(m)) {
            case Form::Map: {
                TV_CODEC_TRY(n, r.read_length(m));
                TV_CODEC_CHECK(r.enter());
                TV_CODEC_TRY(out, read_map(r, n));
                r.leave();
                return std::move(out);
            }
            case Form::Array: {
                TV_CODEC_TRY(n, r.read_length(m));
                TV_CODEC_CHECK(r.enter());
                TV_CODEC_TRY(out, read_array(r, n));
                r.leave();
                return std::move(out);
            }
            case Form::Bin: {
                TV_CODEC_TRY(n, r.read_length(m));
                TV_CODEC_TRY(bytes, r.read_payload(n));
                return read_bytes(bytes);
            }
            default: return std::unexpected(r.reject(m, expecting()));
        }
    }

    static Result<T> from_byte(std::uint8_t b) {
        return std::unexpected(invalid_type(Found::of_unsigned(b), expecting()));
    }

    static WriteStatus write(Writer& w, const T& v) {
        const std::size_t count = written_count(v, std::make_index_sequence<N>{});
        if (w.named_fields()) {
            TV_CODEC_CHECK(w.map_header(static_cast<std::uint32_t>(count)));
        } else {
            TV_CODEC_CHECK(w.array_header(static_cast<std::uint32_t>(count)));
        }
        return write_fields(w, v, count, std::make_index_sequence<N>{});
    }

private:
    // The record default, built at most once per decode.
    struct Defaults {
        std::optional<T> value;
        T& get() {
            if (!value) {
                value.emplace(descriptor.make_default != nullptr ? descriptor.make_default() : T{});
            }
            return *value;
        }
    };

    template <std::size_t I>
    static Status read_field(Reader& r, T& out) {
        using F = FieldAt<I>;
        TV_CODEC_TRY(v, F::Class::read(r));
        out.*F::member = std::move(v);
        return {};
    }
    template <std::size_t I>
    static Status field_from_byte(std::uint8_t b, T& out) {
        using F = FieldAt<I>;
        TV_CODEC_TRY(v, F::Class::from_byte(b));
        out.*F::member = std::move(v);
        return {};
    }
    template <std::size_t I>
    static void fill_absent(Absent policy, T& out, Defaults& defaults) {
        using F = FieldAt<I>;
        if (policy == Absent::Default) {
            out.*F::member = std::move(defaults.get().*F::member);
        } else {
            // Spelled with the type: `= {}` would pick a vector's initializer-list
            // assignment, which copies and so refuses move-only elements.
            out.*F::member = std::remove_cvref_t<decltype(out.*F::member)>{};
        }
    }
    template <std::size_t... I>
    static Status read_field_at(std::size_t index, Reader& r, T& out, std::index_sequence<I...>) {
        Status result;
        (void)((index == I ? (result = read_field<I>(r, out), true) : false) || ...);
        return result;
    }

    static Result<T> read_map(Reader& r, std::uint32_t n) {
        T out{};
        if (descriptor.on_begin != nullptr) {
            descriptor.on_begin(out);
        }
        std::uint64_t seen = 0;
        for (std::uint32_t e = 0; e < n; ++e) {
            TV_CODEC_TRY(index, read_field_identifier(r, keys));
            if (index >= N) {
                TV_CODEC_CHECK(r.skip_value());
                continue;
            }
            std::uint64_t bit = std::uint64_t{1} << index;
            if ((seen & bit) != 0) {
                return std::unexpected(duplicate_field(keys[index]));
            }
            seen |= bit;
            TV_CODEC_CHECK(read_field_at(index, r, out, std::make_index_sequence<N>{}));
        }
        Defaults defaults;
        if (descriptor.builds_default_always) {
            defaults.get();
        }
        TV_CODEC_CHECK(fill_map_absent(seen, out, defaults, std::make_index_sequence<N>{}));
        return out;
    }

    template <std::size_t... I>
    static Status fill_map_absent(std::uint64_t seen, T& out, Defaults& defaults, std::index_sequence<I...>) {
        // The missing-field check sees every field before any default is built.
        std::optional<std::size_t> missing;
        (void)((((seen >> I) & 1) == 0 && std::get<I>(descriptor.fields).in_map == Absent::Required
                    ? (missing = I, true)
                    : false) ||
               ...);
        if (missing) {
            return std::unexpected(missing_field(keys[*missing]));
        }
        ((((seen >> I) & 1) == 0 ? fill_absent<I>(std::get<I>(descriptor.fields).in_map, out, defaults) : void()), ...);
        return {};
    }

    // Fields in order from a sequence of `count` elements; `element<I>`
    // reads element I.
    template <class Element, std::size_t... I>
    static Status read_sequence(std::size_t count, T& out, Defaults& defaults, Element&& element,
                                std::index_sequence<I...>) {
        Status result;
        (void)((
                   result = [&]() -> Status {
                       if (I < count) {
                           return element.template operator()<I>();
                       }
                       Absent policy = std::get<I>(descriptor.fields).in_array;
                       if (policy == Absent::Required) {
                           return std::unexpected(invalid_length(I, length_text()));
                       }
                       fill_absent<I>(policy, out, defaults);
                       return {};
                   }(),
                   result.has_value()) &&
               ...);
        return result;
    }

    static Result<T> read_array(Reader& r, std::uint32_t n) {
        T out{};
        if (descriptor.on_begin != nullptr) {
            descriptor.on_begin(out);
        }
        Defaults defaults;
        if (descriptor.builds_default_always) {
            defaults.get();
        }
        TV_CODEC_CHECK(read_sequence(
            n, out, defaults, [&]<std::size_t I>() { return read_field<I>(r, out); }, std::make_index_sequence<N>{}));
        if (n > N) {
            return std::unexpected(DecodeError::length_mismatch(static_cast<std::uint32_t>(N)));
        }
        return out;
    }

    static Result<T> read_bytes(std::span<const std::uint8_t> bytes) {
        T out{};
        if (descriptor.on_begin != nullptr) {
            descriptor.on_begin(out);
        }
        Defaults defaults;
        if (descriptor.builds_default_always) {
            defaults.get();
        }
        TV_CODEC_CHECK(read_sequence(
            bytes.size(), out, defaults, [&]<std::size_t I>() { return field_from_byte<I>(bytes[I], out); },
            std::make_index_sequence<N>{}));
        return out;
    }

    // The fixed fields and the extra ones up to the last that holds a value
    // (an empty one before it is written as nil in an array).
    template <std::size_t... I>
    static std::size_t written_count(const T& v, std::index_sequence<I...>) {
        std::size_t count = kFixed;
        ((I >= kFixed && holds_value(v.*FieldAt<I>::member) ? void(count = I + 1) : void()), ...);
        return count;
    }
    template <class M>
    static bool holds_value(const M& member) {
        if constexpr (requires { member.has_value(); }) {
            return member.has_value();
        } else {
            return true;
        }
    }

    template <std::size_t... I>
    static WriteStatus write_fields(Writer& w, const T& v, std::size_t count, std::index_sequence<I...>) {
        WriteStatus result;
        (void)((I >= count || write_field<I>(w, v, result)) && ...);
        return result;
    }
    // Only a failure is moved into `result`: moving every success into it
    // costs more than the write of a small field.
    template <std::size_t I>
    [[gnu::always_inline]] static bool write_field(Writer& w, const T& v, WriteStatus& result) {
        using F = FieldAt<I>;
        if (w.named_fields()) {
            if (auto ok = write_key<I>(w); !ok) [[unlikely]] {
                result = std::move(ok);
                return false;
            }
        }
        if (auto ok = F::Class::write(w, v.*F::member); !ok) [[unlikely]] {
            result = std::move(ok);
            return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------
// [Entry points]

template <ValueClass C>
Result<typename C::Value> decode(std::span<const std::uint8_t> bytes, ReadOptions options = {}) {
    Reader reader(bytes, options);
    return C::read(reader);
}

template <ValueClass C>
Result<typename C::Value> decode(ByteSource& source, ReadOptions options = {}) {
    Reader reader(source, options);
    return C::read(reader);
}

// Encodes `value` into `sink` and finishes the sink.
template <ValueClass C>
WriteStatus encode(Sink& sink, const typename C::Value& value, WriteOptions options = {}) {
    Writer writer(sink, options);
    TV_CODEC_CHECK(C::write(writer, value));
    return writer.finish();
}

template <ValueClass C>
std::expected<std::vector<std::uint8_t>, EncodeError> encode_to_vector(const typename C::Value& value,
                                                                       WriteOptions options = {}) {
    // Gathered, then copied once into a vector of its size: a vector that
    // grew while being written would copy a document's bulk buffers once
    // more on every growth, and measuring first would walk every small
    // value twice. `value` outlives the sink, so its buffers may be
    // referenced until take().
    GatheringSink sink;
    TV_CODEC_CHECK(encode<C>(sink, value, options));
    return sink.take();
}

}  // namespace tv::codec
