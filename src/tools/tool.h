#pragma once

// The interface every interactive viewport tool implements, and what a tool
// answers for one input event.
//
// A tool never edits the document on its own initiative: the document
// actions hand it the input of the viewport it works in (through its
// ToolContext, tool_context.h) and act on its answer. A tool that changed
// the document hands back the undo step of the change when it finishes.
//
// The operations, in slot order: sample_hint, handle_pointer, handle_event,
// draw, adjust_display_flags, cursor, blocks_navigation,
// wants_inference_cancel, resets_inference_on_commit. Every one except
// handle_pointer has a default. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "document/history/history.h"
#include "document/model.h"
#include "view/custom_draw.h"

namespace tv::tools {

struct ToolContext;

// A pointer event in the pixels of the tool's viewport.
struct PointerEvent {
    float x = 0;
    float y = 0;
    std::uint8_t button = 0;
    std::uint8_t phase = 0;  // 0 pressed, 1 moved, 2 other, 3 and above released
    std::uint8_t pointer_kind = 0;
    std::uint8_t modifiers = 0;  // the keys held: kModifierShift, kModifierCtrl, kModifierAlt
    double time = 0;             // when it happened, seconds of the steady clock; 0: not known
    friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

inline constexpr std::uint8_t kModifierShift = 1;
inline constexpr std::uint8_t kModifierCtrl = 2;  // Ctrl, or Command/Super
inline constexpr std::uint8_t kModifierAlt = 4;

inline constexpr std::uint8_t kPhasePressed = 0;
inline constexpr std::uint8_t kPhaseMoved = 1;
inline constexpr std::uint8_t kPhaseReleased = 3;
inline constexpr std::uint8_t kPointerKindTouch = 2;

// Key and other non-pointer input, passed through unread. A tap of the
// viewport carries its position, the pointers down and its pointer slot
// plus one in `values`.
struct ToolEvent {
    std::uint32_t kind = 0;
    std::array<float, 4> values = {};
    std::uint64_t word = 0;
    friend bool operator==(const ToolEvent&, const ToolEvent&) = default;
};

// Twenty overlay switches the renderer reads for the active tool.
using DisplayFlags = std::array<bool, 20>;

// Index into the platform's cursor table: 0 arrow, 1 pointing hand, 2 text
// beam, 3 crosshair, 4 horizontal resize, 5 vertical resize, 6 not allowed.
using CursorKind = std::uint8_t;

class ToolResponse;

class Tool {
public:
    virtual ~Tool() = default;

    // A vertex count the tool wants stored as the ring count option; a
    // pending value is cleared when taken.
    virtual std::optional<std::uint32_t> sample_hint() { return std::nullopt; }

    virtual ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) = 0;

    // Default: go on.
    virtual ToolResponse handle_event(ToolContext& context, document::Model& model, const ToolEvent& event);

    // Draws the tool's overlay into the viewport's custom lists; answers
    // whether anything was drawn. `phase` is the context's phase.
    virtual bool draw(view::CustomDraw&, const ToolContext&, std::uint8_t /*phase*/, const document::Model&) {
        return false;
    }

    virtual DisplayFlags adjust_display_flags(const document::Model&, DisplayFlags flags) const { return flags; }

    // The cursor while the pointer hovers; 0 leaves the choice to the viewport.
    virtual CursorKind cursor(const ToolContext&, const document::Model&) const { return 0; }

    // Whether the tool keeps camera navigation from seeing raw viewport
    // input while its interaction is open.
    virtual bool blocks_navigation() const { return true; }
    // Whether opening an interaction cancels the pending inference request.
    virtual bool wants_inference_cancel() const { return true; }
    // Whether finishing makes the active object's inference result stale.
    virtual bool resets_inference_on_commit() const { return true; }
};

// What a tool answers: keep going, hand the interaction to another tool, or
// end it (with the undo step of what it changed, when it changed anything).
class ToolResponse {
public:
    struct Continue {};
    struct Replace {
        std::unique_ptr<Tool> tool;
    };
    struct Finish {
        std::unique_ptr<document::Recorder> undo;
    };

    static ToolResponse go_on() { return ToolResponse(Continue{}); }
    static ToolResponse replace(std::unique_ptr<Tool> tool) { return ToolResponse(Replace{std::move(tool)}); }
    static ToolResponse finish(std::unique_ptr<document::Recorder> undo = nullptr) {
        return ToolResponse(Finish{std::move(undo)});
    }

    bool is_continue() const { return std::holds_alternative<Continue>(value_); }
    Replace* as_replace() { return std::get_if<Replace>(&value_); }
    Finish* as_finish() { return std::get_if<Finish>(&value_); }

private:
    explicit ToolResponse(std::variant<Continue, Replace, Finish> value) : value_(std::move(value)) {}
    std::variant<Continue, Replace, Finish> value_;
};

inline ToolResponse Tool::handle_event(ToolContext&, document::Model&, const ToolEvent&) {
    return ToolResponse::go_on();
}

}  // namespace tv::tools
