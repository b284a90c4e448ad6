#include "inference/seam/seam_unwrap_check.h"

#include <optional>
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

bool unwraps_without_folds(const SeamMesh& piece, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel) {
    const auto mesh = cut_mesh(piece, cut);
    if (!mesh) return false;
    auto islands = editmesh::UvIslands::build(*mesh, nullptr);
    if (!islands) return false;
    for (editmesh::PackIsland& island : *islands) {
        if (!uv::unwrap_island(island, kUnwrapIterations, false, &cancel)) return false;
        // The overlap grid is not needed: one sample.
        if (uv::check_chart_folds(island, 1).folded_share() > kFoldedShareShown) return false;
    }
    return true;
}

}  // namespace tv::inference::seam
