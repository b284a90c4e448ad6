/*
 * Builds the one-quad meshes, the matrices and the instances that the writer tests put into their
 * scenes.
 */
#include "fixtures.h"

namespace tv::formatio::test {

MeshArrays unit_quad(std::string name) {
    MeshArrays mesh;
    mesh.name = std::move(name);
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2, 3};
    mesh.face_sizes = {4};
    return mesh;
}

MeshArrays unit_quad_uv_normals(std::string name) {
    MeshArrays mesh = unit_quad(std::move(name));
    mesh.uvs = std::vector<base::Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // One normal for each of the four entries in indices, in step with the UVs above.
    mesh.normals = std::vector<base::Vec3>(4, base::Vec3{0, 0, 1});
    return mesh;
}

std::array<float, 16> scale(float x, float y, float z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

// Matrices are stored column by column, so the offset is in elements 12 to 14 and the bottom row
// is elements 3, 7, 11 and 15.
std::array<float, 16> translate(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

SceneInstance instance(std::string name, std::uint32_t mesh, std::array<float, 16> transform) {
    SceneInstance out;
    out.name = std::move(name);
    out.mesh = mesh;
    out.transform = transform;
    return out;
}

}  // namespace tv::formatio::test
