// Closest-point queries on a MeshBvh.
//
// Based on Ericson, "Real-Time Collision Detection", 2005, 5.1.5 (closest
// point on a triangle). The walk is best-first over the binary nodes, the
// nearer child on top; the member query walks the depth-first copy of the
// tree (internal/bvh_walk_layouts.h) and reads the corner copy.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "base/assert.h"
#include "base/small_vector.h"
#include "base/vec_length.h"
#include "editmesh/internal/bvh_corner_sources.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {

namespace {

using internal::IndexedCorners;
using internal::OrderedCorners;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Squared distance to the box; +∞ for a box that holds nothing (a leaf of
// triangles whose corners are all NaN has such a box).
inline float box_distance_squared(Vec3 p, const BvhNode& box) {
    if (!(box.bounds_min.x <= box.bounds_max.x && box.bounds_min.y <= box.bounds_max.y &&
          box.bounds_min.z <= box.bounds_max.z))
        return kInfinity;
    const auto axis = [](float x, float low, float high) {
        const float clamped = x < low ? low : (x > high ? high : x);
        const float d = x - clamped;
        return d * d;
    };
    return axis(p.x, box.bounds_min.x, box.bounds_max.x) + axis(p.y, box.bounds_min.y, box.bounds_max.y) +
           axis(p.z, box.bounds_min.z, box.bounds_max.z);
}


Vec3 closest_point_on_segment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const float denominator = dot(ab, ab);
    if (!(denominator > 0.0f)) return a;
    float t = dot(p - a, ab) / denominator;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + ab * t;
}

template <class Corners>
std::optional<ClosestPoint> nearest(std::span<const BvhNode> nodes, const Corners& corners, Vec3 p) {
    if (nodes.empty()) return std::nullopt;
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return std::nullopt;

    struct Entry {
        std::uint32_t node;
        float distance;
    };
    SmallVector<Entry, 64> stack;
    stack.push_back({0, box_distance_squared(p, nodes[0])});
    float best = kInfinity;
    bool found = false;
    Vec3 found_point;
    std::size_t found_k = 0;
    const std::size_t node_count = nodes.size();
    const std::size_t entry_count = corners.size();
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (entry.distance > best || entry.node >= node_count) continue;
        const BvhNode& node = nodes[entry.node];
        if (node.count > 0) {
            const std::size_t end = std::min<std::size_t>(std::size_t{node.first} + node.count, entry_count);
            for (std::size_t k = node.first; k < end; ++k) {
                Vec3 p0, p1, p2;
                if (!corners.get(k, p0, p1, p2)) continue;
                const Vec3 q = closest_point_on_triangle(p, p0, p1, p2);
                const float d = base::squared_length(p - q);
                if (d < best || (!found && d <= best)) {
                    best = d;
                    found = true;
                    found_point = q;
                    found_k = k;
                }
            }
            continue;
        }
        const std::uint32_t left = node.first;
        const std::uint32_t right = node.first + 1;
        if (right >= node_count) continue;
        const BvhNode& left_node = nodes[left];
        const BvhNode& right_node = nodes[right];
        // One level of look-ahead: whichever child is taken next, what it
        // reads next is already on its way.
        corners.prefetch(left_node, nodes);
        corners.prefetch(right_node, nodes);
        const float dl = box_distance_squared(p, left_node);
        const float dr = box_distance_squared(p, right_node);
        // The nearer child goes on top; on a tie the second child does.
        if (dl < dr) {
            if (best >= dr) stack.push_back({right, dr});
            if (best >= dl) stack.push_back({left, dl});
        } else {
            if (best >= dl) stack.push_back({left, dl});
            if (best >= dr) stack.push_back({right, dr});
        }
    }
    if (!found) return std::nullopt;
    return ClosestPoint{found_point, corners.triangle(found_k)};
}

}  // namespace

float point_box_distance_squared(Vec3 p, const BvhNode& box) {
    TV_ASSERT_MSG(box.bounds_min.x <= box.bounds_max.x && box.bounds_min.y <= box.bounds_max.y &&
                      box.bounds_min.z <= box.bounds_max.z,
                  "pass a node with min <= max on every axis, not an empty box");
    return box_distance_squared(p, box);
}

Vec3 closest_point_on_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a;
    const Vec3 ac = c - a;
    const Vec3 ap = p - a;
    const float d1 = dot(ab, ap);
    const float d2 = dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;

    const Vec3 bp = p - b;
    const float d3 = dot(ab, bp);
    const float d4 = dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;

    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));

    const Vec3 cp = p - c;
    const float d5 = dot(ab, cp);
    const float d6 = dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;

    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));

    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));

    const float denominator = 1.0f / (va + vb + vc);
    if (!std::isfinite(denominator)) {
        // Collinear corners: no face region, and the formula would divide by
        // zero. The nearest point lies on one of the sides.
        const Vec3 candidates[3] = {closest_point_on_segment(p, a, b), closest_point_on_segment(p, b, c),
                                    closest_point_on_segment(p, c, a)};
        Vec3 best = candidates[0];
        float best_d = base::squared_length(p - best);
        for (int i = 1; i < 3; ++i) {
            const float d = base::squared_length(p - candidates[i]);
            if (d < best_d) {
                best_d = d;
                best = candidates[i];
            }
        }
        return best;
    }
    const float v = vb * denominator;
    const float w = vc * denominator;
    return a + ab * v + ac * w;
}

std::optional<ClosestPoint> MeshBvh::closest_point(std::span<const BvhNode> nodes, std::span<const std::uint32_t> order,
                                                   std::span<const Vec3> positions,
                                                   std::span<const std::uint32_t> indices, Vec3 p) {
    return nearest(nodes, IndexedCorners{order, positions, indices}, p);
}

std::optional<ClosestPoint> MeshBvh::closest_point(Vec3 p) const {
    std::optional<ClosestPoint> found =
        corners_ && corner_count_ == triangle_order().size()
            ? nearest(std::span(walk_nodes_.get(), walk_node_count_), OrderedCorners{triangle_order(), corners_.get()},
                      p)
            : closest_point(nodes(), triangle_order(), positions(), indices(), p);
    if (!side_) [[likely]]
        return found;
    // Only a strictly nearer point replaces the tree's.
    auto nearer = side_->closest_point(p);
    if (!nearer) return found;
    const auto distance_squared = [&](Vec3 q) { return dot(q - p, q - p); };
    if (found && !(distance_squared(nearer->point) < distance_squared(found->point))) return found;
    nearer->triangle = side_triangles_[nearer->triangle];
    return nearer;
}

}  // namespace tv::editmesh
