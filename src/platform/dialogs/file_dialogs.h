#pragma once

// The desktop's file dialogs behind a small interface: open files, save a
// file, pick a folder, and the question whether to replace a file. The
// native implementation uses GTK 3's GtkFileChooserNative, which goes
// through the desktop portal where there is one. Every call blocks until
// the dialog closes. Main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::platform::dialogs {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct OpenOptions {
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start_folder;
    bool multiple = false;
    friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

struct SaveOptions {
    std::optional<std::string> default_name;
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> title;
    friend bool operator==(const SaveOptions&, const SaveOptions&) = default;
};

struct FolderOptions {
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> title;
    friend bool operator==(const FolderOptions&, const FolderOptions&) = default;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The chosen files; empty when cancelled.
    virtual std::vector<std::filesystem::path> open_files(const OpenOptions& options) = 0;
    // The chosen path, not yet checked for an existing file (the caller may
    // still change its extension and asks confirm_overwrite itself);
    // nothing when cancelled.
    virtual std::optional<std::filesystem::path> save_file(const SaveOptions& options) = 0;
    virtual std::optional<std::filesystem::path> pick_folder(const FolderOptions& options) = 0;
    // Asks whether `path`, which exists, may be replaced.
    virtual bool confirm_overwrite(const std::filesystem::path& path) = 0;
};

// The desktop's dialogs. Null when no display can be opened.
std::unique_ptr<FileDialogs> make_native_dialogs();

}  // namespace tv::platform::dialogs
