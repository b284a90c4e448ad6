#include "base/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_test_support.h"
#include "base/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace tv::base {
namespace {

namespace fs = std::filesystem;

using test_files::ended_pid;
using test_files::read_text;
using test_files::write_text;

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
        EXPECT_EQ(read_text(folder / "target"), c.target_after);
        EXPECT_EQ(read_text(folder / "link"), "new");
        EXPECT_EQ(fs::is_symlink(folder / "link"), c.still_a_link);
        expect_entries({"link", "target"});
        fs::remove(folder / "link");
    }
}

TEST_F(AtomicFileTest, ReplacingKeepsTheOldPermissionsAndANewFileGetsTheUmasks) {
    write_text(folder / "old", "before");
    fs::permissions(folder / "old", fs::perms(0600));
    ASSERT_TRUE(replace_file(folder / "old", "after", LinkAtDestination::Replace));
    EXPECT_EQ(read_text(folder / "old"), "after");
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
    EXPECT_EQ(read_text(folder / "kept"), "old");
    expect_entries({"sub", "kept"});
}

// The temporary name stays within the 255-byte limit however long the
// name is, cutting it between UTF-8 sequences.
TEST_F(AtomicFileTest, LongNamesSave) {
    std::string kanji;
    while (kanji.size() + 3 <= 250) kanji += "\xE6\x97\xA5";
    for (const std::string& name : {std::string(250, 'a') + ".tv3", std::string(255, 'b'), kanji + ".tv3"}) {
        SCOPED_TRACE(name.size());
        {
            auto writer = AtomicFileWriter::create(folder / name);
            ASSERT_TRUE(writer) << writer.error();
            const std::string temporary = writer->temporary_path().filename().string();
            EXPECT_LE(temporary.size(), 255u);
            // No UTF-8 sequence cut in half: the name's own bytes end on a
            // whole character.
            const std::size_t at = temporary.rfind(".tavrilo-partial-");
            ASSERT_NE(at, std::string::npos);
            EXPECT_TRUE(name.starts_with(temporary.substr(1, at - 1)));
            EXPECT_EQ((at - 1) % (name == kanji + ".tv3" ? 3 : 1), 0u);
        }
        ASSERT_TRUE(replace_file(folder / name, "saved", LinkAtDestination::Follow));
        EXPECT_EQ(read_text(folder / name), "saved");
        expect_entries({name});
        fs::remove(folder / name);
    }
}

// Partial files that a killed save left are removed when the document is
// saved again: those of ended processes only, and only those of that name.
TEST_F(AtomicFileTest, PartialFilesOfEndedProcessesGoWhenSavedAgain) {
    const ProcessStamp self = this_process_stamp();
    ProcessStamp ended = self;
    ended.pid = ended_pid();
    const std::string long_name(250, 'c');
    const auto partial = [](const std::string& name, const ProcessStamp& stamp, const char* tail = "k3x9q0") {
        std::string head = "." + name + ".";
        const std::string rest = private_folder_stem("tavrilo-partial", stamp) + tail;
        if (head.size() + rest.size() > 255) head = head.substr(0, 255 - rest.size() - 1) + ".";
        return head + rest;
    };
    struct Row {
        std::string file;
        bool removed;
    };
    const Row rows[] = {
        {partial("doc.tv3", ended), true},
        {partial(long_name, ended), true},
        {partial("doc.tv3", self), false},         // a save of this live process
        {partial("other.tv3", ended), false},      // another document's
        {partial("doc.tv3x", ended), false},       // a longer name is not a cut one
        {".doc.tv3.tavrilo-partial-x", false},     // no process stamp
        {"doc.tv3.tavrilo-partial-1-2-3-abcdef", false},  // not hidden
    };
    for (const Row& row : rows) write_text(folder / row.file, std::string(1000, 'p'));
    // A link of that name is never followed nor removed.
    write_text(folder / "elsewhere", "kept");
    const std::string link = partial("doc.tv3", ended, "link00");
    fs::create_symlink(folder / "elsewhere", folder / link);
    ASSERT_TRUE(replace_file(folder / "doc.tv3", "saved", LinkAtDestination::Follow));
    ASSERT_TRUE(replace_file(folder / long_name, "saved", LinkAtDestination::Follow));
    for (const Row& row : rows) EXPECT_EQ(fs::exists(folder / row.file), !row.removed) << row.file;
    EXPECT_TRUE(fs::is_symlink(folder / link));
    EXPECT_EQ(read_text(folder / "elsewhere"), "kept");
    EXPECT_EQ(read_text(folder / "doc.tv3"), "saved");
}

}  // namespace
}  // namespace tv::base
