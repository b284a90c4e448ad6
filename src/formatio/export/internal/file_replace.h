#pragma once

// Replacing a user's file in one step (base's replace-by-rename writer): a
// link at the destination is replaced, not followed. On failure the
// destination is untouched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tv::formatio::internal {

// The error is "cannot write <destination>: <reason>".
std::expected<void, std::string> replace_file(const std::filesystem::path& destination,
                                              std::span<const std::uint8_t> bytes);

}  // namespace tv::formatio::internal
