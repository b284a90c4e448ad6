/*
 * Messages are put through handle_document_message on a newly created application state, and the
 * tests read the result back from the model, the panels, the history and the captured log text.
 * The fixture's send is the one way in, and it can leave out the task context to act as a caller
 * without one. Imports take several steps: send the file, let frame updates finish the background
 * work, confirm, and finish again before looking at the model. The last test also moves the
 * process's working directory and puts it back at its end.
 */
#include "actions/dispatcher.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "document/files/debug_save.h"
#include "document/files/document_read.h"
#include "document/files/document_save.h"
#include "support/temp_folder.h"

namespace tv::actions {
namespace {

using test_support::TempFolder;

class DispatcherTest : public ::testing::Test {
protected:
    // The context travels as a pointer, so with_tasks = false hands the dispatcher a null one.
    void send(DocumentMessage message, bool with_tasks = true) {
        handle_document_message(*state, message, with_tasks ? &context : nullptr);
    }
    // Standard output and standard error of one message.
    std::pair<std::string, std::string> logs_of(DocumentMessage message) {
        // Both captures have to be running before the message is sent. Fetching a capture also
        // ends it, so each stream is fetched once, after the handling.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        send(std::move(message));
        std::string out = testing::internal::GetCapturedStdout();
        return {out, testing::internal::GetCapturedStderr()};
    }

    // Imports read and build in the background: frame updates apply them.
    void finish_imports() {
        // The bound turns an import that never ends into a failed test: 5000 rounds with a sleep
        // of 1 ms each give it at least five seconds. An idle task list ends the loop at once.
        for (int i = 0; i < 5000 && state->import_tasks.busy(); ++i) {
            state->update(std::chrono::nanoseconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal assertion returns from this helper only; the test that called it carries on with
        // its next line.
        ASSERT_FALSE(state->import_tasks.busy());
    }

    std::unique_ptr<appstate::AppState> state = appstate::AppState::create({});
    // Must stay above context, which is built from it: members are initialised in the order of
    // their declaration.
    document::TaskService tasks;
    TaskContext context{tasks};
};

TEST_F(DispatcherTest, EveryMessageEndsWithThePostMessageUpdatesInOrder) {
    // DeleteFaces for an object that does not exist changes nothing; the
    // updates still run after it.
    const auto [out, err] = logs_of(DeleteFaces{{7}});
    // The number is the position of DeleteFaces among the message alternatives, so moving that
    // alternative changes this text.
    EXPECT_NE(out.find("[Message] Cleared view caches after processing message: Discriminant(38)\n"), std::string::npos)
        << out;
    // If the first text is missing, find gives npos, the largest value, and the comparison fails,
    // so this line checks presence as well as order.
    EXPECT_LT(out.find("post_message_view_cache_updates"), out.find("[Message] Cleared view caches"));
    EXPECT_EQ(err, "");

    // View-only alternatives leave the caches.
    EXPECT_EQ(logs_of(ToolPointerReleased{}).first.find("Cleared view caches"), std::string::npos);
    // The classification is asked by index alone; nothing is sent here.
    EXPECT_TRUE(is_view_only(message_index<SetDepthThreshold>()));
    EXPECT_FALSE(is_view_only(message_index<SetSceneFormat>()));
}

TEST_F(DispatcherTest, TheOnesWithoutAHandlerAreKnown) {
    for (auto alternative :
         {message_index<SetSceneFormat>(), message_index<ConfirmImport>(), message_index<BakeObject>(),
          message_index<LoadDebugSave>(), message_index<Unimplemented>()}) {
        EXPECT_TRUE(is_handled(alternative)) << alternative;
    }
    // Valid indices run from 0 to the count minus one, so the count itself is the first index that
    // must be refused.
    EXPECT_FALSE(is_handled(kDocumentMessageCount));
}

TEST_F(DispatcherTest, InlineSettings) {
    using document::ImageFormat;
    using document::SceneFormat;
    // Each row holds the scene format sent, the texture format set beforehand and the one expected
    // afterwards. Choosing Gltf turns Exr and Tiff into Png but keeps Jpg, while Stl leaves even
    // Exr alone.
    const std::tuple<SceneFormat, ImageFormat, ImageFormat> formats[] = {
        {SceneFormat::Gltf, ImageFormat::Exr, ImageFormat::Png},
        {SceneFormat::Gltf, ImageFormat::Tiff, ImageFormat::Png},
        {SceneFormat::Gltf, ImageFormat::Jpg, ImageFormat::Jpg},
        {SceneFormat::Stl, ImageFormat::Exr, ImageFormat::Exr},
    };
    for (const auto& [scene, texture, kept] : formats) {
        // Set anew for each row, because the message of an earlier row may have replaced it.
        state->model.export_configuration.texture_format = texture;
        send(SetSceneFormat{scene});
        EXPECT_EQ(state->model.export_configuration.scene_format.value, scene);
        EXPECT_EQ(state->model.export_configuration.texture_format.value, kept);
    }

    state->model.objects.emplace_back();
    // This reference points into the objects vector, so no object may be added while it is in use.
    auto& threshold = state->model.objects[0].editmesh.settings.rt_depth_threshold;
    // Pairs of sent and stored value: 0.5 is cut to 0.2, 0.05 is kept, and after -1 the threshold
    // reads 0.05.
    const std::pair<float, float> depths[] = {{0.5f, 0.2f}, {0.05f, 0.05f}, {-1.0f, 0.05f}};
    for (const auto& [value, stored] : depths) {
        send(SetDepthThreshold{{0, value}});
        EXPECT_EQ(threshold.value, stored) << value;
    }
    send(SetDepthThreshold{{4, 0.1f}});  // past the end: nothing

    state->model.objects[0].editmesh.build_points = {{1, 2, 3}};
    // Cleared first, so that the flag found set below can only come from the deletion.
    state->model.objects[0].changes.build_points_stale = false;
    send(DeleteBuildPoints{{0}});
    EXPECT_TRUE(state->model.objects[0].editmesh.build_points.empty());
    EXPECT_TRUE(state->model.objects[0].changes.build_points_stale);

    state->model.texture_sets.emplace_back();
    // Mode 1 is stored as TextureSetGroup. The next message names set 3, which does not exist, and
    // carries mode 0, so a write that landed on set 0 by mistake would show.
    send(SetTextureSetMultiObjectMode{0, 1});
    EXPECT_EQ(state->model.texture_sets[0].multi_object_mode, document::MultiObjectMode::TextureSetGroup);
    send(SetTextureSetMultiObjectMode{3, 0});
    EXPECT_EQ(state->model.texture_sets[0].multi_object_mode, document::MultiObjectMode::TextureSetGroup);
}

TEST_F(DispatcherTest, PanelState) {
    auto& panels = state->document_side.panels;
    // Sending the same choice again takes it back: 3, then 255 for no choice, then 3 once more.
    send(ToggleDisplayChoice{{3}});
    EXPECT_EQ(panels.panel_choice, 3);
    send(ToggleDisplayChoice{{3}});
    EXPECT_EQ(panels.panel_choice, 255);
    send(ToggleDisplayChoice{{3}});
    EXPECT_EQ(panels.panel_choice, 3);
    send(ToggleStatistic{5});
    send(ToggleStatistic{4});
    EXPECT_EQ(panels.statistics_mask, 1u);
    send(ToggleStageSwap{});
    EXPECT_TRUE(panels.stage_swap);
}

TEST_F(DispatcherTest, BakesNeedATaskContext) {
    state->model.objects.emplace_back();
    state->model.objects[0].name = "Head";
    // Without a context the message is dropped before a texture set is made; the same message with
    // a context creates one, named after the object.
    send(BakeObject{{0}}, false);
    EXPECT_TRUE(state->model.texture_sets.empty());
    send(BakeObject{{0}});
    ASSERT_EQ(state->model.texture_sets.size(), 1u);
    EXPECT_EQ(state->model.texture_sets[0].name, "Head Texture Set");
}

TEST_F(DispatcherTest, ImportedMeshesBecomeOneUndoableStep) {
    TempFolder folder;
    // One triangle. OBJ counts vertices from 1, so "f 1 2 3" uses all three.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    test_support::write_file(folder / "tri.obj", std::vector<std::uint8_t>(obj.begin(), obj.end()));
    const auto objects_before = state->model.objects.size();
    ImportSceneFile import;
    import.path = std::make_shared<const std::string>((folder / "tri.obj").string());
    send(import);
    // The file has to be read before the import can be confirmed, and the confirmation can start
    // work of its own, hence a wait after each message.
    finish_imports();
    send(ConfirmImport{});
    finish_imports();
    ASSERT_EQ(state->model.objects.size(), objects_before + 1);
    // The preview update ran after the handling.
    EXPECT_FALSE(state->model.objects.back().update_flags.preview_dirty);
    ASSERT_FALSE(state->history.undo_steps().empty());
    EXPECT_EQ(state->history.undo_steps().back()->description(), "Import Mesh");
    // A single undo must take the whole import back, down to the earlier object count.
    ASSERT_TRUE(state->history.undo(state->model));
    EXPECT_EQ(state->model.objects.size(), objects_before);
}

// A model name in Latin-1 (0xE9 for e acute) is no UTF-8: the object takes
// it with a replacement character, so the saved document opens again.
TEST_F(DispatcherTest, NamesFromFilesAreValidUtf8InASavedDocument) {
    TempFolder folder;
    // The smallest scene that gives a named mesh: geometry 10 is tied to model 20 by the "OO"
    // connection, and the object's name comes from the model. In PolygonVertexIndex a negative
    // entry closes the polygon and stands for -n - 1, so 0, 1, -3 is the triangle 0, 1, 2.
    const std::string fbx =
        "Objects: {\n"
        "  Geometry: 10, \"Geometry::g\", \"Mesh\" {\n"
        "    Vertices: *9 { a: 0,0,0, 1,0,0, 0,1,0 }\n"
        "    PolygonVertexIndex: *3 { a: 0,1,-3 }\n"
        "  }\n"
        "  Model: 20, \"Model::caf\xE9\", \"Mesh\" {\n  }\n"
        "}\n"
        "Connections: {\n  C: \"OO\", 10, 20\n}\n";
    test_support::write_file(folder / "caf\xE9.fbx", std::vector<std::uint8_t>(fbx.begin(), fbx.end()));
    ImportSceneFile import;
    import.path = std::make_shared<const std::string>((folder / "caf\xE9.fbx").string());
    send(import);
    finish_imports();
    send(ConfirmImport{});
    finish_imports();
    ASSERT_FALSE(state->model.objects.empty());
    // EF BF BD is U+FFFD in UTF-8, put in place of the single byte E9.
    EXPECT_EQ(state->model.objects.back().name, "caf\xEF\xBF\xBD");

    ASSERT_TRUE(document::write_document(folder / "saved.tv3", state->model));
    auto opened = document::read_document(folder / "saved.tv3");
    ASSERT_TRUE(opened) << document::message(opened.error());
    EXPECT_EQ(opened->objects.back().name, "caf\xEF\xBF\xBD");
}

TEST_F(DispatcherTest, TheDebugLoadAsksFirstAndLeavesNoFileBehind) {
    TempFolder folder;
    // The dbg_output folder is created relative to the working directory, so the process moves
    // into the temporary folder before making it.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    std::filesystem::create_directory("dbg_output");
    document::Model saved = document::default_model();
    saved.objects.emplace_back();
    saved.objects[0].name = "debug";
    ASSERT_TRUE(document::write_debug_save(saved));

    state->controller.file = appstate::PersistentFile::file_system(folder / "work.tv3");
    // The modified mark is what makes the load ask: the model stays as it is and a
    // ConfirmUnsavedChanges request waits in the controller.
    state->history.set_modified(true);
    const auto objects_before = state->model.objects.size();
    send(LoadDebugSave{});
    EXPECT_EQ(state->model.objects.size(), objects_before);
    EXPECT_EQ(state->controller.request.kind, appstate::DocumentRequest::Kind::ConfirmUnsavedChanges);

    std::optional<std::vector<document::Object>> no_import;
    // Proceed answers the waiting request, and only now does the saved model replace the current
    // one. The result has no file attached and counts as having no unsaved changes, although
    // work.tv3 was set and the history was marked before.
    appstate::handle_controller_message(state->controller,
                                        appstate::DocumentControllerMessage(
                                            appstate::DocumentControllerMessage::Kind::Proceed),
                                        {state->model, state->history}, no_import, state->notifications);
    ASSERT_EQ(state->model.objects.size(), 1u);
    EXPECT_EQ(state->model.objects[0].name, "debug");
    EXPECT_FALSE(state->controller.file);
    EXPECT_FALSE(appstate::is_unsaved(state->history));
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace tv::actions
