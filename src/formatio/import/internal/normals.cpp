// Normals for meshes that come without: each face's normal is the
// normalised sum of its fan's cross products (Newell-like, exact for planar
// polygons), each vertex's the normalised sum of the unit normals of the
// faces around it.

#include "formatio/import/internal/normals.h"

#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/normalize.h"

namespace tv::formatio::internal {
namespace {

using base::Vec3;

// Calls `each(i)` for every i below `count` on the thread pool.
template <class Each>
void parallel_each(std::size_t count, Each&& each) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) each(i);
    });
}

}  // namespace

std::vector<Vec3> generate_normals(const MeshArrays& mesh) {
    const std::size_t face_count = mesh.face_sizes.size();
    std::vector<std::size_t> face_begin(face_count);
    std::size_t begin = 0;
    for (std::size_t f = 0; f < face_count; ++f) {
        face_begin[f] = begin;
        begin += mesh.face_sizes[f];
    }
    // Face normals, vertex normalisation and corners are independent per
    // element and run on the pool; the sums per vertex stay one pass in
    // face order, so every sum adds the same values in the same order.
    std::vector<Vec3> face_normals(face_count);
    parallel_each(face_count, [&](std::size_t f) {
        const std::size_t first = face_begin[f];
        const Vec3 p0 = mesh.positions[mesh.indices[first]];
        Vec3 sum{};
        for (std::size_t k = 1; k + 1 < mesh.face_sizes[f]; ++k)
            sum = sum + base::cross(mesh.positions[mesh.indices[first + k]] - p0,
                                    mesh.positions[mesh.indices[first + k + 1]] - p0);
        face_normals[f] = base::normalize_or_zero(sum);
    });
    std::vector<Vec3> vertex_normals(mesh.positions.size());
    for (std::size_t f = 0; f < face_count; ++f)
        for (std::size_t k = 0; k < mesh.face_sizes[f]; ++k) {
            Vec3& n = vertex_normals[mesh.indices[face_begin[f] + k]];
            n = n + face_normals[f];
        }
    parallel_each(vertex_normals.size(),
                  [&](std::size_t v) { vertex_normals[v] = base::normalize_or_zero(vertex_normals[v]); });
    std::vector<Vec3> corner_normals(mesh.indices.size());
    parallel_each(face_count, [&](std::size_t f) {
        for (std::size_t k = 0; k < mesh.face_sizes[f]; ++k) {
            const std::size_t corner = face_begin[f] + k;
            const Vec3 n = vertex_normals[mesh.indices[corner]];
            corner_normals[corner] = base::dot(n, n) > 1.1920929e-7f ? n : face_normals[f];
        }
    });
    return corner_normals;
}

}  // namespace tv::formatio::internal
