/*
 * Safetensors images are built in memory, byte by byte, and given to SafetensorsImage::parse, then
 * tensors are fetched by name, dtype and shape. Valid images must give back their values in data
 * order. Faulty ones must come back as error values whose kind and text name the cause, and no
 * proper prefix of a valid image may parse.
 */
#include "models/safetensors.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::models {
namespace {

// The stored length can be set apart from the real header size to forge a bad prefix. The default
// ~0ull means "use the real size", so that one value cannot itself be stored.
std::vector<std::byte> safetensors_image(const std::string& header, std::size_t data_bytes,
                                         std::uint64_t stored_length = ~0ull) {
    std::vector<std::byte> out;
    const std::uint64_t length = stored_length == ~0ull ? header.size() : stored_length;
    // Shifting writes the length lowest byte first on any host, as the format demands.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::byte>(length >> (8 * i)));
    for (char c : header) out.push_back(static_cast<std::byte>(c));
    for (std::size_t i = 0; i < data_bytes; ++i) out.push_back(static_cast<std::byte>(i));
    return out;
}

// Two tensors: "w" F32 [2, 3] (24 bytes) then "m" U8 [4].
const std::string kValidHeader =
    R"({"__metadata__":{"format":"pt"},"m":{"dtype":"U8","shape":[4],"data_offsets":[24,28]},)"
    R"("w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]}})";

TEST(SafetensorsTest, ReadsTensorsInDataOrderWithTheirBytes) {
    // The header names "m" before "w", but "w" has the lower offsets; the order checked below
    // therefore comes from the data, not from the JSON text.
    auto bytes = safetensors_image(kValidHeader + "    ", 28);  // space padding is allowed
    const float values[6] = {1.5f, -2.0f, 0.0f, 3.25f, 1e-3f, -7.0f};
    // The last 28 bytes are the data. The 6 floats fill the first 24, the range of "w", and leave
    // the 4 bytes of "m" as they were.
    std::memcpy(bytes.data() + bytes.size() - 28, values, sizeof values);
    auto image = SafetensorsImage::parse(bytes);
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->tensors().size(), 2u);
    EXPECT_EQ(image->tensors()[0].name, "w");
    EXPECT_EQ(image->tensors()[1].name, "m");
    const std::uint64_t shape[] = {2, 3};
    auto w = image->tensor("w", Dtype::F32, shape);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(read_f32(**w), std::vector<float>(values, values + 6));
    EXPECT_EQ(image->find("m")->bytes.size(), 4u);
    // The metadata entry is part of the header but must not turn up as a tensor.
    EXPECT_EQ(image->find("__metadata__"), nullptr);
}

TEST(SafetensorsTest, FetchRefusesMissingTensorsAndOtherDtypesOrShapesNamingBoth) {
    auto image = SafetensorsImage::parse(safetensors_image(kValidHeader, 28));
    ASSERT_TRUE(image);
    const std::uint64_t right[] = {2, 3};
    const std::uint64_t wrong[] = {16, 2, 5, 5};
    struct Case {
        const char* name;
        const char* tensor;
        Dtype dtype;
        std::span<const std::uint64_t> shape;
        ModelErrorKind kind;
        const char* text;
    };
    // In the rank case the expected shape [2] is a prefix of the real [2, 3], so a comparison that
    // ignored the number of dimensions would let it through.
    const Case cases[] = {
        {"missing", "v", Dtype::F32, right, ModelErrorKind::TensorMissing, "no tensor \"v\""},
        {"dtype", "w", Dtype::F16, right, ModelErrorKind::WrongDtype, "tensor \"w\" is F32, expected F16"},
        {"shape", "w", Dtype::F32, wrong, ModelErrorKind::WrongShape,
         "tensor \"w\" has shape [2, 3], expected [16, 2, 5, 5]"},
        {"rank", "w", Dtype::F32, std::span(right, 1), ModelErrorKind::WrongShape, "expected [2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fetched = image->tensor(c.tensor, c.dtype, c.shape);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().kind, c.kind);
        EXPECT_NE(fetched.error().message.find(c.text), std::string::npos) << fetched.error().message;
    }
}

TEST(SafetensorsTest, HostileImagesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        const char* reason;
    };
    // Stores the true header length, so in the cases that use it the fault lies in the JSON or the
    // data.
    const auto image = [](const std::string& header, std::size_t data) { return safetensors_image(header, data); };
    // Several cases aim at arithmetic that wraps in 64 bits. A length of 2^64 - 2 plus the 8
    // prefix bytes would come out as 6; 4294967296 squared is 2^64 and wraps to 0; 2^62 values of
    // 8 bytes are 2^65 and wrap to 0 as well. Some texts also fix the order of checks: an
    // oversized length is reported against the limit although the file is shorter still, and deep
    // nesting is reported although the text is an array, not an object.
    const Case cases[] = {
        {"empty", {}, "hold no header length"},
        {"seven bytes", std::vector<std::byte>(7), "hold no header length"},
        {"header longer than the file", safetensors_image("{}", 0, 3), "exceeds the 2 bytes"},
        {"header length near 2^64", safetensors_image("{}", 0, ~0ull - 1), "exceeds 1048576"},
        {"header too long", safetensors_image("{}", 0, kMaxSafetensorsHeader + 1), "exceeds 1048576"},
        {"not JSON", image("{\"w\":", 0), "not a JSON object"},
        {"an array", image("[1,2]", 0), "not a JSON object"},
        {"nested deeply", image(std::string(64, '[') + std::string(64, ']'), 0), "nests too deeply"},
        {"no dtype", image(R"({"w":{"shape":[1],"data_offsets":[0,4]}})", 4), "lacks dtype"},
        {"unknown dtype", image(R"({"w":{"dtype":"F33","shape":[1],"data_offsets":[0,4]}})", 4), "unknown dtype"},
        {"negative dimension", image(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4),
         "not an unsigned integer"},
        {"fractional dimension", image(R"({"w":{"dtype":"F32","shape":[1.5],"data_offsets":[0,4]}})", 4),
         "not an unsigned integer"},
        {"element count overflow",
         image(R"({"w":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,4]}})", 4), "overflows"},
        {"byte count overflow", image(R"({"w":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,4]}})", 4),
         "overflows"},
        {"offsets reversed", image(R"({"w":{"dtype":"U8","shape":[0],"data_offsets":[4,0]}})", 4), "outside"},
        {"offset beyond the data", image(R"({"w":{"dtype":"U8","shape":[4],"data_offsets":[2,6]}})", 4),
         "outside the 4 data bytes"},
        {"offset near 2^64",
         image(R"({"w":{"dtype":"U8","shape":[4],"data_offsets":[18446744073709551612,18446744073709551615]}})", 4),
         "outside"},
        {"size differs from shape", image(R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})", 4),
         "4 data bytes for F32 [2] 8"},
        {"one offset", image(R"({"w":{"dtype":"U8","shape":[4],"data_offsets":[0]}})", 4), "not a pair"},
        {"overlapping",
         image(
             R"({"a":{"dtype":"U8","shape":[4],"data_offsets":[0,4]},"b":{"dtype":"U8","shape":[4],"data_offsets":[2,6]}})",
             6),
         "overlaps"},
        {"gap-free but trailing bytes", image(R"({"w":{"dtype":"U8","shape":[4],"data_offsets":[0,4]}})", 5),
         "1 data bytes after the last tensor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = SafetensorsImage::parse(c.bytes);
        ASSERT_FALSE(parsed);
        // The kind is the same for all cases, so only the text tells whether the intended check
        // fired.
        EXPECT_EQ(parsed.error().kind, ModelErrorKind::Malformed);
        EXPECT_NE(parsed.error().message.find(c.reason), std::string::npos) << parsed.error().message;
    }
}

TEST(SafetensorsTest, EveryTruncationIsRefused) {
    const auto bytes = safetensors_image(kValidHeader, 28);
    // The cuts fall in the length prefix for 0 to 7 bytes, then in the header, then in the data,
    // where the offsets reach past the end. The full length is left out because it is valid.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(SafetensorsImage::parse(std::span(bytes).first(length)));
    }
}

}  // namespace
}  // namespace tv::models
