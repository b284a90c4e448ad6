#pragma once

// The desktop's file dialogs behind a small interface: open files, save a
// file, pick a folder, and the question whether to replace a file. The
// native implementation uses GTK 3's GtkFileChooserNative, which goes
// through the desktop portal where there is one. Every call blocks until
// the dialog closes. Main thread only.

#include <filesystem>
#include <functional>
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

// The dialogs' texts that the program gives, in its UI language; GTK's own
// (its places, its column heads) follow the process locale. The replace
// question names the file as "%{file}".
struct DialogTexts {
    std::string open_title = "Open File";
    std::string save_title = "Save File";
    std::string folder_title = "Select Folder";
    std::string open = "Open";
    std::string save = "Save";
    std::string select = "Select";
    std::string cancel = "Cancel";
    std::string replace_question = "A file named \"%{file}\" already exists. Do you want to replace it?";
    std::string replace = "Replace";
    // GTK's own texts in this gettext language ("ja", "zh_CN"); empty: the
    // process locale's.
    std::string gtk_language;
};
// Read again for every dialog: the UI language may have changed.
using DialogTextSource = std::function<DialogTexts()>;

// GTK takes its own texts from gettext, which follows the LANGUAGE
// variable. Changing the environment while other threads read it is safe
// only for a variable that is there already: call this at the start of the
// process, before any thread, so that each dialog may set it for its run.
void reserve_gtk_language();

// The desktop's dialogs, their texts from `texts` (English without it).
// Null when no display can be opened.
std::unique_ptr<FileDialogs> make_native_dialogs(DialogTextSource texts = {});

}  // namespace tv::platform::dialogs
