/*
 * Locates the files the program ships with and the per-user configuration folder. find_asset
 * gathers facts about the running process (names, working directory, executable) into an
 * AssetSearch, and find_asset_in does the lookup from that alone: it takes the first candidate
 * folder that exists and joins the name to it. A name missing from that folder is not looked for
 * in later candidates, so the order of the candidates decides which assets win.
 */
#include "shell/internal/assets_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/product.h"

namespace tv::shell {
namespace fs = std::filesystem;

namespace {

constexpr int kAncestorsSearched = 5;

bool is_existing_directory(const fs::path& path) {
    // With an error_code, a candidate that cannot be examined counts as absent and the search goes
    // on; the other overload would throw.
    std::error_code error;
    return fs::is_directory(path, error);
}

// The first existing folder wins, so order matters. With the executable in /opt/app/bin, slug s
// and codename c, the list is /opt/app/bin/s/assets, /opt/app/share/s/assets, then, after any
// working-directory entries, /opt/app/bin/c/assets, /opt/app/c/assets, /opt/c/assets and
// /c/assets.
std::vector<fs::path> candidate_folders(const AssetSearch& search) {
    std::vector<fs::path> candidates;
    std::optional<fs::path> exe_dir;
    if (search.executable && search.executable->has_parent_path()) exe_dir = search.executable->parent_path();

    if (exe_dir) {
        candidates.push_back(*exe_dir / search.slug / "assets");
        if (exe_dir->filename() == "MacOS") {
            candidates.push_back(exe_dir->parent_path() / "Resources" / search.slug / "assets");
        }
        candidates.push_back(exe_dir->parent_path() / "share" / search.slug / "assets");
    }
    if (search.search_working_dir && search.working_dir) {
        const fs::path& cwd = *search.working_dir;
        candidates.push_back(cwd / search.slug / "assets");
        candidates.push_back(cwd / search.codename / "assets");
        if (cwd.has_parent_path() && cwd.parent_path() != cwd) {
            candidates.push_back(cwd.parent_path() / "assets");
            candidates.push_back(cwd.parent_path() / search.codename / "assets");
        }
    }
    if (exe_dir) {
        candidates.push_back(*exe_dir / search.codename / "assets");
        fs::path ancestor = *exe_dir;
        for (int i = 0; i < kAncestorsSearched; ++i) {
            // The root is its own parent, so the climb ends there even when fewer than five steps
            // were taken.
            if (!ancestor.has_parent_path() || ancestor.parent_path() == ancestor) break;
            ancestor = ancestor.parent_path();
            candidates.push_back(ancestor / search.codename / "assets");
        }
    }
    return candidates;
}

bool ends_in_plain_name(std::string_view relative) {
    const fs::path name = fs::path(relative).filename();
    return !name.empty() && name != "." && name != "..";
}

// A name that stays inside the assets folder: joining an absolute path
// would replace the folder, and ".." would climb out of it.
bool stays_inside(std::string_view relative) {
    const fs::path path(relative);
    if (path.is_absolute() || path.has_root_path()) return false;
    // Whole components are compared: "a/../b" is refused, while "a..b" is an ordinary name and
    // passes.
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

std::optional<fs::path> executable_path() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

// A run from the build tree: the executable sits below the folder that this
// build was configured in.
bool is_build_tree_run(const std::optional<fs::path>& executable) {
    if (!executable) return false;
    std::error_code error;
    const fs::path build_dir = fs::weakly_canonical(TV_BUILD_TREE_DIR, error);
    if (error) return false;
    const fs::path exe = fs::weakly_canonical(*executable, error);
    if (error) return false;
    // Compares component by component, so with the build in /src/build an executable in
    // /src/build/bin matches and one in /src/build2 does not. The four-iterator form also stops at
    // the end of the shorter path.
    const auto [build_end, exe_end] = std::mismatch(build_dir.begin(), build_dir.end(), exe.begin(), exe.end());
    return build_end == build_dir.end();
}

}  // namespace

std::optional<fs::path> find_assets_folder(const AssetSearch& search) {
    if (!search.working_dir) return std::nullopt;
    for (const fs::path& candidate : candidate_folders(search)) {
        if (is_existing_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_asset_in(const AssetSearch& search, std::string_view relative) {
    if (!stays_inside(relative)) return std::nullopt;
    const std::optional<fs::path> folder = find_assets_folder(search);
    if (!folder) return std::nullopt;
    fs::path joined = *folder / fs::path(relative);
    std::error_code error;
    const fs::file_status status = fs::status(joined, error);
    if (error || !fs::exists(status)) return std::nullopt;
    // Turns away names such as "icons/" or "icons/.", which can exist on disk but do not end in a
    // name of their own.
    if (!ends_in_plain_name(relative)) return std::nullopt;
    return joined;
}

std::optional<fs::path> find_asset(std::string_view relative) {
    const base::Product& product = base::product();
    AssetSearch search;
    search.slug = base::product_slug();
    search.codename = std::string(product.codename);
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (!error) search.working_dir = std::move(cwd);
    search.executable = executable_path();
    // The working directory adds candidates only for a run from the build tree; an installed
    // program does not pick up assets from whichever folder it was started in.
    search.search_working_dir = is_build_tree_run(search.executable);
    return find_asset_in(search, relative);
}

std::optional<fs::path> config_dir_from(const char* xdg_config_home, const char* home, std::string_view slug) {
    const std::string identifier = std::string(kMakerQualifier) + "." + std::string(slug);
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return fs::path(xdg_config_home) / identifier;
    if (home == nullptr || home[0] == '\0') return std::nullopt;
    return fs::path(home) / ".config" / identifier;
}

std::optional<fs::path> config_dir() {
    const char* home = std::getenv("HOME");
    // Declared outside the block because `home` may point into it until the final call; pw_dir
    // itself points into `buffer`, which is gone by then.
    std::string home_from_passwd;
    if (home == nullptr || home[0] == '\0') {
        passwd entry{};
        passwd* result = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
            result->pw_dir != nullptr) {
            home_from_passwd = result->pw_dir;
            home = home_from_passwd.c_str();
        }
    }
    return config_dir_from(std::getenv("XDG_CONFIG_HOME"), home, base::product_slug());
}

}  // namespace tv::shell
