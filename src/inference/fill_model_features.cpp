// The fill graph model's input for one region under one candidate layout:
// one node per boundary side with 36 values, four side-to-side maps, and 27
// values of the whole boundary, all measured after projecting to 2D and
// scaling the boundary's length to 1.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/normalize.h"
#include "inference/fill_graph_model.h"
#include "solver/path_geometry.h"
#include "solver/polygon.h"

namespace tv::inference {
namespace {

using solver::Vec2d;
// Measures one region's boundary loop as a graph with a node per side, and packs such graphs into
// padded batches. compute_fill_model_features projects the samples, splits them into sides, scales
// them so the loop's length is 1, and measures the loop once as a single polygon and once side by
// side. Sides refer to the polygon's corners by index, so both must come from the same samples in
// the same order. Failures along the way, and non-finite results at the end, give no features.
// stack_fill_model_batch then pads the records of a layout to a common node count and marks the
// real nodes.
constexpr double kPi = std::numbers::pi;
// 17 points make 16 equal steps, which is why build_sides divides by 16.0: i = 0 and i = 16 land
// on the two ends.
constexpr int kPathPoints = 17;

Vec2d sub(Vec2d a, Vec2d b) { return {a.x - b.x, a.y - b.y}; }
double cross2(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }
double dot2(Vec2d a, Vec2d b) { return a.x * b.x + a.y * b.y; }
double norm2(Vec2d a) { return std::hypot(a.x, a.y); }
bool finite2(Vec2d a) { return std::isfinite(a.x) && std::isfinite(a.y); }

struct Stats {
    double mean = 0.0, std_dev = 0.0, min = 0.0, max = 0.0;
};

// The deviation divides by the number of values, not by one less: 1 and 3 give mean 2 and
// deviation 1. An empty list gives zeros.
Stats stats_of(const std::vector<double>& values) {
    Stats s;
    if (values.empty()) return s;
    s.min = s.max = values[0];
    for (const double v : values) {
        s.mean += v;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
    }
    s.mean /= static_cast<double>(values.size());
    for (const double v : values) s.std_dev += (v - s.mean) * (v - s.mean);
    s.std_dev = std::sqrt(s.std_dev / static_cast<double>(values.size()));
    return s;
}

// Maps 3D points to 2D through the camera or onto the samples' plane.
class Projection {
public:
    // Keeps a reference to `search`, which must outlive the projection. The camera matrix is
    // filled only for from_view and the plane axes only otherwise, so operator() must branch on
    // the same flag.
    Projection(const FillSearchView& search, bool from_view, base::Vec3 centre, base::Vec3 normal)
        : search_(search), from_view_(from_view), centre_(centre) {
        if (from_view) {
            view_projection_ = base::multiply(solver::projection_matrix(search.camera, search.width, search.height),
                                              solver::view_matrix(search.camera));
        } else {
            // The helper axis must not be near parallel to the normal, or the cross product
            // shrinks towards zero. A normal of (0, 0, 1) fails the 0.9 test, takes the x axis and
            // yields e1 = (0, 1, 0) and e2 = (-1, 0, 0).
            const base::Vec3 a = std::abs(normal.z) < 0.9f ? base::Vec3{0, 0, 1} : base::Vec3{1, 0, 0};
            e1_ = base::normalize_or_zero(base::cross(normal, a));
            e2_ = base::normalize_or_zero(base::cross(normal, e1_));
        }
    }

    Vec2d operator()(base::Vec3 p) const {
        if (from_view_) {
            const base::Vec2 pixel = solver::project_to_pixel(p, view_projection_, search_.width, search_.height);
            return {pixel.x, pixel.y};
        }
        // The differences are taken in f64, so points far from the world origin lose no further
        // precision here.
        const double dx = double{p.x} - centre_.x, dy = double{p.y} - centre_.y, dz = double{p.z} - centre_.z;
        return {dx * e1_.x + dy * e1_.y + dz * e1_.z, dx * e2_.x + dy * e2_.y + dz * e2_.z};
    }

private:
    const FillSearchView& search_;
    bool from_view_;
    base::Vec3 centre_;
    base::Mat4 view_projection_{};
    base::Vec3 e1_, e2_;
};

// One side after projection but before scaling. Both lists run in the loop's direction; samples
// holds segments + 1 points, because the corner shared with the next side is included.
struct RawSide {
    std::vector<Vec2d> samples;  // A_k
    std::vector<Vec2d> path;     // B_k
    std::uint32_t segments = 0;  // n_k
};

// One side in units of the loop's length. `start` and `end` index the polygon corners where the
// side begins and ends, and `position` is the distance along the loop to the side's middle,
// between 0 and 1.
struct Side {
    std::vector<Vec2d> points;
    std::vector<Vec2d> path;  // 17 points
    std::vector<double> segment_lengths;
    std::uint32_t segments = 0;
    double length = 0.0, path_length = 0.0;
    Vec2d midpoint, chord;
    std::size_t start = 0, end = 0;
    double position = 0.0;
};

double polyline_length(const std::vector<Vec2d>& points) {
    double total = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) total += norm2(sub(points[i], points[i - 1]));
    return total;
}

// Cuts the flat sample list into sides by the subdivision counts. The caller must have refused an
// empty list, since its size is used as a modulus.
std::optional<std::vector<RawSide>> project_sides(const FillSearchView& search, std::span<const std::uint32_t> loop,
                                                  std::span<const EdgeSubdivisionEntry> subdivisions,
                                                  std::span<const base::Vec3> samples, const Projection& project) {
    std::vector<RawSide> sides;
    std::size_t start = 0;
    for (const std::uint32_t half_edge : loop) {
        const std::uint32_t edge = half_edge / 2;
        // Two half-edges share an edge, so half-edge 7 belongs to edge 3. The ids index both the
        // subdivisions and the paths, hence a bound for each.
        if (half_edge >= search.half_edge_count || edge >= search.edge_count || edge >= subdivisions.size() ||
            edge >= search.edge_paths.size()) {
            return std::nullopt;
        }
        RawSide side;
        // An edge with 3 interior points has 4 segments; one of kind 0 has 1, whatever its
        // interior count says.
        side.segments = (subdivisions[edge].kind != 0 ? subdivisions[edge].interior_points : 0u) + 1u;
        // The range includes the side's last corner, and the modulus closes the loop. With 8
        // samples and sides of 4, 1 and 3 segments, the last side reads samples 5, 6, 7 and 0.
        for (std::size_t j = 0; j <= side.segments; ++j)
            side.samples.push_back(project(samples[(start + j) % samples.size()]));
        start += side.segments;
        const std::vector<base::Vec3>& path = search.edge_paths[edge];
        for (const base::Vec3 p : path) side.path.push_back(project(p));
        // Paths are stored in the edge's own direction, and an odd half-edge runs against it. This
        // must come before the ends are pinned, as the samples already follow the loop.
        if (half_edge % 2 == 1) std::ranges::reverse(side.path);
        if (side.path.size() >= 2) {
            // Pinning the ends makes the path and the samples share their corners exactly, so the
            // chord used later fits both.
            side.path.front() = side.samples.front();
            side.path.back() = side.samples.back();
        } else {
            // A path with fewer than two points has no shape to measure, so the straight line
            // between the corners stands in.
            side.path = {side.samples.front(), side.samples.back()};
        }
        if (side.samples.size() < 2 || !std::ranges::all_of(side.samples, finite2) ||
            !std::ranges::all_of(side.path, finite2)) {
            return std::nullopt;
        }
        sides.push_back(std::move(side));
    }
    return sides;
}

// Σ τ, Σ |τ| and max |τ| of a polyline's interior points.
std::array<double, 3> turning(const std::vector<Vec2d>& p, double orientation) {
    // Only corners inside the polyline are turned at, so a side of one segment gives zeros. The
    // corners between sides are covered by the polygon's angles.
    std::array<double, 3> t{0.0, 0.0, 0.0};
    if (p.size() < 3) return t;
    for (std::size_t j = 1; j + 1 < p.size(); ++j) {
        const Vec2d d = sub(p[j], p[j - 1]), e = sub(p[j + 1], p[j]);
        // Dividing by pi puts the turn between -1 and 1. The orientation factor removes the loop's
        // direction: a quarter turn the way the loop winds counts 0.5, the opposite one -0.5.
        const double tau = orientation * std::atan2(cross2(d, e), dot2(d, e)) / kPi;
        t[0] += tau;
        t[1] += std::abs(tau);
        t[2] = std::max(t[2], std::abs(tau));
    }
    return t;
}

// The whole loop as one closed polygon. Entry i of lengths is the edge from corner i to the next,
// while cosines, angles and radii belong to corner i itself. ixx, iyy and ixy are second moments
// of the outline about its centre.
struct Polygon {
    std::vector<Vec2d> q;
    std::vector<double> lengths, cosines, angles, radii;
    double area = 0.0, orientation = 1.0;
    Vec2d centre;
    double ixx = 0.0, iyy = 0.0, ixy = 0.0;
};

// Needs a loop scaled to length 1: the centre and the moments are sums weighted by edge length and
// are not divided by the total. A zero-length edge would give NaN here, but build_sides refuses
// such a loop before the result is read.
Polygon measure_polygon(std::vector<Vec2d> q) {
    Polygon poly;
    const std::size_t s = q.size();
    std::vector<Vec2d> edges(s);
    for (std::size_t i = 0; i < s; ++i) {
        edges[i] = sub(q[(i + 1) % s], q[i]);
        poly.lengths.push_back(norm2(edges[i]));
        poly.area += 0.5 * cross2(q[i], q[(i + 1) % s]);
        // Half the length times the sum of the two ends is the length times the edge's midpoint,
        // so densely sampled stretches do not pull the centre towards them.
        const double w = poly.lengths[i] / 2;
        poly.centre = {poly.centre.x + w * (q[i].x + q[(i + 1) % s].x),
                       poly.centre.y + w * (q[i].y + q[(i + 1) % s].y)};
    }
    poly.orientation = poly.area < 0.0 ? -1.0 : 1.0;
    // A second pass is needed because angles depend on the finished orientation, and radii and
    // moments on the finished centre.
    for (std::size_t i = 0; i < s; ++i) {
        const std::size_t prev = (i + s - 1) % s;
        const double lengths = poly.lengths[prev] * poly.lengths[i];
        const double c = dot2(edges[prev], edges[i]) / lengths;
        poly.cosines.push_back(c);
        // The angle is the change of direction, not the inner angle: 0 where the loop runs
        // straight, pi / 2 at a square's corner, negative where it bends against its winding.
        poly.angles.push_back(std::atan2(poly.orientation * cross2(edges[prev], edges[i]) / lengths, c));
        poly.radii.push_back(norm2(sub(q[i], poly.centre)));
        const Vec2d a = sub(q[i], poly.centre), b = sub(q[(i + 1) % s], poly.centre);
        const double l = poly.lengths[i];
        // The exact integral of the squared coordinate along the edge. From 0 to 1 over length 1
        // it gives 1/3, where using the end points alone would give 1/2.
        poly.ixx += l * (a.x * a.x + a.x * b.x + b.x * b.x) / 3;
        poly.iyy += l * (a.y * a.y + a.y * b.y + b.y * b.y) / 3;
        poly.ixy += l * ((a.x * a.y + b.x * b.y) / 3 + (a.x * b.y + b.x * a.y) / 6);
    }
    poly.q = std::move(q);
    return poly;
}

// The scale and origin must be those the caller used for the polygon's corners, or sides and
// polygon would not line up.
std::optional<std::vector<Side>> build_sides(const std::vector<RawSide>& raw, double total, Vec2d origin) {
    const auto normalise = [&](Vec2d p) { return Vec2d{(p.x - origin.x) / total, (p.y - origin.y) / total}; };
    std::vector<Side> sides;
    std::size_t start = 0;
    double position = 0.0;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const RawSide& next = raw[(k + 1) % raw.size()];
        // Neighbouring sides read their shared corner from the same sample, so in effect this
        // tests whether the last side closes on the first. With 10 samples but 8 segments, the
        // last side ends at sample 8 instead of sample 0, and the region is refused unless the two
        // coincide.
        if (norm2(sub(raw[k].samples.back(), next.samples.front())) > 1e-6 * total) return std::nullopt;
        Side side;
        side.segments = raw[k].segments;
        for (const Vec2d p : raw[k].samples) side.points.push_back(normalise(p));
        for (std::size_t j = 1; j < side.points.size(); ++j) {
            const double l = norm2(sub(side.points[j], side.points[j - 1]));
            // Written as a negation so that NaN is refused too. Later divisions by segment and
            // side lengths rely on it.
            if (!(l > 1e-10)) return std::nullopt;
            side.segment_lengths.push_back(l);
            side.length += l;
        }
        std::vector<Vec2d> path;
        for (const Vec2d p : raw[k].path) path.push_back(normalise(p));
        for (int i = 0; i < kPathPoints; ++i) side.path.push_back(solver::polyline_point_at_length(path, i / 16.0));
        side.path_length = polyline_length(side.path);
        side.midpoint = solver::polyline_point_at_length(side.points, 0.5);
        side.chord = sub(side.points.back(), side.points.front());
        side.start = start;
        side.position = position + side.length / 2;
        start += side.segments;
        position += side.length;
        sides.push_back(std::move(side));
    }
    // After the loop `start` is the total segment count. For sides of 4, 1 and 3 segments the ends
    // are 4, 5 and 8 % 8 = 0, so the last side ends at the first corner.
    for (Side& side : sides) side.end = (side.start + side.segments) % start;
    return sides;
}

// Fills one node from its side, its two neighbours in the loop and the polygon. Segment lengths
// are multiplied by the polygon's segment count, so an evenly divided loop gives 1 at whatever
// density.
void write_node_row(float* row, const std::vector<Side>& sides, std::size_t k, const Polygon& poly) {
    const Side& side = sides[k];
    const Side& prev = sides[(k + sides.size() - 1) % sides.size()];
    const Side& next = sides[(k + 1) % sides.size()];
    const double s = static_cast<double>(poly.q.size());
    const double n = side.segments;
    const double chord = norm2(side.chord);
    const Stats segments = stats_of(side.segment_lengths);
    const auto point_turn = turning(side.points, poly.orientation);
    const auto path_turn = turning(side.path, poly.orientation);
    // A side that ends where it starts has no chord; the floor avoids dividing by zero.
    const double rho = std::max(chord, 1e-12);
    std::vector<double> dev;
    for (int i = 0; i <= 8; ++i) {
        const Vec2d r = solver::polyline_point_at_length(side.path, i / 8.0);
        // The signed distance of the path from its chord at nine even steps. The orientation
        // factor makes bulges towards the loop's left side positive when it runs counterclockwise,
        // and keeps that meaning when it runs clockwise. Entries 2, 4 and 6 are the quarter,
        // middle and three-quarter points.
        dev.push_back(poly.orientation * cross2(side.chord, sub(r, side.path[0])) / rho);
    }
    const Stats d = stats_of(dev);
    const double first = norm2(sub(side.points.front(), poly.centre));
    const double last = norm2(sub(side.points.back(), poly.centre));
    // The position of a value is its meaning: the model's per-feature mean and deviation are
    // matched by index, so entries must not be reordered. Leaving one out would still compile,
    // with a zero at the end. Measures at the two ends enter as a sum and an absolute difference,
    // so swapping the ends changes nothing. The neighbours' segment counts are unsigned, hence the
    // smaller is subtracted from the larger.
    const double values[kSideFeatureCount] = {n / 16,
                                              std::log(1 + n) / 3,
                                              side.length,
                                              side.path_length,
                                              chord,
                                              chord / std::max(side.length, 1e-12),
                                              chord / std::max(side.path_length, 1e-12),
                                              segments.mean * s,
                                              segments.std_dev / std::max(segments.mean, 1e-12),
                                              segments.min * s,
                                              segments.max * s,
                                              point_turn[0],
                                              point_turn[1],
                                              point_turn[2],
                                              path_turn[0],
                                              path_turn[1],
                                              path_turn[2],
                                              4 * d.mean,
                                              4 * d.min,
                                              4 * d.max,
                                              4 * d.std_dev,
                                              2 * (dev[2] + dev[6]),
                                              4 * std::abs(dev[2] - dev[6]),
                                              4 * dev[4],
                                              4 * norm2(sub(side.midpoint, poly.centre)),
                                              2 * (first + last),
                                              4 * std::abs(first - last),
                                              (poly.cosines[side.start] + poly.cosines[side.end]) / 2,
                                              std::abs(poly.cosines[side.start] - poly.cosines[side.end]),
                                              (poly.angles[side.start] + poly.angles[side.end]) / (2 * kPi),
                                              std::abs(poly.angles[side.start] - poly.angles[side.end]) / kPi,
                                              (static_cast<double>(prev.segments) + next.segments) / 32,
                                              static_cast<double>(next.segments > prev.segments
                                                                      ? next.segments - prev.segments
                                                                      : prev.segments - next.segments) /
                                                  16,
                                              (prev.length + next.length) / 2,
                                              std::abs(prev.length - next.length),
                                              n / s};
    for (std::size_t i = 0; i < kSideFeatureCount; ++i) row[i] = static_cast<float>(values[i]);
}

// Map 0 links a side to its loop neighbours, map 1 favours sides half a loop apart, map 2 sides
// with parallel chords and map 3 sides that lie close together although far apart along the loop.
std::vector<float> side_maps(const std::vector<Side>& sides) {
    const std::size_t n = sides.size();
    std::vector<double> maps(4 * n * n, 0.0);
    const auto at = [&](std::size_t k, std::size_t i, std::size_t j) -> double& { return maps[(k * n + i) * n + j]; };
    for (std::size_t i = 0; i < n; ++i) {
        // Adding instead of assigning matters for short loops: with two sides both neighbours are
        // the same side, which then gets the full weight of 1.
        at(0, i, (i + n - 1) % n) += 0.5;
        at(0, i, (i + 1) % n) += 0.5;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const double delta = std::abs(sides[i].position - sides[j].position);
            // The shorter way round the loop: positions 0.1 and 0.9 differ by 0.8 but are 0.2
            // apart. The result lies between 0 and 0.5.
            const double a = std::min(delta, std::max(1 - delta, 0.0));
            // Grows from 0 for sides at the same place to 1 for opposite ones, so maps 2 and 3
            // play down near neighbours along the loop.
            const double w = std::pow(std::sin(kPi * a), 2);
            const double gamma = dot2(sides[i].chord, sides[j].chord) /
                                 (std::max(norm2(sides[i].chord), 1e-12) * std::max(norm2(sides[j].chord), 1e-12));
            // Peaks at 1 for a = 0.5 and falls to about 0.37 at a = 0.32.
            at(1, i, j) = std::exp(-std::pow((a - 0.5) / 0.18, 2));
            // Squaring the cosine treats chords running in opposite directions as parallel, as the
            // facing sides of a rectangle do.
            at(2, i, j) = w * gamma * gamma;
            at(3, i, j) = w * std::exp(-std::pow(norm2(sub(sides[i].midpoint, sides[j].midpoint)) / 0.15, 2));
        }
    }
    std::vector<float> out(maps.size());
    // The rows of all four maps are scaled to sum to 1, so the model's map products are weighted
    // averages. A row without weight, as for a single side in maps 1 to 3, stays zero thanks to
    // the floor.
    for (std::size_t row = 0; row < 4 * n; ++row) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += maps[row * n + j];
        for (std::size_t j = 0; j < n; ++j)
            out[row * n + j] = static_cast<float>(maps[row * n + j] / std::max(sum, 1e-12));
    }
    return out;
}

// The deviation relative to the mean, so scale drops out. Both callers pass positive values, which
// keeps the mean away from zero.
double spread(const std::vector<double>& values) {
    const Stats s = stats_of(values);
    return s.std_dev / s.mean;
}

std::array<float, kBoundaryGlobalCount> boundary_globals(const std::vector<Side>& sides, const Polygon& poly,
                                                         const FillSearchSettingsView& settings) {
    const double x = static_cast<double>(sides.size());
    const double s = static_cast<double>(poly.q.size());
    const double t = poly.ixx + poly.iyy;
    // The gap between the two principal moments, which are (t - d) / 2 and (t + d) / 2. Moments 3
    // and 1 without a mixed term give t = 4 and d = 2, hence 1 and 3 and an aspect value of
    // sqrt(1/3), about 0.58.
    const double d = std::sqrt((poly.ixx - poly.iyy) * (poly.ixx - poly.iyy) + 4 * poly.ixy * poly.ixy);
    std::vector<double> abs_angles, counts, lengths, densities;
    double reflex = 0, sharp = 0, path_total = 0;
    for (const double theta : poly.angles) {
        abs_angles.push_back(std::abs(theta));
        // The margin of 0.05 radians keeps slight bends on a nearly straight stretch from counting
        // as inward corners.
        reflex += theta < -0.05 ? 1 : 0;
        sharp += std::abs(theta) > 0.3 ? 1 : 0;
    }
    for (const Side& side : sides) {
        counts.push_back(side.segments);
        lengths.push_back(side.length);
        densities.push_back(side.segments / std::max(side.length, 1e-12));
        path_total += side.path_length;
    }
    const Stats radius = stats_of(poly.radii), angle = stats_of(abs_angles), cosine = stats_of(poly.cosines);
    const Stats length = stats_of(poly.lengths), count = stats_of(counts), side_length = stats_of(lengths);
    // As in the node rows, the order is fixed by the model's statistics. Since the loop has length
    // 1, 4 * pi * area is 1 for a circle and about 0.785 for a square. The mean absolute turn
    // times s over 2 * pi is 1 for a convex loop and larger for one that wiggles. A settings count
    // of 0 is read as 1, which gives a logarithm of 0.
    const double values[kBoundaryGlobalCount] = {
        x / 16,
        s / 64,
        std::log(1 + x) / 4,
        std::log(1 + s) / 4,
        4 * kPi * std::abs(poly.area),
        std::sqrt(std::max((t - d) / 2, 0.0) / std::max((t + d) / 2, 1e-12)),
        4 * radius.mean,
        4 * radius.max,
        angle.mean * s / (2 * kPi),
        angle.max / kPi,
        reflex / s,
        sharp / s,
        cosine.mean,
        cosine.std_dev,
        length.std_dev / length.mean,
        length.min * s,
        length.max * s,
        count.std_dev / count.mean,
        count.min / 16,
        count.max / 16,
        path_total,
        spread(lengths),
        spread(densities),
        side_length.max,
        settings.flag ? 1.0 : 0.0,
        std::log2(static_cast<double>(std::max<std::uint64_t>(settings.count, 1))) / 16,
        settings.real};
    std::array<float, kBoundaryGlobalCount> out{};
    for (std::size_t i = 0; i < kBoundaryGlobalCount; ++i) out[i] = static_cast<float>(values[i]);
    return out;
}

// An empty list passes the check with a meaningless centre, so the caller has to refuse it before
// using the result.
std::optional<base::Vec3> sample_centre_and_check(std::span<const base::Vec3> samples) {
    base::Vec3 sum;
    for (const base::Vec3 p : samples) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    }
    const float count = static_cast<float>(samples.size());
    return base::Vec3{sum.x / count, sum.y / count, sum.z / count};
}

}  // namespace

std::optional<FillCandidateFeatures> compute_fill_model_features(const FillSearchView& search,
                                                                 std::span<const std::uint32_t> loop_half_edges,
                                                                 std::span<const EdgeSubdivisionEntry> subdivisions,
                                                                 std::span<const base::Vec3> samples, bool from_view,
                                                                 const FillSearchSettingsView& settings) {
    const std::optional<base::Vec3> centre = sample_centre_and_check(samples);
    if (!centre) return std::nullopt;
    const std::optional<base::Vec3> normal = solver::polygon_unit_normal(samples);
    // The empty test must stand before project_sides, which takes a remainder by the sample count.
    if (!normal || samples.empty()) return std::nullopt;
    const Projection project(search, from_view, *centre, *normal);
    const auto raw = project_sides(search, loop_half_edges, subdivisions, samples, project);
    if (!raw || raw->empty()) return std::nullopt;
    double total = 0.0;
    // Each side contributes its open polyline including the corner it shares with the next, so the
    // sum is the closed loop's length.
    for (const RawSide& side : *raw) total += polyline_length(side.samples);
    // The negated form also refuses a NaN length.
    if (!(total > 1e-12)) return std::nullopt;
    std::vector<Vec2d> q;
    const Vec2d origin = raw->front().samples.front();
    for (const RawSide& side : *raw) {
        // Stops before the side's last sample, which is the next side's first, so each corner
        // enters the polygon once. Sides of 4, 1 and 3 segments give 8 corners, and a side's
        // `start` index then finds its own corner.
        for (std::size_t j = 0; j < side.segments; ++j) {
            q.push_back({(side.samples[j].x - origin.x) / total, (side.samples[j].y - origin.y) / total});
        }
    }
    if (q.size() < 3) return std::nullopt;
    const Polygon poly = measure_polygon(std::move(q));
    const auto sides = build_sides(*raw, total, origin);
    if (!sides) return std::nullopt;

    FillCandidateFeatures features;
    features.nodes = sides->size();
    features.node_features.resize(features.nodes * kSideFeatureCount);
    for (std::size_t k = 0; k < features.nodes; ++k) {
        write_node_row(features.node_features.data() + k * kSideFeatureCount, *sides, k, poly);
    }
    features.maps = side_maps(*sides);
    features.global_features = boundary_globals(*sides, poly, settings);
    const auto finite = [](float v) { return std::isfinite(v); };
    // Tested on the stored f32 values, so a measure that overflowed on narrowing is caught along
    // with NaN.
    if (!std::ranges::all_of(features.node_features, finite) || !std::ranges::all_of(features.maps, finite) ||
        !std::ranges::all_of(features.global_features, finite)) {
        return std::nullopt;
    }
    return features;
}

// The node count is that of the largest record, and smaller ones are padded with zeros at the end.
// No records give an empty batch.
FillModelBatch stack_fill_model_batch(std::span<const FillCandidateFeatures> records) {
    FillModelBatch batch{.batch = records.size()};
    for (const FillCandidateFeatures& r : records) batch.nodes = std::max(batch.nodes, r.nodes);
    const std::size_t n = batch.nodes;
    batch.node_features.assign(batch.batch * n * kSideFeatureCount, 0.0f);
    batch.maps.assign(batch.batch * kSideMapCount * n * n, 0.0f);
    batch.global_features.assign(batch.batch * kBoundaryGlobalCount, 0.0f);
    batch.mask.assign(batch.batch * n, 0.0f);
    for (std::size_t b = 0; b < records.size(); ++b) {
        const FillCandidateFeatures& r = records[b];
        // One copy is enough here because padding adds whole rows and leaves the row width
        // unchanged.
        std::ranges::copy(r.node_features,
                          batch.node_features.begin() + static_cast<std::ptrdiff_t>(b * n * kSideFeatureCount));
        for (std::size_t k = 0; k < kSideMapCount; ++k) {
            for (std::size_t i = 0; i < r.nodes; ++i) {
                const float* from = r.maps.data() + (k * r.nodes + i) * r.nodes;
                // Maps grow in width as well, so they are copied row by row. With n = 5, row 1 of
                // map 2 in record 1 starts at ((1 * 4 + 2) * 5 + 1) * 5 = 155.
                std::copy_n(from, r.nodes, batch.maps.data() + ((b * kSideMapCount + k) * n + i) * n);
            }
        }
        std::ranges::copy(r.global_features,
                          batch.global_features.begin() + static_cast<std::ptrdiff_t>(b * kBoundaryGlobalCount));
        // The mask is what lets the model tell a padded node from a real one whose features happen
        // to be zero.
        std::fill_n(batch.mask.begin() + static_cast<std::ptrdiff_t>(b * n), r.nodes, 1.0f);
    }
    return batch;
}

}  // namespace tv::inference
