#pragma once

// The model the application starts with: the start-up document shipped as
// the asset "startup.tv3" (a zstd-compressed document file), or the default
// model when it is missing or cannot be read. A developer may ask for the
// debug save instead; it is read only when asked for explicitly.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "document/files/debug_save.h"
#include "document/model.h"

namespace tv::document {

inline constexpr std::string_view kStartupModelAsset = "startup.tv3";

struct StartupOptions {
    // Developer switch: start from the debug save when that file exists.
    bool load_debug_save = false;
    std::filesystem::path debug_save_path{kDebugSavePath};
};

enum class StartupSource : std::uint8_t { Default, StartupModel, DebugSave };

struct StartupModel {
    Model model;
    StartupSource source = StartupSource::Default;
};

// Decodes the start-up document from its file bytes (zstd, or plain
// MessagePack) through the stream interface, leniently, and validates it.
// Nothing on any failure.
std::optional<Model> read_startup_model(std::span<const std::uint8_t> file_bytes);

// The start-up model: the debug save when `options` ask for it and its file
// exists (a failed debug load keeps the default model), else the start-up
// document `startup_file` (logging "AppState: Loaded startup model
// successfully." or "AppState: Failed to load startup model, using
// default."), else the default model. The caller runs the model update pass
// on the result.
StartupModel load_startup_model(std::optional<std::span<const std::uint8_t>> startup_file,
                                const StartupOptions& options = {});

// The same with the embedded asset "startup.tv3".
StartupModel load_startup_model(const StartupOptions& options = {});

}  // namespace tv::document
