#include <cmath>
#include <limits>

#include "solver/internal/vec_math.h"
#include "solver/layout.h"

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

using internal::normalise;

float& at(Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }
float at(const Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }

float aspect_of(std::int32_t width, std::int32_t height) {
    return height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
}

}  // namespace

Mat4 view_matrix(const Camera& camera) {
    Vec3 f = normalise(camera.forward);
    Vec3 s = normalise(base::cross(f, camera.up));
    Vec3 u = base::cross(s, f);
    Mat4 m = kIdentity4;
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
        at(m, 2, 2) = 1.0f / (n - f);
        at(m, 2, 3) = n / (n - f);
        at(m, 3, 3) = 1.0f;
    } else {
        float cot = 1.0f / std::tan(camera.projection * 0.5f);
        at(m, 0, 0) = cot / aspect;
        at(m, 1, 1) = cot;
        at(m, 2, 2) = f / (n - f);
        at(m, 2, 3) = n * f / (n - f);
        at(m, 3, 2) = -1.0f;
    }
    return m;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += at(a, r, k) * at(b, k, c);
            at(m, r, c) = sum;
        }
    }
    return m;
}

std::array<float, 4> transform(const Mat4& m, Vec3 p) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) out[r] = at(m, r, 0) * p.x + at(m, r, 1) * p.y + at(m, r, 2) * p.z + at(m, r, 3);
    return out;
}

std::optional<Mat4> invert(const Mat4& m) {
    // Gauss-Jordan with partial pivoting on a widened copy.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = at(m, r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        if (!(std::fabs(a[pivot][c]) > 1e-30)) return std::nullopt;
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            double factor = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= factor * a[c][k];
        }
    }
    Mat4 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) at(out, r, c) = static_cast<float>(a[r][c + 4]);
    }
    return out;
}

Vec2 project_to_pixel(Vec3 p, const Mat4& view_projection, std::int32_t width, std::int32_t height) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    auto clip = transform(view_projection, p);
    if (width < 1 || height < 1 || std::fabs(clip[3]) < 1e-6f) return {nan, nan};
    float w1 = static_cast<float>(std::max(width - 1, 1));
    float h1 = static_cast<float>(std::max(height - 1, 1));
    return {(1.0f + clip[0] / clip[3]) / 2.0f * w1, (1.0f - clip[1] / clip[3]) / 2.0f * h1};
}

Vec3 ray_origin(const Camera& camera, std::int32_t width, std::int32_t height, Vec2 pixel) {
    if (camera.projection_kind != 1) return camera.position;
    Vec3 f = normalise(camera.forward);
    Vec3 right = normalise(base::cross(f, camera.up));
    Vec3 up = normalise(base::cross(right, f));
    float px = std::fmin(std::fmax(pixel.x, 0.0f), static_cast<float>(std::max(width - 1, 0)));
    float py = std::fmin(std::fmax(pixel.y, 0.0f), static_cast<float>(std::max(height - 1, 0)));
    float sx = width <= 1 ? 0.0f : 2.0f * px / static_cast<float>(std::max(width - 1, 1)) - 1.0f;
    float sy = height < 2 ? 0.0f : 1.0f - 2.0f * py / static_cast<float>(std::max(height - 1, 1));
    float size = camera.projection;
    float aspect = aspect_of(width, height);
    return camera.position + right * (sx * size / 2.0f) + up * (sy * (size / aspect) / 2.0f);
}

}  // namespace tv::solver
