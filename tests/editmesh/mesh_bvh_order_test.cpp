// Which of several hits a ray query reports. The answer is defined by a
// plain walk (second child first, a leaf's entries in order, a box skipped
// once it is entered at or beyond the best hit, the first of equal hits
// kept); the query may walk in any order but must report what that walk
// reports, bit for bit. Rays through shared vertices and edges are where it
// matters: several triangles are hit at equal or nearly equal distances, and
// rounding can make the plain walk skip a box whose hit is an ulp nearer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/internal/bvh_walk_stack.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {
namespace {

using bvh_testing::kInf;
using bvh_testing::Ray;
using bvh_testing::Soup;

// A bent (nx + 1) x (ny + 1) grid with alternating diagonals; every
// `repeat`-th triangle is listed twice (exact ties between two triangles).
Soup bent_grid(std::uint32_t nx, std::uint32_t ny, std::uint32_t repeat) {
    Soup s;
    for (std::uint32_t y = 0; y <= ny; ++y)
        for (std::uint32_t x = 0; x <= nx; ++x)
            s.positions->push_back(
                {0.1f * static_cast<float>(x), 0.1f * static_cast<float>(y),
                 0.05f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.6f * static_cast<float>(y))});
    std::uint32_t count = 0;
    for (std::uint32_t y = 0; y < ny; ++y) {
        for (std::uint32_t x = 0; x < nx; ++x) {
            const std::uint32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 2, d = a + nx + 1;
            const std::uint32_t quad[2][3] = {{a, b, (x + y) % 2 == 0 ? c : d}, {(x + y) % 2 == 0 ? a : b, c, d}};
            for (const auto& t : quad) {
                s.indices->insert(s.indices->end(), {t[0], t[1], t[2]});
                if (repeat != 0 && ++count % repeat == 0) s.indices->insert(s.indices->end(), {t[0], t[1], t[2]});
            }
        }
    }
    return s;
}

// --- The plain walk, straight from its definition --------------------------------

struct PlainRay {
    Vec3 origin;
    Vec3 inverse;
    int kx = 0, ky = 1, kz = 2;
    float sx = 0, sy = 0, sz = 0;
};

float axis(Vec3 v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

std::optional<PlainRay> plain_ray(Vec3 o, Vec3 d) {
    PlainRay r;
    int kz = 0;
    if (std::fabs(d.y) >= std::fabs(axis(d, kz))) kz = 1;
    if (std::fabs(d.z) >= std::fabs(axis(d, kz))) kz = 2;
    const float dz = axis(d, kz);
    if (dz == 0.0f) return std::nullopt;
    int kx = (kz + 1) % 3;
    int ky = (kx + 1) % 3;
    if (dz < 0.0f) std::swap(kx, ky);
    r.origin = o;
    r.inverse = {1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
    r.kx = kx;
    r.ky = ky;
    r.kz = kz;
    r.sx = axis(d, kx) / dz;
    r.sy = axis(d, ky) / dz;
    r.sz = 1.0f / dz;
    return r;
}

// Slab test; a NaN slab value (0 · ∞, the ray inside a slab plane) sets no
// limit. The exit is scaled up by (1 + 2γ₃) so grazing rays still enter.
bool plain_enters(const PlainRay& r, const BvhNode& n, float best) {
    float entry = -kInf;
    float exit = kInf;
    for (int k = 0; k < 3; ++k) {
        const float t0 = (axis(n.bounds_min, k) - axis(r.origin, k)) * axis(r.inverse, k);
        const float t1 = (axis(n.bounds_max, k) - axis(r.origin, k)) * axis(r.inverse, k);
        const float near0 = t0 == t0 ? t0 : -kInf, near1 = t1 == t1 ? t1 : -kInf;
        const float far0 = t0 == t0 ? t0 : kInf, far1 = t1 == t1 ? t1 : kInf;
        entry = std::max(entry, std::min(near0, near1));
        exit = std::min(exit, std::max(far0, far1));
    }
    exit *= 1.0000004f;
    return entry < best && exit >= std::max(entry, 0.0f);
}

// Watertight test (Woop, Benthin and Wald), both facings.
std::optional<RayHit> plain_hit(const PlainRay& r, Vec3 p0, Vec3 p1, Vec3 p2, float best) {
    const Vec3 a = p0 - r.origin, b = p1 - r.origin, c = p2 - r.origin;
    const float az = axis(a, r.kz), bz = axis(b, r.kz), cz = axis(c, r.kz);
    const float ax = axis(a, r.kx) - r.sx * az, ay = axis(a, r.ky) - r.sy * az;
    const float bx = axis(b, r.kx) - r.sx * bz, by = axis(b, r.ky) - r.sy * bz;
    const float cx = axis(c, r.kx) - r.sx * cz, cy = axis(c, r.ky) - r.sy * cz;
    const float u = cx * by - cy * bx, v = ax * cy - ay * cx, w = bx * ay - by * ax;
    if (!((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0))) return std::nullopt;
    const float det = u + v + w;
    if (det == 0.0f || std::isnan(det)) return std::nullopt;
    const float t = r.sz * (u * az + v * bz + w * cz) / det;
    if (!(t > 0.0f && t < best)) return std::nullopt;
    RayHit hit;
    hit.t = t;
    hit.w1 = v / det;
    hit.w2 = w / det;
    hit.w0 = 1.0f - hit.w1 - hit.w2;
    return hit;
}

std::optional<RayHit> plain_walk(const MeshBvh& bvh, Vec3 o, Vec3 d, float max_t) {
    const auto ray = plain_ray(o, d);
    if (!ray || bvh.nodes().empty()) return std::nullopt;
    std::optional<RayHit> found;
    float best = max_t;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const BvhNode& node = bvh.nodes()[stack.back()];
        stack.pop_back();
        if (!plain_enters(*ray, node, best)) continue;
        if (node.count == 0) {
            stack.push_back(node.first);
            stack.push_back(node.first + 1);  // the second child first
            continue;
        }
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            const std::uint32_t e = bvh.triangle_order()[k];
            const auto& p = bvh.positions();
            const auto& i = bvh.indices();
            if (auto hit = plain_hit(*ray, p[i[e]], p[i[e + 1]], p[i[e + 2]], best)) {
                best = hit->t;
                hit->triangle = e / 3;
                hit->point = o + d * hit->t;
                found = hit;
            }
        }
    }
    return found;
}

// Whether another triangle than the reported one is hit at the same or a
// smaller distance: the rays for which the order decides.
bool order_decides(const MeshBvh& bvh, Vec3 o, Vec3 d, const RayHit& reported) {
    const auto ray = plain_ray(o, d);
    const std::size_t triangles = bvh.indices().size() / 3;
    for (std::uint32_t t = 0; t < triangles; ++t) {
        if (t == reported.triangle) continue;
        const auto& p = bvh.positions();
        const auto& i = bvh.indices();
        const auto hit = plain_hit(*ray, p[i[3 * t]], p[i[3 * t + 1]], p[i[3 * t + 2]], kInf);
        if (hit && hit->t <= reported.t) return true;
    }
    return false;
}

// Rays aimed exactly at vertices, edge midpoints and diagonal midpoints of
// the grid, from above, below and obliquely, and rays leaving a vertex.
std::vector<Ray> rays_through_shared_corners(const Soup& soup, std::uint32_t nx, std::uint32_t ny) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
    std::vector<Ray> rays;
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return (*soup.positions)[y * (nx + 1) + x]; };
    for (std::uint32_t y = 1; y < ny; ++y) {
        for (std::uint32_t x = 1; x < nx; ++x) {
            const Vec3 v = at(x, y);
            for (const Vec3 target : {v, (v + at(x + 1, y)) * 0.5f, (v + at(x, y + 1)) * 0.5f,
                                      (v + at(x + 1, y + 1)) * 0.5f, (at(x + 1, y) + at(x, y + 1)) * 0.5f}) {
                rays.push_back({{target.x, target.y, target.z + 1.0f}, {0.0f, 0.0f, -1.0f}});
                rays.push_back({{target.x, target.y, target.z - 1.0f}, {0.0f, -0.0f, 2.0f}});
                const Vec3 o{target.x + spread(rng), target.y + spread(rng), target.z + 1.5f + spread(rng) * 0.2f};
                rays.push_back({o, target - o});
            }
            rays.push_back({v, {spread(rng), spread(rng), 1.0f}});
        }
    }
    return rays;
}

TEST(MeshBvhRayOrder, SharedEdgesAndVerticesReportWhatThePlainWalkReports) {
    constexpr std::uint32_t nx = 40, ny = 30;
    constexpr std::uint32_t kDecidedByOrder = 1000;
    struct Case {
        const char* name;
        std::uint32_t repeat;  // every n-th triangle listed twice; 0 = none
        std::optional<std::uint64_t> leaf_size;
        bool coarse;
    };
    const Case cases[] = {
        {"sah", 0, std::nullopt, false},
        {"sah with repeated triangles", 7, std::nullopt, false},
        {"coarse leaves of 3", 5, 3, true},
        {"leaves of 1", 3, 1, false},
    };
    std::uint32_t decided_by_order = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Soup soup = bent_grid(nx, ny, c.repeat);
        MeshBvhInput input;
        input.positions = soup.positions;
        input.indices = soup.indices;
        input.leaf_size = c.leaf_size;
        input.coarse_leaves = c.coarse;
        const MeshBvh bvh = MeshBvh::build(std::move(input));
        for (const Ray& ray : rays_through_shared_corners(soup, nx, ny)) {
            for (const float max_t : {kInf, 1.0f}) {
                const auto expected = plain_walk(bvh, ray.origin, ray.direction, max_t);
                const auto actual = bvh.traverse_ray(ray.origin, ray.direction, max_t);
                const auto by_spans = MeshBvh::traverse_ray(bvh.nodes(), bvh.triangle_order(), bvh.positions(),
                                                            bvh.indices(), ray.origin, ray.direction, max_t);
                ASSERT_EQ(actual.has_value(), expected.has_value());
                ASSERT_EQ(by_spans.has_value(), expected.has_value());
                if (!expected) continue;
                EXPECT_EQ(actual->triangle, expected->triangle);
                EXPECT_EQ(by_spans->triangle, expected->triangle);
                for (const RayHit* hit : {&*actual, &*by_spans}) {
                    EXPECT_EQ(std::memcmp(&hit->t, &expected->t, sizeof(float)), 0);
                    EXPECT_EQ(std::memcmp(&hit->w1, &expected->w1, sizeof(float)), 0);
                    EXPECT_EQ(std::memcmp(&hit->w2, &expected->w2, sizeof(float)), 0);
                }
                // Each check walks every triangle, so counting stops once
                // the count has passed what the test asks for below.
                const bool counting = max_t == kInf && decided_by_order <= kDecidedByOrder;
                if (counting && order_decides(bvh, ray.origin, ray.direction, *expected)) ++decided_by_order;
            }
        }
    }
    // The rays do reach the cases where the order decides.
    EXPECT_GT(decided_by_order, kDecidedByOrder);
}

// The nearest hit over every triangle of the soup by the plain triangle test,
// in index order.
std::optional<RayHit> brute_force(const Soup& soup, Vec3 o, Vec3 d, float max_t) {
    const auto ray = plain_ray(o, d);
    std::optional<RayHit> found;
    if (!ray) return found;
    float best = max_t;
    for (std::uint32_t t = 0; t < soup.triangle_count(); ++t) {
        if (auto hit = plain_hit(*ray, soup.corner(t, 0), soup.corner(t, 1), soup.corner(t, 2), best)) {
            best = hit->t;
            hit->triangle = t;
            found = hit;
        }
    }
    return found;
}

// Random rays of the kinds where a walk's order and its early exits are
// tried hardest, each kind its own generator: rays grazing a triangle
// (running in its plane along an edge, or a hair above or below it), rays
// with one or two zero direction components (inside the slab planes of flat
// boxes when they start on a grid line), rays through shared vertices and
// edges from any octant, and rays starting on the surface.
struct RayKind {
    const char* name;
    Ray (*make)(const Soup& soup, std::mt19937& rng);
};

// A random corner a of a random triangle, with the triangle's next corners
// b and c in winding order.
struct RandomCorner {
    Vec3 a, b, c;
};

RandomCorner random_corner(const Soup& soup, std::mt19937& rng) {
    const auto t = std::uniform_int_distribution<std::uint32_t>(0, soup.triangle_count() - 1)(rng);
    const int k = std::uniform_int_distribution<int>(0, 2)(rng);
    return {soup.corner(t, k), soup.corner(t, (k + 1) % 3), soup.corner(t, (k + 2) % 3)};
}

Vec3 random_direction(std::mt19937& rng) {
    std::uniform_real_distribution<float> sym(-1.0f, 1.0f);
    for (;;) {
        const Vec3 d{sym(rng), sym(rng), sym(rng)};
        if (dot(d, d) > 1e-4f) return d;
    }
}

const RayKind kRayKinds[] = {
    {"grazing along an edge",
     [](const Soup& soup, std::mt19937& rng) {
         const auto [a, b, c] = random_corner(soup, rng);
         const Vec3 n = cross(b - a, c - a);
         // In the plane, or tilted by a few ulps of the edge's length.
         const float tilt = std::uniform_int_distribution<int>(-2, 2)(rng) * 1e-6f;
         const Vec3 along = b - a;
         return Ray{a - along * 0.5f - n * (tilt * 0.5f), along + n * tilt};
     }},
    {"grazing across a triangle",
     [](const Soup& soup, std::mt19937& rng) {
         const auto [a, b, c] = random_corner(soup, rng);
         const Vec3 n = cross(b - a, c - a);
         const Vec3 mid = (b + c) * 0.5f;
         // Through the plane halfway between a and the opposite edge's
         // midpoint, at t = 1.5, at a shallow angle.
         const float tilt = std::uniform_real_distribution<float>(-1e-3f, 1e-3f)(rng);
         return Ray{a + (a - mid) - n * (1.5f * tilt), (mid - a) + n * tilt};
     }},
    {"axis-parallel from a vertex's lines",
     [](const Soup& soup, std::mt19937& rng) {
         const Vec3 v = random_corner(soup, rng).a;
         std::uniform_real_distribution<float> sym(-1.0f, 1.0f);
         const int zeros = std::uniform_int_distribution<int>(0, 6)(rng);
         // Bit a of `zeros` clears component a (never all three); the origin
         // keeps the vertex's coordinate on the cleared axes.
         Vec3 d = random_direction(rng);
         Vec3 o = v - d * 2.0f;
         if (zeros & 1) d.x = 0.0f, o.x = v.x;
         if (zeros & 2) d.y = 0.0f, o.y = v.y;
         if (zeros & 4) d.z = (zeros & 3) == 3 ? 1.0f : 0.0f, o.z = (zeros & 3) == 3 ? v.z - 1.0f : v.z;
         if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) d.z = -1.0f;
         return Ray{o, d};
     }},
    {"through a shared vertex or edge",
     [](const Soup& soup, std::mt19937& rng) {
         const RandomCorner corner = random_corner(soup, rng);
         const Vec3 target =
             std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? corner.a : (corner.a + corner.b) * 0.5f;
         const Vec3 d = random_direction(rng);
         return Ray{target - d * 3.0f, d};
     }},
    {"from the surface",
     [](const Soup& soup, std::mt19937& rng) {
         const auto [a, b, c] = random_corner(soup, rng);
         return Ray{(a + b + c) * (1.0f / 3.0f), random_direction(rng)};
     }},
};

// Every member walk reports the plain walk's hit bit for bit, with any limit
// the ray's nearest hit may lie beyond or before; the nearest distance is the
// brute-force one; any_hit finds a hit wherever the plain walk does. A walk
// that visits children in another order without the replay, or skips boxes
// with a limit below the best hit, fails here.
TEST(MeshBvhRayOrder, GrazingAxisParallelAndSharedCornerRaysMatchThePlainWalkAndBruteForce) {
    struct Mesh {
        const char* name;
        Soup soup;
        std::optional<std::uint64_t> leaf_size;
        bool coarse;
    };
    const Mesh meshes[] = {
        {"bent grid, repeated triangles", bent_grid(14, 11, 5), std::nullopt, false},
        {"flat grid", bvh_testing::grid_soup(12, 9, 0.0f), std::nullopt, false},
        {"flat grid, leaves of 3", bvh_testing::grid_soup(12, 9, 0.0f), 3, false},
        {"random soup, coarse", bvh_testing::random_soup(300, 4), 5, true},
    };
    std::mt19937 rng(17);
    for (const Mesh& mesh : meshes) {
        SCOPED_TRACE(mesh.name);
        const MeshBvh bvh = bvh_testing::bvh_of(mesh.soup, mesh.leaf_size, mesh.coarse);
        for (const RayKind& kind : kRayKinds) {
            SCOPED_TRACE(kind.name);
            std::vector<Ray> rays;
            for (int i = 0; i < 400; ++i) rays.push_back(kind.make(mesh.soup, rng));
            std::uint32_t hits = 0;
            bvh_testing::for_each_ray_walk([&] {
                for (std::size_t r = 0; r < rays.size(); ++r) {
                    const Ray& ray = rays[r];
                    const auto nearest = brute_force(mesh.soup, ray.origin, ray.direction, kInf);
                    // No limit, a limit beyond the nearest hit and one
                    // before it.
                    const float limits[] = {kInf, nearest ? nearest->t * 1.5f : 1.0f,
                                            nearest ? nearest->t * 0.5f : 0.25f};
                    for (const float max_t : limits) {
                        const auto expected = plain_walk(bvh, ray.origin, ray.direction, max_t);
                        const auto actual = bvh.traverse_ray(ray.origin, ray.direction, max_t);
                        ASSERT_EQ(actual.has_value(), expected.has_value()) << "ray " << r << " limit " << max_t;
                        const auto brute = brute_force(mesh.soup, ray.origin, ray.direction, max_t);
                        ASSERT_EQ(expected.has_value(), brute.has_value()) << "ray " << r << " limit " << max_t;
                        if (bvh.any_hit(ray.origin, ray.direction, max_t).has_value() != expected.has_value())
                            ADD_FAILURE() << "any_hit, ray " << r << " limit " << max_t;
                        if (!expected) continue;
                        hits += max_t == kInf ? 1 : 0;
                        EXPECT_EQ(actual->triangle, expected->triangle) << "ray " << r << " limit " << max_t;
                        EXPECT_EQ(std::memcmp(&actual->t, &expected->t, sizeof(float)), 0) << "ray " << r;
                        EXPECT_EQ(std::memcmp(&actual->w1, &expected->w1, sizeof(float)), 0) << "ray " << r;
                        EXPECT_EQ(std::memcmp(&actual->w2, &expected->w2, sizeof(float)), 0) << "ray " << r;
                        EXPECT_NEAR(actual->t, brute->t, 1e-6f * std::max(1.0f, brute->t)) << "ray " << r;
                    }
                }
            });
            // Each kind of ray does reach the surface.
            EXPECT_GT(hits, 0u);
        }
    }
}

// A walk deeper than the inline entries moves its stack to the heap, keeping
// every pending entry and the order they come back in.
TEST(MeshBvhWalkStack, SpillsPastTheInlineEntriesInOrder) {
    internal::WalkStack<std::uint64_t> stack;
    for (std::uint64_t i = 0; i < 300; ++i) {
        stack.push_back(i);
        // Pops interleaved with the pushes, across each growth.
        if (i % 7 == 6) {
            EXPECT_EQ(stack.pop(), i);
        }
    }
    EXPECT_EQ(stack.size(), 300u - 300u / 7);
    std::uint64_t expected = 299;
    while (!stack.empty()) {
        if (expected % 7 == 6) --expected;
        EXPECT_EQ(stack.pop(), expected);
        --expected;
    }
}

}  // namespace
}  // namespace tv::editmesh
