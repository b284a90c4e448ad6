#pragma once

// The Poly Fill preview: a patch that closes a hole (an open boundary loop)
// of the active object's edit mesh in one of six fill modes, spanned from
// the loop's control vertices. It lives in the application state until the
// "Poly Fill" action adds it to the mesh or the user clears it; changing the
// mode regenerates it from the stored control vertices.

#include <array>
#include <cstdint>
#include <optional>

#include "document/object.h"
#include "editmesh/preview_patch.h"
#include "view/viewport_state.h"

namespace tv::tools {

// The fill mode byte; any value above 5 fills as Tesselated.
enum class PolyFillMode : std::uint8_t {
    Grid = 0,           // quads between the two control vertices
    TriangleFan = 1,    // triangles around a new centre vertex
    TriangleStrip = 2,  // zig-zag strip from the first control vertex
    MaxArea = 3,        // largest triangle first, recursively
    Ngon = 4,           // one polygon
    Tesselated = 5,     // near-equilateral triangles on an interior lattice
};

// Whether the mode's fill depends on where the control vertices lie (the
// ones whose handles the user drags).
bool uses_control_vertices(PolyFillMode mode);

struct PolyFillTopologyState {
    editmesh::PreviewPatch patch;
    // The first selects the loop (through its outgoing half-edge) and where
    // it starts; the second, a vertex of the same loop, is read by Grid.
    std::array<editmesh::VertexId, 2> control_vertices{};
    // The revision of the mesh the fill was built on. The patch names mesh
    // vertices by id, and an edit in between (a deletion that renumbers
    // them, an undo) can leave those ids valid but pointing elsewhere, so
    // applying checks this rather than the ids.
    std::uint64_t mesh_revision = 0;

    // The fill of the loop of the first control vertex, or none when that
    // vertex is not on a boundary loop of three or more vertices, or the
    // mode cannot fill the loop. When both control vertices are the same,
    // the second becomes the first one's neighbour along its outgoing
    // half-edge. Logs one line naming the control vertices.
    // Whether `mesh` is still the mesh the fill was built on.
    bool fits(const editmesh::Mesh& mesh) const { return mesh.revision() == mesh_revision; }

    static std::optional<PolyFillTopologyState> generate(const editmesh::Mesh& mesh, PolyFillMode mode,
                                                         std::array<editmesh::VertexId, 2> control_vertices);

    // The preview as shown: every new vertex moved onto the object's target
    // where the view ray through its pixel hits it (kept where it misses, or
    // where its pixel is undefined); without a target nothing moves. The
    // corners and face sizes stay shared with this state.
    PolyFillTopologyState build_preview(const document::Object& object, const view::ViewKey& view) const;
};

}  // namespace tv::tools
