// The retopology view's edit mesh over a curved target: a large flat quad
// whose edges and middle pass under the surface is drawn over it within the
// object's occlusion depth, and still hides behind the target's far side.
// The tools' lines along its edges (hover previews, highlighted runs) show
// the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "document/update/camera_math.h"
#include "render/headless_viewport.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "view/custom_draw.h"

namespace tv::render {
namespace editmesh_over_target_test {

using test::DocumentView;

constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 120;

// The quad's corners lie on the unit ball, 45° from the +z axis: its edges
// pass 0.16 and its middle 0.29 under the surface.
constexpr float kCorner = 0.5f;
const float kCornerHeight = std::sqrt(1.0f - 2.0f * kCorner * kCorner);
// The automatic occlusion depth of this ball seen whole from the front:
// half of 0.3 × its thickness of about 1.6.
constexpr float kBallOcclusionDepth = 0.24f;

document::Camera camera_on_z(float z) {
    document::Camera camera;
    camera.position = {0.0f, 0.0f, z};
    camera.forward = {0.0f, 0.0f, z > 0.0f ? -1.0f : 1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.near = 0.1f;
    camera.far = 50.0f;
    return camera;
}

// A unit ball as the target of the active object and, when `with_quad`,
// one quad over its +z side as its edit mesh (counter-clockwise from +z).
DocumentView ball(bool with_quad, float occlusion_depth) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    target::TargetGeometry piece = test_support::sphere_piece(1.0f, 48, 96);
    // One cluster, so that the culling pass draws the whole ball.
    piece.clusters = target::SharedArray<target::TargetCluster>(
        std::vector<target::TargetCluster>{{.triangle_count = piece.indices.size() / 3,
                                            .visible_count = piece.indices.size() / 3,
                                            .first_triangle = 0,
                                            .bounds_min = {-1, -1, -1},
                                            .bounds_max = {1, 1, 1}}});
    object.target = test_support::mesh_target({std::move(piece)});
    if (with_quad) {
        const float c = kCorner, h = kCornerHeight;
        object.editmesh.source_mesh = test_support::polygon({{-c, -c, h}, {c, -c, h}, {c, c, h}, {-c, c, h}});
    }
    view.model.active_object = view.model.objects.size() - 1;
    view.displays.resize(1);
    view.displays[0].scene_occlusion_tolerance = occlusion_depth;
    return view;
}

class EditMeshOverTargetTest : public test::HeadlessViewportTest {
protected:
    test_support::Image render(DocumentView view, const document::Camera& camera) {
        const FrameInputs inputs{.camera = camera, .stage = 2, .face_opacity = 0.6f, .wire_width = 2.0f};
        return test::render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    }

    // The largest channel difference between two pictures in the 3 × 3
    // pixels around where `p` projects.
    static int difference_at(const test_support::Image& a, const test_support::Image& b,
                             const document::Camera& camera, base::Vec3 p) {
        const auto px = document::project_to_pixel(p, kWidth, kHeight, document::view_projection(camera, kWidth, kHeight));
        const long cx = std::lround(px.x), cy = std::lround(px.y);
        int most = 0;
        for (long y = cy - 1; y <= cy + 1; ++y) {
            for (long x = cx - 1; x <= cx + 1; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
                for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.data[at + c] - b.data[at + c]));
            }
        }
        return most;
    }
};

// Where the quad shows, by view and occlusion depth: the middles of its
// edges (its wires) and a point of its face near a corner, each compared
// with the ball drawn alone.
TEST_F(EditMeshOverTargetTest, ALargeQuadShowsOverTheBallWithinTheOcclusionDepth) {
    const float c = kCorner, h = kCornerHeight;
    // The middles of the four edges, then a point of the face near a corner.
    const std::vector<base::Vec3> probes = {{0, -c, h}, {c, 0, h}, {0, c, h}, {-c, 0, h}, {0.75f * c, 0.75f * c, h}};
    struct Case {
        const char* name;
        float camera_z;
        float occlusion_depth;
        bool shown;
    };
    const Case cases[] = {
        {"from the front, the ball's occlusion depth", 4.0f, kBallOcclusionDepth, true},
        {"from the front, no occlusion depth: only stubs at the corners", 4.0f, 0.0f, false},
        {"from behind, the ball's occlusion depth", -4.0f, kBallOcclusionDepth, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const document::Camera camera = camera_on_z(k.camera_z);
        const auto alone = render(ball(false, k.occlusion_depth), camera);
        const auto with_quad = render(ball(true, k.occlusion_depth), camera);
        EXPECT_TRUE(viewport_->report.failed_labels.empty());
        for (const base::Vec3 p : probes) {
            const int difference = difference_at(alone, with_quad, camera, p);
            if (k.shown) {
                EXPECT_GT(difference, 10) << "the quad drawn at " << p.x << ", " << p.y;
            } else {
                EXPECT_LT(difference, 3) << "nothing drawn at " << p.x << ", " << p.y;
            }
        }
    }
}

// A tool's line along the quad's lower edge, drawn over the ball, at points
// spread along the whole edge: with the ball's occlusion depth it shows as
// the quad's own wire does, all along the chord that dips under the
// surface; with none, only near its ends; from behind, nowhere.
TEST_F(EditMeshOverTargetTest, ALineAlongTheCageShowsOverTheBallWithinTheOcclusionDepth) {
    const float c = kCorner, h = kCornerHeight;
    const base::Vec3 from{-c, -c, h}, to{c, -c, h};
    constexpr int kProbes = 41;
    struct Case {
        const char* name;
        float camera_z;
        float cage_depth;
        int least_shown;
        int most_shown;
    };
    const Case cases[] = {
        {"from the front, the ball's occlusion depth: the whole edge", 4.0f, kBallOcclusionDepth, kProbes, kProbes},
        {"from the front, no occlusion depth: the ends only", 4.0f, 0.0f, 2, kProbes / 3},
        {"from behind, the ball's occlusion depth: nothing", -4.0f, kBallOcclusionDepth, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const document::Camera camera = camera_on_z(k.camera_z);
        const auto alone = render(ball(false, k.cage_depth), camera);
        view::CustomDraw lists;
        lists.draw_camera = {.width = kWidth, .height = kHeight, .camera = camera};
        lists.cage_depth = k.cage_depth;
        const std::array<std::array<float, 4>, 2> line = {{{from.x, from.y, from.z, 1.0f}, {to.x, to.y, to.z, 1.0f}}};
        lists.push_cage_lines(line, 2, 4.0f, view::pack_rgba(255, 40, 40, 255), false);
        viewport_->draw_lists(lists);
        const auto with_line = viewport_->read_color();
        EXPECT_TRUE(viewport_->report.failed_labels.empty());
        int shown = 0;
        for (int i = 0; i < kProbes; ++i) {
            const float t = static_cast<float>(i) / (kProbes - 1);
            if (difference_at(alone, with_line, camera, from + (to - from) * t) > 20) ++shown;
        }
        EXPECT_GE(shown, k.least_shown);
        EXPECT_LE(shown, k.most_shown);
    }
}

}  // namespace editmesh_over_target_test
}  // namespace tv::render
