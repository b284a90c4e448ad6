// Outline loops of a packer island, the padding band built on them, and
// the per-row free-pixel counts of the GPU search.

#include "uv/pack/internal/outline_band.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace tv::uv::pack::internal {
namespace {

// Compared with pi minus the turn angle, so it is the 60 degrees that remain after a turn of 120.
// At that turn a mitre is 1 / cos(60 degrees) = 2 band widths long, just the cap that add_loop
// puts on mitres.
constexpr double kRoundJoinBeyond = 1.0471976;  // joins turning more than 120 degrees are round
constexpr double kArcStep = 0.2617994;          // 15 degrees per round-join segment
// Lengths, normal sums and cosines at or near this size count as zero, so that nothing is divided
// by them.
constexpr double kTiny = 1e-10;

// points and component run in parallel, one entry per loop; a component number indexes sign. The
// sign is that of the faces' area and tells add_loop which side of an edge is outside.
struct Loops {
    std::vector<std::vector<std::uint32_t>> points;  // point indices per loop
    std::vector<std::uint32_t> component;            // per loop
    std::vector<float> sign;                         // per component
};

std::uint32_t point_of(const PackIsland& island, std::size_t corner) { return island.corner_uv_vertices[corner]; }
// Steps round a triangle whose corners are stored as three in a row: 3, 4, 5 and back to 3.
std::size_t next_corner(std::size_t corner) { return corner - corner % 3 + (corner % 3 + 1) % 3; }
// The flag of an edge sits at the corner where the edge ends, in bit 0. Callers looking at the
// edge that leaves corner c therefore pass next_corner(c).
bool is_outline(const PackIsland& island, std::size_t end_corner) { return island.corner_edge_cut[end_corner] & 1u; }

// The directed outline edges chained into loops; at a pinched point any
// unused edge may continue the chain.
Loops loops_by_outline_edges(const PackIsland& island, float signed_area) {
    // A multimap, because several outline edges may leave a pinched point.
    std::multimap<std::uint32_t, std::uint32_t> edges;  // from -> to
    for (std::size_t c = 0; c < island.corner_uv_vertices.size(); ++c) {
        const std::size_t n = next_corner(c);
        if (is_outline(island, n)) edges.emplace(point_of(island, c), point_of(island, n));
    }
    Loops loops;
    // All loops share component 0 and one sign. Holes need no sign of their own: their edges keep
    // the direction of the faces beside them, so the outside is on the same hand as along the
    // outer loop.
    loops.sign.push_back(signed_area >= 0.0f ? 1.0f : -1.0f);
    while (!edges.empty()) {
        const std::uint32_t first = edges.begin()->first;
        std::vector<std::uint32_t> loop;
        std::uint32_t at = first;
        // Bounded by the edge count: every turn uses up one edge.
        for (auto it = edges.find(at); it != edges.end(); it = edges.find(at)) {
            loop.push_back(at);
            at = it->second;
            edges.erase(it);
            // Ends the loop on the first return to its start, even if more edges leave that point;
            // those begin a loop of their own. A chain that runs out of edges earlier is kept as
            // well, and add_loop joins its end to its start.
            if (at == first) break;
        }
        loops.points.push_back(std::move(loop));
        loops.component.push_back(0);
    }
    return loops;
}

// Sign of the face's cross product: 1 for counter-clockwise, -1 for clockwise and 0 for no area.
// The coordinates are widened to double before subtracting, so that thin faces do not lose their
// sign to float rounding.
float face_sign(const PackIsland& island, std::size_t face) {
    const std::vector<Vec2>& p = island.vertex_uvs;
    const Vec2 a = p[point_of(island, 3 * face)], b = p[point_of(island, 3 * face + 1)],
               c = p[point_of(island, 3 * face + 2)];
    const double z = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                     (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    return z > 0.0 ? 1.0f : (z < 0.0 ? -1.0f : 0.0f);
}

// Faces joined across inner edges of equal orientation form components;
// each component's boundary walks are its loops.
Loops loops_by_components(const PackIsland& island) {
    const std::size_t corners = island.corner_uv_vertices.size(), faces = corners / 3;
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<float> signs(faces);
    for (std::size_t f = 0; f < faces; ++f) signs[f] = face_sign(island, f);

    // A corner's edge runs from its point to the next corner's point.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>> by_edge;
    for (std::size_t c = 0; c < corners; ++c) {
        // Outline edges and edges of faces without area are left out, so they get no twin and
        // count as boundary.
        if (is_outline(island, next_corner(c)) || signs[c / 3] == 0.0f) continue;
        by_edge[{point_of(island, c), point_of(island, next_corner(c))}].push_back(c);
    }
    std::vector<std::size_t> twin(corners, kNone);
    for (const auto& [edge, list] : by_edge) {
        // The neighbour across an edge runs it in the opposite direction. An edge is linked only
        // if exactly one face uses it each way.
        const auto other = by_edge.find({edge.second, edge.first});
        if (list.size() != 1 || other == by_edge.end() || other->second.size() != 1) continue;  // non-manifold
        const std::size_t c = list[0], d = other->second[0];
        // Faces folded over each other stay unlinked, so each side of the fold gets its own
        // boundary and its own outside direction.
        if (signs[c / 3] == signs[d / 3]) twin[c] = d;
    }

    Loops loops;
    std::vector<std::uint32_t> component(faces, UINT32_MAX);
    // A flood fill over the twin links. The component number is the index of the sign pushed with
    // it, and a face is marked when it goes on the stack, so it is pushed once.
    for (std::size_t f = 0; f < faces; ++f) {
        if (component[f] != UINT32_MAX) continue;
        const auto id = static_cast<std::uint32_t>(loops.sign.size());
        loops.sign.push_back(signs[f]);
        std::vector<std::size_t> stack{f};
        component[f] = id;
        while (!stack.empty()) {
            const std::size_t g = stack.back();
            stack.pop_back();
            for (std::size_t c = 3 * g; c < 3 * g + 3; ++c) {
                if (twin[c] != kNone && component[twin[c] / 3] == UINT32_MAX) {
                    component[twin[c] / 3] = id;
                    stack.push_back(twin[c] / 3);
                }
            }
        }
    }

    std::vector<std::uint8_t> walked(corners, 0);
    // A corner without a twin starts a boundary edge. Each such corner not yet walked starts a new
    // walk along the boundary of its component.
    for (std::size_t start = 0; start < corners; ++start) {
        if (twin[start] != kNone || walked[start]) continue;
        std::vector<std::uint32_t> loop;
        std::size_t c = start;
        bool closed = false;
        // Every boundary corner is visited at most once per walk.
        for (std::size_t guard = 0; guard <= corners; ++guard) {
            walked[c] = 1;
            loop.push_back(point_of(island, c));
            std::size_t n = next_corner(c);
            // Finds the next boundary edge by turning around the point where the current one ends:
            // cross an inner edge to its twin, step to the corner at the same point in that face,
            // and repeat until an edge has no twin. The limit on turns stops the search if no such
            // edge turns up.
            for (std::size_t turn = 0; twin[n] != kNone && turn <= corners; ++turn) n = next_corner(twin[n]);
            if (twin[n] != kNone) break;
            if (n == start) {
                closed = true;
                break;
            }
            // Running into a walked corner other than the start means the walk cannot close. It is
            // then dropped, and its corners stay marked so that they do not start another walk.
            if (walked[n]) break;
            c = n;
        }
        if (!closed) continue;
        loops.points.push_back(std::move(loop));
        // Turning goes through twins only, and those join faces of one component, so the starting
        // face's component holds for the whole loop.
        loops.component.push_back(component[start / 3]);
    }
    return loops;
}

Vec2 rotate(Vec2 v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {static_cast<float>(c * v.x - s * v.y), static_cast<float>(s * v.x + c * v.y)};
}

// Band vertices and triangles of one loop.
void add_loop(const std::vector<Vec2>& points, const std::vector<std::uint32_t>& loop, float sign, float width,
              OutlineBand& band) {
    // Needs a loop that is not empty; build_outline_band passes loops of three points or more.
    const std::size_t n = loop.size();
    const auto point_count = static_cast<std::uint32_t>(points.size());
    std::vector<Vec2> normals(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = points[loop[i]], b = points[loop[(i + 1) % n]];
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        const double length = std::hypot(dx, dy);
        band.perimeter += static_cast<float>(length);
        // The edge direction turned a quarter to the outside. With sign 1 an edge along (1, 0)
        // gets (0, -1), which is outward for the bottom edge of a counter-clockwise chart. An edge
        // without length gets a zero normal instead of a division by zero.
        normals[i] = length <= kTiny
                         ? Vec2{0.0f, 0.0f}
                         : Vec2{static_cast<float>(sign * dy / length), static_cast<float>(-sign * dx / length)};
    }
    const auto first_vertex = static_cast<std::uint32_t>(band.vertices.size());
    std::vector<std::uint32_t> first(n), last(n);
    std::vector<std::uint8_t> round(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // a is the normal of the edge arriving at this point and b that of the edge leaving it.
        // The vertices pushed for the join run from a's side to b's side, and the quads below rely
        // on that order.
        const Vec2 a = normals[(i + n - 1) % n], b = normals[i];
        const Vec2 base = points[loop[i]];
        first[i] = static_cast<std::uint32_t>(band.vertices.size());
        const double sx = static_cast<double>(a.x) + b.x, sy = static_cast<double>(a.y) + b.y;
        const double sum = std::hypot(sx, sy);
        const double dot = std::clamp(static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y, -1.0, 1.0);
        const double theta = std::acos(dot);
        // The normals cancel when the outline turns straight back, and both are zero between two
        // edges without length. There is no bisector to scale then, so a single vertex on the
        // arriving edge's normal is used.
        if (sum < kTiny) {
            band.vertices.push_back({base, {a.x * width, a.y * width}});
        } else if (std::numbers::pi - theta < kRoundJoinBeyond) {
            // The signed angle from a to b, so the arc turns the short way in either direction. A
            // turn of 130 degrees needs 8.67 steps of 15, rounded up to 9 segments of about 14.4
            // degrees and 10 vertices.
            const double phi = std::atan2(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x, dot);
            const int k = std::max(static_cast<int>(std::ceil(std::abs(phi) / kArcStep)), 2);
            for (int j = 0; j <= k; ++j) {
                const Vec2 d = rotate(a, phi * j / k);
                band.vertices.push_back({base, {d.x * width, d.y * width}});
            }
            round[i] = 1;
        } else {
            // A mitre along the bisector, 1 / cos(theta / 2) band widths long. For normals (0, -1)
            // and (1, 0) the sum and the mitre are both 1.414 long, so f equals width and the
            // offset is (width, -width), the corner of the widened square.
            const double half = std::cos(theta / 2.0);
            const double length = half <= kTiny ? 2.0 : std::min(1.0 / half, 2.0);
            const double f = length * width / sum;
            band.vertices.push_back({base, {static_cast<float>(sx * f), static_cast<float>(sy * f)}});
        }
        // first and last are both inclusive; a join with a single vertex has them equal.
        last[i] = static_cast<std::uint32_t>(band.vertices.size()) - 1;
    }
    // Triangle indices count the chart's points first and the band's vertices after them, the
    // order in which RasterGeometry::append lays them out.
    auto vertex = [&](std::uint32_t k) { return point_count + k; };
    // Each edge gets a quad of two triangles, from the last join vertex at its start to the first
    // join vertex at its end, because those two lie on this edge's own normal side. A round join
    // adds a fan about its point to fill the gap between the quads.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        if (round[i]) {
            for (std::uint32_t v = first[i]; v < last[i]; ++v)
                band.triangles.insert(band.triangles.end(), {loop[i], vertex(v), vertex(v + 1)});
        }
        band.triangles.insert(band.triangles.end(), {loop[i], loop[j], vertex(first[j])});
        band.triangles.insert(band.triangles.end(), {loop[i], vertex(first[j]), vertex(last[i])});
    }
    const auto end_vertex = static_cast<std::uint32_t>(band.vertices.size());
    // The loop's outer border as a closed ring: consecutive band vertices are paired, and the last
    // one is paired with the first of this loop.
    if (end_vertex - first_vertex > 1) {
        for (std::uint32_t v = first_vertex; v < end_vertex; ++v) {
            const std::uint32_t w = v + 1 == end_vertex ? first_vertex : v + 1;
            band.segments.emplace_back(band.vertices[v], band.vertices[w]);
        }
    }
    band.loop_witnesses.push_back(points[loop[0]]);
}

}  // namespace

// With mixed orientation the faces are split into components that each have their own sign, and
// signed_area is not used. Otherwise its sign decides the outside for the whole island.
OutlineBand build_outline_band(const PackIsland& island, bool mixed_orientation, float width, float signed_area) {
    OutlineBand band;
    band.point_offsets.assign(island.vertex_uvs.size(), Vec2{0.0f, 0.0f});
    const Loops loops = mixed_orientation ? loops_by_components(island) : loops_by_outline_edges(island, signed_area);
    // Going component by component, and not loop by loop, keeps the segments of a component next
    // to each other, so one half-open range describes them. A component without a usable loop
    // still gets a range, an empty one, so that range numbers match component numbers.
    for (std::uint32_t component = 0; component < loops.sign.size(); ++component) {
        const auto start = static_cast<std::uint32_t>(band.segments.size());
        for (std::size_t l = 0; l < loops.points.size(); ++l) {
            if (loops.component[l] != component || loops.points[l].size() < 3) continue;
            add_loop(island.vertex_uvs, loops.points[l], loops.sign[component], width, band);
        }
        band.component_ranges.emplace_back(start, static_cast<std::uint32_t>(band.segments.size()));
    }
    return band;
}

// Round joins are chords of up to 15 degrees, and a chord's middle is nearer to the centre than
// its ends by a factor of cos(7.5 degrees). Dividing by it makes the middle reach the clearance
// too: 8 pixels become about 8.07.
float band_width_for_clearance(float clearance) {
    return static_cast<float>(static_cast<double>(clearance) / std::cos(kArcStep / 2.0));
}

// A sixteenth of a pixel beyond what is needed absorbs the rounding of
// the shaders' coordinates.
constexpr float kBandSlack = 0.0625f;

float padding_band_width(float padding) { return band_width_for_clearance(std::max(padding, 0.0f)) + kBandSlack; }

// A pixel whose square the chart touches has its centre within half a
// diagonal of the chart.
float cover_band_width() { return band_width_for_clearance(0.70710678f) + kBandSlack; }

// Builds a tree of sums in one flat array, finest level first. starts_ holds where each level
// begins, plus one last entry for the end. For 5 rows of width 100 the levels have 5, 3, 2 and 1
// entries, the starts are 0, 5, 8, 10 and 11, and the top entry is 500.
RowFreeCounts RowFreeCounts::full(std::uint32_t rows, std::uint32_t width) {
    RowFreeCounts out;
    out.starts_.push_back(0);
    out.counts_.assign(rows, width);
    std::size_t size = rows;
    while (size > 1) {
        const std::size_t begin = out.starts_.back();
        out.starts_.push_back(out.counts_.size());
        for (std::size_t i = 0; i < size; i += 2) {
            // An odd last entry has no partner and is carried up alone. The sum is taken in 64
            // bits and capped at the largest 32 bit value instead of wrapping.
            const std::uint64_t pair =
                std::uint64_t{out.counts_[begin + i]} + (i + 1 < size ? out.counts_[begin + i + 1] : 0u);
            out.counts_.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(pair, UINT32_MAX)));
        }
        size = (size + 1) / 2;
    }
    out.starts_.push_back(out.counts_.size());
    return out;
}

std::uint32_t RowFreeCounts::level_size(std::uint32_t level) const {
    return static_cast<std::uint32_t>(starts_[level + 1] - starts_[level]);
}

// Sums the rows from first up to but not including end, with few reads per level. An odd left end
// or an odd right end cannot be covered by a whole parent, so it is added at this level. For rows
// 1 to 4 this adds row 1, then the level 1 entry for rows 2 and 3. An end past the last row is
// clamped, and an empty range gives 0.
std::uint64_t RowFreeCounts::free_in(std::uint32_t first, std::uint32_t end) const {
    std::uint64_t sum = 0;
    std::uint32_t l = first, r = std::min(end, levels() > 0 ? level_size(0) : 0u);
    for (std::uint32_t level = 0; l < r && level < levels(); ++level) {
        if (l & 1u) sum += at(level, l++);
        if (r & 1u) sum += at(level, --r);
        l /= 2;
        r /= 2;
    }
    return sum;
}

// Takes a placed chart's pixels off the counts. Each row is cut at its centre line by the outline
// edges, and the sorted crossings are paired into the spans that lie inside the chart.
void RowFreeCounts::subtract(const PackIsland& island, const Transform& placement) {
    std::vector<Vec2> points(island.vertex_uvs.size());
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = placement.apply(island.vertex_uvs[i]);
    std::map<std::int64_t, std::vector<double>> crossings;  // row -> x at its centre
    for (std::size_t c = 0; c < island.corner_uv_vertices.size(); ++c) {
        const std::size_t n = next_corner(c);
        if (!is_outline(island, n)) continue;
        const Vec2 a = points[point_of(island, c)], b = points[point_of(island, n)];
        const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        // Nearly level edges are left out, since the interpolation below divides by their height.
        // Written as a negation so that a NaN coordinate is skipped too.
        if (!(hi - lo >= 0.001)) continue;
        // Rows outside the rectangle keep no count; the clamp also bounds the walk.
        const double rows = level_size(0);
        // A row centre on the lower end counts and one on the upper end does not, so a point
        // shared by two edges of a rising outline is crossed once. An edge from y = 1.2 to 3.5
        // gives rows 1 and 2; the centre of row 3 at 3.5 is left to the next edge.
        const auto from = static_cast<std::int64_t>(std::clamp(std::ceil(lo - 0.5), 0.0, rows));
        const auto to = static_cast<std::int64_t>(std::clamp(std::ceil(hi - 0.5), 0.0, rows));
        for (std::int64_t row = from; row < to; ++row) {
            const double y = static_cast<double>(row) + 0.5;
            crossings[row].push_back(a.x + (y - a.y) / (static_cast<double>(b.y) - a.y) * (b.x - a.x));
        }
    }
    for (auto& [row, xs] : crossings) {
        std::sort(xs.begin(), xs.end());
        std::int64_t total = 0;
        // Spans are widened to whole pixels, so partly covered ones count as used: 2.3 to 5.1
        // takes 6 - 2 = 4 pixels. A crossing left without a partner is ignored.
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            total += std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(xs[i + 1])) -
                                                static_cast<std::int64_t>(std::floor(xs[i])),
                                            0);
        if (total <= 0) continue;
        // Lowers the row's own count and that of each entry above it, found by halving the row
        // number per level, so that free_in sees the change at whichever level it reads.
        for (std::uint32_t level = 0; level < levels(); ++level) {
            const std::uint64_t index = static_cast<std::uint64_t>(row) >> level;
            if (index >= level_size(level)) break;
            std::uint32_t& count = counts_[starts_[level] + index];
            // Spans are not cut to the rectangle's width, so the total can exceed what is left;
            // the signed difference stops at 0 instead of wrapping around.
            count = static_cast<std::uint32_t>(std::max<std::int64_t>(static_cast<std::int64_t>(count) - total, 0));
        }
    }
}

}  // namespace tv::uv::pack::internal
