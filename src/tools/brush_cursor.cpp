/*
 * Keeps the shared brush cursor record in step with the pointer. Drawing looks for the first
 * edited object under the pointer and stores the hit point and brush radius there; with no such
 * object it marks the record as not to be shown. A missing record, or one in use, is left alone.
 */
#include "tools/brush_cursor.h"

#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/tool_context.h"

namespace tv::tools {

namespace {

// The brush radius is measured where the press was; hovering, and while a
// stroke runs, the cursor shows it where the pointer is now.
ToolContext at_pointer(const ToolContext& context) {
    // The services are not carried over, so the record must be reached through the original
    // context.
    ToolContext copy;
    copy.view = context.view;
    copy.options = context.options;
    copy.viewport_kind = context.viewport_kind;
    copy.plane_mapping = context.plane_mapping;
    copy.pointer = copy.start_pointer = context.pointer;
    return copy;
}

}  // namespace

void update_brush_cursor(const ToolContext& context, const document::Object& object) {
    BrushCursor* cursor = context.services.brush_cursor;
    if (cursor == nullptr || cursor->in_use) return;
    const ToolContext here = at_pointer(context);
    const auto hit = pick_surface_at_pointer(here, object);
    cursor->valid = true;
    cursor->point = hit.value_or(base::Vec3{});
    cursor->radius = hit ? brush_world_radius(here, object) : 0.0f;
}

bool draw_brush_cursor(const ToolContext& context, const document::Model& model) {
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        const document::Object& object = model.objects[index];
        // The answer tells whether an object was hit, even when the record is missing or in use
        // and nothing was stored.
        if (!pick_surface_at_pointer(context, object)) continue;
        update_brush_cursor(context, object);
        return true;
    }
    hide_brush_cursor(context);
    return false;
}

void hide_brush_cursor(const ToolContext& context) {
    BrushCursor* cursor = context.services.brush_cursor;
    if (cursor != nullptr && !cursor->in_use) cursor->valid = false;
}

}  // namespace tv::tools
