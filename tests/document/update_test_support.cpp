#include "update_test_support.h"

#include <utility>

#include "editmesh/symmetry.h"

namespace tv::document::testing {

target::TargetGeometry triangle_piece(const std::vector<Vec3>& corners) {
    target::TargetGeometry piece;
    std::vector<std::uint32_t> indices(corners.size());
    for (std::uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    const std::size_t triangles = corners.size() / 3;
    piece.positions = target::SharedArray<Vec3>(corners);
    piece.indices = target::SharedArray<std::uint32_t>(std::move(indices));
    piece.triangle_hidden = target::BitVec(triangles);
    piece.triangle_component = target::SharedArray<std::uint8_t>(std::vector<std::uint8_t>(triangles, 0));
    return piece;
}

target::Target mesh_target(std::vector<target::TargetGeometry> pieces) {
    return target::Target{target::TargetMeshPieces(std::move(pieces))};
}

target::TargetGeometry square_piece(float z, float size) {
    return triangle_piece({{-size, -size, z}, {size, -size, z}, {size, size, z},
                           {-size, -size, z}, {size, size, z}, {-size, size, z}});
}

Object object_with(editmesh::Mesh mesh) {
    Object o;
    o.editmesh.source_mesh = std::move(mesh);
    o.editmesh.symmetry = Symmetry{};
    o.working_symmetry = Symmetry{};
    o.snap_settings.rt_symmetry = false;
    o.snap_settings.rt_target = false;
    return o;
}

}  // namespace tv::document::testing
