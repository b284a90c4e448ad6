#pragma once

// A stand-in for the desktop side of an export request, and a look inside
// GLB files.

#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formatio/export/export_request.h"

namespace tv::formatio::test {

// Answers the folder dialog with `folder_choice` and records every file
// offered for sharing, keeping its folder as a share that has not yet read
// the file does; sharing fails with `share_error` when it is set (and then
// keeps nothing).
struct FakePlatform : ExportPlatform {
    std::optional<std::filesystem::path> folder_choice;
    std::optional<std::string> share_error;
    std::vector<std::filesystem::path> shared;
    std::vector<std::shared_ptr<const base::PrivateFolder>> kept;
    std::optional<std::pair<std::string, std::string>> translation;  // key, template
    int dialogs = 0;

    std::optional<std::filesystem::path> choose_folder() override {
        ++dialogs;
        return folder_choice;
    }
    std::expected<void, std::string> share_file(const std::filesystem::path& file,
                                                std::shared_ptr<const base::PrivateFolder> folder) override {
        shared.push_back(file);
        if (share_error) return std::unexpected(*share_error);
        kept.push_back(std::move(folder));
        return {};
    }
    std::optional<std::string> translated(std::string_view key) override {
        if (translation && translation->first == key) return translation->second;
        return std::nullopt;
    }
};

// The JSON chunk of a GLB file (the first chunk, after the 12-byte header).
inline nlohmann::json glb_json(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 20) return {};
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    if (bytes.size() < 20 + std::size_t(length)) return {};
    return nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + length);
}

}  // namespace tv::formatio::test
