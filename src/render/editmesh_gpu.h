#pragma once

// The GPU copies of an object's edit mesh: thirteen growable buffers (corner
// records and index lists of the source and the evaluated mesh, see
// editmesh_arrays.h), two bind group layouts and eight bind groups.
//
// sync_editmesh_gpu() builds them on first sight of the object and, when the
// object is render-dirty, writes into every buffer the elements that
// changed; only buffers that outgrow their capacity are re-created (the GPU
// copies what they held), and only the bind groups over a re-created buffer
// are built again. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/editmesh_arrays.h"
#include "render/gpu_buffers.h"
#include "render/gpu_upload.h"

namespace tv::render {

// Buffer order of EditMeshGpu::buffers, which is also the order of
// EditMeshRenderArrays' fields.
enum class EditMeshBuffer : std::uint8_t {
    SourceVertices,
    EvalVertices,
    SourceTriangles,
    EvalTriangles,
    SourceWires,
    EvalWires,
    SeamWires,
    SharpWires,
    CageWires,
    VertexSelection,
    EdgeSelection,
    UvVertexSelection,
    UvBoundary,
};
inline constexpr std::size_t kEditMeshBufferCount = kRenderArrayCount;

// Bind group order of EditMeshGpu::bind_groups.
enum class EditMeshBindGroup : std::uint8_t {
    SourceWire,
    SourceEdgeSelection,
    SourceSeamWire,
    SourceSharpWire,
    SourceCageWire,
    SourceVertexOnly,
    SourceUvBoundary,
    EvalWire,
};
inline constexpr std::size_t kEditMeshBindGroupCount = 8;

// A run of the evaluated mesh's face slots with buffers of its own, for a
// preview in blocks whose records exceed one buffer of the device: its
// face slot i (face slot first_face_slot + i of the arrays) holds records
// 4i to 4i + 3 (the face's corners in loop order, zero past them), triangle
// entries 6i to 6i + 5 and, per corner, the wire ending there (two entries;
// the corner twice where none does), all naming the piece's own records.
// Drawn in order, the pieces draw what the whole buffers would.
struct EvalPiece {
    std::uint32_t first_face_slot = 0;
    std::uint32_t face_slots = 0;
    GpuByteArray records;
    GpuByteArray triangles;
    GpuByteArray wires;
};

struct EditMeshGpu {
    std::array<GpuByteArray, kEditMeshBufferCount> buffers;
    // Empty unless the evaluated mesh lies in pieces; its three buffers
    // above then hold nothing.
    std::vector<EvalPiece> eval_pieces;
    gpu::BindGroupLayout wire_layout;
    gpu::BindGroupLayout vertex_only_layout;
    std::array<gpu::BindGroup, kEditMeshBindGroupCount> bind_groups;
    bool tangents_shown = false;  // a bake-stage viewport was shown at the last build

    const GpuByteArray& buffer(EditMeshBuffer which) const { return buffers[static_cast<std::size_t>(which)]; }
    const gpu::BindGroup& bind_group(EditMeshBindGroup which) const {
        return bind_groups[static_cast<std::size_t>(which)];
    }
};

// Per-object edit-mesh GPU state and the scratch arrays reused between
// rebuilds.
struct EditMeshGpuSlot {
    std::optional<EditMeshGpu> gpu;
    EditMeshRenderArrays uploaded;  // what the buffers hold now
    RenderArrayChanges changes;     // what the last refresh after vertex moves rewrote
    RenderArrayRewrites rewrites;   // what the last update after other edits rewrote
    RenderArrayWork work;
    std::vector<std::uint32_t> piece_faces;  // scratch: the face slots a sync writes into the pieces
    // Bytes written by the last sync.
    std::uint64_t uploaded_bytes = 0;
    // Bind groups re-created by the last sync, for tests and statistics.
    std::uint32_t rebuilt_bind_groups = 0;
    // The buffer the device refused at the last attempt, and whether a bake
    // view was shown then; none after a complete upload.
    std::optional<BufferTooLarge> refused;
    bool refused_with_tangents = false;
};

// Creates or refreshes the slot's GPU data. `dirty` is the object's
// render-dirty flag: read and cleared here on a completed rewrite; a change
// of `bake_shown` against the last build also rewrites. When the meshes
// differ from the last build in vertex positions alone, the index lists
// stay and only the corner records and triangles around the moved vertices
// are rebuilt and written (refresh_moved_positions). Otherwise the arrays
// are brought up to date in place (update_render_arrays) and each buffer
// receives only the runs of elements that changed, or, when it outgrew its
// capacity, its whole array in a new buffer. A buffer beyond the
// device limits leaves the slot without GPU data (nothing half-written is
// drawn) and clears the flag: the upload is tried again when the object is
// render-dirty again or the bake view comes or goes, and a refusal is
// reported through `upload` once, not again while it repeats. `known`
// passes on entering counts the caller already has for the refresh;
// `preview_log` the update passes' log of the evaluated mesh's rewritten
// slots and `preview_moves` the marks of its vertices moved since,
// `cage_edits` the passes' record of the source mesh's edits, for
// update_render_arrays; the marks list afresh once the arrays caught up.
void sync_editmesh_gpu(EditMeshGpuSlot& slot, const editmesh::Mesh& source, const editmesh::Mesh& evaluated,
                       bool bake_shown, bool& dirty, const GpuUpload& upload, const KnownMeshCounts& known = {},
                       const document::PreviewRewriteLog* preview_log = nullptr,
                       document::MoveMarks* preview_moves = nullptr,
                       const document::CageEditLog* cage_edits = nullptr);

}  // namespace tv::render
