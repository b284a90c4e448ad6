// Tools driven through the real interaction path with the harness: move
// pacing, navigation priority, the ring count hint, the undo history of tool
// steps and the refusal of a step whose undo cannot be recorded.

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "actions/viewport_tools.h"
#include "document/history/recorders.h"
#include "support/temp_folder.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/support/tool_harness.h"
#include "view/frame_data.h"

namespace tv::tools {
namespace {

using namespace std::chrono_literals;
using harness::ToolHarness;

std::vector<std::uint8_t> harness_phases_of(const std::vector<PointerEvent>& events) {
    std::vector<std::uint8_t> phases;
    for (const PointerEvent& e : events) phases.push_back(e.phase);
    return phases;
}

std::vector<std::uint8_t> harness_phases(const harness::ToolLog& log) { return harness_phases_of(log.events); }

// Entry folders in the store's private folder.
std::size_t harness_entry_folders(const document::SnapshotStore& store) {
    // Skips the folder named shared, which is not an entry. If the root cannot be opened, the
    // iterator starts at its end and the count is 0, so 0 does not prove that the root exists.
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(store.root(), error)) {
        if (entry.is_directory() && entry.path().filename() != "shared") ++count;
    }
    return count;
}

// A tool edit: on the press, record the editing objects' meshes and move
// vertex 7 by half a unit; finish on the release with the step.
class MoveCornerScript {
public:
    // The recorder is made on the press, kept through the moves and handed over on the release. It
    // must exist before the vertex changes, because undo restores what it recorded.
    ToolResponse operator()(ToolContext& context, document::Model& model, const PointerEvent& event) {
        if (event.phase == kPhasePressed) {
            step_ = begin_edit_step(context, model, "Move Corner");
            if (!step_) return ToolResponse::finish();  // refused: nothing changes
            // Vertex 7 is the corner at (1, 1, 1) of the harness's mesh.
            model.objects[0].editmesh.source_mesh.vdata.positions[7].x += 0.5f;
        }
        // Moving the step out leaves step_ empty, so the same script can serve the next press.
        if (event.phase == kPhaseReleased) return ToolResponse::finish(std::move(step_));
        return ToolResponse::go_on();
    }

private:
    // Kept between calls, since the press and the release arrive as separate events.
    std::unique_ptr<document::EditMeshRecorder> step_;
};

// The script owns a unique_ptr and cannot be copied, so the lambda holds it through a shared_ptr.
// Copies of the lambda then work on the same step.
harness::ScriptedTool::Script move_corner_script() {
    auto script = std::make_shared<MoveCornerScript>();
    return [script](ToolContext& c, document::Model& m, const PointerEvent& e) { return (*script)(c, m, e); };
}

// Makes `h` record tool steps in a store of its own in `dir` and run
// move_corner_script.
std::shared_ptr<document::SnapshotStore> harness_corner_tool_with_store(ToolHarness& h,
                                                                        const test_support::TempFolder& dir) {
    auto store = document::SnapshotStore::create(dir.path());
    // The function returns a value, so a fatal ASSERT cannot be used here. Callers have to check
    // the result for null before going on.
    EXPECT_TRUE(store.has_value());
    if (!store) return nullptr;
    h.use_snapshot_store(*store);
    h.use_script(move_corner_script());
    return *store;
}

TEST(ToolHarness, AMoveTooSoonAfterTheLastIsDroppedAndTheReleaseDelivered) {
    ToolHarness h;
    h.use_script();
    h.press(100, 100);
    h.move(110, 100);
    h.move(120, 100, 10ms);  // 10 ms after the last accepted move
    h.move(130, 100, 17ms);
    h.release(130, 100, 1ms);
    // The move to 120 is missing. By the move to 130 at least 17 ms have passed since the accepted
    // one, so it is delivered, and it also replaces the dropped move, which therefore does not
    // turn up before the release.
    EXPECT_EQ(harness_phases(h.log()), (std::vector<std::uint8_t>{0, 1, 1, 3}));
    EXPECT_EQ(h.log().events[2].x, 130.0f);
    EXPECT_FALSE(h.interaction_open());
}

// Only the pointer whose press began the drag takes part in it: another
// button's press, moves and release do not reach the tool, nor do its taps
// and holds; keys (no slot) and the drag's own taps do.
TEST(ToolHarness, AnotherButtonsEventsAndTapsInsideADragDoNotReachTheTool) {
    // The tool is owned by the interaction and goes away with it, so it writes to vectors that
    // belong to the test and can be read afterwards.
    struct TapLog final : Tool {
        explicit TapLog(std::vector<ToolEvent>& taps, std::vector<PointerEvent>& events) : taps(taps), events(events) {}
        ToolResponse handle_pointer(ToolContext&, document::Model&, const PointerEvent& event) override {
            events.push_back(event);
            // Phases from the release upwards end the interaction; lower ones keep it open.
            return event.phase >= kPhaseReleased ? ToolResponse::finish() : ToolResponse::go_on();
        }
        ToolResponse handle_event(ToolContext&, document::Model&, const ToolEvent& event) override {
            taps.push_back(event);
            return ToolResponse::go_on();
        }
        std::vector<ToolEvent>& taps;
        std::vector<PointerEvent>& events;
    };
    std::vector<ToolEvent> taps;
    std::vector<PointerEvent> events;
    ToolHarness h;
    h.use_tool([&](auto, auto) { return std::make_unique<TapLog>(taps, events); });
    constexpr std::uint8_t kRight = 1;
    constexpr std::uint32_t kLongPress = 4;
    // The fourth value of a tap says which button it belongs to: the right button is 1 and is sent
    // as 2, the left is 0 and is sent as 1.
    constexpr float kRightSlot = 2, kLeftSlot = 1;  // slots plus one
    h.press(600, 300);
    // The last two arguments are the pointer kind and the button. This press comes while the left
    // drag is open and must not start or disturb anything.
    h.pointer(kPhasePressed, 610, 300, 20ms, 0, kRight);
    h.pointer(kPhaseMoved, 620, 300, 20ms, 0, kRight);
    h.key(ToolEvent{.kind = kLongPress, .values = {620, 300, 2, kRightSlot}});
    h.pointer(kPhaseReleased, 620, 300, 20ms, 0, kRight);
    EXPECT_TRUE(h.interaction_open()) << "the right button's release ended the left drag";
    h.key(ToolEvent{.kind = kLongPress, .values = {620, 300, 1, kLeftSlot}});
    h.key(ToolEvent{.kind = 7});
    h.move(630, 300);
    h.release(630, 300);
    EXPECT_FALSE(h.interaction_open());
    EXPECT_EQ(harness_phases_of(events), (std::vector<std::uint8_t>{kPhasePressed, kPhaseMoved, kPhaseReleased}));
    // Of the three events sent, the right button's long press is held back. The left button's own
    // long press and the key remain, in that order.
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0].values[3], kLeftSlot);
    EXPECT_EQ(taps[1].kind, 7u);
}

TEST(ToolHarness, TouchMovesAreNotPaced) {
    ToolHarness h;
    h.use_script();
    h.pointer(kPhasePressed, 100, 100, 20ms, 2);  // a finger's drag
    h.pointer(kPhaseMoved, 110, 100, 20ms, 2);
    // A mouse move only 1 ms after the last accepted one would be dropped; the touch kind lets it
    // through.
    h.pointer(kPhaseMoved, 120, 100, 1ms, 2);
    EXPECT_EQ(harness_phases(h.log()), (std::vector<std::uint8_t>{0, 1, 1}));
}

TEST(ToolHarness, NavigationKeepsPressesFromToolsButNotReleases) {
    ToolHarness h;
    h.use_script();
    // A held navigation key marks viewport 0 as navigating, which takes priority over its tool.
    h.state().camera_controls[0].held_navigation_key = view::NavigationKey{44, 0};
    h.press(100, 100);
    EXPECT_FALSE(h.interaction_open()) << "a press during navigation starts no interaction";
    EXPECT_TRUE(h.log().events.empty());

    h.state().camera_controls[0].held_navigation_key.reset();
    h.press(100, 100);
    ASSERT_TRUE(h.interaction_open());
    // The key now goes down in the middle of an open drag. The move is withheld, but the release
    // has to pass, or the interaction would stay open with no button held.
    h.state().camera_controls[0].held_navigation_key = view::NavigationKey{44, 0};
    h.move(110, 100);
    h.release(110, 100);
    EXPECT_EQ(harness_phases(h.log()), (std::vector<std::uint8_t>{0, 3})) << "the release reaches the tool";
    EXPECT_FALSE(h.interaction_open());
}

TEST(ToolHarness, TheRingCountHintIsClampedToThreeToSixtyFour) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 3}, {0, 3}, {3, 3}, {12, 12}, {64, 64}, {200, 64}};
    for (const auto& [hint, stored] : cases) {
        SCOPED_TRACE(hint);
        ToolHarness h;
        h.use_script();
        // The script's tool hands this number back as its hint for the next ring, and the press is
        // what delivers it.
        h.log().next_vertex_count = hint;
        h.press(100, 100);
        EXPECT_EQ(h.state().tool_settings.polycontour_vertex_count.value, stored);
        ASSERT_TRUE(h.interaction_open());
        // The clamped count is kept in two places, the settings and the open tool's options, and
        // both have to agree.
        EXPECT_EQ(std::get<std::uint32_t>(
                      h.state().active_tool->options[slot_index(ToolOptionSlot::VertexCount)].value),
                  stored);
    }
}

TEST(ToolHarness, ToolsReadTheViewCacheTheFrameBuilt) {
    ToolHarness h;
    std::optional<editmesh::VertexId> picked;
    h.use_script([&](ToolContext& context, document::Model& model, const PointerEvent& event) {
        picked = pick_vertex_near_pointer(*context.view, model, 0, event.x, event.y);
        // Finishing on the press makes the interaction end at once, so the caches are already
        // dropped when the checks run.
        return ToolResponse::finish();
    });
    // This shared pointer keeps the cache alive after the state lets go of it, so the comparison
    // with the logged view below stays meaningful.
    const auto cache = h.view_cache();
    ASSERT_TRUE(cache && cache->pick);
    const auto corner = document::project_to_pixel({1, 1, 1}, 1280, 720, cache->pick->view_projection);
    // Pressing two pixels beside the corner shows that picking accepts a near miss.
    h.press(corner.x + 2.0f, corner.y);
    EXPECT_EQ(picked, 7u);
    ASSERT_EQ(h.log().views.size(), 1u);
    EXPECT_EQ(h.log().views[0], cache) << "the interaction took the viewport's cache";
    EXPECT_EQ(h.view_cache(), nullptr) << "finishing drops the caches";
    h.run_frame();
    EXPECT_NE(h.view_cache(), nullptr) << "the next frame builds a new one";
}

TEST(ToolHarness, TheFrameBuildsNoCacheWhileTheCameraMoves) {
    ToolHarness h;
    h.state().camera_controls[0].state = view::InertiaState{.velocity = {800.0f, 0.0f}};  // still gliding
    // Drops the cache that already exists; otherwise it would still be there after the frame and
    // the test could not tell whether a new one was built.
    view::invalidate_view_cache(h.state().viewports, "test");
    h.run_frame();
    EXPECT_EQ(h.view_cache(), nullptr);
    h.state().camera_controls[0].state = view::IdleState{};
    h.run_frame();
    EXPECT_NE(h.view_cache(), nullptr);
}

// A tool that shows the brush falloff (position 4) and hides the edit
// mesh overlay (position 0).
class HarnessBrushOverlayTool : public Tool {
public:
    ToolResponse handle_pointer(ToolContext&, document::Model&, const PointerEvent&) override {
        return ToolResponse::go_on();
    }
    // Receives the view's default flags and changes two of them, so the other positions pass
    // through as they came.
    DisplayFlags adjust_display_flags(const document::Model&, DisplayFlags flags) const override {
        flags[4] = true;
        flags[0] = false;
        return flags;
    }
};

TEST(ToolHarness, TheViewportShowsTheDisplayFlagsOfItsTool) {
    ToolHarness h;
    // Records each call of the factory, to show that asking for the flags builds the tool exactly
    // once and with the chosen stage and kind.
    std::vector<std::pair<ToolStage, std::uint8_t>> asked;
    h.use_tool([&](ToolStage stage, std::uint8_t kind) -> std::unique_ptr<Tool> {
        asked.emplace_back(stage, kind);
        return std::make_unique<HarnessBrushOverlayTool>();
    });
    h.choose(ToolStage::Retopology, 2);
    // A retopology view shows positions 0-3, 5, 6 and 19; the tool turns 4
    // on and 0 off.
    const DisplayFlags flags = actions::viewport_display_flags(h.state(), 0);
    // Positions 1 to 6 keep their numbers as bits and give 111'1110, and position 19 gives the top
    // bit. Bit 0 is clear because the tool turned it off.
    EXPECT_EQ(view::pack_display_flags(flags), 0b1000'0000'0000'0111'1110u);
    EXPECT_EQ(asked, (std::vector<std::pair<ToolStage, std::uint8_t>>{{ToolStage::Retopology, 2}}));
    EXPECT_FALSE(h.interaction_open()) << "the tool was built for the question only";
}

TEST(ToolHarness, UndoAndRedoRestoreTheEditMeshByteForByte) {
    ToolHarness h;
    h.use_script(move_corner_script());
    const auto before = h.edit_mesh_bytes();
    h.press(100, 100);
    h.move(110, 100);
    h.release(110, 100);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Move Corner"});
    const auto after = h.edit_mesh_bytes();
    // Guards the undo check: if the drag had changed nothing, restoring the old bytes would prove
    // nothing.
    ASSERT_NE(after, before);
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    ASSERT_TRUE(h.redo());
    EXPECT_EQ(h.edit_mesh_bytes(), after);
    EXPECT_TRUE(h.notices().empty());
}

TEST(ToolHarness, AFullHistoryDropsTheOldestStepWithItsFolder) {
    test_support::TempFolder dir;
    ToolHarness h;
    const auto store = harness_corner_tool_with_store(h, dir);
    ASSERT_TRUE(store);
    // The press records and edits, the release finishes the step, so each call adds one undo step
    // and one entry folder.
    const auto one_step = [&] {
        h.press(100, 100);
        h.release(100, 100);
    };
    for (int i = 0; i < 100; ++i) one_step();
    ASSERT_EQ(h.state().history.undo_steps().size(), 100u);
    // The ids are copied as strings, because the step they come from is gone once the history
    // drops it.
    const std::string oldest = h.state().history.undo_steps().front()->history_entry()->id();
    const std::string second = h.state().history.undo_steps()[1]->history_entry()->id();
    ASSERT_TRUE(store->has_folder(oldest));
    EXPECT_EQ(harness_entry_folders(*store), 100u);

    one_step();
    const auto& steps = h.state().history.undo_steps();
    EXPECT_EQ(steps.size(), 100u);
    // The former second step is now the oldest, so exactly one step was dropped, from the front.
    EXPECT_EQ(steps.front()->history_entry()->id(), second);
    EXPECT_FALSE(store->has_folder(oldest));
    EXPECT_FALSE(std::filesystem::exists(store->root() / oldest)) << "the oldest step's folder is deleted";
    EXPECT_EQ(harness_entry_folders(*store), 100u);
}

// Makes every file write beyond `bytes` fail (EFBIG) while it lives, as a
// full disk would; folders can still be made.
class HarnessFileSizeLimit {
public:
    // The limit applies to the whole process, so an instance should live no longer than the writes
    // it is meant to stop.
    explicit HarnessFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Going past the limit raises SIGXFSZ, which by default kills the process. Ignoring it
        // first makes the write fail with EFBIG instead.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Lowers just the soft limit. The hard limit stays, so the destructor may raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores in reverse order: the limit is lifted while the signal is still ignored, so no
    // write in between can end the process.
    ~HarnessFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }
    // A copy would restore the limit and the handler a second time, possibly while another
    // instance still needs them.
    HarnessFileSizeLimit(const HarnessFileSizeLimit&) = delete;
    HarnessFileSizeLimit& operator=(const HarnessFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t old_handler_ = SIG_DFL;
};

TEST(ToolHarness, AStepWhoseUndoCannotBeRecordedIsRefused) {
    enum class Failure { FolderGone, WritesFail };
    for (const Failure failure : {Failure::FolderGone, Failure::WritesFail}) {
        SCOPED_TRACE(failure == Failure::FolderGone ? "no folder can be made" : "no file can be written");
        test_support::TempFolder dir;
        ToolHarness h;
        const auto store = harness_corner_tool_with_store(h, dir);
        ASSERT_TRUE(store);
        const auto before = h.edit_mesh_bytes();
        if (failure == Failure::FolderGone) std::filesystem::remove_all(store->root());
        {
            // The inner scope confines the limit to the press, where the recording takes place.
            // The release and the checks run with normal file writes.
            std::optional<HarnessFileSizeLimit> limit;
            // Files may grow to 8 bytes and no further, so folders are made but the recording
            // fails partway, which is the case that could leave remains behind.
            if (failure == Failure::WritesFail) limit.emplace(8);
            h.press(100, 100);
        }
        // The script already finished on the press when it got no recorder, so this release must
        // find nothing to do.
        h.release(100, 100);
        EXPECT_FALSE(h.interaction_open());
        EXPECT_TRUE(h.undo_steps().empty());
        EXPECT_EQ(h.edit_mesh_bytes(), before) << "the mesh is left alone";
        EXPECT_EQ(h.notices(), std::vector<std::string>{"Move Corner was not done because undo could not be recorded."});
        if (failure == Failure::WritesFail) {
            // Checked for this failure alone: in the other case the root was removed, and the
            // count would be 0 for a missing root anyway.
            EXPECT_EQ(harness_entry_folders(*store), 0u) << "no partial folder is left";
        }
    }
}

}  // namespace
}  // namespace tv::tools
