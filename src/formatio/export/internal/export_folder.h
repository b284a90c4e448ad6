#pragma once

// The file-system side of an export request: the private temporary folder
// of a shared export, listing it, and packing several files into one zip.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/private_folder.h"

namespace tv::formatio::internal {

inline constexpr std::string_view kExportFolderPrefix = "tavrilo-export";

// A new folder of this user's alone (mkdtemp, mode 0700) in the system's
// temporary folder (TMPDIR when set), removed with its content when the
// last owner lets go. Each call makes a fresh one, so a share still reading
// an earlier export is never disturbed, and nobody else can plant files in
// it. The error is the system's message.
std::expected<std::shared_ptr<const base::PrivateFolder>, std::string> make_private_export_folder();

// The plain names of the folder's entries, sorted, so that an archive of
// the same files always lists them in the same order.
std::expected<std::vector<std::string>, std::string> list_folder(const std::filesystem::path& folder);

// Writes `archive` (a zip, entry names in UTF-8) holding `names` from
// `folder` in the given order. A failure leaves no archive behind.
std::expected<void, std::string> write_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                           const std::vector<std::string>& names);

}  // namespace tv::formatio::internal
