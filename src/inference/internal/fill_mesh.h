#pragma once

// Shared by the fill feature stages: the face-edge table of a fill, and
// small geometry on f64 points.

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "inference/fill_scoring.h"

namespace tv::inference::internal {

struct Point2 {
    double x = 0.0;
    double y = 0.0;
    friend Point2 operator+(Point2 a, Point2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Point2 operator-(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Point2 operator*(Point2 a, double s) { return {a.x * s, a.y * s}; }
};

inline double cross(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }
inline double dot(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }
inline double length(Point2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// The cosine of the corner at q between its neighbours, clamped to [-1, 1]
// (a NaN stays NaN).
inline double corner_cosine(Point2 previous, Point2 q, Point2 next) {
    const Point2 a = previous - q;
    const Point2 b = next - q;
    const double c = dot(a, b) / std::max(length(a) * length(b), 1e-12);
    return std::isnan(c) ? c : std::clamp(c, -1.0, 1.0);
}

// The distinct edges of a fill's faces, numbered in first-appearance order
// (faces in order, corners in order).
struct FaceEdges {
    struct Edge {
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        std::uint8_t face_count = 0;
        std::uint32_t faces[2] = {0, 0};
    };
    std::vector<Edge> edges;
    std::vector<std::uint32_t> face_edges;    // per corner: the edge from it to the next corner
    std::vector<std::uint32_t> face_offsets;  // per face: its first corner; one more entry at the end
    std::vector<std::uint32_t> vertex_edge_counts;
};

// None when a face repeats a vertex or an edge would get a third face.
std::optional<FaceEdges> build_face_edges(const FillMeshView& fill);

}  // namespace tv::inference::internal
