/*
 * Expands mesh arrays into glTF vertex data in a binary buffer, with the buffer views, accessors
 * and primitives that describe it. write_buffers checks counts and sizes, split_parts sorts
 * triangle corners by material, and write_part then copies the real values. The buffer and both
 * JSON arrays are shared by the meshes of a document and refer to each other by position, so
 * entries may only be appended. Every error is returned before anything is appended.
 */
#include "formatio/export/internal/gltf_parts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// One mesh becomes one glTF mesh: fan triangulation, one part per material
// (ascending material index, so the same mesh always gives the same bytes),
// and no vertex sharing: every triangle corner is its own vertex and the
// index list is 0..n-1.

namespace tv::formatio::gltf {
namespace {

using nlohmann::json;

constexpr int kTargetVertices = 34962;
constexpr int kTargetIndices = 34963;
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
// Counts must stay below this, so the highest index written is 2^32 - 2. glTF does not allow
// 0xFFFFFFFF as an index.
constexpr std::uint64_t kU32Count = std::uint64_t(1) << 32;

static_assert(std::endian::native == std::endian::little, "buffer bytes are copied from native values");

SceneIoError invalid(std::string text) { return scene_error(SceneIoError::Kind::InvalidExport, std::move(text)); }

// Corner numbers (into the mesh's per-corner arrays) of each triangle of
// one part, three per triangle.
struct Part {
    // Empty when the mesh has no material list; the primitive then gets no material member.
    std::optional<std::uint32_t> material;
    std::vector<std::uint32_t> corners;
};

// k is the number of the face's first corner. A four-corner face at k = 10 gives 10, 11, 12 and
// 10, 12, 13. A face with fewer than three corners gives nothing.
void fan_corners(const MeshArrays& mesh, std::size_t face, std::size_t k, std::vector<std::uint32_t>& out) {
    const std::size_t size = mesh.face_sizes[face];
    for (std::size_t i = 1; i + 1 < size; ++i) {
        out.push_back(static_cast<std::uint32_t>(k));
        out.push_back(static_cast<std::uint32_t>(k + i));
        out.push_back(static_cast<std::uint32_t>(k + i + 1));
    }
}

std::vector<Part> split_parts(const MeshArrays& mesh) {
    std::vector<std::size_t> first_corner(mesh.face_count());
    // Faces lie back to back, so sizes 4, 3, 5 start at corners 0, 4, 7. The step must add the
    // current face's size before moving to the next face; the other way round it would read past
    // the last size.
    for (std::size_t face = 0, k = 0; face < mesh.face_count(); k += mesh.face_sizes[face], ++face) {
        first_corner[face] = k;
    }
    // A missing list and an empty one are treated alike: the whole mesh becomes one part.
    const bool by_material = mesh.material_indices && !mesh.material_indices->empty();
    if (!by_material) {
        Part part;
        for (std::size_t face = 0; face < mesh.face_count(); ++face)
            fan_corners(mesh, face, first_corner[face], part.corners);
        return {std::move(part)};
    }
    const auto& ids = *mesh.material_indices;
    std::vector<std::uint32_t> distinct;
    for (std::size_t face = 0; face < mesh.face_count(); ++face) {
        // Faces that give no triangle are ignored, so a material used only by them does not
        // produce an empty part.
        if (mesh.face_sizes[face] >= 3) distinct.push_back(ids[face]);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<Part> parts(distinct.size());
    // Part p belongs to distinct[p], which lets the position found in the sorted ids below serve
    // as the part number.
    for (std::size_t p = 0; p < parts.size(); ++p) parts[p].material = distinct[p];
    for (std::size_t face = 0; face < mesh.face_count(); ++face) {
        if (mesh.face_sizes[face] < 3) continue;
        // With face ids 7, 2, 7 the distinct ids are 2, 7, and a face with id 7 goes to part 1.
        // The search cannot miss, because the ids were collected with the same size test.
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), ids[face]);
        fan_corners(mesh, face, first_corner[face], parts[at - distinct.begin()].corners);
    }
    return parts;
}

// Appends one array as a buffer view and accessor; returns the accessor
// number.
template <class T>
std::size_t append_array(const std::vector<T>& values, std::size_t count, const char* type, bool indices,
                         std::vector<std::uint8_t>& buffer, json& views, json& accessors) {
    static_assert(sizeof(T) % 4 == 0, "every array is whole 4-byte values: no padding between arrays");
    // The offset is a multiple of 4 if the buffer's size was one on entry. Arrays keep it so, and
    // append_padded does the same for images.
    const std::size_t offset = buffer.size();
    const std::size_t length = values.size() * sizeof(T);
    buffer.resize(offset + length);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(buffer.data() + offset, values.data(), length);
    views.push_back({{"buffer", 0},
                     {"byteLength", length},
                     {"byteOffset", offset},
                     {"target", indices ? kTargetIndices : kTargetVertices}});
    accessors.push_back({{"bufferView", views.size() - 1},
                         {"componentType", indices ? kUnsignedInt : kFloat},
                         {"count", count},
                         {"type", type}});
    return accessors.size() - 1;
}

// Must match what write_part appends per corner: 52 bytes, or 68 with tangents. The size limit is
// checked with this number, so an attribute added there has to be counted here too.
std::uint64_t bytes_per_corner(const MeshArrays& mesh) {
    // position, normal, uv, colour, index, and the tangent when present
    return 12 + 12 + 8 + 16 + 4 + (mesh.tangents ? 16 : 0);
}

json write_part(const MeshArrays& mesh, const Part& part, std::vector<std::uint8_t>& buffer, json& views,
                json& accessors) {
    const std::size_t n = part.corners.size();
    // These start values remain where the mesh lacks an array: normals along +Y, UVs at zero,
    // white colours. Tangents have no default and are left out.
    std::vector<base::Vec3> positions(n), normals(n, base::Vec3{0, 1, 0});
    std::vector<base::Vec2> uvs(n, base::Vec2{0, 0});
    std::vector<std::array<float, 4>> colors(n, std::array<float, 4>{1, 1, 1, 1});
    std::vector<std::array<float, 4>> tangents(mesh.tangents ? n : 0);
    std::vector<std::uint32_t> indices(n);
    const float inf = std::numeric_limits<float>::infinity();
    // Starting from the opposite infinities lets the first corner set both bounds.
    std::array<float, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t corner = part.corners[i];
        // Positions and colours are stored per vertex and need this lookup; normals, UVs and
        // tangents are stored per corner.
        const std::uint32_t vertex = mesh.indices[corner];
        positions[i] = mesh.positions[vertex];
        if (mesh.normals) normals[i] = (*mesh.normals)[corner];
        // v is turned over because glTF counts it down from the top row: 0.25 here becomes 0.75.
        if (mesh.uvs) uvs[i] = {(*mesh.uvs)[corner].x, 1.0f - (*mesh.uvs)[corner].y};
        if (mesh.colors) colors[i] = (*mesh.colors)[vertex];
        // The sign stays: w * cross(N, T) points where our v grows, up the
        // image, and glTF wants it where its v = 1 - ours falls, which is
        // the same way.
        if (mesh.tangents) tangents[i] = (*mesh.tangents)[corner];
        indices[i] = static_cast<std::uint32_t>(i);
        const float p[3] = {positions[i].x, positions[i].y, positions[i].z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    json attributes = json::object();
    const std::size_t position = append_array(positions, n, "VEC3", false, buffer, views, accessors);
    // glTF requires bounds on the position accessor. A double holds each float exactly, so they
    // match the stored values.
    accessors[position]["max"] = {double(hi[0]), double(hi[1]), double(hi[2])};
    accessors[position]["min"] = {double(lo[0]), double(lo[1]), double(lo[2])};
    attributes["POSITION"] = position;
    attributes["NORMAL"] = append_array(normals, n, "VEC3", false, buffer, views, accessors);
    attributes["TEXCOORD_0"] = append_array(uvs, n, "VEC2", false, buffer, views, accessors);
    attributes["COLOR_0"] = append_array(colors, n, "VEC4", false, buffer, views, accessors);
    if (!tangents.empty()) attributes["TANGENT"] = append_array(tangents, n, "VEC4", false, buffer, views, accessors);
    json primitive = {{"attributes", std::move(attributes)},
                      {"indices", append_array(indices, n, "SCALAR", true, buffer, views, accessors)},
                      {"mode", 4}};
    if (part.material && n > 0) primitive["material"] = *part.material;
    return primitive;
}

}  // namespace

std::expected<json, SceneIoError> write_buffers(const MeshArrays& mesh, std::vector<std::uint8_t>& buffer,
                                                json& buffer_views, json& accessors, std::uint64_t byte_limit) {
    // Corner and vertex numbers are stored in 32 bits from here on, so these counts have to be
    // checked before split_parts runs.
    if (mesh.face_count() >= kU32Count) return std::unexpected(invalid("scene face index overflow"));
    if (mesh.vertex_count() >= kU32Count) return std::unexpected(invalid("scene index overflow"));
    if (mesh.corner_count() >= kU32Count) return std::unexpected(invalid("glTF vertex index overflow"));
    const std::vector<Part> parts = split_parts(mesh);
    // Refused before any part is expanded: the expanded arrays would be
    // allocated only to be thrown away.
    std::uint64_t total = 0;
    for (const Part& part : parts) total += part.corners.size() * bytes_per_corner(mesh);
    // Testing the total first keeps the subtraction from wrapping below zero. One four-corner face
    // without tangents needs 6 corners of 52 bytes, 312 in all.
    if (total > byte_limit || buffer.size() > byte_limit - total) return std::unexpected(invalid(kGlbTooLarge));
    for (const Part& part : parts) {
        // Fanning can raise the count, for example from 5 corners to 9, so a part may be too large
        // even though the mesh passed the check above.
        if (part.corners.size() >= kU32Count) return std::unexpected(invalid("glTF vertex index overflow"));
    }
    json primitives = json::array();
    for (const Part& part : parts) primitives.push_back(write_part(mesh, part, buffer, buffer_views, accessors));
    return primitives;
}

}  // namespace tv::formatio::gltf
