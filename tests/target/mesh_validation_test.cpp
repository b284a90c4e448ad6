/*
 * Each test starts from a mesh that is known to be sound, disturbs it, and checks what the
 * validation functions answer. The main table applies one change per row to a fresh copy and
 * expects validate either to accept it or to return one fixed error value. The other tests pin the
 * text of every listed error, the comparison of two corners, and the check that face sizes add up
 * to the corners.
 */
#include "target/mesh_validation.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::target {
namespace {

// A quad and a triangle over five vertices, with every optional array.
MeshArrays full_mesh() {
    // The mesh has 5 vertices, 7 corners and 2 faces. The three counts differ on purpose of the
    // rows below: an array sized for the wrong element can't pass by chance. Corners 0 to 3 belong
    // to the quad and 4 to 6 to the triangle.
    MeshArrays m;
    m.name = "Body";
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    m.indices = {0, 1, 2, 3, 1, 4, 2};
    m.face_sizes = {4, 3};
    m.colors = std::vector<Rgba>(5, Rgba{1, 1, 1, 1});
    m.material_indices = std::vector<std::uint32_t>{0, 1};
    m.uvs = std::vector<base::Vec2>(7);
    m.normals = std::vector<base::Vec3>(7, {0, 0, 1});
    m.tangents = std::vector<Tangent>(7, Tangent{1, 0, 0, 1});
    return m;
}

struct ValidationCase {
    std::string name;
    // Edits the mesh in place, before validate sees it.
    std::function<void(MeshArrays&)> change;
    bool valid;
};

TEST(Validate, RefusesEveryBrokenArrayAndAcceptsOddButSoundOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<ValidationCase> cases = {
        {"complete mesh", [](MeshArrays&) {}, true},
        {"empty record", [](MeshArrays& m) { m = MeshArrays{.name = "Body"}; }, true},
        {"faces of two corners and repeated vertices",
         [](MeshArrays& m) {
             // The sizes still add up to the 7 corners (2 + 2 + 3), but there are now three faces,
             // so a third material index has to be added to keep that array per face.
             m.face_sizes = {2, 2, 3};
             m.indices = {0, 0, 1, 1, 2, 2, 2};
             m.material_indices->push_back(2);
         },
         true},
        {"last index equals the vertex count", [](MeshArrays& m) { m.indices.back() = 5; }, false},
        {"index far out of range", [](MeshArrays& m) { m.indices[0] = 0xffffffffu; }, false},
        {"face sizes short of the corners",
         [](MeshArrays& m) {
             // 4 + 2 covers 6 of the 7 corners.
             m.face_sizes = {4, 2};
         },
         false},
        {"face sizes past the corners",
         [](MeshArrays& m) {
             // 65535 is the largest 16-bit face size; the sum becomes 65542 against 7 corners.
             m.face_sizes = {4, 3, 65535};
         },
         false},
        {"NaN coordinate", [nan](MeshArrays& m) { m.positions[2].y = nan; }, false},
        {"infinite coordinate", [inf](MeshArrays& m) { m.positions[4].z = -inf; }, false},
        {"colors per corner", [](MeshArrays& m) { m.colors->resize(7); }, false},
        {"uvs per vertex", [](MeshArrays& m) { m.uvs->resize(5); }, false},
        {"normals one short", [](MeshArrays& m) { m.normals->pop_back(); }, false},
        {"tangents one long", [](MeshArrays& m) { m.tangents->push_back({}); }, false},
        {"materials per corner", [](MeshArrays& m) { m.material_indices->resize(7); }, false},
        {"absent and empty arrays differ", [](MeshArrays& m) { m.uvs = std::vector<base::Vec2>{}; }, false},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that one row's damage can't reach the next.
        MeshArrays mesh = full_mesh();
        c.change(mesh);
        const auto result = validate(mesh);
        EXPECT_EQ(result.has_value(), c.valid);
        if (!result) {
            // Every refusal gives the same value, with no face number, whichever array was at
            // fault. The name is still "Body" because no refused row changes it.
            EXPECT_EQ(result.error(), (FaceRepairError{"Body", std::nullopt, InvalidMesh{}}));
            EXPECT_EQ(result.error().message(), "mesh 'Body': invalid mesh arrays or positions");
        }
    }
}

TEST(Validate, UvsPerVertexPassWhenTheCountsHappenToAgree) {
    MeshArrays m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    m.face_sizes = {3};
    // One triangle over three vertices has three corners too, so a count of 3 fits both readings
    // and the array is accepted.
    m.uvs = std::vector<base::Vec2>(3);
    EXPECT_TRUE(validate(m));
}

TEST(FaceRepairError, MessagesNameMeshFaceAndReason) {
    using K = ContourError::Kind;
    // A missing face number drops the face part of the text, while face 0 is still printed. An
    // empty mesh name keeps its quotes, and the ambiguous corner's number ends its message.
    const std::vector<std::pair<FaceRepairError, std::string>> cases = {
        {{"Body", std::nullopt, InvalidMesh{}}, "mesh 'Body': invalid mesh arrays or positions"},
        {{"Body", 12, ConflictingCornerAttributes{}},
         "mesh 'Body', face #12: redundant corners have conflicting attributes"},
        {{"", 0, ContourError{K::NonFinite}}, "mesh '', face #0: contour has non-finite positions"},
        {{"A", 1, ContourError{K::NonPlanar}}, "mesh 'A', face #1: repeated-vertex contour is not planar"},
        {{"A", 1, ContourError{K::CrossingEdges}}, "mesh 'A', face #1: contour edges cross"},
        {{"A", 1, ContourError{K::OverlappingEdges}}, "mesh 'A', face #1: contour edge passes through another corner"},
        {{"A", 1, ContourError{K::AmbiguousCorner, 3}},
         "mesh 'A', face #1: cannot unambiguously preserve attributes at corner 3"},
        {{"A", 1, ContourError{K::EmptyInterior}}, "mesh 'A', face #1: non-collinear contour has no filled interior"},
        {{"A", 1, ContourError{K::InvalidProjection}}, "mesh 'A', face #1: contour cannot be projected consistently"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(CornersAgree, ComparesVertexAndEveryPerCornerArrayExactly) {
    MeshArrays m = full_mesh();
    (*m.uvs)[1] = {0.5f, 0.5f};
    (*m.normals)[2] = {0, 0, std::numeric_limits<float>::quiet_NaN()};
    (*m.tangents)[3] = {1, 0, 0, -1};
    // Corner 6 now uses vertex 0 like corner 0, and their attributes are equal. Corners 1, 2 and 3
    // are moved to vertex 0 in turn below, so that the vertex test passes and the one attribute
    // altered above decides.
    m.indices[6] = m.indices[0];
    EXPECT_TRUE(corners_agree(m, 0, 6));
    EXPECT_FALSE(corners_agree(m, 0, 4));  // different vertex
    m.indices[1] = m.indices[0];
    EXPECT_FALSE(corners_agree(m, 0, 1));  // uv
    m.indices[2] = m.indices[0];
    EXPECT_FALSE(corners_agree(m, 2, 2));  // a NaN never agrees, even with itself
    m.indices[3] = m.indices[0];
    EXPECT_FALSE(corners_agree(m, 0, 3));  // tangent sign
    (*m.colors)[0] = {0, 0, 0, 0};         // per-vertex data is not compared
    EXPECT_TRUE(corners_agree(m, 0, 6));
}

TEST(CheckCounts, RequiresFaceSizesToCoverTheCorners) {
    MeshArrays m = full_mesh();
    EXPECT_TRUE(check_counts(m));
    // The sizes now sum to 4 + 3 + 1 = 8 for 7 corners.
    m.face_sizes.push_back(1);
    EXPECT_EQ(check_counts(m).error(), "face sizes must cover all corners");
}

}  // namespace
}  // namespace tv::target
