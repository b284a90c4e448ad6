/*
 * Turns the edges of a region map into candidate subdivisions on the surface and describes each
 * face for filling. route_patch_edge_paths marks edges as fixed or free and derives one target
 * length from the input. Each free edge beside a region to fill then goes through route_path,
 * which simplifies its pixel polyline at several levels, splits it into various segment counts and
 * lifts the points with surface_point_at_pixel. The first stored subdivision becomes the edge's
 * initial state. Faces are classified from the edge statuses, and the input is moved into the
 * layout last because every earlier step reads it.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/vec_length.h"
#include "solver/layout.h"
#include "solver/path_geometry.h"

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

constexpr float kRadians = 0.017453292f;

float round_half_away(float v) { return std::round(v); }

// Rounds to a pixel index. Non-finite values become 0, and the clamp keeps the cast within range
// whatever the coordinate.
std::int64_t nearest(float v) {
    float r = std::round(v);
    if (!std::isfinite(r)) return 0;
    return static_cast<std::int64_t>(std::clamp(r, -1e9f, 1e9f));
}

// The caller must pass a column and row inside the image, as only the vertex and region lookups
// elsewhere check their bounds.
bool qualifies(const LayoutInput& input, std::int64_t col, std::int64_t row) {
    const PixelSample& s = input.pixels[static_cast<std::size_t>(row * input.width + col)];
    return (s.main & 1u) != 0 && s.valid != 0;
}

// The mean length of the visible edit-mesh boundary edges; none when there
// is none to measure.
std::optional<float> boundary_edge_length(const LayoutInput& input) {
    double total = 0.0;
    std::size_t count = 0;
    const auto& pos = input.mesh_positions;
    for (const BoundaryLoop& loop : input.boundary_loops) {
        const auto& v = loop.vertices;
        if (v.size() < 2) continue;
        // The loop is closed, so the last vertex is also joined to the first.
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::uint32_t a = v[i], b = v[(i + 1) % v.size()];
            // One bad index gives up the whole measurement, not just this edge, and
            // target_edge_length turns to probing.
            if (a >= pos.size() || b >= pos.size()) return std::nullopt;
            auto hidden = [&](std::uint32_t x) {
                return x < input.vertex_classes.size() && input.vertex_classes[x] == VertexClass::Hidden;
            };
            if (hidden(a) || hidden(b)) continue;
            float d = base::distance(pos[a], pos[b]);
            // Squaring also drops lengths so tiny that their square underflows to zero.
            if (std::isfinite(d) && d * d > 0.0f) total += d, ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return static_cast<float>(total / static_cast<double>(count));
}

// Estimates a length without mesh edges: the mean surface distance from each map vertex to the
// points `spacing` pixels left, right, above and below it.
std::optional<float> probed_length(const LayoutInput& input, float spacing) {
    float total = 0.0f;
    std::size_t count = 0;
    for (const MapVertex& v : input.map.vertices) {
        // Map positions are fractions of the image size, so they are scaled to pixels first.
        float x = v.position.x * static_cast<float>(input.width);
        float y = v.position.y * static_cast<float>(input.height);
        Vec3 centre = surface_point_at_pixel(input, x, y);
        const Vec2 offsets[4] = {{spacing, 0}, {-spacing, 0}, {0, spacing}, {0, -spacing}};
        for (Vec2 o : offsets) {
            float d = base::distance(centre, surface_point_at_pixel(input, x + o.x, y + o.y));
            if (std::isfinite(d) && d * d > 0.0f) total += d, ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return total / static_cast<float>(count);
}

// Aims a fifth above the measured mean, so 2.0 gives 2.4. With no usable mean the result is empty,
// and base_count divides pixel length by the spacing instead.
std::optional<float> target_edge_length(const LayoutInput& input, float spacing) {
    auto m = boundary_edge_length(input);
    if (!m) m = probed_length(input, spacing);
    if (!m || !std::isfinite(*m) || !(*m > 1.1920929e-7f)) return std::nullopt;
    return 1.2f * *m;
}

struct PathVariant {
    std::uint8_t level = 0;
    PolylinePath path;
};

void add_edge_subdivision(const LayoutInput& input, EdgePath& edge, std::uint8_t count, std::uint8_t level,
                          std::uint8_t alternative, const std::vector<Vec2>& points) {
    if (points.size() < 2) return;
    // The variant packs two numbers: level 2 with alternative 4 is stored as 14. This stays unique
    // because level is below 3.
    EdgeSubdivision sub{.interior_points = count, .variant = static_cast<std::uint8_t>(level + 3 * alternative)};
    // Both end points are left out; they belong to the map vertices that neighbouring edges share.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        sub.points.push_back(surface_point_at_pixel(input, points[i].x, points[i].y));
    }
    // Subdivisions with exactly equal points are stored once, and the earlier entry keeps its
    // variant number. Order of insertion therefore matters.
    for (const EdgeSubdivision& other : edge.subdivisions) {
        if (other.points == sub.points) return;
    }
    edge.subdivisions.push_back(std::move(sub));
}

// Picks the segment count from which the candidates spread. With a target it measures the path on
// the surface, otherwise in pixels: 100 pixels at spacing 30 give 4.
std::uint32_t base_count(const LayoutInput& input, const PathVariant& first, std::optional<float> target,
                         float spacing) {
    float length = first.path.arc_lengths.back();
    double n;
    if (target) {
        std::uint32_t k = first.path.closed ? 3 : 1;
        // Samples about every 3 pixels, so a path of 100 pixels is measured over 34 segments. A
        // closed path needs at least 3, and 1024 bounds the work.
        auto segments =
            std::min<std::uint32_t>(std::max(static_cast<std::uint32_t>(std::ceil(length / 3.0f)), k), 1024);
        float measured = 0.0f;
        // Without a plan `measured` stays 0, the count comes out as 0, and route_path raises it to
        // its minimum.
        if (auto plan = plan_path_segments(first.path, segments)) {
            auto points = subdivide_polyline_spans(first.path, *plan);
            Vec3 prev = surface_point_at_pixel(input, points[0].x, points[0].y);
            for (std::size_t i = 1; i < points.size(); ++i) {
                Vec3 p = surface_point_at_pixel(input, points[i].x, points[i].y);
                measured += base::distance(prev, p);
                prev = p;
            }
        }
        n = std::ceil(measured / *target);
    } else {
        n = std::ceil(length / std::max(spacing, 1.0f));
    }
    // Also catches NaN, which must not reach the integer cast.
    if (!(n > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(n, 256.0));
}

// Lists distinct counts around c0, nearest first. For c0 = 10 and r = 2 the steps are 1 and 2,
// then 2 and 4, which gives 10, 9, 11, 8, 12, 6, 14.
std::vector<std::uint32_t> candidate_counts(std::uint32_t c0, std::uint32_t k, std::uint32_t r) {
    std::vector<std::uint32_t> counts{c0};
    auto add = [&](std::int64_t c) {
        // Signed arithmetic lets c0 - s go below zero before it is clamped to [k, 256].
        auto v = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::max<std::int64_t>(c, 0), k, 256));
        if (std::find(counts.begin(), counts.end(), v) == counts.end()) counts.push_back(v);
    };
    for (std::uint32_t j = 1; j <= r; ++j) {
        auto s = std::max<std::int64_t>(j, static_cast<std::int64_t>(
                                               round_half_away(0.2f * static_cast<float>(c0) * static_cast<float>(j))));
        add(std::int64_t{c0} - j);
        add(std::int64_t{c0} + j);
        add(std::int64_t{c0} - s);
        add(std::int64_t{c0} + s);
    }
    std::stable_sort(counts.begin(), counts.end(), [&](std::uint32_t a, std::uint32_t b) {
        // c0 has distance 0 and stays in front; of two equally distant counts the smaller goes
        // first.
        auto da = std::abs(std::int64_t{a} - c0), db = std::abs(std::int64_t{b} - c0);
        return da != db ? da < db : a < b;
    });
    return counts;
}

// Shifts segments between the spans of a plan while the total stays c. The plan is taken by value
// because it is edited in place. From {3, 2} come {2, 3}, {4, 1} and {1, 4}, as far as the limit
// of 2 * r allows.
void add_alternatives(const LayoutInput& input, EdgePath& edge, const PathVariant& variant, SegmentPlan plan,
                      std::uint32_t c, std::uint32_t r) {
    std::uint8_t alternative = 0;
    const std::size_t spans = plan.counts.size();
    for (std::uint32_t m = 1; m < c; ++m) {
        for (std::size_t donor = 0; donor < spans; ++donor) {
            // A donor must keep at least one segment.
            if (plan.counts[donor] <= m) continue;
            for (std::size_t receiver = 0; receiver < spans; ++receiver) {
                if (receiver == donor) continue;
                if (alternative >= 2 * r) return;
                plan.counts[donor] -= m;
                plan.counts[receiver] += m;
                // Counts attempts, including those dropped as duplicates. With r at most 4 it ends
                // at 8, so the packed variant is at most 26 and fits its byte.
                ++alternative;
                add_edge_subdivision(input, edge, static_cast<std::uint8_t>(c - 1), variant.level, alternative,
                                     subdivide_polyline_spans(variant.path, plan));
                // Restores the plan so that the next pair starts from the original distribution.
                plan.counts[donor] += m;
                plan.counts[receiver] -= m;
            }
        }
    }
}

EdgePath route_path(const LayoutInput& input, std::size_t e, const PatchInferenceParams& params,
                    std::optional<float> target) {
    EdgePath edge;
    const RegionMap& map = input.map;
    // Half-edges 2e and 2e + 1 are the two directions of edge e, so the head of the odd one is
    // where the even one starts.
    std::uint32_t first = map.halfedges[2 * e + 1].head;
    std::uint32_t second = map.halfedges[2 * e].head;
    if (first >= map.vertices.size() || second >= map.vertices.size()) return edge;
    const float w = static_cast<float>(input.width), h = static_cast<float>(input.height);
    std::vector<Vec2> pixels{map.vertices[first].position};
    if (e < map.edge_points.size()) pixels.insert(pixels.end(), map.edge_points[e].begin(), map.edge_points[e].end());
    pixels.push_back(map.vertices[second].position);
    for (Vec2& p : pixels) p = {p.x * w, p.y * h};
    // Lifted before simplification, so surface_points follows the full polyline even if no variant
    // is found below.
    for (Vec2 p : pixels) edge.surface_points.push_back(surface_point_at_pixel(input, p.x, p.y));

    // With r = 0 only level 0 and the base count are tried, without alternatives.
    const std::uint32_t r = std::min<std::uint32_t>(params.routing_count, 4);
    const float a = params.corner_window, b = params.simplify_step, alpha = params.corner_angle_degrees;
    const float tolerances[3] = {0.0f, b, 2 * b};
    const float windows[3] = {a, 1.6f * a, 2.5f * a};
    // Higher levels simplify more, look over wider windows and use larger angles, capped at 170
    // degrees: 45 gives 45, 75 and 105.
    const float angles[3] = {std::min(alpha, 170.0f), std::min(alpha + 30, 170.0f), std::min(alpha + 60, 170.0f)};
    std::vector<PathVariant> variants;
    for (std::uint8_t level = 0; level < (r == 0 ? 1 : 3); ++level) {
        auto path =
            find_path_corners(simplify_polyline(pixels, tolerances[level]), windows[level], angles[level] * kRadians);
        if (path) variants.push_back({level, std::move(*path)});
    }
    if (variants.empty()) return edge;
    // Measured on the first variant only, so all levels spread their counts around the same base.
    const std::uint32_t n = base_count(input, variants[0], target, params.fallback_spacing);
    for (const PathVariant& variant : variants) {
        std::uint32_t k = variant.path.closed ? 3 : 1;
        std::uint32_t c0 = n < k ? k : n;
        for (std::uint32_t c : candidate_counts(c0, k, r)) {
            auto plan = plan_path_segments(variant.path, c);
            if (!plan) continue;
            // c segments have c - 1 interior points; as c is at most 256, this fits a byte.
            add_edge_subdivision(input, edge, static_cast<std::uint8_t>(c - 1), variant.level, 0,
                                 subdivide_polyline_spans(variant.path, *plan));
            if (r > 0 && plan->counts.size() >= 2) add_alternatives(input, edge, variant, *plan, c, r);
        }
    }
    return edge;
}

// One side to fill is enough; a face index beyond the regions counts as not to fill.
bool routable(const LayoutInput& input, std::size_t e) {
    const RegionMap& map = input.map;
    auto to_fill = [&](std::uint32_t face) { return face < input.regions.size() && input.regions[face].fill == 1; };
    return to_fill(map.halfedges[2 * e].face) || to_fill(map.halfedges[2 * e + 1].face);
}

// The face loop from h, or none when a link is broken or it does not close
// within the half-edge count.
std::optional<std::vector<std::uint32_t>> walk_face_loop(const RegionMap& map, std::uint32_t h) {
    std::vector<std::uint32_t> loop;
    if (h >= map.halfedges.size()) return std::nullopt;
    std::uint32_t face = map.halfedges[h].face;
    std::uint32_t x = h;
    do {
        loop.push_back(x);
        std::uint32_t n = map.halfedges[x].next;
        // Each step must be confirmed by the back link and stay on the same face, otherwise the
        // loop is rejected.
        if (n >= map.halfedges.size() || map.halfedges[n].prev != x || map.halfedges[n].face != face)
            return std::nullopt;
        if (loop.size() > map.halfedges.size()) return std::nullopt;
        x = n;
    } while (x != h);
    return loop;
}

FillRegion fill_region(const LayoutInput& input, const std::vector<EdgeState>& states, std::size_t f) {
    // Kind 2 is the answer for a face that fails any test below, and its boundary and edges stay
    // empty. A face that passes gets 1 if some edge is fixed and 0 if all are free.
    FillRegion region{.index = f, .kind = 2};
    const RegionMap& map = input.map;
    const MapFace& face = map.faces[f];
    if (f >= input.regions.size() || input.regions[f].fill != 1 || face.loops.size() != 1) return region;
    auto loop = walk_face_loop(map, face.loops[0]);
    if (!loop) return region;
    bool fixed = false;
    std::vector<EdgeUse> edges;
    for (std::uint32_t h : *loop) {
        std::uint32_t e = h / 2;
        if (e >= states.size()) return region;
        if (states[e].status == 1) {
            std::uint32_t twin_face = map.halfedges[h ^ 1u].face;
            // A free edge may border no face at all, marked 0xFFFFFFFF, but not a face that is out
            // of range or has region 0xFFFF.
            if (twin_face != 0xFFFFFFFFu && (twin_face >= map.faces.size() || map.faces[twin_face].region == 0xFFFF)) {
                return region;
            }
        }
        // An edge the loop walks along on both sides appears once, with multiplicity 2.
        auto it = std::find_if(edges.begin(), edges.end(), [&](const EdgeUse& u) { return u.edge == e; });
        if (it == edges.end()) edges.push_back({e, 1});
        else if (it->multiplicity < 255) ++it->multiplicity;
        fixed = fixed || states[e].status == 0;
    }
    region.boundary = std::move(*loop);
    region.edges = std::move(edges);
    region.kind = fixed ? 1 : 0;
    return region;
}

}  // namespace

// Finds the surface position for a pixel by searching square rings around it. The first ring
// holding a qualifying pixel ends the search, and distance only decides within that ring.
Vec3 surface_point_at_pixel(const LayoutInput& input, float x, float y) {
    const std::int64_t w = input.width, h = input.height;
    if (w > 0 && h > 0 && input.pixels.size() >= static_cast<std::size_t>(w * h)) {
        const std::int64_t cx = nearest(x), cy = nearest(y);
        for (std::int64_t r = 0; r <= std::max(w, h); ++r) {
            std::int64_t x0 = std::max<std::int64_t>(cx - r, 0), x1 = std::min(cx + r, w - 1);
            std::int64_t y0 = std::max<std::int64_t>(cy - r, 0), y1 = std::min(cy + r, h - 1);
            // A centre outside the image gives empty rings until one reaches it.
            if (x0 > x1 || y0 > y1) continue;
            std::int64_t best_key = std::numeric_limits<std::int64_t>::max();
            std::int64_t best = -1;
            auto visit = [&](std::int64_t col, std::int64_t row) {
                if (!qualifies(input, col, row)) return;
                float dx = static_cast<float>(col) - x, dy = static_cast<float>(row) - y;
                float d = dx * dx + dy * dy;
                // Squared distances are compared by their whole part, so 1.2 and 1.9 tie and the
                // pixel visited first wins. The cap keeps the value inside the 64-bit range.
                auto key = static_cast<std::int64_t>(std::isfinite(d) ? std::trunc(std::fmin(d, 9e18f)) : 9e18f);
                if (key < best_key) best_key = key, best = row * w + col;
            };
            for (std::int64_t row = y0; row <= y1; ++row) {
                // Only the border of the ring is visited, as its inside was already searched
                // without a hit.
                bool edge_row = row == y0 || row == y1 || r == 0;
                if (edge_row) {
                    for (std::int64_t col = x0; col <= x1; ++col) visit(col, row);
                } else {
                    visit(x0, row);
                    if (x1 != x0) visit(x1, row);
                }
            }
            if (best >= 0) return input.pixels[static_cast<std::size_t>(best)].world;
        }
    }
    // Reached when the pixel buffer is too small or no ring held a qualifying pixel.
    return ray_origin(input.camera, input.width, input.height, {x, y});
}

PatchLayout route_patch_edge_paths(LayoutInput input, const PatchInferenceParams& params) {
    PatchLayout layout;
    const RegionMap& map = input.map;
    const std::size_t edges = map.edge_count();
    auto& states = layout.state.edge_states;
    states.resize(edges);
    for (std::size_t e = 0; e < edges; ++e) {
        // Edges on the map boundary get status 0 and are never routed; the rest get 1.
        bool fixed = e < map.boundary.size() && map.boundary[e].on_boundary;
        states[e] = {.status = static_cast<std::uint8_t>(fixed ? 0 : 1)};
    }
    for (std::size_t f = 0; f < map.faces.size(); ++f) {
        bool to_fill = f < input.regions.size() && input.regions[f].fill == 1;
        layout.state.slots.push_back({.kind = to_fill ? SlotKind::Undecided : SlotKind::NotFilled});
    }
    const auto target = target_edge_length(input, params.fallback_spacing);
    // One entry per edge, so the index is the edge number; skipped edges keep an empty path.
    auto paths = std::make_shared<std::vector<EdgePath>>(edges);
    for (std::size_t e = 0; e < edges; ++e) {
        if (states[e].status != 1 || !routable(input, e)) continue;
        (*paths)[e] = route_path(input, e, params, target);
        // If no subdivision was found, the edge stays free with its default count and variant.
        if (!(*paths)[e].subdivisions.empty()) {
            const EdgeSubdivision& first = (*paths)[e].subdivisions.front();
            states[e] = {.status = 1, .interior_points = first.interior_points, .variant = first.variant};
        }
    }
    layout.state.subdivisions = std::move(paths);
    // Must run before the move below, since fill_region and `map` still refer to `input`.
    for (std::size_t f = 0; f < map.faces.size(); ++f) layout.regions.push_back(fill_region(input, states, f));
    layout.input = std::move(input);
    return layout;
}

}  // namespace tv::solver
