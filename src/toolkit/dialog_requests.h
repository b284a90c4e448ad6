#pragma once

// The platform requests that widgets and dialogs ask for, with the values
// they carry: file dialogs whose answers come back as application messages,
// a file to hand to the user, and links. The shell carries them out.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/private_folder.h"
#include "toolkit/effects.h"

namespace tv::toolkit {

inline constexpr PlatformRequest::Kind kPickFolderRequest = PlatformRequest::Kind::Other2;
inline constexpr PlatformRequest::Kind kShareFileRequest = PlatformRequest::Kind::Other4;

// Choose files to open. With two or more extensions the dialog offers "All
// supported files" first, then one filter per extension.
struct OpenFilesRequest {
    std::vector<std::string> extensions;  // without the dot
    std::optional<std::filesystem::path> start_folder;
    bool multiple = false;
    // The chosen files (none when cancelled) to the messages to queue.
    std::function<std::vector<MessagePtr>(std::vector<std::filesystem::path>)> on_result;
};

// Choose where to save. With a required extension the chosen name gets it
// (added, or put in place of another) before the file is looked for, and
// an existing file is only replaced when the user agrees.
struct SaveFileRequest {
    std::optional<std::string> default_name;
    std::optional<std::string> required_extension;  // without the dot, no "/"
    std::optional<std::filesystem::path> start_folder;
    // The chosen path, or nothing when cancelled.
    std::function<std::vector<MessagePtr>(std::optional<std::filesystem::path>)> on_result;
};

struct PickFolderRequest {
    std::optional<std::filesystem::path> start_folder;
    std::function<std::vector<MessagePtr>(std::optional<std::filesystem::path>)> on_result;
};

// Copy a file (an export) to a folder the user picks.
struct ShareFileRequest {
    std::filesystem::path file;
    // The private folder the file was written to, if any. The share lets go
    // of it as soon as it has read the file, which removes it; a share that
    // never runs lets go when the request is dropped (at the latest when the
    // program ends).
    std::shared_ptr<const base::PrivateFolder> folder;
};

inline PlatformRequest platform_request(PlatformRequest::Kind kind, std::shared_ptr<void> payload) {
    return PlatformRequest{.kind = kind, .texts = {}, .shared = std::move(payload)};
}

inline Effects open_file_dialog(OpenFilesRequest request) {
    Effects e;
    e.platform_requests.push_back(
        platform_request(PlatformRequest::Kind::OpenFile, std::make_shared<OpenFilesRequest>(std::move(request))));
    return e;
}

inline Effects save_file_dialog(SaveFileRequest request) {
    Effects e;
    e.platform_requests.push_back(
        platform_request(PlatformRequest::Kind::SaveFile, std::make_shared<SaveFileRequest>(std::move(request))));
    return e;
}

inline Effects pick_folder_dialog(PickFolderRequest request) {
    Effects e;
    e.platform_requests.push_back(
        platform_request(kPickFolderRequest, std::make_shared<PickFolderRequest>(std::move(request))));
    return e;
}

inline PlatformRequest share_file_request(ShareFileRequest request) {
    return platform_request(kShareFileRequest, std::make_shared<ShareFileRequest>(std::move(request)));
}

inline PlatformRequest share_file_request(std::filesystem::path file) {
    return share_file_request(ShareFileRequest{.file = std::move(file), .folder = nullptr});
}

}  // namespace tv::toolkit
