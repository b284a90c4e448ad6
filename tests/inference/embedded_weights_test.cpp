// The embedded fill model files against tools/ml/common/shapes.json: file
// and header sizes, and every tensor under its stored name with its shape.

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inference/fill_scoring.h"
#include "models/model_files.h"
#include "models/safetensors.h"

namespace tv::inference {
namespace {

// Reads the table from the source tree at run time, so the tests need the checkout as well as the
// binary. If the file can't be opened, the parse throws on the empty input and the calling test
// fails.
nlohmann::json embedded_shape_table() {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/tools/ml/common/shapes.json");
    return nlohmann::json::parse(file);
}

// `model` is both the key into the shape table and an input to the stored tensor names; `file`
// only selects the embedded bytes.
struct EmbeddedModelCase {
    const char* model;
    const char* file;
};

class EmbeddedFillWeightsTest : public testing::TestWithParam<EmbeddedModelCase> {};

TEST_P(EmbeddedFillWeightsTest, MatchTheShapeTable) {
    const nlohmann::json table = embedded_shape_table().at(GetParam().model);
    const auto bytes = models::embedded_model(GetParam().file);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(bytes->size(), table.at("file_bytes").get<std::size_t>());
    std::uint64_t header_length = 0;
    // A safetensors file starts with its header length as a little-endian 64-bit integer; memcpy
    // reads it without needing the bytes to be aligned.
    std::memcpy(&header_length, bytes->data(), 8);
    EXPECT_EQ(header_length, table.at("header_bytes").get<std::uint64_t>());
    const auto image = models::SafetensorsImage::parse(*bytes);
    ASSERT_TRUE(image) << image.error().message;
    // With the lookups below, an equal count also rules out extra tensors that the table doesn't
    // list, as long as its names are distinct.
    EXPECT_EQ(image->tensors().size(), table.at("tensor_count").get<std::size_t>());
    std::size_t values = 0;
    for (const nlohmann::json& tensor : table.at("tensors")) {
        const auto shape = tensor.at("shape").get<std::vector<std::uint64_t>>();
        const std::string role = tensor.at("name").get<std::string>();
        const auto found = image->tensor(opaque_tensor_name(GetParam().model, role), models::Dtype::F32, shape);
        EXPECT_TRUE(found) << role << ": " << (found ? "" : found.error().message);
        // A failed lookup is skipped, not fatal, so one run reports every mismatched tensor.
        if (found) values += models::read_f32(**found).size();
    }
    EXPECT_EQ(values, table.at("value_count").get<std::size_t>());
}

INSTANTIATE_TEST_SUITE_P(Models, EmbeddedFillWeightsTest,
                         testing::Values(EmbeddedModelCase{"fill_decoder", "fill_decoder.safetensors"},
                                         EmbeddedModelCase{"fill_graph", "fill_graph.safetensors"},
                                         EmbeddedModelCase{"region_field", "region_field.safetensors"}));

// A plain TEST, run once outside the parameterised cases: only the fill_graph entry is read for
// `config_bytes`.
TEST(EmbeddedFillWeightsTest, GraphConfigurationHasItsSize) {
    const auto config = models::embedded_model("fill_graph.json");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->size(), embedded_shape_table().at("fill_graph").at("config_bytes").get<std::size_t>());
}

}  // namespace
}  // namespace tv::inference
