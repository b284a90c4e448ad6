#pragma once

// Where a document lives: a file on disk, or an embedded resource that has a
// name but no file behind it (the start-up document). Handles are cheap to
// copy; copies share the name or path.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tv::appstate {

struct PersistentFile {
    struct Embedded {
        std::shared_ptr<const std::string> name;
    };
    struct FileSystem {
        std::shared_ptr<const std::filesystem::path> path;
    };
    std::variant<Embedded, FileSystem> source;

    static PersistentFile file_system(std::filesystem::path path);
    static PersistentFile embedded(std::string name);

    bool is_file_system() const { return std::holds_alternative<FileSystem>(source); }
    // The path of a file-system handle; null for an embedded one.
    const std::filesystem::path* path() const;
    // The last path component as text (the embedded name for an embedded
    // handle); empty when the path ends without one.
    std::string file_name() const;
    // Embedded handles always exist; a path exists when the file system
    // reports metadata for it (a dangling link counts as existing: writing
    // there would still replace something).
    bool exists() const;
    // "PersistentFile { source: FileSystem(\"/a/b.tv3\") }", for logs.
    std::string debug_text() const;

    friend bool operator==(const PersistentFile& a, const PersistentFile& b);
};

}  // namespace tv::appstate
