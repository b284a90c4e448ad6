#pragma once

// Model files compiled into the program (assets/models/, listed in
// assets/models/MANIFEST.json). The build refuses files whose size or
// SHA-256 digest differs from the manifest; the loaders check both again on
// the bytes they read, so a damaged program image is an error value, never
// a crash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "models/model_error.h"

namespace tv::models {

using Sha256 = std::array<std::uint8_t, 32>;

struct ManifestEntry {
    std::string_view name;            // file name under assets/models/
    std::uint64_t size = 0;           // bytes of the file
    Sha256 digest{};                  // of the file
    std::uint64_t inflated_size = 0;  // of its inflated form; 0 when not compressed
    Sha256 inflated_digest{};
    // How the file was made: "trained" only for a model that was trained and
    // passed its gate; "handset", "constant" or "generated" otherwise.
    std::string_view kind;
};

// The entry's model was trained and passed its gate: only then may the
// program let it decide in place of a stated rule.
bool is_trained(const ManifestEntry& entry);

// Every embedded model file, in the manifest's order.
std::span<const ManifestEntry> model_manifest();
const ManifestEntry* find_manifest_entry(std::string_view name);

Sha256 sha256(std::span<const std::byte> bytes);
std::string hex(std::span<const std::uint8_t> bytes);

// `bytes` has the entry's size and digest.
std::expected<void, ModelError> verify_model_bytes(std::span<const std::byte> bytes, const ManifestEntry& entry);

// The verified bytes of an embedded model file; they live for the process.
// A failure is logged in one line and returned.
std::expected<std::span<const std::byte>, ModelError> embedded_model(std::string_view name);

}  // namespace tv::models
