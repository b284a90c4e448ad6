// Ray and closest-point queries on a MeshBvh.
//
// Based on:
//   Woop, Benthin, Wald, "Watertight Ray/Triangle Intersection", JCGT 2(1),
//   2013 (single-precision variant, both facings).
//   Ize, "Robust BVH Ray Traversal", JCGT 2(2), 2013 (conservative slab
//   exit).
//   Ericson, "Real-Time Collision Detection", 2005, 5.1.5 (closest point on
//   a triangle).
//
// Both traversals keep their stacks inline for 64 entries, which covers any
// tree this build makes for meshes of realistic size; deeper trees spill to
// the heap rather than fail.

#include "editmesh/mesh_bvh.h"

#include <cmath>
#include <limits>

#include "base/assert.h"
#include "editmesh/small_vector.h"

namespace tv::editmesh {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Ize's bound: the computed slab exit times (1 + 2γ₃) is never below the
// exact one, so a ray that grazes a box edge or corner still enters it.
constexpr float kSlabExitScale = 1.0000004f;

inline float component(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline bool is_finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct RaySetup {
    Vec3 origin;
    Vec3 inverse;
    int kx = 0, ky = 1, kz = 2;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
};

// The slab interval of one axis. With a zero direction component the
// inverse is infinite, and an origin exactly on a slab plane gives 0 · ∞ =
// NaN: the ray then runs inside that plane, which belongs to the closed box,
// so NaN means "no limit" on that side.
inline void slab(float low, float high, float origin, float inverse, float& entry, float& exit) {
    const float t0 = (low - origin) * inverse;
    const float t1 = (high - origin) * inverse;
    const float near0 = std::isnan(t0) ? -kInfinity : t0;
    const float near1 = std::isnan(t1) ? -kInfinity : t1;
    const float far0 = std::isnan(t0) ? kInfinity : t0;
    const float far1 = std::isnan(t1) ? kInfinity : t1;
    const float near = near0 < near1 ? near0 : near1;
    const float far = far0 > far1 ? far0 : far1;
    if (near > entry) entry = near;
    if (far < exit) exit = far;
}

inline bool enters_box(const RaySetup& ray, const BvhNode& node, float best) {
    float entry = -kInfinity;
    float exit = kInfinity;
    slab(node.bounds_min.x, node.bounds_max.x, ray.origin.x, ray.inverse.x, entry, exit);
    slab(node.bounds_min.y, node.bounds_max.y, ray.origin.y, ray.inverse.y, entry, exit);
    slab(node.bounds_min.z, node.bounds_max.z, ray.origin.z, ray.inverse.z, entry, exit);
    exit *= kSlabExitScale;
    return entry < best && exit >= (entry > 0.0f ? entry : 0.0f);
}

struct TriangleHit {
    float t;
    float det;
    float v;
    float w;
};

// The watertight test. Each corner's sheared coordinates depend only on the
// corner and the ray, so two triangles sharing an edge compute that edge's
// function with exactly opposite signs: a ray through the edge satisfies
// both sign tests on it, and the zero case counts as inside for both.
inline bool intersect_triangle(const RaySetup& ray, Vec3 p0, Vec3 p1, Vec3 p2, float best, TriangleHit& hit) {
    const Vec3 a = p0 - ray.origin;
    const Vec3 b = p1 - ray.origin;
    const Vec3 c = p2 - ray.origin;
    const float az = component(a, ray.kz), bz = component(b, ray.kz), cz = component(c, ray.kz);
    const float ax = component(a, ray.kx) - ray.sx * az;
    const float ay = component(a, ray.ky) - ray.sy * az;
    const float bx = component(b, ray.kx) - ray.sx * bz;
    const float by = component(b, ray.ky) - ray.sy * bz;
    const float cx = component(c, ray.kx) - ray.sx * cz;
    const float cy = component(c, ray.ky) - ray.sy * cz;
    const float u = cx * by - cy * bx;
    const float v = ax * cy - ay * cx;
    const float w = bx * ay - by * ax;
    const bool all_non_negative = u >= 0.0f && v >= 0.0f && w >= 0.0f;
    const bool all_non_positive = u <= 0.0f && v <= 0.0f && w <= 0.0f;
    if (!all_non_negative && !all_non_positive) return false;
    const float det = u + v + w;
    if (det == 0.0f || std::isnan(det)) return false;
    const float t = ray.sz * (u * az + v * bz + w * cz) / det;
    if (!(t > 0.0f && t < best)) return false;
    hit = TriangleHit{t, det, v, w};
    return true;
}

bool set_up_ray(Vec3 origin, Vec3 direction, RaySetup& ray) {
    if (!is_finite(origin) || !is_finite(direction)) return false;
    const float abs_d[3] = {std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z)};
    // Ties go to the later axis.
    int kz = 0;
    if (abs_d[1] >= abs_d[kz]) kz = 1;
    if (abs_d[2] >= abs_d[kz]) kz = 2;
    const float dz = component(direction, kz);
    if (dz == 0.0f) return false;  // zero direction
    int kx = (kz + 1) % 3;
    int ky = (kx + 1) % 3;
    if (dz < 0.0f) std::swap(kx, ky);
    ray.origin = origin;
    ray.inverse = {1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z};
    ray.kx = kx;
    ray.ky = ky;
    ray.kz = kz;
    ray.sx = component(direction, kx) / dz;
    ray.sy = component(direction, ky) / dz;
    ray.sz = 1.0f / dz;
    return true;
}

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

inline float length_squared(Vec3 v) { return dot(v, v); }

Vec3 closest_point_on_segment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const float denominator = dot(ab, ab);
    if (!(denominator > 0.0f)) return a;
    float t = dot(p - a, ab) / denominator;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + ab * t;
}

}  // namespace

float point_box_distance_squared(Vec3 p, const BvhNode& box) {
    TV_ASSERT(box.bounds_min.x <= box.bounds_max.x && box.bounds_min.y <= box.bounds_max.y &&
              box.bounds_min.z <= box.bounds_max.z);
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
        float best_d = length_squared(p - best);
        for (int i = 1; i < 3; ++i) {
            const float d = length_squared(p - candidates[i]);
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

std::optional<RayHit> MeshBvh::traverse_ray(std::span<const BvhNode> nodes, std::span<const std::uint32_t> order,
                                            std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                                            Vec3 origin, Vec3 direction, float max_t) {
    if (nodes.empty()) return std::nullopt;
    RaySetup ray;
    if (!set_up_ray(origin, direction, ray)) return std::nullopt;

    SmallVector<std::uint32_t, 64> stack;
    stack.push_back(0);
    float best = max_t;
    std::optional<RayHit> found;
    TriangleHit hit{};
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        if (index >= nodes.size()) continue;
        const BvhNode& node = nodes[index];
        if (!enters_box(ray, node, best)) continue;
        if (node.count == 0) {
            stack.push_back(node.first);
            stack.push_back(node.first + 1);  // popped first
            continue;
        }
        const std::size_t end = std::min<std::size_t>(std::size_t{node.first} + node.count, order.size());
        for (std::size_t k = node.first; k < end; ++k) {
            const std::uint32_t entry = order[k];
            if (std::size_t{entry} + 2 >= indices.size()) continue;
            const std::uint32_t i0 = indices[entry], i1 = indices[entry + 1], i2 = indices[entry + 2];
            if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size()) continue;
            if (!intersect_triangle(ray, positions[i0], positions[i1], positions[i2], best, hit)) continue;
            best = hit.t;
            RayHit r;
            r.point = origin + direction * hit.t;
            r.triangle = entry / 3;
            r.w1 = hit.v / hit.det;
            r.w2 = hit.w / hit.det;
            r.w0 = 1.0f - r.w1 - r.w2;
            r.t = hit.t;
            found = r;
        }
    }
    return found;
}

std::optional<ClosestPoint> MeshBvh::closest_point(std::span<const BvhNode> nodes,
                                                   std::span<const std::uint32_t> order,
                                                   std::span<const Vec3> positions,
                                                   std::span<const std::uint32_t> indices, Vec3 p) {
    if (nodes.empty()) return std::nullopt;
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return std::nullopt;

    struct Entry {
        std::uint32_t node;
        float distance;
    };
    SmallVector<Entry, 64> stack;
    stack.push_back({0, box_distance_squared(p, nodes[0])});
    float best = kInfinity;
    std::optional<ClosestPoint> found;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        if (entry.distance > best || entry.node >= nodes.size()) continue;
        const BvhNode& node = nodes[entry.node];
        if (node.count > 0) {
            const std::size_t end = std::min<std::size_t>(std::size_t{node.first} + node.count, order.size());
            for (std::size_t k = node.first; k < end; ++k) {
                const std::uint32_t e = order[k];
                if (std::size_t{e} + 2 >= indices.size()) continue;
                const std::uint32_t i0 = indices[e], i1 = indices[e + 1], i2 = indices[e + 2];
                if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size()) continue;
                const Vec3 q = closest_point_on_triangle(p, positions[i0], positions[i1], positions[i2]);
                const float d = length_squared(p - q);
                if (d < best || (!found && d <= best)) {
                    best = d;
                    found = ClosestPoint{q, e / 3};
                }
            }
            continue;
        }
        const std::uint32_t left = node.first;
        const std::uint32_t right = node.first + 1;
        if (right >= nodes.size()) continue;
        const float dl = box_distance_squared(p, nodes[left]);
        const float dr = box_distance_squared(p, nodes[right]);
        // The nearer child goes on top; on a tie the second child does.
        if (dl < dr) {
            if (best >= dr) stack.push_back({right, dr});
            if (best >= dl) stack.push_back({left, dl});
        } else {
            if (best >= dl) stack.push_back({left, dl});
            if (best >= dr) stack.push_back({right, dr});
        }
    }
    return found;
}

std::optional<RayHit> MeshBvh::traverse_ray(Vec3 origin, Vec3 direction, float max_t) const {
    return traverse_ray(nodes(), triangle_order(), positions(), indices(), origin, direction, max_t);
}

std::optional<ClosestPoint> MeshBvh::closest_point(Vec3 p) const {
    return closest_point(nodes(), triangle_order(), positions(), indices(), p);
}

}  // namespace tv::editmesh
