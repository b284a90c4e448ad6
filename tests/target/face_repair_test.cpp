#include "target/face_repair.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "target/mesh_validation.h"

namespace tv::target {
namespace {

using base::Vec2;
using base::Vec3;

// Vertices A..E of a flat figure: A at the origin, B, C to its right and
// above, D, E mirrored to the left and below.
const std::vector<Vec3> kPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, 1, 0}};
constexpr std::uint32_t A = 0, B = 1, C = 2, D = 3, E = 4, F = 5;

// Faces given as corner vertex lists; uv.x of every corner is 0 except
// where `seams` names a corner (by its index in the whole mesh).
MeshArrays mesh_of(const std::vector<std::vector<std::uint32_t>>& faces, std::vector<std::uint64_t> seams = {}) {
    MeshArrays m;
    m.name = "Scan";
    m.positions = kPoints;
    for (const auto& f : faces) {
        m.face_sizes.push_back(std::uint16_t(f.size()));
        m.indices.insert(m.indices.end(), f.begin(), f.end());
    }
    m.uvs = std::vector<Vec2>(m.indices.size());
    for (const std::uint64_t c : seams) (*m.uvs)[c] = {0.5f, 0};
    m.material_indices = std::vector<std::uint32_t>(m.face_sizes.size());
    for (std::uint32_t f = 0; f < m.face_sizes.size(); ++f) (*m.material_indices)[f] = 10 + f;
    return m;
}

std::vector<std::vector<std::uint32_t>> faces_of(const MeshArrays& m) {
    std::vector<std::vector<std::uint32_t>> faces;
    std::size_t c = 0;
    for (const std::uint16_t size : m.face_sizes) {
        faces.emplace_back(m.indices.begin() + std::ptrdiff_t(c), m.indices.begin() + std::ptrdiff_t(c + size));
        c += size;
    }
    return faces;
}

// Faces compared up to rotation (the triangulation picks its own start).
bool same_cycle(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a == b) return true;
        std::rotate(a.begin(), a.begin() + 1, a.end());
    }
    return false;
}

struct RepairCase {
    std::string name;
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<std::uint64_t> seams;
    std::vector<std::vector<std::uint32_t>> expected;  // when repaired
    std::vector<std::uint32_t> materials;
    std::string error;  // message when refused
};

TEST(RepairFaces, CasesOfBrokenFaces) {
    const std::vector<RepairCase> cases = {
        {"repeated neighbour", {{A, A, B, C}}, {}, {{A, B, C}}, {10}, ""},
        {"first corner repeated at the end", {{A, B, C, A}}, {}, {{A, B, C}}, {10}, ""},
        {"two turns around one cycle", {{A, B, C, A, B, C}}, {}, {{A, B, C}}, {10}, ""},
        {"two turns whose second A differs",
         {{A, B, C, A, B, C}},
         {3},
         {},
         {},
         "mesh 'Scan', face #0: redundant corners have conflicting attributes"},
        {"two loops through one vertex", {{A, B, C, A, D, E}}, {}, {{A, B, C}, {A, D, E}}, {10, 10}, ""},
        {"seam on a repeated neighbour of a triangle",
         {{A, A, B, C}},
         {1},
         {},
         {},
         "mesh 'Scan', face #0: cannot unambiguously preserve attributes at corner 1"},
        {"too few distinct corners", {{A, B}, {A, A, A}, {A, B, C}}, {}, {{A, B, C}}, {12}, ""},
        {"reversed duplicate", {{A, B, C}, {C, B, A}}, {}, {{A, B, C}}, {10}, ""},
        {"rotated duplicate", {{A, B, C}, {B, C, A}, {A, C, F}}, {}, {{A, B, C}, {A, C, F}}, {10, 12}, ""},
        {"error names the input face after dropped ones",
         {{A, B}, {A, B, C}, {A, B, C, A, B, C}},
         {8},
         {},
         {},
         "mesh 'Scan', face #2: redundant corners have conflicting attributes"},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshArrays mesh = mesh_of(c.faces, c.seams);
        const MeshArrays before = mesh;
        const auto result = repair_faces(mesh);
        if (!c.error.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), c.error);
            EXPECT_EQ(mesh, before);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message();
        const auto faces = faces_of(mesh);
        ASSERT_EQ(faces.size(), c.expected.size());
        for (std::size_t f = 0; f < faces.size(); ++f) EXPECT_TRUE(same_cycle(faces[f], c.expected[f])) << f;
        EXPECT_EQ(*mesh.material_indices, c.materials);
        EXPECT_EQ(mesh.uvs->size(), mesh.indices.size());
        EXPECT_TRUE(validate(mesh));
    }
}

TEST(RepairFaces, SeamOnAQuadSplitsBetweenItsTwoTriangles) {
    // A, A', B, C, D over a kite whose Delaunay diagonal is A-C: each
    // triangle at A takes the corner next to its own neighbour.
    MeshArrays m;
    m.name = "Kite";
    m.positions = {{0, 0, 0}, {2, -3, 0}, {4, 0, 0}, {2, 3, 0}};
    m.indices = {0, 0, 1, 2, 3};
    m.face_sizes = {5};
    m.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}};
    ASSERT_TRUE(repair_faces(m));
    ASSERT_EQ(m.face_sizes, (std::vector<std::uint16_t>{3, 3}));
    for (std::size_t t = 0; t < 2; ++t) {
        const bool has_b =
            std::find(m.indices.begin() + 3 * t, m.indices.begin() + 3 * t + 3, 1u) != m.indices.begin() + 3 * t + 3;
        for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) {
            if (m.indices[c] == 0) {
                EXPECT_EQ((*m.uvs)[c].x, has_b ? 1.0f : 0.0f);
            }
        }
    }
}

TEST(RepairFaces, ContourFailureIsReportedWithTheFace) {
    // A, B, C, A, then a loop that crosses the first one.
    MeshArrays m;
    m.name = "Knot";
    m.positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {3, 1, 0}, {1, -1, 0}};
    m.indices = {0, 1, 2, 0, 3, 4};
    m.face_sizes = {6};
    const auto result = repair_faces(m);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "mesh 'Knot', face #0: contour edges cross");
}

TEST(RepairFaces, LongFaceWithARepeatedVertexIsTriangulated) {
    // A 60,000-corner circle that visits its centre twice (a keyhole): above
    // the pairwise test's reach, through the hash set and the triangulation.
    constexpr std::uint32_t n = 60000;
    MeshArrays m;
    m.positions.push_back({0, 0, 0});
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 0.1 + 6.0 * i / n;
        m.positions.push_back({float(100 * std::cos(a)), float(100 * std::sin(a)), 0});
    }
    m.indices.push_back(0);
    for (std::uint32_t i = 0; i < n / 2; ++i) m.indices.push_back(1 + i);
    m.indices.push_back(0);
    for (std::uint32_t i = n / 2; i < n; ++i) m.indices.push_back(1 + i);
    m.face_sizes = {std::uint16_t(m.indices.size())};
    ASSERT_TRUE(validate(m));
    const auto result = repair_faces(m);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(m.face_sizes.size(), n - 2);
    EXPECT_TRUE(validate(m));
}

TEST(MergeDuplicateVertices, KeysOnScaledPositionAndColour) {
    MeshArrays m;
    m.positions = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {1e-10f, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    m.colors = std::vector<Rgba>{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    m.indices = {1, 2, 4, 3, 2, 5};
    m.face_sizes = {3, 3};
    merge_duplicate_vertices(m);
    // Vertex 0 is unused and gone; 1 and 3 (1e-10 apart) scale and round to
    // one; 4 and 5 share a position but differ in colour.
    EXPECT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ((*m.colors)[2], (Rgba{1, 0, 0, 1}));
    EXPECT_EQ((*m.colors)[3], (Rgba{0, 1, 0, 1}));
}

}  // namespace
}  // namespace tv::target
