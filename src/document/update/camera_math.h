#pragma once

// Camera maths shared by the tools, the object edits and the renderer:
// look-at and projection matrices, pixel rays, and the projection of world
// points to pixels.
//
// Conventions. All maths is in 32-bit floats. Matrices are four columns of
// four floats (m[column][row]) and multiply points as M·(x, y, z, 1). World
// space is right-handed and a camera looks down its own −Z axis. Clip space
// has x and y in [−1, 1] with +y up and reversed depth in [0, 1]: the near
// plane maps to 1, the far plane to 0. Pixel (0, 0) is the top-left pixel;
// pixel 0 and pixel width − 1 map exactly onto the left and right edges, with
// no half-pixel offset. Aspect is viewport width ÷ height in pixels.
//
// Degenerate vectors never fail: they give zero vectors (normalise-or-zero)
// or documented fall-backs; a point that cannot be projected gives NaN
// pixel coordinates, which callers test for.

#include <cstdint>

#include "base/mat4.h"
#include "base/normalize.h"
#include "base/vec.h"
#include "document/viewport_layout.h"
#include "editmesh/symmetry.h"

namespace tv::document {

using Mat4 = editmesh::Mat4Columns;

// A right-handed frame of a camera (a result, never stored).
struct CameraBasis {
    Vec3 right;
    Vec3 up;
    Vec3 forward;

    friend bool operator==(const CameraBasis&, const CameraBasis&) = default;
};

struct Ray {
    Vec3 origin;
    Vec3 direction;
};

// A camera together with the pixel size of the viewport it looks through.
struct ViewportView {
    Camera camera;
    std::int32_t width = 0;   // pixels
    std::int32_t height = 0;  // pixels
};

struct Ndc {
    float x = 0.0f;
    float y = 0.0f;
    float aspect = 1.0f;
};

// --- Helpers ------------------------------------------------------------------

// v ÷ |v|, or the zero vector when 1 ÷ |v| is not a finite number above 0
// (zero, infinite or NaN length).
using base::normalize_or_zero;

// a·b as matrices (column-major).
using base::multiply;

// M·(p, 1), all four clip components.
using base::transform_homogeneous;
using base::Vec4;

// Pixel to normalised device coordinates. Width and height below 1 give
// ndc (0, 0) with aspect 1 for a height of 0 (else width ÷ height). A pixel
// outside the viewport is clamped to its border; a NaN coordinate stays NaN.
Ndc pixel_to_ndc(std::int32_t width, std::int32_t height, float px, float py);

// --- 3D camera ------------------------------------------------------------------

// right, up from the stored vectors; a forward of squared length below 1e-6
// gives zero right and up; an up parallel to forward falls back to the world
// y axis, then x. forward is returned as stored.
CameraBasis camera_basis(const Camera& camera);

// The look-at view transform towards position + forward. A zero forward
// gives NaN (no guard).
Mat4 view_matrix(const Camera& camera);

// The perspective or orthographic projection for the viewport's aspect
// (1 when height is 0), with reversed depth.
Mat4 projection_matrix(const Camera& camera, std::int32_t width, std::int32_t height);

// projection_matrix × view_matrix.
Mat4 view_projection(const Camera& camera, std::int32_t width, std::int32_t height);

// The pixel ray's origin: the camera position in perspective, a point on the
// view plane in orthographic.
Vec3 ray_origin(const Camera& camera, std::int32_t width, std::int32_t height, float px, float py);

// The pixel ray's unit direction in perspective; the stored forward in
// orthographic.
Vec3 ray_direction(const Camera& camera, std::int32_t width, std::int32_t height, float px, float py);

Ray pixel_ray(const Camera& camera, std::int32_t width, std::int32_t height, float px, float py);

// The point under the pixel on the plane through `reference_point` facing
// the camera; the reference point itself when the camera has no forward or
// the pixel's ray runs along the plane.
Vec3 unproject_at_depth(const Camera& camera, Vec3 reference_point, std::int32_t width, std::int32_t height, float px,
                        float py);

struct PixelPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Pixel coordinates of a world point through `view_projection`, or NaN when
// |w| < 1e-6 or the viewport is empty. Points behind the camera are not
// rejected.
PixelPoint project_to_pixel(Vec3 point, std::int32_t width, std::int32_t height, const Mat4& view_projection);

// As project_to_pixel, clamped into the viewport (0 along an axis of fewer
// than two pixels).
PixelPoint project_to_pixel_clamped(Vec3 point, std::int32_t width, std::int32_t height, const Mat4& view_projection);

// --- 2D (UV) camera -------------------------------------------------------------

CameraBasis camera_basis(const Camera2D& camera);
Mat4 view_matrix(const Camera2D& camera);
Mat4 projection_matrix(const Camera2D& camera, std::int32_t width, std::int32_t height);
// The pixel ray's origin on the UV plane (z = 0); the ray runs down −z.
Vec3 ray_origin(const Camera2D& camera, std::int32_t width, std::int32_t height, float px, float py);

}  // namespace tv::document
