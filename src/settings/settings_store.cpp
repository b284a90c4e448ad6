// Loading settings.toml at start-up and storing it after each change (the
// rules are in settings_store.h).

#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/debug_text.h"
#include "base/log.h"
#include "base/regular_file.h"
#include "base/system_error.h"
#include "settings/settings_file.h"

namespace tv::settings {
namespace {

namespace fs = std::filesystem;

// A settings file is a few kilobytes; anything near this is not one, and is
// refused before it is read into memory.
constexpr off_t kMaxSettingsFileSize = 1 << 20;
// Backups of damaged files are copied whole when they cannot be linked.
constexpr off_t kMaxBackupCopySize = off_t{64} << 20;
constexpr int kMaxBackupNumber = 999;

std::unexpected<StoreError> io_error(std::string_view operation, const fs::path& path, int error_number) {
    return std::unexpected(
        StoreError{StoreErrorKind::Io, error_number, base::system_error_text(operation, path.native(), error_number)});
}

// The whole of a regular file of at most `limit` bytes; the errno of the
// failing call otherwise (EISDIR for anything but a regular file, a FIFO
// without writer among them, EFBIG beyond the limit).
std::expected<std::string, int> read_regular_file(const fs::path& path, off_t limit) {
    auto text = base::read_small_regular_file(path, static_cast<std::uint64_t>(limit));
    if (!text) return std::unexpected(text.error().not_regular() ? EISDIR : text.error().error_number);
    return std::move(*text);
}

// `folder` and any missing parents, each made with mode 0700.
base::Status<StoreError> make_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return io_error("create the folder", folder, ENOTDIR);
        return {};
    }
    if (errno != ENOENT) return io_error("look at", folder, errno);
    if (folder.has_relative_path() && folder.parent_path() != folder) {
        if (auto made = make_folder(folder.parent_path()); !made) return made;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_error("create the folder", folder, errno);
    return {};
}

// Creates `copy` (exclusively) with the bytes of `original`. EEXIST when
// `copy` exists.
int copy_exclusive(const fs::path& original, const fs::path& copy) {
    auto bytes = read_regular_file(original, kMaxBackupCopySize);
    if (!bytes) return bytes.error();
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    if (auto written = base::write_all(fd, *bytes); !written) {
        ::close(fd);
        ::unlink(copy.c_str());
        return written.error();
    }
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        ::unlink(copy.c_str());
        return synced != 0 ? synced : closed;
    }
    return 0;
}

fs::path backup_name(const fs::path& file, int number) {
    std::string name = file.filename().native() + ".bak";
    if (number > 0) name += fmt::format(".{}", number);
    return file.parent_path() / name;
}

// Keeps `file` under the first free backup name: a hard link where the
// file system allows one (the bytes stay where they are), else a copy.
// Nothing when there is no regular file to keep.
std::expected<std::optional<fs::path>, StoreError> keep_aside(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return io_error("look at", file, errno);
    }
    // A folder or device in the file's place is refused by the write itself.
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    for (int number = 0; number <= kMaxBackupNumber; ++number) {
        const fs::path backup = backup_name(file, number);
        int error = 0;
        if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW) != 0) error = errno;
        if (error == EPERM || error == EXDEV || error == EOPNOTSUPP || error == EMLINK) {
            error = copy_exclusive(file, backup);
        }
        if (error == 0) return backup;
        if (error != EEXIST) return io_error("keep a copy of", file, error);
    }
    return io_error("find a free backup name for", file, EEXIST);
}

}  // namespace

std::string message(const StoreError& error) {
    switch (error.kind) {
        case StoreErrorKind::NoFileConfigured: return "No file configured";
        case StoreErrorKind::Borrowed: return "already mutably borrowed";
        case StoreErrorKind::Io: break;
    }
    return error.detail;
}

SettingsStore::SettingsStore() : settings_(std::make_shared<base::BorrowCell<Settings>>(Settings::defaults())) {}

void SettingsStore::set_failure_report(base::Notifications notifications, StoreFailureText text) {
    notifications_ = std::move(notifications);
    failure_text_ = std::move(text);
}

void SettingsStore::open(const std::optional<fs::path>& folder) {
    if (!folder) return;
    file_ = *folder / kSettingsFileName;
    std::vector<std::string> fell_back;
    struct stat info {};
    if (::stat(file_->c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            (void)store();
        } else {
            // Whatever is there may be the user's file: never write over it
            // unseen.
            has_pending_backup_ = true;
            load_failure_ = base::system_error_reason(error);
        }
    } else if (auto text = read_regular_file(*file_, kMaxSettingsFileSize); !text) {
        has_pending_backup_ = true;
        load_failure_ = base::system_error_reason(text.error());
    } else if (auto loaded = settings_from_text(*text, &fell_back); !loaded) {
        has_pending_backup_ = true;
        load_failure_ = loaded.error().message;
        keep_refused_file(loaded.error().line);
    } else if (auto cell = settings_->try_borrow_mut()) {
        **cell = std::move(*loaded);
        if (!fell_back.empty()) report_fallbacks(fell_back);
    }
    base::log_info("Settings file path: Some(Some({}))", base::debug_quoted(file_->native()));
}

base::Status<StoreError> SettingsStore::store() {
    auto written = write_file();
    if (written) {
        has_reported_failure_ = false;
    } else {
        report(written.error());
    }
    return written;
}

base::Status<StoreError> SettingsStore::write_file() {
    if (!file_) return std::unexpected(StoreError{StoreErrorKind::NoFileConfigured});
    const auto settings = settings_->try_borrow();
    if (!settings) return std::unexpected(StoreError{StoreErrorKind::Borrowed});
    const std::string text = settings_text(**settings);

    if (auto made = make_folder(file_->parent_path()); !made) return made;
    if (auto kept = keep_pending_backup(); !kept) return std::unexpected(kept.error());
    // A link would lead the write out of the configuration folder: the link
    // itself is replaced, and what it led to stays as it was.
    std::error_code link_error;
    const fs::path linked = fs::read_symlink(*file_, link_error);
    auto writer = base::AtomicFileWriter::create(*file_, base::LinkAtDestination::Replace);
    if (!writer) return io_error("create a temporary file beside", *file_, writer.error());
    if (auto done = writer->write(text); !done) return io_error("write", writer->temporary_path(), done.error());
    if (auto done = writer->commit(); !done) return io_error("replace", *file_, done.error());
    if (!link_error) notify_link_replaced(linked);
    return {};
}

// Keeps the file that failed to load aside when one waits to be; the copy
// made, if any.
std::expected<std::optional<fs::path>, StoreError> SettingsStore::keep_pending_backup() {
    if (!has_pending_backup_) return std::nullopt;
    auto kept = keep_aside(*file_);
    if (!kept) return std::unexpected(kept.error());
    if (*kept) {
        base::log_error("The settings file {} could not be loaded ({}); it is kept as {}", file_->native(),
                        load_failure_, (*kept)->native());
    }
    has_pending_backup_ = false;
    return kept;
}

// The user's file was read but not accepted: every preference is back to
// its default. It is kept aside now, so that the notice can name the copy.
void SettingsStore::keep_refused_file(std::optional<std::uint32_t> line) {
    LoadFailure failure{.file = *file_, .line = line};
    if (auto kept = keep_pending_backup()) {
        failure.kept = *kept;
    } else {
        base::log_error("The settings file {} could not be loaded ({}), nor kept: {}", file_->native(), load_failure_,
                        message(kept.error()));
    }
    if (notifications_ && load_failure_text_) notifications_->add_failure(load_failure_text_(failure));
}

void SettingsStore::report_fallbacks(const std::vector<std::string>& fell_back) {
    // The next store writes the defaults in their place: the file as the
    // user wrote it is kept aside first.
    has_pending_backup_ = true;
    std::string fields;
    for (const std::string& field : fell_back) {
        base::log_error("The setting {} could not be read; it keeps its default", field);
        const std::string_view name = std::string_view(field).substr(0, field.find(':'));
        fields += fields.empty() ? std::string(name) : fmt::format(", {}", name);
    }
    load_failure_ = fmt::format("unreadable settings: {}", fields);
    if (notifications_ && notice_text_) {
        notifications_->add_info(notice_text_("settings.notifications.field_default", fields));
    }
}

void SettingsStore::notify_link_replaced(const fs::path& linked) {
    base::log_info("The settings file {} was a link to {}; it is now a file of its own, and {} was left as it was",
                   file_->native(), linked.native(), linked.native());
    if (notifications_ && notice_text_) {
        notifications_->add_info(notice_text_("settings.notifications.link_replaced", linked.native()));
    }
}

void SettingsStore::report(const StoreError& error) {
    if (has_reported_failure_) return;
    has_reported_failure_ = true;
    const std::string reason = message(error);
    base::log_error("Failed to save the settings: {}", reason);
    if (notifications_) notifications_->add_failure(failure_text_ ? failure_text_(reason) : reason);
}

}  // namespace tv::settings
