/*
 * Builds a camera's view and projection matrices and maps between world points and pixels.
 * project_to_pixel expects the product of the two matrices, divides by w and scales to pixels. For
 * orthographic cameras ray_origin goes the other way, so its pixel scale has to stay matched to
 * project_to_pixel.
 */
#include <cmath>
#include <limits>

#include "base/normalize.h"
#include "solver/internal/vec_math.h"
#include "solver/layout.h"

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

using base::normalize_or_zero;

// Storage is column first, so the indices swap here.
float& at(Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)]; }

float aspect_of(std::int32_t width, std::int32_t height) {
    return height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
}

}  // namespace

Mat4 view_matrix(const Camera& camera) {
    Vec3 f = normalize_or_zero(camera.forward);
    Vec3 s = normalize_or_zero(base::cross(f, camera.up));
    // s and f are perpendicular unit vectors, so u needs no normalizing. A forward parallel to up
    // leaves s and u zero.
    Vec3 u = base::cross(s, f);
    Mat4 m = kIdentity4;
    // The camera looks along negative z, hence the negated f.
    const Vec3 rows[3] = {s, u, f * -1.0f};
    for (int r = 0; r < 3; ++r) {
        at(m, r, 0) = rows[r].x;
        at(m, r, 1) = rows[r].y;
        at(m, r, 2) = rows[r].z;
        at(m, r, 3) = -base::dot(rows[r], camera.position);
    }
    return m;
}

Mat4 projection_matrix(const Camera& camera, std::int32_t width, std::int32_t height) {
    float aspect = aspect_of(width, height);
    float n = camera.near_plane;
    float f = camera.far_plane;
    Mat4 m{};
    if (camera.projection_kind == 1) {
        float w = camera.projection;
        float h = w / aspect;
        at(m, 0, 0) = 2.0f / w;
        at(m, 1, 1) = 2.0f / h;
        // Depth runs from 0 at near to 1 at far: with n = 1 and f = 5, z = -5 gives 1.25 - 0.25 =
        // 1.
        at(m, 2, 2) = 1.0f / (n - f);
        at(m, 2, 3) = n / (n - f);
        at(m, 3, 3) = 1.0f;
    } else {
        // Here projection is the full vertical angle in radians; in the orthographic branch it is
        // the view width.
        float cot = 1.0f / std::tan(camera.projection * 0.5f);
        at(m, 0, 0) = cot / aspect;
        at(m, 1, 1) = cot;
        at(m, 2, 2) = f / (n - f);
        at(m, 2, 3) = n * f / (n - f);
        at(m, 3, 2) = -1.0f;
    }
    return m;
}

Vec2 project_to_pixel(Vec3 p, const Mat4& view_projection, std::int32_t width, std::int32_t height) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const base::Vec4 clip = base::transform_homogeneous(view_projection, p);
    // A w near zero has no finite pixel, so callers must expect NaN.
    if (width < 1 || height < 1 || std::fabs(clip.w) < 1e-6f) return {nan, nan};
    float w1 = static_cast<float>(std::max(width - 1, 1));
    float h1 = static_cast<float>(std::max(height - 1, 1));
    return {(1.0f + clip.x / clip.w) / 2.0f * w1, (1.0f - clip.y / clip.w) / 2.0f * h1};
}

Vec3 ray_origin(const Camera& camera, std::int32_t width, std::int32_t height, Vec2 pixel) {
    if (camera.projection_kind != 1) return camera.position;
    Vec3 f = normalize_or_zero(camera.forward);
    Vec3 right = normalize_or_zero(base::cross(f, camera.up));
    Vec3 up = normalize_or_zero(base::cross(right, f));
    // fmax ignores a NaN operand, so a NaN pixel counts as 0.
    float px = std::fmin(std::fmax(pixel.x, 0.0f), static_cast<float>(std::max(width - 1, 0)));
    float py = std::fmin(std::fmax(pixel.y, 0.0f), static_cast<float>(std::max(height - 1, 0)));
    // With width 101, pixel 0 gives -1, 50 gives 0 and 100 gives 1.
    float sx = width <= 1 ? 0.0f : 2.0f * px / static_cast<float>(std::max(width - 1, 1)) - 1.0f;
    float sy = height < 2 ? 0.0f : 1.0f - 2.0f * py / static_cast<float>(std::max(height - 1, 1));
    float size = camera.projection;
    float aspect = aspect_of(width, height);
    return camera.position + right * (sx * size / 2.0f) + up * (sy * (size / aspect) / 2.0f);
}

}  // namespace tv::solver
