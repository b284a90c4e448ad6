#pragma once

// The starting shapes of the random-operation sessions and the checks they run
// after each call (see random_operations_test.cpp). A check gives an empty
// string when it holds, else the first fault it found.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh::test_support {

// The shared shapes and checks, usable unqualified here and through this
// namespace.
using namespace tv::test_support;

// --- Starting shapes ------------------------------------------------------------------

// The shape named grid, cube, fan, open_fan, cylinder, torus, notch, star, comb, bowtie or wide_fan.
Mesh build_shape(std::string_view name);

// Fills every vertex, edge, face and corner data array with distinct-looking values drawn from `rng`.
void paint(Mesh& mesh, std::mt19937& rng);

// --- Checks ------------------------------------------------------------------------------

// Empty when the mesh is sound (check_invariants holds, no face passes a vertex twice).
std::string invalidity(const Mesh& mesh);

// The parts (handles, half-edge records, per-element data) in which a and b differ, comma-separated.
std::string differences(const Mesh& a, const Mesh& b);

// Empty when `after` equals `before`; else says which parts a refused call changed.
std::string unchanged(const Mesh& before, const Mesh& after);

// Empty when `edits` (what the edit log listed while `before` became
// `after`) names every element whose record or data differs, the ones
// `after` gained included; else the first element it left out.
std::string unlisted_change(const Mesh& before, const Mesh& after, const MeshEdits& edits);

// Empty when the data of every vertex below `before`'s count but `except` is as it was.
std::string old_vertices_kept(const Mesh& before, const Mesh& after, VertexId except = kNone);

// The data of one corner.
struct CornerData {
    Vec2 uv;
    Vec2 normal;
    std::uint8_t flags = 0;

    friend bool operator==(const CornerData&, const CornerData&) = default;
};

// The corners of one face, by vertex.
using CornerMap = std::vector<std::pair<VertexId, CornerData>>;

// The corners of face f with their data.
CornerMap corner_map(const Mesh& mesh, FaceId f);

// Empty when every corner of g but the one at `except` has the data of its vertex's corner in `origin`.
std::string inherits_corners(const Mesh& mesh, FaceId g, const CornerMap& origin, VertexId except = kNone);

// Empty when face `copy` carries the face data of face `source`.
std::string copies_face_data(const Mesh& mesh, FaceId source, FaceId copy);

// Empty when every face keeps its corners, their positions and corner data, in the same cyclic order.
std::string faces_keep_corners(const Mesh& before, const Mesh& after);

// --- Folded triangles -------------------------------------------------------------------

using Vec3d = std::array<double, 3>;

struct FlatFace {
    Vec3d normal;       // unit
    double size = 0.0;  // the diagonal of its bounding box
};

// The plane and size of face f when no triangle along its diagonals may fold against it, else nothing.
std::optional<FlatFace> flat_face(const Mesh& mesh, FaceId f);

// Twice the area of a triangle, seen along `normal`.
double twice_signed_area(const Mesh& mesh, const std::vector<VertexId>& triangle, const Vec3d& normal);

// --- Compaction --------------------------------------------------------------------------

// Compaction reports the vertices without edges it keeps on standard output;
// sessions make some (a refused split leaves its appended vertex), so the
// reports are swallowed.
template <class Call>
auto quietly(const Mesh& mesh, Call&& call) {
    const auto& handles = mesh.topology.vcon;
    const bool is_noisy = std::find(handles.begin(), handles.end(), kNone) != handles.end();
    if (is_noisy) ::testing::internal::CaptureStdout();
    auto result = call();
    if (is_noisy) ::testing::internal::GetCapturedStdout();
    return result;
}

// Applies the marks of `set`, swallowing the report; false when the compaction fails.
bool compact(Mesh& mesh, RemovalSet set);

}  // namespace tv::editmesh::test_support
