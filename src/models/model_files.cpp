// Embedded model files: lookup in the generated table and the size and
// digest check on the bytes (SHA-256, FIPS 180-4, through OpenSSL).

#include "models/model_files.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/assert.h"
#include "base/log.h"
#include "models/internal/embedded_models.h"

namespace tv::models {

// The list is copied from the generated table on the first call; initialisation of a
// function-local static is thread-safe, and the span stays valid because the vector never changes
// afterwards.
std::span<const ManifestEntry> model_manifest() {
    static const std::vector<ManifestEntry> entries = [] {
        std::vector<ManifestEntry> list;
        for (std::size_t i = 0; i < internal::kEmbeddedModelCount; ++i)
            list.push_back(internal::kEmbeddedModels[i].entry);
        return list;
    }();
    return entries;
}

// Exact, case-sensitive match; the first entry wins if a name occurs twice. The pointer leads into
// the generated table, not into the list that model_manifest returns, so addresses from the two
// must not be compared.
const ManifestEntry* find_manifest_entry(std::string_view file_name) {
    for (std::size_t i = 0; i < internal::kEmbeddedModelCount; ++i) {
        if (internal::kEmbeddedModels[i].entry.name == file_name) return &internal::kEmbeddedModels[i].entry;
    }
    return nullptr;
}

bool is_trained(const ManifestEntry& entry) { return entry.kind == "trained"; }

Sha256 sha256(std::span<const std::byte> bytes) {
    Sha256 digest{};
    unsigned int length = 0;
    const int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    TV_ASSERT(ok == 1 && length == digest.size());
    return digest;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    // Two digits per byte keep leading zeros: 0x0a becomes "0a", and a 32-byte digest becomes 64
    // characters.
    for (std::uint8_t b : bytes) text += fmt::format("{:02x}", b);
    return text;
}

std::expected<void, ModelError> verify_model_bytes(std::span<const std::byte> bytes, const ManifestEntry& entry) {
    // The cheap length test comes first, so truncated bytes are reported as SizeMismatch and never
    // hashed.
    if (bytes.size() != entry.size) {
        return std::unexpected(
            ModelError{ModelErrorKind::SizeMismatch,
                       fmt::format("{}: {} bytes, the manifest says {}", entry.name, bytes.size(), entry.size)});
    }
    const Sha256 digest = sha256(bytes);
    if (digest != entry.digest) {
        return std::unexpected(
            ModelError{ModelErrorKind::DigestMismatch, fmt::format("{}: SHA-256 {} differs from the manifest's {}",
                                                                   entry.name, hex(digest), hex(entry.digest))});
    }
    return {};
}

std::expected<std::span<const std::byte>, ModelError> embedded_model(std::string_view file_name) {
    for (std::size_t i = 0; i < internal::kEmbeddedModelCount; ++i) {
        const internal::EmbeddedModel& model = internal::kEmbeddedModels[i];
        if (model.entry.name != file_name) continue;
        // The length comes from the embedded bytes' own bounds, not from entry.size; otherwise the
        // size check below would compare the manifest with itself.
        const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(model.begin),
                                               static_cast<std::size_t>(model.end - model.begin));
        // This hashes the file on every call, as no result is cached; a caller that needs the
        // bytes often should keep the span.
        auto verified = verify_model_bytes(bytes, model.entry);
        if (!verified) {
            base::log_error("[models] {}", verified.error().message);
            return std::unexpected(verified.error());
        }
        return bytes;
    }
    ModelError error{ModelErrorKind::NotEmbedded, fmt::format("{}: not compiled into the program", file_name)};
    base::log_error("[models] {}", error.message);
    return std::unexpected(std::move(error));
}

}  // namespace tv::models
