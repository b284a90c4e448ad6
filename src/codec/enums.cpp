/*
 * Turns the value at a Reader into the index of an enum variant. read_variant_tag sees whether the
 * value is a one-entry map or a bare identifier and leaves the name or index itself to
 * read_variant_identifier. After a map key the reader stands at the content, which the caller must
 * read next, through read_unit_content when the variant has none.
 */
#include "codec/enums.h"

#include <algorithm>

#include <fmt/format.h>

namespace tv::codec {

namespace {

constexpr std::string_view kVariantIdentifier = "variant identifier";

std::optional<std::uint32_t> find_name(const EnumInfo& info, std::span<const std::uint8_t> bytes) {
    std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto it = std::find(info.variants.begin(), info.variants.end(), name);
    if (it == info.variants.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(it - info.variants.begin());
}

}  // namespace

Result<std::uint32_t> read_variant_identifier(Reader& r, const EnumInfo& info) {
    TV_CODEC_TRY(m, r.next_marker());
    Form form = form_of(m);
    if (form == Form::Str || form == Form::Bin) {
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_TRY(bytes, r.read_payload(n));
        // The name is matched as raw bytes first, so the UTF-8 check costs nothing for a known
        // name and runs only to choose the error for an unknown str.
        if (auto index = find_name(info, bytes)) {
            return *index;
        }
        if (form == Form::Str) {
            if (auto fault = check_utf8(bytes)) {
                return std::unexpected(DecodeError::invalid_utf8(fault->valid_up_to, fault->error_len.value_or(0)));
            }
        }
        return std::unexpected(unknown_variant(utf8_lossy(bytes), info.variants));
    }
    if (form == Form::UInt) {
        TV_CODEC_TRY(s, r.read_scalar(m));
        // Compared in 64 bits before the cast: with 4 variants 3 passes and 4 fails, and 2^32
        // cannot wrap to 0.
        if (s.u < info.variants.size()) {
            return static_cast<std::uint32_t>(s.u);
        }
        return std::unexpected(variant_index_out_of_range(s.u, info.variants.size()));
    }
    return std::unexpected(r.reject(m, kVariantIdentifier));
}

Result<VariantTag> read_variant_tag(Reader& r, const EnumInfo& info) {
    TV_CODEC_TRY(m, r.next_marker());
    if (form_of(m) == Form::Map) {
        TV_CODEC_TRY(n, r.read_length(m));
        if (n != 1) {
            return std::unexpected(DecodeError::length_mismatch(n));
        }
        TV_CODEC_TRY(index, read_variant_identifier(r, info));
        return VariantTag{.index = index, .has_content = true};
    }
    // The identifier reader fetches its own marker, so the one peeked at here has to go back
    // first.
    r.put_back(m);
    TV_CODEC_TRY(index, read_variant_identifier(r, info));
    return VariantTag{.index = index, .has_content = false};
}

Status read_unit_content(Reader& r) {
    TV_CODEC_TRY(m, r.next_marker());
    if (m != 0xc0) {
        return std::unexpected(DecodeError::unexpected_marker(m));
    }
    return {};
}

DecodeError bare_content_variant() { return invalid_type(Found::of(Found::Kind::UnitVariant), "newtype variant"); }

DecodeError enum_from_byte(std::uint8_t b, const EnumInfo& info) {
    return invalid_type(Found::of_unsigned(b), fmt::format("enum {}", info.name));
}

}  // namespace tv::codec
