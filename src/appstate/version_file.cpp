// "Save Version": the next free numbered name next to the document's file.
// scene.tv3 -> scene_001.tv3, scene_001.tv3 -> scene_002.tv3 (or the next
// free number above it), scene_v2.tv3 -> scene_v2_001.tv3. Numbers have at
// least three digits; the search gives up once it would pass 999, so a
// name already at 999 gets one try at 1000.

#include <fmt/format.h>

#include "appstate/document_controller.h"

namespace tv::appstate {

namespace {

constexpr int kLastVersion = 999;

struct VersionStart {
    std::string base;
    int first = 1;
};

VersionStart version_start(const std::string& stem) {
    const auto underscore = stem.rfind('_');
    if (underscore != std::string::npos && stem.size() - underscore - 1 == 3) {
        const std::string digits = stem.substr(underscore + 1);
        if (digits.find_first_not_of("0123456789") == std::string::npos) {
            return {stem.substr(0, underscore), std::stoi(digits) + 1};
        }
    }
    return {stem, 1};
}

}  // namespace

std::expected<PersistentFile, document::DocumentError> DocumentController::next_version_file() const {
    const document::DocumentError versioning{document::DocumentErrorKind::FileVersioningError, {}, {}};
    if (!file) return std::unexpected(versioning);
    auto target = save_target(*file);
    if (!target) return std::unexpected(target.error());
    const auto* path = target->path();
    if (!path) return std::unexpected(versioning);
    const auto folder = path->parent_path();
    const std::string name = path->filename().string();
    const auto dot = name.rfind('.');
    if (name.empty() || folder.empty() || dot == std::string::npos || dot == 0) return std::unexpected(versioning);

    const VersionStart start = version_start(name.substr(0, dot));
    for (int n = start.first;; ++n) {
        if (n > start.first && n > kLastVersion) return std::unexpected(versioning);
        auto candidate =
            PersistentFile::file_system(folder / fmt::format("{}_{:03}.{}", start.base, n, document_extension));
        if (!candidate.exists()) return candidate;
    }
}

}  // namespace tv::appstate
