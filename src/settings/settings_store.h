#pragma once

// The settings of the run and the file they are kept in.
//
// Start-up (`SettingsStore::open`): the default settings are built first;
// the file <folder>/settings.toml replaces them only when its structure is
// accepted. A field whose value is refused keeps its default, the rest
// counts; a log line per field and one information notification name the
// fields, and the file is kept aside at the first store as below. A file that does not exist (ENOENT) is written from the
// defaults at once; any other failure to look at it writes nothing. A file
// that exists but was not accepted (or could not be looked at) is the
// user's data: it stays untouched, and is kept as settings.toml.bak (or
// settings.toml.bak.1, .2, ... when that name is taken) before anything is
// written over it, with one log line. A text that was read but not accepted
// is kept at once, and a failure notification names the file, the line of a
// syntax error and the copy: every preference is back to its default. A
// file that could not be read is kept at the first store; while it cannot
// be kept, stores fail rather than write over it.
//
// Storing writes the whole file: the text goes to a temporary file in the
// same folder, which is then renamed over the old file, so a failed write
// leaves the old file whole. A symbolic link in place of the file is
// replaced by a file of its own, the file it led to left as it was (nothing
// outside the configuration folder is written), and a log line and an
// information notification say so. A missing configuration folder is created
// (mode 0700 for every folder made). A failed store is reported once, by a
// log line and a failure notification, until a store succeeds again.
//
// Main thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/borrow_cell.h"
#include "base/error.h"
#include "base/notifications.h"
#include "settings/settings.h"

namespace tv::settings {

inline constexpr std::string_view kSettingsFileName = "settings.toml";

enum class StoreErrorKind : std::uint8_t {
    NoFileConfigured,  // "No file configured"
    Borrowed,          // the settings are being changed
    Io,                // a file-system call failed; `error_number` says why
};

struct StoreError {
    StoreErrorKind kind = StoreErrorKind::Io;
    int error_number = 0;
    std::string detail;  // for Io: "cannot <operation> <path>: <reason>"
};

// "No file configured", "already mutably borrowed" or the Io detail.
std::string message(const StoreError& error);

// The text of the failure notification for a store error's message, in the
// user's language (the application looks it up in its catalog).
using StoreFailureText = std::function<std::string(std::string_view reason)>;

// The text of an information notification: the catalog text of `key` with
// its one placeholder %{value} filled with `value`, in the user's language.
using StoreNoticeText = std::function<std::string(std::string_view key, std::string_view value)>;

// What the user is told when the file was read but not accepted.
struct LoadFailure {
    std::filesystem::path file;
    std::optional<std::uint32_t> line;          // of a syntax error
    std::optional<std::filesystem::path> kept;  // the copy; none when it could not be made
};
using LoadFailureText = std::function<std::string(const LoadFailure& failure)>;

class SettingsStore {
public:
    // The defaults, and no file: every store fails with NoFileConfigured.
    SettingsStore();

    const std::optional<std::filesystem::path>& file() const { return file_; }
    base::BorrowCell<Settings>& settings() { return *settings_; }
    const base::BorrowCell<Settings>& settings() const { return *settings_; }
    // The shared cell itself, for holders that outlive a borrow.
    const std::shared_ptr<base::BorrowCell<Settings>>& shared_settings() const { return settings_; }

    // The start-up sequence for the configuration folder `folder` (nothing:
    // no folder could be found, the settings stay in memory), as the header
    // describes. Prints "Settings file path: Some(Some("<path>"))" when there
    // is a folder. Call once, after set_failure_report.
    void open(const std::optional<std::filesystem::path>& folder);

    // Failures of stores are also added to `notifications` with the
    // text `text` gives (without it the log line alone reports them).
    void set_failure_report(base::Notifications notifications, StoreFailureText text);
    // What the store did on its own that the user should know (a link in
    // place of the file replaced) is added to the notifications given to
    // set_failure_report with the texts `text` gives (without it, or without
    // notifications, a log line alone says so).
    void set_notice_text(StoreNoticeText text) { notice_text_ = std::move(text); }
    // The text of the failure notification of a file not accepted at
    // start-up (without it, or without notifications, the log line alone).
    void set_load_failure_text(LoadFailureText text) { load_failure_text_ = std::move(text); }

    // Writes the whole settings file, as the header describes; reports the
    // first failure of a run of failures.
    base::Status<StoreError> store();

    // Whether a file that failed to load is still waiting to be kept aside.
    bool has_pending_backup() const { return has_pending_backup_; }

private:
    base::Status<StoreError> write_file();
    void report(const StoreError& error);
    void notify_link_replaced(const std::filesystem::path& linked);
    void report_fallbacks(const std::vector<std::string>& fell_back);
    void keep_refused_file(std::optional<std::uint32_t> line);
    std::expected<std::optional<std::filesystem::path>, StoreError> keep_pending_backup();

    std::optional<std::filesystem::path> file_;
    std::shared_ptr<base::BorrowCell<Settings>> settings_;
    std::optional<base::Notifications> notifications_;
    StoreFailureText failure_text_;
    StoreNoticeText notice_text_;
    LoadFailureText load_failure_text_;
    bool has_pending_backup_ = false;
    std::string load_failure_;  // why the file was not loaded, for the backup's log line
    bool has_reported_failure_ = false;
};

}  // namespace tv::settings
