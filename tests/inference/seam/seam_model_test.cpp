// Loading and verifying a seam model file: the random-weight file written
// by tools/ml/common/ref_nets.py loads; damaged ones are refused with the
// loader's texts.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../weight_image.h"
#include "inference/seam/seam_model.h"
#include "models/model_files.h"

namespace tv::inference::seam {
namespace {

// An editable copy of a model file that keeps every tensor's dtype.
struct RawTensor {
    std::string name;
    // Kept as the format's own name for the type, so bytes() can write it back to the header
    // unchanged.
    std::string dtype;
    std::vector<std::uint64_t> shape;
    std::vector<std::byte> bytes;
};

// An image is taken apart with of(), edited through its tensor list and put together again with
// bytes(), so a test can damage one thing and leave the rest of the file valid.
struct RawImage {
    std::vector<RawTensor> tensors;

    // Copies every tensor's bytes, so the image stays usable after the input is gone.
    // ManifestChecks relies on this, as it passes a temporary from model_file().
    static RawImage of(std::span<const std::byte> bytes) {
        RawImage image;
        const auto parsed = models::SafetensorsImage::parse(bytes);
        EXPECT_TRUE(parsed);
        for (const models::TensorInfo& t : parsed->tensors())
            image.tensors.push_back(
                {t.name, std::string(models::name(t.dtype)), t.shape, {t.bytes.begin(), t.bytes.end()}});
        return image;
    }
    // Tensors are stored under opaque names, so the role is translated first. An unknown role
    // fails the test and yields the first tensor, because a reference has to refer to something.
    RawTensor& find(std::string_view role) {
        const std::string name = opaque_tensor_name("seam", role);
        for (RawTensor& t : tensors)
            if (t.name == name) return t;
        ADD_FAILURE() << role;
        return tensors.front();
    }
    void set_manifest(const std::string& text) {
        RawTensor& t = find("manifest");
        // The manifest is a one-dimensional tensor with one element per byte. Its shape must
        // follow the new text, or the header would disagree with the data.
        t.shape = {text.size()};
        t.bytes.resize(text.size());
        std::memcpy(t.bytes.data(), text.data(), text.size());
    }
    std::vector<std::byte> bytes() const {
        nlohmann::json header = nlohmann::json::object();
        std::vector<std::byte> data;
        for (const RawTensor& t : tensors) {
            // Offsets count from the start of the data block, with the end exclusive: tensors of 8
            // and 4 bytes get [0, 8] and [8, 12]. The header's keys may come out in another order
            // than the data, and the offsets still find each tensor.
            const std::size_t begin = data.size();
            data.insert(data.end(), t.bytes.begin(), t.bytes.end());
            header[t.name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {begin, data.size()}}};
        }
        return inference::fixtures::safetensors_bytes(header, data);
    }
};

std::vector<std::byte> model_file() { return inference::fixtures::read_golden_file("seam_random_model.safetensors"); }

// The model text goes in without quotes, so a case can pass an object, an array or a bare number.
// Schema and target are quoted but not escaped.
std::string manifest_with(const std::string& model, const std::string& schema, const std::string& target) {
    return R"({"model":)" + model + R"(,"schema":")" + schema + R"(","target":")" + target + R"("})";
}

TEST(SeamModel, RandomWeightFileLoadsWithTheShippedConfiguration) {
    const std::vector<std::byte> bytes = model_file();
    EXPECT_EQ(bytes.size(), 152980u);
    const auto model = load_seam_model(bytes);
    ASSERT_TRUE(model) << model.error();
    const SeamConfig& c = (*model)->config();
    EXPECT_EQ(std::tuple(c.width, c.rounds, c.context_width, c.edge_rounds), std::tuple(64u, 6u, 32u, 2u));
}

struct ManifestCase {
    const char* name;
    std::string manifest;
    std::string error;  // empty: loads
};

TEST(SeamModel, ManifestChecks) {
    const std::string schema = seam_schema_identifier();
    const std::string target = seam_target_identifier();
    const std::string shipped = R"({"width":64,"rounds":6,"context_width":32,"edge_rounds":2})";
    // The array form lists the four values in the order width, rounds, context_width, edge_rounds.
    // Unknown keys are accepted but repeated ones are refused, and 6.0 is no integer although its
    // value is whole. The weights stay those of a context width of 32, so 31 parses and then fails
    // on a tensor's shape.
    const ManifestCase cases[] = {
        {"as written", manifest_with(shipped, schema, target), ""},
        {"trailing newline", manifest_with(shipped, schema, target) + "\n", ""},
        {"trailing character", manifest_with(shipped, schema, target) + "x", "parse error"},
        {"schema with a space", manifest_with(shipped, schema + " ", target), "E1ed39d05"},
        {"wrong target", manifest_with(shipped, schema, schema), "E1ed39d05"},
        {"extra key",
         manifest_with(R"({"width":64,"rounds":6,"context_width":32,"edge_rounds":2,"x":1})", schema, target), ""},
        {"array", manifest_with("[64,6,32,2]", schema, target), ""},
        {"configuration key written twice",
         manifest_with(R"({"width":64,"rounds":6,"context_width":32,"edge_rounds":2,"rounds":6})", schema, target),
         "duplicate field `rounds`"},
        {"manifest key written twice", manifest_with(shipped, schema, target).insert(1, R"("model":[1,1,1,1],)"),
         "duplicate field `model`"},
        {"short array", manifest_with("[64,6,32]", schema, target), "expected struct Config with 4 elements"},
        {"missing field", manifest_with(R"({"width":64,"rounds":6,"context_width":32})", schema, target),
         "edge_rounds"},
        {"fractional", manifest_with(R"({"width":64,"rounds":6.0,"context_width":32,"edge_rounds":2})", schema, target),
         "invalid type"},
        {"negative", manifest_with(R"({"width":64,"rounds":-1,"context_width":32,"edge_rounds":2})", schema, target),
         "invalid value"},
        {"not a config", manifest_with("7", schema, target), "expected struct Config"},
        {"rounds out of range",
         manifest_with(R"({"width":64,"rounds":33,"context_width":32,"edge_rounds":2})", schema, target), "Ef05a3586"},
        {"shape mismatch",
         manifest_with(R"({"width":64,"rounds":6,"context_width":31,"edge_rounds":2})", schema, target), "[32, 154]"},
    };
    for (const ManifestCase& c : cases) {
        // The file is read anew for each case, and only its manifest is replaced.
        RawImage image = RawImage::of(model_file());
        image.set_manifest(c.manifest);
        inference::fixtures::expect_loaded_or_refused(load_seam_model(image.bytes()), c.name, c.error);
    }
}

TEST(SeamModel, DamagedFilesAreRefused) {
    const std::vector<std::byte> bytes = model_file();
    // Cutting the end leaves the header intact but promising 100 bytes that are no longer there.
    // Only a non-empty text is asked for, as the wording is not fixed here.
    const auto truncated = load_seam_model(std::span(bytes).first(bytes.size() - 100));
    ASSERT_FALSE(truncated);
    EXPECT_FALSE(truncated.error().empty());

    RawImage without = RawImage::of(bytes);
    std::erase_if(without.tensors, [](const RawTensor& t) { return t.name == opaque_tensor_name("seam", "manifest"); });
    EXPECT_EQ(load_seam_model(without.bytes()).error(), "E389ea895");

    RawImage infinite = RawImage::of(bytes);
    const float inf = std::numeric_limits<float>::infinity();
    // Byte 40 is the start of the value at index 10, at four bytes a float. memcpy writes it
    // because the storage is plain bytes.
    std::memcpy(infinite.find("line_update.1.weight").bytes.data() + 40, &inf, 4);
    EXPECT_EQ(load_seam_model(infinite.bytes()).error(), "E28737744");

    RawImage missing = RawImage::of(bytes);
    std::erase_if(missing.tensors,
                  [](const RawTensor& t) { return t.name == opaque_tensor_name("seam", "edge_norm.gain"); });
    const auto refused = load_seam_model(missing.bytes());
    ASSERT_FALSE(refused);
    // The text has to name the tensor as it is stored in the file, not by its role.
    EXPECT_NE(refused.error().find(opaque_tensor_name("seam", "edge_norm.gain")), std::string::npos) << refused.error();
}

TEST(SeamModel, ShippedModelLoadsOnceAndVerifies) {
    // This test and the next check the same condition the opposite way round, so in any build one
    // runs and the other is skipped.
    if (!models::find_manifest_entry(kSeamModelFile)) GTEST_SKIP() << "this build ships no seam model";
    const auto& first = embedded_seam_model();
    const auto& second = embedded_seam_model();
    ASSERT_TRUE(first) << first.error();
    // Equal addresses show that both calls return the same stored result, so the model is not
    // loaded a second time.
    EXPECT_EQ(&first, &second);
    const SeamConfig& c = (*first)->config();
    EXPECT_EQ(std::tuple(c.width, c.rounds, c.context_width, c.edge_rounds), std::tuple(64u, 6u, 32u, 2u));
}

TEST(SeamModel, ProgramWithoutAModelSaysSeamInferenceIsUnavailable) {
    if (models::find_manifest_entry(kSeamModelFile)) GTEST_SKIP() << "this build ships a seam model";
    const auto& first = embedded_seam_model();
    const auto& second = embedded_seam_model();
    ASSERT_FALSE(first);
    // A failure is kept in the same way as a loaded model.
    EXPECT_EQ(&first, &second);
    // rfind with position 0 matches only at the start, so this fixes the beginning of the text and
    // leaves the rest open.
    EXPECT_EQ(first.error().rfind("Seam inference is unavailable", 0), 0u) << first.error();
}

}  // namespace
}  // namespace tv::inference::seam
