#pragma once

// Rigid-transform helpers of the camera navigation: the general 4x4
// inverse, unit quaternions (rotations about an axis, composition,
// interpolation along the shorter arc) and the split of a transform into
// scale, rotation and translation that framing moves interpolate.
//
// Matrices are document::Mat4: four columns of four floats (m[column][row]).

#include "base/vec.h"
#include "document/update/camera_math.h"

namespace tv::view {

using Mat4 = document::Mat4;
using Vec3 = base::Vec3;

// x, y, z vector part; w scalar part. Unit length where a rotation is meant.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    friend bool operator==(const Quat&, const Quat&) = default;
};

// The general inverse by cofactors and determinant. A singular matrix gives
// non-finite entries (no guard).
Mat4 inverse(const Mat4& m);

// The rotation by `angle` radians about the unit `axis`.
Quat quat_from_axis_angle(Vec3 axis, float angle);
// a then b as one rotation: b·a.
Quat quat_multiply(const Quat& b, const Quat& a);
Vec3 rotate(const Quat& q, Vec3 v);
// Interpolates from a to b at s in [0, 1] along the shorter arc; falls back
// to normalised linear interpolation when the two nearly coincide.
Quat slerp_shorter(Quat a, Quat b, float s);

// Column c (0..3) as a 3-vector, its fourth component dropped.
Vec3 column3(const Mat4& m, int c);

struct DecomposedTransform {
    Vec3 scale;        // lengths of columns 0-2; x takes the determinant's sign
    Quat rotation;     // of the 3x3 part with the columns divided by their scales
    Vec3 translation;  // column 3
};

DecomposedTransform decompose_transform(const Mat4& m);
// The inverse of decompose_transform: rotation · scale, then translation.
Mat4 compose_transform(const DecomposedTransform& parts);

}  // namespace tv::view
