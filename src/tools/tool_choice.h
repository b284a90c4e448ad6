#pragma once

// The rules of the tool path that need no application state: which tool
// serves a stage, the pacing of pointer moves, and when a tool-button
// press counts as a click.

#include <chrono>
#include <cstdint>

#include "tools/tool.h"
#include "tools/tool_context.h"

namespace tv::tools {

struct ToolChoice {
    ToolStage stage = ToolStage::Retopology;
    std::uint8_t tool = 0;
    friend bool operator==(const ToolChoice&, const ToolChoice&) = default;
};

// The tool stage of a viewport's stage byte; the UV view is the Pack stage.
ToolStage tool_stage_of(std::uint8_t viewport_stage);

// The stage byte a stage selector (a stage index; past the last, Bake)
// switches both viewports to.
std::uint8_t viewport_stage_of(std::uint8_t selector);

// The tool that serves the active viewport: a recorded tool-button press
// wins (unless `with_press` is off); else the override when it names the
// viewport's stage; else the stage's chosen tool.
ToolChoice choose_tool(const ToolSelection& selection, std::uint8_t active_viewport_stage, bool with_press = true);

// When an input stamped `input_time` happened (seconds of the steady clock),
// or the selection's clock now for an input without a stamp (0).
std::chrono::steady_clock::time_point input_time_point(const ToolSelection& selection, double input_time);

// Move pacing: answers whether `event` must be ignored because it is a move
// that came too soon after the last accepted one, and keeps the time of
// accepted moves: the event's own time where it has one, else the clock's. Touch moves are never paced. The latest move
// paced out is held (with `viewport`) until a move is accepted or a press comes.
bool pace_out(ToolSelection& selection, const PointerEvent& event, std::uint64_t viewport = 0);
// Before a release: the move held back since the last accepted one, which
// the tool must see first, so that a drag ends where the pointer was
// released even when the events came faster than the pacing (a busy frame
// delivers a backlog of moves at once).
std::optional<HeldMove> take_held_move(ToolSelection& selection, const PointerEvent& event);
inline constexpr std::chrono::nanoseconds kMoveSpacing{16'666'666};

// Whether `event` belongs to the drag of an interaction, keeping
// `held`, the pointer of that drag: a press with no drag held begins one,
// and only that pointer's release ends it. The press, moves and release of
// another button or finger during the drag are not the drag's, so a right
// click inside a left drag neither restarts nor ends it. Events of phase 2
// (hovering) always belong.
bool reaches_drag(std::optional<DragPointer>& held, const PointerEvent& event);

// A press shorter than this makes its tool the stage's chosen tool.
inline constexpr std::chrono::milliseconds kClickPress{300};
// Whole milliseconds, as the press is measured; a clock that went
// backwards counts as a short press.
bool is_click(const ToolPress& press, std::chrono::steady_clock::time_point now);

std::uint32_t clamp_vertex_count(std::uint32_t count);

}  // namespace tv::tools
