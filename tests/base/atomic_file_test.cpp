#include "base/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace tv::base {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tv-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Nothing but `names` is left in the folder (no temporary files).
    void expect_entries(std::initializer_list<std::string> names) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        EXPECT_EQ(found, std::set<std::string>(names));
    }

    fs::path folder;
};

TEST_F(AtomicFileTest, ALinkIsFollowedOrReplacedAsAsked) {
    struct Case {
        const char* name;
        LinkAtDestination links;
        const char* target_after;  // the linked-to file
        bool still_a_link;
    };
    const Case cases[] = {
        {"follow", LinkAtDestination::Follow, "new", true},
        {"replace", LinkAtDestination::Replace, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(folder / "target", "old");
        fs::create_symlink(folder / "target", folder / "link");
        ASSERT_TRUE(replace_file(folder / "link", "new", c.links));
        EXPECT_EQ(text_of(folder / "target"), c.target_after);
        EXPECT_EQ(text_of(folder / "link"), "new");
        EXPECT_EQ(fs::is_symlink(folder / "link"), c.still_a_link);
        expect_entries({"link", "target"});
        fs::remove(folder / "link");
    }
}

TEST_F(AtomicFileTest, ReplacingKeepsTheOldPermissionsAndANewFileGetsTheUmasks) {
    write_text(folder / "old", "before");
    fs::permissions(folder / "old", fs::perms(0600));
    ASSERT_TRUE(replace_file(folder / "old", "after", LinkAtDestination::Replace));
    EXPECT_EQ(text_of(folder / "old"), "after");
    EXPECT_EQ(mode_of(folder / "old"), 0600U);

    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replace_file(folder / "fresh", "x", LinkAtDestination::Follow));
    ::umask(mask);
    EXPECT_EQ(mode_of(folder / "fresh"), 0644U);
    expect_entries({"old", "fresh"});
}

TEST_F(AtomicFileTest, FailuresLeaveTheDestinationAndNoTemporaryFile) {
    fs::create_directory(folder / "sub");
    for (LinkAtDestination links : {LinkAtDestination::Follow, LinkAtDestination::Replace}) {
        auto over_folder = replace_file(folder / "sub", "x", links);
        ASSERT_FALSE(over_folder);
        EXPECT_EQ(over_folder.error(), EISDIR);
        auto missing_folder = replace_file(folder / "absent" / "file", "x", links);
        ASSERT_FALSE(missing_folder);
        EXPECT_EQ(missing_folder.error(), ENOENT);
    }
    write_text(folder / "kept", "old");
    {
        auto writer = AtomicFileWriter::create(folder / "kept");
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("never committed"));
    }
    EXPECT_EQ(text_of(folder / "kept"), "old");
    expect_entries({"sub", "kept"});
}

}  // namespace
}  // namespace tv::base
