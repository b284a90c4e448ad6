/*
 * Weights are parsed into plain vectors, edited by role and laid out again as header plus data,
 * which a test can hand to a loader. Edits reach tensors through opaque_tensor_name, so the model
 * string given at the start must suit the roles used later. Nothing is validated on the way out,
 * which lets a test write a shape and values that disagree. The remaining helpers check a load
 * result, build one shared model from zeroed weights and read golden files.
 */
#pragma once

// Editable copies of a safetensors image for the loader tests: the tensors
// as name, shape and values, written back in the same layout.

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inference/fill_graph_model.h"
#include "inference/fill_scoring.h"
#include "models/model_files.h"
#include "models/safetensors.h"

namespace tv::inference::fixtures {

// A safetensors image of a JSON header and the data it describes.
inline std::vector<std::byte> safetensors_bytes(const nlohmann::json& header, const std::vector<std::byte>& data) {
    // The length prefix counts the JSON text only, so the data starts at offset 8 + length: a
    // header of 2 characters and 4 data bytes give 14 bytes.
    const std::string text = header.dump();
    std::vector<std::byte> out(8 + text.size());
    const std::uint64_t length = text.size();
    std::memcpy(out.data(), &length, 8);
    std::memcpy(out.data() + 8, text.data(), text.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct EditableTensor {
    std::string name;
    std::vector<std::uint64_t> shape;
    std::vector<float> values;
};

struct EditableImage {
    std::vector<EditableTensor> tensors;
    std::string model;

    // Needs bytes that parse, because the result is dereferenced directly. Values pass through
    // read_f32, and bytes() later writes them all as F32.
    static EditableImage of(std::span<const std::byte> bytes, std::string model) {
        EditableImage image{.model = std::move(model)};
        const auto parsed = models::SafetensorsImage::parse(bytes);
        for (const models::TensorInfo& t : parsed->tensors())
            image.tensors.push_back({t.name, t.shape, models::read_f32(t)});
        return image;
    }

    // The pointer leads into tensors and holds only until a set() adds a tensor or a remove()
    // erases one. Null means no tensor carries the name made from this role.
    EditableTensor* find(std::string_view role) {
        const std::string name = opaque_tensor_name(model, role);
        for (EditableTensor& t : tensors) {
            if (t.name == name) return &t;
        }
        return nullptr;
    }
    void set(std::string_view role, std::vector<std::uint64_t> shape, std::vector<float> values) {
        EditableTensor* t = find(role);
        if (t == nullptr) {
            tensors.push_back({opaque_tensor_name(model, role), {}, {}});
            t = &tensors.back();
        }
        t->shape = std::move(shape);
        t->values = std::move(values);
    }
    void resize(std::string_view role, std::vector<std::uint64_t> shape, float value = 0.0f) {
        // Starting at 1 gives an empty shape one value, as for a scalar; {2, 3} gives 6 values and
        // a dimension of 0 gives none.
        std::size_t count = 1;
        for (const std::uint64_t d : shape) count *= d;
        set(role, std::move(shape), std::vector<float>(count, value));
    }
    void remove(std::string_view role) {
        const std::string name = opaque_tensor_name(model, role);
        std::erase_if(tensors, [&](const EditableTensor& t) { return t.name == name; });
    }

    std::vector<std::byte> bytes() const {
        // The JSON object sorts its keys by name while the data follows the order of tensors, so
        // only the offsets tie the two together. They count from the start of the data: 6 floats
        // followed by 2 get [0, 24] and [24, 32].
        nlohmann::json header = nlohmann::json::object();
        std::vector<std::byte> data;
        for (const EditableTensor& t : tensors) {
            const std::size_t begin = data.size();
            data.resize(begin + t.values.size() * sizeof(float));
            std::memcpy(data.data() + begin, t.values.data(), t.values.size() * sizeof(float));
            header[t.name] = {{"dtype", "F32"}, {"shape", t.shape}, {"data_offsets", {begin, data.size()}}};
        }
        return safetensors_bytes(header, data);
    }
};

// `error` empty: the load succeeded; otherwise it failed with a text that
// contains `error`.
template <class T>
void expect_loaded_or_refused(const std::expected<T, std::string>& loaded, const char* what, const std::string& error) {
    if (error.empty()) {
        // The streamed text is evaluated only when the expectation fails, so error() is not read
        // on a loaded value.
        EXPECT_TRUE(loaded) << what << ": " << loaded.error();
    } else if (loaded) {
        ADD_FAILURE() << what << " loaded";
    } else {
        EXPECT_NE(loaded.error().find(error), std::string::npos) << what << ": " << loaded.error();
    }
}

// The fill graph model with every weight 0 and unit deviations, the
// constant stand-in (tools/ml/handset/fill_graph.py): every patch scores 0.5.
inline const std::expected<FillModel, std::string>& constant_fill_model() {
    // Built once, on first use, and shared by reference; a failure is kept too and returned to
    // later callers.
    static const std::expected<FillModel, std::string> model = []() -> std::expected<FillModel, std::string> {
        const auto shipped = models::embedded_model("fill_graph.safetensors");
        if (!shipped) return std::unexpected(std::string("no embedded fill graph weights"));
        EditableImage image = EditableImage::of(*shipped, "fill_graph");
        for (EditableTensor& t : image.tensors) std::fill(t.values.begin(), t.values.end(), 0.0f);
        // Must follow the zeroing above, which also clears these two tensors.
        for (const char* role : {"node_std", "global_std"})
            std::fill(image.find(role)->values.begin(), image.find(role)->values.end(), 1.0f);
        const std::vector<std::byte> bytes = image.bytes();
        const auto parsed = models::SafetensorsImage::parse(bytes);
        if (!parsed) return std::unexpected(parsed.error().message);
        return bind_fill_model_weights(16, 2, *parsed);
    }();
    return model;
}

// The bytes of a golden file under assets/models/golden/.
inline std::vector<std::byte> read_golden_file(std::string_view name) {
    const std::string path = std::string(TV_SOURCE_DIR) + "/assets/models/golden/" + std::string(name);
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened records a test failure but does not end the call, which then
    // returns an empty vector.
    EXPECT_TRUE(file) << path;
    const std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

}  // namespace tv::inference::fixtures
