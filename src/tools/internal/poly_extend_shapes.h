#pragma once

// The three preview shapes of a Poly Extend drag, and the diagnostics line
// the tool prints for damaged topology.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/vec.h"
#include "document/model.h"
#include "editmesh/preview_patch.h"
#include "tools/internal/poly_extend_tool.h"

namespace tv::tools::poly_extend {

// Prints "PolyExtend: <text>" as one line on standard error; with
// `with_error` the line ends in ": InvalidHandle", the error every such
// failure comes down to.
void report(std::string_view text, bool with_error = false);

// Quads from the drag's run onto `target` (another boundary run of as many
// half-edges): the target is walked the other way, rotated to the cyclic
// shift that brings its vertices nearest the run's (least summed squared
// distance, the first minimum winning), and joined vertex to vertex. None
// when the target does not qualify: another length, a shared half-edge, too
// few vertices, or damaged topology (reported).
std::optional<editmesh::PreviewPatch> bridge_patch(const editmesh::Mesh& mesh, const ExtendDrag& drag,
                                                   std::span<const editmesh::HalfEdgeId> target);

// The shift s minimising the sum of |source[i] - target[(i + s) mod m]|^2.
std::size_t nearest_cyclic_shift(std::span<const base::Vec3> source, std::span<const base::Vec3> target);

// How many rows an extrusion of `distance` builds: one, or with
// `auto_subdiv` one per average edge length (rounded half away from zero),
// at least one and at most kMaxExtrusionRows.
std::uint32_t extrusion_rows(float distance, float average_edge_length, bool auto_subdiv);

// Rows of quads pulled out of the run by the drag vector `drag`, each row
// marched over the object's target in eight steps. Full scope moves every
// vertex along its own direction by the drag's part along the mean
// direction; the other scopes move all along the drag.
editmesh::PreviewPatch extrusion_patch(const document::Object& object, const ExtendDrag& drag, base::Vec3 drag_vector,
                                       const PolyExtendSettings& settings);

// A fan of triangles around a new vertex at the run's centre (moved onto
// the target along the mean direction when the ray hits it).
editmesh::PreviewPatch cap_patch(const document::Object& object, const ExtendDrag& drag);

}  // namespace tv::tools::poly_extend
