#pragma once

// One export request, start to finish, on the main thread: plan, check,
// write the texture images and the scene files, and offer the result for
// sharing when the request names no folder. Failures reach the user as
// notifications; so does a finished export into a named folder, naming
// the files it wrote and the folder. The document is only read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/notifications.h"
#include "base/private_folder.h"
#include "document/model.h"

namespace tv::formatio {

struct ExportRequest {
    // Where the files go. None: a fresh private temporary folder whose
    // content is then shared (several files as one "export.zip"), and which
    // is removed once the share is done with it.
    std::optional<std::filesystem::path> folder;
    // Export this object alone instead of the configured selection.
    std::optional<std::uint64_t> object;
    // Ask the user for the folder first (the dialog's choice replaces
    // `folder`); a cancelled dialog ends the request quietly.
    bool choose_folder = false;
};

// What the request needs of the desktop. The shell implements it with the
// platform's folder dialog and file share; tests use a fake.
class ExportPlatform {
public:
    virtual ~ExportPlatform() = default;
    // The folder the user picked; none when the dialog was cancelled.
    virtual std::optional<std::filesystem::path> choose_folder() = 0;
    // Offers `file` through the desktop's file share; the reason when that
    // cannot be done. `folder` is the private folder the file is in: the
    // share keeps it for as long as it still needs the file and lets go of
    // it then, which removes the folder (on failure at once).
    virtual std::expected<void, std::string> share_file(const std::filesystem::path& file,
                                                        std::shared_ptr<const base::PrivateFolder> folder) = 0;
    // The active language's template of a translation key ("export.share_failed",
    // with "%{name}" placeholders); none for English.
    virtual std::optional<std::string> translated(std::string_view key) {
        (void)key;
        return std::nullopt;
    }
};

void handle_export(const document::Model& model, base::Notifications& notifications, ExportPlatform& platform,
                   const ExportRequest& request);

// Removes the private folders of shared exports that processes which have
// ended left in TMPDIR (else /tmp), for the program's start-up. Returns how
// many.
std::size_t remove_ended_export_folders();
// Removes this process's own shared-export folders at once (a process that
// must end without waiting for their owners). Returns how many.
std::size_t remove_own_export_folders();

}  // namespace tv::formatio
