#pragma once

// Octahedral encoding of unit normals, as the corner normals of the edit
// mesh are stored (HalfedgeDataContainer::normal): a unit vector is
// projected onto the octahedron |x| + |y| + |z| = 1, and the lower half
// (z < 0) is folded outward over the square's corners, so every normal is
// one point of [-1, 1]^2.

#include "base/vec.h"

namespace tv::editmesh {

// The stored pair back to a unit normal: z = 1 - |x| - |y|, t = max(-z, 0);
// x becomes x - t when x >= 0 and x + t otherwise, y likewise; the result
// is (x, y, z) divided by its length. Any finite pair gives a unit vector
// (the length is never zero); non-finite input gives non-finite output.
base::Vec3 decode_octahedral_normal(base::Vec2 encoded);

// The inverse of decode_octahedral_normal for a non-zero vector (it need
// not be unit length): n / (|x| + |y| + |z|), and for z < 0 the fold
// ((1 - |y|) * s(x), (1 - |x|) * s(y)) with s(v) = +1 for v >= 0 (including
// -0), else -1. A zero or non-finite vector encodes as (0, 0), which
// decodes to +z.
base::Vec2 encode_octahedral_normal(base::Vec3 normal);

}  // namespace tv::editmesh
