#pragma once

// What the gizmo tools hand their gizmo: the camera and size of the
// interaction's view, with the pointer to test against.

#include <optional>

#include "base/vec.h"
#include "tools/tool_context.h"
#include "view/gizmo_view.h"

namespace tv::tools {

// The view of `context` with `pointer` (none: every hover test fails). A
// context without a view gives an empty viewport, where nothing is hovered.
view::GizmoView gizmo_view_of(const ToolContext& context, std::optional<base::Vec2> pointer);

}  // namespace tv::tools
