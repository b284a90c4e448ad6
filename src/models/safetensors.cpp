// The safetensors reader. Format: the header length as u64 little-endian,
// a UTF-8 JSON object, then the tensor data, each tensor a contiguous
// little-endian byte range given relative to the data's start.

#include "models/safetensors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tv::models {

namespace {

using nlohmann::json;

struct DtypeName {
    std::string_view text;
    Dtype dtype;
    std::size_t size;
};

// The one table behind parse_entry, name and dtype_size, searched from the top. The array's count
// is written by hand: raising it without adding a row leaves a last row with an empty text and
// size 0, and a header whose dtype is "" would then match it.
constexpr std::array<DtypeName, 13> kDtypes{{
    {"BOOL", Dtype::Bool, 1},
    {"U8", Dtype::U8, 1},
    {"I8", Dtype::I8, 1},
    {"U16", Dtype::U16, 2},
    {"I16", Dtype::I16, 2},
    {"F16", Dtype::F16, 2},
    {"BF16", Dtype::BF16, 2},
    {"U32", Dtype::U32, 4},
    {"I32", Dtype::I32, 4},
    {"F32", Dtype::F32, 4},
    {"U64", Dtype::U64, 8},
    {"I64", Dtype::I64, 8},
    {"F64", Dtype::F64, 8},
}};

// Nesting deeper than this is no safetensors header (tensor entries sit at
// depth 2, their shapes at depth 3).
constexpr int kMaxJsonDepth = 4;

std::unexpected<ModelError> malformed(std::string message) {
    return std::unexpected(ModelError{ModelErrorKind::Malformed, "safetensors: " + std::move(message)});
}

std::expected<std::uint64_t, ModelError> unsigned_field(const json& value, std::string_view tensor,
                                                        std::string_view what) {
    // nlohmann stores a whole number without a sign as unsigned when it fits 64 bits. So 3 passes,
    // while -3, 3.0 and 2^64, which is kept as floating point, are refused, and the get below
    // never converts a value.
    if (!value.is_number_unsigned())
        return malformed(fmt::format("tensor \"{}\": {} is not an unsigned integer", tensor, what));
    return value.get<std::uint64_t>();
}

// Turns one header entry into a TensorInfo whose bytes are a view into `data`, not a copy. Keys
// other than the three looked up are ignored. Dtype, shape and offsets must agree: the size
// computed from dtype and shape has to equal the size of the range.
std::expected<TensorInfo, ModelError> parse_entry(const std::string& name, const json& entry,
                                                  std::span<const std::byte> data) {
    if (!entry.is_object()) return malformed(fmt::format("tensor \"{}\" is not an object", name));
    const auto dtype_it = entry.find("dtype");
    const auto shape_it = entry.find("shape");
    const auto offsets_it = entry.find("data_offsets");
    if (dtype_it == entry.end() || shape_it == entry.end() || offsets_it == entry.end()) {
        return malformed(fmt::format("tensor \"{}\" lacks dtype, shape or data_offsets", name));
    }
    // get_ref throws when the value has another type, so the string check must come first to keep
    // errors as values.
    if (!dtype_it->is_string()) return malformed(fmt::format("tensor \"{}\": dtype is not a string", name));
    const auto& dtype_text = dtype_it->get_ref<const std::string&>();
    const auto known =
        std::find_if(kDtypes.begin(), kDtypes.end(), [&](const DtypeName& d) { return d.text == dtype_text; });
    if (known == kDtypes.end()) return malformed(fmt::format("tensor \"{}\": unknown dtype \"{}\"", name, dtype_text));

    TensorInfo info{.name = name, .dtype = known->dtype};
    if (!shape_it->is_array()) return malformed(fmt::format("tensor \"{}\": shape is not an array", name));
    // Starting at 1 makes an empty shape a scalar of one element. A dimension of 0 gives 0
    // elements and so an empty byte range, which is accepted.
    std::uint64_t elements = 1;
    for (const json& dim : *shape_it) {
        auto value = unsigned_field(dim, name, "a dimension");
        if (!value) return std::unexpected(value.error());
        if (__builtin_mul_overflow(elements, *value, &elements)) {
            return malformed(fmt::format("tensor \"{}\": element count overflows", name));
        }
        info.shape.push_back(*value);
    }
    // For F32 and shape [16, 2, 3, 3] there are 288 elements and 1152 bytes, so offsets [64, 1216]
    // fit.
    std::uint64_t expected_bytes = 0;
    if (__builtin_mul_overflow(elements, static_cast<std::uint64_t>(known->size), &expected_bytes)) {
        return malformed(fmt::format("tensor \"{}\": byte count overflows", name));
    }

    if (!offsets_it->is_array() || offsets_it->size() != 2) {
        return malformed(fmt::format("tensor \"{}\": data_offsets is not a pair", name));
    }
    auto begin = unsigned_field((*offsets_it)[0], name, "an offset");
    if (!begin) return std::unexpected(begin.error());
    auto end = unsigned_field((*offsets_it)[1], name, "an offset");
    if (!end) return std::unexpected(end.error());
    // The order check comes before the subtraction below, which would wrap for end < begin. With
    // end within data.size(), both values also fit std::size_t for the casts.
    if (*end < *begin || *end > data.size()) {
        return malformed(
            fmt::format("tensor \"{}\": offsets [{}, {}] outside the {} data bytes", name, *begin, *end, data.size()));
    }
    if (*end - *begin != expected_bytes) {
        return malformed(fmt::format("tensor \"{}\": {} data bytes for {} {} {}", name, *end - *begin, dtype_text,
                                     shape_text(info.shape), expected_bytes));
    }
    info.bytes = data.subspan(static_cast<std::size_t>(*begin), static_cast<std::size_t>(expected_bytes));
    return info;
}

}  // namespace

std::string_view name(Dtype dtype) {
    for (const DtypeName& d : kDtypes) {
        if (d.dtype == dtype) return d.text;
    }
    return "?";
}

std::size_t dtype_size(Dtype dtype) {
    for (const DtypeName& d : kDtypes) {
        if (d.dtype == dtype) return d.size;
    }
    return 0;
}

std::string shape_text(std::span<const std::uint64_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

std::expected<SafetensorsImage, ModelError> SafetensorsImage::parse(std::span<const std::byte> bytes) {
    // Fewer than 8 bytes must be refused first: the loop below reads bytes[0] to bytes[7], and the
    // later bytes.size() - 8 would wrap.
    if (bytes.size() < 8) return malformed(fmt::format("{} bytes hold no header length", bytes.size()));
    std::uint64_t header_length = 0;
    // Built from the highest byte down, so the result does not depend on the host's byte order:
    // bytes 10 01 followed by six zeros give 0x110, that is 272.
    for (int i = 7; i >= 0; --i) header_length = (header_length << 8) | std::to_integer<std::uint64_t>(bytes[i]);
    if (header_length > kMaxSafetensorsHeader) {
        return malformed(fmt::format("header length {} exceeds {}", header_length, kMaxSafetensorsHeader));
    }
    if (header_length > bytes.size() - 8) {
        return malformed(
            fmt::format("header length {} exceeds the {} bytes after it", header_length, bytes.size() - 8));
    }
    const auto header_bytes = bytes.subspan(8, static_cast<std::size_t>(header_length));
    const std::string_view header_text(reinterpret_cast<const char*>(header_bytes.data()), header_bytes.size());
    const auto data = bytes.subspan(8 + static_cast<std::size_t>(header_length));

    bool too_deep = false;
    const json::parser_callback_t limit_depth = [&](int depth, json::parse_event_t, json&) {
        // Once set, the flag makes the callback refuse every later event, so the parser keeps no
        // more values. A root refused at its end is discarded as well, hence too_deep is tested
        // before is_discarded to give the more exact message.
        if (depth > kMaxJsonDepth) too_deep = true;
        return !too_deep;
    };
    const json header = json::parse(header_text, limit_depth, /*allow_exceptions=*/false);
    if (too_deep) return malformed("header nests too deeply");
    if (header.is_discarded() || !header.is_object()) return malformed("header is not a JSON object");

    SafetensorsImage image;
    for (const auto& [key, entry] : header.items()) {
        if (key == "__metadata__") continue;
        auto info = parse_entry(key, entry, data);
        if (!info) return std::unexpected(info.error());
        image.tensors_.push_back(std::move(*info));
    }
    // Sorted by start, then by size, so that an empty tensor precedes one that starts at the same
    // place. With ranges [8, 8] and [8, 24] the overlap check below passes; in the other order the
    // empty one would start before byte 24 and be refused.
    std::sort(image.tensors_.begin(), image.tensors_.end(), [](const TensorInfo& a, const TensorInfo& b) {
        return a.bytes.data() != b.bytes.data() ? a.bytes.data() < b.bytes.data() : a.bytes.size() < b.bytes.size();
    });
    // The end of the bytes seen so far. After the sort, comparing each start with it finds an
    // overlap in one pass. With no tensors it stays at the data's start, so the data must then be
    // empty.
    const std::byte* covered = data.data();
    for (const TensorInfo& t : image.tensors_) {
        if (t.bytes.data() < covered) return malformed(fmt::format("tensor \"{}\" overlaps another", t.name));
        covered = t.bytes.data() + t.bytes.size();
    }
    if (covered != data.data() + data.size()) {
        return malformed(fmt::format("{} data bytes after the last tensor", (data.data() + data.size()) - covered));
    }
    return image;
}

const TensorInfo* SafetensorsImage::find(std::string_view tensor_name) const {
    const auto it =
        std::find_if(tensors_.begin(), tensors_.end(), [&](const TensorInfo& t) { return t.name == tensor_name; });
    return it == tensors_.end() ? nullptr : &*it;
}

std::expected<const TensorInfo*, ModelError> SafetensorsImage::tensor(std::string_view tensor_name, Dtype dtype,
                                                                      std::span<const std::uint64_t> shape) const {
    const TensorInfo* t = find(tensor_name);
    if (t == nullptr) {
        return std::unexpected(ModelError{ModelErrorKind::TensorMissing, fmt::format("no tensor \"{}\"", tensor_name)});
    }
    if (t->dtype != dtype) {
        return std::unexpected(
            ModelError{ModelErrorKind::WrongDtype,
                       fmt::format("tensor \"{}\" is {}, expected {}", tensor_name, name(t->dtype), name(dtype))});
    }
    // With both ends given, std::equal compares the lengths too: [3, 3] and [3, 3, 1] differ,
    // though both hold 9 elements.
    if (!std::equal(t->shape.begin(), t->shape.end(), shape.begin(), shape.end())) {
        return std::unexpected(
            ModelError{ModelErrorKind::WrongShape, fmt::format("tensor \"{}\" has shape {}, expected {}", tensor_name,
                                                               shape_text(t->shape), shape_text(shape))});
    }
    return t;
}

// Takes the bytes four at a time without looking at tensor.dtype, so the caller must have settled
// that it is F32, for example by getting it through SafetensorsImage::tensor. Bytes 00 00 80 3F
// become 0x3F800000, which is 1.0.
std::vector<float> read_f32(const TensorInfo& tensor) {
    std::vector<float> values(tensor.bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b) bits = (bits << 8) | std::to_integer<std::uint32_t>(tensor.bytes[4 * i + b]);
        values[i] = std::bit_cast<float>(bits);
    }
    return values;
}

}  // namespace tv::models
