// Mapping a placement onto the boundary: which boundary points carry the
// template's side vertices, each choice rated by how far the template's
// face angles stray from their targets in a quick smoothed 2D layout.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "base/normalize.h"
#include "solver/internal/vec_math.h"
#include "solver/patch_solver.h"

namespace tv::solver {

using base::Vec2;

namespace {

// Serves both as the bound that disables the early exit and as the energy of a layout that is
// given up or has no corners.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kSaturated : r;
}

// A corner of the placement, or a side with its candidate points.
struct MappingRecord {
    std::size_t corner_point = 0;
    std::uint32_t vertex = 0;
    std::vector<std::size_t> side_points;  // empty for a corner record
    // Null marks a corner record, which is how map_patch tells the two apart. Otherwise it points
    // into the template, which must outlive the record; corner_point is then the corner the side
    // starts from.
    const base::SmallVector<std::uint32_t, 3>* side_vertices = nullptr;
};

// NaN counts as larger than every number.
bool energy_less(float a, float b) {
    // Plain < would break the ordering the heap functions require as soon as one energy is NaN.
    // Two NaNs compare as equal.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Writes the mapped patch into `out`, reusing its boundary's storage.
void set_mapped(MappedPatch& out, const PatchMapping& mapping, std::span<const BoundaryPoint> points,
                std::span<const std::pair<std::uint32_t, std::uint32_t>> slots, float energy) {
    out.patch_template = mapping.patch_template;
    out.layout_energy = energy;
    out.boundary.resize(points.size());
    for (std::size_t p = 0; p < points.size(); ++p) {
        out.boundary[p] = {slots[p].first != 0, slots[p].second, points[p].source, points[p].plane};
    }
}

MappedPatch make_mapped(const PatchMapping& mapping, std::span<const BoundaryPoint> points,
                        std::span<const std::pair<std::uint32_t, std::uint32_t>> slots, float energy) {
    MappedPatch result;
    set_mapped(result, mapping, points, slots, energy);
    return result;
}

// The records of step 2, or none when a side has too few points.
std::optional<std::vector<MappingRecord>> mapping_records(const PatchMapping& mapping, std::size_t n) {
    const PatchTemplate& t = *mapping.patch_template;
    const std::size_t c = t.corner_count;
    const auto& corners = *mapping.corners;
    TV_ASSERT(corners.size() == c && t.sides.size() == c);
    auto corner_point = [&](std::size_t j) {
        // Template corners run forward along the boundary corners, or backward when mirrored. With
        // 4 corners and rotation 1 the order is 1, 2, 3, 0, or mirrored 1, 0, 3, 2. The inner j %
        // c is needed because the last side asks for corner c.
        return mapping.mirrored ? corners[(mapping.rotation + c - j % c) % c] : corners[(mapping.rotation + j) % c];
    };
    std::vector<MappingRecord> records;
    for (std::size_t j = 0; j < c; ++j) {
        const std::size_t cj = corner_point(j);
        TV_ASSERT(cj < n);
        records.push_back({cj, static_cast<std::uint32_t>(t.sides[j].corner), {}, nullptr});
        const auto& inside = t.sides[j].side_vertices;
        if (inside.empty()) continue;
        const std::size_t to = corner_point(j + 1);
        MappingRecord side{cj, 0, {}, &inside};
        // Two corners on one point leave no points between them; otherwise
        // the walk ends at the next corner, and never takes more than n steps.
        for (std::size_t p = cj, steps = 0; to != cj && steps < n; ++steps) {
            // Adding n - 1 steps back by one without wrapping below zero.
            p = mapping.mirrored ? (p + n - 1) % n : (p + 1) % n;
            if (p == to) break;
            side.side_points.push_back(p);
        }
        // Each side vertex needs a boundary point of its own. Equal numbers are enough and leave
        // exactly one way to place them.
        if (side.side_points.size() < inside.size()) return std::nullopt;
        records.push_back(std::move(side));
    }
    return records;
}

}  // namespace

std::uint64_t MappingScratch::binomial(std::uint64_t n, std::uint64_t k) {
    if (k > n) return 0;
    // Rows of Pascal's triangle are added on demand and stay in the scratch for later calls. An
    // entry too large for 64 bits is held at the maximum.
    while (binomials.size() <= n) {
        const std::size_t row = binomials.size();
        std::vector<std::uint64_t> next(row + 1, 1);
        for (std::size_t j = 1; j < row; ++j) {
            const std::uint64_t a = binomials[row - 1][j - 1], b = binomials[row - 1][j];
            next[j] = a > kSaturated - b ? kSaturated : a + b;
        }
        binomials.push_back(std::move(next));
    }
    return binomials[n][k];
}

float layout_energy(const PatchTemplate& t, std::span<const BoundaryPoint> points, const PatchSolverSettings& settings,
                    std::span<const std::pair<std::uint32_t, std::uint32_t>> slots, float bound) {
    // For callers without a scratch of their own; the buffers are allocated anew on each call.
    LayoutScratch scratch;
    return layout_energy(t, points, settings, slots, bound, scratch);
}

float layout_energy(const PatchTemplate& t, std::span<const BoundaryPoint> points, const PatchSolverSettings& settings,
                    std::span<const std::pair<std::uint32_t, std::uint32_t>> slots, float bound,
                    LayoutScratch& scratch) {
    const std::size_t vertex_count = t.vertex_neighbours.size();
    std::vector<Vec2>& pos = scratch.positions;
    std::vector<std::uint8_t>& fixed = scratch.fixed;
    pos.assign(vertex_count, Vec2{});
    fixed.assign(vertex_count, 0);
    Vec2 sum;
    std::size_t counted = 0;
    for (std::size_t p = 0; p < std::min(slots.size(), points.size()); ++p) {
        // Slots that carry no vertex are passed over. The others pin their template vertex to the
        // boundary point, and the smoothing below leaves it there.
        if (slots[p].first != 1 || slots[p].second >= vertex_count) continue;
        pos[slots[p].second] = points[p].plane;
        fixed[slots[p].second] = true;
        sum = sum + points[p].plane;
        ++counted;
    }
    const Vec2 mean = counted ? sum * (1.0f / static_cast<float>(counted)) : Vec2{};
    for (std::size_t v = 0; v < vertex_count; ++v) {
        // Free vertices start at the mean of the pinned points, or at the origin when there are
        // none.
        if (!fixed[v]) pos[v] = mean;
    }
    const float factor = settings.layout_factor;
    for (std::uint64_t it = 0; it < settings.layout_iterations; ++it) {
        for (std::size_t v = 0; v < vertex_count; ++v) {
            const auto& around = t.vertex_neighbours[v];
            if (fixed[v] || around.empty()) continue;
            Vec2 s;
            for (std::uint16_t u : around) s = s + pos[u];
            // Positions are updated in place, so later vertices already see the moved ones and the
            // vertex order affects the result. With factor 0.8, a vertex at 0 whose neighbours
            // average 10 moves to 8.
            pos[v] = s * (1.0f / static_cast<float>(around.size())) * factor + pos[v] * (1.0f - factor);
        }
    }
    float total = 0.0f;
    std::uint64_t corners = 0;
    const float per_total = t.corner_total ? 1.0f / static_cast<float>(t.corner_total) : 0.0f;
    for (const auto& face : t.face_vertices) {
        const std::size_t k = face.size();
        if (k < 3) continue;
        const float target = k == 3 ? settings.triangle_angle : settings.quad_angle;
        for (std::size_t i = 0; i < k; ++i) {
            const Vec2 a = pos[face[(i + k - 1) % k]], c = pos[face[i]], b = pos[face[(i + 1) % k]];
            const Vec2 u = base::normalize_or_zero(a - c), w = base::normalize_or_zero(b - c);
            // Rounding can push the dot product slightly past 1, where acos would return NaN.
            const float theta = std::acos(std::clamp(internal::dot2(u, w), -1.0f, 1.0f));
            // The fourth power forgives small errors and punishes large ones: with angle_scale
            // 0.5, a deviation of 0.5 radians adds 1 and one of 0.25 adds 0.0625.
            const float d = (1.0f / settings.angle_scale) * (theta - target);
            total += (d * d) * (d * d);
            // For quads the penalty grows linearly from 0 at max_quad_angle to obtuse_penalty at a
            // straight angle: with the defaults, 165 degrees adds about 25.
            if (k == 4 && theta > settings.max_quad_angle) {
                total += settings.obtuse_penalty * (theta - settings.max_quad_angle) /
                         (3.1415927f - settings.max_quad_angle);
            }
            // With a penalty that is not negative the total can only grow, so once its share per
            // corner reaches the bound the layout cannot beat it. This relies on corner_total
            // matching the corners counted here.
            if (settings.obtuse_penalty >= 0.0f && std::isfinite(bound) && bound <= total * per_total) {
                return kInfinity;
            }
        }
        corners += k;
    }
    return corners ? total / static_cast<float>(corners) : kInfinity;
}

std::vector<MappedPatch> map_patch(const PatchMapping& mapping, std::span<const BoundaryPoint> points,
                                   const PatchSolverSettings& settings, MappingScratch& scratch) {
    const std::size_t n = points.size();
    auto& slots = scratch.slots;
    // A given split settles the placement: entry j is the boundary point that carries template
    // vertex j. One layout is rated, without a bound.
    if (mapping.side_split) {
        slots.assign(n, {0, 0});
        for (std::size_t j = 0; j < mapping.side_split->size(); ++j) {
            const std::size_t p = (*mapping.side_split)[j];
            TV_ASSERT(p < n);
            slots[p] = {1, static_cast<std::uint32_t>(j)};
        }
        float e = layout_energy(*mapping.patch_template, points, settings, slots, kInfinity, scratch.layout);
        return {make_mapped(mapping, points, slots, e)};
    }
    if (n == 0 || mapping.patch_template->corner_count == 0 || !mapping.corners) return {};
    auto records = mapping_records(mapping, n);
    if (!records) return {};
    std::uint64_t combinations = 1;
    for (const auto& r : *records) {
        if (r.side_vertices) {
            combinations =
                saturating_multiply(combinations, scratch.binomial(r.side_points.size(), r.side_vertices->size()));
        }
    }
    // Sides choose their points independently, so the choices multiply: 2 of 5 points and 1 of 4
    // give 10 * 4 = 40. At least one step runs, which also covers a template without side
    // vertices.
    const std::uint64_t steps = std::max<std::uint64_t>(1, std::min(settings.max_split_combinations, combinations));
    const std::size_t heap_size = std::max<std::uint64_t>(settings.max_mapped_patches, 1);
    std::vector<MappedPatch> heap;
    // Puts the worst energy at the front, where it serves as the bound for new layouts and is the
    // first to be replaced.
    auto heap_order = [](const MappedPatch& a, const MappedPatch& b) {
        return energy_less(a.layout_energy, b.layout_energy);
    };
    for (std::uint64_t i = 0; i < steps; ++i) {
        slots.assign(n, {0, 0});
        std::uint64_t r = i;
        for (const auto& record : *records) {
            if (!record.side_vertices) {
                slots[record.corner_point] = {1, record.vertex};
                continue;
            }
            const std::uint64_t m = record.side_points.size(), l = record.side_vertices->size();
            const std::uint64_t b = std::max<std::uint64_t>(scratch.binomial(m, l), 1);
            // The step number is a mixed-radix number: each side takes the remainder for its own
            // choice and passes the quotient on.
            std::uint64_t q = r % b;
            r /= b;
            // Finds the q-th choice of l points out of m in lexicographic order by skipping blocks
            // of choices that start at x. For m = 4, l = 2 and q = 4, the block of 3 starting at
            // point 0 is skipped, and points 1 and 3 are chosen. Since x only grows, side vertices
            // keep their order along the side.
            std::uint64_t x = 0;
            for (std::uint64_t k = 1; k <= l; ++k, ++x) {
                while (x < m && q >= scratch.binomial(m - 1 - x, l - k)) q -= scratch.binomial(m - 1 - x, l - k), ++x;
                slots[record.side_points[x]] = {1, (*record.side_vertices)[k - 1]};
            }
        }
        float e;
        if (heap.size() < heap_size) {
            e = layout_energy(*mapping.patch_template, points, settings, slots, kInfinity, scratch.layout);
        } else {
            const float worst = heap.front().layout_energy;
            e = layout_energy(*mapping.patch_template, points, settings, slots, worst, scratch.layout);
            // A tie with the worst entry is dropped, so the earlier step is kept.
            if (!energy_less(e, worst)) continue;
        }
        if (heap.size() >= heap_size) {
            // The worst entry leaves the heap: its storage takes the new one.
            std::pop_heap(heap.begin(), heap.end(), heap_order);
            set_mapped(heap.back(), mapping, points, slots, e);
        } else {
            heap.push_back(make_mapped(mapping, points, slots, e));
        }
        std::push_heap(heap.begin(), heap.end(), heap_order);
    }
    // Sorting the heap leaves the patches in ascending energy, best first.
    std::sort_heap(heap.begin(), heap.end(), heap_order);
    return heap;
}

}  // namespace tv::solver
