// Surface, face, vertex and edge picking over the view's pick data: hand-made
// screen data where the rule is about rings and cells, the harness's cube
// over a sphere where it is about the camera.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "tools/internal/picking.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

// A view whose screen data has the given points (all entries vertex 0 of
// object 0) and a pick buffer of 40 x 40 pixels at one pick pixel per
// viewport pixel.
view::ViewCache picking_screen_view(std::vector<Vec2> points) {
    view::ScreenPickData data;
    data.entries.assign(points.size(), view::PickElement{.kind = view::PickElement::Kind::Vertex});
    data.grid = view::ScreenPointGrid::build(points);
    data.points = std::move(points);
    data.pixel_width = data.pixel_height = 40;
    data.pixel_scale = 1.0f;
    data.pixels.assign(40 * 40, {});
    view::ViewCache cache;
    cache.key.width = cache.key.height = 40;
    auto pick = std::make_shared<view::ViewPickData>();
    pick->source = std::move(data);
    cache.pick = pick;
    return cache;
}

view::ScreenPickData& picking_screen_of(view::ViewCache& cache) {
    return std::get<view::ScreenPickData>(const_cast<view::ViewPickData&>(*cache.pick).source);
}

struct NearestCase {
    const char* name;
    std::vector<Vec2> points;
    Vec2 query;
    std::optional<std::uint64_t> nearest;
};

// The grid spans (-1, -1) to (321, 321): cells are about 10 pixels wide.
TEST(Picking, NearestScreenPointLooksPastTheFirstRingThatHoldsAPoint) {
    const std::vector<NearestCase> cases = {
        // (109, 5) lies in cell column 10 with (100, 5); (111, 5) in column 11
        // is nearer. Stopping at ring 0 answered the far one.
        {"nearer point in the next ring", {{0, 0}, {320, 320}, {100, 5}, {111, 5}}, {109, 5}, 3},
        {"nearest in the start cell", {{0, 0}, {320, 320}, {105, 5}, {125, 5}}, {106, 5}, 2},
        {"all points in a far corner", {{300, 300}, {320, 320}, {310, 290}}, {0, 0}, 0},
        {"a query outside the grid", {{0, 0}, {320, 320}}, {100, 900}, 1},
        {"no points", {}, {5, 5}, std::nullopt},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const view::ScreenPointGrid grid = view::ScreenPointGrid::build(c.points);
        EXPECT_EQ(nearest_screen_point(grid, c.points, c.query.x, c.query.y), c.nearest);
    }
    // A grid built over another list answers nothing.
    const std::vector<Vec2> points = {{1, 1}, {2, 2}};
    const view::ScreenPointGrid grid = view::ScreenPointGrid::build(points);
    EXPECT_EQ(nearest_screen_point(grid, std::span(points).first(1), 1, 1), std::nullopt);
}

TEST(Picking, FaceNearThePointerIsFoundOnTheRingsWithinTheRadius) {
    view::ViewCache view = picking_screen_view({});
    picking_screen_of(view).pixels[10 * 40 + 10] = {0, 0};  // face 0 at pixel (10, 10)
    ToolHarness h;                                         // object 0 is a cube: face 0 exists
    struct Case {
        float x, y, radius;
        std::optional<editmesh::FaceId> face;
    };
    const Case cases[] = {
        {10.5f, 10.5f, 0.0f, 0},          // under the pointer
        {13.5f, 10.5f, 5.0f, 0},          // three pixels beside it: ring 3
        {13.5f, 10.5f, 2.0f, std::nullopt},
        {12.5f, 12.5f, 3.0f, 0},             // the corner of ring 2, sqrt(8) away
        {12.5f, 12.5f, 2.8f, std::nullopt},
        {-1.0f, 10.5f, 0.0f, std::nullopt},  // left of the viewport
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.radius);
        EXPECT_EQ(pick_face_near_pointer(view, h.model(), 0, c.x, c.y, c.radius), c.face);
    }
    EXPECT_EQ(raycast_object_under_pointer(view, h.model(), 1, 10.5f, 10.5f), std::nullopt) << "another object";
    picking_screen_of(view).pixels[10 * 40 + 10] = {0, 99};
    EXPECT_EQ(raycast_object_under_pointer(view, h.model(), 0, 10.5f, 10.5f), std::nullopt) << "face out of range";
}

TEST(Picking, VertexNearThePointerWithinTheVertexRadius) {
    ToolHarness h;
    const auto view = h.view_cache();
    ASSERT_TRUE(view && view->pick);
    const auto at = document::project_to_pixel({1.0f, 1.0f, 1.0f}, 1280, 720, view->pick->view_projection);
    EXPECT_EQ(pick_vertex_near_pointer(*view, h.model(), 0, at.x + 3.0f, at.y), 7u);
    EXPECT_EQ(pick_vertex_near_pointer(*view, h.model(), 0, at.x + 20.0f, at.y), 7u) << "the radius is inclusive";
    EXPECT_EQ(pick_vertex_near_pointer(*view, h.model(), 0, at.x + 21.0f, at.y), std::nullopt);
    EXPECT_EQ(pick_vertex_near_pointer(*view, h.model(), 5, at.x, at.y), std::nullopt) << "no such object";

    // With ray data the corner of the face hit by the ray is kept.
    h.viewport().stage = document::stage_byte(document::Stage::Unwrap);
    h.refresh();
    const auto rays = h.view_cache();
    const auto in_face = document::project_to_pixel({0.9f, 0.9f, 1.0f}, 1280, 720, rays->pick->view_projection);
    EXPECT_EQ(pick_vertex_near_pointer(*rays, h.model(), 0, in_face.x, in_face.y), 7u);
}

// A unit quad seen straight on by an orthographic camera: the pointer at its
// centre is as far from the bottom edge as from the top edge.
TEST(Picking, NearestEdgeTiesGoToTheFirstInLoopOrder) {
    ToolHarness h;
    h.show_flat(test_support::grid(1, 1), {0.5f, 0.5f, 5.0f});
    h.model().viewport_layout.shared_camera.camera_scene_shared.camera.projection = {
        document::ProjectionKind::Orthographic, 2.0f};
    h.refresh();
    const auto view = h.view_cache();
    ASSERT_TRUE(view && view->pick && view->pick->screen());
    const document::Object& object = h.object();
    const editmesh::Topology& topology = object.editmesh.source_mesh.topology;
    const Vec2 centre = {639.5f, 359.5f};

    // The expected answer: the first half-edge in loop order at the
    // smallest distance.
    std::optional<editmesh::HalfEdgeId> first_nearest;
    float nearest = std::numeric_limits<float>::infinity();
    int ties = 0;
    for (const editmesh::HalfEdgeId e : topology.face_halfedges(topology.fcon[0])) {
        const auto ends = project_edge_to_screen(*view, object, e);
        ASSERT_TRUE(ends);
        const float d = distance_to_segment(centre, ends->first, ends->second);
        if (d < nearest) {
            nearest = d;
            first_nearest = e;
            ties = 1;
        } else if (d == nearest) {
            ++ties;
        }
    }
    ASSERT_EQ(ties, 2) << "the set-up gives two equally near edges";
    EXPECT_EQ(pick_nearest_edge(*view, h.model(), 0, centre.x, centre.y, 1000.0f), first_nearest);
    EXPECT_EQ(pick_nearest_edge(*view, h.model(), 0, centre.x, centre.y, nearest), std::nullopt)
        << "an edge must come strictly closer than the radius";
}

TEST(Picking, EdgesProjectFromTailToHead) {
    ToolHarness h;
    const auto view = h.view_cache();
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    const editmesh::HalfEdgeId e = mesh.topology.vcon[7];
    const auto ends = project_edge_to_screen(*view, h.object(), e);
    ASSERT_TRUE(ends);
    const auto tail = document::project_to_pixel(mesh.vdata.positions[7], 1280, 720, view->pick->view_projection);
    EXPECT_EQ(ends->first.x, tail.x);
    EXPECT_EQ(ends->first.y, tail.y);
    EXPECT_EQ(project_edge_to_screen(*view, h.object(), mesh.halfedge_count()), std::nullopt);
}

TEST(Picking, SurfacePointByMode) {
    ToolHarness h;
    const document::Object& object = h.object();
    const Vec3 down{0.0f, 0.0f, -1.0f};
    // The flat view: the plane z = 0, always facing +z.
    const auto flat = pick_surface_point(object, 1, {0.3f, 0.4f, 2.0f}, down);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->point, (Vec3{0.3f, 0.4f, 0.0f}));
    EXPECT_EQ(flat->normal, (Vec3{0.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(pick_surface_point(object, 1, {0, 0, 2}, {1, 0, 0})) << "parallel to the plane";
    EXPECT_FALSE(pick_surface_point(object, 1, {0, 0, 2}, {0, 0, 1})) << "pointing away";
    // The edit mesh (the cube's top at z = 1) and the target (the sphere).
    const auto mesh_hit = pick_surface_point(object, 0, {0.1f, 0.2f, 5.0f}, down);
    ASSERT_TRUE(mesh_hit);
    EXPECT_FLOAT_EQ(mesh_hit->point.z, 1.0f);
    const auto target_hit = pick_surface_point(object, 2, {0.0f, 0.0f, 5.0f}, down);
    ASSERT_TRUE(target_hit);
    EXPECT_NEAR(target_hit->point.z, 1.0f, 0.02f) << "the sphere's pole";
    EXPECT_GT(target_hit->normal.z, 0.9f);
    // Beside the sphere but on the cube: the target misses, the mesh is hit.
    const auto beside = pick_surface_point(object, 2, {0.95f, 0.95f, 5.0f}, down);
    ASSERT_TRUE(beside);
    EXPECT_FLOAT_EQ(beside->point.z, 1.0f);
    h.object().target.reset();
    EXPECT_FALSE(pick_surface_point(h.object(), 2, {0.1f, 0.2f, 5.0f}, down)) << "no target: none";
}

TEST(Picking, BrushRadiusInWorldUnitsAtTheSurfaceUnderThePress) {
    ToolHarness h;
    ToolContext context;
    context.view = h.view_cache();
    context.options.push_back({.value = 10.0f});
    context.viewport_kind = 2;
    const auto centre = document::project_to_pixel({0.0f, 0.0f, 0.0f}, 1280, 720, context.view->pick->view_projection);
    context.start_pointer = {centre.x, centre.y};
    const document::Camera& camera = context.view->key.camera;
    const auto hit = cast_surface_at_press(context, h.object());
    ASSERT_TRUE(hit);
    const float depth = base::dot(document::normalize_or_zero(camera.forward), *hit - camera.position);
    const float diagonal = std::sqrt(1280.0f * 1280.0f + 720.0f * 720.0f);
    const float expected =
        10.0f * diagonal * depth * (1280.0f / 720.0f) * 2.0f * std::tan(camera.projection.value / 2.0f) / 1280.0f * 0.6f;
    EXPECT_NEAR(brush_world_radius(context, h.object()), expected, expected * 1e-5f);
    context.start_pointer = {1.0f, 1.0f};  // nothing under the press
    EXPECT_EQ(brush_world_radius(context, h.object()), 0.0f);
}

}  // namespace
}  // namespace tv::tools
