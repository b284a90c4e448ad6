#pragma once

// Local mesh edits of the vertex and face tools: the boundary-vertex test,
// relaxing a vertex or a UV vertex towards its neighbours, and splitting
// faces into quads. Valence is Topology::vertex_valence.

#include <functional>

#include "editmesh/mesh.h"

namespace tv::editmesh {

// True when v has no outgoing half-edge or its handle (the first boundary
// half-edge, see Topology::adjust_outgoing_halfedge) has no face. False
// when v is not a vertex id or its handle is out of range.
bool is_boundary_vertex(const Topology& topology, VertexId v);

// Moves v by `weight` (half-way by default) to the average of its
// neighbours: new = weight × average + (1 − weight) × old. An inner vertex
// averages the targets of its outgoing half-edges; a boundary vertex only
// slides along the boundary, towards the middle of the path through its two
// neighbours along it, and only when it has exactly three edges (so a strip
// one face wide keeps its width, a curved border its curve and the
// outline's corners stay). A vertex out of range, without neighbours or whose rotation cannot
// be walked stays.
void relax_vertex(Mesh& mesh, VertexId v, float weight = 0.5f);

// Moves UV vertex u towards the average of its UV neighbours (UvRingIter):
// new = strength × average + (1 − strength) × old, from the UV of its first
// corner; the result goes to all its corners. A UV vertex on a cut
// (UvVertices::is_on_cut) follows the boundary rule of relax_vertex: only
// its two neighbours along the cut count, and only when three UV edges meet
// at it. A UV vertex out of range, or without neighbours, stays.
void relax_uv_vertex(Mesh& mesh, UvVertexId u, float strength);

// Each face that `selected` accepts, of k corners, becomes k quads (corner,
// edge middle, centre, edge middle): every edge of those faces is split
// once at its middle, the faces are poked, and the spokes that end at an
// old corner are dissolved. `selected` is asked only about the faces there
// were before. False when a face loop leaves the arrays or an edit fails
// (the mesh is then part-way changed: callers work on a copy).
bool subdivide_faces_into_quads(Mesh& mesh, const std::function<bool(FaceId)>& selected);

}  // namespace tv::editmesh
