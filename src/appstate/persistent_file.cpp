/*
 * Builds, queries and compares document handles. The two factories put the name or path behind a
 * shared pointer to const, and the other functions branch on whether path() gives null. Handles
 * must come from those factories, since the pointers are dereferenced unchecked.
 */
#include "appstate/persistent_file.h"

#include <system_error>

#include "base/debug_text.h"

namespace tv::appstate {

PersistentFile PersistentFile::file_system(std::filesystem::path path) {
    return {FileSystem{std::make_shared<const std::filesystem::path>(std::move(path))}};
}

PersistentFile PersistentFile::embedded(std::string name) {
    return {Embedded{std::make_shared<const std::string>(std::move(name))}};
}

const std::filesystem::path* PersistentFile::path() const {
    const auto* file = std::get_if<FileSystem>(&source);
    return file ? file->path.get() : nullptr;
}

std::string PersistentFile::file_name() const {
    if (const auto* p = path()) return p->filename().string();
    return *std::get<Embedded>(source).name;
}

bool PersistentFile::exists() const {
    const auto* p = path();
    if (!p) return true;
    std::error_code error;
    // symlink_status does not follow the link, which is why a dangling one is found. A query that
    // fails gives false.
    const auto status = std::filesystem::symlink_status(*p, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

std::string PersistentFile::debug_text() const {
    if (const auto* p = path()) return "PersistentFile { source: FileSystem(" + base::debug_quoted(p->string()) + ") }";
    return "PersistentFile { source: Embedded(" + base::debug_quoted(file_name()) + ") }";
}

// Compares the text or path, not the shared pointers. The kind check first guarantees that
// b.path() is non-null.
bool operator==(const PersistentFile& a, const PersistentFile& b) {
    if (a.is_file_system() != b.is_file_system()) return false;
    if (const auto* p = a.path()) return *p == *b.path();
    return a.file_name() == b.file_name();
}

}  // namespace tv::appstate
