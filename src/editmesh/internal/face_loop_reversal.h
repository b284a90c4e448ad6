#pragma once

// The loop reversal behind Mesh::mirror. The face pass runs on the pool for
// large meshes; tests force one path to compare both on the same mesh.

#include <cstdint>
#include <vector>

#include "base/execution.h"
#include "editmesh/mesh.h"

namespace tv::editmesh::internal {

// Scratch of one reversal, reused from loop to loop.
struct LoopScratch {
    std::vector<HalfEdgeId> loop;
    std::vector<VertexId> vertices;
    std::vector<Vec2> uvs;
    std::vector<Vec2> normals;
    std::vector<std::uint8_t> flags;
};

// Reverses the loop through `start`: each half-edge ends at its former
// origin, its links swap direction and it takes over the corner data of
// the half-edge before it, so the data stays at its vertex. Each vertex
// passed takes the reversed half-edge that now leaves it as handle. The
// next links must form closed loops.
void reverse_loop(Mesh& mesh, HalfEdgeId start, LoopScratch& scratch);

// reverse_loop on every face's loop in face order. On the pool (Automatic:
// from 8192 faces) the result is the serial one: a vertex keeps the handle
// of the last face that passes it. Faces whose loops share half-edges are
// reversed serially.
void reverse_face_loops(Mesh& mesh, base::Execution execution);

}  // namespace tv::editmesh::internal
