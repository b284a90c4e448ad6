// The one table of tensor names and shapes (tools/ml/common/shapes.json)
// against the totals the format descriptions give and the sizes the
// loaders check.

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/patch_template.h"
#include "models/safetensors.h"

namespace tv::models {
namespace {

// Parsing without exceptions turns a missing or malformed file into a discarded value, which is
// not an object. The tests therefore assert is_object() before they call at().
nlohmann::json shape_table() {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/tools/ml/common/shapes.json");
    return nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
}

// Knows only the two dtypes listed here; 0 marks any other, and the caller stops on it rather than
// add a wrong byte count.
std::size_t size_of_dtype(const std::string& text) {
    for (Dtype d : {Dtype::U8, Dtype::F32}) {
        if (name(d) == text) return dtype_size(d);
    }
    return 0;
}

TEST(ShapeTableTest, EveryModelAddsUpToItsTensorCountValuesAndFileSize) {
    const nlohmann::json table = shape_table();
    ASSERT_TRUE(table.is_object());
    for (const char* model : {"region_field", "seam", "fill_graph", "fill_decoder"}) {
        SCOPED_TRACE(model);
        const nlohmann::json& m = table.at(model);
        std::uint64_t values = 0, data = 0, read_values = 0, read_tensors = 0;
        std::set<std::string> names;
        for (const nlohmann::json& t : m.at("tensors")) {
            // The insert reports false for a name already present, so a duplicate within one model
            // fails here.
            EXPECT_TRUE(names.insert(t.at("name").get<std::string>()).second) << t.at("name");
            // An empty shape counts as one value; [2, 3] counts as 6, or 24 bytes as F32.
            std::uint64_t count = 1;
            for (std::uint64_t d : t.at("shape").get<std::vector<std::uint64_t>>()) count *= d;
            values += count;
            const std::size_t element = size_of_dtype(t.at("dtype").get<std::string>());
            ASSERT_NE(element, 0u) << t.at("dtype");
            data += count * element;
            // Tensors marked unread still take up room in the file, so they count towards the
            // totals above but not towards what is read.
            if (!t.value("unread", false)) {
                read_values += count;
                ++read_tensors;
            }
        }
        EXPECT_EQ(m.at("tensors").size(), m.at("tensor_count").get<std::size_t>());
        EXPECT_EQ(values, m.at("value_count").get<std::uint64_t>());
        EXPECT_EQ(data, m.at("data_bytes").get<std::uint64_t>());
        // The file is the 8-byte length prefix, the header and the data, with nothing in between
        // or after.
        EXPECT_EQ(8 + m.at("header_bytes").get<std::uint64_t>() + data, m.at("file_bytes").get<std::uint64_t>());
        // Only some models need to state separate read counts; where the key is absent nothing is
        // compared.
        if (m.contains("read_tensor_count")) {
            EXPECT_EQ(read_tensors, m.at("read_tensor_count").get<std::uint64_t>());
            EXPECT_EQ(read_values, m.at("read_value_count").get<std::uint64_t>());
        }
    }
}

// Ties the constants compiled into the loader to the shared table, so a change to one without the
// other fails here.
TEST(ShapeTableTest, TemplateLoaderChecksTheTablesSizes) {
    const nlohmann::json table = shape_table();
    ASSERT_TRUE(table.is_object());
    const nlohmann::json& t = table.at("templates");
    EXPECT_EQ(t.at("stream_bytes").get<std::size_t>(), kTemplateStreamBytes);
    EXPECT_EQ(t.at("inflated_bytes").get<std::size_t>(), kTemplateInflatedBytes);
    EXPECT_EQ(t.at("max_records").get<std::uint32_t>(), kMaxTemplateRecords);
}

}  // namespace
}  // namespace tv::models
