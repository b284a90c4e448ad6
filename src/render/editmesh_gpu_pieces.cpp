/*
 * Splits the evaluated mesh's corner records, triangle indices and wire indices into pieces sized
 * by the device's buffer limit, and keeps those pieces current. Both jobs work by whole face
 * slots, read from the mesh's loops and the arrays, so the arrays must be up to date first.
 * make_pieces fills new buffers while they are mapped. For later edits, collect_faces turns
 * changed elements into face slots and write_faces stages those slots through the upload belt.
 * Both paths share fill_faces, and indices are local to a piece, so a slot's indices depend on its
 * place in the piece.
 */
#include "render/internal/editmesh_gpu_pieces.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/sort_unique.h"
#include "editmesh/circulators.h"

namespace tv::render::gpu_pieces {

namespace {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;

constexpr std::uint32_t kCorners = 4;         // records a face slot
constexpr std::uint32_t kTriangleEntries = 6;  // two triangles
// One segment of two entries for each corner, so an edge between two faces has a place in both of
// them, even when they lie in different pieces.
constexpr std::uint32_t kWireEntries = 2 * kCorners;
constexpr std::uint32_t kArrayWireEntries = 4;  // entries an edge in the arrays
// Face slots between two runs up to which one write covers both.
constexpr std::uint32_t kJoinedGapFaces = 16;
// Face slots filled by one task of a whole piece.
constexpr std::uint32_t kFillGrain = 4096;

// The corners of face slot q in loop order; none for a dead slot or a face
// whose loop is broken or longer than a slot holds.
struct FaceCorners {
    std::array<HalfEdgeId, kCorners> halfedges{};
    std::uint32_t count = 0;

    FaceCorners(const Mesh& mesh, std::uint32_t q) {
        const editmesh::Topology& t = mesh.topology;
        if (q >= t.face_count()) return;
        std::uint32_t n = 0;
        const bool closed = editmesh::for_each_face_halfedge_checked(t, q, [&](HalfEdgeId h) {
            // The count runs on past the fourth corner without storing, so a loop of five gives n
            // = 5 and is told apart from a quad.
            if (n < kCorners) halfedges[n] = h;
            ++n;
        });
        count = closed && n <= kCorners ? n : 0;
    }

    // The corner at record slot s (a half-edge in blocks), kNone when the
    // face has none there.
    std::uint32_t corner_of(std::uint32_t s) const {
        for (std::uint32_t k = 0; k < count; ++k)
            if (halfedges[k] == s) return k;
        return kNone;
    }
};

// Writes the entries of face slot q, the piece's face slot i, at
// `records`, `triangles` and `wires` (its own share of each).
void fill_face(const Mesh& mesh, const EditMeshRenderArrays& arrays, std::uint32_t q, std::uint32_t i,
               StorageVertex* records, std::uint32_t* triangles, std::uint32_t* wires) {
    const FaceCorners face(mesh, q);
    const std::uint32_t base = kCorners * i;
    for (std::uint32_t k = 0; k < kCorners; ++k) {
        // A corner whose half-edge lies past the record array gets a zero record, as do the places
        // past the face's last corner.
        const bool held = k < face.count && face.halfedges[k] < arrays.eval_vertices.size();
        records[k] = held ? arrays.eval_vertices[face.halfedges[k]] : StorageVertex{};
    }
    // A triangle entry that names no corner of the face collapses onto the
    // first, so that its triangle draws nothing.
    for (std::uint32_t k = 0; k < kTriangleEntries; ++k) {
        // The arrays' entries name half-edges, which mean nothing inside a piece, so each is
        // turned into a corner number. With half-edges 20, 22, 31, 9 and i = 5, the entries 20,
        // 22, 31, 20, 31, 9 become 20, 21, 22, 20, 22, 23.
        const std::size_t at = std::size_t{kTriangleEntries} * q + k;
        const std::uint32_t corner = at < arrays.eval_triangles.size() ? face.corner_of(arrays.eval_triangles[at]) : kNone;
        triangles[k] = base + (corner == kNone ? 0 : corner);
    }
    // A side of an edge is drawn when the arrays hold the segment that
    // ends at its corner: (prev, corner), the two apart.
    const std::vector<std::uint32_t>& list = arrays.eval_wires;
    for (std::uint32_t k = 0; k < kCorners; ++k) {
        std::uint32_t from = kNone;
        if (k < face.count) {
            const HalfEdgeId h = face.halfedges[k];
            // Edge h >> 1 owns four entries, two segments of two, and only one ending at h belongs
            // to this corner; the other half-edge's segment is left to the face across. If edge 15
            // holds (22, 31), the corner of half-edge 31 in the example above gets 21, 22.
            const std::size_t at = std::size_t{kArrayWireEntries} * (h >> 1);
            for (std::size_t s = at; s + 1 < at + kArrayWireEntries && s + 1 < list.size(); s += 2)
                if (list[s] != list[s + 1] && list[s + 1] == h) from = face.corner_of(list[s]);
        }
        // Without a segment, or when its start is no corner of this face, the corner is written
        // twice: the wire has no length and the slot keeps its fixed size.
        wires[2 * k] = base + (from == kNone ? k : from);
        wires[2 * k + 1] = base + k;
    }
}

template <class T>
T* typed(std::span<std::byte> bytes) {
    // The pointer carries no length, so the counts passed alongside must match the span, which has
    // to be aligned for T.
    return reinterpret_cast<T*>(bytes.data());
}

// Relies on the layout in blocks, where every face slot owns six triangle entries, used or not.
std::uint32_t face_slot_count(const EditMeshRenderArrays& arrays) {
    return static_cast<std::uint32_t>(arrays.eval_triangles.size() / kTriangleEntries);
}

// Fills face slots [first, first + count) of the piece starting at
// `piece_first` into the spans, which start at face slot `first`.
void fill_faces(const Mesh& mesh, const EditMeshRenderArrays& arrays, std::uint32_t first, std::uint32_t count,
                std::span<std::byte> records, std::span<std::byte> triangles, std::span<std::byte> wires) {
    // Here i counts from the start of the spans and first + i is the slot in the arrays. Each slot
    // writes its own share alone and only reads the mesh and arrays, so tasks need no locking.
    const auto fill = [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t i = a; i < b; ++i)
            fill_face(mesh, arrays, first + i, i, typed<StorageVertex>(records) + std::size_t{kCorners} * i,
                      typed<std::uint32_t>(triangles) + std::size_t{kTriangleEntries} * i,
                      typed<std::uint32_t>(wires) + std::size_t{kWireEntries} * i);
    };
    // Fewer than 8192 slots would not make two full tasks and are filled on the calling thread.
    if (count < 2 * kFillGrain) return fill(0, count);
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, kFillGrain),
                      [&](const tbb::blocked_range<std::uint32_t>& r) { fill(r.begin(), r.end()); });
}

// The local indices fill_face writes count from the piece's first face
// slot; a run written later starts inside the piece.
void shift_indices(std::span<std::byte> bytes, std::uint32_t by) {
    // Example: a run starting at the piece's slot 10 is filled with indices from 0 and needs 4 *
    // 10 = 40 added to each. Only index spans may be passed, as records hold no indices.
    if (by == 0) return;
    std::uint32_t* values = typed<std::uint32_t>(bytes);
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) values[i] += by;
}

// In blocks a record slot is its half-edge's id. Ids past the mesh's count and half-edges without
// a face add nothing.
void collect_records(const Mesh& mesh, std::uint32_t s, std::vector<std::uint32_t>& faces) {
    const editmesh::Topology& t = mesh.topology;
    if (s < t.halfedge_count() && t.hcon[s].face != kNone) faces.push_back(t.hcon[s].face);
}

// Both sides are collected because each face holds its own copy of the wire: entry 14 lies in edge
// 3, so the faces of half-edges 6 and 7 are added.
void collect_wire(const Mesh& mesh, std::uint32_t entry, std::vector<std::uint32_t>& faces) {
    const std::uint32_t edge = entry / kArrayWireEntries;
    collect_records(mesh, 2 * edge, faces);
    collect_records(mesh, 2 * edge + 1, faces);
}

}  // namespace

std::uint32_t faces_per_piece(std::uint64_t max_buffer_size) {
    // Only the records set the size: room for 1000 records gives 250 face slots. Triangles take 24
    // bytes a slot and wires 32, which fit as well while a record has at least 8 bytes.
    const std::uint64_t faces = max_buffer_size / (std::uint64_t{kCorners} * sizeof(StorageVertex));
    // The lower bound of one keeps make_pieces' loop advancing; the upper one keeps a piece's
    // entry counts and local indices within 32 bits.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(faces, 1, kNone / kWireEntries));
}

bool needs_pieces(const EditMeshRenderArrays& arrays, const gpu::Device& device) {
    return arrays.eval_slots.is_in_blocks() && !arrays.with_tangents &&
           arrays.eval_vertices.size() * sizeof(StorageVertex) > device.limits().max_buffer_size;
}

std::expected<std::vector<EvalPiece>, BufferTooLarge> make_pieces(const Mesh& evaluated,
                                                                  const EditMeshRenderArrays& arrays,
                                                                  const gpu::Device& device, std::uint64_t& written) {
    // CopyDst is needed after creation too, since write_faces copies later changes into these same
    // buffers.
    const auto vertices = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst | kReadBack;
    const auto indices = gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst | kReadBack;
    const std::uint32_t total = face_slot_count(arrays);
    const std::uint32_t per_piece = faces_per_piece(device.limits().max_buffer_size);
    std::vector<EvalPiece> pieces;
    // Pieces follow each other without gaps, which write_faces relies on: 2500 slots at 1000 a
    // piece start at 0, 1000 and 2000, the last holding 500. No slots give an empty list.
    for (std::uint32_t first = 0; first < total; first += per_piece) {
        EvalPiece piece;
        piece.first_face_slot = first;
        piece.face_slots = std::min(per_piece, total - first);
        const std::uint64_t n = piece.face_slots;
        const std::size_t index = pieces.size();
        auto records = GpuByteArray::mapped(device, fmt::format("EditMesh_EvalVertices_Piece{}", index), vertices,
                                            sizeof(StorageVertex), kCorners * n);
        // A refusal drops the pieces made so far along with the list, while `written` keeps the
        // bytes already counted for them.
        if (!records) return std::unexpected(records.error());
        auto triangles = GpuByteArray::mapped(device, fmt::format("EditMesh_EvalTriangleIndices_Piece{}", index),
                                              indices, 4, kTriangleEntries * n);
        if (!triangles) return std::unexpected(triangles.error());
        auto wires = GpuByteArray::mapped(device, fmt::format("EditMesh_EvalWireIndices_Piece{}", index), indices, 4,
                                          kWireEntries * n);
        if (!wires) return std::unexpected(wires.error());
        piece.records = std::move(*records);
        piece.triangles = std::move(*triangles);
        piece.wires = std::move(*wires);
        const std::span<std::byte> r = piece.records.mapped_bytes(), t = piece.triangles.mapped_bytes(),
                                   w = piece.wires.mapped_bytes();
        if (!r.empty() && !t.empty() && !w.empty()) fill_faces(evaluated, arrays, first, piece.face_slots, r, t, w);
        written += r.size() + t.size() + w.size();
        // The spans above end here, and a buffer has to be unmapped before the GPU may use it.
        piece.records.unmap();
        piece.triangles.unmap();
        piece.wires.unmap();
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Appends without clearing and may add a slot several times; write_faces sorts and removes the
// repeats.
void collect_faces(const Mesh& evaluated, const ChangedElements& changed, std::vector<std::uint32_t>& faces) {
    for (const ElementRun& run : changed.records)
        for (std::uint32_t s = run.first; s < run.first + run.count; ++s) collect_records(evaluated, s, faces);
    for (const ElementRun& run : changed.triangles) {
        // An empty run at 0 would make the last entry below wrap around.
        if (run.count == 0) continue;
        // A run may cross slots: entries 5 and 6 touch slots 0 and 1.
        for (std::uint32_t q = run.first / kTriangleEntries; q <= (run.first + run.count - 1) / kTriangleEntries; ++q)
            faces.push_back(q);
    }
    // Starting at the edge's first entry keeps a run that begins mid-edge from missing one:
    // entries 6 to 8 visit 4 and 8, so edges 1 and 2.
    for (const ElementRun& run : changed.wires)
        for (std::uint32_t e = run.first / kArrayWireEntries * kArrayWireEntries; e < run.first + run.count;
             e += kArrayWireEntries)
            collect_wire(evaluated, e, faces);
}

void collect_faces(const Mesh& evaluated, std::span<const std::uint32_t> records,
                   std::span<const std::uint32_t> triangles, std::vector<std::uint32_t>& faces) {
    // Takes single changed elements instead of runs. Wires need no list here, though write_faces
    // rewrites them along with any slot collected.
    for (const std::uint32_t s : records) collect_records(evaluated, s, faces);
    for (const std::uint32_t e : triangles) faces.push_back(e / kTriangleEntries);
}

bool write_faces(std::vector<EvalPiece>& pieces, const Mesh& evaluated, const EditMeshRenderArrays& arrays,
                 std::vector<std::uint32_t>& faces, const GpuUpload& upload, std::uint64_t& written) {
    const std::uint32_t total = face_slot_count(arrays);
    std::uint32_t covered = 0;
    for (const EvalPiece& piece : pieces) covered += piece.face_slots;
    // When the slot count changed, the pieces no longer match the arrays. Nothing is written and
    // `faces` stays as it was, so the caller has to handle the false result.
    if (covered != total) return false;
    base::sort_unique(faces);
    // With the list sorted, p only moves forward, and the check above ensures that every slot
    // below total lies in some piece.
    std::size_t i = 0, p = 0;
    while (i < faces.size() && faces[i] < total) {
        while (pieces[p].first_face_slot + pieces[p].face_slots <= faces[i]) ++p;
        const EvalPiece& piece = pieces[p];
        const std::uint32_t piece_end = piece.first_face_slot + piece.face_slots;
        const std::uint32_t first = faces[i];
        std::uint32_t last = first;
        // A run stops at the piece's end because each piece has its own buffers. Slots 3, 19 and
        // 40 give the runs 3 to 19 (a gap of 16) and 40; the unchanged slots between are written
        // again from the arrays.
        for (++i; i < faces.size() && faces[i] < piece_end && faces[i] - last <= kJoinedGapFaces; ++i) last = faces[i];
        const std::uint32_t n = last - first + 1, at = first - piece.first_face_slot;
        const auto stage = [&](const GpuByteArray& array, std::uint32_t per_face) {
            const std::uint64_t size = std::uint64_t{n} * per_face * array.element_size();
            written += size;
            // Records the copy and returns the staging bytes, which are filled only afterwards, by
            // fill_faces and shift_indices.
            return upload.belt.write_buffer(upload.encoder, array.buffer(),
                                            std::uint64_t{at} * per_face * array.element_size(), size, upload.device);
        };
        const std::span<std::byte> r = stage(piece.records, kCorners), t = stage(piece.triangles, kTriangleEntries),
                                   w = stage(piece.wires, kWireEntries);
        fill_faces(evaluated, arrays, first, n, r, t, w);
        shift_indices(t, kCorners * at);
        shift_indices(w, kCorners * at);
    }
    faces.clear();
    return true;
}

}  // namespace tv::render::gpu_pieces
