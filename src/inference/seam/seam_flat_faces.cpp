// Charts the unwrap refuses for their flat faces, split where those faces
// join them (seam_charts.h).
#include <algorithm>
#include <array>
#include <vector>

#include "editmesh/circulators.h"
#include "inference/seam/seam_charts.h"
#include "inference/seam/seam_face_geometry.h"
#include "base/vec_length.h"
#include "uv/flat_triangle.h"

namespace tv::inference::seam {
namespace {

std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

std::vector<std::uint32_t> face_vertices(const SeamMesh& mesh, std::uint32_t f) {
    std::vector<std::uint32_t> out;
    editmesh::for_each_face_halfedge_checked(mesh.topology, f,
                                             [&](std::uint32_t h) { out.push_back(mesh.topology.hcon[h].vertex); });
    return out;
}

}  // namespace

namespace internal {

bool is_flat_face(const SeamMesh& mesh, std::uint32_t f) {
    const std::vector<std::uint32_t> v = face_vertices(mesh, f);
    for (std::size_t k = 1; k + 1 < v.size(); ++k)
        if (!uv::is_flat_triangle(mesh.positions[v[0]], mesh.positions[v[k]], mesh.positions[v[k + 1]])) return false;
    return v.size() >= 3;
}

}  // namespace internal

using internal::is_flat_face;

ChartLabels split_at_flat_faces(const SeamMesh& mesh, const ChartLabels& labels, std::vector<std::uint8_t>& refused) {
    const std::uint32_t faces = mesh.topology.face_count();
    if (refused.size() != faces || std::find(refused.begin(), refused.end(), 1) == refused.end()) return labels;
    const auto& hcon = mesh.topology.hcon;
    std::vector<std::uint8_t> flat(faces, 0);
    for (std::uint32_t f = 0; f < faces; ++f) flat[f] = is_flat_face(mesh, f);
    const auto across = [&](std::uint32_t e) {
        const std::uint32_t f = hcon[2 * e].face, g = hcon[2 * e + 1].face;
        return std::pair{f, g};
    };
    // Faces stay joined across the edges inside their chart, except in a
    // refused chart, where only faces that are not flat join.
    std::vector<std::uint32_t> parent(faces);
    for (std::uint32_t f = 0; f < faces; ++f) parent[f] = f;
    for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
        const auto [f, g] = across(e);
        if (f == kNone || g == kNone || labels[f] != labels[g]) continue;
        if (refused[f] && (flat[f] || flat[g])) continue;
        parent[root_of(parent, f)] = root_of(parent, g);
    }
    // A flat face of a refused chart joins the part across its longest
    // edge to a face that is not flat, its own chart's first: the unwrap
    // lays its far corner on that edge when no other face holds it. Flat
    // faces with no such edge make strips of their own.
    std::vector<std::uint8_t> strip(faces, 0);
    std::vector<std::uint32_t> joined(faces, kNone);
    for (std::uint32_t f = 0; f < faces; ++f) {
        if (!refused[f] || !flat[f]) continue;
        double own_length = 0.0, other_length = 0.0;
        std::uint32_t own = kNone, other = kNone;
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t g = hcon[h ^ 1u].face;
            if (g == kNone || flat[g] || mesh.edges[h / 2].seam_mark) return;
            const base::Vec3 a = mesh.positions[hcon[h].vertex], b = mesh.positions[hcon[h ^ 1u].vertex];
            const double length = base::vector_length(b - a);
            double& best = labels[g] == labels[f] ? own_length : other_length;
            if (length <= best) return;
            best = length;
            (labels[g] == labels[f] ? own : other) = root_of(parent, g);
        });
        joined[f] = own != kNone ? own : other;
        strip[f] = joined[f] == kNone;
    }
    for (std::uint32_t f = 0; f < faces; ++f)
        if (joined[f] != kNone) parent[f] = joined[f];
    for (std::uint32_t e = 0; e < mesh.edges.size(); ++e) {
        const auto [f, g] = across(e);
        if (f != kNone && g != kNone && strip[f] && strip[g] && labels[f] == labels[g])
            parent[root_of(parent, f)] = root_of(parent, g);
    }
    // Numbered in face order. A refused chart that split or gave faces
    // away is no longer refused: it is checked again as it now is.
    std::vector<std::uint32_t> number(faces, kNone), parts_of_chart(faces, 0);
    std::vector<std::uint8_t> changed(faces, 0);
    ChartLabels out(faces);
    std::uint32_t count = 0;
    for (std::uint32_t f = 0; f < faces; ++f) {
        const std::uint32_t r = root_of(parent, f);
        if (number[r] == kNone) {
            number[r] = count++;
            ++parts_of_chart[labels[f]];
        }
        out[f] = number[r];
        if (joined[f] != kNone && labels[joined[f]] != labels[f]) changed[labels[f]] = 1;
    }
    for (std::uint32_t f = 0; f < faces; ++f)
        if (parts_of_chart[labels[f]] > 1 || changed[labels[f]]) refused[f] = 0;
    return out;
}

}  // namespace tv::inference::seam
