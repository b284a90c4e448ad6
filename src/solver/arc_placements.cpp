// Arc-length placements for smooth, nearly convex loops whose corners
// cannot be told from their angles: the template's outline vertices are
// spread along the loop, exactly by paired side counts, or by a dynamic
// programme that matches the spacing by point count or by arc length.

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "solver/internal/float_order.h"
#include "solver/internal/vec_math.h"
#include "solver/patch_solver.h"

namespace tv::solver {

using base::Vec2;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Signed angle from e1 to e2 in radians; the sign of the cross product gives the direction.
float edge_turn(Vec2 e1, Vec2 e2) { return std::atan2(internal::cross2(e1, e2), internal::dot2(e1, e2)); }

// Turns down zero, subnormal, infinite and NaN values, since the outline length is later divided
// by.
bool is_normal_positive(float x) { return std::isnormal(x) && x > 0.0f; }

// Whether the closed polyline has no zero edge, every turn within
// `max_turn`, turns one way only up to `max_counter_turn`, and a normal
// length. Gives the cumulative lengths (size + 1 entries) when it does.
std::optional<std::vector<float>> smooth_outline(std::span<const Vec2> p, float max_turn, float max_counter_turn) {
    const std::size_t n = p.size();
    float positive = 0.0f, negative = 0.0f;
    std::vector<float> cum(n + 1, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        Vec2 e1 = p[k] - p[(k + n - 1) % n];
        Vec2 e2 = p[(k + 1) % n] - p[k];
        // Needs its own test because atan2(0, 0) is 0 and would pass as a straight step. Testing
        // e2 suffices, as each e1 is the e2 of the point before.
        if (internal::dot2(e2, e2) == 0.0f) return std::nullopt;
        float t = edge_turn(e1, e2);
        if (!std::isfinite(t) || std::fabs(t) > max_turn) return std::nullopt;
        (t > 0.0f ? positive : negative) += std::fabs(t);
        cum[k + 1] = cum[k] + internal::length2(e2);
    }
    // The smaller of the two sums is the counter-turn, so the outline may run either way round.
    if (std::fmin(positive, negative) > max_counter_turn || !is_normal_positive(cum[n])) return std::nullopt;
    return cum;
}

// Spreads the outline vertices of one template over the loop and appends the results to `out`. A
// split holds the boundary point of each vertex in outline order. The template handle, the
// cumulative lengths and the output list are held by reference and must outlive the placer.
class ArcPlacer {
public:
    ArcPlacer(const TemplateRef& t, std::span<const BoundaryPoint> points, const std::vector<float>& cum,
              std::vector<PatchMapping>& out)
        : t_(t), points_(points), cum_(cum), out_(out), n_(points.size()), a_(t->boundary_polygon.size()) {}

    // Tries splits with whole point counts per outline edge, equal on paired edges, and tells
    // whether at least one new mapping was added. The caller must pass an even n_ and a_ with a
    // remainder in n_ / a_; otherwise `mask` below would start as zero, for which the step to the
    // next mask does not work.
    bool run_enumeration() {
        std::vector<std::uint32_t> id(a_);
        const auto graph = template_graph(*t_);
        for (std::size_t j = 0; j < a_; ++j) {
            auto e = graph->find_edge(static_cast<std::uint32_t>(j), static_cast<std::uint32_t>((j + 1) % a_));
            TV_ASSERT(e.has_value());
            id[j] = *e;
        }
        std::vector<bool> used(a_, false);
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        auto position = [&](std::uint32_t edge) {
            for (std::size_t j = 0; j < a_; ++j) {
                if (id[j] == edge) return j;
            }
            return a_;
        };
        // The quad edge rings: their first and last edges must get equal counts.
        for (const auto& group : t_->edge_rings) {
            if (group.empty()) continue;
            std::size_t first = position(group.front()), last = position(group.back());
            // A ring is passed over when one end is not on the outline, both ends are the same
            // edge, or an edge already has a partner.
            if (first == a_ || last == a_ || first == last || used[first] || used[last]) continue;
            used[first] = used[last] = true;
            pairs.emplace_back(first, last);
        }
        // An edge without a partner leaves its count undetermined, so the enumeration gives up.
        for (bool u : used) {
            if (!u) return false;
        }
        // Each edge gets `base` points, and k pairs get one more on both edges. For 10 points, 4
        // edges and the pairs (0, 2) and (1, 3), base is 2 and k is 1; the first mask gives counts
        // 3, 2, 3, 2.
        const std::size_t base = n_ / a_, k = (n_ % a_) / 2;
        bool added = false;
        std::uint64_t mask = (std::uint64_t{1} << k) - 1;
        // Each set bit selects a pair. The loop ends after eight selections or once a bit lies
        // beyond the last pair.
        for (int count = 0; count < 8 && (mask >> pairs.size()) == 0; ++count) {
            std::vector<std::size_t> counts(a_, base);
            for (std::size_t p = 0; p < pairs.size(); ++p) {
                if (mask >> p & 1u) ++counts[pairs[p].first], ++counts[pairs[p].second];
            }
            for (bool backward : {false, true}) {
                for (std::size_t q = 0; q < 4; ++q) {
                    std::vector<std::size_t> split(a_);
                    // Vertex 0 is tried at four starts a quarter of the loop apart: 0, 2, 5 and 7
                    // for 10 points.
                    std::size_t offset = 0, start = n_ * q / 4;
                    for (std::size_t j = 0; j < a_; ++j) {
                        split[j] = backward ? (n_ + start - offset % n_) % n_ : (start + offset) % n_;
                        offset += counts[j];
                    }
                    added |= append(std::move(split), 1.0f, backward);
                }
            }
            // Steps to the next larger number with equally many set bits, for example 0b0011 to
            // 0b0101.
            std::uint64_t t = mask & (~mask + 1), r = mask + t;
            mask = r | (((mask ^ r) >> 2) >> std::countr_zero(mask));
        }
        return added;
    }

    // Chooses increasing offsets for the vertices so that the squared `mismatch` values add up to
    // the least. Every point is tried as vertex 0, and the best start within each quarter of the
    // loop is appended, so up to four mappings come from one call.
    void run_programme(bool backward, int mode, std::span<const float> tfrac) {
        struct Slot {
            float cost = kInfinity;
            std::vector<std::size_t> split;
        };
        std::array<Slot, 4> slots;
        std::vector<float> row(n_), next(n_);
        std::vector<std::uint16_t> back(n_ * a_, 0);
        const float total = cum_[n_];
        for (std::size_t s = 0; s < n_; ++s) {
            std::fill(row.begin(), row.end(), kInfinity);
            row[0] = 0.0f;
            for (std::size_t i = 1; i < a_; ++i) {
                std::fill(next.begin(), next.end(), kInfinity);
                float best = kInfinity;
                std::size_t best_at = 0;
                // The upper limit leaves a point for each later vertex: with 10 points and 4
                // vertices, vertex 1 goes no further than offset 7.
                for (std::size_t o = 1; o + a_ <= n_ + i; ++o) {
                    // `best` is the running minimum of the previous row before offset o, which
                    // spares an inner loop over all predecessors.
                    if (row[o - 1] < best) best = row[o - 1], best_at = o - 1;
                    if (o < i) continue;
                    float v = mismatch(s, i, o, backward, mode, tfrac, total);
                    next[o] = best + v * v;
                    back[i * n_ + o] = static_cast<std::uint16_t>(best_at);
                }
                std::swap(row, next);
            }
            std::size_t end = 0;
            for (std::size_t o = 1; o < n_; ++o) {
                if (internal::total_order_key(row[o]) < internal::total_order_key(row[end])) end = o;
            }
            if (!std::isfinite(row[end])) continue;
            Slot& slot = slots[4 * s / n_];
            // On equal cost the earlier start keeps the slot.
            if (!slot.split.empty() && !(row[end] < slot.cost)) continue;
            slot.cost = row[end];
            slot.split.assign(a_, 0);
            std::size_t o = end;
            for (std::size_t i = a_ - 1; i >= 1; --i) {
                slot.split[i] = point_at(s, o, backward);
                // Row i gives the offset of vertex i - 1; vertex 0 is s itself and is filled in
                // afterwards.
                o = back[i * n_ + o];
            }
            slot.split[0] = s;
        }
        for (Slot& slot : slots) {
            if (slot.split.empty()) continue;
            // The cost is averaged over the vertices: 0 gives likelihood 1, and 0.01 with 4
            // vertices gives exp(-0.04), about 0.96.
            append(std::move(slot.split), std::exp(-16.0f * slot.cost / static_cast<float>(a_)), backward);
        }
    }

private:
    std::size_t point_at(std::size_t s, std::size_t o, bool backward) const {
        return backward ? (s + n_ - o) % n_ : (s + o) % n_;
    }

    float mismatch(std::size_t s, std::size_t i, std::size_t o, bool backward, int mode, std::span<const float> tfrac,
                   float total) const {
        const float fo = static_cast<float>(o) / static_cast<float>(n_);
        const float fi = static_cast<float>(i) / static_cast<float>(a_);
        // Modes 0 to 2 compare shares of the point count, and the last one shares of arc length.
        // The small shifts in modes 1 and 2 settle ties: with 10 points and 4 vertices, vertex 1
        // belongs at 2.5, and mode 1 favours offset 2 while mode 2 favours 3.
        switch (mode) {
            case 0: return fo - fi;
            case 1: return fo - (fi + (2 * i < a_ ? -0.0001f : 0.0001f) / static_cast<float>(n_));
            case 2: return fo - (fi + ((4 * i / a_) % 2 == 1 ? 0.0001f : -0.0001f) / static_cast<float>(n_));
            default: {
                float d = backward ? cum_[s] - cum_[(s + n_ - o) % n_] : cum_[(s + o) % n_] - cum_[s];
                float f = std::fmod(d, total);
                // A path that crosses point 0 gives a negative difference; adding the whole length
                // turns it into the distance travelled.
                if (f < 0.0f) f += total;
                return f / total - tfrac[i];
            }
        }
    }

    bool append(std::vector<std::size_t> split, float likelihood, bool backward) {
        for (const PatchMapping& m : out_) {
            // The same split can come from several modes or from the enumeration. The first one
            // stays with its likelihood, so the order of the runs matters. Mappings without a side
            // split are passed over.
            if (m.patch_template == t_ && m.side_split && *m.side_split == split) return false;
        }
        out_.push_back(
            {t_, nullptr, 0, std::make_shared<const std::vector<std::size_t>>(std::move(split)), likelihood, backward});
        return true;
    }

    const TemplateRef& t_;
    std::span<const BoundaryPoint> points_;
    const std::vector<float>& cum_;
    std::vector<PatchMapping>& out_;
    std::size_t n_, a_;
};

}  // namespace

void append_arc_length_mappings(const PatchTemplateLibrary& library, std::span<const BoundaryPoint> points,
                                const PatchSolverSettings& settings, std::vector<PatchMapping>& out) {
    const std::size_t n = points.size();
    if (n < 8 || n > 256) return;
    std::vector<Vec2> plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = points[i].plane;
    auto cum = smooth_outline(plane, 1.4f, 0.7853982f);
    if (!cum) return;
    for (const PatchTemplate& record : library.templates) {
        const TemplateRef t = &record;
        const std::size_t a = t->boundary_polygon.size();
        if (a < 4 || n < a || (is_restricted(*t) && !settings.allow_odd_boundaries)) continue;
        // The turn limit is just above a right angle (about 1.5708), so square corners pass, while
        // hardly any counter-turn is allowed.
        auto outline_cum = smooth_outline(t->boundary_polygon, 1.5807964f, 0.05f);
        if (!outline_cum) continue;
        std::vector<float> tfrac(a + 1);
        // Share of the outline's length reached at each vertex, from 0 up to 1 at the closing
        // entry.
        for (std::size_t j = 0; j <= a; ++j) tfrac[j] = (*outline_cum)[j] / (*outline_cum)[a];
        ArcPlacer placer(t, points, *cum, out);
        bool added = false;
        if (n % 2 == 0 && a % 2 == 0 && a < 65 && n % a != 0) added = placer.run_enumeration();
        // The point count modes stand in when the enumeration does not apply or adds nothing; arc
        // length, mode 3, runs in either case. With 12 points and 4 vertices the remainder is 0,
        // so modes 0 to 3 run in both directions.
        const bool uniform = n % 2 == 1 || a % 2 == 1 || a >= 65 || n % a == 0 || !added;
        for (bool backward : {false, true}) {
            for (int mode = uniform ? 0 : 3; mode <= 3; ++mode) placer.run_programme(backward, mode, tfrac);
        }
    }
}

}  // namespace tv::solver
