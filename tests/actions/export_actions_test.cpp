#include <filesystem>

#include "action_fixture.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"

namespace tv::actions::test {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

class ExportActionsTest : public ActionFixture {
protected:
    ExportActionsTest() {
        document::Object object;
        object.name = "Panel";
        object.editmesh.source_mesh = test_support::grid(2, 1);
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
    }
};

TEST_F(ExportActionsTest, ExportAsksForTheFolderAndWritesIntoIt) {
    TempFolder folder;
    // Without a desktop to ask, the export ends quietly.
    send(Export{});
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(folder.entries().empty());

    int asked = 0;
    state->choose_export_folder = [&]() -> std::optional<fs::path> {
        ++asked;
        return folder.path();
    };
    const auto before = saved_bytes();
    EXPECT_EQ(send(Export{}).find("No handler"), std::string::npos);
    EXPECT_EQ(asked, 1);
    // The user hears what was written where.
    EXPECT_EQ(notices(), std::vector<std::string>{"Exported Export.mtl, Export.obj to " + folder.path().string()});
    EXPECT_EQ(folder.entries().size(), 2u);
    EXPECT_FALSE(state->pending_file_share);
    // Exporting changes nothing in the document and makes no step.
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(ExportActionsTest, AFolderThatIsGoneIsReportedToTheUser) {
    TempFolder folder;
    const fs::path missing = folder / "missing";
    state->choose_export_folder = [&]() -> std::optional<fs::path> { return missing; };
    send(Export{});
    EXPECT_EQ(notices(),
              std::vector<std::string>{"Could not export: the folder " + missing.string() + " does not exist"});
}

TEST_F(ExportActionsTest, ShareLeavesTheWrittenFileForTheFrameToOffer) {
    send(Share{});
    EXPECT_TRUE(notices().empty());
    ASSERT_TRUE(state->pending_file_share);
    const fs::path shared = state->pending_file_share->file;
    EXPECT_TRUE(fs::is_regular_file(shared));
    EXPECT_GT(fs::file_size(shared), 0u);
    // A share the frame never took out (the program ended first) goes with
    // the state.
    state.reset();
    EXPECT_FALSE(fs::exists(shared.parent_path()));
}

}  // namespace
}  // namespace tv::actions::test
