/*
 * Carries out the requests that widgets queue for the desktop: file and folder dialogs, sharing a
 * file, and opening web links. run_platform_requests takes the whole list and handles it in order,
 * one request at a time, each dialog returning its choice before the next request starts. Open,
 * save and folder requests hand that choice to the request's callback, whose messages go to the
 * queue; a cancelled dialog or a null `dialogs` still calls it, with an empty result. Sharing has
 * no callback and reports failures to the log.
 */
#include "shell/platform_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/log.h"
#include "platform/dialogs/desktop.h"
#include "shell/i18n.h"
#include "toolkit/dialog_requests.h"

namespace tv::shell {
namespace {

namespace fs = std::filesystem;
using platform::dialogs::FileDialogs;

// The status is that of a link itself, not of its target, so a dangling link counts as existing.
// If the status cannot be read, the answer is false.
bool exists_at(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// An empty path is turned into no folder at all, so the dialogs receive either a real start folder
// or none.
std::optional<fs::path> non_empty(const std::optional<fs::path>& folder) {
    if (folder && folder->empty()) return std::nullopt;
    return folder;
}

// A plain name: not a root, "." or "..".
bool has_plain_name(const fs::path& path) {
    // A path ending in a slash, such as "/data/", has an empty file name and is refused, as is
    // "/data/..". Joined to a folder, such a name would mean the folder itself or its parent.
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

void deliver(toolkit::MessageQueue& queue, std::vector<toolkit::MessagePtr> messages) {
    if (!messages.empty()) queue.post_all(std::move(messages));
}

void run_open(const toolkit::OpenFilesRequest& request, toolkit::MessageQueue& queue, FileDialogs* dialogs) {
    std::vector<fs::path> chosen;
    if (dialogs != nullptr) {
        chosen = dialogs->open_files({.filters = open_filters(request.extensions),
                                      .start_folder = non_empty(request.start_folder),
                                      .multiple = request.multiple});
    }
    if (request.multiple) std::erase_if(chosen, [](const fs::path& p) { return !has_plain_name(p); });
    // The request asked for one file, so any further paths are dropped and the callback gets at
    // most one.
    if (!request.multiple && chosen.size() > 1) chosen.resize(1);
    if (request.on_result) deliver(queue, request.on_result(std::move(chosen)));
}

// Asks for a path to save at; the final name is settled (extension) before
// an existing file there is asked about.
std::optional<fs::path> ask_save_path(FileDialogs& dialogs, const platform::dialogs::SaveOptions& options,
                                      const std::optional<std::string>& required_extension) {
    std::optional<fs::path> chosen = dialogs.save_file(options);
    if (!chosen) return std::nullopt;
    // Settling the name first makes the question concern the file that will really be written:
    // "mesh.txt" with the extension "obj" becomes "mesh.obj", and it is that file which is
    // checked. Declining the overwrite gives the same result as cancelling.
    if (required_extension) chosen = with_required_extension(*chosen, *required_extension);
    if (exists_at(*chosen) && !dialogs.confirm_overwrite(*chosen)) return std::nullopt;
    return chosen;
}

void run_save(const toolkit::SaveFileRequest& request, toolkit::MessageQueue& queue, FileDialogs* dialogs) {
    std::optional<fs::path> chosen;
    if (dialogs != nullptr) {
        chosen = ask_save_path(*dialogs,
                               {.default_name = request.default_name, .start_folder = non_empty(request.start_folder)},
                               request.required_extension);
    }
    if (request.on_result) deliver(queue, request.on_result(std::move(chosen)));
}

void run_pick_folder(const toolkit::PickFolderRequest& request, toolkit::MessageQueue& queue, FileDialogs* dialogs) {
    std::optional<fs::path> chosen;
    if (dialogs != nullptr) chosen = dialogs->pick_folder({.start_folder = non_empty(request.start_folder)});
    if (request.on_result) deliver(queue, request.on_result(std::move(chosen)));
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Creates `path` and writes `bytes`; fails when anything (a link included)
// is already there.
std::error_code write_new_file(const fs::path& path, const std::string& bytes) {
    // O_CREAT with O_EXCL checks and creates in one step, so a file appearing in between cannot be
    // overwritten. share_file relies on the EEXIST this gives.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code error;
    if (auto written = base::write_all(fd, bytes); !written) error = {written.error(), std::generic_category()};
    // Some write errors only show up at close, so its result counts too, but it does not hide an
    // earlier error.
    if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
    // Removes a partly written file. This is reached only after the open above created it, so a
    // file that was there before is never deleted.
    if (error) ::unlink(path.c_str());
    return error;
}

// Replaces `path` by a new file of `bytes`; a link at `path` is replaced,
// not followed.
std::error_code replace_file(const fs::path& path, const std::string& bytes) {
    auto replaced = base::replace_file(path, bytes, base::LinkAtDestination::Replace);
    return replaced ? std::error_code{} : std::error_code{replaced.error(), std::generic_category()};
}

void share_file(toolkit::ShareFileRequest& request, FileDialogs* dialogs) {
    // The path and the bytes are copied out of the request first, because both are needed after
    // its folder has been released.
    const fs::path file = request.file;
    std::optional<std::string> bytes = read_whole_file(file);
    // Read or not, the file is no longer needed: its private folder goes
    // now, before the dialogs, which may be open for long or never return
    // (the program killed meanwhile).
    request.folder.reset();
    // An empty file is treated like an unreadable one: it is logged and no dialog opens.
    if (!bytes || bytes->empty()) {
        base::log_error("File share: could not read file data");
        return;
    }
    const fs::path name = file.filename();
    if (!has_plain_name(file)) {
        base::log_error("File share: file has no name");
        return;
    }
    if (dialogs == nullptr) return;
    std::optional<fs::path> folder = dialogs->pick_folder({.title = I18n::text("file_dialogs.titles.save_to")});
    if (!folder) return;
    // Never over something already there (a link included): then the user
    // chooses the name, and a replacement is renamed into place.
    std::error_code error = write_new_file(*folder / name, *bytes);
    // Only a name clash leads to a second dialog; other errors fall through to the log. If
    // "part.stl" exists in the picked folder, the user is offered that name there and may change
    // it or confirm the replacement.
    if (error.value() == EEXIST) {
        std::optional<fs::path> chosen =
            ask_save_path(*dialogs,
                          {.default_name = name.string(), .start_folder = non_empty(folder), .title = I18n::text("file_dialogs.titles.save_as")},
                          std::nullopt);
        if (!chosen) return;
        error = replace_file(*chosen, *bytes);
    }
    if (error) base::log_error("File share: failed to write file: {}", error.message());
}

}  // namespace

namespace {

// GTK's catalogs name Chinese by its script's country.
std::string gtk_language(std::string_view locale) { return locale == "zh" ? "zh_CN" : std::string(locale); }

}  // namespace

platform::dialogs::DialogTexts dialog_texts() {
    return {.open_title = I18n::text("file_dialogs.titles.open"),
            .save_title = I18n::text("file_dialogs.titles.save"),
            .folder_title = I18n::text("file_dialogs.titles.folder"),
            .open = I18n::text("file_dialogs.buttons.open"),
            .save = I18n::text("file_dialogs.buttons.save"),
            .select = I18n::text("file_dialogs.buttons.select"),
            .cancel = I18n::text("file_dialogs.buttons.cancel"),
            .replace_question = I18n::text("file_dialogs.replace_question"),
            .replace = I18n::text("file_dialogs.buttons.replace"),
            .gtk_language = gtk_language(*I18n::active_locale())};
}

// Two extensions give three filters, the combined one first; a single extension gives just its
// own, and an empty list gives none.
std::vector<platform::dialogs::FileFilter> open_filters(const std::vector<std::string>& extensions) {
    std::vector<platform::dialogs::FileFilter> filters;
    if (extensions.size() >= 2) filters.push_back({I18n::text("file_dialogs.filters.all_supported"), extensions});
    for (const std::string& extension : extensions) filters.push_back({extension, {extension}});
    return filters;
}

fs::path with_required_extension(const fs::path& chosen, std::string_view extension) {
    const std::string wanted = "." + std::string(extension);
    // The comparison is case-sensitive, and `extension` comes without its dot. For "obj",
    // "mesh.obj" stays, while "mesh", "mesh.txt" and "mesh.OBJ" all become "mesh.obj".
    if (chosen.filename().extension() == wanted) return chosen;
    fs::path result = chosen;
    result.replace_extension(wanted);
    return result;
}

void run_platform_requests(std::vector<toolkit::PlatformRequest>& requests, toolkit::MessageQueue& queue,
                           DesktopServices& desktop) {
    // The loop runs over its own list, so a request added to `requests` while a callback runs
    // neither disturbs the iteration nor is lost: it waits for the next call.
    std::vector<toolkit::PlatformRequest> taken = std::move(requests);
    requests.clear();
    for (toolkit::PlatformRequest& request : taken) {
        // `shared` has no type of its own, so the kind alone decides the cast. Whoever queues a
        // request must pair each kind with the matching request struct; a null pointer skips the
        // request.
        switch (request.kind) {
            case toolkit::PlatformRequest::Kind::OpenFile:
                if (request.shared) {
                    run_open(*std::static_pointer_cast<toolkit::OpenFilesRequest>(request.shared), queue,
                             desktop.dialogs);
                }
                break;
            case toolkit::PlatformRequest::Kind::SaveFile:
                if (request.shared) {
                    run_save(*std::static_pointer_cast<toolkit::SaveFileRequest>(request.shared), queue,
                             desktop.dialogs);
                }
                break;
            case toolkit::kPickFolderRequest:
                if (request.shared) {
                    run_pick_folder(*std::static_pointer_cast<toolkit::PickFolderRequest>(request.shared), queue,
                                    desktop.dialogs);
                }
                break;
            case toolkit::kShareFileRequest:
                if (request.shared) {
                    share_file(*std::static_pointer_cast<toolkit::ShareFileRequest>(request.shared), desktop.dialogs);
                }
                break;
            case toolkit::PlatformRequest::Kind::OpenUrl:
                // The tests run in this order so that texts[0] is read only if it exists, and only
                // text accepted as a web link reaches the opener.
                if (!request.texts.empty() && platform::dialogs::is_web_link(request.texts[0]) && desktop.open_url) {
                    desktop.open_url(request.texts[0]);
                }
                break;
            default: break;
        }
    }
}

}  // namespace tv::shell
