// Corner records and index lists of the edit-mesh buffers (see the
// glossary in editmesh_arrays.h). Triangles follow the display
// triangulation: triangles as they are, quads along
// triangulate_quad_shorter_diagonal's diagonal, larger faces through
// triangulate_polygon.

#include "render/editmesh_arrays.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <span>

#include <tbb/parallel_invoke.h>

#include "base/index_loop.h"
#include "base/small_vector.h"
#include "base/sort_unique.h"
#include "document/object.h"
#include "editmesh/face_loops.h"
#include "editmesh/tangents.h"
#include "editmesh/triangulate.h"
#include "render/internal/editmesh_array_parts.h"
#include "render/internal/editmesh_array_writes.h"
#include "render/internal/editmesh_block_sync.h"
#include "render/internal/editmesh_cage_log.h"
#include "render/internal/editmesh_preview_local.h"

namespace tv::render {

namespace {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using array_parts::at_or_zero;
using array_parts::quad_corners;

class ListBuilder {
public:
    explicit ListBuilder(const Mesh& mesh) : mesh_(mesh), t_(mesh.topology) {}

    bool has_face(HalfEdgeId h) const { return t_.hcon[h].face != kNone; }
    bool has_shown_face(HalfEdgeId h) const {
        const FaceId f = t_.hcon[h].face;
        return f != kNone && (at_or_zero(mesh_.fdata.flags, f) & editmesh::kFaceHidden) == 0;
    }
    bool is_visible(EdgeId e) const { return has_shown_face(2 * e) || has_shown_face(2 * e + 1); }
    bool has_any_face(EdgeId e) const { return has_face(2 * e) || has_face(2 * e + 1); }
    std::uint8_t edge_flags(EdgeId e) const { return at_or_zero(mesh_.edata.flags, e); }

    // (prev(h), h); a prev out of range falls back to h itself so that no
    // list ever holds an index beyond the corner records.
    void side(std::vector<std::uint32_t>& list, HalfEdgeId h) const {
        const HalfEdgeId prev = t_.hcon[h].prev;
        list.push_back(prev < t_.halfedge_count() ? prev : h);
        list.push_back(h);
    }
    void one_side(std::vector<std::uint32_t>& list, EdgeId e) const { side(list, has_face(2 * e) ? 2 * e : 2 * e + 1); }
    void both_sides(std::vector<std::uint32_t>& list, EdgeId e) const {
        const HalfEdgeId even = 2 * e, odd = 2 * e + 1;
        side(list, has_face(even) ? even : odd);
        side(list, has_face(odd) ? odd : even);
    }

private:
    const Mesh& mesh_;
    const editmesh::Topology& t_;
};

// The corners of face f in loop order, or nothing when the loop is broken.
bool face_corners(const editmesh::Topology& t, FaceId f, base::SmallVector<HalfEdgeId, 8>& corners) {
    corners.clear();
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0; steps <= t.halfedge_count(); ++steps) {
        if (h >= t.halfedge_count() || t.hcon[h].face != f) return false;
        corners.push_back(h);
        h = t.hcon[h].next;
        if (h == start) return corners.size() >= 3;
    }
    return false;
}

std::uint32_t slot_of(const CornerSlots* slots, HalfEdgeId h) { return slots != nullptr ? slots->slot(h) : h; }

// Appends half-edges' corners as records of `slots` (half-edges without).
template <class Corners>
void append_corners(const Corners& corners, const CornerSlots* slots, std::vector<std::uint32_t>& out) {
    for (const std::uint32_t h : corners) out.push_back(slot_of(slots, h));
}

// Appends the quad's earlier triangles when `reuse` shows they stand.
bool reuse_quad(const array_parts::QuadReuse& reuse, FaceId f, std::array<HalfEdgeId, 4> ids,
                const CornerSlots* slots, std::vector<std::uint32_t>& out) {
    if (f >= reuse.handles.size() || reuse.handles[f] != ids[0] || std::size_t{f} + 1 >= reuse.starts.size())
        return false;
    const std::uint32_t start = reuse.starts[f];
    if (reuse.starts[f + 1] != start + 6 || reuse.starts[f + 1] > reuse.triangles.size()) return false;
    for (HalfEdgeId& h : ids) {
        h = slot_of(slots, h);
        if (h >= reuse.changed.size() || reuse.changed[h] != 0) return false;
    }
    // The quad path from ids[0] gave one of these two; from the same
    // handle no other corner order gives either.
    const std::array<std::uint32_t, 6> diagonal_02{ids[0], ids[1], ids[2], ids[0], ids[2], ids[3]};
    const std::array<std::uint32_t, 6> diagonal_13{ids[1], ids[2], ids[3], ids[1], ids[3], ids[0]};
    const std::span<const std::uint32_t> earlier = reuse.triangles.subspan(start, 6);
    if (!std::equal(earlier.begin(), earlier.end(), diagonal_02.begin()) &&
        !std::equal(earlier.begin(), earlier.end(), diagonal_13.begin()))
        return false;
    out.insert(out.end(), earlier.begin(), earlier.end());
    return true;
}

}  // namespace

namespace array_parts {

// The corners of face f when its loop is exactly four valid corners, as
// face_corners would give them: the common case, without the general walk.
bool quad_corners(const editmesh::Topology& t, FaceId f, std::array<HalfEdgeId, 4>& ids) {
    const auto count = t.halfedge_count();
    HalfEdgeId h = t.fcon[f];
    for (std::size_t i = 0; i < 4; ++i) {
        if (h >= count || t.hcon[h].face != f || (i > 0 && h == ids[0])) return false;
        ids[i] = h;
        h = t.hcon[h].next;
    }
    return h == ids[0];
}

void append_triangles(const Mesh& mesh, FaceId first, FaceId last, std::vector<std::uint32_t>& out,
                      std::span<std::uint32_t> starts, std::span<HalfEdgeId> handles, const QuadReuse* reuse,
                      const CornerSlots* slots) {
    const editmesh::Topology& t = mesh.topology;
    base::SmallVector<HalfEdgeId, 8> corners;
    for (FaceId f = first; f < last; ++f) {
        if (!starts.empty()) starts[f - first] = static_cast<std::uint32_t>(out.size());
        if (!handles.empty()) handles[f - first] = kNone;
        if (at_or_zero(mesh.fdata.flags, f) & editmesh::kFaceHidden) continue;
        if (std::array<std::uint32_t, 4> ids; quad_corners(t, f, ids)) {
            if (!handles.empty()) handles[f - first] = ids[0];
            if (reuse != nullptr && reuse_quad(*reuse, f, ids, slots, out)) continue;
            std::array<base::Vec3, 4> positions;
            for (std::size_t i = 0; i < 4; ++i) positions[i] = at_or_zero(mesh.vdata.positions, t.hcon[ids[i]].vertex);
            append_corners(editmesh::triangulate_quad_shorter_diagonal(ids, positions), slots, out);
            continue;
        }
        if (!face_corners(t, f, corners)) continue;
        if (corners.size() == 3) {
            append_corners(std::array<std::uint32_t, 3>{corners[0], corners[1], corners[2]}, slots, out);
        } else if (corners.size() == 4) {
            std::array<std::uint32_t, 4> ids{corners[0], corners[1], corners[2], corners[3]};
            std::array<base::Vec3, 4> positions;
            for (std::size_t i = 0; i < 4; ++i) positions[i] = at_or_zero(mesh.vdata.positions, t.hcon[ids[i]].vertex);
            append_corners(editmesh::triangulate_quad_shorter_diagonal(ids, positions), slots, out);
        } else {
            const auto triangles = editmesh::triangulate_polygon(mesh, std::span(corners.data(), corners.size()));
            if (!triangles) continue;
            append_corners(std::span<const std::uint32_t>(triangles->data(), triangles->size() / 3 * 3), slots, out);
        }
    }
}

}  // namespace array_parts

// What one mesh's corner records take from each vertex and each face,
// gathered in one pass over the vertices and one over the faces, so that
// making a record reads two entries here instead of seven arrays at random.
struct CornerVertexPart {
    base::Vec3 position;
    float cage_offset = 0.0f;
    std::uint32_t selection = 0;  // kCornerVertexSelected or 0
};
struct CornerFacePart {
    std::uint32_t data = 0;
    std::uint32_t selection = 0;  // kCornerFaceSelected, kCornerIslandSelected
};
struct CornerParts {
    std::vector<CornerVertexPart> vertices;
    std::vector<CornerFacePart> faces;
};

using array_parts::TriangleWork;

struct RenderArrayWork::Storage {
    std::array<CornerParts, 2> corner_parts;  // source, evaluated
    std::array<TriangleWork, 2> triangles;
    std::array<std::vector<std::vector<std::uint32_t>>, kRenderArrayCount> pieces;
    std::array<std::vector<std::vector<ElementRun>>, kRenderArrayCount> block_runs;
    std::array<std::vector<std::size_t>, kRenderArrayCount> piece_offsets;
    // Per mesh (source, evaluated) and block of face slots: the triangles
    // of a face other than a quad, before they go to the slot; the two
    // meshes' lists are made at the same time.
    std::array<std::vector<std::vector<std::uint32_t>>, 2> slot_scratch;
    // The cage the preview's arrays were last made from.
    array_parts::PreviewLocalWork preview_local;
    // How far a preview in blocks caught up with the update passes' log,
    // and the cage with their record of its edits.
    array_parts::BlockSyncState blocks;
    array_parts::CageLogState cage_log;
    // Which blocks of the cage's lists were made again, and where the
    // pieces stood before.
    std::vector<std::uint8_t> remade_blocks, remade_vertex_blocks;
    std::vector<std::size_t> old_offsets;
};

RenderArrayWork::RenderArrayWork() = default;
RenderArrayWork::~RenderArrayWork() = default;
RenderArrayWork::RenderArrayWork(const RenderArrayWork&) {}
RenderArrayWork& RenderArrayWork::operator=(const RenderArrayWork& other) {
    if (this != &other) storage_.reset();
    return *this;
}
RenderArrayWork::RenderArrayWork(RenderArrayWork&&) noexcept = default;
RenderArrayWork& RenderArrayWork::operator=(RenderArrayWork&&) noexcept = default;

RenderArrayWork::Storage& RenderArrayWork::storage() {
    if (!storage_) storage_ = std::make_unique<Storage>();
    return *storage_;
}

namespace {

using array_parts::append_triangles;
using array_parts::EvalWireMaker;
using array_parts::execution_for;
using array_parts::kGrain;
using array_parts::block_count;
using array_parts::first_blocks;
using array_parts::join_runs;
using array_parts::List;
using array_parts::Runs;
using array_parts::write_differing;

// Array indices, in the order of EditMeshRenderArrays' fields.
enum ArrayIndex : std::size_t {
    kSourceVertices,
    kEvalVertices,
    kSourceTriangles,
    kEvalTriangles,
    kSourceWires,
    kEvalWires,
    kSeamWires,
    kSharpWires,
    kCageWires,
    kVertexSelection,
    kEdgeSelection,
    kUvVertexSelection,
    kUvBoundary,
};

// Records made on the stack before they are compared with the array.
constexpr std::uint32_t kMadeAtOnce = 64;

void gather_corner_parts(const Mesh& mesh, CornerParts& parts) {
    const std::uint32_t vertices = mesh.vertex_count();
    const std::uint32_t faces = mesh.face_count();
    parts.vertices.resize(vertices);
    parts.faces.resize(faces);
    base::for_each_index(execution_for(vertices), block_count(vertices), 1u, [&](std::uint32_t b) {
        const editmesh::VertexId last = std::min(vertices, (b + 1) * kGrain);
        for (editmesh::VertexId v = b * kGrain; v < last; ++v) {
            const bool selected = (at_or_zero(mesh.vdata.flags, v) & editmesh::kVertexSelected) != 0;
            parts.vertices[v] = {at_or_zero(mesh.vdata.positions, v), at_or_zero(mesh.vdata.cage_offsets, v),
                                 selected ? kCornerVertexSelected : 0u};
        }
    });
    base::for_each_index(execution_for(faces), block_count(faces), 1u, [&](std::uint32_t b) {
        const FaceId last = std::min(faces, (b + 1) * kGrain);
        for (FaceId f = b * kGrain; f < last; ++f) {
            const std::uint32_t island = at_or_zero(mesh.fdata.uv_islands, f);
            std::uint32_t selection = 0;
            if (at_or_zero(mesh.fdata.flags, f) & editmesh::kFaceSelected) selection |= kCornerFaceSelected;
            if (at_or_zero(mesh.fdata.islands, island) == 1) selection |= kCornerIslandSelected;
            parts.faces[f] = {std::uint32_t{at_or_zero(mesh.fdata.loop_tags, f)} | (island << 16), selection};
        }
    });
}

// The record CornerRecordMaker makes, from the gathered parts.
class PartsRecordMaker {
public:
    PartsRecordMaker(const Mesh& mesh, const CornerParts& parts)
        : hcon_(mesh.topology.hcon),
          vertices_(parts.vertices),
          faces_(parts.faces),
          normals_(mesh.hdata.normal),
          uvs_(mesh.hdata.uvs),
          corner_flags_(mesh.hdata.flags) {}

    StorageVertex operator()(HalfEdgeId h) const {
        const editmesh::HalfEdge& record = hcon_[h];
        if (record.face == kNone) return StorageVertex{};
        const CornerVertexPart vertex = record.vertex < vertices_.size() ? vertices_[record.vertex] : CornerVertexPart{};
        const CornerFacePart face = record.face < faces_.size() ? faces_[record.face] : CornerFacePart{};
        StorageVertex corner{};
        corner.position = vertex.position;
        corner.cage_offset = vertex.cage_offset;
        corner.normal = h < normals_.size() ? normals_[h] : base::Vec2{};
        corner.uv = h < uvs_.size() ? uvs_[h] : base::Vec2{};
        corner.data = face.data;
        corner.data2 = face.selection | vertex.selection |
                       ((h < corner_flags_.size() && (corner_flags_[h] & editmesh::kCornerSelected)) ? kCornerUvSelected
                                                                                                      : 0u);
        return corner;
    }

private:
    std::span<const editmesh::HalfEdge> hcon_;
    std::span<const CornerVertexPart> vertices_;
    std::span<const CornerFacePart> faces_;
    std::span<const base::Vec2> normals_;
    std::span<const base::Vec2> uvs_;
    std::span<const std::uint8_t> corner_flags_;
};

// Makes every record of `slots` on the pool and writes those that differ.
// With `wires`, each block of slots also fills its piece of the preview's
// wire list with its slot pairs, while their half-edges are in cache.
void update_records(const Mesh& mesh, const CornerSlots& slots, std::vector<StorageVertex>& records,
                    CornerParts& parts, std::vector<Runs>& block_runs, Runs& runs, std::span<List> wires = {}) {
    const std::uint32_t count = slots.slot_count();
    const std::size_t old_size = records.size();
    records.resize(count);
    const std::span<Runs> found = first_blocks(block_runs, block_count(count));
    gather_corner_parts(mesh, parts);
    const PartsRecordMaker corner_record(mesh, parts);
    const EvalWireMaker wire_entries(mesh, slots);
    base::for_each_index(execution_for(count), static_cast<std::uint32_t>(found.size()), 1u, [&](std::uint32_t b) {
        found[b].clear();
        std::array<StorageVertex, kMadeAtOnce> made;
        const std::uint32_t first = b * kGrain;
        const std::uint32_t last = std::min(count, first + kGrain);
        std::uint32_t* wire_end = nullptr;
        if (!wires.empty()) {
            wires[b].resize(std::size_t{last - first} / 2 * EvalWireMaker::kMostPerPair);
            wire_end = wires[b].data();
        }
        for (std::uint32_t s = first; s < last; s += kMadeAtOnce) {
            const std::uint32_t n = std::min(kMadeAtOnce, last - s);
            if (slots.is_identity() && s + n <= slots.halfedge_count()) {
                for (std::uint32_t i = 0; i < n; ++i) made[i] = corner_record(s + i);
            } else {
                for (std::uint32_t i = 0; i < n; ++i) {
                    const HalfEdgeId h = slots.halfedge(s + i);
                    made[i] = h == kNone ? StorageVertex{} : corner_record(h);
                }
            }
            write_differing(std::span<const StorageVertex>(made.data(), n), records, s, old_size, found[b]);
            if (wire_end == nullptr) continue;
            for (std::uint32_t p = s / 2; p < (s + n) / 2; ++p) wire_end = wire_entries(p, wire_end);
        }
        if (wire_end != nullptr) wires[b].resize(static_cast<std::size_t>(wire_end - wires[b].data()));
    });
    join_runs(found, runs);
}

// Joins the pieces into `list` in order, writing only entries that change;
// `offsets` receives where each piece starts.
void merge_pieces(std::span<const List> pieces, List& list, std::vector<std::size_t>& offsets,
                  std::vector<Runs>& block_runs, Runs& runs) {
    offsets.resize(pieces.size() + 1);
    offsets[0] = 0;
    for (std::size_t b = 0; b < pieces.size(); ++b) offsets[b + 1] = offsets[b] + pieces[b].size();
    const std::size_t old_size = list.size();
    list.resize(offsets.back());
    const auto blocks = static_cast<std::uint32_t>(pieces.size());
    const std::span<Runs> found = first_blocks(block_runs, blocks);
    const base::Execution execution = blocks > 1 ? execution_for(list.size()) : base::Execution::Serial;
    base::for_each_index(execution, blocks, 1u, [&](std::uint32_t b) {
        found[b].clear();
        write_differing(std::span<const std::uint32_t>(pieces[b]), list, offsets[b], old_size, found[b]);
    });
    join_runs(found, runs);
}

// Makes one list on the pool, `append(block, first, last)` appending the
// entries of elements [first, last) to the block's piece, and merges it
// into the array `index` of `arrays`.
// With `remade`, only the blocks marked there are made again and the
// others keep the pieces of the last call (see mark_remade_blocks).
template <class Append>
void update_list(std::uint32_t elements, List& list, std::size_t index, RenderArrayWork::Storage& work, Runs& runs,
                 const Append& append, std::span<const std::uint8_t> remade = {}) {
    const std::span<List> pieces = first_blocks(work.pieces[index], block_count(elements));
    base::for_each_index(execution_for(elements), static_cast<std::uint32_t>(pieces.size()), 1u,
                         [&](std::uint32_t b) {
                             if (!remade.empty() && !remade[b]) return;
                             pieces[b].clear();
                             append(pieces[b], b * kGrain, std::min(elements, (b + 1) * kGrain));
                         });
    if (remade.empty()) return merge_pieces(pieces, list, work.piece_offsets[index], work.block_runs[index], runs);
    array_parts::merge_remade_pieces(pieces, remade, list, work.piece_offsets[index], work.old_offsets,
                                     work.block_runs[index], runs);
}

// Marks the blocks of `elements` that a list over them makes again: every
// block, or, when `changed` names the elements whose entries may differ
// and the list was last joined over `old_elements`, the blocks holding
// those and every block from the smaller count on.
void mark_remade_blocks(std::uint32_t elements, std::uint32_t old_elements, const std::vector<std::uint32_t>* changed,
                        std::vector<std::uint8_t>& marks) {
    const std::uint32_t blocks = block_count(elements);
    marks.assign(blocks, changed == nullptr ? 1 : 0);
    if (changed == nullptr) return;
    for (const std::uint32_t id : *changed)
        if (id < elements) marks[id / kGrain] = 1;
    if (elements != old_elements)
        for (std::uint32_t b = std::min(elements, old_elements) / kGrain; b < blocks; ++b) marks[b] = 1;
}

// Whether `list` is what its pieces were last joined into, over `elements`.
bool joined_over(const RenderArrayWork::Storage& work, std::size_t index, const List& list, std::uint32_t elements) {
    const std::vector<std::size_t>& offsets = work.piece_offsets[index];
    return offsets.size() == std::size_t{block_count(elements)} + 1 && offsets.back() == list.size() &&
           work.pieces[index].size() + 1 >= offsets.size();
}


// Runs after update_records, whose runs tell which records changed.
void update_triangles(const Mesh& mesh, const CornerSlots& slots, List& triangles, RenderArraySource& built,
                      const Runs& record_runs, std::size_t index, TriangleWork& triangle_work,
                      RenderArrayWork::Storage& work, Runs& runs) {
    const std::uint32_t faces = mesh.face_count();
    std::vector<std::uint32_t>& starts = built.face_triangle_starts;
    std::swap(starts, triangle_work.earlier_starts);
    std::swap(built.face_quad_handles, triangle_work.earlier_handles);
    // Room for the faces the next edits add (see reserve_for_blocks).
    array_parts::reserve_for_blocks(starts, std::size_t{faces} + 1);
    array_parts::reserve_for_blocks(built.face_quad_handles, faces);
    starts.resize(std::size_t{faces} + 1);
    built.face_quad_handles.resize(faces);
    std::vector<std::uint8_t>& changed = triangle_work.changed_records;
    changed.assign(slots.slot_count(), 0);
    for (const ElementRun& run : record_runs) std::fill_n(changed.begin() + run.first, run.count, std::uint8_t{1});
    const bool earlier_in_slots = built.face_slots;
    built.face_slots = slots.has_face_slots() &&
                       array_parts::update_face_slot_triangles(mesh, slots, triangles, built, triangle_work,
                                                               earlier_in_slots, work.block_runs[index],
                                                               work.pieces[index],
                                                               work.slot_scratch[index == kSourceTriangles ? 0 : 1], runs);
    if (built.face_slots) return;
    const array_parts::QuadReuse reuse{triangles, triangle_work.earlier_starts, triangle_work.earlier_handles,
                                       changed};
    update_list(faces, triangles, index, work, runs, [&](List& piece, FaceId first, FaceId last) {
        append_triangles(mesh, first, last, piece, std::span(starts).subspan(first, last - first),
                         std::span(built.face_quad_handles).subspan(first, last - first), &reuse,
                         slots.is_identity() ? nullptr : &slots);
    });
    // The starts were taken within each block's piece.
    const std::vector<std::size_t>& offsets = work.piece_offsets[index];
    base::for_each_index(execution_for(faces), block_count(faces), 1u, [&](std::uint32_t b) {
        const auto offset = static_cast<std::uint32_t>(offsets[b]);
        const FaceId last = std::min(faces, (b + 1) * kGrain);
        for (FaceId f = b * kGrain; f < last; ++f) starts[f] += offset;
    });
    starts[faces] = static_cast<std::uint32_t>(triangles.size());
    built.oversized_faces = 0;
    for (FaceId f = 0; f < faces; ++f)
        built.oversized_faces += starts[f + 1] - starts[f] > array_parts::kFaceSlotEntries ? 1u : 0u;
}

// The lists over the source mesh's edges, in edge order.
struct EdgeLists {
    List& wires;
    List& seams;
    List& sharp;
    List& cage;
    List& edge_selection;
    List& uv_boundary;
};

// Flattened: the per-entry appends are the whole cost of the lists, and
// the compiler stops inlining them once this file holds both passes.
[[gnu::flatten]] void append_edge_lists(const Mesh& mesh, EdgeId first, EdgeId last, const EdgeLists& out) {
    const ListBuilder lists(mesh);
    for (EdgeId e = first; e < last; ++e) {
        if (!lists.has_any_face(e)) continue;
        const std::uint8_t flags = lists.edge_flags(e);
        const bool seam = (flags & editmesh::kEdgeSeam) != 0;
        const bool sharp = (flags & editmesh::kEdgeSharp) != 0;
        if (lists.is_visible(e)) {
            seam ? lists.both_sides(out.wires, e) : lists.one_side(out.wires, e);
            if (seam) lists.both_sides(out.seams, e);
            if (sharp) lists.one_side(out.sharp, e);
            sharp ? lists.both_sides(out.cage, e) : lists.one_side(out.cage, e);
        }
        if (flags & editmesh::kEdgeSelected) {
            seam ? lists.both_sides(out.edge_selection, e) : lists.one_side(out.edge_selection, e);
        }
        if (seam) {
            lists.both_sides(out.uv_boundary, e);
        } else if (!lists.has_face(2 * e) || !lists.has_face(2 * e + 1)) {
            lists.one_side(out.uv_boundary, e);
        }
    }
}

// With `changes` found by comparing the cage with its kept copy, only the
// blocks of the edges and vertices they name are made again.
void update_source_lists(const Mesh& mesh, EditMeshRenderArrays& arrays, RenderArrayWork::Storage& work,
                         RenderArrayRewrites& rewrites, const array_parts::PreviewLocalWork* changes = nullptr) {
    const editmesh::Topology& t = mesh.topology;
    const std::uint32_t edges = t.edge_count();
    constexpr std::array<std::size_t, 6> kEdgeListIndices = {kSourceWires, kSeamWires,     kSharpWires,
                                                             kCageWires,   kEdgeSelection, kUvBoundary};
    const std::array<List*, 6> lists = {&arrays.source_wires, &arrays.seam_wires,     &arrays.sharp_wires,
                                        &arrays.cage_wires,   &arrays.edge_selection, &arrays.uv_boundary};
    bool edges_joined = changes != nullptr && changes->found;
    for (std::size_t i = 0; i < lists.size() && edges_joined; ++i)
        edges_joined = joined_over(work, kEdgeListIndices[i], *lists[i], changes->old_edge_count);
    std::vector<std::uint8_t>& remade = work.remade_blocks;
    mark_remade_blocks(edges, edges_joined ? changes->old_edge_count : 0, edges_joined ? &changes->list_edges : nullptr,
                       remade);
    const std::uint32_t blocks = block_count(edges);
    for (const std::size_t index : kEdgeListIndices) first_blocks(work.pieces[index], blocks);
    base::for_each_index(execution_for(edges), blocks, 1u, [&](std::uint32_t b) {
        if (!remade[b]) return;
        const auto piece = [&](std::size_t index) -> List& {
            List& list = work.pieces[index][b];
            list.clear();
            return list;
        };
        append_edge_lists(mesh, b * kGrain, std::min(edges, (b + 1) * kGrain),
                          {piece(kSourceWires), piece(kSeamWires), piece(kSharpWires), piece(kCageWires),
                           piece(kEdgeSelection), piece(kUvBoundary)});
    });
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::size_t index = kEdgeListIndices[i];
        array_parts::merge_remade_pieces(std::span(work.pieces[index]).first(blocks), remade, *lists[i],
                                         work.piece_offsets[index], work.old_offsets, work.block_runs[index],
                                         rewrites.runs[index]);
    }

    const ListBuilder builder(mesh);
    const bool vertices_joined = changes != nullptr && changes->found &&
                                 joined_over(work, kVertexSelection, arrays.vertex_selection, changes->old_vertex_count);
    std::vector<std::uint8_t>& remade_vertices = work.remade_vertex_blocks;
    if (vertices_joined) mark_remade_blocks(t.vertex_count(), changes->old_vertex_count, &changes->list_vertices, remade_vertices);
    update_list(
        t.vertex_count(), arrays.vertex_selection, kVertexSelection, work, rewrites.runs[kVertexSelection],
        [&](List& piece, editmesh::VertexId first, editmesh::VertexId last) {
            for (editmesh::VertexId v = first; v < last; ++v) {
                if ((at_or_zero(mesh.vdata.flags, v) & editmesh::kVertexSelected) == 0) continue;
                HalfEdgeId h = t.vcon[v];
                if (h >= t.halfedge_count()) continue;
                if (!builder.has_face(h)) h = editmesh::twin(h);
                piece.push_back(h);
            }
        },
        vertices_joined ? std::span<const std::uint8_t>(remade_vertices) : std::span<const std::uint8_t>());
    const std::vector<editmesh::UvVertex>& uv_vertices = mesh.vdata.uv_vertices.uv_vertices;
    update_list(static_cast<std::uint32_t>(uv_vertices.size()), arrays.uv_vertex_selection, kUvVertexSelection, work,
                rewrites.runs[kUvVertexSelection], [&](List& piece, std::uint32_t first, std::uint32_t last) {
                    for (std::uint32_t i = first; i < last; ++i) {
                        const HalfEdgeId h = uv_vertices[i].first_corner;
                        if (h >= t.halfedge_count() || !builder.has_face(h)) continue;
                        if (at_or_zero(mesh.hdata.flags, h) & editmesh::kCornerSelected) piece.push_back(h);
                    }
                });
}

// Everything but the triangle starts and quad handles, which the triangle
// pass writes.
void remember_source(const Mesh& mesh, RenderArraySource& built) {
    built.revision = mesh.revision();
    built.normals_revision = mesh.normals_revision();
    array_parts::reserve_for_blocks(built.positions, mesh.vdata.positions.size());
    built.positions.assign(mesh.vdata.positions.begin(), mesh.vdata.positions.end());
    built.vertex_corner_counts.clear();
}

}  // namespace

namespace {

bool in_blocks(const document::PreviewRewriteLog* log) { return log != nullptr && log->in_blocks; }

// The preview's records, triangles and wires made again whole, under the
// slots already chosen; in blocks (when the log says so and no tangents
// show) what they were made from too, which update_render_arrays takes
// beside everything else otherwise.
void update_preview_whole(const Mesh& source, const Mesh& evaluated, bool with_tangents, EditMeshRenderArrays& arrays,
                          RenderArrayWork::Storage& work, RenderArrayRewrites& rewrites,
                          const document::PreviewRewriteLog* log) {
    auto& runs = rewrites.runs;
    rewrites.preview_made_whole = true;
    if (arrays.eval_slots.is_in_blocks()) {
        const CornerSlots& slots = arrays.eval_slots;
        array_parts::reserve_for_blocks(arrays.eval_vertices, slots.slot_count());
        array_parts::reserve_for_blocks(arrays.eval_triangles,
                                        std::size_t{slots.face_slot_count()} * array_parts::kFaceSlotEntries);
        array_parts::reserve_for_blocks(arrays.eval_wires, std::size_t{2} * slots.slot_count());
        array_parts::reserve_for_blocks(arrays.eval_built_from.positions, evaluated.vertex_count());
    }
    // The wires are made with the records, whose half-edges they read, and
    // joined while the triangles are made.
    const std::span<List> wire_pieces =
        first_blocks(work.pieces[kEvalWires], block_count(arrays.eval_slots.slot_count()));
    update_records(evaluated, arrays.eval_slots, arrays.eval_vertices, work.corner_parts[1],
                   work.block_runs[kEvalVertices], runs[kEvalVertices], wire_pieces);
    tbb::parallel_invoke(
        [&] {
            update_triangles(evaluated, arrays.eval_slots, arrays.eval_triangles, arrays.eval_built_from,
                             runs[kEvalVertices], kEvalTriangles, work.triangles[1], work, runs[kEvalTriangles]);
        },
        [&] {
            merge_pieces(wire_pieces, arrays.eval_wires, work.piece_offsets[kEvalWires],
                         work.block_runs[kEvalWires], runs[kEvalWires]);
        },
        [&] {
            if (in_blocks(log) && !with_tangents) remember_source(evaluated, arrays.eval_built_from);
        });
    using array_parts::PreviewOverCage;
    PreviewOverCage over = array_parts::preview_over_cage(arrays.eval_slots, source, evaluated);
    const bool in_face_slots = over == PreviewOverCage::OneLevel || over == PreviewOverCage::Blocks;
    if (with_tangents || arrays.eval_built_from.face_slots != in_face_slots) over = PreviewOverCage::None;
    array_parts::remember_cage(source, evaluated, arrays.eval_slots, over, work.preview_local);
    array_parts::remember_blocks(evaluated, arrays.eval_slots, arrays.eval_built_from, log, work.blocks);
}

void choose_preview_slots(const Mesh& evaluated, bool with_tangents, const document::PreviewRewriteLog* log,
                          CornerSlots& slots) {
    // Tangents are made over records in half-edge order.
    if (with_tangents) {
        slots = CornerSlots::identity(evaluated.halfedge_count());
    } else if (in_blocks(log)) {
        slots = CornerSlots::in_blocks(evaluated);
    } else {
        slots.choose(evaluated);
    }
}

// A preview in blocks from the update passes' log. Reads the evaluated
// mesh and writes its arrays alone, so that it runs beside everything the
// cage's arrays take.
bool update_preview_from_log(const Mesh& evaluated, const document::PreviewRewriteLog& log,
                             const document::MoveMarks* moves, EditMeshRenderArrays& arrays,
                             RenderArrayWork::Storage& work, RenderArrayRewrites& rewrites) {
    auto& runs = rewrites.runs;
    const array_parts::BlockArrays preview{arrays.eval_vertices, arrays.eval_triangles, arrays.eval_wires,
                                           arrays.eval_built_from, work.triangles[1]};
    return array_parts::update_preview_from_log(evaluated, log, moves, arrays.eval_slots, preview, work.blocks,
                                                runs[kEvalVertices], runs[kEvalTriangles], runs[kEvalWires]);
}

// After the preview's arrays came from the log: the kept cage follows the
// cage, for the cage's own arrays.
void follow_cage(const Mesh& source, const Mesh& evaluated, const CornerSlots& slots,
                 array_parts::PreviewLocalWork& local) {
    if (local.source_revision != source.revision())
        array_parts::remember_cage(source, evaluated, slots, array_parts::PreviewOverCage::Blocks, local);
    local.eval_revision = evaluated.revision();
}

// After a cage edit under a one-level preview: the preview's arrays around
// the edit alone, once the cage's records tell what else changed.
bool update_preview_around_edit(const Mesh& source, const Mesh& evaluated, EditMeshRenderArrays& arrays,
                                RenderArrayWork::Storage& work, RenderArrayRewrites& rewrites) {
    auto& runs = rewrites.runs;
    const std::span<List> wire_pieces =
        first_blocks(work.pieces[kEvalWires], block_count(arrays.eval_slots.slot_count()));
    const array_parts::PreviewArrays preview{arrays.eval_vertices,      arrays.eval_triangles,
                                             arrays.eval_wires,         arrays.eval_built_from,
                                             work.triangles[1],         wire_pieces,
                                             work.piece_offsets[kEvalWires], work.block_runs[kEvalWires]};
    return array_parts::update_preview_locally(source, evaluated, arrays.eval_slots, preview, work.preview_local,
                                               runs[kEvalVertices], runs[kEvalTriangles], runs[kEvalWires]);
}

// The cage's triangles in face slots after an edit that
// find_cage_changes found: the slots of the faces whose triangles may
// differ and of every face the cage gained are made again, the others
// stay. False, with nothing written, when a whole update is due.
bool update_cage_face_slots(const Mesh& source, const CornerSlots& slots, EditMeshRenderArrays& arrays,
                            RenderArrayWork::Storage& work, Runs& runs) {
    array_parts::PreviewLocalWork& local = work.preview_local;
    const RenderArraySource& built = arrays.source_built_from;
    if (!local.found || !built.face_slots || !slots.is_in_blocks()) return false;
    const std::uint32_t faces = source.face_count();
    std::vector<FaceId>& listed = local.cage_slot_faces;
    listed.clear();
    for (const FaceId f : local.triangle_faces)
        if (f < faces) listed.push_back(f);
    for (FaceId f = local.old_face_count; f < faces; ++f) listed.push_back(f);
    base::sort_unique(listed);
    return array_parts::update_block_face_slots(source, slots, arrays.source_triangles, arrays.source_built_from,
                                                work.triangles[0], listed,
                                                {local.cage_triangles.made, local.cage_triangles.made_starts, local.cage_triangles.tail},
                                                runs);
}

}  // namespace

void update_render_arrays(const Mesh& source, const Mesh& evaluated, bool with_tangents, EditMeshRenderArrays& arrays,
                          RenderArrayWork& kept, RenderArrayRewrites& rewrites,
                          const document::PreviewRewriteLog* log, const document::MoveMarks* preview_moves,
                          const document::CageEditLog* cage_edits) {
    RenderArrayWork::Storage& work = kept.storage();
    auto& runs = rewrites.runs;
    rewrites.preview_made_whole = false;
    // Room for the elements the next edits add, so that the first of them
    // does not copy the cage's arrays whole.
    array_parts::reserve_for_blocks(arrays.source_vertices, source.halfedge_count());
    array_parts::reserve_for_blocks(arrays.source_triangles,
                                    std::size_t{source.face_count()} * array_parts::kFaceSlotEntries);
    // The cage's triangles lie in face slots unless tangents, made over a
    // plain list, show (or a face has more triangles than a slot holds).
    const CornerSlots source_slots =
        with_tangents ? CornerSlots::identity(source.halfedge_count()) : CornerSlots::by_face(source);
    const auto update_source = [&] {
        update_records(source, source_slots, arrays.source_vertices, work.corner_parts[0],
                       work.block_runs[kSourceVertices], runs[kSourceVertices]);
        update_triangles(source, source_slots, arrays.source_triangles, arrays.source_built_from,
                         runs[kSourceVertices], kSourceTriangles, work.triangles[0], work, runs[kSourceTriangles]);
    };
    // Both meshes changed since a preview's arrays that the kept cage
    // answers for: the preview may need its edit's neighbourhood alone.
    const array_parts::PreviewLocalWork& local = work.preview_local;
    const bool around_edit = local.over != array_parts::PreviewOverCage::None && !with_tangents && !arrays.with_tangents &&
                             source.revision() != local.source_revision && evaluated.revision() != local.eval_revision;
    // A preview in blocks tries the log first, beside the cage's work, and
    // the cage its record of edits (which keeps the cage's positions up to
    // date itself).
    const bool try_log = in_blocks(log) && !with_tangents && !arrays.with_tangents;
    const bool try_cage_log = try_log && around_edit && cage_edits != nullptr && work.cage_log.built;
    bool cage_logged = false;
    bool from_log = false;
    const auto preview_from_log = [&] {
        from_log = try_log && update_preview_from_log(evaluated, *log, preview_moves, arrays, work, rewrites);
    };
    // The tasks write disjoint arrays (the two meshes' sources only in
    // different members) and read the meshes and the slots alone.
    const auto update_preview = [&] {
        choose_preview_slots(evaluated, with_tangents, log, arrays.eval_slots);
        update_preview_whole(source, evaluated, with_tangents, arrays, work, rewrites, log);
    };
    const auto update_both = [&] {
        if (!around_edit) {
            tbb::parallel_invoke(
                update_source,
                [&] {
                    preview_from_log();
                    if (!from_log) update_preview();
                },
                [&] { update_source_lists(source, arrays, work, rewrites); });
            if (from_log) follow_cage(source, evaluated, arrays.eval_slots, work.preview_local);
            return;
        }
        // The comparison with the kept cage reads which cage records
        // changed.
        const auto compare_cage = [&] {
            cage_logged = try_cage_log &&
                          array_parts::update_cage_from_log(source, *cage_edits, arrays.source_vertices,
                                                            arrays.source_built_from, work.cage_log,
                                                            work.preview_local, runs[kSourceVertices]);
            if (cage_logged) return;
            update_records(source, source_slots, arrays.source_vertices, work.corner_parts[0],
                           work.block_runs[kSourceVertices], runs[kSourceVertices]);
            array_parts::find_cage_changes(source, evaluated, runs[kSourceVertices], work.preview_local);
        };
        const auto source_triangles = [&] {
            if (update_cage_face_slots(source, source_slots, arrays, work, runs[kSourceTriangles]) ||
                array_parts::update_face_order_triangles(source, arrays.source_triangles, arrays.source_built_from,
                                                         work.preview_local, work.preview_local.cage_triangles,
                                                         runs[kSourceTriangles], source_slots.has_face_slots()))
                return;
            update_triangles(source, source_slots, arrays.source_triangles, arrays.source_built_from,
                             runs[kSourceVertices], kSourceTriangles, work.triangles[0], work, runs[kSourceTriangles]);
        };
        const auto source_lists = [&] { update_source_lists(source, arrays, work, rewrites, &work.preview_local); };
        if (try_log) {
            // The whole pass, when the log does not answer, reads the kept
            // cage that the cage's work brings up to date: it follows that.
            tbb::parallel_invoke(preview_from_log, [&] {
                compare_cage();
                tbb::parallel_invoke(source_triangles, source_lists);
            });
            if (from_log) return follow_cage(source, evaluated, arrays.eval_slots, work.preview_local);
            choose_preview_slots(evaluated, with_tangents, log, arrays.eval_slots);
            return update_preview_whole(source, evaluated, with_tangents, arrays, work, rewrites, log);
        }
        compare_cage();
        const auto preview_around_edit = [&] {
            choose_preview_slots(evaluated, with_tangents, log, arrays.eval_slots);
            if (in_blocks(log) || !update_preview_around_edit(source, evaluated, arrays, work, rewrites))
                update_preview_whole(source, evaluated, with_tangents, arrays, work, rewrites, log);
        };
        tbb::parallel_invoke(source_triangles, preview_around_edit, source_lists);
    };
    tbb::parallel_invoke(update_both,
                         [&] {
                             if (!try_cage_log) remember_source(source, arrays.source_built_from);
                         },
                         [&] {
                             if (!in_blocks(log) || with_tangents) remember_source(evaluated, arrays.eval_built_from);
                         });
    if (try_cage_log && !cage_logged) remember_source(source, arrays.source_built_from);
    if (!cage_logged) array_parts::remember_cage_log(source, cage_edits, work.preview_local, work.cage_log);
    rewrites.cage_from_edits = cage_logged;
    arrays.with_tangents = with_tangents;
    if (!with_tangents) return;
    // The bake view draws the evaluated mesh while subdivision shows and
    // the source mesh otherwise, so both need frames for its normal maps.
    // Tangents reach every corner: the records count as rewritten whole.
    tbb::parallel_invoke(
        [&] { editmesh::generate_tangents(source.halfedge_count(), arrays.source_vertices, arrays.source_triangles); },
        [&] { editmesh::generate_tangents(evaluated.halfedge_count(), arrays.eval_vertices, arrays.eval_triangles); });
    for (const std::size_t index : {kSourceVertices, kEvalVertices}) {
        const std::size_t count = index == kSourceVertices ? arrays.source_vertices.size() : arrays.eval_vertices.size();
        runs[index].clear();
        if (count > 0) runs[index].push_back({0, static_cast<std::uint32_t>(count)});
    }
}

void build_render_arrays(const Mesh& source, const Mesh& evaluated, bool with_tangents, EditMeshRenderArrays& out,
                         const document::PreviewRewriteLog* log) {
    out.source_vertices.clear();
    out.eval_vertices.clear();
    for (List* list : {&out.source_triangles, &out.eval_triangles, &out.source_wires, &out.eval_wires,
                       &out.seam_wires, &out.sharp_wires, &out.cage_wires, &out.vertex_selection,
                       &out.edge_selection, &out.uv_vertex_selection, &out.uv_boundary}) {
        list->clear();
    }
    RenderArrayWork work;
    RenderArrayRewrites rewrites;
    update_render_arrays(source, evaluated, with_tangents, out, work, rewrites, log);
}

}  // namespace tv::render
