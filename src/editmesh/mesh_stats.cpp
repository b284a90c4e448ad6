/*
 * Counts the elements, triangles and selection of an edit mesh and its preview into one MeshStats.
 * A figure can be taken straight from a mesh or read from a census, which keeps a small code per
 * slot beside the running totals. The count functions fill a census from nothing; the recount
 * functions then visit the slots named in a RewrittenSlots, taking each stored code out of the
 * totals before adding the new one. A recount returns false when the runs cannot account for the
 * growth of the arrays, and the census then needs a full count. Large meshes are summed on the TBB
 * pool, which is exact because the sums are integers.
 */
#include "editmesh/mesh_stats.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "base/index_loop.h"
#include "base/sort_unique.h"
#include "editmesh/circulators.h"
#include "editmesh/preview_blocks.h"

namespace tv::editmesh {

namespace {

// The bound ends the walk of a loop that never comes back to its start. A face of 999 corners
// still gets a size, one of 1000 gets none.
constexpr std::uint32_t kMaxLoopSteps = 999;
// From this many preview faces their triangles are counted on the pool.
constexpr std::uint32_t kParallelFaces = 16384;

// The corner count of f, or nothing when its loop does not close within
// 999 steps or leaves the arrays.
std::optional<std::uint32_t> face_size(const Topology& t, FaceId f) {
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    for (std::uint32_t steps = 1; steps <= kMaxLoopSteps; ++steps) {
        // Tested before h indexes hcon, on the first half-edge as well as on each one reached
        // through next.
        if (!t.is_halfedge(h)) return std::nullopt;
        h = t.hcon[h].next;
        if (h == start) return steps;
    }
    return std::nullopt;
}

// Sum of (size - 2) over the faces of at least two corners; integer sums in
// any order, so the pool gives the serial count.
std::uint64_t preview_triangle_count(const Topology& t) {
    // A closed loop of one corner has to be skipped, because 1 - 2 would wrap in unsigned
    // arithmetic. A quad adds 2 and a pentagon 3; a face without a size adds nothing.
    const auto triangles_in = [&t](FaceId begin, FaceId end) {
        std::uint64_t sum = 0;
        for (FaceId f = begin; f < end; ++f)
            if (const auto size = face_size(t, f); size && *size >= 2) sum += *size - 2;
        return sum;
    };
    if (t.face_count() < kParallelFaces) return triangles_in(0, t.face_count());
    return tbb::parallel_reduce(
        tbb::blocked_range<FaceId>(0, t.face_count(), 4096), std::uint64_t{0},
        [&](const tbb::blocked_range<FaceId>& r, std::uint64_t sum) { return sum + triangles_in(r.begin(), r.end()); },
        std::plus<>());
}

// A flag array may be shorter than the element count or empty: an index past its end reads as a
// clear bit, so such an element is neither hidden nor selected.
bool has_bit(const std::vector<std::uint8_t>& flags, std::uint32_t i, std::uint8_t bit) {
    return i < flags.size() && (flags[i] & bit) != 0;
}

// The kNone and range tests let callers pass a half-edge's face field unchecked, so a side without
// a face counts as not visible.
bool is_visible_face(const Mesh& mesh, FaceId f) {
    return f != kNone && f < mesh.face_count() && !has_bit(mesh.fdata.flags, f, kFaceHidden);
}

// What one slot of a block preview adds to the census (PreviewCensus).
std::uint8_t vertex_slot(const Topology& t, VertexId v) { return t.vcon[v] != kNone ? 1 : 0; }
// The half-edges of edge e are 2e and 2e + 1; the first one's vertex alone decides whether the
// slot is in use.
std::uint8_t edge_slot(const Topology& t, EdgeId e) { return t.hcon[2 * e].vertex != kNone ? 1 : 0; }
// 0 marks an unused slot, and any other value is one more than the face's triangles: a quad gives
// 3, a live face without a usable size gives 1. With loops limited to 999 corners the largest
// value is 998, well within 16 bits.
std::uint16_t face_slot(const Topology& t, FaceId f) {
    if (t.fcon[f] == kNone) return 0;
    const auto size = face_size(t, f);
    return static_cast<std::uint16_t>(1 + (size && *size >= 2 ? *size - 2 : 0));
}

// Entries must be 0 or 1. The serial branch counts the ones while the pooled branch adds the
// bytes, and the two agree only under that rule.
std::uint64_t sum_of(const std::vector<std::uint8_t>& ones, base::Execution pass) {
    if (pass == base::Execution::Serial) return std::uint64_t(std::count(ones.begin(), ones.end(), std::uint8_t{1}));
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, ones.size(), std::size_t{1} << 16), std::uint64_t{0},
        [&](const tbb::blocked_range<std::size_t>& r, std::uint64_t sum) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) sum += ones[i];
            return sum;
        },
        std::plus<>());
}

// The edit mesh's figures of MeshStats (the preview's left zero).
MeshStats edit_stats(const Mesh& edit);

// Whether the runs stay below `count` and hold every slot from `counted`
// up to it (the slots added since a census was counted).
bool runs_hold_added(const std::vector<SlotRun>& runs, std::size_t counted, std::size_t count) {
    // With counted 100 and count 110, the runs {95, 10} and {105, 5} add 5 each and pass; {95, 10}
    // alone adds 5 of the 10 needed and fails. The part of a run below counted rewrites old slots
    // and adds nothing here.
    std::size_t added = 0;
    for (const SlotRun& r : runs) {
        // Widened before the addition, so that a run's end is compared without wrapping in a
        // narrower type.
        if (std::size_t{r.first} + r.count > count) return false;
        const std::size_t from = std::max<std::size_t>(r.first, counted);
        if (std::size_t{r.first} + r.count > from) added += r.first + r.count - from;
    }
    // Arrays that have shrunk are refused. With no growth, even an empty list of runs passes.
    return counted <= count && added == count - counted;
}

}  // namespace

namespace {

// The edit mesh's figures `s` with the preview's.
MeshStats with_preview(MeshStats s, const Mesh& preview) {
    s.preview_vertices = preview.vertex_count();
    s.preview_edges = preview.edge_count();
    s.preview_faces = preview.face_count();
    s.preview_triangles = preview_triangle_count(preview.topology);
    return s;
}

// Takes the census totals as they stand, which count the slots in use, so no preview face is
// walked.
MeshStats with_preview(MeshStats s, const PreviewCensus& preview) {
    s.preview_vertices = preview.live_vertices;
    s.preview_edges = preview.live_edges;
    s.preview_faces = preview.live_faces;
    s.preview_triangles = preview.triangles;
    return s;
}

}  // namespace

MeshStats compute_mesh_stats(const Mesh& edit, const Mesh& preview) { return with_preview(edit_stats(edit), preview); }

MeshStats compute_mesh_stats(const Mesh& edit, const PreviewCensus& preview) {
    return with_preview(edit_stats(edit), preview);
}

// Every slot is overwritten and every total set anew, so the earlier contents of the census do not
// matter. This gives recount_preview_slots the state it adjusts.
void count_preview_slots(const Mesh& preview, PreviewCensus& census) {
    const Topology& t = preview.topology;
    census.vertices.resize(t.vertex_count());
    census.edges.resize(t.edge_count());
    census.faces.resize(t.face_count());
    // The face count alone picks the pass, for the vertex and edge loops too. Each index writes
    // only its own entry, so the loops need no locking.
    const base::Execution pass = base::resolve(base::Execution::Automatic, t.face_count() >= kParallelFaces);
    base::for_each_index(pass, t.vertex_count(), VertexId{4096},
                         [&](VertexId v) { census.vertices[v] = vertex_slot(t, v); });
    base::for_each_index(pass, t.edge_count(), EdgeId{4096}, [&](EdgeId e) { census.edges[e] = edge_slot(t, e); });
    base::for_each_index(pass, t.face_count(), FaceId{4096}, [&](FaceId f) { census.faces[f] = face_slot(t, f); });
    census.live_vertices = sum_of(census.vertices, pass);
    census.live_edges = sum_of(census.edges, pass);
    // Face slots count 1 + triangles each.
    census.live_faces = 0;
    census.triangles = 0;
    // One pass yields both the number of nonzero slots and the sum of their values.
    const auto [live, weight] = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, census.faces.size(), std::size_t{1} << 16),
        std::pair<std::uint64_t, std::uint64_t>{0, 0},
        [&](const tbb::blocked_range<std::size_t>& r, std::pair<std::uint64_t, std::uint64_t> sum) {
            for (std::size_t f = r.begin(); f != r.end(); ++f) {
                sum.first += census.faces[f] != 0;
                sum.second += census.faces[f];
            }
            return sum;
        },
        [](auto a, auto b) {
            return std::pair{a.first + b.first, a.second + b.second};
        });
    census.live_faces = live;
    // Each live face put an extra 1 into weight. Slots 3, 0 and 2 (a quad, an unused slot, a
    // triangle) give live 2 and weight 5, hence 3 triangles.
    census.triangles = weight - live;
}

// The cost follows the length of the runs, not the size of the preview. A slot that changed
// outside the runs keeps its old value in the totals, so the caller has to name every rewritten
// slot.
bool recount_preview_slots(const Mesh& preview, const RewrittenSlots& rewritten, PreviewCensus& census) {
    const Topology& t = preview.topology;
    const auto fits = runs_hold_added;
    // All checks come before the first write, so a false return leaves the census as it was.
    if (rewritten.whole || !fits(rewritten.vertices, census.vertices.size(), t.vertex_count()) ||
        !fits(rewritten.edges, census.edges.size(), t.edge_count()) ||
        !fits(rewritten.faces, census.faces.size(), t.face_count()))
        return false;
    // Added slots start at 0, which the loops below can subtract like any other old value.
    census.vertices.resize(t.vertex_count());
    census.edges.resize(t.edge_count());
    census.faces.resize(t.face_count());
    for (const SlotRun& r : rewritten.vertices) {
        for (VertexId v = r.first; v < r.first + r.count; ++v) {
            // The stored value is exactly what the total holds for this slot, so it must be taken
            // out before it is overwritten. A slot named by two runs therefore still counts once.
            census.live_vertices -= census.vertices[v];
            census.vertices[v] = vertex_slot(t, v);
            census.live_vertices += census.vertices[v];
        }
    }
    for (const SlotRun& r : rewritten.edges) {
        for (EdgeId e = r.first; e < r.first + r.count; ++e) {
            census.live_edges -= census.edges[e];
            census.edges[e] = edge_slot(t, e);
            census.live_edges += census.edges[e];
        }
    }
    for (const SlotRun& r : rewritten.faces) {
        for (FaceId f = r.first; f < r.first + r.count; ++f) {
            // The zero test keeps an unused slot from giving 0 - 1. A quad that becomes a pentagon
            // goes from 3 to 4: triangles lose 2 and gain 3, and live_faces ends unchanged.
            const std::uint16_t before = census.faces[f];
            census.live_faces -= before != 0;
            census.triangles -= before != 0 ? before - 1u : 0u;
            census.faces[f] = face_slot(t, f);
            census.live_faces += census.faces[f] != 0;
            census.triangles += census.faces[f] != 0 ? census.faces[f] - 1u : 0u;
        }
    }
    return true;
}

namespace {

// The counters that the loops below add to, summed field by field.
MeshStats sum(MeshStats a, const MeshStats& b) {
    // The vertex, edge and face totals and the preview figures are not added; they stay as they
    // are in a, and callers set the totals after summing.
    a.visible_vertices += b.visible_vertices;
    a.visible_edges += b.visible_edges;
    a.visible_faces += b.visible_faces;
    a.selected_vertices += b.selected_vertices;
    a.selected_edges += b.selected_edges;
    a.selected_faces += b.selected_faces;
    a.triangles += b.triangles;
    a.quads += b.quads;
    a.ngons += b.ngons;
    return a;
}

// What one element adds to the edit mesh's figures, as the census keeps it
// (CageCensus).
constexpr std::uint8_t kCountedSelected = 1u << 0;
// Selection takes bit 0, visibility bit 1 and the face kind bits 2 and 3, so a visible, selected
// quad is 8 + 2 + 1 = 11. Vertices and edges use only the lower two bits.
constexpr std::uint8_t kCountedVisible = 1u << 1;
constexpr std::uint8_t kFaceKindMask = 3u << 2;  // 0 no size, 1 triangle, 2 quad, 3 other
constexpr std::uint8_t kFaceKindShift = 2;

std::uint8_t face_bits(const Mesh& edit, FaceId f) {
    std::uint8_t bits = 0;
    // Without a size the kind stays 0: the face is left out of the triangle, quad and n-gon counts
    // but can still count as visible or selected. Closed loops of one or two corners fall under
    // kind 3 along with those of five or more.
    if (const auto size = face_size(edit.topology, f))
        bits = static_cast<std::uint8_t>((*size == 3 ? 1 : *size == 4 ? 2 : 3) << kFaceKindShift);
    if (!has_bit(edit.fdata.flags, f, kFaceHidden)) bits |= kCountedVisible;
    if (has_bit(edit.fdata.flags, f, kFaceSelected)) bits |= kCountedSelected;
    return bits;
}

// A vertex is visible once one face around it is, so the walk stops at the first. A vertex without
// a half-edge is never visible but may still count as selected.
std::uint8_t vertex_bits(const Mesh& edit, VertexId v) {
    const Topology& t = edit.topology;
    std::uint8_t bits = has_bit(edit.vdata.flags, v, kVertexSelected) ? kCountedSelected : 0;
    if (!t.is_halfedge(t.vcon[v])) return bits;
    VertexHalfedgeCirculator around(t, t.vcon[v]);
    while (auto h = around.next()) {
        if (!t.is_halfedge(*h)) break;
        if (is_visible_face(edit, t.hcon[*h].face)) return bits | kCountedVisible;
    }
    return bits;
}

// One visible face on either side is enough, so an edge between a hidden and a shown face is
// visible.
std::uint8_t edge_bits(const Mesh& edit, EdgeId e) {
    const Topology& t = edit.topology;
    std::uint8_t bits = has_bit(edit.edata.flags, e, kEdgeSelected) ? kCountedSelected : 0;
    if (is_visible_face(edit, t.hcon[2 * e].face) || is_visible_face(edit, t.hcon[2 * e + 1].face))
        bits |= kCountedVisible;
    return bits;
}

// Adds (sign 1) or takes away (sign -1) what the bits count.
void tally_face(MeshStats& s, std::uint8_t bits, int sign) {
    // For -1 the step is the largest 64-bit value, and adding it wraps round to one less: 5
    // becomes 4. To take an element away, pass the bits it was counted with, not its present ones.
    const auto step = static_cast<std::uint64_t>(static_cast<std::int64_t>(sign));
    switch ((bits & kFaceKindMask) >> kFaceKindShift) {
        case 1: s.triangles += step; break;
        case 2: s.quads += step; break;
        case 3: s.ngons += step; break;
        default: break;
    }
    if ((bits & kCountedVisible) != 0) s.visible_faces += step;
    if ((bits & kCountedSelected) != 0) s.selected_faces += step;
}

void tally_vertex(MeshStats& s, std::uint8_t bits, int sign) {
    const auto step = static_cast<std::uint64_t>(static_cast<std::int64_t>(sign));
    if ((bits & kCountedVisible) != 0) s.visible_vertices += step;
    if ((bits & kCountedSelected) != 0) s.selected_vertices += step;
}

void tally_edge(MeshStats& s, std::uint8_t bits, int sign) {
    const auto step = static_cast<std::uint64_t>(static_cast<std::int64_t>(sign));
    if ((bits & kCountedVisible) != 0) s.visible_edges += step;
    if ((bits & kCountedSelected) != 0) s.selected_edges += step;
}

void count_faces(const Mesh& edit, FaceId begin, FaceId end, MeshStats& s) {
    for (FaceId f = begin; f < end; ++f) tally_face(s, face_bits(edit, f), 1);
}

void count_vertices(const Mesh& edit, VertexId begin, VertexId end, MeshStats& s) {
    for (VertexId v = begin; v < end; ++v) tally_vertex(s, vertex_bits(edit, v), 1);
}

void count_edges(const Mesh& edit, EdgeId begin, EdgeId end, MeshStats& s) {
    for (EdgeId e = begin; e < end; ++e) tally_edge(s, edge_bits(edit, e), 1);
}

// One of the loops above over [0, n), on the pool for a large mesh:
// integer sums, so the same counts in any order.
template <class Count>
MeshStats counted(std::uint32_t n, bool parallel, Count count) {
    // This is also the starting value of each range the pool splits off, so its counters must be
    // zero or they would be added more than once.
    MeshStats s;
    if (!parallel) {
        count(0, n, s);
        return s;
    }
    return tbb::parallel_reduce(
        tbb::blocked_range<std::uint32_t>(0, n, 4096), s,
        [&](const tbb::blocked_range<std::uint32_t>& r, MeshStats part) {
            count(r.begin(), r.end(), part);
            return part;
        },
        [](const MeshStats& a, const MeshStats& b) { return sum(a, b); });
}

// Each of the three passes fills only the counters of its own element kind, so summing the results
// mixes nothing. The bits are worked out and dropped, not stored as count_cage does.
MeshStats edit_stats(const Mesh& edit) {
    const Topology& t = edit.topology;
    const bool parallel = t.face_count() >= kParallelFaces;
    const MeshStats faces =
        counted(t.face_count(), parallel, [&](FaceId b, FaceId e, MeshStats& p) { count_faces(edit, b, e, p); });
    const MeshStats vertices = counted(t.vertex_count(), parallel,
                                       [&](VertexId b, VertexId e, MeshStats& p) { count_vertices(edit, b, e, p); });
    const MeshStats edges =
        counted(t.edge_count(), parallel, [&](EdgeId b, EdgeId e, MeshStats& p) { count_edges(edit, b, e, p); });
    MeshStats s = sum(sum(faces, vertices), edges);
    // Set last because sum does not carry them. They are the topology's full counts, hidden
    // elements included.
    s.vertices = t.vertex_count();
    s.edges = t.edge_count();
    s.faces = t.face_count();
    return s;
}

}  // namespace

// Stores the bits of every element, so that recount_cage can later take out exactly what each one
// added.
void count_cage(const Mesh& edit, CageCensus& census) {
    const Topology& t = edit.topology;
    const base::Execution pass = base::resolve(base::Execution::Automatic, t.face_count() >= kParallelFaces);
    census.vertices.resize(t.vertex_count());
    census.edges.resize(t.edge_count());
    census.faces.resize(t.face_count());
    base::for_each_index(pass, t.vertex_count(), VertexId{4096},
                         [&](VertexId v) { census.vertices[v] = vertex_bits(edit, v); });
    base::for_each_index(pass, t.edge_count(), EdgeId{4096}, [&](EdgeId e) { census.edges[e] = edge_bits(edit, e); });
    base::for_each_index(pass, t.face_count(), FaceId{4096}, [&](FaceId f) { census.faces[f] = face_bits(edit, f); });
    // The figures from the bits, as edit_stats counts them.
    const bool parallel = pass == base::Execution::Parallel;
    // The mesh is not walked again here: the tallies read only the stored bytes, which must all be
    // written by now.
    const auto sum_bits = [&](const std::vector<std::uint8_t>& bits, auto tally) {
        return counted(static_cast<std::uint32_t>(bits.size()), parallel,
                       [&](std::uint32_t b, std::uint32_t e, MeshStats& p) {
                           for (std::uint32_t i = b; i < e; ++i) tally(p, bits[i], 1);
                       });
    };
    MeshStats s = sum(sum(sum_bits(census.faces, tally_face), sum_bits(census.vertices, tally_vertex)),
                      sum_bits(census.edges, tally_edge));
    s.vertices = t.vertex_count();
    s.edges = t.edge_count();
    s.faces = t.face_count();
    census.stats = s;
}

// The runs must name each element whose own flags or links changed. Neighbours are found from the
// present loops, so an edge or vertex that a face no longer touches is reached only if the runs
// cover it. On false the census is untouched.
bool recount_cage(const Mesh& edit, const RewrittenSlots& edited, CageCensus& census) {
    const Topology& t = edit.topology;
    const auto holds_added = runs_hold_added;
    // A census without faces is refused too, whether it was never filled or came from a mesh with
    // no faces.
    if (edited.whole || census.faces.empty() ||
        !holds_added(edited.vertices, census.vertices.size(), t.vertex_count()) ||
        !holds_added(edited.edges, census.edges.size(), t.edge_count()) ||
        !holds_added(edited.faces, census.faces.size(), t.face_count()))
        return false;
    // A vertex counts its rotation's faces, an edge its two faces: the
    // loops of the written faces reach the vertices and edges whose figures
    // a face's size or flags change.
    std::vector<VertexId> vertices;
    std::vector<EdgeId> edges;
    std::vector<FaceId> faces;
    for (const SlotRun& r : edited.vertices)
        for (VertexId v = r.first; v < r.first + r.count; ++v) vertices.push_back(v);
    for (const SlotRun& r : edited.edges) {
        // An edge's faces decide whether its end vertices are visible, so both ends are counted
        // again with it.
        for (EdgeId e = r.first; e < r.first + r.count; ++e) {
            edges.push_back(e);
            for (const HalfEdgeId h : {2 * e, 2 * e + 1})
                if (t.hcon[h].vertex < t.vertex_count()) vertices.push_back(t.hcon[h].vertex);
        }
    }
    for (const SlotRun& r : edited.faces) {
        for (FaceId f = r.first; f < r.first + r.count; ++f) {
            faces.push_back(f);
            // Hiding one quad, for example, queues its four edges and four corners, since each may
            // have lost its last visible face.
            FaceLoopWalk loop(t, t.fcon[f]);
            while (const auto h = loop.next()) {
                if (!t.is_halfedge(*h)) break;
                edges.push_back(edge_of(*h));
                if (t.hcon[*h].vertex < t.vertex_count()) vertices.push_back(t.hcon[*h].vertex);
            }
        }
    }
    // Neighbouring faces queue their shared edges and corners twice. A repeat would cancel out in
    // the totals, but dropping it saves walking round the same vertex again.
    base::sort_unique(vertices);
    base::sort_unique(edges);
    base::sort_unique(faces);
    // Zero bits count nothing, so taking away the old bits of an added element changes no figure.
    census.vertices.resize(t.vertex_count(), 0);
    census.edges.resize(t.edge_count(), 0);
    census.faces.resize(t.face_count(), 0);
    MeshStats& s = census.stats;
    // The new bits come from the mesh and not from other census entries, so the order of these
    // three loops does not matter.
    for (const VertexId v : vertices) {
        tally_vertex(s, census.vertices[v], -1);
        census.vertices[v] = vertex_bits(edit, v);
        tally_vertex(s, census.vertices[v], 1);
    }
    for (const EdgeId e : edges) {
        tally_edge(s, census.edges[e], -1);
        census.edges[e] = edge_bits(edit, e);
        tally_edge(s, census.edges[e], 1);
    }
    for (const FaceId f : faces) {
        tally_face(s, census.faces[f], -1);
        census.faces[f] = face_bits(edit, f);
        tally_face(s, census.faces[f], 1);
    }
    // Taken from the topology afresh, as the tallies never touch these three.
    s.vertices = t.vertex_count();
    s.edges = t.edge_count();
    s.faces = t.face_count();
    return true;
}

// The edit figures are only as current as the last count_cage or successful recount_cage; the
// preview's triangles are still counted face by face.
MeshStats compute_mesh_stats(const CageCensus& edit, const Mesh& preview) { return with_preview(edit.stats, preview); }

// Reads neither mesh, so its cost does not grow with them; both censuses must be up to date
// beforehand.
MeshStats compute_mesh_stats(const CageCensus& edit, const PreviewCensus& preview) {
    return with_preview(edit.stats, preview);
}

}  // namespace tv::editmesh
