#include "support/target_shapes.h"

#include <cstdint>
#include <utility>

namespace tv::test_support {

target::TargetGeometry triangle_piece(const std::vector<target::Vec3>& corners) {
    target::TargetGeometry piece;
    std::vector<std::uint32_t> indices(corners.size());
    for (std::uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    const std::size_t triangles = corners.size() / 3;
    piece.positions = target::SharedArray<target::Vec3>(corners);
    piece.indices = target::SharedArray<std::uint32_t>(std::move(indices));
    piece.triangle_hidden = target::BitVec(triangles);
    piece.triangle_component = target::SharedArray<std::uint8_t>(std::vector<std::uint8_t>(triangles, 0));
    return piece;
}

target::Target mesh_target(std::vector<target::TargetGeometry> pieces) {
    return target::Target{target::TargetMeshPieces(std::move(pieces))};
}

target::TargetGeometry square_piece(float z, float size) {
    return triangle_piece(
        {{-size, -size, z}, {size, -size, z}, {size, size, z}, {-size, -size, z}, {size, size, z}, {-size, size, z}});
}

}  // namespace tv::test_support
