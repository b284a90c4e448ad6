/*
 * Passes dialog, link and share requests to run_platform_requests with scripted dialogs in place
 * of real ones, and checks the messages, dialog calls and files that result. A test first fills
 * the answer lists in `dialogs`, then runs one request, and afterwards drains the queue or looks
 * through `dialogs.calls`, which records the dialogs in the order they were asked. The `on_call`
 * hook lets a test act or look around at the moment of a dialog. The text and extension helpers
 * are tested directly, without the fixture.
 */
#include "shell/platform_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/scripted_dialogs.h"
#include "shell/i18n.h"
#include "support/temp_folder.h"
#include "toolkit/dialog_requests.h"

namespace tv::shell {
namespace {

namespace fs = std::filesystem;
using platform::dialogs::FileFilter;
using platform::dialogs::ScriptedDialogs;
using tv::test_support::TempFolder;

// A dialog answer carried back as a message.
struct PathMessage final : toolkit::Message {
    explicit PathMessage(std::string path) : path(std::move(path)) {}
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<PathMessage>(path); }
    std::string path;
};

// Takes the messages out in order, so that each row of a table test sees only its own. The cast to
// a reference throws if a message of another type turns up.
std::vector<std::string> drain(toolkit::MessageQueue& queue) {
    std::vector<std::string> out;
    for (auto& message : queue.take_all()) out.push_back(dynamic_cast<PathMessage&>(*message).path);
    return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(const fs::path& path) {
    auto bytes = tv::test_support::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Builds a save request whose answer is always exactly one message: the chosen path, or the word
// "cancelled" when there is none. Without an extension the chosen path is expected back as it is.
toolkit::PlatformRequest save_request(std::optional<std::string> extension) {
    toolkit::SaveFileRequest request{.required_extension = std::move(extension)};
    request.on_result = [](std::optional<fs::path> chosen) {
        std::vector<toolkit::MessagePtr> out;
        out.push_back(std::make_unique<PathMessage>(chosen ? chosen->string() : "cancelled"));
        return out;
    };
    // The effects object is a temporary, so its single request is moved out of it.
    return std::move(toolkit::save_file_dialog(std::move(request)).platform_requests[0]);
}

// Each test gets a new fixture, and with it an empty queue, new scripted dialogs and its own
// temporary folder.
class PlatformRequestsTest : public ::testing::Test {
protected:
    // Running must also use up the list, so that no request can be run a second time.
    void run(toolkit::PlatformRequest request) {
        std::vector<toolkit::PlatformRequest> requests;
        requests.push_back(std::move(request));
        run_platform_requests(requests, queue, desktop);
        EXPECT_TRUE(requests.empty());
    }

    ScriptedDialogs dialogs;
    std::vector<std::string> opened;
    // Holds a pointer to `dialogs` and a lambda that writes to `opened`. Both are declared before
    // it and so outlive it.
    DesktopServices desktop{.dialogs = &dialogs,
                            .open_url = [this](std::string_view url) { opened.emplace_back(url); }};
    toolkit::MessageQueue queue;
    TempFolder folder;
};

// The combined entry appears only for two or more extensions. With one it would repeat that
// extension's own filter, and with none the list stays empty.
TEST(OpenFilters, AllSupportedFirstThenOnePerExtension) {
    using Filters = std::vector<FileFilter>;
    EXPECT_EQ(open_filters({"fbx", "obj"}),
              (Filters{{"All supported files", {"fbx", "obj"}}, {"fbx", {"fbx"}}, {"obj", {"obj"}}}));
    EXPECT_EQ(open_filters({"obj"}), (Filters{{"obj", {"obj"}}}));
    EXPECT_EQ(open_filters({}), Filters{});
}

// The file dialogs' own texts and the filter's name follow the UI
// language of the moment.
TEST(DialogTexts, AreInTheActiveLanguage) {
    // The shared pointer keeps the old name alive while the loop switches languages. The active
    // locale belongs to the whole process, so it has to be put back at the end; the loop uses only
    // EXPECT checks, which do not return early and skip that.
    const std::shared_ptr<const std::string> saved = I18n::active_locale();
    const struct {
        const char* locale;
        const char* save_title;
        const char* cancel;
        const char* all_supported;
    } cases[] = {
        {"en", "Save File", "Cancel", "All supported files"},
        {"ja", "ファイルを保存", "キャンセル", "対応しているすべてのファイル"},
        {"zh", "保存文件", "取消", "所有支持的文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        I18n::set_active_locale(c.locale);
        const platform::dialogs::DialogTexts texts = dialog_texts();
        EXPECT_EQ(texts.save_title, c.save_title);
        EXPECT_EQ(texts.cancel, c.cancel);
        // A translation that lost the placeholder could no longer name the file in question.
        EXPECT_NE(texts.replace_question.find("%{file}"), std::string::npos) << texts.replace_question;
        // Two extensions are needed here, since the combined entry does not exist for one.
        EXPECT_EQ(open_filters({"fbx", "obj"}).front().name, c.all_supported);
    }
    I18n::set_active_locale(*saved);
}

// Only the last extension is replaced, so a.b.obj becomes a.b.tv3, and .TV3 counts as a different
// one. A name that is just ".tv3" has no extension by the rules of std::filesystem and gets one
// added. The dot in the folder name d.x plays no part.
TEST(RequiredExtension, IsAddedOrReplacedCaseSensitively) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/a.tv3", "/d/a.tv3"},         {"/d/a.TV3", "/d/a.tv3"},   {"/d/a", "/d/a.tv3"},
        {"/d/a.b.obj", "/d/a.b.tv3"},     {"/d/.tv3", "/d/.tv3.tv3"}, {"/d/scene", "/d/scene.tv3"},
        {"/d.x/scene", "/d.x/scene.tv3"},
    };
    for (const auto& [chosen, expected] : cases) {
        EXPECT_EQ(with_required_extension(chosen, "tv3"), fs::path(expected)) << chosen;
    }
}

// The order matters: the user picks "scene", which does not exist, but the file to be written is
// scene.tv3, which does. A check made before adding the extension would miss it and ask nothing.
TEST_F(PlatformRequestsTest, SaveAddsTheExtensionBeforeAskingAboutAnExistingFile) {
    tv::test_support::write_file(folder / "scene.tv3", bytes_of("old"));
    struct Case {
        const char* name;
        std::optional<fs::path> chosen;
        std::optional<bool> replace;  // the answer to the question, when asked
        std::string delivered;
    };
    const Case cases[] = {
        {"new name", folder / "fresh", std::nullopt, (folder / "fresh.tv3").string()},
        {"existing after the extension, kept", folder / "scene", false, "cancelled"},
        {"existing after the extension, replaced", folder / "scene", true, (folder / "scene.tv3").string()},
        {"cancelled", std::nullopt, std::nullopt, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count below must cover this row's dialogs only.
        dialogs.calls.clear();
        dialogs.save_answers = {c.chosen};
        if (c.replace) dialogs.overwrite_answers = {*c.replace};
        run(save_request("tv3"));
        EXPECT_EQ(drain(queue), std::vector<std::string>{c.delivered});
        // The save dialog is the first call, and the question about replacing is the second.
        const bool asked = dialogs.calls.size() == 2;
        EXPECT_EQ(asked, c.replace.has_value());
        if (asked) {
            // The question has to name the path with the extension, not the one the user picked.
            EXPECT_EQ(std::get<fs::path>(dialogs.calls[1]), folder / "scene.tv3");
        }
    }
    EXPECT_EQ(text_of(folder / "scene.tv3"), "old") << "the dialog itself writes nothing";
}

TEST_F(PlatformRequestsTest, SaveWithoutRequiredExtensionHandsThePathOnUnchanged) {
    dialogs.save_answers = {folder / "notes.txt"};
    run(save_request(std::nullopt));
    EXPECT_EQ(drain(queue), std::vector<std::string>{(folder / "notes.txt").string()});
}

// Paths that do not end in a plain file name are dropped from the answer: "/" has an empty file
// name and "/d/.." ends in "..". The others keep their order.
TEST_F(PlatformRequestsTest, OpenFilesKeepsPlainNamesAndAnswersThroughTheQueue) {
    toolkit::OpenFilesRequest request{.extensions = {"fbx", "obj"}, .start_folder = fs::path(), .multiple = true};
    request.on_result = [](std::vector<fs::path> chosen) {
        std::vector<toolkit::MessagePtr> out;
        for (const fs::path& p : chosen) out.push_back(std::make_unique<PathMessage>(p.string()));
        return out;
    };
    dialogs.open_answers = {{"/d/a.obj", "/", "/d/..", "/d/b.fbx"}};
    run(std::move(toolkit::open_file_dialog(std::move(request)).platform_requests[0]));
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"/d/a.obj", "/d/b.fbx"}));
    // The three filters are the combined one plus one each for fbx and obj.
    const auto& options = std::get<platform::dialogs::OpenOptions>(dialogs.calls.at(0));
    EXPECT_EQ(options.filters.size(), 3U);
    EXPECT_FALSE(options.start_folder) << "an empty starting folder counts as none";
    EXPECT_TRUE(options.multiple);
}

// Another thread holds the queue's lock from before the request runs until the dialog is asked, so
// the answer may meet a locked queue. It has to wait for the lock; if it gave up, drain() would
// return nothing.
TEST_F(PlatformRequestsTest, DialogAnswersWaitForABusyQueueInsteadOfBeingDropped) {
    // Set inside the lock, so the main thread does not go on until the queue is really held.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        queue.with_lock([&](std::vector<toolkit::MessagePtr>&) {
            holding = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!holding) std::this_thread::yield();
    dialogs.save_answers = {folder / "a.tv3"};
    // The holder lets go only once the dialog has answered.
    dialogs.on_call = [&] { release = true; };
    // The `on_call` hook must be in place by now, because nothing else sets `release` and the
    // holder would spin forever.
    run(save_request("tv3"));
    holder.join();
    EXPECT_EQ(drain(queue), std::vector<std::string>{(folder / "a.tv3").string()});
}

// The opener sees http and https links in their order, while the file and javascript ones are
// dropped without reaching it. Effects::open_url makes a request for all four, so the choice is
// made when the request runs.
TEST_F(PlatformRequestsTest, OnlyWebLinksReachTheOpener) {
    for (const char* url : {"https://example.com/a", "file:///etc/passwd", "javascript:x", "http://example.org"}) {
        run(std::move(toolkit::Effects::open_url(url).platform_requests[0]));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "http://example.org"}));
}

// ---- Sharing a file -----------------------------------------------------------

class ShareTest : public PlatformRequestsTest {
protected:
    void SetUp() override {
        fs::create_directory(folder / "out");
        tv::test_support::write_file(export_file, bytes_of("mesh data"));
    }
    // Returns what the share printed to stderr; an empty string means it reported nothing.
    std::string share(const fs::path& file) {
        testing::internal::CaptureStderr();
        run(toolkit::share_file_request(file));
        return testing::internal::GetCapturedStderr();
    }
    // Initialized from `folder`, which belongs to the base class and so already exists.
    fs::path export_file = folder / "model.obj";
    fs::path out = folder / "out";
};

// An empty file is treated like a missing one. The file is read before the user is asked for a
// folder, so a failure costs no dialog.
TEST_F(ShareTest, UnreadableOrEmptyFilesOpenNoDialog) {
    tv::test_support::write_file(folder / "empty.obj", {});
    for (const fs::path& file : {folder / "empty.obj", folder / "missing.obj"}) {
        EXPECT_EQ(share(file), "File share: could not read file data\n");
    }
    EXPECT_TRUE(dialogs.calls.empty());
}

// A free name needs no further question, so the folder dialog is the only call.
TEST_F(ShareTest, IntoAFolderWithoutTheNameItWritesAtOnce) {
    dialogs.folder_answers = {out};
    EXPECT_EQ(share(export_file), "");
    EXPECT_EQ(text_of(out / "model.obj"), "mesh data");
    ASSERT_EQ(dialogs.calls.size(), 1U);
    EXPECT_EQ(std::get<platform::dialogs::FolderOptions>(dialogs.calls[0]).title, "Save file to...");
}

// A link under the target name counts as an existing file, which leads to three calls: the folder,
// the name, and the question about replacing. The copy must then take the place of the link and
// not be written through it to "victim".
TEST_F(ShareTest, AnExistingNameAsksForANameAndALinkIsNeverFollowed) {
    // Someone planted a link where the copy would go.
    tv::test_support::write_file(folder / "victim", bytes_of("precious"));
    fs::create_symlink(folder / "victim", out / "model.obj");
    dialogs.folder_answers = {out};
    dialogs.save_answers = {out / "model.obj"};
    dialogs.overwrite_answers = {true};
    EXPECT_EQ(share(export_file), "");

    ASSERT_EQ(dialogs.calls.size(), 3U);
    const auto& save = std::get<platform::dialogs::SaveOptions>(dialogs.calls[1]);
    EXPECT_EQ(save.title, "Save as...");
    EXPECT_EQ(save.start_folder, out);
    EXPECT_EQ(save.default_name, "model.obj");
    EXPECT_EQ(text_of(folder / "victim"), "precious");
    // Reading the target would follow a link, so the content check below could not tell a real
    // file from a link on its own.
    EXPECT_FALSE(fs::is_symlink(out / "model.obj"));
    EXPECT_EQ(text_of(out / "model.obj"), "mesh data");
}

// Declining is an ordinary outcome: it leaves the existing file as it was and prints nothing.
TEST_F(ShareTest, DecliningTheReplacementWritesNothing) {
    tv::test_support::write_file(out / "model.obj", bytes_of("theirs"));
    dialogs.folder_answers = {out};
    dialogs.save_answers = {out / "model.obj"};
    dialogs.overwrite_answers = {false};
    EXPECT_EQ(share(export_file), "");
    EXPECT_EQ(text_of(out / "model.obj"), "theirs");
}

// An export's private folder is gone as soon as the share has read the
// file: before any dialog opens, and whether or not the copy is made.
TEST_F(ShareTest, ThePrivateFolderGoesOnceTheFileIsRead) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> content;
        std::optional<fs::path> folder_answer;  // none: the dialog is cancelled
    };
    const Row rows[] = {
        {"copied", bytes_of("mesh data"), out},
        {"cancelled", bytes_of("mesh data"), std::nullopt},
        {"empty file", {}, out},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = base::PrivateFolder::make("tavrilo-export");
        ASSERT_TRUE(made.has_value());
        // Copied now, because `made` is moved into the request further down.
        const fs::path private_folder = made->path();
        const fs::path file = private_folder / "shared.obj";
        tv::test_support::write_file(file, row.content);
        // Stays unset when no dialog opens, as with the empty file. The check below therefore
        // rules out only `true` and accepts both unset and false.
        std::optional<bool> there_in_dialog;
        dialogs.on_call = [&] { there_in_dialog = fs::exists(private_folder); };
        dialogs.folder_answers = {row.folder_answer};
        testing::internal::CaptureStderr();
        // The request receives the folder's ownership through the shared pointer and the test
        // keeps none, so the folder can disappear while the request is still running.
        run(toolkit::share_file_request(
            toolkit::ShareFileRequest{.file = file,
                                      .folder = std::make_shared<const base::PrivateFolder>(std::move(*made))}));
        (void)testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(private_folder));
        EXPECT_NE(there_in_dialog, std::optional<bool>(true));
    }
    // Only the first row may write here. The cancelled and empty rows come later and must leave
    // its copy unchanged.
    EXPECT_EQ(text_of(out / "shared.obj"), "mesh data");
}

}  // namespace
}  // namespace tv::shell
