#pragma once

// Where loose files shipped with the program live (the start-up model, the
// tutorial site), and the per-user configuration folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::shell {

// The reverse-domain qualifier that heads the configuration folder's name.
inline constexpr std::string_view kMakerQualifier = "org.tavrilo";

// What the assets-folder search looks at. Filled from the running process
// by find_asset(); tests fill it with temporary trees.
struct AssetSearch {
    std::optional<std::filesystem::path> working_dir;
    std::optional<std::filesystem::path> executable;  // as the system reports it
    std::string slug;                                 // product_slug()
    std::string codename;                             // Product::codename
    // Only a run from the build tree may look in and above the working
    // folder: an installed program must not load a start-up model or a web
    // page that someone planted in whatever folder it was started from.
    bool search_working_dir = false;
};

// The first existing directory among the candidate places, in order.
std::optional<std::filesystem::path> find_assets_folder(const AssetSearch& search);

// The assets folder joined with `relative` ("tutorial/inference/index.html"),
// when that path exists and ends in a plain name. Nothing for an absolute
// name or one with a ".." part.
std::optional<std::filesystem::path> find_asset_in(const AssetSearch& search, std::string_view relative);

// find_asset_in for the running process. Nothing is cached: the file system
// is consulted on every call.
std::optional<std::filesystem::path> find_asset(std::string_view relative);

// The per-user configuration folder: the XDG configuration home (or
// ~/.config) / "<qualifier>.<slug>". Nothing when there is no home folder.
std::optional<std::filesystem::path> config_dir();

// config_dir with the environment given: `xdg_config_home` and `home` may be
// null (unset).
std::optional<std::filesystem::path> config_dir_from(const char* xdg_config_home, const char* home,
                                                     std::string_view slug);

}  // namespace tv::shell
