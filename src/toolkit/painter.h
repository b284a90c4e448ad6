#pragma once

// The painter: turns an element tree into shape records with identities,
// clip masks and draw events. Widgets push shapes relative to their own
// element; the painter converts 1/256 logical px into device pixels, counts
// each shape in the innermost identity scope and tags it with the current
// clip mask.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/shape.h"
#include "toolkit/theme.h"

namespace tv::toolkit {

// A request for GPU drawing tied to one placeholder shape (the viewport
// image, for one); its owner learns the shape's final place every frame.
class DrawCallback {
public:
    virtual ~DrawCallback() = default;
    virtual void frame_update(GlobalState& state, const Shape& shape, float display_scale) = 0;
};

struct DrawEvent {
    std::uint8_t kind = 0;
    std::shared_ptr<DrawCallback> callback;
    std::uint32_t shape_index = 0;
};

struct PaintOutput {
    std::vector<Shape> shapes;
    std::vector<ShapeIdentity> identities;
    std::vector<DrawEvent> events;  // sorted by shape index
    // Per shape, the transition of the innermost element with one that
    // painted it (seconds), or a negative value for none.
    std::vector<float> transitions;
    bool has_transitions = false;
    ClipRect clips[kClipsPerBank] = {};
    std::uint8_t clip_count = 0;

    // Empties the lists and keeps their capacity.
    void clear();
};

// Which draw state the traversal gives an element.
struct Highlight {
    const Element* target = nullptr;
    DrawState state = DrawState::Normal;
};

class Painter {
public:
    // Resets for a new paint, keeping the buffers' capacity.
    void begin(const Theme* theme, float display_scale, std::optional<ElementPath> focus_path);

    // --- for widgets ---
    // A rounded rectangle relative to the element being painted.
    void push_rect(const Rect& relative, const SurfaceStyle& style);
    // A shape whose geometry is already in device pixels; gets the current
    // clip mask and the next identity of the innermost scope.
    void push_shape(Shape shape);
    // Takes `count` consecutive identity ordinals of the innermost scope at
    // once (a glyph run numbers every glyph, drawn or not) and returns the
    // first; push_shape_as() then pushes shapes under them, with scope_key()
    // read after this call. A scope whose counter would run past the largest
    // ordinal goes on under a new key from 0, so that no text or list is too
    // long to paint.
    std::uint32_t reserve_identities(std::uint64_t count);
    void push_shape_as(Shape shape, ShapeIdentity identity);
    std::uint64_t scope_key() const { return scope_key_; }
    // Restarts the innermost scope's ordinals at `value` (a keyed label
    // numbers its glyphs from a hash of its text).
    void set_scope_counter(std::uint32_t value) {
        if (!counters_.empty()) counters_.back().counter = value;
    }
    // Ties a draw event to the last pushed shape.
    void attach_draw_event(std::uint8_t kind, std::shared_ptr<DrawCallback> callback);

    const Theme& theme() const { return *theme_; }
    // The text drawer in force (null when none is set).
    const TextMeasurer* text() const { return text_; }
    void set_text(const TextMeasurer* text) { text_ = text; }
    float display_scale() const { return scale_; }
    const Rect& element_rect() const { return element_rect_; }
    bool focused() const { return focused_; }
    Point translation() const { return translation_; }
    void set_translation(Point t) { translation_ = t; }

    // --- for the traversal ---
    // Shapes pushed until the matching pop take `seconds` as their transition.
    void push_transition(float seconds);
    void pop_transition();
    bool push_clip(const Element& element, const ClipRequest& request);
    void pop_clip();
    void push_scope(std::uint64_t key);
    void pop_scope(std::uint64_t key);
    // The bank slots stop counting after 32; later clips only cull.
    std::uint32_t clip_mask() const { return clip_mask_; }
    void set_clip_state(std::uint8_t count, std::uint32_t mask) {
        out_.clip_count = count;
        clip_mask_ = mask;
    }
    bool culled(const Element& element) const;
    void enter_element(const Element& element);

    PaintOutput& output() { return out_; }
    bool clip_overflowed() const { return clip_overflow_logged_; }

private:
    struct Region {
        Point min, max;
    };

    const Theme* theme_ = nullptr;
    const TextMeasurer* text_ = nullptr;
    float scale_ = 1.0f;
    PaintOutput out_;
    // One identity scope: its shape counter, and what was added to the scope
    // key when the counter ran out and the scope went on under a new key.
    struct Scope {
        std::uint32_t counter = 0;
        std::uint64_t split_key = 0;
    };
    // Starts the innermost scope afresh under a derived key.
    void split_scope();

    std::uint64_t scope_key_ = 0;
    std::vector<Scope> counters_;
    Point translation_;
    std::uint32_t clip_mask_ = 0;
    std::vector<Region> regions_;
    std::vector<std::uint32_t> saved_masks_;
    std::vector<float> transition_stack_;
    std::optional<ElementPath> focus_path_;
    bool focused_ = false;
    Rect element_rect_;
    bool clip_overflow_logged_ = false;
};

// Paints a layer's tree (and, when given, a full-window backdrop under it).
void paint_tree(Painter& painter, Element& root, Highlight highlight = {});

// Repaints the element at `path` with a highlight state, clipped and culled
// as in its layer, for the overlay. Nothing is painted when the path no
// longer resolves or the element takes no highlight.
void paint_highlight(Painter& painter, Element& root, const ElementPath& path, DrawState state);

// Every element's overlay pass (draw_late), without culling.
void paint_widget_overlays(Painter& painter, Element& root);

}  // namespace tv::toolkit
