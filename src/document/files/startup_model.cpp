// Start-up model: the debug save on request, else the embedded start-up
// document decompressed into memory (in 8 KiB steps) and decoded through a
// slice source, else the default model.

#include "document/files/startup_model.h"

#include <system_error>
#include <vector>

#include "base/assets.h"
#include "base/log.h"
#include "codec/source.h"
#include "codec/zstd_source.h"
#include "document/files/document_read.h"

namespace tv::document {
namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> bytes) {
    auto stream = codec::ZstdSource::create(std::make_unique<codec::SliceSource>(bytes));
    if (!stream) return std::nullopt;
    auto plain = read_all(**stream);
    if (!plain) return std::nullopt;
    return std::move(*plain);
}

}  // namespace

std::optional<Model> read_startup_model(std::span<const std::uint8_t> file_bytes) {
    std::vector<std::uint8_t> plain;
    std::span<const std::uint8_t> document = file_bytes;
    if (codec::sniff_compression(file_bytes) == codec::Compression::Zstd) {
        auto decompressed = decompress(file_bytes);
        if (!decompressed) return std::nullopt;
        plain = std::move(*decompressed);
        document = plain;
    }
    codec::SliceSource source(document);
    auto model = decode_document(source, {.scalar_form_allowed = true});
    if (!model) return std::nullopt;
    return std::move(*model);
}

StartupModel load_startup_model(std::optional<std::span<const std::uint8_t>> startup_file,
                                const StartupOptions& options) {
    StartupModel result{default_model(), StartupSource::Default};
    std::error_code ec;
    if (options.load_debug_save && std::filesystem::exists(options.debug_save_path, ec)) {
        if (auto model = load_debug_save(options.debug_save_path)) {
            result.model = std::move(*model);
            result.source = StartupSource::DebugSave;
        }
        return result;
    }
    std::optional<Model> model;
    if (startup_file) model = read_startup_model(*startup_file);
    if (model) {
        result.model = std::move(*model);
        result.source = StartupSource::StartupModel;
        base::log_info("AppState: Loaded startup model successfully.");
    } else {
        base::log_info("AppState: Failed to load startup model, using default.");
    }
    return result;
}

StartupModel load_startup_model(const StartupOptions& options) {
    std::optional<std::span<const std::uint8_t>> bytes;
    if (auto asset = base::asset(kStartupModelAsset)) {
        bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(asset->data()), asset->size());
    }
    return load_startup_model(bytes, options);
}

}  // namespace tv::document
