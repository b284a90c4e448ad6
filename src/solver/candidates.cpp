/*
 * Lists ways to subdivide a region's open edges; a candidate holds one choice per open edge, the
 * resulting boundary total and its deviation from the preferred state. enumerate_fill_candidates
 * first runs product_phase, a pruned product over the edges that favours small deviations, then
 * adds a few presets that push every open edge toward one variant or point count. The preset loop
 * indexes edges without range checks because product_phase has already made them, so that order
 * must hold.
 */
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "base/assert.h"
#include "solver/search.h"

namespace tv::solver {

namespace {

// Ties on deviation fall back to the choices themselves, which keeps the order independent of how
// candidates were generated.
bool candidate_less(const FillCandidate& a, const FillCandidate& b) {
    auto da = static_cast<std::uint32_t>(a.deviation), db = static_cast<std::uint32_t>(b.deviation);
    if (da != db) return da < db;
    return std::lexicographical_compare(a.choices.begin(), a.choices.end(), b.choices.begin(), b.choices.end());
}

std::int32_t distance(const EdgeSubdivision& s, const EdgeState& preferred) {
    return std::abs(int{s.interior_points} - preferred.interior_points) + std::abs(int{s.variant} - preferred.variant);
}

// The total counts an edge's points once per use by the region, while the deviation counts the
// edge once.
void add_choice(FillCandidate& c, std::uint32_t edge, const EdgeSubdivision& s, const EdgeState& preferred,
                std::uint8_t multiplicity) {
    c.choices.push_back({edge, s.interior_points, s.variant});
    c.deviation += distance(s, preferred);
    c.boundary_total += multiplicity * s.interior_points;
}

// Extends partial candidates edge by edge and prunes after each open edge, so the list never grows
// to the full product. When failed is set the returned list is meaningless and must be dropped.
std::vector<FillCandidate> product_phase(const FillRegion& region, const FillState& state, std::size_t limit,
                                         bool even_totals, const CancelFlag& cancel, bool& failed) {
    std::vector<FillCandidate> partials(1);
    partials[0].boundary_total = static_cast<std::int32_t>(region.boundary.size());
    for (const EdgeUse& use : region.edges) {
        if (cancel.load(std::memory_order_relaxed) || use.edge >= state.edge_states.size())
            return failed = true, partials;
        const EdgeState& es = state.edge_states[use.edge];
        if (es.status == 0) continue;
        // Status 2 is an edge already settled: its points count toward the total but it adds no
        // choice.
        if (es.status == 2) {
            for (auto& p : partials) p.boundary_total += use.multiplicity * es.interior_points;
            continue;
        }
        if (!state.subdivisions || use.edge >= state.subdivisions->size()) return failed = true, partials;
        const auto& subs = (*state.subdivisions)[use.edge].subdivisions;
        // An edge with no subdivisions leaves next empty, and with it the final result, without
        // setting failed.
        std::vector<FillCandidate> next;
        for (const auto& p : partials) {
            for (const auto& s : subs) {
                next.push_back(p);
                add_choice(next.back(), use.edge, s, es, use.multiplicity);
            }
        }
        std::stable_sort(next.begin(), next.end(), candidate_less);
        // Each parity has its own quota, since later edges can still flip a total. With one shared
        // quota, the cheapest partials could all be odd and leave nothing for even_totals. A
        // partial cut here has limit cheaper ones of the same parity, which can take the same
        // later choices.
        std::size_t kept[2] = {0, 0};
        partials.clear();
        for (auto& p : next) {
            std::size_t parity = static_cast<std::size_t>(p.boundary_total & 1);
            if (kept[parity] < limit) {
                ++kept[parity];
                partials.push_back(std::move(p));
            }
        }
    }
    // Only full totals can be tested, so this waits until all edges are in. A boundary needs at
    // least three points.
    std::erase_if(partials, [&](const FillCandidate& p) {
        return p.boundary_total < 3 || (even_totals && (p.boundary_total & 1) != 0);
    });
    std::stable_sort(partials.begin(), partials.end(), candidate_less);
    // Both parities together may hold up to twice the limit.
    if (partials.size() > limit) partials.resize(limit);
    return partials;
}

struct Preset {
    std::uint8_t variant;
    enum Rule { Closest, Fewest, Most } rule;
};

constexpr Preset kPresets[8] = {{1, Preset::Closest}, {2, Preset::Closest}, {0, Preset::Fewest}, {0, Preset::Most},
                                {1, Preset::Fewest},  {1, Preset::Most},    {2, Preset::Fewest}, {2, Preset::Most}};

// Picks the subdivision with the smallest key: nearest variant first, then the preset's rule, then
// fewer points. Returns null only for an empty list.
const EdgeSubdivision* preset_pick(const std::vector<EdgeSubdivision>& subs, const EdgeState& preferred, Preset p) {
    const EdgeSubdivision* best = nullptr;
    auto key = [&](const EdgeSubdivision& s) {
        int rule = p.rule == Preset::Fewest ? s.interior_points
                   : p.rule == Preset::Most ? 255 - s.interior_points
                                            : std::abs(int{s.interior_points} - preferred.interior_points);
        return std::tuple(std::abs(int{s.variant} - p.variant), rule, s.interior_points, s.variant);
    };
    for (const auto& s : subs) {
        if (best == nullptr || key(s) < key(*best)) best = &s;
    }
    return best;
}

// Changes the first choice that can flip the total's parity.
void repair_parity(FillCandidate& c, const FillRegion& region, const FillState& state) {
    for (FillChoice& choice : c.choices) {
        auto use = std::find_if(region.edges.begin(), region.edges.end(),
                                [&](const EdgeUse& u) { return u.edge == choice.edge; });
        TV_ASSERT_MSG(use != region.edges.end(), "face edge");
        // An edge used an even number of times changes the total by an even amount, whatever is
        // chosen.
        if ((use->multiplicity & 1) == 0) continue;
        const EdgeState& es = state.edge_states[choice.edge];
        TV_ASSERT(es.status == 1);
        const EdgeSubdivision* best = nullptr;
        auto key = [&](const EdgeSubdivision& s) {
            return std::tuple(std::abs(int{s.interior_points} - choice.interior_points) +
                                  std::abs(int{s.variant} - choice.variant),
                              s.interior_points, s.variant);
        };
        for (const auto& s : (*state.subdivisions)[choice.edge].subdivisions) {
            // Only an odd change in points helps: at multiplicity 1, going from 2 to 3 points
            // turns a total of 7 into 8.
            if (((s.interior_points - choice.interior_points) & 1) == 0) continue;
            if (best == nullptr || key(s) < key(*best)) best = &s;
        }
        // If no edge qualifies, the candidate stays odd and the caller discards it.
        if (best == nullptr) continue;
        // Both updates read the old choice, so they must come before it is overwritten. The
        // deviation swaps the old distance from the preferred state for the new one.
        c.boundary_total += use->multiplicity * (int{best->interior_points} - choice.interior_points);
        c.deviation +=
            std::abs(int{best->interior_points} - es.interior_points) + std::abs(int{best->variant} - es.variant) -
            (std::abs(int{choice.interior_points} - es.interior_points) + std::abs(int{choice.variant} - es.variant));
        choice.interior_points = best->interior_points;
        choice.variant = best->variant;
        return;
    }
}

// Edges are not compared: both lists come from walking region.edges in the same order, so equal
// positions mean the same edge.
bool same_choices(const FillCandidate& a, const FillCandidate& b) {
    if (a.choices.size() != b.choices.size()) return false;
    for (std::size_t i = 0; i < a.choices.size(); ++i) {
        if (a.choices[i].interior_points != b.choices[i].interior_points ||
            a.choices[i].variant != b.choices[i].variant) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Lower bound on the boundary total, taking the fewest points on each edge. Four boundary points,
// an open edge used twice with at least 3 points and a settled edge with 5 give 4 + 6 + 5 = 15.
// Edges without usable data add nothing, which keeps it a lower bound.
std::int64_t least_boundary_total(const FillRegion& region, const FillState& state) {
    std::int64_t total = static_cast<std::int64_t>(region.boundary.size());
    for (const EdgeUse& use : region.edges) {
        if (use.edge >= state.edge_states.size()) continue;
        const EdgeState& es = state.edge_states[use.edge];
        std::int64_t fewest = 0;
        if (es.status == 2) {
            fewest = es.interior_points;
        } else if (es.status == 1 && state.subdivisions && use.edge < state.subdivisions->size()) {
            const auto& subs = (*state.subdivisions)[use.edge].subdivisions;
            fewest = subs.empty() ? 0 : 255;
            for (const auto& sub : subs) fewest = std::min<std::int64_t>(fewest, sub.interior_points);
        }
        total += use.multiplicity * fewest;
    }
    return total;
}

// A necessary test only: true does not promise that a candidate exists.
bool region_can_be_filled(const FillRegion& region, const FillState& state) {
    return least_boundary_total(region, state) <= kMaxPatchBoundary;
}

// Cancellation wins when the budget is exceeded too. Spending exactly the budget does not stop the
// search.
std::optional<PatchSolverError> SearchStop::reason() const {
    if (cancel_.load(std::memory_order_relaxed)) return PatchSolverError::cancelled();
    if (spent_ > budget_) return PatchSolverError::computation_failed();
    return std::nullopt;
}

std::vector<FillCandidate> enumerate_fill_candidates(const FillRegion& region, const FillState& state,
                                                     std::size_t limit, bool even_totals, const CancelFlag& cancel) {
    limit = std::max<std::size_t>(limit, 1);
    bool failed = false;
    auto product = product_phase(region, state, limit, even_totals, cancel, failed);
    if (failed) return {};
    std::vector<FillCandidate> presets;
    for (const Preset& preset : kPresets) {
        if (cancel.load(std::memory_order_relaxed)) return {};
        FillCandidate c;
        c.boundary_total = static_cast<std::int32_t>(region.boundary.size());
        for (const EdgeUse& use : region.edges) {
            const EdgeState& es = state.edge_states[use.edge];
            if (es.status == 2) c.boundary_total += use.multiplicity * es.interior_points;
            if (es.status != 1) continue;
            const EdgeSubdivision* s = preset_pick((*state.subdivisions)[use.edge].subdivisions, es, preset);
            // One open edge without subdivisions rules out every candidate.
            if (s == nullptr) return {};
            add_choice(c, use.edge, *s, es, use.multiplicity);
        }
        if (even_totals && (c.boundary_total & 1) != 0) repair_parity(c, region, state);
        if (c.boundary_total < 3 || (even_totals && (c.boundary_total & 1) != 0)) continue;
        // With no open edges, every preset has empty choices and equals the product's single
        // candidate, so it is dropped here.
        auto equal = [&](const FillCandidate& o) { return same_choices(o, c); };
        if (std::any_of(product.begin(), product.end(), equal) || std::any_of(presets.begin(), presets.end(), equal)) {
            continue;
        }
        presets.push_back(std::move(c));
    }
    // Presets take at most a quarter of the limit, and the product fills the rest. A limit of 20
    // allows 5 presets and 15 product candidates, or 18 if only 2 presets survive; a limit below 4
    // allows no presets.
    presets.resize(std::min(presets.size(), std::min<std::size_t>(limit / 4, 8)));
    product.resize(std::min(product.size(), limit - presets.size()));
    // Presets go last, so the list as a whole is not sorted by deviation.
    for (auto& p : presets) product.push_back(std::move(p));
    for (auto& c : product) c.region = region.index;
    return product;
}

}  // namespace tv::solver
