#pragma once

// The brush cursor: where the brush under the pointer touches the surface
// and how far it reaches, kept for the renderer, which draws the brush
// falloff there; and the two-component offset the bake stage's offset drag
// holds while the pointer is pressed. The application keeps one record for
// every tool (ToolContext::brush_cursor points to it). Main thread only.

#include "base/vec.h"
#include "document/model.h"

namespace tv::tools {

struct ToolContext;

struct BrushCursor {
    // Someone else writes the record for now; tools leave it alone.
    bool in_use = false;
    // The point and radius below are meant to be shown.
    bool valid = false;
    base::Vec2 drag_offset;
    base::Vec3 point;
    float radius = 0.0f;  // world units
};

// Stores the surface point under the pointer on `object` and the brush's
// world radius there into the context's record, when it has one and the
// record is free; a pointer off the surface stores point (0, 0, 0) and
// radius 0.
void update_brush_cursor(const ToolContext& context, const document::Object& object);

// The brush tools' drawing: the cursor record updated for the first object
// of the editing set the pointer is over (the renderer draws the brush's
// ring, fill and centre there). Answers whether the pointer is over one.
bool draw_brush_cursor(const ToolContext& context, const document::Model& model);

// Marks the context's record as not to be shown, when it has one and the
// record is free: a tool that shows no brush leaves no ring behind.
void hide_brush_cursor(const ToolContext& context);

}  // namespace tv::tools
