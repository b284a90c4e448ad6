#pragma once

// A reader of the safetensors format: an 8-byte little-endian header length,
// a JSON header that maps tensor names to {"dtype", "shape",
// "data_offsets": [begin, end]} (offsets into the data after the header;
// "__metadata__" is skipped), then the raw little-endian data.
//
// The bytes are treated as hostile: every length and offset is checked
// against the bytes present in a form that cannot overflow, element counts
// are multiplied with overflow checks, tensors must not overlap and must end
// exactly at the end of the data. The image refers to the bytes, which must
// outlive it (model files compiled into the program live for the process).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/model_error.h"

namespace tv::models {

enum class Dtype : std::uint8_t { Bool, U8, I8, U16, I16, F16, BF16, U32, I32, F32, U64, I64, F64 };

std::string_view name(Dtype dtype);
std::size_t dtype_size(Dtype dtype);

struct TensorInfo {
    std::string name;
    Dtype dtype = Dtype::F32;
    std::vector<std::uint64_t> shape;
    std::span<const std::byte> bytes;  // element count times dtype_size
};

// The largest header accepted: far above any model of the program, and low
// enough that a hostile length cannot make the JSON reader allocate much.
inline constexpr std::uint64_t kMaxSafetensorsHeader = 1u << 20;

class SafetensorsImage {
public:
    static std::expected<SafetensorsImage, ModelError> parse(std::span<const std::byte> bytes);

    // Tensors in ascending data offset.
    std::span<const TensorInfo> tensors() const { return tensors_; }
    const TensorInfo* find(std::string_view name) const;

    // The tensor `name` with exactly that dtype and shape; the error names
    // the tensor and, for a mismatch, both dtypes or shapes.
    std::expected<const TensorInfo*, ModelError> tensor(std::string_view name, Dtype dtype,
                                                        std::span<const std::uint64_t> shape) const;

private:
    std::vector<TensorInfo> tensors_;
};

// The values of an F32 tensor (unaligned little-endian bytes, copied).
std::vector<float> read_f32(const TensorInfo& tensor);

// "[16, 2, 3, 3]".
std::string shape_text(std::span<const std::uint64_t> shape);

}  // namespace tv::models
