// Smooth corner normals with hard edges.
//
// Around each vertex the corners fall into fans separated by sharp edges and
// boundary gaps; every corner of a fan gets the normalised sum of the fan's
// face normals (unweighted), stored octahedrally (Meyer et al., "On
// Floating-Point Normal Vectors", EGSR 2010). Each vertex writes only the
// corners that end at it, so vertices are processed in parallel and the
// result does not depend on the thread count.

#include <cmath>
#include <vector>

#include "base/index_loop.h"
#include "base/small_vector.h"
#include "editmesh/mesh.h"
#include "editmesh/octahedral.h"

namespace tv::editmesh {

namespace {

constexpr std::uint32_t kParallelVertexCount = 4096;

struct FanContext {
    const Mesh& mesh;
    const std::vector<Vec3>& face_normals;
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

    void vertex(VertexId v) const {
        const Topology& t = mesh.topology;
        const HalfEdgeId handle = t.vcon[v];
        if (!t.is_halfedge(handle)) return;
        // Incoming half-edges in rotation order c -> twin(next(c)); crossing
        // from ring[i] to ring[i + 1] passes the edge of next(ring[i]).
        SmallVector<HalfEdgeId, 16> ring;
        const HalfEdgeId start = twin(handle);
        HalfEdgeId c = start;
        for (std::uint32_t steps = 0; steps <= t.halfedge_count(); ++steps) {
            if (!t.is_halfedge(c) || t.hcon[c].vertex != v) return;  // damaged rotation
            ring.push_back(c);
            const HalfEdgeId next = t.hcon[c].next;
            if (!t.is_halfedge(next)) return;
            c = twin(next);
            if (c == start) break;
        }
        if (c != start) return;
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
            return;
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
    }
};

}  // namespace

void Mesh::compute_corner_normals() {
    const FaceId face_total = face_count();
    std::vector<Vec3> face_normals(face_total);
    for (FaceId f = 0; f < face_total; ++f) {
        if (const auto n = face_normal(f)) face_normals[f] = *n;
    }
    if (hdata.normal.size() < halfedge_count()) hdata.normal.resize(halfedge_count());
    note_normals_change();
    const FanContext context{*this, face_normals, hdata.normal};
    const VertexId vertex_total = vertex_count();
    const base::Execution pass = base::resolve(base::Execution::Automatic, vertex_total >= kParallelVertexCount);
    base::for_each_index(pass, vertex_total, VertexId{1024}, [&](VertexId v) { context.vertex(v); });
}

}  // namespace tv::editmesh
