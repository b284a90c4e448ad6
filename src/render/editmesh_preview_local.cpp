// The one-level preview's arrays made again around a cage edit alone (see
// internal/editmesh_preview_local.h).
//
// Why the rings reach far enough. Write N(g) for the vertices of cage face
// g and ring(S) for the vertices of every face that has a vertex in S. The
// points of g are its face point, the edge points of its edges and the
// vertex points of N(g); the sub-face at corner w of g holds the vertex
// point of w, the edge points of g's two edges at w and g's face point,
// and its records read those points' positions (snapped one by one), the
// corners' UVs and normals and g's data. A vertex point of u reads the
// faces around u, an edge point the faces on its sides, a face point its
// face: so a change at vertex x (its data, an edge or corner at it, or the
// loop of a face with x in it, whose vertices all count as changed, before
// and after) moves only points of faces that hold x and vertex points of
// ring({x}). A corner normal at a point reads the sub-faces around it,
// whose points all lie in the faces around that point's edge or vertex;
// every sub-face holding a moved point therefore lies in a face with a
// vertex in ring({x}), and so does every corner whose normal can turn.
// Face-varying data of a corner of face g reaches the points of g alone.
// Hence only faces with a vertex in ring(changed vertices) can see their
// records, triangles (which read the records' positions and the faces'
// loops) or wires (the loops, the seams) change. A second ring is taken as
// well, as a margin for the update pass's corner normals, which could one
// day weigh a wider neighbourhood; it costs a few dozen faces. The rings
// are taken in the new cage: an element whose id and content stayed was
// read the same way before and after, and ids past either count count as
// changed.

#include "render/internal/editmesh_preview_local.h"

#include <algorithm>
#include <cstring>

#include "base/index_loop.h"
#include "editmesh/circulators.h"
#include "render/internal/editmesh_array_parts.h"

namespace tv::render::array_parts {

namespace {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdge;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::VertexId;

// Beyond this share of the cage a whole update is as quick; below
// kAlwaysLocal elements the local update is taken however much changed.
constexpr std::uint32_t kMostChangedShare = 8;
constexpr std::size_t kAlwaysLocal = 4096;

bool too_many(std::size_t changed, std::uint32_t elements) {
    return changed > kAlwaysLocal && changed * kMostChangedShare > elements;
}

template <class T>
std::span<const T> view(const std::vector<T>& values, std::size_t count) {
    return std::span<const T>(values).first(std::min(values.size(), count));
}

// Compares `now` with `copy` element by element, notes in `changed` (per
// block) the ids that differ or lie past either length, with `on_change`
// given the id and the element it held (T{} for a new one), and brings
// `copy` to `now`.
template <class T, class OnChange>
void diff_into(std::span<const T> now, std::vector<T>& copy, std::vector<std::vector<std::uint32_t>>& changed,
               const OnChange& on_change) {
    const std::size_t old_size = copy.size();
    std::vector<std::uint32_t>& tail = first_blocks(changed, 1)[0];
    for (std::size_t i = now.size(); i < old_size; ++i) on_change(tail, static_cast<std::uint32_t>(i), copy[i]);
    copy.resize(now.size());
    const auto count = static_cast<std::uint32_t>(now.size());
    const std::span<std::vector<std::uint32_t>> found = first_blocks(changed, std::max(1u, block_count(count)));
    base::for_each_index(execution_for(count), block_count(count), 1u, [&](std::uint32_t b) {
        std::vector<std::uint32_t>& out = found[b];
        if (b > 0) out.clear();
        const std::size_t last = std::min<std::size_t>(count, std::size_t{b + 1} * kGrain);
        for (std::size_t i = std::size_t{b} * kGrain; i < last; i += kCompareChunk) {
            const std::size_t n = std::min(kCompareChunk, last - i);
            const bool all_old = i + n <= old_size;
            if (all_old && std::memcmp(now.data() + i, copy.data() + i, n * sizeof(T)) == 0) continue;
            for (std::size_t j = i; j < i + n; ++j) {
                if (j < old_size && std::memcmp(&now[j], &copy[j], sizeof(T)) == 0) continue;
                on_change(out, static_cast<std::uint32_t>(j), j < old_size ? copy[j] : T{});
                copy[j] = now[j];
            }
        }
    });
}

void clear_blocks(std::vector<std::vector<std::uint32_t>>& blocks) {
    for (std::vector<std::uint32_t>& block : blocks) block.clear();
}

// Calls visit(f) for the face of every half-edge leaving v; false when the
// rotation does not close.
template <class Visit>
bool for_faces_around(const editmesh::Topology& t, VertexId v, const Visit& visit) {
    return editmesh::for_each_leaving_checked(t, v, [&](HalfEdgeId h) {
        if (t.hcon[h].face != kNone) visit(t.hcon[h].face);
    });
}

// Calls visit(h) for every half-edge of face f's loop; false when it is
// broken or f has no loop.
template <class Visit>
bool for_face_loop(const editmesh::Topology& t, FaceId f, const Visit& visit) {
    return t.fcon[f] != kNone && editmesh::for_each_face_halfedge_checked(t, f, visit);
}

class ChangedRegion {
public:
    ChangedRegion(const Mesh& source, PreviewLocalWork& work) : t_(source.topology), work_(work) {}

    // The cage's changes since the copy, as vertices, edges and faces; the
    // copy is brought up to date. False when they are too many.
    bool find(const Mesh& source, const Runs& source_record_runs);
    // The faces with a vertex within two rings of the changed vertices,
    // and their edges; false on a damaged mesh.
    bool widen();

private:
    void mark_vertex(VertexId v) {
        if (v >= t_.vertex_count() || work_.vertex_marks[v]) return;
        work_.vertex_marks[v] = 1;
        work_.vertices.push_back(v);
    }
    void mark_face(FaceId f) {
        if (f >= work_.face_marks.size() || work_.face_marks[f]) return;
        work_.face_marks[f] = 1;
        work_.faces.push_back(f);
    }
    void mark_edge(EdgeId e) {
        if (e >= work_.edge_marks.size() || work_.edge_marks[e]) return;
        work_.edge_marks[e] = 1;
        work_.edges.push_back(e);
    }
    bool mark_face_vertices(FaceId f) {
        if (f >= t_.face_count()) return true;
        return for_face_loop(t_, f, [&](HalfEdgeId h) { mark_vertex(t_.hcon[h].vertex); });
    }

    const editmesh::Topology& t_;
    PreviewLocalWork& work_;
};

bool ChangedRegion::find(const Mesh& source, const Runs& source_record_runs) {
    CageCopy& copy = work_.cage;
    const std::uint32_t old_faces = static_cast<std::uint32_t>(copy.fcon.size());
    const std::uint32_t old_edges = static_cast<std::uint32_t>(copy.hcon.size() / 2);
    // Room for some growth: the cage gains a few elements an edit.
    const auto assign_zeros = [](std::vector<std::uint8_t>& marks, std::size_t count) {
        reserve_for_blocks(marks, count);
        marks.assign(count, 0);
    };
    assign_zeros(work_.vertex_marks, t_.vertex_count());
    assign_zeros(work_.face_marks, std::max(old_faces, t_.face_count()));
    assign_zeros(work_.edge_marks, std::max(old_edges, t_.edge_count()));
    work_.vertices.clear();
    work_.faces.clear();
    work_.edges.clear();
    auto& vertices = work_.block_vertices;
    auto& edges = work_.block_edges;
    auto& faces = work_.block_faces;
    auto& flag_vertices = work_.block_vertex_flags;
    auto& flag_edges = work_.block_edge_flags;
    auto& flag_faces = work_.block_face_flags;
    for (auto* blocks : {&vertices, &edges, &faces, &flag_vertices, &flag_edges, &flag_faces}) clear_blocks(*blocks);
    // A changed half-edge changes both ends of its edge, before and after,
    // and the faces on its sides.
    diff_into(std::span<const HalfEdge>(t_.hcon), copy.hcon, edges,
              [&](std::vector<std::uint32_t>& out, std::uint32_t h, const HalfEdge& old) {
                  out.push_back(h);
                  out.push_back(old.vertex);
                  out.push_back(old.face);
              });
    diff_into(std::span<const HalfEdgeId>(t_.vcon), copy.vcon, vertices,
              [](std::vector<std::uint32_t>& out, std::uint32_t v, HalfEdgeId) { out.push_back(v); });
    diff_into(view(source.vdata.flags, t_.vertex_count()), copy.vertex_flags, flag_vertices,
              [](std::vector<std::uint32_t>& out, std::uint32_t v, std::uint8_t) { out.push_back(v); });
    diff_into(std::span<const HalfEdgeId>(t_.fcon), copy.fcon, faces,
              [](std::vector<std::uint32_t>& out, std::uint32_t f, HalfEdgeId) { out.push_back(f); });
    diff_into(view(source.fdata.flags, t_.face_count()), copy.face_flags, flag_faces,
              [](std::vector<std::uint32_t>& out, std::uint32_t f, std::uint8_t) { out.push_back(f); });
    diff_into(view(source.edata.flags, t_.edge_count()), copy.edge_flags, flag_edges,
              [](std::vector<std::uint32_t>& out, std::uint32_t e, std::uint8_t) { out.push_back(e); });

    for (const auto* lists : {&vertices, &flag_vertices})
        for (const auto& list : *lists)
            for (const VertexId v : list) mark_vertex(v);
    for (const auto& list : edges) {
        for (std::size_t i = 0; i + 3 <= list.size(); i += 3) {
            const HalfEdgeId h = list[i];
            mark_vertex(list[i + 1]);
            if (h < t_.halfedge_count()) {
                mark_vertex(t_.hcon[h].vertex);
                mark_vertex(t_.hcon[h ^ 1u].vertex);
                mark_face(t_.hcon[h].face);
            }
            mark_face(list[i + 2]);
            mark_edge(h >> 1);
        }
    }
    for (const auto& list : flag_edges) {
        for (const EdgeId e : list) {
            mark_edge(e);
            if (2 * e + 1 < t_.halfedge_count()) {
                mark_vertex(t_.hcon[2 * e].vertex);
                mark_vertex(t_.hcon[2 * e + 1].vertex);
            }
        }
    }
    for (const auto* lists : {&faces, &flag_faces})
        for (const auto& list : *lists)
            for (const FaceId f : list) mark_face(f);
    // A face hidden or shown changes whether its edges are drawn.
    for (const auto& list : flag_faces) {
        for (const FaceId f : list) {
            if (f < t_.face_count() && !for_face_loop(t_, f, [&](HalfEdgeId h) { mark_edge(h >> 1); })) return false;
        }
    }
    // Changed records: their vertices (a face's data reaches all of its
    // corners, so all of its vertices).
    for (const ElementRun& run : source_record_runs) {
        if (too_many(work_.vertices.size(), t_.vertex_count())) return false;
        for (HalfEdgeId h = run.first; h < run.first + run.count && h < t_.halfedge_count(); ++h)
            mark_vertex(t_.hcon[h].vertex);
    }
    // Faces that changed reach the ring through their vertices, before and
    // after (the old ones are those of changed half-edges).
    for (std::size_t i = 0; i < work_.faces.size(); ++i)
        if (!mark_face_vertices(work_.faces[i])) return false;
    return !too_many(work_.vertices.size(), t_.vertex_count()) && !too_many(work_.faces.size(), t_.face_count());
}

bool ChangedRegion::widen() {
    // The vertices of the faces around the marked ones, twice (see the top
    // of the file).
    std::size_t first = 0;
    for (int ring = 0; ring < 2; ++ring) {
        const std::size_t last = work_.vertices.size();
        for (std::size_t i = first; i < last; ++i) {
            bool loops = true;
            const bool closed =
                for_faces_around(t_, work_.vertices[i], [&](FaceId f) { loops = mark_face_vertices(f) && loops; });
            if (!closed || !loops) return false;
        }
        first = last;
        if (too_many(work_.vertices.size(), t_.vertex_count())) return false;
    }
    for (const VertexId v : work_.vertices)
        if (!for_faces_around(t_, v, [&](FaceId f) { mark_face(f); })) return false;
    if (too_many(work_.faces.size(), t_.face_count())) return false;
    for (const FaceId f : work_.faces) {
        if (f >= t_.face_count()) continue;
        if (!for_face_loop(t_, f, [&](HalfEdgeId h) { mark_edge(h >> 1); })) return false;
    }
    std::sort(work_.faces.begin(), work_.faces.end());
    std::sort(work_.edges.begin(), work_.edges.end());
    return true;
}

// Remakes the records of the listed cage edges' and faces' slots.
void update_records_at(const Mesh& evaluated, const CornerSlots& slots, std::span<const EdgeId> edges,
                       std::span<const FaceId> faces, std::vector<StorageVertex>& records, Runs& runs) {
    const CornerRecordMaker record(evaluated);
    runs.clear();
    const auto remake = [&](std::uint32_t first, std::uint32_t count) {
        std::array<StorageVertex, 8> made;
        for (std::uint32_t i = 0; i < count; ++i) {
            const HalfEdgeId h = slots.halfedge(first + i);
            made[i] = h == kNone ? StorageVertex{} : record(h);
        }
        write_differing(std::span<const StorageVertex>(made.data(), count), records, first, records.size(), runs);
    };
    for (const EdgeId e : edges)
        if (4 * std::uint64_t{e} + 4 <= slots.inner_start()) remake(4 * e, 4);
    for (const FaceId f : faces)
        if (slots.face_inner_slots(f) + std::uint64_t{8} <= slots.extra_start()) remake(slots.face_inner_slots(f), 8);
}

// Whether the records of cage faces spread over the whole preview, away
// from the neighbourhood about to be made again, still hold what the
// preview gives now. A local update presumes the preview changed only
// there; a preview built under other settings in the same update as the
// cage edit (another scheme, say) moves records everywhere, and this
// catches it before anything is written.
bool far_records_agree(const Mesh& evaluated, const CornerSlots& slots, std::span<const FaceId> remade,
                       std::span<const StorageVertex> records) {
    constexpr std::uint32_t kSampledFaces = 256;
    const std::uint32_t faces = static_cast<std::uint32_t>(slots.face_slot_count() / 4);
    const std::uint32_t stride = std::max<std::uint32_t>(1, faces / kSampledFaces);
    const CornerRecordMaker record(evaluated);
    for (FaceId f = stride / 2; f < faces; f += stride) {
        if (std::binary_search(remade.begin(), remade.end(), f)) continue;
        const std::uint32_t first = slots.face_inner_slots(f);
        if (std::uint64_t{first} + 8 > slots.extra_start() || std::uint64_t{first} + 8 > records.size()) continue;
        for (std::uint32_t s = first; s < first + 8; ++s) {
            const HalfEdgeId h = slots.halfedge(s);
            const StorageVertex made = h == kNone ? StorageVertex{} : record(h);
            if (std::memcmp(&made, &records[s], sizeof made) != 0) return false;
        }
    }
    return true;
}

// The same for a copy of the cage, whose records lie by half-edge.
bool far_copy_records_agree(const Mesh& evaluated, std::span<const EdgeId> remade,
                            std::span<const StorageVertex> records) {
    constexpr std::uint32_t kSampledEdges = 512;
    const std::uint32_t edges = std::min(evaluated.edge_count(), static_cast<std::uint32_t>(records.size() / 2));
    const std::uint32_t stride = std::max<std::uint32_t>(1, edges / kSampledEdges);
    const CornerRecordMaker record(evaluated);
    for (EdgeId e = stride / 2; e < edges; e += stride) {
        if (std::binary_search(remade.begin(), remade.end(), e)) continue;
        for (const HalfEdgeId h : {2 * e, 2 * e + 1}) {
            const StorageVertex made = record(h);
            if (std::memcmp(&made, &records[h], sizeof made) != 0) return false;
        }
    }
    return true;
}

// Remakes the records of a copy's listed edges' halves (ids are the
// cage's; records past the new count go).
void update_copy_records_at(const Mesh& evaluated, std::span<const EdgeId> edges, std::vector<StorageVertex>& records,
                            Runs& runs) {
    const CornerRecordMaker record(evaluated);
    const std::size_t old_size = records.size();
    const std::uint32_t halfedges = evaluated.halfedge_count();
    records.resize(halfedges);
    runs.clear();
    for (const EdgeId e : edges) {
        if (2 * std::uint64_t{e} + 2 > halfedges) break;
        const std::array<StorageVertex, 2> made{record(2 * e), record(2 * e + 1)};
        write_differing(std::span<const StorageVertex>(made), records, 2 * e, old_size, runs);
    }
}

// Remakes the wire pieces of the blocks that hold listed slots and joins
// them, writing only the entries that differ or moved.
void update_wires_at(const Mesh& evaluated, const CornerSlots& slots, std::span<const EdgeId> edges,
                     std::span<const FaceId> faces, PreviewArrays& arrays, PreviewLocalWork& work, Runs& runs) {
    const std::uint32_t blocks = block_count(slots.slot_count());
    std::vector<std::uint8_t>& dirty = work.block_marks;
    dirty.assign(blocks, 0);
    if (slots.is_identity()) {
        // Pair p is edge p; blocks past the smaller count change length.
        for (const EdgeId e : edges)
            if (2 * std::uint64_t{e} < slots.slot_count()) dirty[2 * e / kGrain] = 1;
        for (std::uint32_t b = std::min(slots.slot_count(), work.slot_count) / kGrain;
             slots.slot_count() != work.slot_count && b < blocks; ++b)
            dirty[b] = 1;
    } else {
        for (const EdgeId e : edges)
            if (4 * std::uint64_t{e} < slots.inner_start()) dirty[4 * e / kGrain] = 1;
        for (const FaceId f : faces)
            if (slots.face_inner_slots(f) < slots.extra_start()) dirty[slots.face_inner_slots(f) / kGrain] = 1;
    }
    const EvalWireMaker wire_entries(evaluated, slots);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        if (!dirty[b]) continue;
        List& piece = arrays.wire_pieces[b];
        const std::uint32_t first = b * kGrain;
        const std::uint32_t last = std::min(slots.slot_count(), first + kGrain);
        piece.resize(std::size_t{last - first} / 2 * EvalWireMaker::kMostPerPair);
        std::uint32_t* end = piece.data();
        for (std::uint32_t p = first / 2; p < last / 2; ++p) end = wire_entries(p, end);
        piece.resize(static_cast<std::size_t>(end - piece.data()));
    }
    merge_remade_pieces(arrays.wire_pieces, dirty, arrays.wires, arrays.wire_offsets, work.old_wire_offsets,
                        arrays.wire_block_runs, runs);
}

}  // namespace

PreviewOverCage preview_over_cage(const CornerSlots& slots, const Mesh& source, const Mesh& evaluated) {
    if (slots.is_in_blocks()) return PreviewOverCage::Blocks;
    if (slots.is_identity()) {
        const bool copy = evaluated.vertex_count() == source.vertex_count() &&
                          evaluated.halfedge_count() == source.halfedge_count() &&
                          evaluated.face_count() == source.face_count();
        return copy ? PreviewOverCage::Copy : PreviewOverCage::None;
    }
    if (!slots.has_face_slots()) return PreviewOverCage::None;
    const std::uint64_t points = std::uint64_t{source.vertex_count()} + source.edge_count() + source.face_count();
    const bool one_level = slots.cage_edge_count() == source.edge_count() &&
                           slots.cage_face_count() == source.face_count() && evaluated.vertex_count() == points;
    return one_level ? PreviewOverCage::OneLevel : PreviewOverCage::None;
}

void remember_cage(const Mesh& source, const Mesh& evaluated, const CornerSlots& slots, PreviewOverCage over,
                   PreviewLocalWork& work) {
    work.over = over;
    if (over == PreviewOverCage::None) return;
    CageCopy& copy = work.cage;
    const editmesh::Topology& t = source.topology;
    // With room for what the next edits add (see reserve_for_blocks).
    reserve_for_blocks(copy.hcon, t.halfedge_count());
    reserve_for_blocks(copy.vcon, t.vertex_count());
    reserve_for_blocks(copy.fcon, t.face_count());
    copy.hcon.assign(t.hcon.begin(), t.hcon.end());
    copy.vcon.assign(t.vcon.begin(), t.vcon.end());
    copy.fcon.assign(t.fcon.begin(), t.fcon.end());
    const auto take = [](const std::vector<std::uint8_t>& from, std::size_t count, std::vector<std::uint8_t>& to) {
        const std::span<const std::uint8_t> part = view(from, count);
        to.assign(part.begin(), part.end());
    };
    take(source.vdata.flags, t.vertex_count(), copy.vertex_flags);
    take(source.edata.flags, t.edge_count(), copy.edge_flags);
    take(source.fdata.flags, t.face_count(), copy.face_flags);
    work.source_revision = source.revision();
    work.eval_revision = evaluated.revision();
    work.slot_count = slots.slot_count();
    work.inner_start = slots.inner_start();
    work.extra_start = slots.extra_start();
}

bool find_cage_changes(const Mesh& source, const Mesh& evaluated, const Runs& source_record_runs,
                       PreviewLocalWork& work) {
    work.found = false;
    if (work.over == PreviewOverCage::None) return false;
    work.old_face_count = static_cast<std::uint32_t>(work.cage.fcon.size());
    const auto old_edges = static_cast<std::uint32_t>(work.cage.hcon.size() / 2);
    const auto old_vertices = static_cast<std::uint32_t>(work.cage.vcon.size());
    // The copy follows the cage from here on, whatever the update does.
    ChangedRegion region(source, work);
    const bool found = region.find(source, source_record_runs);
    work.source_revision = source.revision();
    work.eval_revision = evaluated.revision();
    // A preview that changed while nothing of the cage did changed for
    // some other reason (a setting, the target it snaps to): made whole.
    if (!found || (work.vertices.empty() && work.faces.empty() && work.edges.empty())) return false;
    // The faces whose own triangles may differ: those that changed and
    // those around a changed vertex (a move turns diagonals).
    work.triangle_faces = work.faces;
    for (const VertexId v : work.vertices) {
        const bool closed = for_faces_around(source.topology, v, [&](FaceId f) { work.triangle_faces.push_back(f); });
        if (!closed) return false;
    }
    std::sort(work.triangle_faces.begin(), work.triangle_faces.end());
    work.triangle_faces.erase(std::unique(work.triangle_faces.begin(), work.triangle_faces.end()),
                              work.triangle_faces.end());
    // The cage's lists read edges and vertices that changed themselves.
    work.list_edges.assign(work.edges.begin(), work.edges.end());
    std::sort(work.list_edges.begin(), work.list_edges.end());
    work.list_vertices.assign(work.vertices.begin(), work.vertices.end());
    std::sort(work.list_vertices.begin(), work.list_vertices.end());
    work.old_edge_count = old_edges;
    work.old_vertex_count = old_vertices;
    work.found = true;
    return true;
}

bool update_preview_locally(const Mesh& source, const Mesh& evaluated, const CornerSlots& slots, PreviewArrays arrays,
                            PreviewLocalWork& work, Runs& record_runs, Runs& triangle_runs, Runs& wire_runs) {
    if (!work.found) return false;
    const PreviewOverCage over = preview_over_cage(slots, source, evaluated);
    const bool one_level = over == PreviewOverCage::OneLevel;
    const bool same_layout =
        over != PreviewOverCage::None && over == work.over && arrays.built.face_slots == one_level &&
        arrays.records.size() == work.slot_count &&
        (!one_level || (slots.slot_count() == work.slot_count && slots.inner_start() == work.inner_start &&
                        slots.extra_start() == work.extra_start)) &&
        arrays.wire_offsets.size() == std::size_t{block_count(work.slot_count)} + 1 &&
        arrays.wire_offsets.back() == arrays.wires.size();
    ChangedRegion region(source, work);
    if (!same_layout || !region.widen()) return false;
    if (one_level) {
        if (!far_records_agree(evaluated, slots, work.faces, arrays.records)) return false;
        if (!update_face_slots_locally(evaluated, slots, arrays.triangles, arrays.built, arrays.triangle_work,
                                       work.faces, {work.made, work.new_handle_slots, work.scratch}, triangle_runs))
            return false;
        update_records_at(evaluated, slots, work.edges, work.faces, arrays.records, record_runs);
    } else {
        if (!far_copy_records_agree(evaluated, work.edges, arrays.records)) return false;
        if (!update_face_order_triangles(evaluated, arrays.triangles, arrays.built, work, work.preview_triangles,
                                         triangle_runs))
            return false;
        update_copy_records_at(evaluated, work.edges, arrays.records, record_runs);
    }
    update_wires_at(evaluated, slots, work.edges, work.faces, arrays, work, wire_runs);
    work.slot_count = slots.slot_count();  // a copy's grows and shrinks with the cage
    return true;
}

bool update_face_order_triangles(const Mesh& mesh, List& triangles, RenderArraySource& built,
                                 const PreviewLocalWork& work, FaceOrderScratch& scratch, Runs& runs,
                                 bool face_slots_wanted) {
    const std::uint32_t faces = mesh.face_count();
    const std::uint32_t old_faces = work.old_face_count;
    std::vector<std::uint32_t>& starts = built.face_triangle_starts;
    std::vector<HalfEdgeId>& handles = built.face_quad_handles;
    if (!work.found || built.face_slots || starts.size() != std::size_t{old_faces} + 1 || handles.size() != old_faces ||
        starts.back() != triangles.size())
        return false;
    // The listed faces' triangles, made apart: `made_starts` has one entry
    // more than they are.
    const std::span<const FaceId> listed = work.triangle_faces;
    List& made = scratch.made;
    std::vector<std::uint32_t>& made_starts = scratch.made_starts;
    std::vector<HalfEdgeId>& made_handles = scratch.made_handles;
    made.clear();
    made_starts.resize(listed.size() + 1);
    made_handles.assign(listed.size(), kNone);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        made_starts[i] = static_cast<std::uint32_t>(made.size());
        if (listed[i] >= faces) continue;
        std::uint32_t unused_start = 0;
        append_triangles(mesh, listed[i], listed[i] + 1, made, std::span(&unused_start, 1),
                         std::span(&made_handles[i], 1));
    }
    made_starts[listed.size()] = static_cast<std::uint32_t>(made.size());
    const auto made_count = [&](std::size_t i) { return made_starts[i + 1] - made_starts[i]; };
    const auto old_count = [&](FaceId f) { return f < old_faces ? starts[f + 1] - starts[f] : 0u; };
    // The listed faces alone change their counts: the list's new length
    // and how many faces outgrow a face slot follow from theirs.
    std::int64_t length = static_cast<std::int64_t>(triangles.size());
    std::int64_t oversized = built.oversized_faces;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        length += std::int64_t{made_count(i)} - old_count(listed[i]);
        oversized += (made_count(i) > kFaceSlotEntries ? 1 : 0) - (old_count(listed[i]) > kFaceSlotEntries ? 1 : 0);
    }
    if (oversized < 0 || (face_slots_wanted && oversized == 0 && length > 0)) return false;
    built.oversized_faces = static_cast<std::uint32_t>(oversized);
    // Faces before the first whose count changed keep their place.
    std::size_t first_moved = listed.size();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] >= std::min(faces, old_faces) || made_count(i) != old_count(listed[i])) {
            first_moved = i;
            break;
        }
    }
    const std::size_t old_size = triangles.size();
    runs.clear();
    for (std::size_t i = 0; i < first_moved; ++i) {
        write_differing(std::span<const std::uint32_t>(made).subspan(made_starts[i], made_count(i)), triangles,
                        starts[listed[i]], old_size, runs);
        handles[listed[i]] = made_handles[i];
    }
    if (first_moved == listed.size()) return true;
    // From there on the list is joined again from the listed faces' new
    // triangles and the others' old ones, and compared whole.
    const FaceId from = listed[first_moved];
    List& tail = scratch.tail;
    tail.clear();
    std::vector<std::uint32_t>& new_starts = scratch.new_starts;
    new_starts.resize(std::size_t{faces} + 1);
    std::copy_n(starts.begin(), std::min(from, faces), new_starts.begin());
    std::size_t i = first_moved;
    const std::uint32_t base = starts[std::min(from, old_faces)];
    for (FaceId f = from; f < faces;) {
        if (i < listed.size() && listed[i] == f) {
            new_starts[f] = base + static_cast<std::uint32_t>(tail.size());
            tail.insert(tail.end(), made.begin() + made_starts[i], made.begin() + made_starts[i + 1]);
            ++i;
            ++f;
            continue;
        }
        // A stretch of faces that stayed, up to the next listed one.
        const FaceId end = i < listed.size() ? std::min(listed[i], faces) : faces;
        const std::uint32_t shift = base + static_cast<std::uint32_t>(tail.size()) - starts[f];
        for (FaceId g = f; g < end; ++g) new_starts[g] = starts[g] + shift;
        tail.insert(tail.end(), triangles.begin() + starts[f], triangles.begin() + starts[end]);
        f = end;
    }
    new_starts[faces] = base + static_cast<std::uint32_t>(tail.size());
    if (new_starts[faces] > old_size) triangles.resize(new_starts[faces]);
    write_differing(std::span<const std::uint32_t>(tail), triangles, base, old_size, runs);
    triangles.resize(new_starts[faces]);
    std::swap(starts, new_starts);
    handles.resize(faces, kNone);
    for (std::size_t j = first_moved; j < listed.size(); ++j)
        if (listed[j] < faces) handles[listed[j]] = made_handles[j];
    return true;
}

}  // namespace tv::render::array_parts
