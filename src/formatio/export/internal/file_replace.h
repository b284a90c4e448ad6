#pragma once

// Replacing a user's file in one step: the bytes go to a fresh temporary
// file (mkstemp) in the destination's folder, are flushed, and the file is
// renamed over the destination. On failure the temporary file is removed
// and the destination is untouched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tv::formatio::internal {

// The error is the failing call's system message with the path.
std::expected<void, std::string> replace_file(const std::filesystem::path& destination,
                                              std::span<const std::uint8_t> bytes);

}  // namespace tv::formatio::internal
