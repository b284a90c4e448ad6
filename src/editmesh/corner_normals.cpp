// Smooth corner normals with hard edges.
//
// Around each vertex the corners fall into fans separated by sharp edges and
// boundary gaps; every corner of a fan gets the normalised sum of the fan's
// face normals (unweighted), stored octahedrally (Meyer et al., "On
// Floating-Point Normal Vectors", EGSR 2010). Each vertex writes only the
// corners that end at it, so vertices are processed in parallel and the
// result does not depend on the thread count.

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "base/index_loop.h"
#include "base/small_vector.h"
#include "editmesh/mesh.h"
#include "editmesh/moved_vertices.h"
#include "editmesh/octahedral.h"

namespace tv::editmesh {

namespace {

constexpr std::uint32_t kParallelVertexCount = 4096;

// The half-edges entering v in rotation order c -> twin(next(c)) from the
// twin of its handle; crossing from ring[i] to ring[i + 1] passes the edge
// of next(ring[i]). False for a damaged rotation.
bool entering_ring(const Topology& t, VertexId v, SmallVector<HalfEdgeId, 16>& ring) {
    const HalfEdgeId handle = t.vcon[v];
    if (!t.is_halfedge(handle)) return false;
    const HalfEdgeId start = twin(handle);
    HalfEdgeId c = start;
    for (std::uint32_t steps = 0; steps <= t.halfedge_count(); ++steps) {
        if (!t.is_halfedge(c) || t.hcon[c].vertex != v) return false;
        ring.push_back(c);
        const HalfEdgeId next = t.hcon[c].next;
        if (!t.is_halfedge(next)) return false;
        c = twin(next);
        if (c == start) return true;
    }
    return false;
}

// The face normals of every face, by id.
struct AllFaceNormals {
    const std::vector<Vec3>& normals;
    std::size_t size() const { return normals.size(); }
    Vec3 operator[](FaceId f) const { return normals[f]; }
};

// The face normals of some faces, sorted by face id; the others are never
// asked for.
struct SomeFaceNormals {
    const std::vector<std::pair<FaceId, Vec3>>& normals;
    FaceId face_count;
    std::size_t size() const { return face_count; }
    Vec3 operator[](FaceId f) const {
        const auto it = std::lower_bound(normals.begin(), normals.end(), f,
                                         [](const std::pair<FaceId, Vec3>& entry, FaceId id) { return entry.first < id; });
        return it != normals.end() && it->first == f ? it->second : Vec3{};
    }
};

template <class FaceNormals>
struct FanContext {
    const Mesh& mesh;
    FaceNormals face_normals;
    std::vector<Vec2>& out;

    bool has_face(HalfEdgeId h) const {
        const auto& t = mesh.topology;
        return t.hcon[h].face != kNone && t.hcon[h].face < face_normals.size();
    }
    bool is_sharp(EdgeId e) const { return e < mesh.edata.flags.size() && (mesh.edata.flags[e] & kEdgeSharp) != 0; }

    void flush(std::span<const HalfEdgeId> fan, Vec3 sum) const {
        const float s = dot(sum, sum);
        if (!(s > 0.0f)) return;  // keeps the old value
        const float length = std::sqrt(s);
        const Vec2 encoded = encode_octahedral_normal(Vec3{sum.x / length, sum.y / length, sum.z / length});
        for (const HalfEdgeId h : fan) out[h] = encoded;
    }

    // Returns how many half-edges the rotation around v reached, 0 when it
    // is damaged.
    std::uint32_t vertex(VertexId v) const {
        const Topology& t = mesh.topology;
        SmallVector<HalfEdgeId, 16> ring;
        if (!entering_ring(t, v, ring)) return 0;
        const std::size_t n = ring.size();
        const auto breaks_after = [&](std::size_t i) {
            const HalfEdgeId a = ring[i];
            const HalfEdgeId b = ring[(i + 1) % n];
            return !has_face(a) || !has_face(b) || is_sharp(edge_of(t.hcon[a].next));
        };
        std::size_t first = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (breaks_after(i)) {
                first = i;
                break;
            }
        }
        SmallVector<HalfEdgeId, 16> fan;
        Vec3 sum;
        if (first == n) {  // one closed fan
            for (const HalfEdgeId h : ring) sum = sum + face_normals[t.hcon[h].face];
            flush(ring.span(), sum);
            return static_cast<std::uint32_t>(n);
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const std::size_t i = (first + k) % n;
            const HalfEdgeId h = ring[i];
            if (has_face(h)) {
                fan.push_back(h);
                sum = sum + face_normals[t.hcon[h].face];
            }
            if (breaks_after(i)) {
                flush(fan.span(), sum);
                fan.clear();
                sum = Vec3{};
            }
        }
        return static_cast<std::uint32_t>(n);
    }
};

// Whether the rotation sizes `reached` (one per vertex) are the entering
// counts. Rotations visit half-edges entering their own vertex without
// repeats, so they are disjoint and each is at most its vertex's count; a
// total of every half-edge leaves no room for one that misses any.
bool rotations_reach_every_halfedge(const Topology& t, std::span<const std::uint32_t> reached) {
    const auto total = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, reached.size(), std::size_t{1} << 16), std::uint64_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
            for (std::size_t v = range.begin(); v != range.end(); ++v) sum += reached[v];
            return sum;
        },
        std::plus<>());
    return total == t.halfedge_count();
}

}  // namespace

void Mesh::compute_corner_normals() {
    std::vector<Vec3> face_normals;
    compute_corner_normals(face_normals, nullptr);
}

void Mesh::compute_corner_normals(std::vector<Vec3>& face_normals, std::vector<std::uint32_t>* entering_counts) {
    const FaceId face_total = face_count();
    const VertexId vertex_total = vertex_count();
    const base::Execution pass = base::resolve(base::Execution::Automatic, vertex_total >= kParallelVertexCount);
    // Each face writes its own normal, so the pool gives the serial bits.
    // Faces without a normal read zero, whatever the scratch held.
    face_normals.resize(face_total);
    base::for_each_index(pass, face_total, FaceId{1024}, [&](FaceId f) {
        const auto n = face_normal(f);
        face_normals[f] = n ? *n : Vec3{};
    });
    if (hdata.normal.size() < halfedge_count()) hdata.normal.resize(halfedge_count());
    note_normals_change();
    const FanContext<AllFaceNormals> context{*this, {face_normals}, hdata.normal};
    if (entering_counts == nullptr) {
        base::for_each_index(pass, vertex_total, VertexId{1024}, [&](VertexId v) { context.vertex(v); });
        return;
    }
    std::vector<std::uint32_t>& counts = *entering_counts;
    counts.resize(vertex_total);
    base::for_each_index(pass, vertex_total, VertexId{1024}, [&](VertexId v) { counts[v] = context.vertex(v); });
    if (!rotations_reach_every_halfedge(topology, counts)) count_entering_halfedges(topology, counts);
}

void Mesh::compute_corner_normals_at(std::span<const VertexId> vertices, std::vector<std::uint32_t>* entering_counts) {
    const Topology& t = topology;
    // The faces that the fans of `vertices` read: those of the half-edges
    // entering each vertex.
    std::vector<std::pair<FaceId, Vec3>> face_normals;
    SmallVector<HalfEdgeId, 16> ring;
    for (const VertexId v : vertices) {
        ring.clear();
        if (v >= vertex_count() || !entering_ring(t, v, ring)) continue;
        for (const HalfEdgeId corner : ring)
            if (t.hcon[corner].face < face_count()) face_normals.emplace_back(t.hcon[corner].face, Vec3{});
    }
    std::sort(face_normals.begin(), face_normals.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    face_normals.erase(std::unique(face_normals.begin(), face_normals.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       face_normals.end());
    for (auto& [f, normal] : face_normals)
        if (const auto n = face_normal(f)) normal = *n;
    if (hdata.normal.size() < halfedge_count()) hdata.normal.resize(halfedge_count());
    note_normals_change();
    const FanContext<SomeFaceNormals> context{*this, {face_normals, face_count()}, hdata.normal};
    for (const VertexId v : vertices) {
        if (v >= vertex_count()) continue;
        const std::uint32_t reached = context.vertex(v);
        if (entering_counts != nullptr && v < entering_counts->size()) (*entering_counts)[v] = reached;
    }
}

}  // namespace tv::editmesh
