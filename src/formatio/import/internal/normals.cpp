// Normals for meshes that come without: each face's normal is the
// normalised sum of its fan's cross products (Newell-like, exact for planar
// polygons), each vertex's the normalised sum of the unit normals of the
// faces around it.

#include "formatio/import/internal/normals.h"

#include <cmath>

#include "base/normalize.h"

namespace tv::formatio::internal {
namespace {

using base::Vec3;

}  // namespace

std::vector<Vec3> generate_normals(const MeshArrays& mesh) {
    std::vector<Vec3> face_normals;
    face_normals.reserve(mesh.face_sizes.size());
    std::vector<Vec3> vertex_normals(mesh.positions.size());
    std::size_t begin = 0;
    for (std::uint16_t size : mesh.face_sizes) {
        const Vec3 p0 = mesh.positions[mesh.indices[begin]];
        Vec3 sum{};
        for (std::size_t k = 1; k + 1 < size; ++k)
            sum = sum + base::cross(mesh.positions[mesh.indices[begin + k]] - p0,
                                    mesh.positions[mesh.indices[begin + k + 1]] - p0);
        const Vec3 unit = base::normalize_or_zero(sum);
        face_normals.push_back(unit);
        for (std::size_t k = 0; k < size; ++k)
            vertex_normals[mesh.indices[begin + k]] = vertex_normals[mesh.indices[begin + k]] + unit;
        begin += size;
    }
    for (Vec3& n : vertex_normals) n = base::normalize_or_zero(n);
    std::vector<Vec3> corner_normals;
    corner_normals.reserve(mesh.indices.size());
    begin = 0;
    for (std::size_t f = 0; f < mesh.face_sizes.size(); ++f) {
        for (std::size_t k = 0; k < mesh.face_sizes[f]; ++k) {
            const Vec3 n = vertex_normals[mesh.indices[begin + k]];
            corner_normals.push_back(base::dot(n, n) > 1.1920929e-7f ? n : face_normals[f]);
        }
        begin += mesh.face_sizes[f];
    }
    return corner_normals;
}


}  // namespace tv::formatio::internal
