/*
 * Checks the life of private temporary folders whose names record the process that made them. A
 * PrivateFolder removes its folder when the last owner goes, and a sweep clears folders left by
 * processes that have ended. Each test works in its own scratch tree, where a file outside the
 * swept folder shows whether removal ever followed a link. Names are built from a prefix, the
 * maker's stamp and a six-character suffix, and the sweep relies on all three.
 */
#include "base/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_test_support.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tv::base {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "tavrilo-history";

using test_files::ended_pid;
using test_files::read_text;
using test_files::write_text;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class PrivateFolderTest : public ::testing::Test {
protected:
    PrivateFolderTest() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string,
        // and afterwards it holds the real path.
        std::string pattern = (temporary_folder() / "tv-private-folder-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
        parent = root / "tmp";
        outside = root / "outside";
        fs::create_directory(parent);
        fs::create_directory(outside);
        write_text(outside / "precious", "keep me");
    }
    ~PrivateFolderTest() override {
        // The error_code overload reports file system errors without throwing, as an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A folder as a store leaves it: entry folders with files, and a link
    // out to someone's file that removal must not follow.
    void fill(const fs::path& folder) {
        fs::create_directories(folder / "entry" / "deeper");
        write_text(folder / "entry" / "model", "m");
        write_text(folder / "entry" / "deeper" / "x", "x");
        fs::create_directory_symlink(outside, folder / "entry" / "out");
        fs::create_symlink(outside / "precious", folder / "link");
    }

    fs::path root;
    fs::path parent;
    fs::path outside;
};

TEST_F(PrivateFolderTest, TheSweepRemovesOnlyOwnFoldersOfEndedProcesses) {
    const ProcessStamp self = this_process_stamp();
    ASSERT_GT(self.start_ticks, 0u) << "no /proc/self/stat";
    // The three stamps each differ from the running process in a way the sweep must judge. With
    // another pid that has ended, the maker is gone. With our pid but another start time, the
    // maker is gone too, since the pid now belongs to a later process. With a foreign pid
    // namespace, the pid says nothing here, so the folder stays.
    ProcessStamp ended = self;
    ended.pid = ended_pid();
    ProcessStamp reused = self;  // our id, but another process had it before
    reused.start_ticks = self.start_ticks + 1;
    ProcessStamp elsewhere = ended;  // an id of another pid namespace
    elsewhere.pid_namespace = self.pid_namespace + 1;
    const std::string dead = private_folder_stem(kPrefix, ended);

    struct Row {
        std::string name;
        bool removed;
    };
    // After the stem the sweep accepts exactly six letters or digits: "a1B2c" has five, "a1B2c3d"
    // has seven and "a1-2c3" holds a hyphen, so all three stay. The prefix must match from the
    // first character, which rules out the leading x.
    const std::vector<Row> folders = {
        {dead + "a1B2c3", true},
        {private_folder_stem(kPrefix, reused) + "Zz9Zz9", true},
        {private_folder_stem(kPrefix, self) + "live00", false},
        {private_folder_stem(kPrefix, elsewhere) + "other0", false},
        {"tavrilo-history-a1B2c3", false},  // no maker in the name
        {dead + "a1B2c", false},
        {dead + "a1B2c3d", false},
        {dead + "a1-2c3", false},
        {private_folder_stem("tavrilo-export", ended) + "a1B2c3", false},
        {"x" + dead + "a1B2c3", false},
    };
    for (const Row& row : folders) fill(parent / row.name);
    // Not folders: a link to a folder elsewhere and a plain file, both under
    // names of an ended process.
    fs::create_directory_symlink(outside, parent / (dead + "link00"));
    write_text(parent / (dead + "file00"), "f");
    // Someone else's folder (only root can make one).
    std::optional<std::string> foreign;
    if (::geteuid() == 0) {
        // The suffix has six letters, so the name itself would qualify and only the owner keeps
        // this folder.
        foreign = dead + "nobody";
        fs::create_directory(parent / *foreign);
        ASSERT_EQ(::chown((parent / *foreign).c_str(), 65534, 65534), 0);
    }

    // The two are the folders of the ended pid and of the reused pid.
    EXPECT_EQ(sweep_ended_private_folders(parent, kPrefix), 2u);

    std::set<std::string> kept = {dead + "link00", dead + "file00"};
    for (const Row& row : folders) {
        if (!row.removed) kept.insert(row.name);
    }
    if (foreign) kept.insert(*foreign);
    // Comparing the whole listing catches a folder removed by mistake as well as one left behind.
    EXPECT_EQ(names_in(parent), kept);
    EXPECT_EQ(names_in(outside), std::set<std::string>{"precious"});
    EXPECT_EQ(read_text(outside / "precious"), "keep me");
    EXPECT_EQ(read_text(parent / (dead + "file00")), "f");
}

TEST_F(PrivateFolderTest, AFolderIsPrivateNamedForItsMakerAndGoesWithItsOwner) {
    fs::path made_path;
    {
        ::setenv("TMPDIR", parent.c_str(), 1);
        // make reads TMPDIR, so the variable has to be set before this call and can be dropped
        // right after it.
        auto made = PrivateFolder::make(kPrefix);
        ::unsetenv("TMPDIR");
        ASSERT_TRUE(made.has_value());
        made_path = made->path();
        EXPECT_EQ(made_path.parent_path(), parent);
        const std::string name = made_path.filename().string();
        const std::string stem = private_folder_stem(kPrefix, this_process_stamp());
        EXPECT_TRUE(name.starts_with(stem)) << name;
        EXPECT_EQ(name.size(), stem.size() + 6);
        struct stat st {};
        // lstat looks at the entry itself, so a link to a private directory couldn't pass for one.
        ASSERT_EQ(::lstat(made_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        fill(made_path);

        // Moved on, it is removed once, by the last owner.
        PrivateFolder moved = std::move(*made);
        // Destroys the moved-from object while the new owner is alive; the folder must survive
        // this and go only when moved leaves the block.
        made = std::unexpected(0);
        EXPECT_TRUE(fs::exists(made_path / "entry" / "model"));
        // The live maker's folder survives a sweep.
        EXPECT_EQ(sweep_ended_private_folders(parent, kPrefix), 0u);
        EXPECT_TRUE(fs::exists(made_path));
    }
    EXPECT_FALSE(fs::exists(made_path));
    EXPECT_EQ(read_text(outside / "precious"), "keep me");
}

TEST_F(PrivateFolderTest, AForkedChildThatEndsLeavesItsParentsFolder) {
    ::setenv("TMPDIR", parent.c_str(), 1);
    auto made = PrivateFolder::make(kPrefix);
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(made.has_value());
    const fs::path path = made->path();
    // The inner braces matter: std::exit doesn't destroy local objects, so the copy has to go out
    // of scope first for its destructor to run in the child. The move changes only the child's
    // memory, and the parent still owns the folder.
    EXPECT_EXIT(
        {
            { PrivateFolder child_copy = std::move(*made); }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(PrivateFolderTest, RemovalTakesNeitherALinkNorWhatItNames) {
    const fs::path link = parent / "link";
    fs::create_directory_symlink(outside, link);
    // Given a link as the folder itself, removal leaves the link in place as well as its target.
    remove_private_folder(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(outside / "precious"), "keep me");

    const fs::path folder = parent / "folder";
    fs::create_directory(folder);
    fill(folder);
    // Here the links lie inside the folder: they go with it, but what they point to stays.
    remove_private_folder(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(names_in(outside), std::set<std::string>{"precious"});
}

}  // namespace
}  // namespace tv::base
