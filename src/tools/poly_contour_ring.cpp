/*
 * Finds the cross-section of a limb of the target under a pixel and turns such rings into bands of
 * quads. contour_ring_at starts midway between where the view ray enters and leaves the target,
 * lets find_limb_axis improve centre and axis in turns, casts a circle of rays around that axis,
 * then projects and smooths the hits. resample_closed_ring changes how many points a ring has,
 * which matters because contour_band joins only rings of equal size. contour_click_band makes a
 * band from a single ring by shifting it both ways along its normal. The objects are only read,
 * and the sole shared state is a table of candidate axes built on first use.
 */
#include "tools/poly_contour_ring.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/index_loop.h"
#include "base/normalize.h"
#include "base/vec_length.h"
#include "document/update/camera_math.h"
#include "tools/internal/picking.h"

namespace tv::tools {

namespace {

using base::Vec3;

// The cube has 6 * 8 * 8 = 384 texels, so judging a centre costs 384 rays. Casting for the 128
// axes with 32 directions apiece would take 4096.
constexpr std::size_t kCubeSide = 8;
constexpr std::size_t kCubeFaceTexels = kCubeSide * kCubeSide;
constexpr std::size_t kCubeTexels = 6 * kCubeFaceTexels;
constexpr std::size_t kAxisCandidates = 128;
constexpr std::size_t kDirectionsAroundAxis = 32;
constexpr int kAxisRefinements = 10;
// Two rounds of three sweeps give six smoothing passes, with a projection after each round.
constexpr int kSmoothingRounds = 2;
constexpr int kSweepsPerRound = 3;
constexpr float kGoldenAngle = 2.3999631f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kExitStep = 0.001f;
// Stands for a ray that missed. It is so large that squaring a gap to such a point overflows to
// infinity, which rules out an axis whose circle is not closed.
constexpr float kNoDistance = std::numeric_limits<float>::max();
constexpr float kRingTinyLength = std::numeric_limits<float>::epsilon();

Vec3 scaled(Vec3 v, float s) { return v * s; }

// A unit basis (p, q) perpendicular to unit `axis`.
std::pair<Vec3, Vec3> perpendicular_basis(Vec3 axis) {
    // The helper must not be nearly parallel to the axis, or the cross product shrinks towards
    // zero and p has no usable direction. For axis (1, 0, 0) the helper becomes (0, 1, 0), giving
    // p = (0, 0, 1) and q = (0, -1, 0).
    const Vec3 helper = std::fabs(axis.x) > 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 p = base::normalize_or_zero(base::cross(axis, helper));
    return {p, base::cross(axis, p)};
}

// The direction at angle `angle` around `axis`.
Vec3 around(const std::pair<Vec3, Vec3>& basis, float angle) {
    return basis.first * std::cos(angle) + basis.second * std::sin(angle);
}

// Cube-map addressing as graphics APIs lay it out: faces +X, -X, +Y, -Y,
// +Z, -Z; (u, v) in [-1, 1] across a face.
std::size_t texel_of(Vec3 d) {
    // The largest component picks the face, with x winning ties over y and y over z. The other two
    // are divided by it, so d need not be unit length but must not be zero. Direction (1, 0, 0)
    // falls on face 0, row 4, column 4, which is texel 36.
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    std::size_t face = 0;
    float sc = 0, tc = 0, major = 1;
    if (ax >= ay && ax >= az) {
        face = d.x > 0 ? 0 : 1;
        sc = d.x > 0 ? -d.z : d.z;
        tc = -d.y;
        major = ax;
    } else if (ay >= az) {
        face = d.y > 0 ? 2 : 3;
        sc = d.x;
        tc = d.y > 0 ? d.z : -d.z;
        major = ay;
    } else {
        face = d.z > 0 ? 4 : 5;
        sc = d.z > 0 ? d.x : -d.x;
        tc = -d.y;
        major = az;
    }
    const auto cell = [&](float coordinate) {
        const float at = (coordinate / major * 0.5f + 0.5f) * static_cast<float>(kCubeSide);
        // A direction on the far rim of a face gives exactly 8, one past the last cell, and is
        // held at 7.
        return std::min<std::size_t>(static_cast<std::size_t>(std::max(at, 0.0f)), kCubeSide - 1);
    };
    return face * kCubeFaceTexels + cell(tc) * kCubeSide + cell(sc);
}

// The unit direction through the centre of texel `index`.
Vec3 texel_direction(std::size_t index) {
    // Must stay the inverse of texel_of, signs included, or find_limb_axis would read distances
    // measured in another direction. Cell centres run from -0.875 to 0.875; texel 36 gives u = v =
    // 0.125, and texel_of maps that direction back to 36.
    const std::size_t face = index / kCubeFaceTexels, within = index % kCubeFaceTexels;
    const auto coordinate = [](std::size_t cell) {
        return (static_cast<float>(cell) + 0.5f) / static_cast<float>(kCubeSide) * 2.0f - 1.0f;
    };
    const float u = coordinate(within % kCubeSide), v = coordinate(within / kCubeSide);
    switch (face) {
        case 0: return base::normalize_or_zero({1.0f, -v, -u});
        case 1: return base::normalize_or_zero({-1.0f, -v, u});
        case 2: return base::normalize_or_zero({u, 1.0f, v});
        case 3: return base::normalize_or_zero({u, -1.0f, -v});
        case 4: return base::normalize_or_zero({u, -v, 1.0f});
        default: return base::normalize_or_zero({-u, -v, -1.0f});
    }
}

// The candidate axes (a golden-angle spiral over a hemisphere) with, for
// each, the directions around it and the texels they read. Fixed, so built
// once.
struct AxisCandidates {
    std::array<Vec3, kAxisCandidates> axes;
    std::array<std::array<Vec3, kDirectionsAroundAxis>, kAxisCandidates> directions;
    std::array<std::array<std::uint16_t, kDirectionsAroundAxis>, kAxisCandidates> texels;
    std::array<Vec3, kCubeTexels> texel_directions;
};

AxisCandidates make_axis_candidates() {
    AxisCandidates c;
    for (std::size_t i = 0; i < kAxisCandidates; ++i) {
        // Goes from the pole at y = 1 down to the equator at y = 0. Half a sphere is enough, since
        // an axis and its opposite have the same circle around them.
        const float y = 1.0f - static_cast<float>(i) / static_cast<float>(kAxisCandidates - 1);
        // The clamp keeps a rounding error from passing a negative number to the square root.
        const float r = std::sqrt(std::max(1.0f - y * y, 0.0f));
        const float angle = static_cast<float>(i) * kGoldenAngle;
        c.axes[i] = base::normalize_or_zero({r * std::cos(angle), y, r * std::sin(angle)});
        const auto basis = perpendicular_basis(c.axes[i]);
        for (std::size_t k = 0; k < kDirectionsAroundAxis; ++k) {
            // Steps of a 32nd of a turn, 11.25 degrees; the last one stops short of the full turn,
            // so direction 0 is not repeated.
            const float t = static_cast<float>(k) * (1.0f / static_cast<float>(kDirectionsAroundAxis)) * kTwoPi;
            c.directions[i][k] = around(basis, t);
            c.texels[i][k] = static_cast<std::uint16_t>(texel_of(c.directions[i][k]));
        }
    }
    for (std::size_t t = 0; t < kCubeTexels; ++t) c.texel_directions[t] = texel_direction(t);
    return c;
}

const AxisCandidates& axis_candidates() {
    // A function-local static is initialised once even when several threads arrive together, and
    // is only read afterwards.
    static const AxisCandidates candidates = make_axis_candidates();
    return candidates;
}

bool has_target_hierarchy(const document::Object& object) {
    return object.target.has_value() && !object.target_bvhs.empty();
}

std::optional<Vec3> target_hit(const document::Object& object, Vec3 origin, Vec3 direction) {
    const auto hit = cast_target(object, origin, direction);
    if (!hit) return std::nullopt;
    return hit->point;
}

// Every point moved to its nearest point on the target.
void project_onto_target(const document::Object& object, std::vector<Vec3>& ring) {
    base::for_each_index(base::Execution::Parallel, ring.size(), std::size_t{8}, [&](std::size_t i) {
        // The starting point is copied first because ring[i] is overwritten while further pieces
        // are compared. Iterations write only their own slot, which lets them run in parallel. A
        // point for which no piece gives an answer stays where it was.
        const Vec3 p = ring[i];
        float best = std::numeric_limits<float>::infinity();
        for (const document::TargetPieceBvh& piece : object.target_bvhs) {
            const auto closest = piece.bvh.closest_point(p);
            if (!closest) continue;
            const float d = base::squared_length(closest->point - p);
            if (d < best) {
                best = d;
                ring[i] = closest->point;
            }
        }
    });
}

// Each point halfway to its neighbours' midpoint, in order and in place,
// so that a moved point already pulls the next.
void smooth_in_place(std::vector<Vec3>& ring) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The new position is half the old one plus a quarter of each neighbour. The loop must
        // stay serial: the last point already sees the moved first point, so a parallel version
        // would give other results.
        const Vec3 middle = scaled(ring[(i + n - 1) % n] + ring[(i + 1) % n], 0.5f);
        ring[i] = ring[i] + scaled(middle - ring[i], 0.5f);
    }
}

Vec3 centroid(std::span<const Vec3> points) {
    Vec3 sum{};
    for (const Vec3 p : points) sum = sum + p;
    // An empty set gives the zero vector and avoids dividing by zero.
    return points.empty() ? sum : scaled(sum, 1.0f / static_cast<float>(points.size()));
}

}  // namespace

std::optional<LimbAxis> find_limb_axis(const document::Object& object, Vec3 centre) {
    if (!has_target_hierarchy(object)) return std::nullopt;
    const AxisCandidates& candidates = axis_candidates();
    // Filled once per centre and then shared by the candidate axes, which look distances up by
    // texel.
    std::array<float, kCubeTexels> distance;
    base::for_each_index(base::Execution::Parallel, kCubeTexels, std::size_t{16}, [&](std::size_t t) {
        const auto hit = target_hit(object, centre, candidates.texel_directions[t]);
        distance[t] = hit ? std::sqrt(base::squared_length(*hit - centre)) : kNoDistance;
    });

    float best_score = std::numeric_limits<float>::infinity();
    std::size_t best = 0;
    std::array<Vec3, kDirectionsAroundAxis> points;
    for (std::size_t i = 0; i < kAxisCandidates; ++i) {
        for (std::size_t k = 0; k < kDirectionsAroundAxis; ++k) {
            points[k] = centre + candidates.directions[i][k] * distance[candidates.texels[i][k]];
        }
        // The sum of squared gaps around the closed outline is smallest for a tight cross-section;
        // a slanted cut stretches it. A round section of radius 1 scores about 1.23, and one of
        // radius 2 four times that.
        float score = 0.0f;
        for (std::size_t k = 0; k < kDirectionsAroundAxis; ++k) {
            score += base::squared_length(points[(k + 1) % kDirectionsAroundAxis] - points[k]);
        }
        // Testing for i == 0 makes the first axis the starting choice even when its score is
        // infinite.
        if (score < best_score || i == 0) {
            best_score = score;
            best = i;
        }
    }
    // The buffer holds the last candidate's outline by now, so the winner's is rebuilt. Its
    // centroid becomes the new centre, which is how repeated calls move towards the middle of the
    // limb.
    for (std::size_t k = 0; k < kDirectionsAroundAxis; ++k) {
        points[k] = centre + candidates.directions[best][k] * distance[candidates.texels[best][k]];
    }
    return LimbAxis{centroid(points), candidates.axes[best]};
}

std::optional<std::vector<Vec3>> contour_ring_at(const document::Object& object, const document::Camera& camera,
                                                 std::uint32_t width, std::uint32_t height, float x, float y) {
    if (!has_target_hierarchy(object)) return std::nullopt;
    const auto to_i32 = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
    const document::Ray ray = document::pixel_ray(camera, to_i32(width), to_i32(height), x, y);
    const auto entry = target_hit(object, ray.origin, ray.direction);
    if (!entry) return std::nullopt;
    // Starts a little past the entry, so the second cast does not meet the same surface point
    // again. Without a far side there is no inside to centre on, and no ring.
    const auto exit = target_hit(object, *entry + ray.direction * kExitStep, ray.direction);
    if (!exit) return std::nullopt;

    // The axis is empty until the first refinement fills it, so the loop below has to run at least
    // once.
    LimbAxis limb{scaled(*entry + *exit, 0.5f), {}};
    for (int i = 0; i < kAxisRefinements; ++i) {
        const auto refined = find_limb_axis(object, limb.centre);
        if (!refined) return std::nullopt;
        limb = *refined;
    }

    const auto basis = perpendicular_basis(limb.axis);
    std::vector<Vec3> ring(kContourRingPoints);
    // An array of bool gives each parallel iteration its own byte to write; a std::vector<bool>
    // packs flags into shared words and would race.
    std::array<bool, kContourRingPoints> hit{};
    base::for_each_index(base::Execution::Parallel, kContourRingPoints, std::size_t{8}, [&](std::size_t i) {
        // 0.015625 is 1/64 of a turn, so the circle closes evenly for 64 points. Changing
        // kContourRingPoints means changing this factor too.
        const float angle = static_cast<float>(i) * 0.015625f * kTwoPi;
        const auto at = target_hit(object, limb.centre, around(basis, angle));
        hit[i] = at.has_value();
        if (at) ring[i] = *at;
    });
    // One missed ray rejects the whole ring, because its slot still holds the initial value and
    // not a point on the limb.
    if (!std::ranges::all_of(hit, [](bool h) { return h; })) return std::nullopt;

    project_onto_target(object, ring);
    // Smoothing pulls points off the surface, towards the inside of a round limb, so each round
    // ends by putting them back on it.
    for (int round = 0; round < kSmoothingRounds; ++round) {
        for (int sweep = 0; sweep < kSweepsPerRound; ++sweep) smooth_in_place(ring);
        project_onto_target(object, ring);
    }
    return ring;
}

std::vector<Vec3> resample_closed_ring(std::span<const Vec3> points, std::size_t n) {
    const std::size_t m = points.size();
    if (m == 0) return {};
    // When the count already matches, the points come back as they are, without being spaced
    // evenly.
    if (m < 2 || n < 2 || m == n) return {points.begin(), points.end()};
    // Entry i is the length along the ring up to point i, and the extra last entry includes the
    // closing side. A unit square gives 0, 1, 2, 3, 4.
    std::vector<float> starts(m + 1, 0.0f);
    for (std::size_t i = 0; i < m; ++i) {
        starts[i + 1] = starts[i] + std::sqrt(base::squared_length(points[(i + 1) % m] - points[i]));
    }
    const float total = starts[m];
    if (total < kRingTinyLength) return {points.begin(), points.end()};
    std::vector<Vec3> samples;
    samples.reserve(n);
    std::size_t segment = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Distances grow with k, so the segment only moves forward. For the unit square and n = 8
        // the spacing is 0.5: k = 3 gives 1.5, the middle of the second side. The last sample is
        // at 3.5, so the first point is not repeated.
        const float s = static_cast<float>(k) * total / static_cast<float>(n);
        while (segment + 1 < m && starts[segment + 1] < s) ++segment;
        const float length = starts[segment + 1] - starts[segment];
        // Duplicate neighbours make a side of no length; taking its start avoids dividing by zero.
        const float t = length <= kRingTinyLength ? 0.0f : std::clamp((s - starts[segment]) / length, 0.0f, 1.0f);
        const Vec3 a = points[segment], b = points[(segment + 1) % m];
        samples.push_back(a + (b - a) * t);
    }
    return samples;
}

Vec3 ring_area_vector(std::span<const Vec3> points) {
    // The result points along the ring's normal by the right-hand rule and is twice the enclosed
    // area long: a unit square running counterclockwise in the XY plane gives (0, 0, 2). Callers
    // use its direction and its sign against another vector.
    if (points.size() < 3) return {};
    const Vec3 c = centroid(points);
    Vec3 sum{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        sum = sum + base::cross(points[i] - c, points[(i + 1) % points.size()] - c);
    }
    return sum;
}

editmesh::PreviewPatch contour_band(std::span<const Vec3> a, std::vector<Vec3> b) {
    const std::size_t n = a.size();
    if (n < 3 || b.size() != n) return {};
    const Vec3 along = centroid(b) - centroid(a);
    bool reverse_quads = false;
    if (base::squared_length(along) > kRingTinyLength) {
        // Signs that differ mean the rings wind in opposite ways, so b is reversed to run with a.
        // The sign for a alone then picks the corner order that turns the quads outward. When the
        // centroids nearly coincide there is no direction to judge by, and both orders are kept.
        const float on_a = base::dot(along, ring_area_vector(a)), on_b = base::dot(along, ring_area_vector(b));
        if (on_a * on_b < 0.0f) std::ranges::reverse(b);
        reverse_quads = on_a < 0.0f;
    }
    std::size_t shift = 0;
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t s = 0; s < n; ++s) {
        float sum = 0.0f;
        // Tries each starting point of b and keeps the one with the shortest total squared
        // distance to a, so the band is not twisted. On a tie the smallest shift wins. The cost
        // grows with the square of n.
        for (std::size_t j = 0; j < n; ++j) sum += base::squared_length(a[j] - b[(j + s) % n]);
        if (sum < best) {
            best = sum;
            shift = s;
        }
    }
    std::ranges::rotate(b, b.begin() + static_cast<std::ptrdiff_t>(shift));

    std::vector<editmesh::PatchVertex> vertices;
    vertices.reserve(2 * n);
    for (const Vec3 p : a) vertices.emplace_back(editmesh::NewVertex{p});
    for (const Vec3 p : b) vertices.emplace_back(editmesh::NewVertex{p});
    std::vector<std::uint32_t> corners;
    corners.reserve(4 * n);
    // Vertices 0 to n - 1 are ring a and n to 2n - 1 are ring b. With n = 4, the last quad is 3,
    // 0, 4, 7, which closes the band.
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t next = (k + 1) % static_cast<std::uint32_t>(n), count = static_cast<std::uint32_t>(n);
        if (reverse_quads) {
            corners.insert(corners.end(), {next, k, count + k, count + next});
        } else {
            corners.insert(corners.end(), {k, next, count + next, count + k});
        }
    }
    return editmesh::PreviewPatch::make(std::move(vertices), std::move(corners), std::vector<std::uint8_t>(n, 4));
}

editmesh::PreviewPatch contour_click_band(const document::Object& object, std::span<const Vec3> ring) {
    const std::size_t n = ring.size();
    if (n < 3 || !has_target_hierarchy(object)) return {};
    const Vec3 area = ring_area_vector(ring);
    // A ring with almost no area has no reliable normal, and normalize_unguarded below needs a
    // vector that is not zero.
    if (base::squared_length(area) <= kRingTinyLength) return {};
    float perimeter = 0.0f;
    for (std::size_t i = 0; i < n; ++i) perimeter += std::sqrt(base::squared_length(ring[(i + 1) % n] - ring[i]));
    // Half a side of a square quad either way along the limb.
    const Vec3 half_step = base::normalize_unguarded(area) * (0.5f * perimeter / static_cast<float>(n));
    // The rings are moved half a step either way: with 8 points and a perimeter of 8, a side is 1
    // and the copies start 1 apart. The points of the given ring are not part of the band.
    std::vector<Vec3> below(ring.begin(), ring.end()), above(ring.begin(), ring.end());
    for (Vec3& p : below) p = p - half_step;
    for (Vec3& p : above) p = p + half_step;
    // Projection comes after the shift, so both borders follow the limb where it widens or
    // narrows.
    project_onto_target(object, below);
    project_onto_target(object, above);
    return contour_band(below, std::move(above));
}

}  // namespace tv::tools
