#pragma once

// Scenes and strokes for the stroke gesture tests: flat edit meshes seen
// from above over a flat target in their plane, and raw strokes through
// given points of the scene.

#include <memory>
#include <vector>

#include "base/vec.h"
#include "editmesh/mesh.h"
#include "target/target.h"
#include "tools/stroke_gestures.h"
#include "tools/support/tool_harness.h"

namespace tv::tools::gesture_scenes {

using harness::ToolHarness;

// A target square of side 2 * half in the plane z = 0.
target::Target flat_target(float half);

// `mesh` over a flat target of half side `half`, seen from (1, 1, 6).
void show_over_flat_target(ToolHarness& h, editmesh::Mesh mesh, float half = 4.0f);

// The pixel of a scene point in the harness's viewport.
base::Vec2 pixel_of(ToolHarness& h, base::Vec3 p);

// Raw stroke samples along the polyline through the corners, every 2 px.
std::vector<base::Vec2> sampled_polyline(const std::vector<base::Vec2>& corners);

std::vector<base::Vec2> corner_pixels(ToolHarness& h, const std::vector<base::Vec3>& corners);

// Raw samples along the polyline through the scene points.
std::vector<base::Vec2> stroke_through(ToolHarness& h, const std::vector<base::Vec3>& corners);

// The stroke of exactly these corners at the first pick setting.
GestureStroke corners_stroke(ToolHarness& h, const std::vector<base::Vec3>& corners);

GestureList one_gesture(std::unique_ptr<Gesture> g);

// The unit cells (x, y) of the plane z = 0 as quads, with only the
// vertices they use (numbered in the order the cells first use them);
// boundary vertices store a boundary half-edge.
editmesh::Mesh unit_cells(const std::vector<std::pair<int, int>>& cells);

}  // namespace tv::tools::gesture_scenes
