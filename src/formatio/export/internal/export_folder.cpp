/*
 * Handles the file-system side of an export: it creates a private folder, lists a folder and packs
 * named files into a zip archive with libzip. Names are relative to their folder, so the result of
 * list_folder can be handed to write_zip as it is. Failures come back as text, with the path in
 * front where one is known.
 */
#include "formatio/export/internal/export_folder.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tv::formatio::internal {
namespace {

std::string zip_failure(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

}  // namespace

std::expected<std::shared_ptr<const base::PrivateFolder>, std::string> make_private_export_folder() {
    auto made = base::PrivateFolder::make(kExportFolderPrefix);
    if (!made) return std::unexpected(std::strerror(made.error()));
    // Shared ownership keeps the folder object alive until its last holder lets go.
    return std::make_shared<const base::PrivateFolder>(std::move(*made));
}

std::expected<std::vector<std::string>, std::string> list_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::string> names;
    // A failed open or step sets error and ends the loop, so the single check afterwards covers
    // both, and a partly read list is never returned.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) return std::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    // Directory order is unspecified; sorting makes the result repeatable.
    std::ranges::sort(names);
    return names;
}

std::expected<void, std::string> write_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                           const std::vector<std::string>& names) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        // There is no archive to ask after a failed open, so the code is turned into text through
        // a temporary error object. The text is copied before that object is released.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = fmt::format("{}: {}", archive.string(), zip_error_strerror(&error));
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    for (const std::string& name : names) {
        const std::string path = (folder / name).string();
        // libzip reads the files only when it closes the archive, and then
        // no longer says which one failed.
        const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe < 0) {
            // errno is read before zip_discard, which could change it.
            std::string text = fmt::format("{}: {}", path, std::strerror(errno));
            zip_discard(zip);
            return std::unexpected(text);
        }
        ::close(probe);
        zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
        if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            std::string text = fmt::format("{}: {}", path, zip_failure(zip));
            // libzip takes over the source only when adding succeeds; after a failure it is still
            // ours to free.
            if (source != nullptr) zip_source_free(source);
            zip_discard(zip);
            return std::unexpected(text);
        }
    }
    // libzip writes the archive to a temporary file and renames it into
    // place on close, and reads the sources only then.
    if (zip_close(zip) != 0) {
        std::string text = fmt::format("{}: {}", archive.string(), zip_failure(zip));
        // A failed close leaves the archive open, so its error can still be read and it must then
        // be discarded.
        zip_discard(zip);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace tv::formatio::internal
