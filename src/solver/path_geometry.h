#pragma once

// 2D polyline operations that turn a pixel polyline into evenly spaced
// points respecting its corners.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/vec.h"

namespace tv::solver {

struct PolylinePath {
    std::vector<base::Vec2> points;
    std::vector<float> arc_lengths;
    std::vector<std::uint32_t> corners;  // 0, accepted corners sharpest first, last index
    bool closed = false;
};

struct SegmentPlan {
    std::vector<std::uint32_t> breakpoints;
    std::vector<std::uint32_t> counts;
};

struct Vec2d {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(Vec2d, Vec2d) = default;
};

// Ramer-Douglas-Peucker.
std::vector<base::Vec2> simplify_polyline(const std::vector<base::Vec2>& points, float tolerance);

std::optional<PolylinePath> find_path_corners(std::vector<base::Vec2> points, float window, float angle);

std::optional<SegmentPlan> plan_path_segments(const PolylinePath& path, std::uint32_t segments);

std::vector<base::Vec2> subdivide_polyline_spans(const PolylinePath& path, const SegmentPlan& plan);

base::Vec2 path_point_at_arc_length(const PolylinePath& path, float s);

Vec2d polyline_point_at_length(const std::vector<Vec2d>& points, double t);

}  // namespace tv::solver
