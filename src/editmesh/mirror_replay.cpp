// Replaying the mirror of a cached preview build; see
// editmesh/internal/mirror_replay.h. The operations mirror those of
// apply_symmetry_traced (symmetry.cpp): the frame transform, the reflection
// of one coordinate, the weld's midpoint out[u] · 0.5 + out[w] · 0.5, and the
// same weld and plane decisions (is_weld_candidate, lies_on_plane).

#include "editmesh/internal/mirror_replay.h"

#include <algorithm>
#include <atomic>

#include "base/index_loop.h"

namespace tv::editmesh::internal {
namespace {

// Loops over at least this many elements ask for parallel execution; see large below.
constexpr std::uint32_t kParallelVertices = 4096;
constexpr std::uint32_t kGrain = 1024;

base::Execution large(std::size_t count) {
    return base::resolve(base::Execution::Automatic, count >= kParallelVertices);
}

// Axis 0 is x, 1 is y and any other value is z. The result is a reference, so that source_value
// can flip the sign in place.
float& coordinate(Vec3& p, std::uint32_t axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

// Per element below `count`, the items whose `ends` name it: `ends(i, add)`
// calls add(element) for each element item i touches.
template <class Ends>
void build_incidence(std::uint32_t count, std::size_t items, const Ends& ends, std::vector<std::uint32_t>& offsets,
                     std::vector<std::uint32_t>& out) {
    // Counts go one slot up, so that the running sum turns them into start offsets. With three
    // elements, item 0 touching 0 and 2 and item 1 touching 2, offsets goes from 0, 1, 0, 2 to 0,
    // 1, 1, 3 and out becomes 0, 0, 1: element 2 owns out[1] and out[2].
    offsets.assign(std::size_t{count} + 1, 0);
    for (std::size_t i = 0; i < items; ++i) ends(i, [&](std::uint32_t x) { ++offsets[x + 1]; });
    for (std::uint32_t x = 0; x < count; ++x) offsets[x + 1] += offsets[x];
    out.resize(offsets[count]);
    // Filling advances a copy, because offsets must keep the starts for the readers. Both passes
    // must make the same add calls, or the ranges would not match what is written.
    std::vector<std::uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    for (std::size_t i = 0; i < items; ++i) {
        ends(i, [&](std::uint32_t x) { out[cursor[x]++] = static_cast<std::uint32_t>(i); });
    }
}

// Whether the listed items all pass `agrees`, on the pool for long lists.
template <class Agrees>
bool all_agree(std::size_t count, const Agrees& agrees) {
    // The flag only goes from true to false, so the order in which tasks store it does not matter.
    std::atomic<bool> ok{true};
    base::for_each_index(large(count), count, std::size_t{kGrain}, [&](std::size_t k) {
        if (!agrees(k)) ok.store(false, std::memory_order_relaxed);
    });
    return ok.load();
}

}  // namespace

// Turns each traced axis into a stage: a recipe per output vertex, plus tables from a vertex to
// the outputs and edges that depend on it. A trace whose indices or array sizes do not fit
// together gives nullopt. The stages keep pointers into trace.axes, so the trace must outlive the
// replay and its axes must not be reallocated.
std::optional<MirrorReplay> MirrorReplay::plan(const SymmetryTrace& trace, const Symmetry& symmetry,
                                               std::uint32_t cage_vertices) {
    MirrorReplay replay;
    replay.symmetry_ = symmetry;
    // Without an axis the build does not enter the frame at all.
    replay.framed_ = !trace.axes.empty() && symmetry.local_space_inv != kIdentityColumns;
    replay.cage_vertices_ = cage_vertices;
    std::uint32_t inputs = cage_vertices;
    for (const SymmetryAxisTrace& t : trace.axes) {
        const std::uint32_t n = t.n;
        // An axis works on what the axis before it put out, so the counts must chain. The bound on
        // n keeps the 2 * n entry indices below kNone.
        if (n != inputs || n > kNone / 2) return std::nullopt;
        Stage stage;
        stage.trace = &t;
        // Before the weld: the inputs, then their reflections.
        stage.recipes.resize(2 * std::size_t{n});
        for (std::uint32_t i = 0; i < n; ++i) {
            // With n = 3, entry 1 is input 1 as it stands and entry 4 is input 1 reflected.
            stage.recipes[i].a = {i, false};
            stage.recipes[n + i].a = {i, true};
        }
        if (t.welding && t.welded && !t.pairs.empty()) {
            std::vector<std::uint8_t> retired(2 * std::size_t{n}, 0);
            std::vector<std::uint8_t> merged(2 * std::size_t{n}, 0);
            for (const auto& [u, w] : t.pairs) {
                // An entry may take part in one pair only: a recipe has room for two sources, and
                // a second merge would lose one.
                if (u >= 2 * n || w >= 2 * n || u == w || merged[u] != 0 || merged[w] != 0) return std::nullopt;
                merged[u] = merged[w] = 1;
                // The midpoint takes the place of w, and u is retired.
                stage.recipes[w] = {stage.recipes[u].a, stage.recipes[w].a, true};
                retired[u] = 1;
            }
            // The weld's compaction, front to back (as in replay_symmetry).
            std::size_t front = 0;
            // Each hole at the front is filled with the last surviving recipe. With six entries
            // and 1 and 3 retired, 5 moves into slot 1 and 4 into slot 3, which leaves the order
            // 0, 5, 2, 4. This order decides the output ids, and the traced edges checked below
            // use those ids.
            std::size_t back = stage.recipes.size();
            for (;;) {
                while (front < back && retired[front] == 0) ++front;
                while (back > front && retired[back - 1] != 0) --back;
                if (front >= back) break;
                stage.recipes[front] = stage.recipes[back - 1];
                ++front;
                --back;
            }
            stage.recipes.resize(front);
        }
        const auto outputs = static_cast<std::uint32_t>(stage.recipes.size());
        build_incidence(
            n, stage.recipes.size(),
            [&](std::size_t j, const auto& add) {
                add(stage.recipes[j].a.index);
                // A vertex welded to its own reflection has the same input as both sources and
                // must be listed once as its reader.
                if (stage.recipes[j].has_b && stage.recipes[j].b.index != stage.recipes[j].a.index)
                    add(stage.recipes[j].b.index);
            },
            stage.readers.offsets, stage.readers.items);
        if (t.welding) {
            if (t.candidate.size() != t.border_edges.size()) return std::nullopt;
            for (const auto& [a, b] : t.border_edges) {
                if (a >= 2 * n || b >= 2 * n) return std::nullopt;
            }
            build_incidence(
                n, t.border_edges.size(),
                [&](std::size_t k, const auto& add) {
                    // Entries x and x + n come from the same input, so the edge is filed under the
                    // input. With n = 3, the edge (2, 4) is filed under inputs 2 and 1.
                    const std::uint32_t a = t.border_edges[k].first % n;
                    const std::uint32_t b = t.border_edges[k].second % n;
                    add(a);
                    if (b != a) add(b);
                },
                stage.border_edges.offsets, stage.border_edges.items);
        }
        // These edges are numbered after the weld, so they are bounded by the outputs and not by 2
        // * n.
        if (t.welding && t.welded) {
            if (t.on_plane.size() != t.edges.size()) return std::nullopt;
            for (const auto& [a, b] : t.edges) {
                if (a >= outputs || b >= outputs) return std::nullopt;
            }
            build_incidence(
                outputs, t.edges.size(),
                [&](std::size_t k, const auto& add) {
                    add(t.edges[k].first);
                    if (t.edges[k].second != t.edges[k].first) add(t.edges[k].second);
                },
                stage.plane_edges.offsets, stage.plane_edges.items);
        }
        inputs = outputs;
        replay.stages_.push_back(std::move(stage));
    }
    return replay;
}

Vec3 MirrorReplay::source_value(const Stage& stage, std::span<const Vec3> in, Source s) const {
    Vec3 p = in[s.index];
    if (s.reflected) {
        float& c = coordinate(p, stage.trace->axis);
        c = -c;
    }
    return p;
}

// Writes only values[output], so parallel calls for different outputs do not collide. A vertex at
// 0.2 on the axis welded to its own reflection gives 0.1 - 0.1 = 0, exactly on the plane.
void MirrorReplay::place(const Stage& stage, std::span<const Vec3> in, std::uint32_t output, Stage& into) const {
    const Recipe& r = stage.recipes[output];
    const Vec3 a = source_value(stage, in, r.a);
    into.values[output] = r.has_b ? a * 0.5f + source_value(stage, in, r.b) * 0.5f : a;
}

// The weld judges border edges of the mirrored array before it merges:
// entry x is input x, or the reflection of input x - n.
bool MirrorReplay::border_edge_agrees(const Stage& stage, std::span<const Vec3> in, std::uint32_t k) const {
    const SymmetryAxisTrace& t = *stage.trace;
    const auto before_weld = [&](std::uint32_t x) { return source_value(stage, in, {x % t.n, x >= t.n}); };
    const auto [a, b] = t.border_edges[k];
    const float distance = 2.0f * symmetry_.snap_threshold;
    // The decision must equal the recorded one in both directions: an edge that newly becomes a
    // candidate fails just as one that stops being one.
    return is_weld_candidate(before_weld(a), before_weld(b), t.axis, distance) == (t.candidate[k] != 0);
}

// Reads the near flags of both ends, so these must be refreshed for every changed output first. An
// edge with equal ends counts as off the plane.
bool MirrorReplay::plane_edge_agrees(const Stage& stage, std::uint32_t k) const {
    const SymmetryAxisTrace& t = *stage.trace;
    const auto [a, b] = t.edges[k];
    const bool on_plane = a != b && stage.near[a] != 0 && stage.near[b] != 0;
    return on_plane == (t.on_plane[k] != 0);
}

// Passing the number of stages gives the final output, or the cage itself, framed if need be, when
// there are no stages. The span refers to stored arrays and does not own them.
std::span<const Vec3> MirrorReplay::stage_input(std::size_t s, std::span<const Vec3> cage) const {
    if (s > 0) return stages_[s - 1].values;
    return framed_ ? std::span<const Vec3>(framed_cage_) : cage;
}

Vec3 MirrorReplay::to_mesh(Vec3 p) const { return framed_ ? transform_point(symmetry_.local_space, p) : p; }

// Recomputes every position and checks every weld and plane decision. False means the wrong cage
// size or a decision that differs from the trace, and out is then untouched. A successful run
// leaves framed_cage_, values and near filled, which mirror_moved builds on.
bool MirrorReplay::mirror_all(std::span<const Vec3> cage, std::vector<Vec3>& out) {
    if (cage.size() != cage_vertices_) return false;
    if (framed_) {
        framed_cage_.resize(cage.size());
        base::for_each_index(large(cage.size()), cage.size(), std::size_t{kGrain}, [&](std::size_t v) {
            framed_cage_[v] = transform_point(symmetry_.local_space_inv, cage[v]);
        });
    }
    for (std::size_t s = 0; s < stages_.size(); ++s) {
        Stage& stage = stages_[s];
        const std::span<const Vec3> in = stage_input(s, cage);
        const auto outputs = static_cast<std::uint32_t>(stage.recipes.size());
        stage.values.resize(outputs);
        base::for_each_index(large(outputs), outputs, kGrain, [&](std::uint32_t j) { place(stage, in, j, stage); });
        const SymmetryAxisTrace& t = *stage.trace;
        if (!t.welding) continue;
        if (!all_agree(t.border_edges.size(),
                       [&](std::size_t k) { return border_edge_agrees(stage, in, static_cast<std::uint32_t>(k)); }))
            return false;
        if (!t.welded) continue;
        stage.near.resize(outputs);
        base::for_each_index(large(outputs), outputs, kGrain, [&](std::uint32_t j) {
            // The same point is given twice to ask about a single vertex instead of an edge.
            stage.near[j] = lies_on_plane(stage.values[j], stage.values[j], t.axis) ? 1 : 0;
        });
        if (!all_agree(t.edges.size(),
                       [&](std::size_t k) { return plane_edge_agrees(stage, static_cast<std::uint32_t>(k)); }))
            return false;
    }
    const std::span<const Vec3> last = stage_input(stages_.size(), cage);
    out.resize(last.size());
    base::for_each_index(large(last.size()), last.size(), std::size_t{kGrain},
                         [&](std::size_t j) { out[j] = to_mesh(last[j]); });
    return true;
}

// Updates only what depends on the moved vertices, so an earlier mirror_all must have succeeded
// and moved must name every cage vertex changed since the last update, with ids inside the cage. A
// false return leaves out untouched, but framed_cage_ and some stages may already hold new values.
bool MirrorReplay::mirror_moved(std::span<const Vec3> cage, std::span<const std::uint32_t> moved,
                                std::vector<Vec3>& out, std::vector<std::uint32_t>& changed) {
    if (cage.size() != cage_vertices_) return false;
    dirty_.assign(moved.begin(), moved.end());
    if (framed_) {
        for (const std::uint32_t v : dirty_) framed_cage_[v] = transform_point(symmetry_.local_space_inv, cage[v]);
    }
    for (std::size_t s = 0; s < stages_.size(); ++s) {
        Stage& stage = stages_[s];
        const std::span<const Vec3> in = stage_input(s, cage);
        const SymmetryAxisTrace& t = *stage.trace;
        if (t.welding) {
            // Border edges depend on the stage's inputs alone, so they can be checked before any
            // output is placed.
            for (const std::uint32_t i : dirty_) {
                for (std::uint32_t k = stage.border_edges.offsets[i]; k < stage.border_edges.offsets[i + 1]; ++k) {
                    if (!border_edge_agrees(stage, in, stage.border_edges.items[k])) return false;
                }
            }
        }
        // The outputs that read a moved input, each listed once.
        if (seen_.size() < stage.recipes.size()) seen_.resize(stage.recipes.size(), 0);
        // Each stage takes a new stamp, which saves clearing seen_ every time. When the counter
        // wraps to 0, old stamps could match again, so they are cleared and 0 stays free to mean
        // not seen.
        if (++pass_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            pass_ = 1;
        }
        next_dirty_.clear();
        for (const std::uint32_t i : dirty_) {
            for (std::uint32_t k = stage.readers.offsets[i]; k < stage.readers.offsets[i + 1]; ++k) {
                const std::uint32_t j = stage.readers.items[k];
                if (seen_[j] == pass_) continue;
                seen_[j] = pass_;
                next_dirty_.push_back(j);
            }
        }
        for (const std::uint32_t j : next_dirty_) place(stage, in, j, stage);
        if (t.welding && t.welded) {
            // All near flags are refreshed before the first edge is checked, since an edge can
            // join two changed outputs.
            for (const std::uint32_t j : next_dirty_) {
                stage.near[j] = lies_on_plane(stage.values[j], stage.values[j], t.axis) ? 1 : 0;
            }
            for (const std::uint32_t j : next_dirty_) {
                for (std::uint32_t k = stage.plane_edges.offsets[j]; k < stage.plane_edges.offsets[j + 1]; ++k) {
                    if (!plane_edge_agrees(stage, stage.plane_edges.items[k])) return false;
                }
            }
        }
        // The changed outputs are the next stage's moved inputs. One cage vertex passing two axes
        // without welds grows to two and then four entries.
        dirty_.swap(next_dirty_);
    }
    const std::span<const Vec3> last = stage_input(stages_.size(), cage);
    // Only changed entries are written below, so out must already hold the full mirrored mesh.
    if (out.size() != last.size()) return false;
    for (const std::uint32_t j : dirty_) out[j] = to_mesh(last[j]);
    changed.assign(dirty_.begin(), dirty_.end());
    return true;
}

}  // namespace tv::editmesh::internal
