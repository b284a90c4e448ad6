#pragma once

// Vertex constraints and neighbour rings.
//
// After an edit moves or creates an element, apply_vertex_constraints puts
// it where the object's snapping options want it: a UV vertex on the
// texture's grid and pixel lattice, a vertex on the symmetry plane (boundary
// vertices only) and onto the target surface, its faces, corners or edges.
// Nothing is reported: an element whose preconditions fail (out of range,
// all its faces hidden, no target, a target piece still pending) stays where
// it is.
//
// gather_vertex_ring lists the neighbours of a vertex in 3D or of a UV
// vertex in UV space, for the relax tools and the seam path tool.

#include <cstdint>
#include <optional>
#include <span>

#include "base/small_vector.h"
#include "document/object.h"
#include "editmesh/mesh.h"

namespace tv::document {

// Element kinds of apply_vertex_constraints: 1 names a UV vertex (an index
// into the mesh's UvVertices); every other value names a vertex.
inline constexpr std::uint32_t kConstrainVertex = 0;
inline constexpr std::uint32_t kConstrainUvVertex = 1;

// What the constraints read of an object, so that they can also run on a
// copy of its mesh. Every pointer must outlive the context.
struct ConstraintContext {
    const SnapSettings* snap_settings = nullptr;
    const Symmetry* symmetry = nullptr;  // the frame of the last update pass
    const ConstraintCache* cache = nullptr;
    const std::optional<target::Target>* target = nullptr;
    const Object* object = nullptr;  // for the target hierarchies
};

ConstraintContext constraint_context(const Object& object);

// Applies the constraints of element `index` of `kind` to `mesh`.
void apply_vertex_constraints(editmesh::Mesh& mesh, const ConstraintContext& context, std::uint32_t kind,
                              std::uint32_t index);

// The same on the object's edit mesh.
void apply_vertex_constraints(Object& object, std::uint32_t kind, std::uint32_t index);

// One neighbour: kind 0 a vertex, 1 a UV vertex.
struct RingEntry {
    std::uint32_t kind = 0;
    std::uint32_t id = 0;

    friend constexpr bool operator==(RingEntry, RingEntry) = default;
};

using VertexRing = base::SmallVector<RingEntry, 6>;

// The 3D ring (uv_space false, kind not 1): the targets of the vertex's
// outgoing half-edges in rotation order from its handle, boundary ones
// included; empty for a vertex out of range or without handle. The UV ring
// (uv_space true, kind 1): the UV vertices UvRingIter yields; empty for a UV
// vertex out of range. Any other combination gives an empty ring.
VertexRing gather_vertex_ring(const editmesh::Mesh& mesh, bool uv_space, std::uint32_t kind, std::uint32_t index);

}  // namespace tv::document
