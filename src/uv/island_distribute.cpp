// Distribute layouts: island preparation (upright boxes), the array layout
// along a line, the grid layout inside a region, and the size helpers the
// Distribute tool uses while the user drags.
//
// Every comparison uses the tolerance kDistributeEpsilon so that candidates
// which differ only by rounding keep the earlier one, which makes layouts
// stable while the region is dragged by tiny amounts.

#include "uv/island_distribute.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_set>

namespace tv::uv {

namespace {

// Turns groups of selected islands into new UV positions, and answers how large a region or how
// long a line such a layout needs. Each public layout or size function that looks at the groups
// first prepares and sorts the islands, then reads pivot, cell, extent and angle through
// placement_of, so the sizes offered during a drag rest on the same measurements as the layout
// itself. Prepared islands point into the caller's groups, while the finished layout holds its own
// copies. Nothing is kept between calls. Failures travel as plain English text, which
// distribute_error_text maps back to a catalog entry.
constexpr float kEps = kDistributeEpsilon;
constexpr float kMin = kDistributeMinimumSize;
constexpr float kQuarterTurn = std::numbers::pi_v<float> * 0.5f;

struct Box {
    Vec2 min;
    Vec2 max;
    Vec2 size() const { return {max.x - min.x, max.y - min.y}; }
    Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    float area() const { return size().x * size().y; }
};

Vec2 rotate(Vec2 p, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

template <class Points>
Box box_of(const Points& points, float angle) {
    // Without points the infinities below would survive and give a size of minus infinity.
    if (points.empty()) return {};
    const float c = std::cos(angle), s = std::sin(angle);
    Box b{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
          {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
    for (const Vec2 p : points) {
        const Vec2 q{c * p.x - s * p.y, s * p.x + c * p.y};
        b.min = {std::min(b.min.x, q.x), std::min(b.min.y, q.y)};
        b.max = {std::max(b.max.x, q.x), std::max(b.max.y, q.y)};
    }
    return b;
}

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, zero when the three are collinear.
float cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Andrew's monotone chain. The extreme points of any turned copy of a point
// set lie on its hull, so boxes measured over the hull are the boxes of the
// whole set at a fraction of the cost (islands have thousands of points
// and as many candidate angles).
std::vector<Vec2> convex_hull(std::vector<Vec2> points) {
    // The sweep below needs the points from left to right, and std::unique removes only
    // neighbours, so equal points must sit next to each other first.
    std::sort(points.begin(), points.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    // The lower pass writes at most one entry per point and the upper pass one fewer, so twice the
    // point count is enough room.
    std::vector<Vec2> hull(2 * points.size());
    std::size_t k = 0;
    // Lower chain: the last point is dropped while it, its predecessor and p make no left turn.
    // Because zero counts too, collinear points in the middle of a side go as well.
    for (const Vec2 p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0f) --k;
        hull[k++] = p;
    }
    // The rightmost point ends the lower chain and begins the upper one. This bound demands at
    // least one point after it before anything is popped, so the upper pass cannot eat into the
    // lower chain.
    const std::size_t lower = k + 1;
    // The decrement in the condition makes the first index used size - 2, which skips the
    // rightmost point already on the hull, and the last one 0.
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0f) --k;
        hull[k++] = points[i];
    }
    // The upper pass ends by pushing the leftmost point a second time, so the closing duplicate is
    // cut off.
    hull.resize(k - 1);
    return hull;
}

// Face edge directions folded into [0, π/2), first occurrence first.
std::vector<float> candidate_angles(const PackIsland& island) {
    std::vector<float> angles;
    // Only exactly equal angles are dropped here. Two that differ by rounding both stay, which
    // costs one more box and changes nothing else.
    std::unordered_set<float> seen;
    std::size_t first = 0;
    for (const std::uint16_t size : island.face_sizes) {
        // When the corner list is shorter than the face sizes claim, the walk stops and the angles
        // found so far are used.
        if (first + size > island.corner_uv_vertices.size()) break;
        for (std::size_t k = 0; k < size; ++k) {
            const std::uint32_t a = island.corner_uv_vertices[first + k];
            const std::uint32_t b = island.corner_uv_vertices[first + (k + 1) % size];
            if (a >= island.vertex_uvs.size() || b >= island.vertex_uvs.size()) continue;
            const Vec2 d = island.vertex_uvs[b] - island.vertex_uvs[a];
            if (d.x * d.x + d.y * d.y <= 1e-10f) continue;
            // Turning by minus the edge's direction lays the edge along u. A further quarter turn
            // only swaps the box's sides, so one quadrant is enough: an edge at 30° gives -30°,
            // shifted below to 60°, which stands the edge upright at 90°.
            float angle = std::fmod(-std::atan2(d.y, d.x), kQuarterTurn);
            // std::fmod keeps the sign of its first argument, so negative results have to be moved
            // up into the range.
            if (angle < 0.0f) angle += kQuarterTurn;
            if (seen.insert(angle).second) angles.push_back(angle);
        }
        first += size;
    }
    if (angles.empty()) angles.push_back(0.0f);
    return angles;
}

DistributeIsland prepare_one(const PackIsland& island, std::uint64_t object_index, std::uint32_t island_index) {
    DistributeIsland out;
    out.island = &island;
    out.object_index = object_index;
    out.island_index = island_index;
    const Box box = box_of(island.vertex_uvs, 0.0f);
    out.box_min = box.min;
    out.box_size = {std::max(box.size().x, 0.0f), std::max(box.size().y, 0.0f)};
    out.box_center = box.center();

    const std::vector<Vec2> hull = convex_hull(island.vertex_uvs);
    float best_angle = 0.0f;
    // The unturned box is the first candidate, and a later one must have a strictly smaller area,
    // so on an exact tie the island is not turned.
    Box best = box;
    for (const float angle : candidate_angles(island)) {
        const Box turned = box_of(hull, angle);
        if (turned.area() < best.area()) {
            best = turned;
            best_angle = angle;
        }
    }
    // Stands the box upright: 0.4 by 0.1 becomes 0.1 by 0.4. The array layout relies on this, as
    // it puts the width along the line. The box is measured again because its centre moves with
    // the extra turn.
    if (best.size().x > best.size().y) {
        best_angle += kQuarterTurn;
        best = box_of(hull, best_angle);
    }
    out.orientation = best_angle;
    out.oriented_size = {std::max(best.size().x, 0.0f), std::max(best.size().y, 0.0f)};
    // The centre was measured in the turned frame. Turning it back gives the point in the island's
    // own UVs that placed() uses as its pivot.
    out.oriented_center = rotate(best.center(), -best_angle);
    for (const Vec2 p : island.vertex_uvs) {
        const Vec2 d = p - out.box_center;
        out.radius = std::max(out.radius, std::sqrt(d.x * d.x + d.y * d.y));
    }
    return out;
}

// What the layout uses of an island under the options.
struct Placement {
    Vec2 pivot;
    Vec2 cell;
    float extent = 0.0f;  // half its length along the array line
    float angle = 0.0f;   // before the line angle
};

// With keep_rotation the island is not turned to follow the line, so its reach along the line
// depends on the line's direction, and the radius covers every direction. A 0.2 by 0.6 rectangle
// has extent 0.1 when turned along the line, but about 0.316 with keep_rotation.
Placement placement_of(const DistributeIsland& d, const DistributeOptions& options) {
    if (options.keep_rotation) return {d.box_center, d.box_size, d.radius, 0.0f};
    return {d.oriented_center, d.oriented_size, d.oriented_size.x * 0.5f, d.orientation};
}

// Works on a copy, so the source island stays as it was. The pivot lands exactly on `centre`, with
// turn and scale applied around it.
PackIsland placed(const DistributeIsland& d, Vec2 pivot, float angle, float scale, Vec2 centre) {
    PackIsland out = *d.island;
    const float c = std::cos(angle), s = std::sin(angle);
    for (Vec2& p : out.vertex_uvs) {
        const Vec2 q = p - pivot;
        p = {centre.x + scale * (c * q.x - s * q.y), centre.y + scale * (s * q.x + c * q.y)};
    }
    return out;
}

using Layout = std::expected<std::vector<DistributedIsland>, std::string>;

Layout array_layout(std::span<const DistributeIsland> islands, Vec2 pad, const DistributeOptions& options) {
    const Vec2 start{options.array_line[0], options.array_line[1]};
    const Vec2 end{options.array_line[2], options.array_line[3]};
    const Vec2 span = end - start;
    const float length = std::sqrt(span.x * span.x + span.y * span.y);
    // Written as a negated test so that a NaN length is rejected too.
    if (!(length > kEps)) return std::unexpected(std::string(kDistributeZeroSpan.english));
    const Vec2 dir = span * (1.0f / length);
    const float line_angle = std::atan2(dir.y, dir.x);
    // The padding projected onto the line: a horizontal line uses pad.x alone, while a 45° line
    // with 0.01 on both axes needs about 0.0141.
    const float q = std::max(std::abs(dir.x) * pad.x + std::abs(dir.y) * pad.y, 0.0f);
    const std::size_t n = islands.size();

    std::vector<Placement> places;
    places.reserve(n);
    for (const DistributeIsland& d : islands) places.push_back(placement_of(d, options));
    const auto turn = [&](const Placement& p) { return options.keep_rotation ? 0.0f : p.angle + line_angle; };

    std::vector<DistributedIsland> out;
    out.reserve(n);
    // A single island has no gaps, and the code below divides by their number. It goes to the
    // middle of the line at its own size, whatever keep_scale says. The caller has already turned
    // away an empty list.
    if (n == 1) {
        const Vec2 mid = (start + end) * 0.5f;
        out.push_back({placed(islands[0], places[0].pivot, turn(places[0]), 1.0f, mid), islands[0].object_index});
        return out;
    }
    float pairs = 0.0f;
    // The first and last centres sit on the line's ends, so their outer halves do not count.
    // Extents 0.1, 0.2 and 0.1 add up to 0.3 + 0.3 = 0.6.
    for (std::size_t k = 1; k < n; ++k) pairs += places[k - 1].extent + places[k].extent;
    const float gaps = static_cast<float>(n - 1);
    float scale = 1.0f;
    float extra = 0.0f;
    if (options.keep_scale) {
        const float need = q * gaps + pairs;
        if (need > length + kEps) {
            return std::unexpected(std::string(kDistributeArrayOverflow.english));
        }
        // Spare length is shared equally between the gaps. With those extents, q = 0.05 and a line
        // of length 1, need is 0.7 and each gap gets 0.15 more, which puts the middle centre at
        // 0.5.
        extra = (length - need) / gaps;
    } else {
        // Padding is taken off before scaling, so it keeps its size while the islands grow or
        // shrink. In the same example 0.9 is left for 0.6 of islands, a scale of 1.5.
        const float available = length - q * gaps;
        if (available <= 0.0f) return std::unexpected(std::string(kDistributeArrayPadding.english));
        scale = pairs > kEps ? available / pairs : 1.0f;
    }
    Vec2 centre = start;
    for (std::size_t k = 0; k < n; ++k) {
        // The last centre is set rather than summed, so rounding gathered along the way cannot
        // move it off the end point.
        if (k == n - 1) {
            centre = end;
        } else if (k > 0) {
            centre = centre + dir * (extra + q + scale * (places[k - 1].extent + places[k].extent));
        }
        out.push_back({placed(islands[k], places[k].pivot, turn(places[k]), scale, centre), islands[k].object_index});
    }
    return out;
}

struct GridCandidate {
    std::size_t columns = 0;
    std::size_t rows = 0;
    float scale = 0.0f;
    // Size of the whole block of cells with the gaps between them, but without the margin around
    // it.
    Vec2 size;
    float mismatch = 0.0f;
    float occupancy = 0.0f;
    float fill = 0.0f;
    std::size_t empty = 0;
};

// The criteria are ranked: a later one is reached only when all earlier ones agree within kEps.
// With keep_scale every scale is 1, so the closeness of the proportions decides first.
bool better_grid(const GridCandidate& c, const GridCandidate& best) {
    if (c.scale > best.scale + kEps) return true;
    if (std::abs(c.scale - best.scale) > kEps) return false;
    if (c.mismatch < best.mismatch - kEps) return true;
    if (std::abs(c.mismatch - best.mismatch) > kEps) return false;
    if (c.occupancy > best.occupancy + kEps) return true;
    if (std::abs(c.occupancy - best.occupancy) > kEps) return false;
    if (c.fill > best.fill + kEps) return true;
    if (std::abs(c.fill - best.fill) > kEps) return false;
    return c.empty < best.empty;
}

Vec2 largest_cell(std::span<const DistributeIsland> islands, const DistributeOptions& options) {
    // Starting at the minimum keeps both sides above zero, which the divisions by the cell size in
    // grid_layout need. The final width and height may come from different islands.
    Vec2 cell{kMin, kMin};
    for (const DistributeIsland& d : islands) {
        const Vec2 c = placement_of(d, options).cell;
        cell = {std::max(cell.x, c.x), std::max(cell.y, c.y)};
    }
    return cell;
}

Layout grid_layout(std::span<const DistributeIsland> islands, Vec2 pad, const DistributeOptions& options) {
    const std::array<float, 4> region = normalised_region(options.region);
    // One padding is kept free on every side of the region, so islands stay as far from its border
    // as from the neighbouring cell.
    const Vec2 inner_origin{region[0] + pad.x, region[1] + pad.y};
    const Vec2 inner{region[2] - 2.0f * pad.x, region[3] - 2.0f * pad.y};
    if (inner.x <= 0.0f || inner.y <= 0.0f)
        return std::unexpected(std::string(kDistributeGridPadding.english));
    const Vec2 cell = largest_cell(islands, options);
    const float w = cell.x, h = cell.y;
    const std::size_t n = islands.size();
    const float inner_aspect = std::max(inner.x / inner.y, kEps);

    std::optional<GridCandidate> best;
    for (std::size_t columns = 1; columns <= n; ++columns) {
        // Division rounded up: 7 islands in 3 columns need 3 rows, which leaves 2 cells empty.
        const std::size_t rows = (n + columns - 1) / columns;
        const float fc = static_cast<float>(columns), fr = static_cast<float>(rows);
        GridCandidate c{columns, rows};
        if (options.keep_scale) {
            c.scale = 1.0f;
            c.size = {w * fc + pad.x * (fc - 1.0f), h * fr + pad.y * (fr - 1.0f)};
            if (c.size.x > inner.x + kEps || c.size.y > inner.y + kEps) continue;
        } else {
            // The tighter axis sets the scale, after the unscaled gaps are taken off. For a 1 by 1
            // inner region, padding 0.1, cells of 0.2 by 0.4, two columns and one row, it is
            // min(0.9 / 0.4, 1 / 0.4) = 2.25.
            c.scale = std::min((inner.x - pad.x * (fc - 1.0f)) / (w * fc), (inner.y - pad.y * (fr - 1.0f)) / (h * fr));
            // The gaps alone can use up an axis. That rules out this column count only, as another
            // may still fit.
            if (!std::isfinite(c.scale) || c.scale <= 0.0f) continue;
            c.size = {w * fc * c.scale + pad.x * (fc - 1.0f), h * fr * c.scale + pad.y * (fr - 1.0f)};
        }
        // The logarithm treats both directions alike: a block twice as wide as wanted and one
        // twice as tall both score about 0.69.
        c.mismatch = std::abs(std::log(std::max(c.size.x / c.size.y, kEps) / inner_aspect));
        c.occupancy = static_cast<float>(n) / (fc * fr);
        c.fill = std::min(c.size.x / inner.x, 1.0f) * std::min(c.size.y / inner.y, 1.0f);
        c.empty = columns * rows - n;
        // Candidates come with rising column counts, so on a tie the one with fewer columns stays.
        if (!best || better_grid(c, *best)) best = c;
    }
    if (!best) return std::unexpected(std::string(kDistributeGridOverflow.english));

    const GridCandidate& g = *best;
    const float s = g.scale;
    const Vec2 block{inner_origin.x + (inner.x - g.size.x) * 0.5f, inner_origin.y + (inner.y - g.size.y) * 0.5f};
    std::vector<DistributedIsland> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Cells fill row by row: with 3 columns, island 4 goes to column 1 of row 1, both counted
        // from 0.
        const float col = static_cast<float>(k % g.columns), row = static_cast<float>(k / g.columns);
        Vec2 centre;
        // At fixed size the outer cells touch the inner region's edges and the rest spread evenly:
        // width 1, cells of 0.2 and 3 columns give centres at 0.1, 0.5 and 0.9. A single column or
        // row is centred instead, which also avoids dividing by zero.
        if (options.keep_scale) {
            centre.x = g.columns >= 2
                           ? inner_origin.x + w * 0.5f + col * (inner.x - w) / static_cast<float>(g.columns - 1)
                           : inner_origin.x + inner.x * 0.5f;
            centre.y = g.rows >= 2 ? inner_origin.y + h * 0.5f + row * (inner.y - h) / static_cast<float>(g.rows - 1)
                                   : inner_origin.y + inner.y * 0.5f;
        } else {
            // Scaled cells stay exactly one padding apart, and the spare space on the looser axis
            // lies around the block.
            centre = {block.x + w * s * 0.5f + col * (w * s + pad.x), block.y + h * s * 0.5f + row * (h * s + pad.y)};
        }
        const Placement p = placement_of(islands[k], options);
        out.push_back({placed(islands[k], p.pivot, p.angle, s, centre), islands[k].object_index});
    }
    return out;
}

// Line extents of the prepared islands, in prepared order.
std::vector<float> line_extents(std::span<const DistributeIsland> islands, const DistributeOptions& options) {
    std::vector<float> out;
    out.reserve(islands.size());
    for (const DistributeIsland& d : islands) out.push_back(placement_of(d, options).extent);
    return out;
}

}  // namespace

std::array<float, 4> normalised_region(std::array<float, 4> r) {
    // For example, origin 0.8 with width -0.5 becomes origin 0.3 with width 0.5. The origin has to
    // move before the sign is flipped.
    if (r[2] < 0.0f) {
        r[0] += r[2];
        r[2] = -r[2];
    }
    if (r[3] < 0.0f) {
        r[1] += r[3];
        r[3] = -r[3];
    }
    return r;
}

Vec2 distribute_pad(std::uint32_t padding, std::array<std::int32_t, 2> resolution) {
    const float p = static_cast<float>(padding);
    // A texture that is not square gives different paddings per axis: 8 texels at 2048 by 1024 are
    // 0.00390625 in u and 0.0078125 in v.
    return {p / static_cast<float>(std::max(resolution[0], 1)), p / static_cast<float>(std::max(resolution[1], 1))};
}

std::vector<DistributeIsland> prepare_distribute_islands(std::span<const DistributeGroup> groups) {
    std::vector<DistributeIsland> out;
    for (const DistributeGroup& group : groups) {
        // The island must be bound by reference, because prepare_one stores its address. A copy
        // made for the loop would leave that pointer dangling.
        for (const auto& [island, index] : group.islands) out.push_back(prepare_one(island, group.object_index, index));
    }
    // Makes the order independent of how the groups were listed. Entries with equal object and
    // island index keep their incoming order.
    std::stable_sort(out.begin(), out.end(), [](const DistributeIsland& a, const DistributeIsland& b) {
        return a.object_index != b.object_index ? a.object_index < b.object_index : a.island_index < b.island_index;
    });
    return out;
}

base::TranslatableText distribute_error_text(std::string_view error) {
    // The match is on the exact English text, so these texts must stay distinct for each to find
    // its own key.
    for (const base::TranslatableText& text :
         {kDistributeNoIslands, kDistributeTextureSetGone, kDistributeZeroSpan, kDistributeArrayOverflow,
          kDistributeArrayPadding, kDistributeGridPadding, kDistributeGridOverflow}) {
        if (text.english == error) return text;
    }
    return {{}, error};
}

std::expected<std::vector<DistributedIsland>, std::string> compute_island_distribution(
    std::span<const DistributeGroup> groups, Vec2 pad, const DistributeOptions& options) {
    const std::vector<DistributeIsland> islands = prepare_distribute_islands(groups);
    // Both layouts count on at least one island, so the empty case has to end here.
    if (islands.empty()) return std::unexpected(std::string(kDistributeNoIslands.english));
    return options.array_mode ? array_layout(islands, pad, options) : grid_layout(islands, pad, options);
}

Vec2 choose_distribute_grid_shape(std::span<const DistributeGroup> groups, Vec2 pad, const DistributeOptions& options,
                                  float width, float height) {
    const std::vector<DistributeIsland> islands = prepare_distribute_islands(groups);
    const std::size_t n = islands.size();
    if (n == 0) return {kMin, kMin};
    // Scaled islands have no size of their own to respect, so a minimal cell stands in and the
    // padding shapes the result.
    const Vec2 cell = options.keep_scale ? largest_cell(islands, options) : Vec2{kMin, kMin};
    const float aspect = std::max(std::max(width, kMin) / std::max(height, kMin), kEps);

    struct Shape {
        Vec2 size;
        float mismatch, area, occupancy;
        std::size_t empty;
    };
    const auto shape = [&](std::size_t columns, std::size_t rows) {
        const float fc = static_cast<float>(columns), fr = static_cast<float>(rows);
        // Adds the margin that grid_layout takes off again: three cells of 0.2 with padding 0.01
        // need 0.02 + 0.6 + 0.02 = 0.64.
        const Vec2 d{std::max(2.0f * pad.x + cell.x * fc + pad.x * (fc - 1.0f), kMin),
                     std::max(2.0f * pad.y + cell.y * fr + pad.y * (fr - 1.0f), kMin)};
        return Shape{d, std::abs(std::log(std::max(d.x / d.y, kEps) / aspect)), d.x * d.y,
                     static_cast<float>(n) / (fc * fr), columns * rows - n};
    };
    // Ranked like better_grid, but proportions come first and then the smaller area, since no
    // region is given yet that could be filled.
    const auto better = [](const Shape& c, const Shape& b) {
        if (c.mismatch < b.mismatch - kEps) return true;
        if (std::abs(c.mismatch - b.mismatch) > kEps) return false;
        if (c.area < b.area - kEps) return true;
        if (std::abs(c.area - b.area) > kEps) return false;
        if (c.occupancy > b.occupancy + kEps) return true;
        if (std::abs(c.occupancy - b.occupancy) > kEps) return false;
        return c.empty < b.empty;
    };
    Shape best = shape(1, n);
    for (std::size_t columns = 2; columns <= n; ++columns) {
        const Shape c = shape(columns, (n + columns - 1) / columns);
        if (better(c, best)) best = c;
    }
    return best.size;
}

float minimum_array_span(std::span<const DistributeGroup> groups, Vec2 pad, const DistributeOptions& options,
                         Vec2 direction) {
    const std::vector<DistributeIsland> islands = prepare_distribute_islands(groups);
    const std::size_t n = islands.size();
    if (n < 2) return kMin;
    const float squared = direction.x * direction.x + direction.y * direction.y;
    // Without a usable direction the padding cannot be projected, so the larger of the two axes is
    // taken.
    float q = std::max(pad.x, pad.y);
    if (squared > kEps) {
        const Vec2 dir = direction * (1.0f / std::sqrt(squared));
        q = std::max(std::abs(dir.x) * pad.x + std::abs(dir.y) * pad.y, 0.0f);
    }
    if (!options.keep_scale) return std::max(q * static_cast<float>(n - 1), kMin);
    const std::vector<float> e = line_extents(islands, options);
    float need = 0.0f;
    // The same sum that array_layout checks as `need`, so the two must change together. Extents
    // 0.1, 0.2 and 0.1 with q = 0.05 give 0.7.
    for (std::size_t k = 1; k < n; ++k) need += e[k - 1] + e[k] + q;
    return std::max(need, kMin);
}

Vec2 constrain_array_endpoint(const std::vector<DistributeGroup>* groups, Vec2 pad, const DistributeOptions& options,
                              bool snap, Vec2 moving, Vec2 fixed, Vec2 fallback_direction) {
    const auto squared = [](Vec2 v) { return v.x * v.x + v.y * v.y; };
    Vec2 d = moving - fixed;
    // Snapping comes first, because the minimum span below depends on the final direction. The
    // tolerance is compared with the squared length, and a shorter line has no direction worth
    // rounding.
    if (snap && squared(d) > kEps) {
        const float step = std::numbers::pi_v<float> * 0.25f;
        // Rounds to the nearest eighth of a turn and keeps the length: 50° / 45° is about 1.11,
        // which rounds to 1 and so gives 45°.
        const float angle = std::round(std::atan2(d.y, d.x) / step) * step;
        const float len = std::sqrt(squared(d));
        moving = fixed + Vec2{std::cos(angle), std::sin(angle)} * len;
        d = moving - fixed;
    }
    // When the endpoints nearly coincide, the caller's direction decides which way the line is
    // pushed out.
    const Vec2 direction = squared(d) < kEps ? fallback_direction : d;
    if (groups == nullptr) return moving;
    const float minimum = minimum_array_span(*groups, pad, options, direction);
    const float len = std::sqrt(squared(d));
    if (len >= minimum) return moving;
    const float dl = std::sqrt(squared(direction));
    // The fallback direction can be close to zero as well. The line then grows along u instead of
    // dividing by almost nothing.
    const Vec2 unit = dl * dl > kEps ? direction * (1.0f / dl) : Vec2{1.0f, 0.0f};
    // Measured from the fixed end along the direction already chosen, so lengthening the line
    // keeps a snapped angle.
    return fixed + unit * minimum;
}

}  // namespace tv::uv
