#pragma once

// The flat corner records of an edit mesh: one 48-byte vertex record per
// half-edge (the vertex format the bake and the edit-mesh shaders read) and
// the triangle list over those records.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {

// One corner: 48 bytes, little-endian, no padding.
//   data   bits 0-15 the face's loop tag (tag 0 low byte), bits 16-31 the
//          face's UV island id
//   data2  bit 0 face selected, bit 1 vertex selected, bit 2 corner
//          selected, bit 3 the face's UV island selected; bit 8 tangent
//          sign negative; the rest zero
// A half-edge without a face has an all-zero record.
struct EditMeshVertex {
    base::Vec3 position;       // the vertex position; the bake moves it onto the cage
    float cage_offset = 0.0f;  // along the corner normal
    base::Vec2 normal;         // octahedral code
    base::Vec2 tangent;        // octahedral code; zero until generate_tangents
    base::Vec2 uv;
    std::uint32_t data = 0;
    std::uint32_t data2 = 0;

    friend constexpr bool operator==(const EditMeshVertex&, const EditMeshVertex&) = default;
};
static_assert(sizeof(EditMeshVertex) == 48 && std::is_trivially_copyable_v<EditMeshVertex>);

inline constexpr std::uint32_t kTangentSignNegative = 1u << 8;

// -1 when the record's tangent sign flag is set, else +1.
inline float tangent_sign(const EditMeshVertex& record) {
    return (record.data2 & kTangentSignNegative) != 0 ? -1.0f : 1.0f;
}

// One record per half-edge, in half-edge order. Values beyond the end of
// their container read as zero. Tangents are left zero.
std::vector<EditMeshVertex> corner_records(const Mesh& mesh);

// Three half-edge ids per triangle, faces in index order; hidden faces are
// skipped; quads split along the better diagonal, larger faces through the
// polygon triangulation. Faces whose loop is broken contribute nothing.
std::vector<std::uint32_t> triangle_corners(const Mesh& mesh);

}  // namespace tv::editmesh
