/*
 * Builds small folder trees in a temporary folder and checks which assets folder
 * find_assets_folder picks, which names find_asset_in accepts inside it, and where config_dir_from
 * puts the settings. Most tests create several candidates at once, so the result shows their rank
 * and not just that one was found. The search gets its executable and working folder as plain
 * values, so no test depends on where the test program itself lies.
 */
#include "shell/internal/assets_folder.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tv::shell {
namespace {
namespace fs = std::filesystem;

// A temporary tree removed at the end of the test.
class AssetsFolderTest : public testing::Test {
protected:
    // Creates missing parents as well, and returns the full path so a test can compare it with the
    // search result.
    fs::path dir(const fs::path& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    // Parents are created first because ofstream does not make folders and would fail without an
    // error here.
    void file(const fs::path& relative) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }
    // Both paths are taken relative to the temporary root. The executable named here is never
    // created; its folder is what the tests lay out.
    AssetSearch search(const fs::path& executable, const fs::path& working_dir, bool search_working_dir = true) {
        return AssetSearch{.working_dir = root_ / working_dir,
                           .executable = root_ / executable,
                           .slug = "tavrilo-pro",
                           .codename = "velkaro",
                           .search_working_dir = search_working_dir};
    }

    // Must stay above root_: members are initialized in this order, and root_ takes its path from
    // here.
    tv::test_support::TempFolder folder_;
    const fs::path root_ = folder_.path();
};

TEST_F(AssetsFolderTest, BundleResourcesComeBeforeTheWorkingFolder) {
    // The executable lies in Contents/MacOS, and the resources are found one level up and then
    // down in Contents/Resources. The folder under cwd would match too and has to lose.
    dir("X.app/Contents/MacOS");
    const fs::path resources = dir("X.app/Contents/Resources/tavrilo-pro/assets");
    dir("cwd/tavrilo-pro/assets");
    EXPECT_EQ(find_assets_folder(search("X.app/Contents/MacOS/prog", "cwd")), resources);
}

TEST_F(AssetsFolderTest, InstallationShareFolder) {
    dir("opt/p/bin");
    const fs::path share = dir("opt/p/share/tavrilo-pro/assets");
    dir("cwd/tavrilo-pro/assets");
    EXPECT_EQ(find_assets_folder(search("opt/p/bin/prog", "cwd")), share);
}

TEST_F(AssetsFolderTest, ExecutableFolderComesFirst) {
    // With both present, the folder next to the executable beats ../share, and no working folder
    // is needed.
    const fs::path beside = dir("bin/tavrilo-pro/assets");
    dir("share/tavrilo-pro/assets");
    EXPECT_EQ(find_assets_folder(search("bin/prog", "cwd")), beside);
}

TEST_F(AssetsFolderTest, WorkingFolderCandidatesInOrder) {
    dir("bin");
    dir("w/cwd");
    struct Row {
        const char* name;
        const char* folder;
    };
    // Each row adds one folder that outranks the folders of the rows after it.
    const Row rows[] = {
        {"parent codename", "w/velkaro/assets"},
        {"parent assets", "w/assets"},
        {"working codename", "w/cwd/velkaro/assets"},
        {"working slug", "w/cwd/tavrilo-pro/assets"},
    };
    // The folders pile up over the passes, so the rows must run from lowest rank to highest. In
    // reverse order, the second pass would still find the folder of the first.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path added = dir(row.folder);
        EXPECT_EQ(find_assets_folder(search("bin/prog", "w/cwd")), added);
    }
}

TEST_F(AssetsFolderTest, InstalledRunIgnoresTheWorkingFolder) {
    dir("x/bin");
    dir("w/cwd/tavrilo-pro/assets");
    dir("w/cwd/velkaro/assets");
    dir("w/assets");
    dir("w/velkaro/assets");
    // All four working folder candidates exist, so it is the flag that makes the search come back
    // empty.
    EXPECT_EQ(find_assets_folder(search("x/bin/prog", "w/cwd", /*search_working_dir=*/false)), std::nullopt);
}

TEST_F(AssetsFolderTest, AncestorsUpToFiveLevels) {
    dir("repo/a/b/c/d/e/f");
    // Counted from the executable's folder e: d is one level up, c two and b three.
    const fs::path three_up = root_ / "repo/a/b/velkaro/assets";
    dir("repo/a/b/velkaro/assets");
    EXPECT_EQ(find_assets_folder(search("repo/a/b/c/d/e/prog", "cwd", false)), three_up);
    // Removes the nearer match, which would otherwise hide the one placed in repo.
    fs::remove_all(three_up.parent_path());
    // Six levels above the executable folder is too far.
    dir("repo/velkaro/assets");
    EXPECT_EQ(find_assets_folder(search("repo/a/b/c/d/e/f/prog", "cwd", false)), std::nullopt);
    // From e, repo is exactly five levels up (d, c, b, a, repo) and still found; from f it is the
    // sixth and is not.
    EXPECT_EQ(find_assets_folder(search("repo/a/b/c/d/e/prog", "cwd", false)), root_ / "repo/velkaro/assets");
}

TEST_F(AssetsFolderTest, RegularFileNamedAssetsIsPassedOver) {
    dir("bin");
    // A file sits where the first candidate folder would be. The search goes on to the next
    // candidate instead of stopping.
    file("bin/tavrilo-pro/assets");
    const fs::path share = dir("share/tavrilo-pro/assets");
    EXPECT_EQ(find_assets_folder(search("bin/prog", "cwd")), share);
}

TEST_F(AssetsFolderTest, FindAssetNeedsAnExistingPlainName) {
    dir("bin/tavrilo-pro/assets/tutorial/inference");
    file("bin/tavrilo-pro/assets/startup.tv3");
    const AssetSearch s = search("bin/prog", "cwd");
    EXPECT_EQ(find_asset_in(s, "startup.tv3"), root_ / "bin/tavrilo-pro/assets/startup.tv3");
    EXPECT_EQ(find_asset_in(s, "tutorial/inference/index.html"), std::nullopt);
    EXPECT_EQ(find_asset_in(s, ""), std::nullopt);
    // This path leads back to the assets folder, which exists, so existence alone is not enough. A
    // name ending in a dot part is turned down, as is the empty name.
    EXPECT_EQ(find_asset_in(s, "tutorial/.."), std::nullopt);
    EXPECT_EQ(find_asset_in(s, "tutorial/."), std::nullopt);
}

TEST_F(AssetsFolderTest, NamesThatLeaveTheFolderFindNothing) {
    dir("bin/tavrilo-pro/assets/tutorial");
    file("bin/tavrilo-pro/secret.txt");
    file("outside.txt");
    const AssetSearch s = search("bin/prog", "cwd");
    // Each name in the list leads to a file that exists: four ".." from tutorial reach the root,
    // where outside.txt lies. Finding nothing is therefore due to the form of the name and not to
    // a missing file.
    const std::string absolute = (root_ / "outside.txt").string();
    for (const std::string& name : {absolute, std::string("../secret.txt"), std::string("tutorial/../../secret.txt"),
                                    std::string("tutorial/../../../../outside.txt")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_asset_in(s, name), std::nullopt);
    }
}

TEST_F(AssetsFolderTest, NoWorkingFolderFindsNothing) {
    dir("bin/tavrilo-pro/assets");
    AssetSearch s = search("bin/prog", "cwd");
    // Even the folder beside the executable, which would match, is not returned once the working
    // folder is unknown.
    s.working_dir.reset();
    EXPECT_EQ(find_assets_folder(s), std::nullopt);
}

TEST(ConfigDir, FollowsXdgRules) {
    // The arguments are the XDG folder, the home folder and the slug. An absolute XDG folder wins;
    // a null, empty or relative one falls back to .config under home. Without a usable home there
    // is no result.
    EXPECT_EQ(config_dir_from("/x/config", "/home/u", "tavrilo-pro"), fs::path("/x/config/org.tavrilo.tavrilo-pro"));
    EXPECT_EQ(config_dir_from(nullptr, "/home/u", "tavrilo-pro"), fs::path("/home/u/.config/org.tavrilo.tavrilo-pro"));
    EXPECT_EQ(config_dir_from("relative", "/home/u", "s"), fs::path("/home/u/.config/org.tavrilo.s"));
    EXPECT_EQ(config_dir_from("", "/home/u", "s"), fs::path("/home/u/.config/org.tavrilo.s"));
    EXPECT_EQ(config_dir_from(nullptr, nullptr, "s"), std::nullopt);
    EXPECT_EQ(config_dir_from(nullptr, "", "s"), std::nullopt);
}

}  // namespace
}  // namespace tv::shell
