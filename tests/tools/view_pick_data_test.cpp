// The view cache's pick data as the running frame builds it: a cube (the
// edit mesh) around a sphere (the target) at 1280 x 720, seen from
// (5, 5, 5). Cube vertex 0 is the corner (-1, -1, -1) straight behind the
// sphere; vertex 7 is the corner (1, 1, 1) nearest the camera.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "document/update/camera_math.h"
#include "document/update/target_interior.h"
#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/internal/picking.h"
#include "tools/support/tool_harness.h"
#include "view/cage_depth.h"
#include "view/internal/target_ray.h"
#include "view/view_pick_data.h"

namespace tv::tools {
namespace {

using harness::ToolHarness;
using view::PickElement;

// The vertices with a screen point, and checks that each entry names its
// vertex the way the tools read it.
std::set<editmesh::VertexId> pick_data_vertices_shown(const view::ScreenPickData& data, const editmesh::Mesh& mesh) {
    std::set<editmesh::VertexId> shown;
    for (const PickElement& entry : data.entries) {
        EXPECT_EQ(entry.object, 0u);
        if (entry.kind == PickElement::Kind::HalfEdge) {
            shown.insert(mesh.topology.hcon.at(entry.id).vertex);
        } else if (entry.kind == PickElement::Kind::Vertex) {
            shown.insert(entry.id);
        }
    }
    return shown;
}

base::Vec2 pick_data_pixel_of(const view::ViewCache& cache, base::Vec3 point) {
    const auto p = document::project_to_pixel(point, static_cast<std::int32_t>(cache.key.width),
                                              static_cast<std::int32_t>(cache.key.height),
                                              cache.pick->view_projection);
    return {p.x, p.y};
}

TEST(ViewPickData, TheFrameBuildsTheCacheOfACubeOverASphere) {
    ToolHarness h;
    const auto cache = h.view_cache();
    ASSERT_NE(cache, nullptr) << "the frame builds the view cache";
    ASSERT_NE(cache->pick, nullptr);
    const view::ScreenPickData* data = cache->pick->screen();
    ASSERT_NE(data, nullptr) << "the retopology view picks on the screen";
    EXPECT_EQ(data->pixel_width, 320u);
    EXPECT_EQ(data->pixel_height, 180u);
    EXPECT_EQ(data->pixels.size(), 320u * 180u);
    EXPECT_EQ(data->points.size(), data->entries.size());
    EXPECT_EQ(data->grid.point_count, data->points.size());

    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    EXPECT_EQ(pick_data_vertices_shown(*data, mesh), (std::set<editmesh::VertexId>{1, 2, 3, 4, 5, 6, 7}))
        << "the corner behind the sphere is occluded";
    for (const PickElement& entry : data->entries) {
        ASSERT_EQ(entry.kind, PickElement::Kind::HalfEdge) << "every vertex has a half-edge";
        EXPECT_EQ(editmesh::twin(mesh.topology.vcon[mesh.topology.hcon[entry.id].vertex]), entry.id)
            << "the entry is the twin of the vertex's outgoing half-edge";
    }

    // The face x = 1 (id 5, the last face) owns its centre's pixel; a pixel
    // off the cube names nothing.
    const base::Vec2 centre = pick_data_pixel_of(*cache, {1.0f, 0.0f, 0.0f});
    const view::PixelRecord* record = data->pixel(static_cast<std::int64_t>(centre.x * 0.25f),
                                                  static_cast<std::int64_t>(centre.y * 0.25f));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*record, (view::PixelRecord{0, 5}));
    EXPECT_EQ(*data->pixel(0, 0), view::PixelRecord{});
}

struct VisibilityCase {
    std::string name;
    std::function<void(ToolHarness&)> change;
    std::set<editmesh::VertexId> shown;
};

TEST(ViewPickData, OcclusionAndTheCameraDecideWhichVerticesShow) {
    const std::vector<VisibilityCase> cases = {
        {"without a target nothing is occluded", [](ToolHarness& h) { h.object().target.reset(); },
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a vertex behind the camera is hidden",
         [](ToolHarness& h) { h.object().editmesh.source_mesh.vdata.positions[7] = {6.0f, 6.0f, 6.0f}; },
         {1, 2, 3, 4, 5, 6}},
        {"a hidden face still shows its vertices",
         [](ToolHarness& h) { h.object().editmesh.source_mesh.fdata.flags[5] = editmesh::kFaceHidden; },
         {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToolHarness h;
        c.change(h);
        h.refresh();
        const auto cache = h.view_cache();
        ASSERT_TRUE(cache && cache->pick && cache->pick->screen());
        EXPECT_EQ(pick_data_vertices_shown(*cache->pick->screen(), h.object().editmesh.source_mesh), c.shown);
    }
}

TEST(ViewPickData, AHiddenFaceWritesNoPixel) {
    ToolHarness h;
    h.object().editmesh.source_mesh.fdata.flags[5] = editmesh::kFaceHidden;
    h.refresh();
    const auto& pixels = h.view_cache()->pick->screen()->pixels;
    EXPECT_TRUE(std::none_of(pixels.begin(), pixels.end(), [](const view::PixelRecord& r) { return r.face == 5; }));
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](const view::PixelRecord& r) { return r.face == 4; }));
}

TEST(ViewPickData, AnEmptyViewportGivesAOnePixelBufferAndNoPoints) {
    ToolHarness h;
    h.viewport().width = 0;
    h.viewport().height = 0;
    h.viewport().view_cache.reset();
    std::shared_ptr<view::ViewCache> cache =
        view::view_cache(h.viewport(), h.model(), h.state().view_runtimes[0].objects, {});
    ASSERT_TRUE(cache && cache->pick && cache->pick->screen());
    const view::ScreenPickData& data = *cache->pick->screen();
    EXPECT_EQ(data.pixel_width, 1u);
    EXPECT_EQ(data.pixel_height, 1u);
    EXPECT_EQ(data.pixels, std::vector<view::PixelRecord>(1));
    EXPECT_TRUE(data.points.empty());
    EXPECT_EQ(data.grid.point_count, 0u);
    EXPECT_TRUE(std::isinf(data.grid.min_x) && data.grid.min_x > 0.0f) << "bounds stay infinite without points";
}

TEST(ViewPickData, ViewsOutsideTheRetopologyAndUvStagesCastRays) {
    ToolHarness h;
    h.viewport().stage = document::stage_byte(document::Stage::Unwrap);
    h.refresh();
    const auto cache = h.view_cache();
    ASSERT_TRUE(cache && cache->pick);
    const view::RayPickData* rays = cache->pick->rays();
    ASSERT_NE(rays, nullptr);
    ASSERT_EQ(rays->objects.size(), 1u);
    EXPECT_EQ(rays->objects[0].object, 0u);
    EXPECT_EQ(rays->objects[0].triangles, h.object().edit_triangles) << "the object's hierarchy is shared";
}

TEST(ViewPickData, TheUvViewShowsUvVerticesWithoutOcclusion) {
    ToolHarness h;
    // Every corner's UV is its vertex's (x, y) squeezed into the unit square.
    editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (editmesh::HalfEdgeId h_id = 0; h_id < mesh.halfedge_count(); ++h_id) {
        const base::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h_id].vertex];
        mesh.hdata.uvs[h_id] = {0.25f + 0.25f * p.x, 0.25f + 0.25f * p.y};
    }
    auto& camera = h.model().viewport_layout.shared_camera.camera_view2d.camera;
    camera.position = {0.25f, 0.25f};
    camera.size = 2.0f;
    h.viewport().stage = document::stage_byte(document::Stage::Pack);
    h.refresh();
    const auto cache = h.view_cache();
    ASSERT_TRUE(cache && cache->pick && cache->pick->screen());
    const view::ScreenPickData& data = *cache->pick->screen();
    EXPECT_EQ(data.entries.size(), mesh.vdata.uv_vertices.uv_vertex_count());
    EXPECT_GT(data.entries.size(), 0u);
    for (std::size_t i = 0; i < data.entries.size(); ++i) {
        EXPECT_EQ(data.entries[i].kind, PickElement::Kind::HalfEdge);
        EXPECT_EQ(data.entries[i].id, mesh.vdata.uv_vertices.uv_vertices[i].first_corner);
    }
}

TEST(ViewPickData, TheGridHoldsEveryPointInItsCell) {
    const std::vector<base::Vec2> points = {{0.0f, 0.0f}, {100.0f, 50.0f}, {30.0f, 49.0f}};
    const view::ScreenPointGrid grid = view::ScreenPointGrid::build(points);
    EXPECT_EQ(grid.min_x, -1.0f);
    EXPECT_EQ(grid.max_y, 51.0f);
    ASSERT_EQ(grid.cells.size(), 32u * 32u);
    EXPECT_EQ(grid.cells[0], std::vector<std::uint64_t>{0});
    EXPECT_EQ(grid.cells[31 * 32 + 31], std::vector<std::uint64_t>{1}) << "the last cell takes the maximum";
    EXPECT_EQ(grid.cells[grid.row_of(49.0f) * 32 + grid.column_of(30.0f)], std::vector<std::uint64_t>{2});
}

// The retopology view of a camera at `eye` looking at the origin.
view::ViewKey retopology_key(base::Vec3 eye, std::uint32_t width, std::uint32_t height, float depth_threshold) {
    view::ViewKey key;
    key.width = width;
    key.height = height;
    key.camera = harness::camera_looking_at_origin(eye);
    key.stage = document::stage_byte(document::Stage::Retopology);
    key.depth_threshold = depth_threshold;
    return key;
}

// --- Pinned answers -------------------------------------------------------------

std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Every point, entry and pick-buffer pixel of the pick data.
std::uint64_t pick_data_digest(const view::ScreenPickData& data) {
    std::uint64_t h = 14695981039346656037ull;
    for (const base::Vec2 p : data.points) h = fnv1a(h, &p, sizeof p);
    for (const PickElement& e : data.entries) {
        for (const std::uint64_t v : {std::uint64_t(e.kind), std::uint64_t{e.id}, e.build_point, e.object}) h = fnv1a(h, &v, sizeof v);
    }
    for (const view::PixelRecord& r : data.pixels) {
        for (const std::uint64_t v : {r.object, std::uint64_t(r.face)}) h = fnv1a(h, &v, sizeof v);
    }
    return h;
}

// A torus cage of 4,000 quads cutting through a sphere target of 40,000
// triangles, as the pick benchmark's scene at a tenth of its size: most
// vertex rays graze the sphere or stop on it. The occlusion test and the
// face fill are tuned for speed; what they produce was taken from their
// plain forms (the nearest hit of every ray, one pixel at a time) and may
// not change, nor may the cage depth, which shares the ray queries.
TEST(ViewPickData, TheTorusAroundASphereKeepsItsPinnedAnswers) {
    document::Object object;
    object.editmesh.source_mesh = test_support::torus(80, 50);
    object.target = harness::sphere_target(2.0f, 100, 200);
    document::build_target_bvhs(object);
    document::Model model;
    model.objects.push_back(std::move(object));
    model.active_object = 0;
    struct Case {
        base::Vec3 eye;
        float depth_threshold;
        std::uint64_t pick_digest;
        float cage_depth;
    };
    const Case cases[] = {{{0.0f, 4.0f, 7.0f}, 0.01f, 0x94b101969d4027bdull, 0x1.feb04p-1f},
                          {{6.0f, -3.0f, 2.5f}, 0.0f, 0xcf9f0167ca01ec13ull, 0x1.fc72p-1f},
                          {{0.5f, 0.2f, 9.0f}, 0.05f, 0x77db839e2b8ba474ull, 0x1.ff003p-1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eye.x << ", " << c.eye.y << ", " << c.eye.z);
        const view::ViewKey key = retopology_key(c.eye, 640, 360, c.depth_threshold);
        const view::ViewPickData data = view::build_view_pick_data(model, key);
        ASSERT_NE(data.screen(), nullptr);
        EXPECT_GT(data.screen()->points.size(), 500u) << data.screen()->points.size();
        EXPECT_EQ(pick_data_digest(*data.screen()), c.pick_digest) << "0x" << std::hex << pick_data_digest(*data.screen());
        const std::optional<float> depth = view::cage_depth_under_target(model.objects[0], key, 1.0f);
        ASSERT_TRUE(depth.has_value());
        EXPECT_EQ(*depth, c.cage_depth) << std::hexfloat << *depth;
    }
}

// The pool fills the pick buffer with faces in any order, keeping each
// pixel's highest face; one thread fills them in id order. Both must give
// the same bytes, also where the torus's back faces lie under its front.
TEST(ViewPickData, ThePoolFillsThePickBufferAsOneThreadDoes) {
    document::Object object;
    object.editmesh.source_mesh = test_support::torus(120, 60);
    document::Model model;
    model.objects.push_back(std::move(object));
    model.active_object = 0;
    ASSERT_GE(model.objects[0].editmesh.source_mesh.topology.face_count(), 4096u) << "large enough for the pool";
    for (const base::Vec3 eye : {base::Vec3{0.0f, 4.0f, 7.0f}, base::Vec3{6.0f, -3.0f, 2.5f}}) {
        const view::ViewKey key = retopology_key(eye, 640, 360, 0.0f);
        const view::ViewPickData pooled = view::build_view_pick_data(model, key);
        std::optional<view::ViewPickData> serial;
        {
            const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
            serial = view::build_view_pick_data(model, key);
        }
        ASSERT_TRUE(pooled.screen() && serial->screen());
        EXPECT_EQ(pooled.screen()->pixels, serial->screen()->pixels);
        EXPECT_EQ(pick_data_digest(*pooled.screen()), pick_data_digest(*serial->screen()));
        EXPECT_GT(std::count_if(pooled.screen()->pixels.begin(), pooled.screen()->pixels.end(),
                                [](const view::PixelRecord& r) { return r.object == 0; }),
                  2000);
    }
}

// --- The batched occlusion rays against one nearest-hit walk per vertex ----------

// Whether `point` shows, the plain way: on screen, in front of the camera,
// and not behind the target's nearest hit on its ray by more than the
// tolerance (a perspective camera's, or an orthographic one's).
bool shown_by_nearest_hit(const document::Object& object, const view::ViewKey& key, base::Vec3 point) {
    const auto width = static_cast<std::int32_t>(key.width), height = static_cast<std::int32_t>(key.height);
    const base::Mat4 projection = document::projection_matrix(key.camera, width, height);
    const base::Mat4 view_projection = base::multiply(projection, document::view_matrix(key.camera));
    const document::PixelPoint pixel = document::project_to_pixel(point, width, height, view_projection);
    if (!(pixel.x >= 0.0f && pixel.y >= 0.0f && pixel.x <= static_cast<float>(width) &&
          pixel.y <= static_cast<float>(height)))
        return false;
    const base::Vec3 offset = point - key.camera.position;
    const float distance = std::sqrt(base::dot(offset, offset));
    if (distance == 0.0f) return true;
    const base::Vec3 direction{offset.x / distance, offset.y / distance, offset.z / distance};
    const float facing = base::dot(direction, document::normalize_or_zero(key.camera.forward));
    if (facing <= 0.0f) return false;
    const float pixel_world_size = 2.0f / (std::fabs(projection[1][1]) * static_cast<float>(key.height));
    const bool orthographic = key.camera.projection.kind == document::ProjectionKind::Orthographic;
    const float tolerance =
        key.depth_threshold + (orthographic ? 3.0f * pixel_world_size / facing : 3.0f * pixel_world_size * distance);
    const float reach = (distance - tolerance) * 1.0001f + 1e-6f;
    if (!(reach > 0.0f)) return true;
    const std::optional<float> hit = view::internal::target_hit_distance(object, key.camera.position, direction, reach);
    return !(hit && *hit + tolerance < distance);
}

// A flat grid target of two pieces (its two halves) beside a small sphere,
// and a cage of loose vertices: every grid vertex exactly on the target
// and just off it on both sides, points in the grid's plane (rays that run
// along it), and random points around. The cameras look at the grid from
// its back, along its plane and at a slant.
TEST(ViewPickData, BatchedOcclusionRaysShowWhatOneNearestHitPerVertexShows) {
    std::vector<target::Vec3> halves[2];
    editmesh::Mesh cage;
    constexpr int kSide = 24;
    const auto at = [](int i, int j) { return target::Vec3{0.25f * i - 3.0f, 0.25f * j - 3.0f, 0.0f}; };
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            const auto a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            halves[j < kSide / 2].insert(halves[j < kSide / 2].end(), {a, b, c, a, c, d});
            for (const float z : {0.0f, 1e-3f, -1e-3f}) cage.add_vertex({a.x, a.y, z});
            cage.add_vertex({a.x * 2.0f, a.y * 2.0f, 0.0f});
        }
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f);
    for (int n = 0; n < 2000; ++n) cage.add_vertex({coord(rng), coord(rng), coord(rng) * 0.5f});
    document::Object object;
    object.editmesh.source_mesh = std::move(cage);
    object.target =
        test_support::mesh_target({test_support::triangle_piece(halves[0]), test_support::triangle_piece(halves[1]),
                                   test_support::sphere_piece(0.8f, 16, 32)});
    document::build_target_bvhs(object);
    document::Model model;
    model.objects.push_back(std::move(object));
    model.active_object = 0;
    const document::Object& placed = model.objects[0];
    const editmesh::Mesh& mesh = placed.editmesh.source_mesh;
    struct Case {
        const char* name;
        base::Vec3 eye;
        float depth_threshold;
        bool orthographic = false;
    };
    const Case cases[] = {{"from behind", {0.5f, 1.0f, -9.0f}, 0.0f},
                          {"along the plane", {-9.0f, 0.3f, 0.0f}, 0.0f},
                          {"at a slant, with a depth offset", {4.0f, 5.0f, 6.0f}, 0.02f},
                          {"at a slant, orthographic", {4.0f, 5.0f, 6.0f}, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view::ViewKey key = retopology_key(c.eye, 800, 600, c.depth_threshold);
        if (c.orthographic) key.camera.projection = {document::ProjectionKind::Orthographic, 9.0f};
        const view::ViewPickData data = view::build_view_pick_data(model, key);
        ASSERT_NE(data.screen(), nullptr);
        const std::set<editmesh::VertexId> shown = pick_data_vertices_shown(*data.screen(), mesh);
        std::size_t expected_count = 0, hidden_count = 0;
        for (editmesh::VertexId v = 0; v < mesh.vertex_count(); ++v) {
            const bool expected = shown_by_nearest_hit(placed, key, mesh.vdata.positions[v]);
            expected_count += expected ? 1 : 0;
            hidden_count += expected ? 0 : 1;
            ASSERT_EQ(shown.contains(v), expected) << "vertex " << v;
        }
        EXPECT_GT(expected_count, 500u);
        EXPECT_GT(hidden_count, 500u);
    }
}


// --- A dense curved target: every vertex as its nearest hit says ------------------

base::Vec3 scaled(base::Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// Points on the rim a camera at `eye` sees of a sphere of `radius` around
// the origin, `count` of them.
std::vector<base::Vec3> sphere_rim(base::Vec3 eye, float radius, int count) {
    const float eye_distance = std::sqrt(base::dot(eye, eye));
    const base::Vec3 axis = scaled(eye, 1.0f / eye_distance);
    const base::Vec3 centre = scaled(axis, radius * radius / eye_distance);
    const float rim = radius * std::sqrt(1.0f - radius * radius / (eye_distance * eye_distance));
    const base::Vec3 helper = std::fabs(axis.x) < 0.6f ? base::Vec3{1.0f, 0.0f, 0.0f} : base::Vec3{0.0f, 1.0f, 0.0f};
    const base::Vec3 u = document::normalize_or_zero(base::cross(axis, helper));
    const base::Vec3 w = base::cross(axis, u);
    std::vector<base::Vec3> points;
    for (int i = 0; i < count; ++i) {
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(count);
        points.push_back(centre + scaled(u, rim * std::cos(angle)) + scaled(w, rim * std::sin(angle)));
    }
    return points;
}

// A closed sphere of `radius`: shared corners, as a sculpted target has.
target::Target closed_sphere(float radius, std::uint32_t rings, std::uint32_t segments) {
    target::MeshArrays arrays = test_support::closed_sphere_arrays(rings, segments);
    for (base::Vec3& p : arrays.positions) p = scaled(p, radius);
    auto made = target::Target::from_mesh_arrays(std::move(arrays));
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : target::Target{};
}

// A sphere target of about 57,600 triangles and a cage of loose vertices
// over it: on a lattice of directions just above the surface, on it, under
// it within the occlusion tolerance and under it beyond; and around the
// camera's silhouette, on the rim, inside and outside it, nearer the camera
// and further. Each camera sees its own rim, so each builds its own cage.
// The tests' sphere has cracks a few 1e-7 wide along its seam and lower
// pole, so the rays near them walk the hierarchy; elsewhere it answers most
// hidden vertices from its inside, as the closed one does.
TEST(ViewPickData, OnADenseSphereEveryVertexShowsAsItsNearestHitSays) {
    constexpr float kRadius = 1.5f;
    constexpr std::size_t kLatticeVertices = 24 * 48 * 5;
    struct Case {
        const char* name;
        base::Vec3 eye;
        float depth_threshold;
        bool orthographic = false;
    };
    const Case cases[] = {{"from the front", {0.5f, 2.0f, 8.0f}, 0.0f},
                          {"from behind, with a depth offset", {-6.0f, 1.0f, -4.0f}, 0.02f},
                          {"from below, close", {2.0f, -3.5f, 1.0f}, 0.0f},
                          {"from the front, orthographic", {0.5f, 2.0f, 8.0f}, 0.0f, true}};
    for (const bool closed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (closed ? ", closed target" : ", cracked target"));
            editmesh::Mesh cage;
            for (int i = 0; i < 24; ++i) {
                for (int j = 0; j < 48; ++j) {
                    const float theta = std::numbers::pi_v<float> * (static_cast<float>(i) + 0.5f) / 24.0f;
                    const float phi = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / 48.0f;
                    const base::Vec3 unit{std::sin(theta) * std::cos(phi), std::cos(theta),
                                          std::sin(theta) * std::sin(phi)};
                    for (const float share : {1.002f, 1.0f, 0.998f, 0.99f, 0.94f})
                        cage.add_vertex(scaled(unit, kRadius * share));
                }
            }
            const base::Vec3 toward_eye = document::normalize_or_zero(c.eye);
            for (const base::Vec3 rim : sphere_rim(c.eye, kRadius, 360)) {
                for (const float share : {0.99f, 0.998f, 1.0f, 1.002f, 1.01f}) {
                    for (const float shift : {-0.02f, 0.0f, 0.02f})
                        cage.add_vertex(scaled(rim, share) + scaled(toward_eye, shift));
                }
            }
            document::Object object;
            object.editmesh.source_mesh = std::move(cage);
            object.target = closed ? closed_sphere(kRadius, 120, 240) : harness::sphere_target(kRadius, 120, 240);
            document::build_target_bvhs(object);
            document::Model model;
            model.objects.push_back(std::move(object));
            model.active_object = 0;
            const document::Object& placed = model.objects[0];
            ASSERT_EQ(placed.target_bvhs.size(), 1u);
            ASSERT_NE(placed.target_bvhs[0].interior, nullptr);
            EXPECT_EQ(placed.target_bvhs[0].interior->cracks.empty(), closed) << "only the tests' sphere has cracks";
            const editmesh::Mesh& mesh = placed.editmesh.source_mesh;
            view::ViewKey key = retopology_key(c.eye, 800, 600, c.depth_threshold);
            if (c.orthographic) key.camera.projection = {document::ProjectionKind::Orthographic, 4.0f};
            const view::ViewPickData data = view::build_view_pick_data(model, key);
            ASSERT_NE(data.screen(), nullptr);
            const std::set<editmesh::VertexId> shown = pick_data_vertices_shown(*data.screen(), mesh);
            std::size_t shown_count = 0, rim_shown = 0;
            for (editmesh::VertexId v = 0; v < mesh.vertex_count(); ++v) {
                const bool expected = shown_by_nearest_hit(placed, key, mesh.vdata.positions[v]);
                shown_count += expected ? 1 : 0;
                rim_shown += expected && v >= kLatticeVertices ? 1 : 0;
                ASSERT_EQ(shown.contains(v), expected) << "vertex " << v;
            }
            EXPECT_GT(shown_count, 1500u);
            EXPECT_GT(mesh.vertex_count() - shown_count, 1500u);
            const std::size_t rim_count = mesh.vertex_count() - kLatticeVertices;
            EXPECT_GT(rim_shown, rim_count / 5) << "the rim's vertices take both answers";
            EXPECT_LT(rim_shown, rim_count - rim_count / 5);
        }
    }
}

// A sphere whose seam is open 1e-6 (its last column's corners on the
// seam moved towards -z): nearly closed, so it has an inside, but a ray
// through the gap reaches that inside without a hit. Vertices on such rays
// (aimed at the middle of the gap beside each seam edge, at depths inside
// the sphere) and on rays just beside the seam show as their nearest hit
// says, and some deep ones show through the gap.
TEST(ViewPickData, AVertexSeenThroughAHairlineCrackShowsAsItsNearestHitSays) {
    constexpr std::uint32_t kRings = 40, kSegments = 80;
    constexpr float kRadius = 2.0f, kGap = 1e-6f;
    const auto at = [&](std::uint32_t ring, std::uint32_t segment) {
        const float polar = std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(kRings);
        const float azimuth = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment % kSegments) /
                              static_cast<float>(kSegments);
        base::Vec3 p{kRadius * std::sin(polar) * std::cos(azimuth), kRadius * std::cos(polar),
                     kRadius * std::sin(polar) * std::sin(azimuth)};
        if (ring == 0 || ring == kRings) p = {0.0f, ring == 0 ? kRadius : -kRadius, 0.0f};
        if (segment == kSegments && ring != 0 && ring != kRings) p.z -= kGap;
        return p;
    };
    std::vector<target::Vec3> corners;
    for (std::uint32_t r = 0; r < kRings; ++r) {
        for (std::uint32_t s = 0; s < kSegments; ++s) {
            const auto a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            corners.insert(corners.end(), {a, c, d, a, b, c});
        }
    }
    const base::Vec3 eye{7.0f, 0.3f, -1.0f};
    editmesh::Mesh cage;
    for (std::uint32_t r = 6; r + 6 < kRings; ++r) {
        const base::Vec3 p0 = at(r, 0), p1 = at(r + 1, 0);
        for (const float z : {-kGap / 2.0f, -kGap / 4.0f, kGap / 2.0f}) {
            const base::Vec3 aim{(p0.x + p1.x) / 2.0f, (p0.y + p1.y) / 2.0f, z};
            for (const float beyond : {1.02f, 1.1f, 1.3f, 1.6f}) cage.add_vertex(eye + (aim - eye) * beyond);
        }
    }
    document::Object object;
    object.editmesh.source_mesh = std::move(cage);
    object.target = test_support::mesh_target({test_support::triangle_piece(corners)});
    document::build_target_bvhs(object);
    document::Model model;
    model.objects.push_back(std::move(object));
    model.active_object = 0;
    const document::Object& placed = model.objects[0];
    ASSERT_EQ(placed.target_bvhs.size(), 1u);
    ASSERT_NE(placed.target_bvhs[0].interior, nullptr);
    EXPECT_FALSE(placed.target_bvhs[0].interior->cracks.empty());
    const editmesh::Mesh& mesh = placed.editmesh.source_mesh;
    const view::ViewKey key = retopology_key(eye, 800, 600, 0.0f);
    const view::ViewPickData data = view::build_view_pick_data(model, key);
    ASSERT_NE(data.screen(), nullptr);
    const std::set<editmesh::VertexId> shown = pick_data_vertices_shown(*data.screen(), mesh);
    std::size_t deep_shown = 0, deep_hidden = 0;
    for (editmesh::VertexId v = 0; v < mesh.vertex_count(); ++v) {
        const base::Vec3 p = mesh.vdata.positions[v];
        const bool expected = shown_by_nearest_hit(placed, key, p);
        const bool deep = std::sqrt(base::dot(p, p)) < 0.9f * kRadius;
        deep_shown += deep && expected ? 1 : 0;
        deep_hidden += deep && !expected ? 1 : 0;
        ASSERT_EQ(shown.contains(v), expected) << "vertex " << v;
    }
    EXPECT_GT(deep_shown, 5u) << "seen through the gap";
    EXPECT_GT(deep_hidden, 5u) << "beside it";
}

// Hovering or clicking over a vertex behind the target names nothing, and
// where a hidden vertex lies under a shown one the shown one is named.
TEST(ViewPickData, APickOverAVertexBehindTheTargetDoesNotNameIt) {
    const base::Vec3 eye{5.0f, 5.0f, 5.0f};
    const base::Vec3 axis = document::normalize_or_zero(eye);
    editmesh::Mesh cage;
    const editmesh::VertexId front = cage.add_vertex(scaled(axis, 1.002f));
    const editmesh::VertexId under_front = cage.add_vertex(scaled(axis, -1.0f));
    const editmesh::VertexId behind =
        cage.add_vertex(document::normalize_or_zero(base::Vec3{-1.0f, -1.0f, 0.2f}));
    const editmesh::VertexId beside = cage.add_vertex({1.6f, -1.6f, 0.0f});
    document::Object object;
    object.editmesh.source_mesh = std::move(cage);
    object.target = closed_sphere(1.0f, 120, 240);
    document::build_target_bvhs(object);
    ASSERT_NE(object.target_bvhs.at(0).interior, nullptr) << "its inside answers the hidden vertices";
    document::Model model;
    model.objects.push_back(std::move(object));
    model.active_object = 0;
    view::ViewCache view;
    view.key = retopology_key(eye, 1280, 720, 0.0f);
    view.pick = std::make_shared<const view::ViewPickData>(view::build_view_pick_data(model, view.key));
    const auto pixel_of = [&](editmesh::VertexId v) {
        return document::project_to_pixel(model.objects[0].editmesh.source_mesh.vdata.positions[v], 1280, 720,
                                          view.pick->view_projection);
    };
    const auto pick_at = [&](editmesh::VertexId v) {
        const auto at = pixel_of(v);
        return pick_vertex_near_pointer(view, model, 0, at.x, at.y);
    };
    const auto hidden_at = pixel_of(behind), front_at = pixel_of(front);
    ASSERT_GT(std::hypot(hidden_at.x - front_at.x, hidden_at.y - front_at.y), view.key.vertex_pick_radius + 5.0f)
        << "the hidden vertex has no shown one within the pick radius";
    EXPECT_EQ(pick_at(behind), std::nullopt);
    EXPECT_EQ(pick_at(under_front), front) << "the vertex in front at the same place";
    EXPECT_EQ(pick_at(front), front);
    EXPECT_EQ(pick_at(beside), beside) << "beside the sphere, behind its centre, nothing hides it";
}

}  // namespace
}  // namespace tv::tools
