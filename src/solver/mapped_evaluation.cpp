// Turning one mapped template into quads: how many points every template
// edge gets (edges on the boundary are fixed by the mapping, inner edges
// free within limits), which quad pattern each face takes and what it
// costs. The enumeration depends only on a small key and is cached.

#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/internal/float_order.h"
#include "solver/internal/sharded_cache.h"
#include "solver/patch_solver.h"

namespace tv::solver {

namespace {

// Ceiling for the count of base-3 assignments, which is 3 to the power of the number of free edges
// and stops here instead of wrapping.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// One way to fill the template: a pattern for each face, in face_edges order, and a point count
// for each edge. Both lists sit behind shared pointers to const, so a cached entry and the
// evaluated patches made from it can use the same storage.
struct PatchPattern {
    std::shared_ptr<const std::vector<FacePattern>> patterns;
    std::shared_ptr<const std::vector<std::uint64_t>> assignment;
    float cost = 0.0f;
    bool first_pass = false;
    std::uint8_t non_grid_faces = 0;
};

using PatternList = std::shared_ptr<const std::vector<PatchPattern>>;

// Holds the inputs the enumeration depends on. A further setting read by PatternEnumeration or
// classify_face has to be added here, or lists made under other settings would be reused.
// kept_patterns stays out because it is applied after the lookup. The template is represented by
// its serial alone.
struct PatternKey {
    std::vector<std::uint8_t> signature;
    std::uint64_t template_id = 0;
    std::uint64_t max_enumeration_steps = 0;
    std::uint64_t max_patterns = 0;
    bool complex = false;
    bool odd = false;
    friend bool operator==(const PatternKey&, const PatternKey&) = default;
};

struct PatternKeyHash {
    std::size_t operator()(const PatternKey& k) const {
        // Large limits can overlap in the shifted fields, which costs at most a collision, since
        // equality compares the fields themselves.
        std::uint64_t h = mix_hash(k.template_id ^ (k.max_enumeration_steps << 20) ^ (k.max_patterns << 40) ^
                                   (std::uint64_t{k.complex} << 62) ^ (std::uint64_t{k.odd} << 63));
        for (std::uint8_t b : k.signature) h = mix_hash(h ^ b);
        return h;
    }
};

ShardedCache<PatternKey, PatternList, PatternKeyHash>& pattern_cache() {
    // Built on the first call and shared by later ones; the language runs this initialisation once
    // even when threads arrive together.
    static ShardedCache<PatternKey, PatternList, PatternKeyHash> cache(32u << 20);
    return cache;
}

std::uint64_t reflected(std::uint64_t base, std::uint64_t g) {
    if (g > 2 * base) return g - base;
    // Digits alternate around the base, nearest values first: with base 3, digits 0 to 4 give 3,
    // 2, 4, 1, 5. An odd digit here is at most 2 * base - 1, so the subtraction stops at 0.
    return g % 2 == 0 ? base + g / 2 : base - (g + 1) / 2;
}

// Four signature bytes per template edge: free flag, fixed count (or lower
// limit), upper limit, base.
std::vector<std::uint8_t> edge_signature(const MappedPatch& patch, const Topology& graph) {
    const PatchTemplate& t = *patch.patch_template;
    std::vector<std::uint8_t> sig(4 * graph.edge_count(), 0);
    std::vector<std::size_t> carried;
    for (std::size_t p = 0; p < patch.boundary.size(); ++p) {
        if (patch.boundary[p].carries_vertex) carried.push_back(p);
    }
    const std::size_t n = patch.boundary.size();
    for (std::size_t i = 0; i < carried.size(); ++i) {
        const std::size_t a = carried[i], b = carried[(i + 1) % carried.size()];
        // Points strictly between a and b, also across the end of the loop: with n = 10, a = 8 and
        // b = 1 these are 9 and 0, so 2. Adding n first keeps the unsigned difference from
        // wrapping.
        const std::size_t between = (b + n - a - 1) % n;
        auto e = graph.find_edge(patch.boundary[a].template_vertex, patch.boundary[b].template_vertex);
        if (!e || 4 * *e + 1 >= sig.size()) continue;
        sig[4 * *e] = 0;
        sig[4 * *e + 1] = static_cast<std::uint8_t>(between);
    }
    for (const auto& chain : t.edge_rings) {
        if (chain.size() < 3 || 4u * std::max(chain.front(), chain.back()) >= sig.size()) continue;
        const std::uint8_t* f = &sig[4 * chain.front()];
        const std::uint8_t* l = &sig[4 * chain.back()];
        // Both end edges must be fixed; an end that an earlier ring made free has no settled count
        // to derive the inner edges from.
        if ((f[0] & 1u) || (l[0] & 1u)) continue;
        const std::uint8_t lo = std::min(f[1], l[1]), hi = std::max(f[1], l[1]);
        // The inner edges of the ring become free, with the smaller end count as base: ends of 2
        // and 4 points give base 2.
        for (std::size_t k = 1; k + 1 < chain.size(); ++k) {
            if (4u * chain[k] + 3 >= sig.size()) continue;
            sig[4 * chain[k]] = 1, sig[4 * chain[k] + 1] = lo, sig[4 * chain[k] + 2] = hi, sig[4 * chain[k] + 3] = lo;
        }
    }
    return sig;
}

// Turns step numbers into edge assignments and keeps those in which each face can be classified.
// It holds references to the template and the settings, so both must outlive it, and its buffers
// are overwritten at each step.
class PatternEnumeration {
public:
    PatternEnumeration(const PatchTemplate& t, const std::vector<std::uint8_t>& sig,
                       const PatchSolverSettings& settings)
        : t_(t), settings_(settings), assignment_(sig.size() / 4, 0) {
        std::uint64_t largest_base = 0;
        for (std::size_t e = 0; e < assignment_.size(); ++e) {
            if (sig[4 * e] & 1u) {
                free_.push_back(e);
                bases_.push_back(sig[4 * e + 3]);
                largest_base = std::max<std::uint64_t>(largest_base, sig[4 * e + 3]);
            } else {
                assignment_[e] = sig[4 * e + 1];
            }
        }
        const std::size_t k = free_.size();
        steps_ = settings.max_enumeration_steps;
        // A free edge takes 64 values, so k of them have 2^(6k) assignments. Beyond k = 10 the
        // shift would not fit 64 bits, and the step limit stands alone. With no free edge this
        // leaves one step, which tries the fixed counts.
        if (k <= 10) steps_ = std::min<std::uint64_t>(steps_, std::uint64_t{1} << (6 * k));
        // The first pass moves the free edges together. Its length lets the largest base go down
        // to 0 and up to just past twice itself: a largest base of 4 gives 11 steps, with offsets
        // 0, -1, +1 and so on up to +5.
        first_pass_ = (k > 0 && settings.generate_complex_patches) ? std::min(steps_, 2 * largest_base + 3) : 0;
        base3_ = 1;
        for (std::size_t i = 0; i < k && base3_ != kSaturated; ++i) {
            base3_ = base3_ > kSaturated / 3 ? kSaturated : base3_ * 3;
        }
    }

    std::vector<PatchPattern> run(const CancelFlag& cancel) {
        std::vector<PatchPattern> list;
        for (std::uint64_t s = 0; s < steps_; ++s) {
            // Stopping here returns the patterns found so far; the caller tests the flag again
            // before it stores the list.
            if (cancel.load(std::memory_order_relaxed)) break;
            if (!assign_step(s)) continue;
            if (repeats_first_pass(list)) continue;
            auto pattern = classify_all();
            if (!pattern) continue;
            pattern->first_pass = s < first_pass_;
            list.push_back(std::move(*pattern));
            if (list.size() - 1 >= settings_.max_patterns) break;
        }
        return list;
    }

private:
    // Sets the free edges' values for step s; false when the step repeats
    // an assignment of the base-3 phase.
    bool assign_step(std::uint64_t s) {
        if (s < first_pass_) {
            for (std::size_t i = 0; i < free_.size(); ++i) {
                const std::uint64_t b = bases_[i], half = s / 2;
                // Even steps raise the free edges by s / 2, odd ones lower them by s / 2 + 1 but
                // not below 0. Bases 2 and 5 become (2, 5), (1, 4), (3, 6), (0, 3), (4, 7), (0,
                // 2).
                assignment_[free_[i]] = s % 2 == 0 ? b + half : (b >= half + 1 ? b - (half + 1) : 0);
            }
            return true;
        }
        std::uint64_t r = s - first_pass_;
        const bool complex = settings_.generate_complex_patches;
        // After the first pass, complex mode runs through the assignments with digits 0 to 2,
        // which stay close to the bases, before it moves on to digits up to 63.
        const bool base3 = complex && r < base3_;
        if (complex && !base3) r -= base3_;
        const std::uint64_t radix = base3 ? 3 : 64;
        bool all_small = true;
        for (std::size_t i = 0; i < free_.size(); ++i) {
            // The step number is read as one digit per free edge, the first edge changing fastest.
            // In grid-only mode two edges of base 2 at r = 65 get digits 1 and 1, hence 3 points
            // each.
            const std::uint64_t digit = r % radix;
            r /= radix;
            all_small &= digit < 3;
            assignment_[free_[i]] = complex ? reflected(bases_[i], digit) : bases_[i] + digit;
        }
        // In the radix-64 phase, digits that are all below 3 stand for an assignment the base-3
        // phase has already produced.
        return !(complex && !base3 && all_small);
    }

    bool repeats_first_pass(const std::vector<PatchPattern>& list) const {
        for (const auto& p : list) {
            // Steps run in order, so first-pass patterns sit at the front of the list and the scan
            // can end at the first other one. Repeats also occur within the first pass: with bases
            // of 0, step 1 is held at 0 and equals step 0.
            if (!p.first_pass) return false;
            if (*p.assignment == assignment_) return true;
        }
        return false;
    }

    // Most steps fail on some face, so the face buffers are reused and only
    // a pattern that is kept gets lists of its own.
    std::optional<PatchPattern> classify_all() {
        const std::size_t faces = t_.face_edges.size();
        std::vector<FacePattern>& patterns = face_patterns_;
        patterns.clear();
        float sum = 0.0f;
        std::uint8_t non_grid = 0;
        for (const auto& edges : t_.face_edges) {
            face_counts_.clear();
            for (std::uint32_t e : edges) face_counts_.push_back(e < assignment_.size() ? assignment_[e] : 0);
            auto face = classify_face(face_counts_, settings_);
            // One face without a pattern rules out the whole assignment.
            if (!face) return std::nullopt;
            patterns.push_back(face->pattern);
            sum += face->cost;
            non_grid += face->pattern.kind() != 2;
        }
        PatchPattern p;
        // The mean over the faces. A template without faces gets infinity, so it cannot pass for a
        // free fill.
        p.cost = faces ? sum / static_cast<float>(faces) : std::numeric_limits<float>::infinity();
        p.patterns = std::make_shared<const std::vector<FacePattern>>(patterns);
        p.assignment = std::make_shared<const std::vector<std::uint64_t>>(assignment_);
        p.non_grid_faces = non_grid;
        return p;
    }

    const PatchTemplate& t_;
    const PatchSolverSettings& settings_;
    std::vector<std::uint64_t> assignment_;
    std::vector<std::size_t> free_;
    std::vector<std::uint64_t> bases_;
    std::uint64_t steps_ = 0, first_pass_ = 0, base3_ = 1;
    std::vector<std::uint64_t> face_counts_;
    std::vector<FacePattern> face_patterns_;
};

std::optional<FaceClass> match_arrangement(const SideArrangement& a) {
    const int s0 = a.sides[0], s1 = a.sides[1], s2 = a.sides[2], s3 = a.sides[3];
    // Signed values are needed, because the differences below can be negative. The rules are tried
    // in order and the first that fits wins.
    const int d = s0 - s2;
    auto pattern = [&](std::uint8_t kind, int p2, int p3, int p4, int p5, float cost) {
        FaceClass f;
        f.pattern.bytes = {kind,
                           a.variant,
                           static_cast<std::uint8_t>(p2),
                           static_cast<std::uint8_t>(p3),
                           static_cast<std::uint8_t>(p4),
                           static_cast<std::uint8_t>(p5)};
        f.cost = cost;
        return f;
    };
    // Both long sides exceed their opposites by the same d: sides 3, 1, 1, 3 give d = 2,
    // parameters 1, 1, 1 and cost 6.
    if (d >= 1 && s3 == s1 + d) return pattern(3, s1, s2, d - 1, 0, 2.0f * static_cast<float>(s1 + s2 + d - 1));
    // Only one pair of sides differs, by an even amount: sides 3, 1, 1, 1 give d = 2, parameters
    // 1, 1, 0 and cost 2.
    if (s1 == s3 && d >= 2 && d % 2 == 0) {
        return pattern(4, s1, s2, (d - 2) / 2, 0, static_cast<float>(s1 + s2 + (d - 2) / 2));
    }
    // Both pairs may differ here. x and y are non-negative only if the sides s1 and s3 differ by
    // at most d - 2. Sides 4, 1, 1, 2 give d = 3, x = 2, y = 0, z = 0 and cost 8.
    const int x = (s3 - s1) + (d - 2), y = (s1 - s3) + (d - 2), z = s1 + s3 - d;
    if (x >= 0 && y >= 0 && z >= 0 && z % 2 == 0 && y % 2 == 0) {
        // x + y = 2d - 4 is even, so x is even too.
        return pattern(a.kind, z / 2, s2, x / 2, y / 2, 4.0f * static_cast<float>(z / 2 + s2 + x / 2 + y / 2));
    }
    return std::nullopt;
}

std::uint64_t weigh_patterns(const PatternKey& key, const PatternList& list) {
    std::uint64_t w = 128 + key.signature.size();
    // The factor 6 matches the six bytes of a face pattern and 8 a 64-bit count; the constants add
    // a fixed share for each pattern and list.
    for (const auto& p : *list) w += 64 + 6 * p.patterns->size() + 8 * p.assignment->size();
    return w;
}

// Whether pattern a ranks before b: lower cost, then fewer non-grid faces.
bool ranks_before(const PatchPattern* a, const PatchPattern* b) {
    auto ka = internal::total_order_key(a->cost), kb = internal::total_order_key(b->cost);
    if (ka != kb) return ka < kb;
    return a->non_grid_faces < b->non_grid_faces;
}

// The pointers lead into the pattern list, which has to stay alive until the evaluated patches are
// built from them.
struct PatternSelection {
    std::vector<const PatchPattern*> kept;
    std::vector<const PatchPattern*> leftovers;  // at most four
};

// The patterns to score and the few to keep for later, from the ordered
// list: with grid patterns only, a free (cost 0) best alone; with complex
// ones, the best and some first-pass non-grid patterns before the rest.
PatternSelection select_patterns(const std::vector<const PatchPattern*>& order, const PatchSolverSettings& settings) {
    PatternSelection s;
    if (order.empty()) return s;
    const std::size_t k_patterns = settings.kept_patterns;
    if (!settings.generate_complex_patches) {
        // A grid face costs 0, so in this mode the other branch is taken only for a template
        // without faces, whose cost is infinite.
        if (order.front()->cost == 0.0f) {
            s.kept.push_back(order.front());
            // The best counts towards kept_patterns: 16 leaves four leftovers, while 1 or 0 leaves
            // none.
            const std::size_t extra = k_patterns == 0 ? 0 : std::min<std::size_t>(k_patterns - 1, 4);
            for (std::size_t i = 1; i <= extra && i < order.size(); ++i) s.leftovers.push_back(order[i]);
        } else {
            s.kept.assign(order.begin(),
                          order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), k_patterns)));
        }
        return s;
    }
    // At least 1, so the best pattern is kept even when kept_patterns is 0 and limit - 1 below
    // cannot wrap.
    const std::size_t limit = std::max<std::size_t>(k_patterns, 1);
    std::vector<bool> taken(order.size(), false);
    s.kept.push_back(order.front());
    taken[0] = true;
    // Each round takes the best-ranked first-pass pattern with a non-grid face that is not yet
    // taken, so such fills get scored even when many patterns rank above them.
    for (std::size_t round = 0; round < std::min<std::size_t>(limit - 1, 4); ++round) {
        std::size_t i = 1;
        while (i < order.size() && (taken[i] || !order[i]->first_pass || order[i]->non_grid_faces == 0)) ++i;
        if (i == order.size()) break;
        s.kept.push_back(order[i]);
        taken[i] = true;
    }
    // When the best costs nothing, the remaining places stay empty and the patterns next in rank
    // go to the leftovers.
    if (order.front()->cost != 0.0f) {
        for (std::size_t i = 1; i < order.size() && s.kept.size() < limit; ++i) {
            if (!taken[i]) s.kept.push_back(order[i]), taken[i] = true;
        }
    }
    for (std::size_t i = 1; i < order.size() && s.leftovers.size() < 4; ++i) {
        if (!taken[i]) s.leftovers.push_back(order[i]);
    }
    return s;
}

}  // namespace

// The four rotations of the sides, then the four rotations of their reversed order. classify_face
// takes the first arrangement that fits, so this order decides between equally valid patterns.
std::array<SideArrangement, 8> arrange_quad_sides(std::array<std::uint8_t, 4> c) {
    return {{{0, {c[0], c[1], c[2], c[3]}, 0},
             {0, {c[3], c[0], c[1], c[2]}, 1},
             {0, {c[2], c[3], c[0], c[1]}, 2},
             {0, {c[1], c[2], c[3], c[0]}, 3},
             {1, {c[3], c[2], c[1], c[0]}, 0},
             {1, {c[0], c[3], c[2], c[1]}, 1},
             {1, {c[1], c[0], c[3], c[2]}, 2},
             {1, {c[2], c[1], c[0], c[3]}, 3}}};
}

std::optional<FaceClass> classify_face(std::span<const std::uint64_t> counts, const PatchSolverSettings& settings) {
    std::array<std::uint8_t, 4> c{};
    // A side with v inner points has v + 1 segments, so starting from the number of sides makes
    // this the segment count of the whole outline. A quad mesh needs that to be even: sides 2, 1,
    // 2, 1 give 10 and pass, while 2, 1, 2, 2 give 11.
    std::uint64_t sum = counts.size();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::uint64_t v = std::min<std::uint64_t>(counts[i], 255);
        sum += v;
        if (i < 4) c[i] = static_cast<std::uint8_t>(v);
    }
    if (!settings.allow_odd_boundaries && sum % 2 == 1) return std::nullopt;
    if (counts.size() != 4) return std::nullopt;
    if (c[0] == c[2] && c[1] == c[3]) return FaceClass{FacePattern{{2, c[1], c[0], 0, 0, 0}}, 0.0f};
    if (!settings.generate_complex_patches) return std::nullopt;
    for (const SideArrangement& a : arrange_quad_sides(c)) {
        if (auto f = match_arrangement(a)) return f;
    }
    if (!settings.allow_odd_boundaries) return std::nullopt;
    // Fallback for complex mode with odd boundaries allowed, reached when none of the eight
    // arrangements fits.
    return FaceClass{FacePattern{{6, 0, c[1], c[0], 0, 0}}, static_cast<float>(c[0] + c[1])};
}

PatchSelection select_evaluated_patches(const MappedPatch& patch, const PatchSolverSettings& settings,
                                        const CancelFlag& cancel) {
    PatchSelection result;
    if (cancel.load(std::memory_order_relaxed)) return result;
    const PatchTemplate& t = *patch.patch_template;
    const auto graph = template_graph(t);
    PatternKey key{edge_signature(patch, *graph),     t.serial,
                   settings.max_enumeration_steps,    settings.max_patterns,
                   settings.generate_complex_patches, settings.allow_odd_boundaries};
    auto& cache = pattern_cache();
    PatternList list;
    if (auto hit = cache.lookup(key)) {
        cache.count_hit();
        list = *hit;
    } else {
        cache.count_miss();
        list = std::make_shared<const std::vector<PatchPattern>>(
            PatternEnumeration(t, key.signature, settings).run(cancel));
        // A list cut short by the cancel flag is used once but never stored.
        if (!cancel.load(std::memory_order_relaxed)) list = cache.insert(key, list, weigh_patterns(key, list));
    }

    // The order points into the list, which the local shared pointer keeps alive to the end of the
    // function.
    std::vector<const PatchPattern*> order;
    for (const PatchPattern& p : *list) order.push_back(&p);
    // Patterns equal in cost and non-grid faces keep their enumeration order, so the choice is the
    // same on each run.
    std::stable_sort(order.begin(), order.end(), ranks_before);
    // Only the kept patterns and the leftovers become evaluated patches.
    auto evaluated = [&](const PatchPattern* p) {
        // Counts and patterns are shared with the list, not copied; evaluate_mapped_patch sets the
        // boundary afterwards.
        return EvaluatedPatch{
            graph,         t.serial,         p->assignment, p->patterns, {}, p->cost, patch.layout_energy,
            p->first_pass, p->non_grid_faces};
    };
    PatternSelection chosen = select_patterns(order, settings);
    for (const PatchPattern* p : chosen.leftovers) result.leftovers.push_back(evaluated(p));
    for (const PatchPattern* p : chosen.kept) result.kept.push_back(evaluated(p));
    return result;
}

PatchEvaluation evaluate_mapped_patch(MappedPatch patch, const PatchSolverSettings& settings, const CancelFlag& cancel,
                                      bool alternative, float cos_max) {
    PatchSelection selection = select_evaluated_patches(patch, settings, cancel);
    PatchEvaluation result;
    // Each evaluated patch gets its own copy of the boundary.
    for (EvaluatedPatch& leftover : selection.leftovers) leftover.boundary = patch.boundary;
    result.leftovers = std::move(selection.leftovers);
    for (EvaluatedPatch& kept : selection.kept) {
        kept.boundary = patch.boundary;
        // A patch that yields no fill is dropped, so fills can be empty while unscored leftovers
        // are still returned.
        if (auto fill = score_evaluated_patch(std::move(kept), settings, cancel, alternative, cos_max)) {
            result.fills.push_back(std::move(*fill));
        }
    }
    return result;
}

}  // namespace tv::solver
