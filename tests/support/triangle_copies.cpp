/*
 * Compares two triangulated copies of a mesh and names the first difference as a short text for a
 * test message. Whole-array properties are checked before single triangles, because the later
 * steps dereference and index what the earlier ones have established. Vertex positions are
 * compared by their bits, while the room past them only has to be NaN.
 */
#include "support/triangle_copies.h"

#include <cmath>
#include <cstring>

namespace tv::test_support {

bool same_bits(std::span<const editmesh::Vec3> a, std::span<const editmesh::Vec3> b) {
    // Comparing bytes lets a NaN match itself, which == would not, and tells 0.0 from -0.0. The
    // empty case skips memcmp, as an empty span's pointer may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

namespace {

// Also true when there is no room past the vertices.
bool nan_past(const std::vector<editmesh::Vec3>& positions, std::uint32_t vertex_count) {
    for (std::size_t v = vertex_count; v < positions.size(); ++v)
        if (!std::isnan(positions[v].x) || !std::isnan(positions[v].y) || !std::isnan(positions[v].z)) return false;
    return true;
}

}  // namespace

std::string copy_difference(const editmesh::TriangulatedMesh& kept, const editmesh::TriangulatedMesh& fresh,
                            std::uint32_t vertex_count) {
    if (!kept.positions || !fresh.positions || !kept.indices || !fresh.indices) return "arrays missing";
    if (kept.by_face_slot != fresh.by_face_slot) return "layout";
    if (kept.cut_by_positions != fresh.cut_by_positions) return "cut by positions";
    // Must precede the call to first(vertex_count), which requires that many elements.
    if (kept.positions->size() < vertex_count || fresh.positions->size() < vertex_count) return "position count";
    if (!same_bits(std::span(*kept.positions).first(vertex_count), std::span(*fresh.positions).first(vertex_count)))
        return "positions";
    // The by-slot layout may have different amounts of room: with 8 vertices, copies of 12 and 10
    // positions pass if the rest is NaN. In the other layout the sizes must agree.
    if (!fresh.by_face_slot && kept.positions->size() != fresh.positions->size()) return "position count";
    if (!nan_past(*kept.positions, vertex_count) || !nan_past(*fresh.positions, vertex_count)) return "room not NaN";
    if (kept.triangle_count() != fresh.triangle_count() || kept.indices->size() != fresh.indices->size())
        return "triangle count";
    for (std::uint32_t t = 0; t < fresh.triangle_count(); ++t) {
        const std::string at = " of triangle " + std::to_string(t);
        if (kept.triangle_faces[t] != fresh.triangle_faces[t]) return "face" + at;
        if (kept.triangle_halfedges[t] != fresh.triangle_halfedges[t]) return "half-edges" + at;
        // Looking at fresh alone is enough, as the faces were just found equal.
        const bool dead = fresh.by_face_slot && fresh.triangle_faces[t] == editmesh::kNone;
        for (std::size_t j = 0; j < 3; ++j) {
            const std::uint32_t a = (*kept.indices)[3 * std::size_t{t} + j];
            const std::uint32_t b = (*fresh.indices)[3 * std::size_t{t} + j];
            // A dead triangle's indices are checked against each copy's own dead corner, since the
            // two may differ; live ones must be equal.
            if (dead ? a != kept.dead_corner() || b != fresh.dead_corner() : a != b) return "indices" + at;
        }
    }
    return "";
}

}  // namespace tv::test_support
