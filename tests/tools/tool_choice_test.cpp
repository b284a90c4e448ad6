#include "tools/tool_choice.h"

#include <gtest/gtest.h>

namespace tv::tools {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ToolChoice, ViewportStagesMapToToolStages) {
    const struct {
        std::uint8_t viewport_stage;
        ToolStage stage;
    } rows[] = {{0, ToolStage::Unwrap}, {1, ToolStage::Pack}, {2, ToolStage::Retopology},
                {3, ToolStage::Pack},   {4, ToolStage::Bake}, {9, ToolStage::Bake}};
    for (const auto& row : rows) EXPECT_EQ(tool_stage_of(row.viewport_stage), row.stage) << int(row.viewport_stage);
    // A selector's viewport stage is served by the selector's own tool stage.
    for (std::uint8_t selector = 0; selector < 4; ++selector) {
        EXPECT_EQ(static_cast<std::uint8_t>(tool_stage_of(viewport_stage_of(selector))), selector);
    }
}

TEST(ToolChoice, PressThenOverrideOfTheSameStageThenChosenTool) {
    ToolSelection selection;
    selection.chosen = {5, 6, 7, 8};
    EXPECT_EQ(choose_tool(selection, 2), (ToolChoice{ToolStage::Retopology, 5}));
    EXPECT_EQ(choose_tool(selection, 1), (ToolChoice{ToolStage::Pack, 7}));

    // An override for the Pack stage leaves a Retopology viewport alone.
    selection.override_stage = 2;
    selection.override_tool = 11;
    EXPECT_EQ(choose_tool(selection, 2), (ToolChoice{ToolStage::Retopology, 5}));
    EXPECT_EQ(choose_tool(selection, 1), (ToolChoice{ToolStage::Pack, 11}));

    // A held tool button wins whatever the viewport shows, unless asked not to.
    selection.press = ToolPress{ToolStage::Bake, 3, Clock::time_point{}};
    EXPECT_EQ(choose_tool(selection, 2), (ToolChoice{ToolStage::Bake, 3}));
    EXPECT_EQ(choose_tool(selection, 2, false), (ToolChoice{ToolStage::Retopology, 5}));
}

TEST(ToolChoice, MovesArePacedAndPressesAndReleasesNeverAre) {
    Clock::time_point now{1s};
    ToolSelection selection;
    selection.now = [&] { return now; };
    const PointerEvent move{.phase = kPhaseMoved};

    EXPECT_FALSE(pace_out(selection, move));
    now += 10ms;
    EXPECT_TRUE(pace_out(selection, move)) << "10 ms after the last accepted move";
    now += 1ms;
    EXPECT_FALSE(pace_out(selection, PointerEvent{.phase = kPhaseReleased}));
    EXPECT_FALSE(pace_out(selection, move)) << "a release forgets the last move";
    now += 5ms;
    EXPECT_FALSE(pace_out(selection, PointerEvent{.phase = 2}));
    EXPECT_TRUE(pace_out(selection, move)) << "phase 2 keeps the last move";
    now += kMoveSpacing;
    EXPECT_FALSE(pace_out(selection, move));

    // Touch moves are never paced, and they forget the last move.
    now += 1ms;
    EXPECT_FALSE(pace_out(selection, PointerEvent{.phase = kPhaseMoved, .pointer_kind = kPointerKindTouch}));
    EXPECT_FALSE(pace_out(selection, move));

    // A clock that went backwards does not let a move through.
    now -= 1s;
    EXPECT_TRUE(pace_out(selection, move));
}

// The latest move paced out waits for the release: a drag must end where
// the pointer did. An accepted move or a press drops it.
TEST(ToolChoice, TheLastPacedOutMoveIsHeldForTheRelease) {
    Clock::time_point now{1s};
    ToolSelection selection;
    selection.now = [&] { return now; };
    const PointerEvent release{.phase = kPhaseReleased};
    const auto move = [](float x) { return PointerEvent{.x = x, .phase = kPhaseMoved}; };

    EXPECT_FALSE(pace_out(selection, move(1), 1));
    EXPECT_TRUE(pace_out(selection, move(2), 1));
    EXPECT_TRUE(pace_out(selection, move(3), 1));
    EXPECT_FALSE(take_held_move(selection, move(4))) << "only a release takes it";
    const std::optional<HeldMove> held = take_held_move(selection, release);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->event.x, 3.0f);
    EXPECT_EQ(held->viewport, 1u);
    EXPECT_FALSE(take_held_move(selection, release)) << "taken once";

    EXPECT_FALSE(pace_out(selection, release));
    EXPECT_FALSE(pace_out(selection, move(5)));
    EXPECT_TRUE(pace_out(selection, move(6)));
    now += kMoveSpacing;
    EXPECT_FALSE(pace_out(selection, move(7)));
    EXPECT_FALSE(take_held_move(selection, release)) << "the accepted move came after it";

    now += 1ms;
    EXPECT_TRUE(pace_out(selection, move(8)));
    EXPECT_FALSE(pace_out(selection, PointerEvent{.phase = kPhasePressed}));
    EXPECT_FALSE(take_held_move(selection, release)) << "a press drops it";
}

// A busy frame reads a backlog of moves at once: moves that carry when they
// happened are paced by that, so a stroke drawn during a long frame keeps
// its corners, while a fast mouse still reaches the tool 60 times a second.
TEST(ToolChoice, MovesWithTheirOwnTimeArePacedByIt) {
    const Clock::time_point read_at{7s};
    ToolSelection selection;
    selection.now = [&] { return read_at; };
    const auto move_at = [](double seconds) { return PointerEvent{.phase = kPhaseMoved, .time = seconds}; };

    EXPECT_FALSE(pace_out(selection, move_at(5.000)));
    EXPECT_FALSE(pace_out(selection, move_at(5.030))) << "30 ms later, read at the same moment";
    EXPECT_FALSE(pace_out(selection, move_at(5.060)));
    EXPECT_TRUE(pace_out(selection, move_at(5.065))) << "5 ms after the last accepted one";
    EXPECT_TRUE(pace_out(selection, move_at(5.070)));
    EXPECT_FALSE(pace_out(selection, move_at(5.080)));
    EXPECT_TRUE(pace_out(selection, move_at(5.040))) << "a stamp out of order lets nothing through";
}

TEST(ToolChoice, PressesUnder300WholeMillisecondsAreClicks) {
    const Clock::time_point start{5s};
    const ToolPress press{ToolStage::Pack, 6, start};
    const struct {
        std::chrono::nanoseconds held;
        bool click;
    } rows[] = {{200ms, true}, {300ms - 1ns, true}, {300ms, false}, {400ms, false}, {-1s, true}};
    for (const auto& row : rows) EXPECT_EQ(is_click(press, start + row.held), row.click) << row.held.count();
}

TEST(ToolChoice, VertexCountsAreClampedToTheRingLimits) {
    EXPECT_EQ(clamp_vertex_count(0), 3u);
    EXPECT_EQ(clamp_vertex_count(1), 3u);
    EXPECT_EQ(clamp_vertex_count(12), 12u);
    EXPECT_EQ(clamp_vertex_count(200), 64u);
}

}  // namespace
}  // namespace tv::tools
