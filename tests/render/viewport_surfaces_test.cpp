// The edit mesh's surfaces outside the retopology overlay (secondary
// retopology, unwrap 3D and bake views) and the thin line wireframes,
// rendered headless and compared with reference images or read per pixel.

#include <gtest/gtest.h>

#include <cmath>

#include "document/update/fill_preview.h"
#include "platform/gpu/gpu_test_support.h"
#include "render/headless_viewport.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"

namespace tv::render {
namespace {

using test::DocumentView;
using test::HeadlessViewport;
using test::looking_down;
using test::wavy_target;

using test::kReferences;

// An orthographic camera looking straight down at (x, y).
document::Camera top_camera(float x, float y) {
    document::Camera camera;
    camera.position = {x, y, 5.0f};
    camera.projection = {document::ProjectionKind::Orthographic, 2.4f};
    return camera;
}

// An nx × ny grid of unit quads centred on the origin at height z, bent into
// a shallow dome so that lighting shows, with corner normals.
editmesh::Mesh dome_grid(std::uint32_t nx, std::uint32_t ny, float z) {
    editmesh::Mesh mesh = test_support::grid(nx, ny);
    for (auto& p : mesh.vdata.positions) {
        const float x = p.x - nx * 0.5f, y = p.y - ny * 0.5f;
        p = {x, y, z - 0.12f * (x * x + y * y)};
    }
    mesh.compute_corner_normals();
    return mesh;
}

std::array<std::uint8_t, 4> pixel(const test_support::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.data[at], image.data[at + 1], image.data[at + 2], image.data[at + 3]};
}

class ViewportSurfacesTest : public test::HeadlessViewportTest {};

// The active object with its subdivision preview on: its faces come from
// the finer evaluated mesh, whose edges show as the dark subdivision lines
// under the cage's thick wires; another shown object draws only its faint
// base lines.
TEST_F(ViewportSurfacesTest, SubdivisionLinesAndOtherObjectsBaseLines) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(16)});
    document::Object& other = view.model.objects.emplace_back();
    other.editmesh.source_mesh = dome_grid(2, 2, 0.6f);
    for (auto& p : other.editmesh.source_mesh.vdata.positions) p.x += 1.6f;
    other.preview_mesh = other.editmesh.source_mesh.clone();

    document::Object& active = view.model.objects.emplace_back();
    active.editmesh.source_mesh = dome_grid(2, 2, 0.6f);
    for (auto& p : active.editmesh.source_mesh.vdata.positions) p.x -= 1.3f;
    active.preview_mesh = active.editmesh.source_mesh.clone();
    ASSERT_TRUE(active.preview_mesh.subdivide(document::RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    active.editmesh.settings.rt_subdiv_enabled.value = true;
    view.model.active_object = 2;

    FrameInputs inputs{.camera = looking_down(6.0f), .stage = 2, .face_opacity = 0.4f, .wire_width = 2.0f};
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "subdivision_lines.png");
}

// A cut under the subdivision preview, synced in place around the edit,
// draws exactly what a first sync of the edited meshes draws.
TEST_F(ViewportSurfacesTest, CutUnderTheSubdivisionPreviewDrawsAsAFirstSync) {
    const auto add_object = [](DocumentView& view, const editmesh::Mesh& cage) {
        document::Object& object = view.model.objects.emplace_back();
        object.editmesh.source_mesh = cage.clone();
        object.preview_mesh = cage.clone();
        ASSERT_TRUE(object.preview_mesh.subdivide(document::RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
        object.preview_mesh.compute_corner_normals();
        object.editmesh.settings.rt_subdiv_enabled.value = true;
        view.model.active_object = 0;
    };
    FrameInputs inputs{.camera = looking_down(6.0f), .stage = 2, .face_opacity = 0.4f, .wire_width = 2.0f};
    editmesh::Mesh cage = dome_grid(4, 3, 0.6f);
    DocumentView edited;
    add_object(edited, cage);
    const auto before = render_document(*viewport_, edited, view::ViewportRole::RetopoPrimary, inputs);
    const std::vector<editmesh::VertexId> corners = test_support::face_vertices(cage, 5);
    ASSERT_TRUE(cage.split_face(5, corners[0], corners[2]));
    cage.compute_corner_normals();
    document::Object& object = edited.model.objects[0];
    object.editmesh.source_mesh = cage.clone();
    object.preview_mesh = cage.clone();
    ASSERT_TRUE(object.preview_mesh.subdivide(document::RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    object.preview_mesh.compute_corner_normals();
    object.changes.render_data_stale = true;
    const auto after = render_document(*viewport_, edited, view::ViewportRole::RetopoPrimary, inputs);
    DocumentView fresh;
    add_object(fresh, cage);
    const auto first = render_document(*viewport_, fresh, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    EXPECT_NE(after.data, before.data) << "the cut shows";
    EXPECT_EQ(after.data, first.data);
}

// The secondary retopology view draws the edit meshes as plain lit
// surfaces and never the target.
TEST_F(ViewportSurfacesTest, SecondaryRetopologyViewShowsLitEditMeshesOnly) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    object.target = test_support::mesh_target({wavy_target(16)});
    object.editmesh.source_mesh = dome_grid(4, 3, 0.5f);
    view.model.active_object = 0;
    FrameInputs inputs{.camera = looking_down(6.0f), .stage = 2, .target_surface_contrast = 0.5f};
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoSecondary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "retopology_secondary.png");
    // A corner the edit mesh leaves free shows the background, not the target.
    const auto corner = pixel(image, 2, 2);
    EXPECT_EQ(corner, (std::array<std::uint8_t, 4>{view.background[0], view.background[1], view.background[2], 255}));
}

// The unwrap 3D view: the UV checker of the texture set's pattern on the
// surface, islands coloured by id, one-pixel triangle wires, lighting and
// the orientation triangles pointing to +v.
TEST_F(ViewportSurfacesTest, UnwrapSurfaceCheckerWithIslandsAndOrientation) {
    DocumentView view;
    view.model.texture_sets.emplace_back().uv_pattern_divisions = {2, 2};
    document::Object& object = view.model.objects.emplace_back();
    object.texture_set_index = 0;
    editmesh::Mesh mesh = dome_grid(4, 3, 0.0f);
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const auto& p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {(p.x + 2.0f) * 0.22f, (p.y + 1.5f) * 0.22f};
    }
    for (editmesh::FaceId f = 0; f < mesh.topology.face_count(); ++f) {
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(f % 4 < 2 ? 1 : 2);
    }
    object.editmesh.source_mesh = std::move(mesh);
    view.model.active_object = 0;
    FrameInputs inputs{.camera = looking_down(6.0f), .stage = 0, .uv3d_lighting = 1.0f};
    inputs.overlay_config_flags = (1u << 3) | (1u << 4);  // orientation triangles, islands by id
    view.overlays.seam_wires = false;
    const auto image = render_document(*viewport_, view, view::ViewportRole::Unwrap3D, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "unwrap_surface.png");
}

// Two faces seen from above: the left one's UVs lie in tile (0, 0), which
// has a baked colour map; the right one's in tile (1, 0), which has none.
struct BakeScene {
    DocumentView view;

    BakeScene() {
        document::TextureSet& set = view.model.texture_sets.emplace_back();
        document::CpuUdim tile{.tile = {0, 0}};
        tile.color = document::Texture{1, 1, {200, 40, 40, 255}};
        set.baked_udims = {tile};
        document::Object& object = view.model.objects.emplace_back();
        object.texture_set_index = 0;
        editmesh::Mesh mesh = test_support::grid(2, 1);
        mesh.compute_corner_normals();
        for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const editmesh::FaceId face = mesh.topology.hcon[h].face;
            if (face == editmesh::kNone) continue;
            const auto& p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            const float u = face == 0 ? 0.1f + 0.8f * p.x : 1.1f + 0.8f * (p.x - 1.0f);
            mesh.hdata.uvs[h] = {u, 0.1f + 0.8f * p.y};
        }
        object.editmesh.source_mesh = std::move(mesh);
        view.model.active_object = 0;
    }
};

TEST_F(ViewportSurfacesTest, BakeSurfaceShowsTheBakedMapsPerDisplayMode) {
    BakeScene scene;
    FrameInputs inputs{.camera = top_camera(1.0f, 0.5f), .stage = 4};
    const auto lit = render_document(*viewport_, scene.view, view::ViewportRole::BakePrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(lit, kReferences / "bake_surface.png");

    using Rgba = std::array<std::uint8_t, 4>;
    struct Case {
        std::uint8_t mode;
        Rgba left;   // the textured tile
        Rgba right;  // the tile without maps
    };
    const Case cases[] = {
        {1, {200, 40, 40, 255}, {255, 255, 255, 255}},    // base colour; white without a map
        {2, {128, 128, 255, 255}, {128, 128, 255, 255}},  // world normal +z
        {3, {255, 128, 128, 255}, {255, 128, 128, 255}},  // tangent +x: u grows with x
        {4, {128, 128, 255, 255}, {128, 128, 255, 255}},  // no normal map: the flat packed normal
        {6, {255, 255, 255, 255}, {255, 255, 255, 255}},  // no occlusion map: unoccluded
    };
    for (const Case& c : cases) {
        inputs.bake_display_mode = c.mode;
        const auto image = render_document(*viewport_, scene.view, view::ViewportRole::BakePrimary, inputs);
        for (auto [x, expected] : {std::pair{62u, c.left}, std::pair{98u, c.right}}) {
            const Rgba got = pixel(image, x, 60);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[k], expected[k], 2) << "mode " << int(c.mode) << " x " << x << " channel " << k;
            }
        }
    }
}

// The brush of the bake tools (the cage brushes) shows its ring, fill and
// centre dot on the bake surface, and only while the overlay asks for it.
TEST_F(ViewportSurfacesTest, BakeSurfaceShowsTheBrush) {
    BakeScene scene;
    FrameInputs inputs{.camera = top_camera(1.0f, 0.5f), .stage = 4};
    inputs.brush_position = {0.5f, 0.5f, 0.0f};
    inputs.brush_radius = 0.3f;
    const auto plain = render_document(*viewport_, scene.view, view::ViewportRole::BakePrimary, inputs);
    inputs.overlay_options[4] = true;  // brush falloff shown
    const auto brushed = render_document(*viewport_, scene.view, view::ViewportRole::BakePrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    ASSERT_EQ(plain.data.size(), brushed.data.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < plain.data.size(); ++i) changed += plain.data[i] != brushed.data[i] ? 1 : 0;
    EXPECT_GT(changed, 100u) << "the ring and dot cover many pixels";
}

// The views' thin wireframe and the bake view's hard-edge and cage wires
// follow the serving tool's overlay options.
TEST(ViewportOverlays, TheWiresFollowTheOverlayOptions) {
    std::array<bool, 20> options{};
    EXPECT_FALSE(overlays_of_options(options).cage);
    EXPECT_FALSE(overlays_of_options(options).hard_edges);
    EXPECT_FALSE(overlays_of_options(options).thin_wireframe);
    options[7] = true;
    EXPECT_TRUE(overlays_of_options(options).cage);
    options[6] = true;
    EXPECT_TRUE(overlays_of_options(options).hard_edges);
    options[8] = true;
    EXPECT_TRUE(overlays_of_options(options).thin_wireframe);
}

// A ready fill preview beside the unit square [0, 1]²: one predicted quad
// (patch 1) on its right side between existing vertices 1 and 3.
std::shared_ptr<const document::InferencePreview> quad_preview(const editmesh::Mesh& edit) {
    using document::PreviewPoint;
    document::PreviewSolution s;
    s.points = std::make_shared<const std::vector<PreviewPoint>>(
        std::vector<PreviewPoint>{PreviewPoint::existing(1), PreviewPoint::new_point({2.0f, 0.0f, 0.0f}),
                                  PreviewPoint::new_point({2.0f, 1.0f, 0.0f}), PreviewPoint::existing(3)});
    s.faces = std::make_shared<const std::vector<document::SolutionFace>>(
        std::vector<document::SolutionFace>{{.patch = 1, .vertex_count = 4}});
    s.corners = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 2, 3});
    auto geometry = document::build_preview_topology(edit.vdata.positions, *s.points, *s.faces, *s.corners);
    EXPECT_TRUE(geometry.has_value());
    if (!geometry) return nullptr;
    return std::make_shared<const document::InferencePreview>(
        document::InferencePreview::build(std::move(s), std::move(*geometry), {}, edit.face_count(),
                                          edit.vertex_count(), 0));
}

// The overlay is built from what the document holds: the ready preview in
// the object's inference slot and its guides; it is rebuilt when either
// changes and gone when both are.
TEST_F(ViewportSurfacesTest, InferenceOverlayFollowsTheDocumentsPreviewAndGuides) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    object.editmesh.source_mesh = test_support::grid(1, 1);
    view.model.active_object = 0;
    document::replace_preview(object, quad_preview(object.editmesh.source_mesh));
    const FrameInputs inputs{.camera = looking_down(6.0f), .stage = 2};

    render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    ASSERT_EQ(view.scene.objects.size(), 1u);
    const auto overlay = [&] { return view.scene.objects.at(0).inference.gpu; };
    ASSERT_TRUE(overlay().has_value());
    EXPECT_EQ(overlay()->fill_vertex_count, 6u) << "the quad as two triangles";
    EXPECT_EQ(overlay()->guide_index_count, 0u);
    EXPECT_EQ(overlay()->boundary_segments + overlay()->internal_segments, 4u) << "the quad's four sides";

    object.inference_guides.push_back({{{{0.0f, 0.0f, 0.0f}}, {{1.0f, 1.0f, 0.0f}}, {{2.0f, 0.0f, 0.0f}}}});
    render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    ASSERT_TRUE(overlay().has_value());
    EXPECT_EQ(overlay()->guide_index_count, 4u) << "two guide segments";
    EXPECT_EQ(overlay()->fill_vertex_count, 6u);

    object.inference_guides.clear();
    document::replace_preview(object, nullptr);
    render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_FALSE(overlay().has_value());
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
}

}  // namespace
}  // namespace tv::render
