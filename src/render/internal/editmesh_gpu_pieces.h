#pragma once

// The evaluated mesh's buffers in pieces (EvalPiece, render/editmesh_gpu.h)
// for a preview in blocks whose corner records exceed the largest buffer
// the device allocates. Private to this folder.
//
// A triangle names the corners of one face and a wire segment (prev(h), h)
// two corners of h's face, so a piece made of whole face slots draws all
// of its faces and wires from records of its own: every corner lies in
// exactly one piece and nothing is copied twice. A piece's entries follow
// from its faces' loops and the arrays alone, so an update writes the face
// slots that the arrays' rewrites touch and nothing else.

#include <cstdint>
#include <expected>
#include <vector>

#include "editmesh/mesh.h"
#include "render/editmesh_arrays.h"
#include "render/editmesh_gpu.h"
#include "render/gpu_buffers.h"
#include "render/gpu_upload.h"

namespace tv::render::gpu_pieces {

// Face slots in one piece under `max_buffer_size` (four records of a face
// slot are its largest share), at least one.
std::uint32_t faces_per_piece(std::uint64_t max_buffer_size);

// Whether the evaluated arrays must lie in pieces on `device`: laid out in
// blocks without tangents, and their records beyond one buffer.
bool needs_pieces(const EditMeshRenderArrays& arrays, const gpu::Device& device);

// Every piece made from the arrays; `written` grows by the bytes filled.
std::expected<std::vector<EvalPiece>, BufferTooLarge> make_pieces(const editmesh::Mesh& evaluated,
                                                                  const EditMeshRenderArrays& arrays,
                                                                  const gpu::Device& device, std::uint64_t& written);

// The face slots whose entries a change of the listed elements reaches:
// records by slot, triangle entries and wire entries (each list ascending),
// appended to `faces`.
struct ChangedElements {
    std::span<const ElementRun> records;
    std::span<const ElementRun> triangles;
    std::span<const ElementRun> wires;
};
void collect_faces(const editmesh::Mesh& evaluated, const ChangedElements& changed,
                   std::vector<std::uint32_t>& faces);
void collect_faces(const editmesh::Mesh& evaluated, std::span<const std::uint32_t> records,
                   std::span<const std::uint32_t> triangles, std::vector<std::uint32_t>& faces);

// Writes the face slots in `faces` (sorted by collect_faces' caller or not;
// sorted here) into their pieces, joined into runs. False, writing
// nothing, when the pieces no longer cover the arrays' face slots: they
// are then made again.
bool write_faces(std::vector<EvalPiece>& pieces, const editmesh::Mesh& evaluated, const EditMeshRenderArrays& arrays,
                 std::vector<std::uint32_t>& faces, const GpuUpload& upload, std::uint64_t& written);

}  // namespace tv::render::gpu_pieces
