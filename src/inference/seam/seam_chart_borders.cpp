// Chart borders straightened by flipping teeth (seam_chart_borders.h).

#include "inference/seam/seam_chart_borders.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editmesh/circulators.h"
#include "inference/seam/seam_face_geometry.h"

namespace tv::inference::seam {
namespace {

using editmesh::kNone;

// Sweeps over the faces at most: each flip shortens the border, so a few
// sweeps clear a stair-step without eating into a chart further than that.
constexpr int kSweeps = 4;
// How much cheaper a border is along a crease, per unit of 1 - cos of the
// faces' turn: a convex crease (a sharp edge) and, more so, a concave one.
constexpr double kConvexCreaseDiscount = 2.0;
constexpr double kConcaveCreaseDiscount = 6.0;
// A corner the flip takes inside a chart may hold at most this angle defect
// (radians): a tooth's corner on a smooth surface holds next to none, a
// box's corner pi / 2, which would leave the chart a corner to flatten.
constexpr double kMaxDefectTaken = 0.2;

double length(base::Vec3 v) { return std::sqrt(double(base::dot(v, v))); }

base::Vec3 face_centre(const SeamMesh& mesh, std::uint32_t f) {
    base::Vec3 sum{0, 0, 0};
    float corners = 0.0f;
    editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
        sum = sum + mesh.positions[mesh.topology.hcon[h].vertex];
        corners += 1.0f;
    });
    return corners > 0.0f ? sum * (1.0f / corners) : sum;
}

// Per edge, what a border along it costs: its length over one plus the
// crease discount.
std::vector<double> border_costs(const SeamMesh& mesh) {
    const auto& hcon = mesh.topology.hcon;
    const std::uint32_t faces = mesh.topology.face_count();
    std::vector<base::Vec3> normal(faces), centre(faces);
    for (std::uint32_t f = 0; f < faces; ++f) {
        const internal::Dvec n = internal::face_normal(mesh, f);
        normal[f] = {float(n[0]), float(n[1]), float(n[2])};
        centre[f] = face_centre(mesh, f);
    }
    std::vector<double> cost(mesh.edges.size(), 0.0);
    for (std::uint32_t e = 0; e < cost.size(); ++e) {
        const base::Vec3 a = mesh.positions[hcon[2 * e].vertex], b = mesh.positions[hcon[2 * e + 1].vertex];
        cost[e] = length(a - b);
        const std::uint32_t f = hcon[2 * e].face, g = hcon[2 * e + 1].face;
        if (f == kNone || g == kNone) continue;
        const double turn = 1.0 - std::clamp(double(base::dot(normal[f], normal[g])), -1.0, 1.0);
        // Concave: each face's centre lies above the other's plane.
        const bool concave = base::dot(normal[f], centre[g] - a) > 0.0f;
        cost[e] /= 1.0 + turn * (concave ? kConcaveCreaseDiscount : kConvexCreaseDiscount);
    }
    return cost;
}

// Per vertex, |2 pi - its corner angles| (only meant for vertices off the
// piece's border).
std::vector<double> angle_defects(const SeamMesh& mesh) {
    std::vector<double> sum(mesh.positions.size(), 0.0);
    for (std::uint32_t f = 0; f < mesh.topology.face_count(); ++f) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t v = mesh.topology.hcon[h].vertex;
            if (v < sum.size()) sum[v] += internal::corner_angle(mesh, h);
        });
    }
    for (double& s : sum) s = std::abs(2.0 * std::numbers::pi - s);
    return sum;
}

// Per vertex, the faces round it.
std::vector<std::vector<std::uint32_t>> vertex_faces(const SeamMesh& mesh) {
    std::vector<std::vector<std::uint32_t>> out(mesh.positions.size());
    for (std::uint32_t f = 0; f < mesh.topology.face_count(); ++f) {
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t v = mesh.topology.hcon[h].vertex;
            if (v < out.size()) out[v].push_back(f);
        });
    }
    return out;
}

struct Borders {
    const SeamMesh& mesh;
    std::vector<double> cost;
    std::vector<std::vector<std::uint32_t>> around;
    std::vector<double> defect;
    std::vector<std::uint32_t> size;  // faces per chart

    // The chart f's teeth go to, or kNone: every edge of f but one borders
    // that one chart, f's corners between those edges have no face of
    // another chart round them, and the one edge costs less as a border.
    std::uint32_t flip_to(const ChartLabels& labels, std::uint32_t f) const {
        const auto& hcon = mesh.topology.hcon;
        const std::uint32_t own = labels[f];
        std::uint32_t other = kNone, inner_edge = kNone, steps = 0;
        double outer_cost = 0.0;
        bool ok = true;
        editmesh::for_each_face_halfedge_checked(mesh.topology, f, [&](std::uint32_t h) {
            const std::uint32_t e = h >> 1, g = hcon[h ^ 1u].face;
            ++steps;
            if (!ok || g == kNone || mesh.edges[e].seam_mark) {
                ok = false;
                return;
            }
            if (labels[g] == own) {
                ok = ok && inner_edge == kNone;
                inner_edge = h;
                return;
            }
            ok = ok && (other == kNone || other == labels[g]);
            other = labels[g];
            outer_cost += cost[e];
        });
        if (!ok || inner_edge == kNone || other == kNone || steps < 3 || size[own] < 2) return kNone;
        if (!(cost[inner_edge >> 1] < outer_cost)) return kNone;
        // The corners away from the inner edge: surrounded by `other`, and
        // flat enough to go inside it.
        for (std::uint32_t h = hcon[inner_edge].next; h != hcon[inner_edge].prev; h = hcon[h].next) {
            if (defect[hcon[h].vertex] > kMaxDefectTaken) return kNone;
            for (const std::uint32_t g : around[hcon[h].vertex])
                if (g != f && labels[g] != other) return kNone;
        }
        return other;
    }
};

}  // namespace

ChartLabels straighten_chart_borders(const SeamMesh& mesh, ChartLabels labels) {
    const std::uint32_t faces = mesh.topology.face_count();
    if (labels.size() != faces || faces == 0) return labels;
    Borders borders{mesh, border_costs(mesh), vertex_faces(mesh), angle_defects(mesh), {}};
    borders.size.assign(*std::max_element(labels.begin(), labels.end()) + 1, 0);
    for (const std::uint32_t l : labels) ++borders.size[l];
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        bool flipped = false;
        for (std::uint32_t f = 0; f < faces; ++f) {
            const std::uint32_t to = borders.flip_to(labels, f);
            if (to == kNone) continue;
            --borders.size[labels[f]];
            ++borders.size[to];
            labels[f] = to;
            flipped = true;
        }
        if (!flipped) break;
    }
    return labels;
}

}  // namespace tv::inference::seam
