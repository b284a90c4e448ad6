/*
 * Checks the optional status line written at the end of a main loop turn. Inputs and drawn frames
 * are reported as they happen, and end_turn then gives a line or nothing.
 */
#include "shell/internal/frame_status.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tv::shell {
namespace {

TEST(FrameStatus, OnItWritesALinePerTurnThatTookInputOrDrewAndNoneForAnIdleTurn) {
    FrameStatus status(true);
    EXPECT_EQ(status.end_turn(), std::nullopt);
    status.input_taken();
    status.input_taken();
    EXPECT_EQ(status.end_turn(), "[FrameStatus] 0 frames drawn, 2 inputs taken");
    EXPECT_EQ(status.end_turn(), std::nullopt);
    status.frame_drawn();
    // The counts are running totals: this turn took no input, yet the 2 from the earlier turn are
    // still shown.
    EXPECT_EQ(status.end_turn(), "[FrameStatus] 1 frames drawn, 2 inputs taken");
    status.input_taken();
    status.frame_drawn();
    EXPECT_EQ(status.end_turn(), "[FrameStatus] 2 frames drawn, 3 inputs taken");
}

TEST(FrameStatus, OffItWritesNothing) {
    FrameStatus status;
    status.input_taken();
    status.frame_drawn();
    EXPECT_EQ(status.end_turn(), std::nullopt);
}

TEST(FrameStatus, OnlyASetNonZeroEnvironmentVariableTurnsItOn) {
    const struct {
        const char* value;  // null: unset
        bool is_on;
    } rows[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& row : rows) {
        if (row.value == nullptr) {
            unsetenv("TAVRILO_FRAME_STATUS");
        } else {
            setenv("TAVRILO_FRAME_STATUS", row.value, 1);
        }
        FrameStatus status = FrameStatus::from_environment();
        // A turn with nothing in it gives no line even when the status is on, so a frame is needed
        // to tell on from off.
        status.frame_drawn();
        EXPECT_EQ(status.end_turn().has_value(), row.is_on) << (row.value ? row.value : "unset");
    }
    unsetenv("TAVRILO_FRAME_STATUS");
}

}  // namespace
}  // namespace tv::shell
