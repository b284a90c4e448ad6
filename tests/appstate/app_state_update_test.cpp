/*
 * Steps an AppState through single frames with chosen time steps and checks what each frame does:
 * running document requests, collecting finished tasks, ageing notifications and highlights,
 * easing the occlusion depth, moving cameras and sending fill requests. Most tests read two
 * things, the state left behind and the bool returned by update, which is true when the frame has
 * to be drawn again. The fixture spends the first frame itself, so a test starts from a state at
 * rest and a true result comes from what the test changed. Target builds are held back by swapping
 * the build launcher, which lets a test decide in which frame a hierarchy arrives.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "appstate/app_state.h"
#include "appstate/silent_inference_channel.h"
#include "document/files/document_read.h"
#include "document/update/target_build.h"
#include "document/update/update_pass.h"
#include "inference/requests/fill_request_parameters.h"
#include "support/target_shapes.h"
#include "support/temp_folder.h"

namespace tv::appstate {
namespace {

using namespace std::chrono_literals;
using test_support::TempFolder;

class UpdateTest : public ::testing::Test {
protected:
    // Leaves nothing pending, so that a later redraw can be traced to the test. The fades start at
    // 1s, past their end, since a fade at zero would ask for redraws by itself.
    UpdateTest() {
        // The state only borrows the service, so tests start tasks through the fixture's member
        // and the frame collects them.
        state->tasks = &tasks;
        for (auto& viewport : state->viewports) viewport.fade_elapsed = 1s;
        state->update(0ns);  // the first frame applies the appearance
    }
    std::unique_ptr<AppState> state = AppState::create({});
    document::TaskService tasks;
};

// A task whose only effect is one notice: its first step reports no further work and finish leaves
// the model alone.
class NoticeTask final : public document::Task {
public:
    explicit NoticeTask(std::string text) : text_(std::move(text)) {}
    bool step(const std::atomic<bool>&) override { return false; }
    document::TaskProgress progress() const override { return {"t", "", 0}; }
    void finish(document::Model&) override {}
    void notifications(std::vector<document::TaskNotice>& out) override { out.emplace_back(text_, 0); }

private:
    std::string text_;
};

TEST_F(UpdateTest, AQuietFrameAsksForNoRedraw) { EXPECT_FALSE(state->update(16ms)); }

// The path is given as "frame" and the file is read back as "frame.tv3", so saving adds the
// extension. The request has to return to Idle, or the next frame would save again.
TEST_F(UpdateTest, AReadyDocumentRequestRunsInTheFrame) {
    TempFolder folder;
    state->controller.request =
        appstate::DocumentRequest::save(appstate::PersistentFile::file_system(folder / "frame"), {});
    state->update(16ms);
    EXPECT_TRUE(document::read_document(folder / "frame.tv3").has_value());
    EXPECT_EQ(state->controller.request.kind, appstate::DocumentRequest::Kind::Idle);
}

// An opened document's target hierarchies are built beside the frames: the
// frames go on while the build is held back, and the one after it ends
// installs it and redraws.
TEST_F(UpdateTest, FramesGoOnWhileAnOpenedTargetIsBuilt) {
    TempFolder folder;
    document::Object sphere;
    auto made = target::Target::from_mesh_arrays(test_support::closed_sphere_arrays(24, 32));
    ASSERT_TRUE(made.has_value());
    sphere.target = std::move(*made);
    state->model.objects.push_back(std::move(sphere));
    state->controller.request =
        appstate::DocumentRequest::save(appstate::PersistentFile::file_system(folder / "sphere"), {});
    // The save completes inside this frame, so the file is there for the open request below.
    state->update(16ms);

    std::vector<std::function<void()>> held;
    // Collects the builds instead of running them. The lambda refers to the local list, so the
    // launcher has to be replaced before that list goes out of scope.
    document::set_target_build_launcher([&](std::function<void()> build) { held.push_back(std::move(build)); });
    state->controller.request = appstate::DocumentRequest::open(appstate::PersistentFile::file_system(folder / "sphere.tv3"));
    state->update(16ms);
    state->update_object_meshes();  // as after every document change
    ASSERT_EQ(state->model.objects.size(), 1u);
    // Taken only after the open request has run, because opening replaces the model's objects. The
    // later frames add none, so the reference stays valid.
    const document::Object& opened = state->model.objects[0];
    for (int frame = 0; frame < 3; ++frame) {
        state->update(16ms);
        EXPECT_EQ(document::built_target_bvh(opened, 0), nullptr) << "frame " << frame;
    }
    ASSERT_EQ(held.size(), 1u);
    // Runs the build on this thread. Its result is not in the object yet: the next update installs
    // it.
    held.front()();
    document::set_target_build_launcher({});
    EXPECT_TRUE(state->update(16ms)) << "the installed hierarchy is drawn";
    ASSERT_NE(document::built_target_bvh(opened, 0), nullptr);
    // The ray starts at z = 3 and looks down the z axis, so it meets the unit sphere at z = 1. The
    // tolerance allows for flat facets.
    const auto hit = document::cast_target_ray(opened, {0, 0, 3}, {0, 0, -1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->hit.point.z, 1.0f, 0.01f);
}

TEST_F(UpdateTest, FinishedTasksBecomeNotificationsInTheOrderTheyFinished) {
    for (const char* text : {"first", "second", "third"}) {
        tasks.run_task(std::make_unique<NoticeTask>(text));
        // Each task must end before the next one starts (a new task cancels
        // a running one).
        while (tasks.current_progress() || state->notifications.snapshot().empty()) {
            // Collecting a finished task adds its notice and asks for a redraw, which ends the
            // wait.
            if (state->update(0ns)) break;
            std::this_thread::sleep_for(1ms);
        }
    }
    std::vector<std::string> texts;
    for (const auto& n : state->notifications.snapshot()) texts.push_back(n.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(state->notifications.snapshot()[0].kind, base::NotificationKind::Warning);
}

// The 51 notices n0 to n50 expire in one frame. The history keeps the newest 50, so n0 is dropped,
// n1 becomes the front and n50 the back.
TEST_F(UpdateTest, ExpiredNotificationsMoveToAHistoryOfFifty) {
    for (int i = 0; i < 51; ++i) {
        base::Notification n;
        n.text = "n" + std::to_string(i);
        n.requested_duration = 0ns;
        state->notifications.add(std::move(n));
    }
    // Keeps its default duration, so it outlives the 16ms frame and shows that only expired
    // notices are moved.
    base::Notification lasting;
    lasting.text = "lasting";
    state->notifications.add(std::move(lasting));
    EXPECT_TRUE(state->update(16ms));
    ASSERT_EQ(state->notification_history.size(), kNotificationHistoryLimit);
    EXPECT_EQ(state->notification_history.front().text, "n1");
    EXPECT_EQ(state->notification_history.back().text, "n50");
    ASSERT_EQ(state->notifications.snapshot().size(), 1u);
    EXPECT_EQ(state->notifications.snapshot()[0].text, "lasting");
}

// A fade lasts 150ms. The first frame takes it to 100ms; the second would reach 200ms but stops at
// 150ms, and still redraws because the fade was running when it began. The third finds it ended
// and asks for nothing.
TEST_F(UpdateTest, AStageFadeRedrawsUntilItEnds) {
    state->viewports[0].fade_elapsed = 0ns;
    EXPECT_TRUE(state->update(100ms));
    EXPECT_TRUE(state->update(100ms));
    EXPECT_EQ(state->viewports[0].fade_elapsed, 150ms);
    EXPECT_FALSE(state->update(100ms));
}

// In manual mode the setting is copied to the view at once, without easing, so the exact
// comparison holds. The second frame finds the two equal and asks for no redraw.
TEST_F(UpdateTest, ManualOcclusionDepthFollowsTheSetting) {
    state->model.objects.emplace_back();
    state->model.active_object = state->model.objects.size() - 1;
    auto& settings = state->model.objects.back().editmesh.settings;
    settings.rt_occlusion_mode = document::RtEditmeshOcclusionMode::Manual;
    settings.rt_depth_threshold = 0.07f;
    EXPECT_TRUE(state->update(16ms));
    // The test never sizes this list: the frame makes the entry for the new object.
    EXPECT_EQ(state->view_runtimes[state->active_viewport].objects[*state->model.active_object].depth_threshold, 0.07f);
    EXPECT_FALSE(state->update(16ms));
}

TEST_F(UpdateTest, AutomaticOcclusionDepthHalvesItsDistanceEveryTenthOfASecond) {
    state->model.objects.emplace_back();
    state->model.active_object = state->model.objects.size() - 1;
    auto& view = state->view_runtimes[state->active_viewport];
    // The entry has to exist before the test can seed it. Being full size already, the list need
    // not grow during the update, which would leave the reference below dangling.
    view.objects.resize(state->model.objects.size());
    auto& object_view = view.objects[*state->model.active_object];
    object_view.thickness = 0.4f;  // goal 0.2
    object_view.depth_threshold = 0.6f;
    // The goal is half the thickness, 0.2. From 0.6 the distance is 0.4, and 100ms halves it to
    // 0.2, which gives 0.4.
    EXPECT_TRUE(state->update(100ms));
    EXPECT_NEAR(object_view.depth_threshold, 0.4f, 1e-6f);
    // Only 0.00005 from the goal: that counts as arrived, so easing ends instead of asking for
    // ever smaller redraws.
    object_view.depth_threshold = 0.20005f;
    EXPECT_FALSE(state->update(100ms));
}

// The active object is a target of `piece` and the camera looks at it
// from 4 units in front; the camera, which the tests may move.
document::Camera& look_from_the_front_at(AppState& state, target::TargetGeometry piece) {
    document::Object& object = state.model.objects.emplace_back();
    std::vector<target::TargetGeometry> pieces;
    pieces.push_back(std::move(piece));
    object.target = test_support::mesh_target(std::move(pieces));
    state.model.active_object = state.model.objects.size() - 1;
    // Has to come after the target is set, as after every change to the objects.
    state.update_object_meshes();
    // This is the camera inside the model, not a copy, so a test that moves the returned reference
    // changes what the next frame sees.
    document::Camera& camera = state.model.viewport_layout.shared_camera.camera_scene_shared.camera;
    camera.position = {0.0f, 0.0f, 4.0f};
    camera.forward = {0.0f, 0.0f, -1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    state.viewports[state.active_viewport].width = 1280;
    state.viewports[state.active_viewport].height = 800;
    return camera;
}

// The first frame at rest measures the target, without waiting for a
// navigation to end, and the occlusion depth moves towards half of 0.3 ×
// its thickness. A ball of radius 1 seen from the front is about 2 deep.
TEST_F(UpdateTest, AutomaticOcclusionDepthIsEstimatedWhileTheCameraRests) {
    look_from_the_front_at(*state, test_support::sphere_piece(1.0f, 24, 48));
    ASSERT_TRUE(state->camera_controls[state->active_viewport].is_idle());
    EXPECT_TRUE(state->update(16ms));
    const view::ObjectViewState& object_view =
        state->view_runtimes[state->active_viewport].objects[*state->model.active_object];
    ASSERT_TRUE(object_view.thickness.has_value());
    // The factor 0.3 is applied to the measured depth. The range 0.48 to 0.60 therefore accepts a
    // mean depth from 1.6 to 2.0, a little under the full diameter because rays away from the
    // centre cross less of the ball.
    EXPECT_NEAR(*object_view.thickness, 0.3f * 1.8f, 0.3f * 0.2f);
    // Sixty frames are 0.96s, or 9.6 halvings, which divide the distance by about 780. A start of
    // 0.01 and a goal near 0.27 leave roughly 0.0003, inside the tolerance of 0.001.
    for (int frame = 0; frame < 60; ++frame) state->update(16ms);
    EXPECT_NEAR(object_view.depth_threshold, 0.5f * *object_view.thickness, 1e-3f);
}

// An open sheet seen from the front has no thickness to measure: the
// estimate is tried once for the view, not again on every frame at rest
// (each try casts 128 rays, and over a pile of triangles each ray visits
// every one of them).
TEST_F(UpdateTest, AViewWithNothingToMeasureIsTriedOnce) {
    document::Camera& camera = look_from_the_front_at(*state, test_support::square_piece(0.0f, 2.0f));
    state->update(16ms);
    view::ObjectViewState& object_view =
        state->view_runtimes[state->active_viewport].objects[*state->model.active_object];
    EXPECT_FALSE(object_view.thickness.has_value());
    EXPECT_FALSE(object_view.thickness_wanted) << "tried for this view";
    // Another view asks again.
    camera.position.z = 5.0f;
    state->update(16ms);
    // The result stays empty for this view too, so the camera remembered with the try is what
    // shows that a second one was made.
    EXPECT_EQ(object_view.thickness_camera.position.z, 5.0f);
}

TEST_F(UpdateTest, AFailingSettingsStoreIsReportedOnce) {
    TempFolder folder;
    const auto config = folder / "config";
    std::filesystem::create_directory(config);
    // Created while the folder still exists, so only the later store fails and not the start.
    auto stored = AppState::create({.config_dir = config});
    stored->tasks = &tasks;
    // A file where the settings folder was: every store fails.
    std::filesystem::remove_all(config);
    test_support::write_file(config, {1});
    testing::internal::CaptureStderr();
    stored->document_side.open_changes.tutorial_dismissed = true;
    // The first frame tries to store the change and prints the failure. The second must stay
    // silent, which it can only do if the flag was cleared although nothing reached the disk.
    stored->update(16ms);
    stored->update(16ms);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "Failed to save the inference tutorial setting: ";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // Searches on from one character past the first match, so any hit would be a second report.
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
    EXPECT_FALSE(stored->document_side.open_changes.tutorial_dismissed);
    auto settings = stored->settings.settings().try_borrow();
    ASSERT_TRUE(settings);
    // The setting changes in memory even though the store failed, so the tutorial stays dismissed
    // for this run.
    EXPECT_FALSE((**settings).tool.show_inference_tutorial.value);
}

TEST_F(UpdateTest, ACoastingCameraMovesAndIsDrawnInItsViewport) {
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto& viewport = state->viewports[i];
        viewport.width = 200;
        viewport.height = 100;
        // A copy, because the update moves the camera in place and a reference would compare it
        // with itself.
        const document::Camera before = state->model.viewport_layout.shared_camera.camera_scene_shared.camera;
        state->camera_controls[i].state = view::InertiaState{.velocity = {400.0f, 0.0f}};
        // Keeps whatever the frame prints out of the test's own output.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(state->update(16ms));
        testing::internal::GetCapturedStdout();
        const document::Camera after = state->model.viewport_layout.shared_camera.camera_scene_shared.camera;
        EXPECT_NE(after.position, before.position);
        // The viewport holds the camera as moved, so the coasting step comes before the frame's
        // camera is taken. In the opposite order the drawing would lag a frame behind.
        EXPECT_EQ(viewport.frame_camera, after);
        // Stops this viewport, so that the next round's movement comes from the other one alone.
        state->camera_controls[i].state = view::IdleState{};
    }
}

// Stage 1 shows the UV view through the 2D camera, whatever the sharing flag says. The other
// stages in the table use the scene camera, shared or split according to that flag.
TEST_F(UpdateTest, EachViewportDrawsTheCameraOfItsStage) {
    auto& shared = state->model.viewport_layout.shared_camera;
    shared.camera_scene_shared.camera.position = {1.0f, 2.0f, 3.0f};
    shared.camera_scene_split.camera.position = {4.0f, 5.0f, 6.0f};
    shared.camera_view2d.camera = {.position = {0.25f, 0.75f}, .up = {-1.0f, 0.0f}, .size = 2.5f};
    // The 2D camera written as a full one: its position lies on the plane z = 0, it looks down the
    // z axis, and its size becomes the orthographic size.
    document::Camera uv;
    uv.position = {0.25f, 0.75f, 0.0f};
    uv.forward = {0.0f, 0.0f, -1.0f};
    uv.up = {-1.0f, 0.0f, 0.0f};
    uv.near = 0.0f;
    uv.far = 1.0f;
    uv.projection = {document::ProjectionKind::Orthographic, 2.5f};

    enum class Want { Shared, Split, Uv };
    struct Row {
        std::string name;
        std::array<std::uint8_t, 2> stages;
        bool use_shared;
        std::array<Want, 2> want;
    };
    const std::vector<Row> rows = {
        {"retopology beside the UV view", {2, 1}, true, {Want::Shared, Want::Uv}},
        {"unwrap with split cameras", {0, 1}, false, {Want::Split, Want::Uv}},
        {"UV view first", {1, 0}, true, {Want::Uv, Want::Shared}},
        {"bake beside retopology, split", {4, 2}, false, {Want::Split, Want::Split}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shared.use_camera_scene_shared = row.use_shared;
        for (std::size_t i = 0; i < 2; ++i) state->viewports[i].stage = row.stages[i];
        testing::internal::CaptureStdout();
        state->update(16ms);
        testing::internal::GetCapturedStdout();
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const document::Camera& expected = row.want[i] == Want::Uv       ? uv
                                               : row.want[i] == Want::Shared ? shared.camera_scene_shared.camera
                                                                             : shared.camera_scene_split.camera;
            EXPECT_EQ(state->viewports[i].frame_camera, expected);
        }
    }
}

TEST_F(UpdateTest, OnlyTheFirstRunningHighlightCountsDown) {
    struct Row {
        std::string name;
        std::array<float, 3> before;
        std::array<float, 3> after;
        bool redraw;
    };
    const std::vector<Row> rows = {
        {"two running: the second waits", {0.6f, 0.6f, 0.0f}, {0.5f, 0.6f, 0.0f}, true},
        {"the first done: the second runs", {0.0f, 0.6f, 0.3f}, {0.0f, 0.5f, 0.3f}, true},
        {"floored at zero, the next still waits", {0.05f, 0.6f, 0.0f}, {0.0f, 0.6f, 0.0f}, true},
        {"none running", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},
    };
    for (int i = 0; i < 3; ++i) state->model.objects.emplace_back();
    // Lets the frame take in the new objects with no time passing, so the redraw results below
    // depend on the highlights alone.
    state->update(0ns);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::size_t i = 0; i < 3; ++i) state->model.objects[i].highlight_time = row.before[i];
        EXPECT_EQ(state->update(100ms), row.redraw);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(state->model.objects[i].highlight_time, row.after[i], 1e-6f);
    }
}

// No fill request leaves while the target's hierarchies are being built:
// it would see the target as it was. It goes in the frame they arrive.
TEST_F(UpdateTest, AFillRequestWaitsForTheTargetBuild) {
    auto owned = std::make_unique<test::SilentInferenceChannel>();
    // The state takes ownership of the channel in the next line, so the test keeps a reference to
    // read the requests. It holds as long as the state keeps this channel.
    test::SilentInferenceChannel& channel = *owned;
    state->document_side.inference_channel = std::move(owned);
    state->model.objects.emplace_back();
    document::Object& object = state->model.objects[0];
    object.editmesh.source_mesh.add_vertex({0.0f, 0.0f, 0.0f});
    auto made = target::Target::from_mesh_arrays(test_support::closed_sphere_arrays(12, 16));
    ASSERT_TRUE(made.has_value());
    object.target = std::move(*made);
    state->model.active_object = 0;
    state->active_viewport = 1;
    state->viewports[1].width = 640;
    state->viewports[1].height = 480;

    std::vector<std::function<void()>> held;
    document::set_target_build_launcher([&](std::function<void()> build) { held.push_back(std::move(build)); });
    // Hands the build to the launcher, which keeps it, so the frame below finds the target
    // unfinished.
    state->update_object_meshes();
    state->update(16ms);
    EXPECT_TRUE(channel.requests.empty());
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    document::set_target_build_launcher({});
    // One frame both installs the hierarchies and sends the request, so the request already
    // carries the finished target.
    state->update(16ms);
    ASSERT_EQ(channel.requests.size(), 1u);
    // The cast is unchecked, so it relies on the first request being a fill request.
    const auto* parameters =
        static_cast<const inference::requests::FillRequestParameters*>(channel.requests[0].parameters.get());
    ASSERT_NE(parameters, nullptr);
    ASSERT_NE(parameters->target, nullptr);
    ASSERT_EQ(parameters->target->size(), 1u);
    // The request shares the target's position buffer instead of copying it, so sending a large
    // target stays cheap.
    EXPECT_TRUE(parameters->target->front().positions.shares_with(object.target->pieces()->front().positions));
}

TEST_F(UpdateTest, AFillRequestCarriesTheActiveViewportAndTheInferenceSettings) {
    auto owned = std::make_unique<test::SilentInferenceChannel>();
    test::SilentInferenceChannel& channel = *owned;
    state->document_side.inference_channel = std::move(owned);
    state->model.objects.emplace_back();
    state->model.objects[0].editmesh.source_mesh.add_vertex({0.0f, 0.0f, 0.0f});
    state->model.objects[0].working_symmetry.snap_threshold = 0.125f;
    state->model.objects[0].working_symmetry.axis_enabled = {true, false, false};
    state->model.active_object = 0;
    state->active_viewport = 1;
    state->viewports[1].width = 640;
    state->viewports[1].height = 480;
    {
        // The block ends the mutable borrow before the update, which has to read these settings.
        // While they are borrowed for writing, another borrow fails.
        auto settings = state->settings.settings().try_borrow_mut();
        ASSERT_TRUE(settings);
        (**settings).tool.inference_model_effort.value = settings::InferenceModelEffort::High;
        (**settings).tool.inference_predict_ahead.value = false;
        (**settings).tool.inference_generate_complex_patches.value = true;
    }
    state->update(16ms);
    // A request leaves even though predict ahead is switched off above.
    ASSERT_EQ(channel.requests.size(), 1u);
    const auto* parameters =
        static_cast<const inference::requests::FillRequestParameters*>(channel.requests[0].parameters.get());
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->viewport_width, 640);
    EXPECT_EQ(parameters->viewport_height, 480);
    EXPECT_EQ(parameters->camera, state->viewports[1].frame_camera);
    EXPECT_EQ(parameters->target, nullptr);  // the object has no target
    EXPECT_EQ(parameters->depth_tolerance, 0.01f);  // the object's setting until the view eases one
    // The snap distance and the mirror axes come from the object's working symmetry set above.
    EXPECT_EQ(parameters->snap_threshold, 0.125f);
    EXPECT_EQ(parameters->mirror_axes, (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(parameters->sample_budget, 1024u);
    EXPECT_EQ(parameters->shortlist_size, 32u);
    EXPECT_TRUE(parameters->skip_learned_fields);
    EXPECT_TRUE(parameters->generate_complex_patches);
    EXPECT_FALSE(parameters->allow_odd_boundaries);
}


}  // namespace
}  // namespace tv::appstate
