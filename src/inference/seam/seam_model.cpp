// The seam model's loader: safetensors image, manifest, identifiers,
// configuration, finite F32 weights, then the network's own shape checks.

#include "inference/seam/seam_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "inference/failure_codes.h"
#include "models/model_files.h"

namespace tv::inference::seam {
namespace {

using nlohmann::json;

// Turns a safetensors image into a shared, immutable network, or into the text of the first
// failure. The manifest tensor is found and read as JSON, its two identifiers are matched, and its
// model entry becomes the configuration. Weights are then tested for type and finite values before
// the network loads from the image. The embedded model takes the same path once and its outcome is
// kept. The order of these field names is also the order of the array form and of the values given
// to SeamConfig.
constexpr const char* kConfigFields[] = {"width", "rounds", "context_width", "edge_rounds"};

std::string json_kind(const json& value) {
    if (value.is_number_float()) return fmt::format("floating point `{}`", value.dump());
    if (value.is_number_integer()) return fmt::format("integer `{}`", value.dump());
    if (value.is_string()) return fmt::format("string {}", value.dump());
    if (value.is_boolean()) return fmt::format("boolean `{}`", value.dump());
    if (value.is_null()) return "null";
    if (value.is_array()) return "sequence";
    return "map";
}

// The JSON library stores non-negative integers as unsigned, so the second test is left with
// negative ones. Thus -3 is an invalid value, while 4.0 or "4" is an invalid type. An integer too
// large for 64 bits is read as floating point and refused as a type too.
std::expected<std::uint64_t, std::string> config_field(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return std::unexpected(fmt::format("invalid value: {}, expected u64", json_kind(value)));
    return std::unexpected(fmt::format("invalid type: {}, expected u64", json_kind(value)));
}

// Accepts both forms and reports the first bad field in the order of kConfigFields. Extra keys in
// an object are ignored, whereas an array must have exactly four elements.
std::expected<SeamConfig, std::string> config_from(const json& model) {
    std::uint64_t values[4] = {};
    if (model.is_object()) {
        for (int i = 0; i < 4; ++i) {
            const auto it = model.find(kConfigFields[i]);
            if (it == model.end()) return std::unexpected(fmt::format("missing field `{}`", kConfigFields[i]));
            auto value = config_field(*it);
            if (!value) return std::unexpected(value.error());
            values[i] = *value;
        }
    } else if (model.is_array()) {
        if (model.size() != 4)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct Config with 4 elements", model.size()));
        for (int i = 0; i < 4; ++i) {
            auto value = config_field(model[static_cast<std::size_t>(i)]);
            if (!value) return std::unexpected(value.error());
            values[i] = *value;
        }
    } else {
        return std::unexpected(fmt::format("invalid type: {}, expected struct Config", json_kind(model)));
    }
    return SeamConfig{values[0], values[1], values[2], values[3]};
}

// The JSON reader refuses a key written twice in one object (which would
// otherwise keep the last value unseen): the first such key, or none.
struct DuplicateKeys {
    // One key list per object still open, innermost last. A key may therefore recur in a nested or
    // sibling object: {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} records "a".
    std::vector<std::vector<std::string>> open_objects;
    std::optional<std::string> first;

    bool operator()(int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) open_objects.emplace_back();
        if (event == json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
        if (event == json::parse_event_t::key && !open_objects.empty()) {
            auto& keys = open_objects.back();
            const std::string key = parsed.get<std::string>();
            if (std::find(keys.begin(), keys.end(), key) != keys.end() && !first) first = key;
            keys.push_back(key);
        }
        // Returning true keeps the parsed element; the callback observes and filters nothing.
        return true;
    }
};

// `text` as JSON, or the reader's error text.
std::expected<json, std::string> read_json(std::string_view text) {
    DuplicateKeys duplicates;
    json document;
    try {
        // The parser takes its callback by value, so without std::ref the duplicates would be
        // recorded in a copy and lost here.
        document = json::parse(text, std::ref(duplicates));
    } catch (const json::parse_error& error) {
        return std::unexpected(std::string(error.what()));
    }
    // Reached once the whole text has parsed, so a syntax error is reported ahead of a duplicate
    // key.
    if (duplicates.first) return std::unexpected(fmt::format("duplicate field `{}`", *duplicates.first));
    return document;
}

// A missing key, a value that is not a string, a length other than 32 and a different text all
// give the same false, which the caller reports as one failure.
bool identifier_matches(const json& manifest, const char* key, const std::string& expected) {
    const auto it = manifest.find(key);
    return it != manifest.end() && it->is_string() && it->get<std::string>().size() == 32 &&
           it->get<std::string>() == expected;
}

bool all_finite(const std::vector<float>& values) {
    for (float x : values)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

std::string seam_schema_identifier() { return opaque_tensor_name("seam", "schema"); }
std::string seam_target_identifier() { return opaque_tensor_name("seam", "target"); }

std::expected<SeamConfig, std::string> parse_seam_config(std::string_view text) {
    const auto model = read_json(text);
    if (!model) return std::unexpected(model.error());
    return config_from(*model);
}

std::expected<SharedSeamNetwork, std::string> load_seam_model(std::span<const std::byte> bytes) {
    const auto image = models::SafetensorsImage::parse(bytes);
    if (!image) return std::unexpected(image.error().message);
    const std::string manifest_name = opaque_tensor_name("seam", "manifest");
    const models::TensorInfo* manifest = image->find(manifest_name);
    if (!manifest) return std::unexpected(failure_codes::kSeamMissingManifest);
    // The text below is built straight from the tensor's bytes, so the type and rank are settled
    // first.
    if (manifest->dtype != models::Dtype::U8 || manifest->shape.size() != 1)
        return std::unexpected(fmt::format("the manifest tensor is {} {}, expected a one-dimensional U8 tensor",
                                           models::name(manifest->dtype), models::shape_text(manifest->shape)));
    // The length comes from the tensor, so the bytes need no terminating zero.
    const std::string text(reinterpret_cast<const char*>(manifest->bytes.data()), manifest->bytes.size());
    // Duplicate keys are refused anywhere in the manifest, not just under "model".
    const auto parsed = read_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    const json& document = *parsed;
    if (!document.is_object() || !identifier_matches(document, "schema", seam_schema_identifier()) ||
        !identifier_matches(document, "target", seam_target_identifier()))
        return std::unexpected(failure_codes::kSeamWrongIdentifier);
    const auto model = document.find("model");
    if (model == document.end()) return std::unexpected("missing field `model`");
    auto config = config_from(*model);
    if (!config) return std::unexpected(config.error());
    for (const models::TensorInfo& tensor : image->tensors()) {
        // The manifest is a U8 tensor and would fail the F32 test meant for weights.
        if (tensor.name == manifest_name) continue;
        // The type is tested first, so read_f32 is called for F32 tensors alone. One NaN or
        // infinity refuses the whole model.
        if (tensor.dtype != models::Dtype::F32 || !all_finite(models::read_f32(tensor)))
            return std::unexpected(failure_codes::kSeamBadWeight);
    }
    auto network = SeamNetwork::load(*config, *image);
    if (!network) return std::unexpected(network.error());
    // The network is moved into shared storage as const, so holders of the pointer share one
    // instance and cannot change it through that pointer.
    return std::make_shared<const SeamNetwork>(std::move(*network));
}

// The function-local static is initialised once even when several threads arrive together. A
// failure is stored like a success, so there is no second attempt during the run, and the returned
// reference stays valid between calls.
const std::expected<SharedSeamNetwork, std::string>& embedded_seam_model() {
    static const std::expected<SharedSeamNetwork, std::string> model =
        []() -> std::expected<SharedSeamNetwork, std::string> {
        const auto bytes = models::embedded_model(kSeamModelFile);
        if (!bytes) return std::unexpected(fmt::format("Seam inference is unavailable: {}", bytes.error().message));
        auto loaded = load_seam_model(*bytes);
        // Inside the initialiser, so a refused model is logged once and not on each request.
        if (!loaded) base::log_error("[seam] the seam model was refused: {}", loaded.error());
        return loaded;
    }();
    return model;
}

}  // namespace tv::inference::seam
