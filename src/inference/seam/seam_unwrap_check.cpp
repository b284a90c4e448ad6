#include "inference/seam/seam_unwrap_check.h"

#include <algorithm>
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
// A folded share below this is rounding in the solve, not a fold the user
// could see (the Unwrap action reports from the same share on).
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

}  // namespace

UnwrapCheck check_unwrap(const SeamMesh& piece, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel,
                         bool with_overlap) {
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
    std::vector<std::uint8_t> failed(islands->size(), 0);
    double area = 0.0, overlap_area = 0.0;
    for (std::size_t i = 0; i < islands->size(); ++i) {
        editmesh::PackIsland& island = (*islands)[i];
        const bool solved = static_cast<bool>(uv::unwrap_island(island, kUnwrapIterations, false, &cancel));
        // A chart can lie over itself with no triangle mirrored (a long
        // chart curling round in UV), which the action reports too.
        // One sample when the overlap is not wanted: no grid.
        const uv::ChartFolds folds =
            solved ? uv::check_chart_folds(island, with_overlap ? 256 : 1) : uv::ChartFolds{};
        failed[i] = !solved || folds.folded_share() > kFoldedShareShown;
        area += folds.area;
        overlap_area += folds.overlap_share * folds.area;
        overlaps.emplace_back(folds.overlap_share * folds.area, i);
    }
    out.unfolded = std::none_of(failed.begin(), failed.end(), [](std::uint8_t f) { return f != 0; });
    if (!with_overlap) overlap_area = 0.0;
    out.flat = out.unfolded && !(overlap_area > kOverlapShareShown * area);
    // The charts that lie over themselves most fail until the rest lie
    // within the share shown.
    std::sort(overlaps.begin(), overlaps.end(), std::greater<>());
    for (const auto& [overlap, i] : overlaps) {
        if (!(overlap_area > kOverlapShareShown * area)) break;
        failed[i] = 1;
        overlap_area -= overlap;
    }
    for (std::size_t i = 0; i < islands->size(); ++i) {
        if (!failed[i]) continue;
        for (const std::uint32_t h : (*islands)[i].corner_halfedges) {
            const std::uint32_t f = mesh->topology.hcon[h].face;
            if (f < faces) out.failed_faces[f] = 1;
        }
    }
    return out;
}

bool unwraps_without_folds(const SeamMesh& piece, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel) {
    return check_unwrap(piece, cut, cancel, false).unfolded;
}

}  // namespace tv::inference::seam
