/*
 * Decides which tool serves a viewport and which pointer events count for it. Pacing, held moves
 * and drags keep their state in records the caller passes in, so the calls must see the events in
 * order. On a release, pace_out leaves the held move in place for take_held_move to hand over.
 */
#include "tools/tool_choice.h"

#include <utility>

#include <algorithm>

namespace tv::tools {

ToolStage tool_stage_of(std::uint8_t viewport_stage) { return document::stage_of_byte(viewport_stage); }

std::uint8_t viewport_stage_of(std::uint8_t selector) {
    const ToolStage stage = selector < document::kStageCount ? static_cast<ToolStage>(selector) : ToolStage::Bake;
    return document::stage_byte(stage);
}

ToolChoice choose_tool(const ToolSelection& selection, std::uint8_t active_viewport_stage, bool with_press) {
    // A press brings its own stage, even when the viewport shows another.
    if (with_press && selection.press) return {selection.press->stage, selection.press->tool};
    const ToolStage stage = tool_stage_of(active_viewport_stage);
    if (selection.override_stage != kNoOverride && selection.override_stage == static_cast<std::uint8_t>(stage)) {
        return {stage, selection.override_tool};
    }
    return {stage, selection.chosen[static_cast<std::size_t>(stage)]};
}

std::chrono::steady_clock::time_point input_time_point(const ToolSelection& selection, double input_time) {
    // Written as a negation so that NaN also falls back to the clock.
    if (!(input_time > 0)) return selection.now();
    const auto since_epoch = std::chrono::duration<double>(input_time);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(since_epoch));
}

bool pace_out(ToolSelection& selection, const PointerEvent& event, std::uint64_t viewport) {
    if (event.phase == kPhaseMoved && event.pointer_kind != kPointerKindTouch) {
        // Paced by when the move happened where the platform knows it: a
        // busy frame reads a backlog of moves at once, and pacing them by
        // the moment they are read would drop all but the first and cut the
        // corners of a stroke.
        const auto now = input_time_point(selection, event.time);
        if (selection.last_move) {
            const auto since = now - *selection.last_move;
            // A clock that went backwards cannot show that the spacing passed.
            if (since < kMoveSpacing) {
                // last_move stays put, so the spacing counts from the last accepted move: of moves
                // at 100, 110 and 120 ms, the second is held and the third accepted, dropping it.
                selection.held_move = HeldMove{viewport, event};
                return true;
            }
        }
        selection.last_move = now;
        selection.held_move.reset();
        return false;
    }
    // Forgetting the time lets the first move after a press or release through at once; phase 2
    // leaves the pacing alone.
    if (event.phase != 2) selection.last_move.reset();
    if (event.phase == kPhasePressed || event.phase == kPhaseMoved) selection.held_move.reset();
    return false;
}

std::optional<HeldMove> take_held_move(ToolSelection& selection, const PointerEvent& event) {
    if (event.phase < kPhaseReleased) return std::nullopt;
    return std::exchange(selection.held_move, std::nullopt);
}

bool reaches_drag(std::optional<DragPointer>& held, const PointerEvent& event) {
    constexpr std::uint8_t kPhaseOther = 2;
    if (event.phase == kPhaseOther) return true;
    const DragPointer pointer{event.pointer_kind, event.button};
    // Without a held pointer everything passes, but only a press starts a drag.
    if (!held) {
        if (event.phase == kPhasePressed) held = pointer;
        return true;
    }
    if (*held != pointer) return false;
    if (event.phase >= kPhaseReleased) held.reset();
    return true;
}

bool is_click(const ToolPress& press, std::chrono::steady_clock::time_point now) {
    // The cast drops the fraction: 299.9 ms counts as 299 and is a click, 300 ms is not.
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - press.start);
    return held < kClickPress;
}

std::uint32_t clamp_vertex_count(std::uint32_t count) { return std::clamp(count, kMinVertexCount, kMaxVertexCount); }

}  // namespace tv::tools
