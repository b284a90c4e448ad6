#pragma once

// The mirror step of a cached preview build, replayed for moved cage
// vertices (see editmesh/subdivision_cache.h).
//
// Each mirrored axis turns its input vertices into outputs by a fixed
// recipe, read off the build's trace once: an output is an input, its
// reflection, or the weld's midpoint of two of those; the weld's compaction
// only moves recipes around. Replaying every recipe gives the mirrored
// positions bit for bit as the build placed them (the same operations on
// the same values). After a move only the outputs whose recipes read a
// moved vertex are placed again, and only the weld candidates and plane
// edges at those vertices are checked again, so a drag costs in proportion
// to what it moves, not to the cage.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "editmesh/symmetry.h"

namespace tv::editmesh::internal {

class MirrorReplay {
public:
    // The replay of `trace` (from a build with `symmetry`) for a cage of
    // `cage_vertices` vertices; nothing when the trace does not fit that
    // cage or merges one vertex twice in one axis (a chain of midpoints,
    // which recipes do not describe). `trace` must outlive the replay.
    static std::optional<MirrorReplay> plan(const SymmetryTrace& trace, const Symmetry& symmetry,
                                            std::uint32_t cage_vertices);

    // Mirrors every cage position into `out`; false when a weld candidate
    // or a plane edge comes out differently from the build (then the kept
    // state is unspecified until the next mirror_all).
    bool mirror_all(std::span<const Vec3> cage, std::vector<Vec3>& out);

    // After mirror_all or mirror_moved filled `out`: mirrors again the cage
    // vertices listed in `moved` (each once) at their positions in `cage`,
    // rewriting only the outputs that read them, which are listed in
    // `changed`. False as for mirror_all.
    bool mirror_moved(std::span<const Vec3> cage, std::span<const std::uint32_t> moved, std::vector<Vec3>& out,
                      std::vector<std::uint32_t>& changed);

private:
    // One side of a recipe: input `index`, reflected or not.
    struct Source {
        std::uint32_t index = 0;
        bool reflected = false;
    };
    // An output: `a`, or the midpoint a · 0.5 + b · 0.5 when `has_b`.
    struct Recipe {
        Source a;
        Source b;
        bool has_b = false;
    };
    // Per element, the ids of the items that touch it (CSR).
    struct Incidence {
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> items;
    };

    struct Stage {
        const SymmetryAxisTrace* trace = nullptr;
        std::vector<Recipe> recipes;
        Incidence readers;               // per input, the outputs that read it
        Incidence border_edges;          // per input, the traced border edges at it
        Incidence plane_edges;           // per output, the traced plane edges at it
        std::vector<Vec3> values;        // the last outputs
        std::vector<std::uint8_t> near;  // per output, whether it lies on the plane
    };

    Vec3 source_value(const Stage& stage, std::span<const Vec3> in, Source s) const;
    void place(const Stage& stage, std::span<const Vec3> in, std::uint32_t output, Stage& into) const;
    bool border_edge_agrees(const Stage& stage, std::span<const Vec3> in, std::uint32_t k) const;
    bool plane_edge_agrees(const Stage& stage, std::uint32_t k) const;
    std::span<const Vec3> stage_input(std::size_t s, std::span<const Vec3> cage) const;
    Vec3 to_mesh(Vec3 p) const;

    Symmetry symmetry_;
    bool framed_ = false;
    std::uint32_t cage_vertices_ = 0;
    std::vector<Stage> stages_;
    std::vector<Vec3> framed_cage_;  // the cage in the mirror frame, when framed_
    // Scratch of mirror_moved: the dirty elements of the current stage and
    // the next, and per output the pass that listed it.
    std::vector<std::uint32_t> dirty_, next_dirty_;
    std::vector<std::uint32_t> seen_;
    std::uint32_t pass_ = 0;
};

}  // namespace tv::editmesh::internal
