// Edge, face and corner data of a subdivided level.
//
// Corner data is split linearly under both schemes: UVs are never smoothed,
// because smoothing would pull them across seams and UV borders. A corner at
// an edge point lies between the corners of its face at the edge's two ends
// (x and prev(x)), so it takes their mean; seams therefore stay sharp, each
// side interpolating only its own UVs.

#include <cstdint>
#include <vector>

#include "base/index_loop.h"
#include "editmesh/internal/fresh_arrays.h"
#include "editmesh/subdivision.h"

namespace tv::editmesh {

namespace {

constexpr std::uint32_t kParallelFaces = 4096;
constexpr std::uint32_t kGrain = 1024;

}  // namespace

void propagate_edge_flags(const Mesh& mesh, const RefinementTables& tables, Mesh& refined, base::Execution execution) {
    const std::uint32_t E = mesh.edge_count();
    std::vector<std::uint8_t>& flags = refined.edata.flags;
    flags.assign(std::size_t{2} * E + tables.corner_count(), 0);
    base::for_each_index(base::resolve(execution, E >= kParallelFaces), E, 4 * kGrain, [&](EdgeId e) {
        flags[e] = mesh.edata.flags[e];
        flags[E + e] = mesh.edata.flags[e];
    });
}

void propagate_face_data(const Mesh& mesh, const RefinementTables& tables, Mesh& refined, base::Execution execution) {
    FaceDataContainer& data = refined.fdata;
    const auto F = static_cast<std::uint32_t>(tables.face_spans.size());
    const base::Execution pass = base::resolve(execution, F >= kParallelFaces);
    internal::resize_side_by_side(pass, tables.corner_count(), data.loop_tags, data.uv_islands, data.flags);
    data.islands.clear();
    base::for_each_index(pass, F, kGrain, [&](std::uint32_t f) {
        const FaceSpan& span = tables.face_spans[f];
        for (std::uint32_t c = span.first_corner; c < span.first_corner + span.corner_count; ++c) {
            data.loop_tags[c] = mesh.fdata.loop_tags[span.face];
            data.uv_islands[c] = mesh.fdata.uv_islands[span.face];
            data.flags[c] = mesh.fdata.flags[span.face];
        }
    });
}

void propagate_halfedge_data(const Mesh& mesh, const RefinementTables& tables, Mesh& refined) {
    propagate_halfedge_data(mesh, tables, refined, base::Execution::Serial);
}

void propagate_halfedge_data(const Mesh& mesh, const RefinementTables& tables, Mesh& refined,
                             base::Execution execution) {
    const Topology& old = mesh.topology;
    const std::uint32_t E = mesh.edge_count();
    const HalfedgeDataContainer& in = mesh.hdata;
    HalfedgeDataContainer& out = refined.hdata;
    const auto F = static_cast<std::uint32_t>(tables.face_spans.size());
    const base::Execution pass = base::resolve(execution, F >= kParallelFaces);
    internal::resize_side_by_side(pass, refined.halfedge_count(), out.uvs, out.normal, out.flags);

    const auto first = [E](HalfEdgeId h) { return (h & 1u) == 0 ? h : h + 2 * E; };
    const auto second = [E](HalfEdgeId h) { return (h & 1u) == 0 ? h + 2 * E : h; };
    const auto selected = [&in](HalfEdgeId h) { return (in.flags[h] & kCornerSelected) != 0; };

    // The halves of x; returns what the corner at the edge point got, which
    // the inner corner at the same edge point repeats.
    const auto split_corner = [&](HalfEdgeId x) {
        const HalfEdgeId p = old.hcon[x].prev;
        const HalfEdgeId end = second(x);
        out.uvs[end] = in.uvs[x];
        out.normal[end] = in.normal[x];
        out.flags[end] = in.flags[x];
        const HalfEdgeId mid = first(x);
        out.uvs[mid] = in.uvs[p] * 0.5f + in.uvs[x] * 0.5f;
        out.flags[mid] = (selected(p) || selected(x)) ? kCornerSelected : 0;
        return mid;
    };

    const auto split_face = [&](const FaceSpan& span) {
        const std::uint32_t c0 = span.first_corner;
        const std::uint32_t n = span.corner_count;

        // Mean of the face's corners with weights 1 / n normalised by their
        // sum, and its selection share.
        const float w = 1.0f / static_cast<float>(n);
        float total = 0.0f;
        for (std::uint32_t k = 0; k < n; ++k) total += w;
        const float weight = total <= 1e-6f ? 0.0f : w / total;
        Vec2 mean{};
        float share = 0.0f;
        for (std::uint32_t c = c0; c < c0 + n; ++c) {
            const HalfEdgeId h = tables.corner_halfedges[c];
            mean = mean + in.uvs[h] * weight;
            if (selected(h)) share += weight;
        }
        const std::uint8_t mean_flags = share >= 0.5f ? kCornerSelected : 0;

        for (std::uint32_t c = c0; c < c0 + n; ++c) {
            const HalfEdgeId mid = split_corner(tables.corner_halfedges[c]);
            const HalfEdgeId at_edge_point = 2 * (2 * E + c) + 1;
            out.uvs[at_edge_point] = out.uvs[mid];
            out.flags[at_edge_point] = out.flags[mid];
            const HalfEdgeId at_face_point = 2 * (2 * E + c);
            out.uvs[at_face_point] = mean;
            out.flags[at_face_point] = mean_flags;
        }
    };
    base::for_each_index(pass, F, kGrain, [&](std::uint32_t f) { split_face(tables.face_spans[f]); });
    base::for_each_index(pass, old.halfedge_count(), 4 * kGrain, [&](HalfEdgeId d) {
        if (old.hcon[d].face == kNone) split_corner(d);
    });
}

}  // namespace tv::editmesh
