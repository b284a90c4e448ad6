#include "target/target_bvh.h"

namespace tv::target {

std::shared_ptr<const TargetBvh> build_target_bvh(const TargetGeometry& geometry) {
    auto result = std::make_shared<TargetBvh>();
    std::shared_ptr<const std::vector<std::uint32_t>> indices = geometry.indices.shared();
    if (geometry.triangle_hidden_count != 0) {
        const std::uint64_t triangles = geometry.triangle_count();
        auto visible = std::make_shared<std::vector<std::uint32_t>>();
        visible->reserve(3 * (triangles - std::min(triangles, geometry.triangle_hidden_count)));
        for (std::uint64_t t = 0; t < triangles; ++t) {
            if (geometry.triangle_hidden.get(t)) continue;
            result->triangles.push_back(std::uint32_t(t));
            visible->insert(visible->end(), geometry.indices.begin() + std::ptrdiff_t(3 * t),
                            geometry.indices.begin() + std::ptrdiff_t(3 * t + 3));
        }
        indices = std::move(visible);
    }
    result->bvh = editmesh::TriangleMeshBuilder::create(geometry.positions.shared(), std::move(indices)).build();
    return result;
}

void rebuild_missing_bvhs(Target& target) {
    TargetMeshPieces* pieces = target.pieces();
    if (pieces == nullptr) return;
    for (TargetGeometry& piece : *pieces) {
        if (!piece.bvh) piece.bvh = build_target_bvh(piece);
    }
}

}  // namespace tv::target
