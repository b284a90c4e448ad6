/*
 * Checks how a boundary loop becomes a patch of faces, first on the mesh alone and then laid onto
 * a target. PolyFillTopologyState::generate takes a mode and two control vertices and returns a
 * state holding the patch, or nothing when the loop cannot be filled. The patch names existing
 * vertices by id and new ones by position, and stores its faces as a flat corner list cut up by
 * face sizes. The helpers decode that form and apply it to a clone to see the hole close.
 * build_preview then moves the new vertices onto the target and shares the face lists.
 */
#include "tools/poly_fill.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "target/target_bvh.h"

namespace tv::tools {
namespace {

using editmesh::ExistingVertex;
using editmesh::Mesh;
using editmesh::NewVertex;
using editmesh::PatchVertex;
using editmesh::Vec3;
using editmesh::VertexId;
using test_support::cylinder;

// Tests that loop over modes see only this list, so a new mode gets that coverage once it is added
// here.
constexpr std::array kAllModes = {PolyFillMode::Grid,    PolyFillMode::TriangleFan, PolyFillMode::TriangleStrip,
                                  PolyFillMode::MaxArea, PolyFillMode::Ngon,        PolyFillMode::Tesselated};

// The loop generate fills from vertex v: the tube's bottom ring runs
// v, v - 1, v - 2, ... around the hole.
std::vector<VertexId> loop_of(const Mesh& mesh, VertexId v) {
    // A loop is demanded, so v must lie on a hole. On an eight-sided tube v = 0 gives 0, 7, 6 and
    // so on: loop[2] is vertex 6, and steps along the loop are not differences between ids.
    return editmesh::walk_boundary_loop(mesh.topology, mesh.topology.vcon[v]).value();
}

// The patch's faces as mesh vertex ids (new vertices numbered after the
// mesh's).
std::vector<std::vector<VertexId>> faces_of(const PolyFillTopologyState& state, const Mesh& mesh) {
    // Corners index the patch's own vertex list, not the mesh, so ids are resolved first. For a
    // fan on a five-sided tube the mesh has ten vertices, and patch entry 5, the new centre,
    // becomes id 10.
    std::vector<VertexId> ids;
    VertexId next = mesh.vertex_count();
    for (const PatchVertex& v : *state.patch.vertices) {
        ids.push_back(std::holds_alternative<ExistingVertex>(v) ? std::get<ExistingVertex>(v).id : next++);
    }
    std::vector<std::vector<VertexId>> faces;
    std::size_t k = 0;
    for (const std::uint8_t size : *state.patch.face_sizes) {
        faces.emplace_back();
        for (std::uint8_t i = 0; i < size; ++i) faces.back().push_back(ids[(*state.patch.corners)[k++]]);
    }
    // The sizes have to use up the corner list exactly; a leftover corner would otherwise go
    // unnoticed.
    EXPECT_EQ(k, state.patch.corners->size());
    return faces;
}

// Applies the fill and checks the result is a valid mesh without the hole.
void expect_fills_hole(const Mesh& mesh, const PolyFillTopologyState& state) {
    // The half-edge looked up in the untouched mesh is used on the filled clone further down, so
    // the check relies on existing half-edge ids surviving when faces are added.
    Mesh work = mesh.clone();
    ASSERT_TRUE(editmesh::add_patch_faces(work, state.patch));
    test_support::expect_valid(work);
    EXPECT_FALSE(editmesh::walk_boundary_loop(work.topology, mesh.topology.vcon[state.control_vertices[0]]))
        << "the hole is closed";
    std::set<std::vector<VertexId>> seen;
    for (auto face : faces_of(state, mesh)) {
        // Sorting drops the starting corner and the winding, so two faces on the same vertices
        // count as one even when they face opposite ways.
        std::ranges::sort(face);
        EXPECT_TRUE(seen.insert(face).second) << "no face twice";
    }
}

TEST(PolyFillGenerate, EveryModeClosesAnOctagonalHole) {
    const Mesh mesh = cylinder(8, 1);
    const std::vector<VertexId> loop = loop_of(mesh, 0);
    for (const PolyFillMode mode : kAllModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto state = PolyFillTopologyState::generate(mesh, mode, {loop[0], loop[2]});
        ASSERT_TRUE(state);
        EXPECT_EQ(state->control_vertices, (std::array<VertexId, 2>{loop[0], loop[2]}));
        expect_fills_hole(mesh, *state);
    }
}

TEST(PolyFillGenerate, GridShapes) {
    struct Case {
        std::uint32_t n;
        std::size_t second;  // steps along the loop from the first
        std::size_t quads, new_vertices;
        std::size_t first_patch_vertex;  // loop index where the grid starts
    };
    // Here s is the shorter distance between the control vertices along the loop and U = n / 2 -
    // s. The grid has s * U quads and (s - 1) * (U - 1) interior points: n = 12 with s = 3 gives U
    // = 3, nine quads and four new vertices. For n = 8 and second = 6, s is 8 - 6 = 2, counted
    // from loop[6].
    const Case cases[] = {
        {8, 2, 4, 1, 0},   // s = 2, U = 2
        {4, 1, 1, 0, 0},   // the loop's own quad
        {8, 6, 4, 1, 6},   // the shorter arc runs from the second vertex
        {12, 3, 9, 4, 0},  // s = 3, U = 3
        {10, 1, 4, 0, 0},  // a single row of quads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 100 + c.second);
        const Mesh mesh = cylinder(c.n, 1);
        const auto loop = loop_of(mesh, 0);
        const auto state = PolyFillTopologyState::generate(mesh, PolyFillMode::Grid, {loop[0], loop[c.second]});
        ASSERT_TRUE(state);
        EXPECT_EQ(state->patch.face_sizes->size(), c.quads);
        EXPECT_TRUE(std::ranges::all_of(*state->patch.face_sizes, [](auto s) { return s == 4; }));
        EXPECT_EQ(state->patch.new_vertex_count(), c.new_vertices);
        EXPECT_EQ(std::get<ExistingVertex>((*state->patch.vertices)[0]).id, loop[c.first_patch_vertex]);
        expect_fills_hole(mesh, *state);
    }
    // The one interior point of the symmetric octagon lies at its centre.
    const Mesh octagon = cylinder(8, 1);
    const auto loop = loop_of(octagon, 0);
    const auto state = PolyFillTopologyState::generate(octagon, PolyFillMode::Grid, {loop[0], loop[2]});
    const Vec3 centre = std::get<NewVertex>(state->patch.vertices->back()).position;
    EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-5f);
}

TEST(PolyFillGenerate, GridRefusesLoopsItCannotSpan) {
    // {8, 4} puts the control vertices opposite each other, so U = 4 - 4 = 0 and the grid has no
    // second side. Loops of 7 and 3 are odd, and quads alone cannot fill a hole with an odd number
    // of edges.
    const struct {
        std::uint32_t n;
        std::size_t second;
    } cases[] = {{8, 4}, {7, 2}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n * 100 + c.second);
        const Mesh mesh = cylinder(c.n, 1);
        const auto loop = loop_of(mesh, 0);
        EXPECT_FALSE(PolyFillTopologyState::generate(mesh, PolyFillMode::Grid, {loop[0], loop[c.second]}));
    }
    const Mesh mesh = cylinder(8, 1);
    EXPECT_FALSE(PolyFillTopologyState::generate(mesh, PolyFillMode::Grid, {0, 12})) << "second on the other loop";
}

TEST(PolyFillGenerate, TriangleConstructions) {
    const Mesh pentagon = cylinder(5, 1);
    const auto fan = PolyFillTopologyState::generate(pentagon, PolyFillMode::TriangleFan, {0, 0});
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->patch.face_sizes->size(), 5u);
    for (std::size_t f = 0; f < 5; ++f) EXPECT_EQ((*fan->patch.corners)[3 * f + 2], 5u) << "around the centre";

    const Mesh hexagon = cylinder(6, 1);
    const auto strip = PolyFillTopologyState::generate(hexagon, PolyFillMode::TriangleStrip, {0, 0});
    ASSERT_TRUE(strip);
    // The strip zigzags between the two ends of the loop and adds no vertex: (0, 1, 5), (1, 4, 5),
    // (1, 2, 4), (2, 3, 4), which is n - 2 = 4 triangles.
    EXPECT_EQ(*strip->patch.corners, (std::vector<std::uint32_t>{0, 1, 5, 1, 4, 5, 1, 2, 4, 2, 3, 4}));

    const Mesh triangle = cylinder(3, 1);
    const auto single = PolyFillTopologyState::generate(triangle, PolyFillMode::TriangleStrip, {0, 0});
    ASSERT_TRUE(single);
    EXPECT_EQ(*single->patch.corners, (std::vector<std::uint32_t>{0, 1, 2}));

    const Mesh square = test_support::grid(1, 1);  // exact corners: every triple has the same area
    const auto loop = loop_of(square, 0);
    const auto max_area = PolyFillTopologyState::generate(square, PolyFillMode::MaxArea, {0, 0});
    ASSERT_TRUE(max_area);
    // Vertices are listed per triangle corner here, so two triangles give six entries with loop[0]
    // and loop[2] repeated. The first triple 0, 1, 2 wins the tie and leaves 2, 3, 0.
    std::vector<VertexId> ids;
    for (const auto& v : *max_area->patch.vertices) ids.push_back(std::get<ExistingVertex>(v).id);
    EXPECT_EQ(ids, (std::vector<VertexId>{loop[0], loop[1], loop[2], loop[2], loop[3], loop[0]}))
        << "ties keep the first triple";
}

TEST(PolyFillGenerate, NgonAndItsLimit) {
    const Mesh heptagon = cylinder(7, 1);
    const auto ngon = PolyFillTopologyState::generate(heptagon, PolyFillMode::Ngon, {0, 0});
    ASSERT_TRUE(ngon);
    EXPECT_EQ(*ngon->patch.face_sizes, (std::vector<std::uint8_t>{7}));
    expect_fills_hole(heptagon, *ngon);

    // A byte holds at most 255, so 300 corners have to be refused and not wrapped to 44.
    const Mesh large = cylinder(300, 1);
    EXPECT_FALSE(PolyFillTopologyState::generate(large, PolyFillMode::Ngon, {0, 0})) << "a face size is one byte";
}

TEST(PolyFillGenerate, TesselatedAddsInteriorPointsOnlyWhereThereIsRoom) {
    const Mesh small = cylinder(4, 1);
    const auto two = PolyFillTopologyState::generate(small, PolyFillMode::Tesselated, {0, 0});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->patch.new_vertex_count(), 0u);
    EXPECT_EQ(two->patch.face_sizes->size(), 2u);

    const Mesh disc = cylinder(32, 1);
    const auto many = PolyFillTopologyState::generate(disc, PolyFillMode::Tesselated, {0, 0});
    ASSERT_TRUE(many);
    EXPECT_GT(many->patch.new_vertex_count(), 10u);
    // A triangulated disc with b boundary and i interior vertices has b + 2i - 2 triangles; eleven
    // interior points would give 32 + 22 - 2 = 52. A missing triangle breaks the count, while the
    // number of points is left open above 10.
    EXPECT_EQ(many->patch.face_sizes->size(), 32u + 2 * many->patch.new_vertex_count() - 2) << "Euler: a full disc";
    for (const auto& v : *many->patch.vertices) {
        if (const auto* added = std::get_if<NewVertex>(&v)) {
            EXPECT_LT(std::hypot(added->position.x, added->position.y), 1.0f);
            EXPECT_NEAR(added->position.z, 0.0f, 1e-5f);
        }
    }
    expect_fills_hole(disc, *many);
}

TEST(PolyFillGenerate, InvalidInputGivesNoPreview) {
    const Mesh closed = test_support::cube();
    const Mesh tube = cylinder(6, 1);
    for (const PolyFillMode mode : kAllModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_FALSE(PolyFillTopologyState::generate(tube, mode, {99, 0})) << "no such vertex";
        EXPECT_FALSE(PolyFillTopologyState::generate(closed, mode, {0, 1})) << "no boundary";
        EXPECT_FALSE(PolyFillTopologyState::generate(test_support::vertices_only(3), mode, {0, 0})) << "no edges";
    }
    // Collinear corners: no plane to tessellate in.
    const Mesh flat = test_support::polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_FALSE(PolyFillTopologyState::generate(flat, PolyFillMode::Tesselated, {0, 0}));
    // A loop whose outline crosses itself cannot be tessellated.
    const Mesh crossing = test_support::polygon({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 1, 0}});
    EXPECT_FALSE(PolyFillTopologyState::generate(crossing, PolyFillMode::Tesselated, {0, 0}));
    // Missing positions fail the modes that need them.
    Mesh no_positions = cylinder(8, 1);
    no_positions.vdata.positions.clear();
    // Vertices 0 and 2 are two steps apart on a loop of eight, a pair Grid can span, so the
    // refusal comes from the cleared positions. Ngon joins the loop into one face from ids alone
    // and still succeeds.
    EXPECT_FALSE(PolyFillTopologyState::generate(no_positions, PolyFillMode::Grid, {0, 2}));
    EXPECT_FALSE(PolyFillTopologyState::generate(no_positions, PolyFillMode::MaxArea, {0, 0}));
    EXPECT_TRUE(PolyFillTopologyState::generate(no_positions, PolyFillMode::Ngon, {0, 0}));
}

TEST(PolyFillGenerate, EqualControlVerticesTakeTheNeighbour) {
    const Mesh triangle = cylinder(3, 1);
    const auto state = PolyFillTopologyState::generate(triangle, PolyFillMode::TriangleFan, {1, 1});
    ASSERT_TRUE(state);
    EXPECT_EQ(state->control_vertices[0], 1u);
    // The half-edge stored for vertex 1 leaves it, so its head is the neighbour that replaces the
    // repeated control vertex.
    EXPECT_EQ(state->control_vertices[1], triangle.topology.hcon[triangle.topology.vcon[1]].vertex);
    EXPECT_NE(state->control_vertices[1], 1u);
}

TEST(PolyFillBuildPreview, NewVerticesLandOnTheTarget) {
    const Mesh mesh = cylinder(8, 1);
    const auto state = PolyFillTopologyState::generate(mesh, PolyFillMode::TriangleFan, {0, 0});
    ASSERT_TRUE(state);
    view::ViewKey view;  // looking down -z from (0, 0, 5)
    view.width = 800;
    view.height = 600;

    document::Object object;
    const auto untouched = state->build_preview(object, view);
    EXPECT_EQ(*untouched.patch.vertices, *state->patch.vertices) << "without a target nothing moves";

    object.target = test_support::mesh_target({test_support::square_piece(-0.5f, 10.0f)});
    target::rebuild_missing_bvhs(*object.target);
    const auto projected = state->build_preview(object, view);
    // This and the next check compare the pointers themselves, not the lists behind them, so an
    // equal copy would fail.
    EXPECT_EQ(projected.patch.corners, state->patch.corners) << "shared, not copied";
    EXPECT_EQ(projected.patch.face_sizes, state->patch.face_sizes);
    EXPECT_EQ(projected.control_vertices, state->control_vertices);
    const Vec3 centre = std::get<NewVertex>(projected.patch.vertices->back()).position;
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-3f);
    // The fan's centre starts at the origin, on the view axis, so moving it along the line of
    // sight changes only z, down to the square at -0.5.
    EXPECT_NEAR(centre.z, -0.5f, 1e-4f);
    // Loop vertices belong to the mesh and keep their entries; if they moved too, the preview
    // would come away from the rim of the hole.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ((*projected.patch.vertices)[i], (*state->patch.vertices)[i]);
}

}  // namespace
}  // namespace tv::tools
