// The viewport's passes rendered from small documents on a headless device
// and compared with committed reference images; the culling pass read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "document/inference_prediction.h"
#include "editmesh/loop_tags.h"
#include "platform/gpu/gpu_test_support.h"
#include "render/headless_viewport.h"
#include "render/inference_overlay.h"
#include "render/scene_sync.h"
#include "render/viewport_frame.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "target/visibility.h"

namespace tv::render {
namespace {

using test::DocumentView;
using test::HeadlessViewport;
using test::looking_down;
using test::wavy_target;

using test::kReferences;

// A 3 × 2 grid of unit quads lifted above the target, with a selected face,
// a selected vertex, a selected edge and a loop-tagged face.
void add_edit_object(document::Model& model) {
    document::Object& object = model.objects.emplace_back();
    editmesh::Mesh mesh = test_support::grid(3, 2);
    for (auto& p : mesh.vdata.positions) p = {p.x - 1.5f, p.y - 1.0f, 0.35f};
    mesh.fdata.flags[4] |= editmesh::kFaceSelected;
    mesh.vdata.flags[0] |= editmesh::kVertexSelected;
    mesh.edata.flags[test_support::edge(mesh, 2, 3)] |= editmesh::kEdgeSelected;
    mesh.fdata.loop_tags[2] = 3;
    object.editmesh.source_mesh = std::move(mesh);
    model.active_object = model.objects.size() - 1;
}

FrameInputs retopology_inputs() {
    FrameInputs inputs{.camera = looking_down(7.0f), .stage = 2, .face_opacity = 0.6f, .wire_width = 2.0f};
    inputs.selection_color = gpu::test_support::rgba(255, 160, 40, 255);
    inputs.overlay_options[11] = true;  // face selection shown
    inputs.overlay_options[19] = true;  // region colours on the target
    return inputs;
}

class ViewportRenderTest : public test::HeadlessViewportTest {};

TEST_F(ViewportRenderTest, RetopologyViewOfTargetAndEditMesh) {
    DocumentView view;
    document::Object& holder = view.model.objects.emplace_back();
    holder.target = test_support::mesh_target({wavy_target(24)});
    add_edit_object(view.model);
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, retopology_inputs());
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "retopology_view.png");
}

// Build points are outlined discs; one below the target is not drawn at all.
TEST_F(ViewportRenderTest, BuildPointsHideBehindTheTarget) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(24)});
    document::Object& object = view.model.objects.emplace_back();
    object.editmesh.build_points = {{-1.5f, 1.0f, 0.6f}, {0.0f, -0.5f, 0.6f}, {1.5f, 1.0f, -1.0f}};
    view.model.active_object = 1;
    FrameInputs inputs = retopology_inputs();
    inputs.overlay_options[19] = false;
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    const auto pixel_at = [&](base::Vec3 p) {
        const auto px = document::project_to_pixel(p, 160, 120, document::view_projection(inputs.camera, 160, 120));
        const std::size_t at = (static_cast<std::size_t>(px.y) * 160 + static_cast<std::size_t>(px.x)) * 4;
        return std::array<int, 3>{image.data[at], image.data[at + 1], image.data[at + 2]};
    };
    const auto shown = pixel_at({-1.5f, 1.0f, 0.6f});
    EXPECT_GT(shown[2], shown[0] + 100) << "the blue fill";
    const auto hidden = pixel_at({1.5f, 1.0f, -1.0f});
    EXPECT_LT(std::abs(hidden[2] - hidden[0]), 30) << "the grey target, no disc";
    test_support::expect_matches_reference(image, kReferences / "build_points.png");
}

TEST_F(ViewportRenderTest, TargetAloneWithRegions) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(24)});
    FrameInputs inputs = retopology_inputs();
    inputs.camera = looking_down(12.0f);
    inputs.target_surface_contrast = 0.9f;
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    test_support::expect_matches_reference(image, kReferences / "target_regions.png");
}

TEST_F(ViewportRenderTest, GroundOfEachStage) {
    struct Row {
        view::ViewportRole role;
        const char* reference;
    };
    for (const Row row :
         {Row{view::ViewportRole::RetopoSecondary, "ground_rt.png"}, Row{view::ViewportRole::Unwrap3D, "ground_uv.png"},
          Row{view::ViewportRole::BakePrimary, "ground_bk.png"}}) {
        SCOPED_TRACE(row.reference);
        DocumentView view;
        // A target spanning y in [-3, 3]: the ground is the 12 × 12 square in
        // the xz plane at y = -3 (y is up); these roles draw no target.
        view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(4)});
        FrameInputs inputs;
        inputs.camera.position = {0.0f, 4.0f, 11.0f};
        inputs.camera.forward = document::normalize_or_zero({0.0f, -7.0f, -11.0f});
        const auto image = render_document(*viewport_, view, row.role, inputs);
        test_support::expect_matches_reference(image, kReferences / row.reference);
    }
}

TEST_F(ViewportRenderTest, UvBackgroundMarksUsedTilesAndDrawsGrids) {
    DocumentView view;
    document::TextureSet& set = view.model.texture_sets.emplace_back();
    set.used_udims = {{0, 0}, {1, 1}};
    view.model.objects.emplace_back().texture_set_index = 0;
    view.model.active_object = 0;
    FrameInputs inputs{.camera = {}, .stage = 0, .clear_grey = 50, .ground_grey = 90};
    inputs.camera.position = {0.8f, 0.6f, 5.0f};
    inputs.camera.projection = {document::ProjectionKind::Orthographic, 2.2f};
    const auto image = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    test_support::expect_matches_reference(image, kReferences / "uv_background.png");
}

// Two 2 × 2 grids whose UV islands (ids 1 and 2) overlap: the higher id is
// drawn on top; island 1 is selected; both show the checker of their
// texture set's pattern, thin wires and their borders in the island's
// colour (faint and dashed where they pass under the other island); one
// corner of island 1 is UV-selected.
TEST_F(ViewportRenderTest, UvViewIslandsOverlapByIslandId) {
    DocumentView view;
    view.model.texture_sets.emplace_back().uv_pattern_divisions = {3, 3};  // checker cells of 1/8
    // Both objects are edited together, so both show their islands.
    view.model.texture_sets[0].multi_object_mode = document::MultiObjectMode::TextureSetGroup;
    for (int k = 0; k < 2; ++k) {
        document::Object& object = view.model.objects.emplace_back();
        object.texture_set_index = 0;
        editmesh::Mesh mesh = test_support::grid(2, 2);
        const float offset = 0.3f * static_cast<float>(k);
        for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const auto& p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            mesh.hdata.uvs[h] = {p.x * 0.3f + offset, p.y * 0.3f + offset};
        }
        std::fill(mesh.fdata.uv_islands.begin(), mesh.fdata.uv_islands.end(), static_cast<std::uint16_t>(k + 1));
        mesh.fdata.islands.assign(3, 0);
        if (k == 0) {
            mesh.fdata.islands[1] = 1;
            // The UV vertex of the grid's centre: all of its corners.
            for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
                if (mesh.topology.hcon[h].vertex == 4) mesh.hdata.flags[h] |= editmesh::kCornerSelected;
            }
            mesh.vdata.uv_vertices = mesh.build_uv_vertices();
        }
        object.editmesh.source_mesh = std::move(mesh);
    }
    view.model.active_object = 0;
    FrameInputs inputs{.camera = {}, .stage = 0, .clear_grey = 50, .ground_grey = 90};
    inputs.camera.position = {0.45f, 0.45f, 5.0f};
    inputs.camera.projection = {document::ProjectionKind::Orthographic, 1.2f};
    inputs.selection_color = gpu::test_support::rgba(255, 160, 40, 255);
    inputs.overlay_options[12] = true;      // island selection shown
    inputs.overlay_config_flags = 1u << 4;  // islands coloured by id
    view.overlays.thin_wireframe = true;
    const auto image = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "uv_islands.png");
}

// A 2 x 2 grid object of texture set `set` whose UVs fill the square of
// side 0.3 at `corner`, one island.
void add_uv_grid(document::Model& model, std::uint64_t set, float corner, std::uint16_t island) {
    document::Object& object = model.objects.emplace_back();
    object.texture_set_index = set;
    editmesh::Mesh mesh = test_support::grid(2, 2);
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const auto& p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {corner + p.x * 0.15f, corner + p.y * 0.15f};
    }
    std::fill(mesh.fdata.uv_islands.begin(), mesh.fdata.uv_islands.end(), island);
    object.editmesh.source_mesh = std::move(mesh);
}

// The UV view shows the islands of the objects it edits, the active one or
// all of its texture set's group; any other object shows only as a thin
// wireframe beneath them and never covers their islands. Rendered with
// and without a second object overlapping the active one's islands: the
// two pictures differ only along the second object's wires, unless the
// texture set groups them and the second object's islands show as well.
TEST_F(ViewportRenderTest, TheUvViewShowsTheIslandsOfTheEditedObjectsOnly) {
    struct Row {
        const char* name;
        std::uint64_t second_set;
        document::MultiObjectMode mode;
        bool second_islands_shown;
    };
    const Row rows[] = {
        {"another texture set", 1, document::MultiObjectMode::SingleObject, false},
        {"the same set, one object edited", 0, document::MultiObjectMode::SingleObject, false},
        {"the same set, edited together", 0, document::MultiObjectMode::TextureSetGroup, true},
    };
    FrameInputs inputs{.camera = {}, .stage = 0, .clear_grey = 50, .ground_grey = 90};
    inputs.camera.position = {0.45f, 0.45f, 5.0f};
    inputs.camera.projection = {document::ProjectionKind::Orthographic, 1.0f};
    inputs.overlay_config_flags = 1u << 4;  // islands coloured by id
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto render = [&](bool with_second) {
            DocumentView view;
            for (int k = 0; k < 2; ++k) {
                view.model.texture_sets.emplace_back().multi_object_mode = row.mode;
            }
            add_uv_grid(view.model, 0, 0.2f, 1);
            if (with_second) add_uv_grid(view.model, row.second_set, 0.35f, 2);
            view.model.active_object = 0;
            view.overlays.thin_wireframe = true;
            return render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
        };
        const test_support::Image alone = render(false), both = render(true);
        ASSERT_EQ(alone.data.size(), both.data.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < alone.data.size(); i += 4) {
            bool differs = false;
            for (std::size_t c = 0; c < 3; ++c) differs = differs || std::abs(alone.data[i + c] - both.data[i + c]) > 8;
            differing += differs;
        }
        // The second object's square, 0.3 of the view's 1.0 per side.
        const double square = 0.09 * alone.width * alone.height;
        if (row.second_islands_shown) {
            EXPECT_GT(differing, 0.5 * square);
        } else {
            EXPECT_GT(differing, 0u) << "the other object's wireframe is drawn";
            EXPECT_LT(differing, 0.25 * square) << "only its wires";
        }
    }
}

// The UV view tints the hovered island towards light blue where the hover
// record names that object and island (the object's hover mark and the
// frame's island, shown with the tool's island hover overlay) and nowhere
// else; a record for an island or object that does not exist marks none.
TEST_F(ViewportRenderTest, TheHoveredIslandIsTintedInTheUvView) {
    DocumentView view;
    view.model.texture_sets.emplace_back();
    add_uv_grid(view.model, 0, 0.2f, 0);
    // The right column of faces is island 1.
    editmesh::Mesh& mesh = view.model.objects[0].editmesh.source_mesh;
    for (editmesh::FaceId f = 0; f < mesh.face_count(); ++f) {
        float u = 0.0f;
        const auto corners = mesh.topology.face_halfedges_vec(mesh.topology.fcon[f]);
        for (const editmesh::HalfEdgeId c : corners) u += mesh.hdata.uvs[c].x / static_cast<float>(corners.size());
        mesh.fdata.uv_islands[f] = u > 0.35f ? 1 : 0;
    }
    mesh.fdata.islands.assign(2, 0);
    view.model.active_object = 0;
    FrameInputs inputs{.camera = {}, .stage = 0, .clear_grey = 50, .ground_grey = 90};
    inputs.camera.position = {0.35f, 0.35f, 5.0f};
    inputs.camera.projection = {document::ProjectionKind::Orthographic, 0.4f};
    inputs.overlay_options[15] = true;  // the island hover overlay
    const test_support::Image plain = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    EXPECT_TRUE(has_uv_island(view.model, 0, 1));
    EXPECT_FALSE(has_uv_island(view.model, 0, 2)) << "beyond the object's islands";
    EXPECT_FALSE(has_uv_island(view.model, 1, 0)) << "no such object";
    view.displays.resize(1);
    view.displays[0].is_uv_hover_target = true;
    inputs.hovered_uv_island = 1;
    const test_support::Image hovered = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    ASSERT_EQ(plain.data.size(), hovered.data.size());
    // The island's middles on screen: the view spans 0.15 to 0.55 in u and v.
    const auto at = [&](const test_support::Image& image, float u, float v, std::size_t channel) {
        const auto x = static_cast<std::size_t>((u - 0.15f) / 0.4f * static_cast<float>(image.width));
        const auto y = static_cast<std::size_t>((0.55f - v) / 0.4f * static_cast<float>(image.height));
        return int{image.data[(y * image.width + x) * 4 + channel]};
    };
    // Mixed by 0.3 towards (0.4, 0.7, 1.0): nearer that blue by 0.3 of the
    // distance.
    const std::array<int, 3> blue = {102, 178, 255};
    int before = 0, after = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        before += std::abs(at(plain, 0.42f, 0.35f, c) - blue[c]);
        after += std::abs(at(hovered, 0.42f, 0.35f, c) - blue[c]);
    }
    EXPECT_GT(before, 30) << "the island's own colour is not that blue";
    EXPECT_LT(after, 0.8 * before) << "the hovered island is mixed towards the blue";
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(at(hovered, 0.27f, 0.35f, c), at(plain, 0.27f, 0.35f, c)) << "the other island stays, channel " << c;
    }
    // Without the object's mark the frame's island alone tints nothing.
    view.displays[0].is_uv_hover_target = false;
    const test_support::Image unmarked = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    EXPECT_EQ(unmarked.data, plain.data);
}

// Loop-tagged faces at full opacity show exactly their tag colour: an alpha
// above 1 would have darkened the picture beneath instead.
TEST_F(ViewportRenderTest, LoopTaggedFaceAlphaIsClamped) {
    DocumentView view;
    add_edit_object(view.model);
    view.background = {250, 250, 250, 255};
    FrameInputs inputs = retopology_inputs();
    inputs.face_opacity = 1.0f;
    inputs.camera.position = {0.0f, 0.0f, 6.0f};
    inputs.camera.forward = {0, 0, -1};
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    // Face 2 (x in [0.5, 1.5], y in [-1, 0]) is tagged 3; read its centre.
    const auto pixel =
        document::project_to_pixel({1.0f, -0.5f, 0.35f}, 160, 120, document::view_projection(inputs.camera, 160, 120));
    const std::size_t at = (static_cast<std::size_t>(pixel.y) * 160 + static_cast<std::size_t>(pixel.x)) * 4;
    // HSV(0.618…·4, 0.9, 0.7) as bytes.
    const float h = std::fmod(0.618033988749895f * 4.0f, 1.0f) * 6.0f;
    const auto channel = [&](float n) {
        const float k = std::fmod(n + h, 6.0f);
        return 0.7f - 0.7f * 0.9f * std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
    };
    const float expected[3] = {channel(5), channel(3), channel(1)};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.data[at + c], expected[c] * 255.0f, 3.0f) << "channel " << c;
}

// A fill proposal of 4 × 2 quads over the target: patch 1 on the left,
// patch 2 on the right, waves from the bottom-left corner, one loop-tagged
// face and one with two tags (stripes); two guide strokes, the second with
// a corner too sharp for a mitre.
InferenceOverlayArrays proposal_arrays() {
    std::vector<base::Vec3> positions;
    for (int j = 0; j <= 2; ++j) {
        for (int i = 0; i <= 4; ++i) positions.push_back({-2.0f + float(i), -1.2f + float(j), 0.3f});
    }
    std::vector<std::uint32_t> kinds(positions.size(), 1);
    kinds[0] = 0;
    std::vector<FillFace> faces;
    std::vector<std::uint32_t> corners;
    for (std::uint32_t j = 0; j < 2; ++j) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t v = j * 5 + i;
            FillFace face{.patch = static_cast<std::uint16_t>(i < 2 ? 1 : 2), .corner_count = 4, .loop_tags = {}};
            if (j == 1 && i == 0) face.loop_tags = {5, 0};
            if (j == 1 && i == 3) face.loop_tags = {3, 6};
            faces.push_back(face);
            corners.insert(corners.end(), {v, v + 1, v + 6, v + 5});
        }
    }
    const FillPreviewInput fill{positions, kinds, faces, corners};
    const std::vector<base::Vec3> smooth = {{-2.2f, 1.4f, 0.35f}, {0.0f, 2.0f, 0.35f}, {2.2f, 1.4f, 0.35f}};
    const std::vector<base::Vec3> sharp = {{-2.4f, -2.4f, 0.35f}, {-1.6f, -1.3f, 0.35f}, {-1.2f, -2.4f, 0.35f}};
    const GuidePolyline guides[] = {smooth, sharp};
    return build_inference_overlay(&fill, guides);
}

// Renders once so that the objects' GPU state exists, lets `attach` add to
// it, then renders the picture.
template <class Attach>
test_support::Image render_with(HeadlessViewport& viewport, DocumentView& view, view::ViewportRole role,
                                const FrameInputs& inputs, Attach&& attach) {
    render_document(viewport, view, role, inputs);
    viewport.frame([&](gpu::CommandEncoder&, const GpuUpload& upload) { attach(upload); });
    return render_document(viewport, view, role, inputs);
}

// A wavy target and, above it, the empty active object that holds the
// inference overlays.
void add_overlay_objects(document::Model& model) {
    model.objects.emplace_back().target = test_support::mesh_target({wavy_target(24)});
    model.objects.emplace_back();
    model.active_object = 1;
}

// The retopology view without region colours on the target.
FrameInputs overlay_inputs() {
    FrameInputs inputs = retopology_inputs();
    inputs.overlay_options[19] = false;
    return inputs;
}

// The proposal's faces fade wave by wave, patch 2 is hovered (full
// strength, thicker wires); the guides lie on the target as white ribbons.
TEST_F(ViewportRenderTest, InferenceProposalWithHoveredPatchAndGuides) {
    DocumentView view;
    add_overlay_objects(view.model);
    FrameInputs inputs = overlay_inputs();
    inputs.face_opacity = 1.0f;
    inputs.hovered_inference_patch = 2;
    const auto image =
        render_with(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs, [&](const GpuUpload& upload) {
            view.scene.objects[1].inference.gpu = create_inference_overlay_gpu(proposal_arrays(), upload);
        });
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "inference_proposal.png");

    view.overlays.inference = false;
    const auto hidden = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_NE(hidden.data, image.data) << "the overlay is switched off";

    // A face of a late wave of the patch not hovered (the upper one of the
    // left patch's right column) still shows clearly over the grey target:
    // its colour is far from grey and from the bare target's.
    double tint = 0.0, difference = 0.0;
    int samples = 0;
    for (std::size_t y = 46; y < 52; ++y) {
        for (std::size_t x = 61; x < 67; ++x) {
            const std::size_t at = (y * 160 + x) * 4;
            const auto [lo, hi] = std::minmax({image.data[at], image.data[at + 1], image.data[at + 2]});
            tint += hi - lo;
            for (std::size_t c = 0; c < 3; ++c) difference += std::abs(int{image.data[at + c]} - int{hidden.data[at + c]});
            ++samples;
        }
    }
    EXPECT_GT(tint / samples, 20.0) << "mean spread of the channels";
    EXPECT_GT(difference / samples, 20.0) << "mean channel difference from the bare target, summed";
}

// A ribbon's white runs from 0.68 (shading 0) up and is blended over the
// target, and its shading stays above 0 even where the ribbon turns away,
// so no pixel of it is both darker than the bare target and as dark as
// 0.68: that is a light term gone NaN (clamped to 0, or worse).
TEST_F(ViewportRenderTest, GuideRibbonPixelsHaveNoNanSpeckles) {
    DocumentView view;
    add_overlay_objects(view.model);
    FrameInputs inputs = overlay_inputs();
    const auto bare = render_document(*viewport_, view, tv::view::ViewportRole::RetopoPrimary, inputs);
    // Five bent strokes across the view and one running off its bottom edge.
    std::vector<std::vector<base::Vec3>> strokes;
    for (int i = 0; i < 5; ++i) {
        const float y = -1.6f + 0.8f * static_cast<float>(i);
        strokes.push_back({{-1.8f, y, 0.35f}, {0.0f, y + 0.3f, 0.35f}, {1.8f, y, 0.35f}});
    }
    strokes.push_back({{-1.0f, -2.0f, 0.35f}, {-0.9f, 2.0f, 0.35f}});
    const std::vector<GuidePolyline> guides(strokes.begin(), strokes.end());
    const auto image = render_with(*viewport_, view, tv::view::ViewportRole::RetopoPrimary, inputs, [&](const GpuUpload& upload) {
        view.scene.objects[1].inference.gpu =
            create_inference_overlay_gpu(build_inference_overlay(nullptr, guides), upload);
    });
    constexpr int kUnlitWhite = 173;  // 0.68 × 255
    int ribbon = 0, speckles = 0;
    std::string first_speckle;
    for (std::size_t y = 0; y < 120; ++y) {
        // The centred square only: strokes beyond it fade into a dim red.
        for (std::size_t x = 20; x < 140; ++x) {
            const std::size_t at = (y * 160 + x) * 4;
            const int shown = image.data[at], under = bare.data[at];
            if (std::abs(shown - under) <= 3) continue;
            ++ribbon;
            if (shown < under - 3 && shown <= kUnlitWhite + 2 && speckles++ == 0) {
                first_speckle = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(shown) +
                                " over " + std::to_string(under);
            }
        }
    }
    EXPECT_GT(ribbon, 500) << "the strokes are drawn";
    EXPECT_EQ(speckles, 0) << "of " << ribbon << " ribbon pixels, the first at " << first_speckle;
}

// Predicted seams in the unwrap 3D view: orange dashed wires, the hovered
// loop wider; existing seams dark with a light dashed line.
TEST_F(ViewportRenderTest, PredictedAndExistingSeamsInTheUnwrapView) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    editmesh::Mesh mesh = test_support::grid(3, 2);
    for (auto& p : mesh.vdata.positions) p = {p.x * 1.4f - 2.1f, p.y * 1.4f - 1.4f, 0.0f};
    mesh.edata.flags[test_support::edge(mesh, 0, 1)] |= editmesh::kEdgeSeam;
    mesh.edata.flags[test_support::edge(mesh, 1, 2)] |= editmesh::kEdgeSeam;
    std::vector<SeamPrediction> prediction(mesh.topology.edge_count());
    prediction[test_support::edge(mesh, 4, 5)] = {1, 7};
    prediction[test_support::edge(mesh, 5, 6)] = {1, 7};
    prediction[test_support::edge(mesh, 9, 10)] = {1, 8};
    prediction[test_support::edge(mesh, 0, 1)] = {1, 8};  // already a seam: not predicted again
    object.editmesh.source_mesh = std::move(mesh);
    object.inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
        document::InferencePrediction{document::InferenceKind::Seam,
                                      std::make_shared<const std::vector<SeamPrediction>>(std::move(prediction))})};
    view.model.active_object = 0;
    FrameInputs inputs{.camera = looking_down(7.0f), .stage = 0};
    inputs.hovered_seam_loop = 7;
    const auto image = render_document(*viewport_, view, view::ViewportRole::Unwrap3D, inputs);
    EXPECT_EQ(view.scene.objects[0].seam_prediction.segments, 3u);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "unwrap_seams.png");
}

// While a packing run shows its preview, the UV view draws the islands at
// their packed places (one colour per source island) instead of the edit
// meshes' faces.
TEST_F(ViewportRenderTest, PackerPreviewReplacesTheIslands) {
    DocumentView view;
    view.model.texture_sets.emplace_back().used_udims = {{0, 0}};
    document::Object& object = view.model.objects.emplace_back();
    object.texture_set_index = 0;
    editmesh::Mesh mesh = test_support::grid(1, 1);
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const auto& p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {p.x, p.y};
    }
    object.editmesh.source_mesh = std::move(mesh);
    view.model.active_object = 0;
    // Two unit-square islands of two triangles each, scaled down: slot 0
    // near the origin, slot 1 turned a quarter and moved right.
    const std::vector<PackPreviewVertex> vertices = {{{0, 0}, {}, 0}, {{1, 0}, {}, 0}, {{1, 1}, {}, 0},
                                                     {{0, 1}, {}, 0}, {{0, 0}, {}, 1}, {{1, 0}, {}, 1},
                                                     {{1, 1}, {}, 1}, {{0, 1}, {}, 1}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    const std::vector<PackIndexRange> ranges = {{0, 6}, {6, 6}, {12, 3}};  // the last lies outside: skipped
    const std::vector<PackTransform> transforms = {{{{{0.4f, 0, 0, 0}, {0, 0.4f, 0, 0}, {0.05f, 0.1f, 0, 0}}}},
                                                   {{{{0, 0.3f, 0, 0}, {-0.5f, 0, 0, 0}, {0.95f, 0.3f, 0, 0}}}}};
    const std::vector<std::uint32_t> sources = {3, 8};
    view.packing_preview = PackingPreviewView{transforms, sources, vertices, indices, ranges, 1};
    FrameInputs inputs{.camera = {}, .stage = 0, .clear_grey = 50, .ground_grey = 90};
    inputs.camera.position = {0.5f, 0.5f, 5.0f};
    inputs.camera.projection = {document::ProjectionKind::Orthographic, 1.3f};
    const auto image = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    ASSERT_TRUE(view.scene.packing_preview.has_value());
    EXPECT_EQ(view.scene.packing_preview->ranges.size(), 2u);
    test_support::expect_matches_reference(image, kReferences / "packer_preview.png");

    view.packing_preview.reset();
    render_document(*viewport_, view, view::ViewportRole::UnwrapUv, inputs);
    EXPECT_FALSE(view.scene.packing_preview.has_value()) << "the run ended";
}

// The bake view's wires over the active object: hard edges green with a
// white dashed line, and the cage wires pushed out along the normals by the
// cage offset.
TEST_F(ViewportRenderTest, BakeViewHardEdgesAndCage) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    editmesh::Mesh mesh = test_support::grid(3, 2);
    for (auto& p : mesh.vdata.positions) p = {p.x * 1.4f - 2.1f, p.y * 1.4f - 1.4f, 0.0f};
    mesh.edata.flags[test_support::edge(mesh, 1, 5)] |= editmesh::kEdgeSharp;
    mesh.edata.flags[test_support::edge(mesh, 5, 9)] |= editmesh::kEdgeSharp;
    std::fill(mesh.vdata.cage_offsets.begin(), mesh.vdata.cage_offsets.end(), 0.7f);
    mesh.compute_corner_normals();
    object.editmesh.source_mesh = std::move(mesh);
    view.model.active_object = 0;
    view.overlays.hard_edges = true;
    view.overlays.cage = true;
    FrameInputs inputs{.camera = looking_down(9.0f), .stage = 4};
    const auto image = render_document(*viewport_, view, view::ViewportRole::BakePrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "bake_wires.png");
}

// The active object's symmetry planes cut the target in coloured lines, the
// hovered x plane wider and brighter; the brush shows its ring, faint fill
// and centre dot on the target.
TEST_F(ViewportRenderTest, SymmetryLinesAndBrushOnTheTarget) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    object.target = test_support::mesh_target({wavy_target(24)});
    object.working_symmetry.axis_enabled = {true, true, false};
    object.working_symmetry.local_space_inv[3][0] = 0.5f;  // the x plane moved to x = -0.5
    view.model.active_object = 0;
    FrameInputs inputs = retopology_inputs();
    inputs.overlay_options[19] = false;
    inputs.camera = looking_down(12.0f);
    inputs.overlay_options[14] = true;      // hovered symmetry line highlighted
    inputs.overlay_config_flags = 1u << 0;  // the x line is hovered
    inputs.overlay_options[4] = true;       // brush falloff shown
    inputs.brush_position = {1.2f, 1.0f, 0.0f};
    inputs.brush_radius = 0.8f;
    const auto image = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    test_support::expect_matches_reference(image, kReferences / "symmetry_and_brush.png");
}

// During a stage fade the outgoing stage's picture is drawn first, each
// picture at the global alpha of its frame data: with the outgoing picture
// still opaque the incoming one adds nothing; half-way it shows.
TEST_F(ViewportRenderTest, StageFadeDrawsTheOutgoingPictureUnderTheIncomingOne) {
    DocumentView view;
    view.model.texture_sets.emplace_back().used_udims = {{0, 0}};
    view.model.objects.emplace_back().texture_set_index = 0;
    view.model.active_object = 0;
    // Under the retopology view's ground.
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(4)});
    view.background = {200, 30, 30, 255};
    FrameInputs uv{.camera = {}, .stage = 1, .clear_grey = 50, .ground_grey = 90};
    uv.camera.position = {0.5f, 0.5f, 5.0f};
    uv.camera.projection = {document::ProjectionKind::Orthographic, 2.0f};
    const auto outgoing_alone = render_document(*viewport_, view, view::ViewportRole::UnwrapUv, uv);
    const auto fade = [&](std::uint8_t outgoing_alpha) {
        FrameInputs sized = uv;
        sized.logical_width = 160;
        sized.logical_height = 120;
        view::FrameData snapshot = compute_frame_data(sized);
        snapshot.viewport_global_alpha = (snapshot.viewport_global_alpha & ~0xFFu) | outgoing_alpha;
        FrameInputs incoming;
        incoming.camera.position = {0.0f, 4.0f, 11.0f};
        incoming.camera.forward = document::normalize_or_zero({0.0f, -7.0f, -11.0f});
        incoming.fade_snapshot = snapshot;
        viewport_->frame(
            [&](gpu::CommandEncoder& encoder, const GpuUpload&) { viewport_->write_frame(encoder, incoming); });
        viewport_->frame([&](gpu::CommandEncoder& encoder, const GpuUpload&) {
            const ViewportRenderInputs in{.state = viewport_->state,
                                          .framebuffer = &viewport_->framebuffer,
                                          .scene = view.scene,
                                          .model = view.model,
                                          .background = view.background};
            render_viewport_frame(view::ViewportRole::RetopoSecondary, view::ViewportRole::UnwrapUv, in,
                                  *view.pipelines, encoder);
        });
        return viewport_->read_color();
    };
    EXPECT_EQ(fade(255).data, outgoing_alone.data) << "the incoming picture is still transparent";
    EXPECT_NE(fade(128).data, outgoing_alone.data);
}

TEST_F(ViewportRenderTest, CullingWritesCommandsForVisibleClustersOnly) {
    DocumentView view;
    target::TargetGeometry piece = wavy_target(8);
    {
        // An empty cluster, and one far outside the frustum.
        auto clusters = piece.clusters.vector();
        clusters[1].triangle_count = 0;
        clusters[3].bounds_min = {100, 100, 100};
        clusters[3].bounds_max = {101, 101, 101};
        piece.clusters = target::SharedArray<target::TargetCluster>(std::move(clusters));
    }
    view.model.objects.emplace_back().target = test_support::mesh_target({std::move(piece)});
    render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, retopology_inputs());
    const TargetGpu& gpu = *view.scene.objects[0].target_pieces[0].gpu;
    EXPECT_EQ(gpu::test_support::read_values<std::uint32_t>(viewport_->device, gpu.stats, 1)[0], 2u);
    const auto commands =
        gpu::test_support::read_values<gpu::DrawIndexedIndirectArgs>(viewport_->device, gpu.indirect, 4);
    std::vector<std::uint32_t> firsts;
    for (const auto& c : commands) {
        if (c.index_count != 0) firsts.push_back(c.first_instance);
    }
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{0, 64}));  // clusters 0 and 2, 32 triangles each
}

// Clusters whose triangles are below a pixel draw a coarse level (its
// triangles numbered after the piece's own, fewer of them); seen from close
// by, the same clusters draw all their triangles.
TEST_F(ViewportRenderTest, CullingDrawsSmallTrianglesAtACoarserLevel) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(128)});
    const std::uint32_t fine = 128 * 128 * 2;
    const auto drawn = [&](float height) {
        FrameInputs inputs = retopology_inputs();
        inputs.camera.position = {0.0f, 0.0f, height};
        inputs.camera.forward = {0.0f, 0.0f, -1.0f};
        inputs.camera.up = {0.0f, 1.0f, 0.0f};
        render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
        const TargetGpu& gpu = *view.scene.objects[0].target_pieces[0].gpu;
        std::vector<gpu::DrawIndexedIndirectArgs> commands;
        for (const auto& c : gpu::test_support::read_values<gpu::DrawIndexedIndirectArgs>(viewport_->device,
                                                                                          gpu.indirect, 4)) {
            if (c.index_count != 0) commands.push_back(c);
        }
        return commands;
    };
    const auto far = drawn(12.0f);
    ASSERT_EQ(far.size(), 4u);
    for (const auto& c : far) {
        EXPECT_GE(c.first_instance, fine) << "a coarse level";
        EXPECT_EQ(c.first_index, 3 * c.first_instance);
        EXPECT_LT(c.index_count, 3 * fine / 4 / 3);
    }
    const auto near = drawn(2.0f);
    ASSERT_FALSE(near.empty());
    for (const auto& c : near) {
        EXPECT_LT(c.first_instance, fine) << "the piece's own triangles";
        EXPECT_EQ(c.index_count, 3 * fine / 4);
    }
}

// The bake preview draws the target in its display mode: lit, its flat
// base colour (white without vertex colours) or its view normals (facing
// the camera: blue).
TEST_F(ViewportRenderTest, BakePreviewDrawsTheTargetInItsDisplayMode) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(8)});
    FrameInputs inputs{.stage = 4};
    inputs.camera.position = {0.0f, 0.0f, 8.0f};
    inputs.camera.forward = {0.0f, 0.0f, -1.0f};
    inputs.camera.up = {0.0f, 1.0f, 0.0f};
    const auto centre = [&](std::uint8_t mode) {
        inputs.bake_target_display_mode = mode;
        view.debug_target = mode != 0;
        const auto image = render_document(*viewport_, view, view::ViewportRole::BakeSecondary, inputs);
        const std::size_t at = (std::size_t{60} * 160 + 80) * 4;
        return std::array<int, 3>{image.data[at], image.data[at + 1], image.data[at + 2]};
    };
    const auto lit = centre(0), flat = centre(1), normal = centre(2);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    EXPECT_LT(lit[0], 240) << "lit, not flat white";
    EXPECT_EQ(flat, (std::array<int, 3>{255, 255, 255}));
    EXPECT_GT(normal[2], 240);
    for (int k : {0, 1}) EXPECT_NEAR(normal[k], 128, 64) << "a normal near the view axis, channel " << k;
}

// Triangles hidden by the visibility tools are not drawn: after the left
// half of the target is hidden, that half shows the background and the
// culled commands draw only the visible triangles.
TEST_F(ViewportRenderTest, HiddenTargetTrianglesAreNotDrawn) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(8)});
    FrameInputs inputs = retopology_inputs();
    inputs.overlay_options[19] = false;
    const auto pixel_at = [&](const test_support::Image& image, base::Vec3 p) {
        const auto px = document::project_to_pixel(p, 160, 120, document::view_projection(inputs.camera, 160, 120));
        const std::size_t at = (static_cast<std::size_t>(px.y) * 160 + static_cast<std::size_t>(px.x)) * 4;
        return std::array<std::uint8_t, 3>{image.data[at], image.data[at + 1], image.data[at + 2]};
    };
    const std::array<std::uint8_t, 3> background = {view.background[0], view.background[1], view.background[2]};
    const base::Vec3 left = {-1.6f, 0.2f, 0.0f}, right = {1.6f, 0.2f, 0.0f};
    const auto whole = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    ASSERT_NE(pixel_at(whole, left), background) << "the target is drawn before hiding";

    // Hide every triangle of the cells left of x = 0 (8 cells a row, two
    // triangles each, rows of four clusters).
    target::TargetGeometry& piece = view.model.objects[0].target->pieces()->front();
    for (std::uint64_t t = 0; t < piece.triangle_count(); ++t) {
        if ((t / 2) % 8 < 4) piece.triangle_hidden.set(t, true);
    }
    target::refresh_visibility(piece);
    const auto hidden = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
    EXPECT_EQ(pixel_at(hidden, left), background) << "the hidden half is not drawn";
    EXPECT_EQ(pixel_at(hidden, right), pixel_at(whole, right)) << "the visible half is drawn as before";

    const TargetGpu& gpu = *view.scene.objects[0].target_pieces[0].gpu;
    std::uint32_t drawn = 0;
    for (const auto& c :
         gpu::test_support::read_values<gpu::DrawIndexedIndirectArgs>(viewport_->device, gpu.indirect, 4)) {
        drawn += c.index_count;
    }
    EXPECT_EQ(drawn, 3u * 64u) << "the 64 visible triangles";
}

// During a stage fade the incoming picture is drawn over the outgoing one
// without clearing; without a framebuffer nothing is recorded at all.
TEST_F(ViewportRenderTest, IncomingPassKeepsThePictureBeneath) {
    DocumentView view;
    view.background = {200, 0, 0, 255};
    render_document(*viewport_, view, view::ViewportRole::RetopoSecondary, {});
    view.background = {0, 0, 200, 255};
    const auto passes = [&](FadePass fade, const ViewportFramebuffer* framebuffer) {
        std::size_t commands = 0;
        viewport_->frame([&](gpu::CommandEncoder& encoder, const GpuUpload&) {
            const ViewportRenderInputs in{.state = viewport_->state,
                                          .framebuffer = framebuffer,
                                          .scene = view.scene,
                                          .model = view.model,
                                          .background = view.background};
            render_viewport(view::ViewportRole::RetopoSecondary, in, *view.pipelines, encoder, fade);
            commands = encoder.recorded_command_count();
        });
        return commands;
    };
    EXPECT_EQ(passes(FadePass::Single, nullptr), 0u);
    passes(FadePass::Incoming, &viewport_->framebuffer);
    EXPECT_EQ(viewport_->read_color().data[0], 200) << "the outgoing red stays";
    passes(FadePass::Outgoing, &viewport_->framebuffer);
    EXPECT_EQ(viewport_->read_color().data[2], 200) << "an outgoing pass clears";
}

TEST_F(ViewportRenderTest, BrokenProgramIsReportedOnceAndTheRestIsDrawn) {
    DocumentView view;
    view.model.objects.emplace_back().target = test_support::mesh_target({wavy_target(12)});
    add_edit_object(view.model);
    view.shader_texts.editmesh_rt_active = "this is not a shader";
    testing::internal::CaptureStderr();
    const auto first = render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, retopology_inputs());
    render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, retopology_inputs());
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string label = "render::renderer::editmesh_rt_active::pipeline";
    ASSERT_EQ(viewport_->report.failed_labels, std::vector<std::string>{label});
    const std::string report_line = "[Viewport] pipeline \"" + label + "\"";
    const auto at = printed.find(report_line);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find("[Viewport]", at + 1), std::string::npos) << "printed once: " << printed;
    // The target under the middle of the view is still drawn.
    const std::size_t centre = (60 * 160 + 80) * 4;
    EXPECT_GT(first.data[centre], 90) << "the lit target, not the dark background";
}

}  // namespace
}  // namespace tv::render
