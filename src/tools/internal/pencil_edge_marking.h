#pragma once

// The Edge Marker's stroke matching, anchor and path marking as the
// stroke-marking pencil uses them: the pencil's edge strokes and the
// actions of its "Extend Edge" gesture.

#include <memory>

#include "tools/internal/stroke_marking_pencil.h"

namespace tv::tools {

// The pencil's edge marking over a stroke tracker of its own.
std::unique_ptr<PencilEdgeMarking> make_pencil_edge_marking();

// The anchor query and the seam and sharp path marking of the Edge Marker;
// `start_island_unwrap` is left to the caller.
MarkingActions edge_marker_actions();

}  // namespace tv::tools
