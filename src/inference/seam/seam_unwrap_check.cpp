#include "inference/seam/seam_unwrap_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/uv_islands.h"
#include "uv/chart_folds.h"
#include "uv/island_solver.h"

namespace tv::inference::seam {
namespace {

constexpr std::uint64_t kUnwrapIterations = 4;  // as the Unwrap action
// A folded share below this, of a chart's UV area or of its surface, is
// rounding in the solve, not a fold the user could see (the Unwrap action
// reports from the same share of UV area on).
constexpr double kFoldedShareShown = 1e-5;
// Nor an overlap of charts with themselves below this share of the piece's
// UV area (the action reports from this share of the object's area on).
constexpr double kOverlapShareShown = 1e-3;

// The piece as an edit mesh with its seams marked: the user's and `cut`.
std::optional<editmesh::Mesh> cut_mesh(const SeamMesh& piece, std::span<const std::uint8_t> cut) {
    const auto& hcon = piece.topology.hcon;
    editmesh::Mesh mesh;
    for (const base::Vec3& p : piece.positions) mesh.add_vertex(p);
    std::vector<editmesh::VertexId> corners;
    for (std::uint32_t f = 0; f < piece.topology.face_count(); ++f) {
        corners.clear();
        const std::uint32_t first = piece.topology.fcon[f];
        std::uint32_t h = first;
        do {
            corners.push_back(hcon[h].vertex);
            h = hcon[h].next;
        } while (h != first && h < hcon.size() && corners.size() <= hcon.size());
        if (!mesh.add_face(corners)) return std::nullopt;
    }
    for (std::uint32_t e = 0; e < piece.edges.size(); ++e) {
        if (!piece.edges[e].seam_mark && !(e < cut.size() && cut[e])) continue;
        const auto edge = mesh.topology.find_edge(hcon[2 * e].vertex, hcon[2 * e + 1].vertex);
        if (!edge) return std::nullopt;
        mesh.edata.flags[*edge] |= editmesh::kEdgeSeam;
    }
    return mesh;
}

// One fan triangle of a solved island: 3D area, conformal distortion
// (capped) and the UV to 3D area ratio (signed).
struct TriangleMap {
    double area, conformal, det;
};

std::vector<TriangleMap> triangle_maps(const editmesh::PackIsland& island) {
    std::vector<TriangleMap> out;
    const auto& corners = island.corner_uv_vertices;
    const std::size_t n = island.vertex_uvs.size();
    std::size_t first = 0;
    for (const std::uint16_t size : island.face_sizes) {
        if (first + size > corners.size()) break;
        for (std::size_t k = 1; k + 1 < size; ++k) {
            const std::uint32_t a = corners[first], b = corners[first + k], c = corners[first + k + 1];
            if (a >= n || b >= n || c >= n) continue;
            const editmesh::Vec3 e1 = island.vertex_positions[b] - island.vertex_positions[a];
            const editmesh::Vec3 e2 = island.vertex_positions[c] - island.vertex_positions[a];
            // The triangle in its own plane: (0, 0), (x1, 0), (x2, y2).
            const double x1 = std::sqrt(double(e1.x) * e1.x + double(e1.y) * e1.y + double(e1.z) * e1.z);
            if (!(x1 > 0.0)) continue;
            const double x2 = (double(e2.x) * e1.x + double(e2.y) * e1.y + double(e2.z) * e1.z) / x1;
            const double y2 =
                std::sqrt(std::max(double(e2.x) * e2.x + double(e2.y) * e2.y + double(e2.z) * e2.z - x2 * x2, 0.0));
            if (!(y2 > 0.0)) continue;
            const editmesh::Vec2 ua = island.vertex_uvs[a], ub = island.vertex_uvs[b], uc = island.vertex_uvs[c];
            // Columns of the map's Jacobian.
            const double jx0 = (double(ub.x) - ua.x) / x1, jx1 = (double(ub.y) - ua.y) / x1;
            const double jy0 = (double(uc.x) - ua.x - x2 * jx0) / y2, jy1 = (double(uc.y) - ua.y - x2 * jx1) / y2;
            const double det = jx0 * jy1 - jx1 * jy0;
            const double frob = jx0 * jx0 + jx1 * jx1 + jy0 * jy0 + jy1 * jy1;
            const double root = std::sqrt(std::max(frob * frob - 4.0 * det * det, 0.0));
            const double s1 = std::sqrt(std::max(0.5 * (frob + root), 0.0));
            const double s2 = std::sqrt(std::max(0.5 * (frob - root), 0.0));
            const double ratio = det > 0.0 && s2 > 0.0 ? s1 / s2 : kDistortionCap;
            out.push_back({0.5 * x1 * y2, std::isfinite(ratio) ? std::min(ratio, kDistortionCap) : kDistortionCap,
                           std::isfinite(det) ? det : 0.0});
        }
        first += size;
    }
    return out;
}

// Area-weighted sums over one solved island, as the seam evaluation
// scripts measure: 3D area, conformal distortion, and area distortion
// (max(r, 1 / r) of the area ratio over the island's mean ratio).
struct DistortionSums {
    double area = 0.0, conformal = 0.0, area_distortion = 0.0;
};

void add_island_distortion(const std::vector<TriangleMap>& maps, DistortionSums& sums) {
    double area = 0.0, scaled = 0.0;
    for (const TriangleMap& t : maps) {
        area += t.area;
        scaled += std::abs(t.det) * t.area;
    }
    const double scale = std::max(scaled, 1e-300) / std::max(area, 1e-300);
    for (const TriangleMap& t : maps) {
        const double ratio = t.det / scale;
        const double term = ratio > 0.0 ? std::min(std::max(ratio, 1.0 / ratio), kDistortionCap) : kDistortionCap;
        sums.area += t.area;
        sums.conformal += t.area * t.conformal;
        sums.area_distortion += t.area * term;
    }
}

// The share of the island's surface (3D area) in triangles mirrored against
// most of its area or squashed flat. The fold check weighs a mirrored
// triangle by its UV area, next to none where the solve squashes it to a
// sliver, yet its texture is mirrored or smeared over all its surface.
double mirrored_surface_share(const std::vector<TriangleMap>& maps) {
    double positive = 0.0, negative = 0.0, flat = 0.0;
    for (const TriangleMap& t : maps) (t.det > 0.0 ? positive : t.det < 0.0 ? negative : flat) += t.area;
    const double total = positive + negative + flat;
    return total > 0.0 ? (std::min(positive, negative) + flat) / total : 0.0;
}

}  // namespace

UnwrapCheck check_unwrap(const SeamMesh& piece, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel,
                         bool with_overlap, double chart_distortion_bound) {
    UnwrapCheck out;
    const std::uint32_t faces = piece.topology.face_count();
    out.failed_faces.assign(faces, 1);
    const auto mesh = cut_mesh(piece, cut);
    if (!mesh) return out;
    auto islands = editmesh::UvIslands::build(*mesh, nullptr);
    if (!islands) return out;
    std::fill(out.failed_faces.begin(), out.failed_faces.end(), 0);
    // Per island: (area lying over itself, index); folded or unsolved ones
    // fail outright.
    std::vector<std::pair<double, std::size_t>> overlaps;
    std::vector<std::uint8_t> failed(islands->size(), 0), refused(islands->size(), 0);
    bool folded = false, over_bound = false;
    double area = 0.0, overlap_area = 0.0;
    DistortionSums distortion;
    for (std::size_t i = 0; i < islands->size(); ++i) {
        editmesh::PackIsland& island = (*islands)[i];
        const bool solved = static_cast<bool>(uv::unwrap_island(island, kUnwrapIterations, false, &cancel));
        // A chart can lie over itself with no triangle mirrored (a long
        // chart curling round in UV), which the action reports too.
        // One sample when the overlap is not wanted: no grid.
        const uv::ChartFolds folds =
            solved ? uv::check_chart_folds(island, with_overlap ? 256 : 1) : uv::ChartFolds{};
        const std::vector<TriangleMap> maps = solved ? triangle_maps(island) : std::vector<TriangleMap>{};
        failed[i] = !solved || folds.folded_share() > kFoldedShareShown ||
                    mirrored_surface_share(maps) > kFoldedShareShown;
        refused[i] = !solved;
        folded = folded || failed[i];
        if (solved) {
            DistortionSums own;
            add_island_distortion(maps, own);
            if (own.area > 0.0 && (own.conformal > chart_distortion_bound * own.area ||
                                   own.area_distortion > chart_distortion_bound * own.area)) {
                failed[i] = 1;
                over_bound = true;
            }
            distortion.area += own.area;
            distortion.conformal += own.conformal;
            distortion.area_distortion += own.area_distortion;
        }
        area += folds.area;
        overlap_area += folds.overlap_share * folds.area;
        overlaps.emplace_back(folds.overlap_share * folds.area, i);
    }
    if (distortion.area > 0.0) {
        out.conformal = distortion.conformal / distortion.area;
        out.area_distortion = distortion.area_distortion / distortion.area;
    }
    out.unfolded = !folded;
    if (!with_overlap) overlap_area = 0.0;
    out.within_bound = !over_bound;
    out.flat = out.unfolded && out.within_bound && !(overlap_area > kOverlapShareShown * area);
    // The charts that lie over themselves most fail until the rest lie
    // within the share shown.
    std::sort(overlaps.begin(), overlaps.end(), std::greater<>());
    for (const auto& [overlap, i] : overlaps) {
        if (!(overlap_area > kOverlapShareShown * area)) break;
        failed[i] = 1;
        overlap_area -= overlap;
    }
    out.refused_faces.assign(faces, 0);
    for (std::size_t i = 0; i < islands->size(); ++i) {
        if (!failed[i]) continue;
        for (const std::uint32_t h : (*islands)[i].corner_halfedges) {
            const std::uint32_t f = mesh->topology.hcon[h].face;
            if (f >= faces) continue;
            out.failed_faces[f] = 1;
            out.refused_faces[f] = refused[i];
        }
    }
    return out;
}

bool unwraps_without_folds(const SeamMesh& piece, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel) {
    return check_unwrap(piece, cut, cancel, false).unfolded;
}

}  // namespace tv::inference::seam
