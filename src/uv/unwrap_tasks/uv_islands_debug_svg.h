#pragma once

// A developer aid: the UV islands of the edited objects drawn as an SVG
// file (1024 × 1024, one grey polygon per face, v upwards), for looking at
// unwrap and pack results outside the application. It changes nothing in
// the document and records no undo step.
//
// The file is written only when the developer switch is on, into a new
// private folder (mode 0700) under the system's temporary folder, never
// into the working folder; failures are returned, not swallowed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "document/model.h"

namespace tv::uv {

// The drawing of the islands of `editing` (object indices; indices out of
// range and objects whose islands cannot be built are skipped). Without
// islands, an empty svg element.
std::string uv_islands_debug_svg(const document::Model& model, std::span<const std::uint64_t> editing);

// Writes the drawing to "<private folder>/uv_islands.svg" and prints
// "Debug UV SVG save completed in {duration}" (and the path). Fails, with a
// message, when `developer_switch` is off or the folder or file cannot be
// made or written.
std::expected<std::filesystem::path, std::string> write_uv_islands_debug_svg(const document::Model& model,
                                                                             std::span<const std::uint64_t> editing,
                                                                             bool developer_switch);

}  // namespace tv::uv
