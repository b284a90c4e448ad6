/*
 * Packs the camera, viewport size and pointer for the gizmos; without a view the default GizmoView
 * is returned, pointer unset.
 */
#include "tools/internal/gizmo_views.h"

namespace tv::tools {

view::GizmoView gizmo_view_of(const ToolContext& context, std::optional<base::Vec2> pointer) {
    view::GizmoView view;
    if (!context.view) return view;
    view.camera = context.view->key.camera;
    view.viewport_size = {context.view->key.width, context.view->key.height};
    view.pointer = pointer;
    return view;
}

}  // namespace tv::tools
