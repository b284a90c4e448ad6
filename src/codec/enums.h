#pragma once

// Enumerations. A variant is written as its name; a variant with content as
// a one-entry map from its name to the content. It is read from its name (a
// str, or a bin compared byte for byte), its unsigned index, or a one-entry
// map whose key is one of these (no depth is spent on that map; a unit
// variant's map value must be nil).
//
// A unit-only enum is described once:
//   template <> struct tv::codec::EnumTraits<SearchEffort> {
//       static constexpr std::string_view kNames[] = {"Fast", "Normal", "Thorough", "Extra"};
//       static constexpr EnumInfo info{"SearchEffort", kNames};
//   };
// and read and written as Enum<SearchEffort>. Enums with content use
// DataEnum with a small description (see DataEnum below).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codec/internal/try.h"
#include "codec/reader.h"
#include "codec/writer.h"

namespace tv::codec {

struct EnumInfo {
    std::string_view name;                       // "SearchEffort"
    std::span<const std::string_view> variants;  // names in index order
};

// The variant named by the value at the reader (str, bin or unsigned index).
Result<std::uint32_t> read_variant_identifier(Reader& r, const EnumInfo& info);

struct VariantTag {
    std::uint32_t index = 0;
    bool has_content = false;  // given as a one-entry map: the content follows
};

// The variant of an enum value: a bare identifier, or the key of a one-entry
// map (a map with another count fails with LengthMismatch(count)).
Result<VariantTag> read_variant_tag(Reader& r, const EnumInfo& info);

// The content of a unit variant given as a one-entry map: nil, else
// UnexpectedMarker carrying the marker found.
Status read_unit_content(Reader& r);

// "invalid type: unit variant, expected newtype variant"
DecodeError bare_content_variant();

// "invalid type: integer `b`, expected enum X": a bin byte never names a variant.
DecodeError enum_from_byte(std::uint8_t b, const EnumInfo& info);

template <class E>
struct EnumTraits;

// An enum class whose variants carry nothing, valued 0..N-1 in name order.
template <class E>
struct Enum {
    using Value = E;
    static constexpr const EnumInfo& info() { return EnumTraits<E>::info; }

    static Result<E> read(Reader& r) {
        TV_CODEC_TRY(tag, read_variant_tag(r, info()));
        if (tag.has_content) {
            TV_CODEC_CHECK(read_unit_content(r));
        }
        return static_cast<E>(tag.index);
    }
    static Result<E> from_byte(std::uint8_t b) { return std::unexpected(enum_from_byte(b, info())); }
    // A value outside the named variants (a cast from an unchecked byte) is
    // refused: it has no name to write, and a file holding it would not read.
    static WriteStatus write(Writer& w, E v) {
        const auto index = static_cast<std::uint64_t>(v);
        if (index >= info().variants.size()) return std::unexpected(EncodeError::unknown_variant(info().name, index));
        return w.str(info().variants[index]);
    }
};

// An enum whose variants may carry content. D describes it:
//   using Value = ...;
//   static constexpr EnumInfo info;
//   static bool has_content(uint32_t index);
//   static Value unit(uint32_t index);                       // variants without content
//   static Result<Value> read_content(Reader&, uint32_t index);
//   static uint32_t index_of(const Value&);
//   static WriteStatus write_content(Writer&, const Value&); // variants with content
// A variant with content named alone fails with bare_content_variant().
template <class D>
struct DataEnum {
    using Value = typename D::Value;

    static Result<Value> read(Reader& r) {
        TV_CODEC_TRY(tag, read_variant_tag(r, D::info));
        if (!D::has_content(tag.index)) {
            if (tag.has_content) {
                TV_CODEC_CHECK(read_unit_content(r));
            }
            return D::unit(tag.index);
        }
        if (!tag.has_content) {
            return std::unexpected(bare_content_variant());
        }
        return D::read_content(r, tag.index);
    }
    static Result<Value> from_byte(std::uint8_t b) { return std::unexpected(enum_from_byte(b, D::info)); }
    static WriteStatus write(Writer& w, const Value& v) {
        std::uint32_t index = D::index_of(v);
        if (index >= D::info.variants.size()) {
            return std::unexpected(EncodeError::unknown_variant(D::info.name, index));
        }
        if (!D::has_content(index)) {
            return w.str(D::info.variants[index]);
        }
        TV_CODEC_CHECK(w.map_header(1));
        TV_CODEC_CHECK(w.str(D::info.variants[index]));
        return D::write_content(w, v);
    }
};

}  // namespace tv::codec
