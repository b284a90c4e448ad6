/*
 * Drives the option blocks of two retopology tools through a ControlScreen: each step taps a
 * choice by its label and checks the value stored in the tool settings, and for Poly Extend also
 * which rows the rebuilt panel has. The steps share one screen, so each starts from the choice the
 * one before it left.
 */
#include <gtest/gtest.h>

#include "control_screen.h"

namespace tv::panels::control {
namespace boundary_tool_blocks_test {

using document::Stage;
using testing::ControlScreen;

// Tool numbers count within a stage, so the same number means another tool elsewhere.
constexpr std::uint8_t kPolyExtendTool = 6;
constexpr std::uint8_t kPolyLoopTool = 8;

// The Count row shows only while the scope counts edges; each scope and
// the switch store their own values.
TEST(BoundaryToolBlocks, PolyExtendShowsTheCountOnlyForCustomCount) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, kPolyExtendTool);
    auto& settings = screen.state().tool_settings;
    // The steps rely on this start: the first tap is a change, and the last one returns to 1.
    ASSERT_EQ(settings.polyextend_boundary_scope.value, 1);
    EXPECT_TRUE(screen.device.has("Boundary Scope"));
    EXPECT_TRUE(screen.device.has("Auto Subdiv"));
    EXPECT_FALSE(screen.device.has("Count"));
    EXPECT_GE(screen.device.get("Boundary Scope").w(), 320);
    const struct {
        const char* tap;
        std::uint8_t scope;
        bool count_shown;
    } steps[] = {{"Custom Count", 2, true}, {"Full", 0, false}, {"Grid Corners", 1, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tap);
        screen.device.tap(step.tap);
        EXPECT_EQ(settings.polyextend_boundary_scope.value, step.scope);
        // The tap stores the value; the rebuild brings the rows in line with it before they are
        // looked up.
        screen.device.rebuild();
        EXPECT_EQ(screen.device.has("Count"), step.count_shown);
        EXPECT_EQ(screen.device.has("tool_settings.polyextend_custom_count"), step.count_shown);
    }
}

TEST(BoundaryToolBlocks, PolyLoopPicksItsOperation) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Retopology, kPolyLoopTool);
    auto& mode = screen.state().tool_settings.polyloop_mode;
    ASSERT_EQ(mode.value, 0);
    EXPECT_GE(screen.device.get("Operation").w(), 320);
    const struct {
        const char* tap;
        std::uint8_t mode;
    } steps[] = {{"Dissolve", 1}, {"Edge Slide", 2}, {"Tag", 3}, {"Insert", 0}};
    // "Insert" comes last because it is the initial mode, and tapping it first would change
    // nothing.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tap);
        screen.device.tap(step.tap);
        EXPECT_EQ(mode.value, step.mode);
        screen.device.rebuild();
    }
}

}  // namespace boundary_tool_blocks_test
}  // namespace tv::panels::control
