// Changes of the settings cells that belong to the document (an object's
// edit-mesh and snap settings, a texture set's bake settings) are history
// steps: an end alone is a step, a drag (begin, updates, end) is one, and a
// change that leaves the values as they were is none.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "appstate/app_state.h"
#include "appstate/messages.h"

namespace tv::appstate {
namespace {

// The phase travels in PropertyChange as a plain number, so these values have to agree with the
// ones the message handler expects.
constexpr std::uint8_t kBegin = 0;
constexpr std::uint8_t kUpdate = 1;
constexpr std::uint8_t kEnd = 2;

class DocumentSettingStepsTest : public ::testing::Test {
public:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        // A new state gets one texture set and one object that refers to it by index 0, so that
        // object() and bake() have elements to return. Standard output is captured around the
        // calls to keep it out of the test log.
        state = AppState::create({});
        state->model.texture_sets.emplace_back();
        document::Object object;
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        ::testing::internal::GetCapturedStdout();
    }

    // The type held in value has to be that of the cell, hence literals such as 3u and 0.6f. A
    // value of another type still counts as handled, so the return value checked here does not
    // tell whether the cell changed.
    void change(std::uint64_t id, std::any value, std::uint8_t phase) {
        ::testing::internal::CaptureStdout();
        PropertyChange message(id, std::move(value), phase);
        EXPECT_TRUE(state->handle_message(message));
        ::testing::internal::GetCapturedStdout();
    }
    void undo() {
        ::testing::internal::CaptureStdout();
        HistoryMessage message(HistoryMessage::Kind::Undo);
        state->handle_message(message);
        ::testing::internal::GetCapturedStdout();
    }
    std::size_t steps() const { return state->history.undo_steps().size(); }
    // Gives an empty string when there are no steps, so a comparison fails normally instead of
    // calling back() on an empty list.
    std::string last_step() const {
        const auto& undo = state->history.undo_steps();
        return undo.empty() ? std::string() : undo.back()->description();
    }

    document::Object& object() { return state->model.objects[0]; }
    document::BakeSettings& bake() { return state->model.texture_sets[0].bake_settings; }

    std::unique_ptr<AppState> state;
};

TEST_F(DocumentSettingStepsTest, AChangeOfEachOwnerIsANamedStepThatUndoTakesBack) {
    // The cells are reached through functions because their ids exist only once SetUp has built
    // the state. Looking the cell up again on each read also avoids holding a reference across the
    // undo.
    const struct {
        const char* step;
        std::function<std::uint64_t(DocumentSettingStepsTest&)> id;
        std::function<bool(DocumentSettingStepsTest&)> read;
    } cases[] = {
        {"Change Edit Mesh Settings", [](auto& t) { return t.object().editmesh.settings.rt_subdiv_enabled.id(); },
         [](auto& t) { return t.object().editmesh.settings.rt_subdiv_enabled.value; }},
        {"Change Snap Settings", [](auto& t) { return t.object().snap_settings.uv2d_pixel.id(); },
         [](auto& t) { return t.object().snap_settings.uv2d_pixel.value; }},
        {"Change Bake Settings", [](auto& t) { return t.bake().bake_occlusion.id(); },
         [](auto& t) { return t.bake().bake_occlusion.value; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const std::size_t before_steps = steps();
        const bool before = c.read(*this);
        change(c.id(*this), std::any(!before), kEnd);
        EXPECT_EQ(c.read(*this), !before);
        // Counted against the number before the change, since the cases share one state.
        ASSERT_EQ(steps(), before_steps + 1);
        EXPECT_EQ(last_step(), c.step);
        undo();
        EXPECT_EQ(c.read(*this), before);
    }
}

// The undo must return to the value from before the drag. Going back to 0.8, the last update, or
// to 0.6, the value sent with the begin, would mean that the step recorded its starting point too
// late.
TEST_F(DocumentSettingStepsTest, ADragIsOneStepFromItsBeginToItsEnd) {
    const auto id = bake().sharp_edge_threshold.id();
    const float start = bake().sharp_edge_threshold.value;
    change(id, std::any(0.6f), kBegin);
    change(id, std::any(0.7f), kUpdate);
    change(id, std::any(0.8f), kUpdate);
    EXPECT_EQ(bake().sharp_edge_threshold.value, 0.8f) << "shown while dragging";
    EXPECT_EQ(steps(), 0u);
    change(id, std::any(0.9f), kEnd);
    ASSERT_EQ(steps(), 1u);
    EXPECT_EQ(bake().sharp_edge_threshold.value, 0.9f);
    undo();
    EXPECT_EQ(bake().sharp_edge_threshold.value, start);
}

// A drag left open is closed by whatever the history does next, so undo
// never passes over its values.
TEST_F(DocumentSettingStepsTest, AnOpenDragIsClosedBeforeAnUndo) {
    const auto id = object().editmesh.settings.rt_subdiv_count.id();
    // An update without a begin is enough to open a drag. The undo first closes it as a step and
    // then takes that step back, so the value returns to 1, no undo step remains and one redo step
    // exists.
    change(id, std::any(3u), kUpdate);
    undo();
    EXPECT_EQ(object().editmesh.settings.rt_subdiv_count.value, 1u);
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(state->history.redo_steps().size(), 1u);
}

TEST_F(DocumentSettingStepsTest, ChangesThatLeaveTheValuesAsTheyWereMakeNoStep) {
    const auto id = bake().occlusion_samples.id();
    const std::uint32_t start = bake().occlusion_samples.value;
    change(id, std::any(start), kEnd);
    EXPECT_EQ(steps(), 0u) << "the same value";
    // The begin already changes the value by 5, so the end differs from the value just before it.
    // No step results because the comparison is with the value from before the drag.
    change(id, std::any(start + 5), kBegin);
    change(id, std::any(start), kEnd);
    EXPECT_EQ(steps(), 0u) << "a drag back to where it began";
    change(id, std::any(1.5f), kEnd);
    EXPECT_EQ(steps(), 0u) << "a value of another type";
}

TEST_F(DocumentSettingStepsTest, ADragOfAnotherCellEndsTheFirstOneAsItsOwnStep) {
    change(bake().sharp_edge_threshold.id(), std::any(0.25f), kBegin);
    // Beginning a drag on a second cell closes the first, which is why one step exists while this
    // drag is still open. Merged into one step, the two settings could not be undone separately.
    change(object().editmesh.settings.rt_depth_threshold.id(), std::any(0.05f), kBegin);
    ASSERT_EQ(steps(), 1u);
    EXPECT_EQ(last_step(), "Change Bake Settings");
    change(object().editmesh.settings.rt_depth_threshold.id(), std::any(0.06f), kEnd);
    ASSERT_EQ(steps(), 2u);
    EXPECT_EQ(last_step(), "Change Edit Mesh Settings");
}

}  // namespace
}  // namespace tv::appstate
