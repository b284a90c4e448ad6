#include "settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "support/temp_folder.h"

namespace tv::settings {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempFolder;

void write_text(const fs::path& path, std::string_view text) {
    test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string default_text() { return settings_text(Settings::defaults()); }

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A store that reports to its own notification list, with a text that
// shows what it was given.
struct ReportingStore {
    base::Notifications notifications;
    SettingsStore store;

    explicit ReportingStore(const std::optional<fs::path>& folder) {
        store.set_failure_report(notifications,
                                 [](std::string_view reason) { return "not saved: " + std::string(reason); });
        store.set_notice_text(
            [](std::string_view key, std::string_view value) { return std::string(key) + ": " + std::string(value); });
        store.set_load_failure_text([](const LoadFailure& failure) {
            return fmt::format("load_failed: {} line {} kept {}", failure.file.string(),
                               failure.line ? std::to_string(*failure.line) : "-",
                               failure.kept ? failure.kept->string() : "-");
        });
        store.open(folder);
    }
    void change_language(UiLanguage language) {
        (*store.settings().try_borrow_mut())->system.language.value = language;
    }
    UiLanguage language() const { return (*store.settings().try_borrow())->system.language.value; }
    std::size_t failure_count() const { return notifications.snapshot().size(); }
};

// Permission faults cannot be staged for root, who may read and write
// anything: as root, the body runs in a child process with the identity of
// "nobody", which owns `folder`. The body's expectations decide the child's
// exit status.
template <class Body>
void as_unprivileged(const fs::path& folder, Body body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr uid_t kNobody = 65534;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                (void)::lchown(entry.path().c_str(), kNobody, kNobody);
            }
            if (::chown(folder.c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                std::_Exit(2);
            }
            body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Start-up --------------------------------------------------------------------

TEST(SettingsStartup, FreshInstallCreatesThePrivateFolderAndTheDefaultFile) {
    TempFolder temp;
    const fs::path folder = temp / "config" / "tavrilo";
    ReportingStore s(folder);
    EXPECT_EQ(s.store.file(), folder / "settings.toml");
    EXPECT_EQ(read_text(folder / "settings.toml"), default_text());
    EXPECT_EQ(mode_of(temp / "config"), 0700U);
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_EQ(s.failure_count(), 0U);
    // Only the file: no temporary left behind.
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "settings.toml");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(SettingsStartup, AcceptedFileReplacesTheDefaultsAndStaysAsItIs) {
    TempFolder temp;
    const std::string text =
        "# mine\n[system]\nlanguage = \"Japanese\"\n[theme]\n[camera_control]\n[interface]\n[tool]\n";
    write_text(temp / "settings.toml", text);
    ReportingStore s(temp.path());
    EXPECT_EQ(s.language(), UiLanguage::Japanese);
    EXPECT_EQ(read_text(temp / "settings.toml"), text);
    EXPECT_FALSE(s.store.has_pending_backup());
}

TEST(SettingsStartup, WithoutAFolderSettingsStayInMemory) {
    ReportingStore s(std::nullopt);
    EXPECT_FALSE(s.store.file());
    auto stored = s.store.store();
    ASSERT_FALSE(stored);
    EXPECT_EQ(message(stored.error()), "No file configured");
    EXPECT_EQ(s.failure_count(), 1U);
}

// ---- A file that does not load is the user's data -------------------------------

// A text that does not load resets every preference: it is kept aside at
// once (the file itself untouched), and a failure notification names the
// file, the line of a syntax error and the copy.
TEST(SettingsStartup, DamagedFileIsKeptAsBackupAndTheUserIsTold) {
    struct Row {
        std::string_view name;
        std::string damaged;
        std::vector<std::string> taken;  // backup names already in use
        std::string backup;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"syntax error", "[system]\nlanguage = \"Japanese\"\n[theme\n", {}, "settings.toml.bak", "3"},
        {"not UTF-8", "\xff\xfe[system]", {}, "settings.toml.bak", "1"},
        {"backup names taken", "[system", {"settings.toml.bak", "settings.toml.bak.1"}, "settings.toml.bak.2", "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder temp;
        write_text(temp / "settings.toml", row.damaged);
        for (const std::string& name : row.taken) write_text(temp / name, "older backup");
        ReportingStore s(temp.path());
        EXPECT_EQ(s.language(), UiLanguage::System);
        EXPECT_EQ(read_text(temp / "settings.toml"), row.damaged);  // start-up writes nothing over it
        EXPECT_EQ(read_text(temp / row.backup), row.damaged);
        EXPECT_FALSE(s.store.has_pending_backup());
        const auto posted = s.notifications.snapshot();
        ASSERT_EQ(posted.size(), 1U);
        EXPECT_EQ(posted[0].kind, base::NotificationKind::Failure);
        EXPECT_EQ(posted[0].text, fmt::format("load_failed: {} line {} kept {}", (temp / "settings.toml").string(),
                                              row.line, (temp / row.backup).string()));

        s.change_language(UiLanguage::Chinese);
        ASSERT_TRUE(s.store.store());
        EXPECT_EQ(read_text(temp / row.backup), row.damaged);
        for (const std::string& name : row.taken) EXPECT_EQ(read_text(temp / name), "older backup");
        EXPECT_NE(read_text(temp / "settings.toml").find("language = \"Chinese\""), std::string::npos);

        // Once kept, later stores make no more copies.
        ASSERT_TRUE(s.store.store());
        EXPECT_EQ(temp.entries().size(), row.taken.size() + 2);
    }
}

// A link in place of the file is read, then replaced by a file of its own
// on the first store: nothing outside the folder is written, and the user
// is told.
// One refused value costs its field alone: the others load, the user is
// told which field fell back, and the file is kept aside before the first
// store writes the default in its place.
TEST(SettingsStartup, ARefusedValueCostsOnlyItsField) {
    TempFolder temp;
    const std::string text =
        "[system]\nlanguage = \"Japanese\"\n[theme]\n[camera_control]\ntouch_inertia = 1\n[interface]\n[tool]\n";
    write_text(temp / "settings.toml", text);
    ReportingStore s(temp.path());
    EXPECT_EQ(s.language(), UiLanguage::Japanese);
    const auto posted = s.notifications.snapshot();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].text, "settings.notifications.field_default: camera_control.touch_inertia");
    EXPECT_EQ(posted[0].kind, base::NotificationKind::Info);
    EXPECT_TRUE(s.store.has_pending_backup());
    ASSERT_TRUE(s.store.store());
    EXPECT_EQ(read_text(temp / "settings.toml.bak"), text);
    EXPECT_NE(read_text(temp / "settings.toml").find("language = \"Japanese\""), std::string::npos);
}

TEST(SettingsStartup, ALinkedFileIsReplacedNotWrittenThrough) {
    TempFolder config;
    TempFolder elsewhere;
    const std::string outside = "[system]\nlanguage = \"Japanese\"\n[theme]\n[camera_control]\n[interface]\n[tool]\n";
    write_text(elsewhere / "shared.toml", outside);
    fs::create_symlink(elsewhere / "shared.toml", config / "settings.toml");
    ReportingStore s(config.path());
    EXPECT_EQ(s.language(), UiLanguage::Japanese);

    s.change_language(UiLanguage::Chinese);
    ASSERT_TRUE(s.store.store());
    EXPECT_EQ(read_text(elsewhere / "shared.toml"), outside);
    EXPECT_FALSE(fs::is_symlink(config / "settings.toml"));
    EXPECT_NE(read_text(config / "settings.toml").find("language = \"Chinese\""), std::string::npos);
    const auto posted = s.notifications.snapshot();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].text, "settings.notifications.link_replaced: " + (elsewhere / "shared.toml").string());
    EXPECT_EQ(posted[0].kind, base::NotificationKind::Info);

    // Later stores write the file, with nothing more to say.
    ASSERT_TRUE(s.store.store());
    EXPECT_EQ(s.notifications.snapshot().size(), 1U);
    EXPECT_EQ(config.entries().size(), 1U);
}

TEST(SettingsStartup, FolderInPlaceOfTheFileIsNeitherReadNorReplaced) {
    TempFolder temp;
    fs::create_directory(temp / "settings.toml");
    ReportingStore s(temp.path());
    EXPECT_EQ(s.language(), UiLanguage::System);
    auto stored = s.store.store();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().error_number, EISDIR);
    EXPECT_TRUE(fs::is_directory(temp / "settings.toml"));
    EXPECT_EQ(temp.entries().size(), 1U);
}

// A FIFO in the file's place has no writer: start-up neither waits for one
// nor replaces it, and runs on the defaults.
TEST(SettingsStartup, FifoInPlaceOfTheFileIsNeitherWaitedForNorReplaced) {
    TempFolder temp;
    const fs::path fifo = temp / "settings.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto opened = std::async(std::launch::async, [&] {
        auto s = std::make_unique<ReportingStore>(temp.path());
        return s->language();
    });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Free the blocked open so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "opening the settings waited for a writer of the FIFO";
    }
    EXPECT_EQ(opened.get(), UiLanguage::System);
    ReportingStore s(temp.path());
    auto stored = s.store.store();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().error_number, EISDIR);
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(temp.entries().size(), 1U);
}

// Only a file that does not exist is written at start-up: a file that
// cannot be looked at may still be there.
TEST(SettingsStartup, DefaultsAreWrittenOnlyForAMissingFile) {
    TempFolder temp;
    // ENOTDIR: the folder's place holds a regular file.
    write_text(temp / "blocker", "not a folder");
    ReportingStore blocked(temp / "blocker");
    EXPECT_EQ(read_text(temp / "blocker"), "not a folder");
    EXPECT_EQ(blocked.failure_count(), 0U);

    // EACCES: the folder may not be searched.
    const fs::path locked = temp / "locked";
    fs::create_directory(locked);
    write_text(locked / "settings.toml", "[system]\nlanguage = \"English\"\n");
    as_unprivileged(temp.path(), [&] {
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        ReportingStore s(locked);
        EXPECT_EQ(s.language(), UiLanguage::System);
        EXPECT_TRUE(s.store.has_pending_backup());
        auto stored = s.store.store();  // may not look at the file, so may not replace it
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().error_number, EACCES);
        ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
        EXPECT_EQ(read_text(locked / "settings.toml"), "[system]\nlanguage = \"English\"\n");
    });
}

// ---- Storing ---------------------------------------------------------------------

TEST(SettingsStore, ReplacesTheFileByRenaming) {
    TempFolder temp;
    ReportingStore s(temp.path());
    const ino_t before = inode_of(temp / "settings.toml");
    s.change_language(UiLanguage::English);
    ASSERT_TRUE(s.store.store());
    EXPECT_NE(inode_of(temp / "settings.toml"), before);
    EXPECT_NE(read_text(temp / "settings.toml").find("language = \"English\"\n"), std::string::npos);
    EXPECT_EQ(temp.entries(), std::vector<std::string>{"settings.toml"});
}

TEST(SettingsStore, FailedWriteLeavesTheOldFileWhole) {
    TempFolder temp;
    const fs::path folder = temp / "config";
    {
        ReportingStore first(folder);
        ASSERT_TRUE(fs::exists(folder / "settings.toml"));
    }
    as_unprivileged(temp.path(), [&] {
        ReportingStore s(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        s.change_language(UiLanguage::Japanese);
        auto stored = s.store.store();
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().error_number, EACCES);
        EXPECT_EQ(s.language(), UiLanguage::Japanese);  // memory keeps the change
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        EXPECT_EQ(read_text(folder / "settings.toml"), default_text());
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    });
}

TEST(SettingsStore, FailuresAreReportedOncePerRun) {
    TempFolder temp;
    ReportingStore s(temp.path());
    ASSERT_EQ(s.failure_count(), 0U);
    // The folder gone and a file in its place: every store fails.
    fs::remove_all(temp.path());
    write_text(temp.path(), "blocker");
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(s.store.store());
    auto reported = s.notifications.snapshot();
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0].kind, base::NotificationKind::Failure);
    EXPECT_TRUE(reported[0].text.starts_with("not saved: cannot create the folder ")) << reported[0].text;

    // A success ends the run; the next failure is news again (the first
    // notification is still listed, so a new text shows the second).
    fs::remove(temp.path());
    ASSERT_TRUE(s.store.store());
    auto held = s.store.settings().try_borrow_mut();
    auto stored = s.store.store();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, StoreErrorKind::Borrowed);
    EXPECT_EQ(s.failure_count(), 2U);
}

}  // namespace
}  // namespace tv::settings
