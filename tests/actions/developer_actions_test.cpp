// The requests that leave the document: the UV islands debug drawing behind
// its developer switch, and the inference tutorial through the shell's
// opener.

#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "support/temp_folder.h"

namespace tv::actions::test {
namespace {

class DeveloperActionsTest : public NavFixture {
protected:
    DeveloperActionsTest() {
        // The undo snapshots of the process go to the real temporary folder.
        undo_store = document::SnapshotStore::process_store();
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir) saved_tmpdir = tmpdir;
        ::setenv("TMPDIR", temp.path().c_str(), 1);
    }
    ~DeveloperActionsTest() override {
        if (saved_tmpdir) {
            ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // The drawings' folders in the temporary folder.
    std::vector<std::string> drawings() const {
        std::vector<std::string> found;
        for (const auto& name : temp.entries()) {
            if (name.rfind("tavrilo-uv-islands-", 0) == 0) found.push_back(name);
        }
        return found;
    }

    std::shared_ptr<document::SnapshotStore> undo_store;
    test_support::TempFolder temp;
    std::optional<std::string> saved_tmpdir;
};

// Off, nothing is written; on, the drawing lands in a private folder of its
// own under the temporary folder. Neither changes the document.
TEST_F(DeveloperActionsTest, TheUvIslandsDrawingNeedsTheDeveloperSwitch) {
    const auto before = saved_bytes();
    EXPECT_NE(send(WriteUvIslandsDebugSvg{}).find("developer switch"), std::string::npos);
    EXPECT_TRUE(drawings().empty());

    state->uv_debug_svg_enabled = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(send(WriteUvIslandsDebugSvg{}), "");
    ::testing::internal::GetCapturedStdout();
    const auto entries = drawings();
    ASSERT_EQ(entries.size(), 1u);
    const auto bytes = test_support::read_file(temp / entries[0] / "uv_islands.svg");
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("<polygon"), std::string::npos) << "the active object's faces are drawn";
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(DeveloperActionsTest, TheTutorialOpensThroughTheShellsOpenerAndReportsFailures) {
    EXPECT_EQ(send(OpenInferenceTutorial{}),
              "Failed to open the inference tutorial: no tutorial viewer in this build\n");
    int opened = 0;
    state->open_inference_tutorial = [&]() -> std::expected<void, std::string> {
        ++opened;
        return {};
    };
    EXPECT_EQ(send(OpenInferenceTutorial{}), "");
    EXPECT_EQ(opened, 1);
    state->open_inference_tutorial = []() -> std::expected<void, std::string> {
        return std::unexpected("the tutorial pages are missing");
    };
    EXPECT_EQ(send(OpenInferenceTutorial{}), "Failed to open the inference tutorial: the tutorial pages are missing\n");
    EXPECT_EQ(undo_count(), 0u);
}

}  // namespace
}  // namespace tv::actions::test
