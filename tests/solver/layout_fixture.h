#pragma once

// Layouts for the solver tests: a square view whose every pixel shows the
// plane z = 0 (pixel (col, row) at world (col, size - 1 - row, 0) / (size - 1)),
// seen by an orthographic camera, with a region map of one rectangle.

#include <cstdint>
#include <vector>

#include "solver/layout.h"

namespace tv::solver::test {

// The view and pixel grid only.
LayoutInput flat_view(std::int32_t size = 101);

// One region to fill, the rectangle (x0, y0)-(x1, y1) in normalised view
// coordinates with corners 0..3 counter-clockwise on screen, edge paths
// e0 = 0-1, e1 = 1-2, e2 = 2-3, e3 = 3-0; face 0 the rectangle, face 1
// the outside (not filled).
LayoutInput rectangle_input(float x0 = 0.2f, float y0 = 0.2f, float x1 = 0.8f, float y1 = 0.8f);

// The world point of a normalised view position.
base::Vec3 world_at(base::Vec2 normalised);

// A routed layout of rectangle_input whose open edge paths each offer the
// listed interior point counts (variant 0, evenly spaced points) and prefer
// the first.
PatchLayout rectangle_layout(const std::vector<std::uint8_t>& counts_per_side);

// A rectangle region whose boundary is `loop` (3D points in order, corners
// at 0, nx, nx + ny and 2 nx + ny), fitted into the view's middle. Side i
// offers its own points and, as alternatives, evenly spaced counts one
// less and one more.
PatchLayout loop_layout(std::uint32_t nx, std::uint32_t ny, const std::vector<base::Vec3>& loop);

}  // namespace tv::solver::test
