// Normals are covectors: under a non-uniform scale they follow the inverse
// transpose of the linear part, while tangents lie in the surface and follow
// the linear part. The cofactor matrix is the inverse transpose up to the
// factor 1/det, which renormalisation removes except for its sign, so the
// cofactors are used directly and a negative determinant flips them back.

#include "formatio/import/internal/bake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/normalize.h"

namespace tv::formatio::internal {
namespace {

using base::Vec3;

struct Mat3 {
    Vec3 c0, c1, c2;  // columns
};

Vec3 apply(const Mat3& m, Vec3 v) { return m.c0 * v.x + m.c1 * v.y + m.c2 * v.z; }

// Elements per task: each element is transformed on its own, so the
// result does not depend on how the range is split.
constexpr std::size_t kBakeGrain = 16384;

template <class T, class Transform>
void transform_each(std::vector<T>& values, Transform&& transform) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), kBakeGrain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) values[i] = transform(values[i]);
                      });
}

// transform_each for a pure `transform` of arrays whose values repeat in
// runs (a flat face's normal at each of its corners): a value equal to the
// one before it, bit for bit, takes that one's result.
template <class T, class Transform>
void transform_runs(std::vector<T>& values, Transform&& transform) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), kBakeGrain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          T before{}, after{};
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              const T value = values[i];
                              if (i == range.begin() || std::memcmp(&value, &before, sizeof value) != 0) {
                                  before = value;
                                  after = transform(value);
                              }
                              values[i] = after;
                          }
                      });
}

}  // namespace

void bake_transform(MeshArrays& mesh, const Mat4& m) {
    const Mat3 linear{{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    const Vec3 translation{m[12], m[13], m[14]};
    // Most placements are the identity: the positions stay as they are
    // (transformed, a finite position would come back equal).
    if (m != kIdentity) transform_each(mesh.positions, [&](Vec3 p) { return apply(linear, p) + translation; });

    const float det = base::dot(linear.c0, base::cross(linear.c1, linear.c2));
    const float sign = det < 0.0f ? -1.0f : 1.0f;
    // Columns of the cofactor matrix: the inverse transpose times det.
    const Mat3 normal_matrix{base::cross(linear.c1, linear.c2) * sign, base::cross(linear.c2, linear.c0) * sign,
                             base::cross(linear.c0, linear.c1) * sign};
    if (mesh.normals)
        transform_runs(*mesh.normals, [&](Vec3 n) { return base::normalize_or_zero(apply(normal_matrix, n)); });
    if (mesh.tangents)
        transform_each(*mesh.tangents, [&](const target::Tangent& t) {
            const Vec3 v = base::normalize_or_zero(apply(linear, Vec3{t[0], t[1], t[2]}));
            return target::Tangent{v.x, v.y, v.z, t[3]};
        });

    if (!(det < 0.0f)) return;
    std::size_t begin = 0;
    for (std::uint16_t size : mesh.face_sizes) {
        if (size > 2) {
            auto reverse_tail = [&](auto& values) {
                std::reverse(values.begin() + begin + 1, values.begin() + begin + size);
            };
            reverse_tail(mesh.indices);
            if (mesh.uvs) reverse_tail(*mesh.uvs);
            if (mesh.normals) reverse_tail(*mesh.normals);
            if (mesh.tangents) reverse_tail(*mesh.tangents);
        }
        begin += size;
    }
}

void drop_non_finite_tangents(MeshArrays& mesh) {
    if (!mesh.tangents) return;
    for (const target::Tangent& t : *mesh.tangents)
        for (float value : t)
            if (!std::isfinite(value)) {
                mesh.tangents.reset();
                return;
            }
}

}  // namespace tv::formatio::internal
