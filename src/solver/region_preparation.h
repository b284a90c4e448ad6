#pragma once

// The region stages in front of routing: the region map, whose edges along
// the edit mesh's open boundary are split at every boundary vertex they
// pass, and the choice of the faces that may receive a patch.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "solver/errors.h"
#include "solver/layout.h"
#include "solver/topology.h"

namespace tv::solver {

// Where the merged map's corners and edges lie on the edit mesh: per
// vertex its anchor, per edge an optional path of edit-mesh vertices from
// its first corner to its second (the path's interior vertices stand at the
// edge's interior points).
struct MapAnchoring {
    struct Corner {
        bool anchored = false;
        std::uint32_t mesh_vertex = 0;
    };
    std::vector<Corner> corners;
    std::vector<std::optional<std::vector<std::uint32_t>>> edge_paths;
};

// The region map of a merged map: anchored edges become one edge per
// edit-mesh edge of their path, and every edge that lies on an edit-mesh
// half-edge without a face records it. Every walk along face loops is
// bounded by the half-edge count: a loop that does not close is an error.
std::expected<RegionMap, PatchSolverError> build_region_boundaries(const RegionMap& merged,
                                                                   const MapAnchoring& anchoring, const Topology& mesh);

inline constexpr std::uint16_t kSeparatorRegion = 0xFFFF;
inline constexpr std::uint16_t kVoidRegion = 0xFFFE;

// Per face: may it be filled, and is its group closed off by the edit
// mesh's boundary or by separator faces.
std::expected<std::vector<PreparedRegion>, PatchSolverError> prepare_patch_regions(const RegionMap& map);

// The user's guide strokes as a pixel mask (non-zero where a stroke
// passes), row-major, width * height.
struct GuideMask {
    std::span<const std::uint8_t> marks;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Narrows the fillable faces: without a guide, to the closed ones; with
// one, open faces stay fillable only where the strokes touch them and cut
// their group off.
std::expected<void, PatchSolverError> refine_patch_regions(const RegionMap& map, std::vector<PreparedRegion>& regions,
                                                           const std::optional<GuideMask>& guide);

// Without guides to bound it, the fill grows from the edit mesh. A region
// diagonally off a corner of the mesh (none of its sides runs along the
// mesh's open boundary or against its faces) is filled only between the
// filled regions beside the two mesh sides that meet there: leaning on one
// of them alone (a sliver between it and the void) or beside one left
// unfilled, its fill would stand off the corner by itself, and is dropped.
// A view without any of the mesh keeps every fill.
std::expected<void, PatchSolverError> drop_fills_off_mesh_corners(const RegionMap& map,
                                                                  std::vector<RegionSlot>& slots);

}  // namespace tv::solver
