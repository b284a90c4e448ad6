// Face loop reversal for the mirror (see internal/face_loop_reversal.h).
//
// Reversing a loop writes only its own half-edges, except for the handles of
// the vertices it passes, which the serial pass leaves to the last face in
// face order. The pool first finds, for each vertex, that last face and the
// corner in it, then reverses the loops without touching a handle, and sets
// each handle once.

#include "editmesh/internal/face_loop_reversal.h"

#include <atomic>

#include <tbb/enumerable_thread_specific.h>

#include "base/assert.h"
#include "base/index_loop.h"
#include "editmesh/internal/whole_face_loops.h"

namespace tv::editmesh::internal {
namespace {

constexpr std::uint32_t kParallelFaces = 8192;
constexpr std::uint32_t kGrain = 1024;

// Collects the loop through `start` and its corner data into `s`.
void collect_loop(const Mesh& mesh, HalfEdgeId start, LoopScratch& s) {
    const Topology& t = mesh.topology;
    const HalfedgeDataContainer& data = mesh.hdata;
    s.loop.clear();
    HalfEdgeId h = start;
    do {
        s.loop.push_back(h);
        h = t.hcon[h].next;
        TV_ASSERT(s.loop.size() <= t.halfedge_count());
    } while (h != start);
    const std::size_t k = s.loop.size();
    s.vertices.resize(k);
    s.uvs.resize(k);
    s.normals.resize(k);
    s.flags.resize(k);
    for (std::size_t j = 0; j < k; ++j) {
        s.vertices[j] = t.hcon[s.loop[j]].vertex;
        s.uvs[j] = data.uvs[s.loop[j]];
        s.normals[j] = data.normal[s.loop[j]];
        s.flags[j] = data.flags[s.loop[j]];
    }
}

// Rewrites the collected loop reversed; the handles only when asked.
void write_reversed(Mesh& mesh, const LoopScratch& s, bool set_handles) {
    Topology& t = mesh.topology;
    HalfedgeDataContainer& data = mesh.hdata;
    const std::size_t k = s.loop.size();
    for (std::size_t j = 0; j < k; ++j) {
        const std::size_t before = (j + k - 1) % k;
        const HalfEdgeId hj = s.loop[j];
        HalfEdge& r = t.hcon[hj];
        r.next = s.loop[before];
        r.prev = s.loop[(j + 1) % k];
        r.vertex = s.vertices[before];
        data.uvs[hj] = s.uvs[before];
        data.normal[hj] = s.normals[before];
        data.flags[hj] = s.flags[before];
        if (set_handles) t.vcon[s.vertices[j]] = hj;
    }
}

// The corner (face, position in its loop from the face's handle) as one
// number that grows in the serial pass's order; 0 for none.
std::uint64_t corner_key(FaceId f, std::uint32_t j) { return ((std::uint64_t{f} << 32) | j) + 1; }

void raise_to(std::atomic<std::uint64_t>& slot, std::uint64_t key) {
    std::uint64_t seen = slot.load(std::memory_order_relaxed);
    while (seen < key && !slot.compare_exchange_weak(seen, key, std::memory_order_relaxed)) {
    }
}

void reverse_in_parallel(Mesh& mesh) {
    Topology& t = mesh.topology;
    const std::uint32_t faces = t.face_count();
    const std::uint32_t vertices = t.vertex_count();
    // Which corner of which face last passes each vertex.
    std::vector<std::atomic<std::uint64_t>> last(vertices);
    base::for_each_index(base::Execution::Parallel, vertices, 4 * kGrain,
                         [&](VertexId v) { last[v].store(0, std::memory_order_relaxed); });
    const auto each_corner = [&](FaceId f, const auto& visit) {
        const HalfEdgeId start = t.fcon[f];
        HalfEdgeId h = start;
        std::uint32_t j = 0;
        do {
            visit(h, t.hcon[h].vertex, j++);
            h = t.hcon[h].next;
        } while (h != start);
    };
    base::for_each_index(base::Execution::Parallel, faces, kGrain, [&](FaceId f) {
        each_corner(f, [&](HalfEdgeId, VertexId v, std::uint32_t j) { raise_to(last[v], corner_key(f, j)); });
    });
    std::vector<HalfEdgeId> handle(vertices, kNone);
    base::for_each_index(base::Execution::Parallel, faces, kGrain, [&](FaceId f) {
        each_corner(f, [&](HalfEdgeId h, VertexId v, std::uint32_t j) {
            if (last[v].load(std::memory_order_relaxed) == corner_key(f, j)) handle[v] = h;
        });
    });
    tbb::enumerable_thread_specific<LoopScratch> scratch;
    base::for_each_index(base::Execution::Parallel, faces, kGrain, [&](FaceId f) {
        LoopScratch& s = scratch.local();
        collect_loop(mesh, t.fcon[f], s);
        write_reversed(mesh, s, false);
    });
    base::for_each_index(base::Execution::Parallel, vertices, 4 * kGrain, [&](VertexId v) {
        if (handle[v] != kNone) t.vcon[v] = handle[v];
    });
}

}  // namespace

void reverse_loop(Mesh& mesh, HalfEdgeId start, LoopScratch& scratch) {
    collect_loop(mesh, start, scratch);
    write_reversed(mesh, scratch, true);
}

void reverse_face_loops(Mesh& mesh, base::Execution execution) {
    const Topology& t = mesh.topology;
    const base::Execution pass = base::resolve(execution, t.face_count() >= kParallelFaces);
    if (pass == base::Execution::Parallel && face_loops_are_whole(t)) return reverse_in_parallel(mesh);
    LoopScratch scratch;
    for (FaceId f = 0; f < t.face_count(); ++f) reverse_loop(mesh, t.fcon[f], scratch);
}

}  // namespace tv::editmesh::internal
