// The retopology view keeps the picture of its background and target: a
// frame after a cage edit copies it instead of drawing the target, and
// whatever the target pass reads, changed, draws it again. Either way the
// frame equals, byte for byte, the same frame drawn without a kept picture.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "render/headless_viewport.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"

namespace tv::render {
namespace target_picture_test {

using test::DocumentView;

constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 120;

// Looks from just off the z axis straight at the origin, the middle of the balls: `forward` is the
// negated position, normalized.
document::Camera front_camera() {
    document::Camera camera;
    camera.position = {0.3f, 0.2f, 4.0f};
    camera.forward = document::normalize_or_zero({-0.3f, -0.2f, -4.0f});
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.near = 0.1f;
    camera.far = 50.0f;
    return camera;
}

// The whole ball is one cluster whose bounds follow from the radius alone. Balls of equal radius
// but different `rings` therefore differ in their triangles and not in their bounds, which the
// edited target case relies on.
target::Target ball_target(float radius, std::uint32_t rings = 32) {
    target::TargetGeometry piece = test_support::sphere_piece(radius, rings, 2 * rings);
    piece.clusters = target::SharedArray<target::TargetCluster>(
        std::vector<target::TargetCluster>{{.triangle_count = piece.indices.size() / 3,
                                            .visible_count = piece.indices.size() / 3,
                                            .first_triangle = 0,
                                            .bounds_min = {-radius, -radius, -radius},
                                            .bounds_max = {radius, radius, radius}}});
    return test_support::mesh_target({std::move(piece)});
}

// A quad whose corners lie on the unit ball and whose middle passes under
// it: with no occlusion depth the target's depth hides all but its corners.
editmesh::Mesh cage(float corner) {
    // Solves corner² + corner² + h² = 1. For corner = 0.5, h is about 0.707, so the flat quad
    // passes some 0.29 beneath the ball's front at z = 1. `corner` must stay below about 0.707 to
    // keep the root real.
    const float h = std::sqrt(1.0f - 2.0f * corner * corner);
    return test_support::polygon({{-corner, -corner, h}, {corner, -corner, h}, {corner, corner, h}, {-corner, corner, h}});
}

DocumentView ball_with_cage() {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    object.target = ball_target(1.0f);
    object.editmesh.source_mesh = cage(0.5f);
    view.model.active_object = 0;
    view.displays.resize(1);
    return view;
}

// Refers to the document and inputs instead of copying them, so a change made through it is seen
// by the next render; both must outlive it.
struct Frame {
    DocumentView& view;
    FrameInputs& inputs;
    test::HeadlessViewport& viewport;
    view::ViewportRole role = view::ViewportRole::RetopoPrimary;
};

class TargetPictureTest : public test::HeadlessViewportTest {
public:
    // Draws one frame, with `picture` as the kept picture or, for null, without any. The pipelines
    // of the first frame are handed to every later document of the same test, so the many
    // documents here need not each build their own.
    test_support::Image render(Frame& f, TargetPicture* picture) {
        if (pipelines_ && !f.view.pipelines) f.view.pipelines = pipelines_;
        f.view.picture = picture;
        test_support::Image image = test::render_document(*viewport_, f.view, f.role, f.inputs);
        if (!pipelines_) pipelines_ = f.view.pipelines;
        return image;
    }

    // Replaces the target of rendering and keeps the viewport's recorded size in step with it. A
    // failed creation ends only this helper, not the test that called it.
    void new_framebuffer(std::uint32_t width, std::uint32_t height) {
        auto framebuffer = ViewportFramebuffer::create(viewport_->device, {width, height});
        ASSERT_TRUE(framebuffer) << framebuffer.error();
        viewport_->framebuffer = std::move(*framebuffer);
        viewport_->width = width;
        viewport_->height = height;
    }

private:
    std::optional<ViewportPipelines> pipelines_;
};

// The two flags are independent: a cage edit reuses the picture and still changes the frame, while
// a new framebuffer of the same size forces a redraw that looks the same.
struct Case {
    const char* name;
    std::function<void(Frame&, TargetPictureTest&)> change;
    bool reused;  // the kept picture serves the frame after the change
    bool shows;   // the change shows in the picture
};

void cage_edit(Frame& f, TargetPictureTest&) {
    // By now the object has been drawn with the old quad, so its render data is marked stale along
    // with the new mesh.
    f.view.model.objects[0].editmesh.source_mesh = cage(0.45f);
    f.view.model.objects[0].changes.render_data_stale = true;
}

// A frame of the picture kept, then the change, then the frame after it
// with the kept picture and again without one.
TEST_F(TargetPictureTest, TheKeptPictureServesOnlyWhileWhatTheTargetPassReadsHolds) {
    const Case cases[] = {
        {"a cage edit", cage_edit, true, true},
        {"a hover and a new frame",
         [](Frame& f, TargetPictureTest&) {
             f.inputs.hovered_inference_patch = 3;
             // The frame index moves on with each frame; if it counted as a change, no picture
             // would ever be reused.
             ++f.inputs.frame_index;
         },
         true, false},
        {"a camera move", [](Frame& f, TargetPictureTest&) { f.inputs.camera.position.x += 0.2f; }, false, true},
        {"an edited target (the same bounds)",
         [](Frame& f, TargetPictureTest&) { f.view.model.objects[0].target = ball_target(1.0f, 8); }, false, true},
        {"a hidden object's target, which the ground spans",
         [](Frame& f, TargetPictureTest&) {
             // The ball of radius 3 is itself never drawn, but it widens the extent of the
             // targets, and the ground with it.
             document::Object& hidden = f.view.model.objects.emplace_back();
             hidden.target = ball_target(3.0f);
             hidden.effective_visibility = false;
         },
         false, true},
        {"a larger target", [](Frame& f, TargetPictureTest&) { f.view.model.objects[0].target = ball_target(1.2f); },
         false, true},
        {"the object hidden",
         [](Frame& f, TargetPictureTest&) { f.view.model.objects[0].effective_visibility = false; }, false, true},
        {"symmetry turned on",
         [](Frame& f, TargetPictureTest&) {
             f.view.model.objects[0].working_symmetry.axis_enabled = {true, false, false};
         },
         false, true},
        {"a shading setting", [](Frame& f, TargetPictureTest&) { f.inputs.target_surface_contrast = 1.0f; }, false,
         true},
        {"the background colour", [](Frame& f, TargetPictureTest&) { f.view.background = {90, 60, 40, 255}; }, false,
         true},
        {"a new framebuffer of the same size",
         [](Frame&, TargetPictureTest& t) { t.new_framebuffer(kWidth, kHeight); }, false, false},
        {"a resize", [](Frame&, TargetPictureTest& t) { t.new_framebuffer(120, 90); }, false, true},
        {"a frame of the UV view between",
         [](Frame& f, TargetPictureTest& t) {
             // The UV frame goes through the same kept picture, so the retopology frame after it
             // finds nothing to reuse. The role is set back afterwards, so the compared frames
             // show the same view as the first and come out equal.
             f.role = view::ViewportRole::UnwrapUv;
             t.render(f, f.view.picture);
             f.role = view::ViewportRole::RetopoPrimary;
         },
         false, false},
        {"the bake view's target in its place",
         [](Frame& f, TargetPictureTest&) { f.role = view::ViewportRole::BakeSecondary; }, false, true},
        {"a stage fade from the UV view",
         [](Frame& f, TargetPictureTest&) { f.view.fading_from = view::ViewportRole::UnwrapUv; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at the standard size, since the resize case leaves a smaller
        // framebuffer behind.
        new_framebuffer(kWidth, kHeight);
        DocumentView view = ball_with_cage();
        FrameInputs inputs{.camera = front_camera(), .stage = 2, .face_opacity = 0.6f, .wire_width = 2.0f};
        TargetPicture picture;
        Frame f{view, inputs, *viewport_};
        const test_support::Image first = render(f, &picture);
        ASSERT_EQ(picture.drawn, 1u);
        view.picture = &picture;
        c.change(f, *this);
        // Read after the change, because a change may render a frame itself, as the UV case does;
        // only the next frame is to be counted.
        const std::uint64_t reused = picture.reused, drawn = picture.drawn;
        const test_support::Image kept = render(f, &picture);
        // Drawn from the same document, inputs and framebuffer as the kept frame, so the picture
        // is the only difference between the two.
        const test_support::Image fresh = render(f, nullptr);
        EXPECT_TRUE(kept.data == fresh.data) << "the frame equals the one drawn afresh";
        EXPECT_EQ(picture.reused - reused, c.reused ? 1u : 0u);
        // A fading frame neither uses the picture nor replaces it, so both counters stand still.
        const bool keeps = !f.view.fading_from;
        EXPECT_EQ(picture.drawn - drawn, c.reused || !keeps ? 0u : 1u);
        // Confirms that the change really alters the frame where it should; otherwise a stale
        // picture could pass the comparison above unnoticed. After a resize the images differ in
        // size alone: 160 * 120 pixels against 120 * 90.
        EXPECT_EQ(first.data != fresh.data, c.shows);
        EXPECT_TRUE(viewport_->report.failed_labels.empty());
    }
}

// Kept frame after kept frame, in both views that draw the target: each
// cage edit copies the picture, and in the retopology view the edit still
// hides under the target where it passes beneath it.
TEST_F(TargetPictureTest, CageEditsInARowDrawTheTargetOnce) {
    for (const auto role : {view::ViewportRole::RetopoPrimary, view::ViewportRole::BakeSecondary}) {
        SCOPED_TRACE(static_cast<int>(role));
        DocumentView view = ball_with_cage();
        FrameInputs inputs{.camera = front_camera(), .stage = 2, .face_opacity = 0.6f, .wire_width = 2.0f};
        TargetPicture picture;
        Frame f{view, inputs, *viewport_, role};
        // Fills the picture; this is the one drawing of the target counted at the end.
        render(f, &picture);
        for (const float corner : {0.45f, 0.4f, 0.55f}) {
            SCOPED_TRACE(corner);
            view.model.objects[0].editmesh.source_mesh = cage(corner);
            view.model.objects[0].changes.render_data_stale = true;
            const test_support::Image kept = render(f, &picture);
            // A separate document that never had another cage gives the expected frame. It renders
            // into the same framebuffer between two kept frames, so the picture has to outlast a
            // frame that does not use it.
            DocumentView alone = ball_with_cage();
            alone.model.objects[0].editmesh.source_mesh = cage(corner);
            Frame g{alone, inputs, *viewport_, role};
            EXPECT_TRUE(kept.data == render(g, nullptr).data);
        }
        // One drawing from the first frame and one reuse for each of the three corners; the
        // comparison frames pass no picture and so add to neither count.
        EXPECT_EQ(picture.drawn, 1u);
        EXPECT_EQ(picture.reused, 3u);
    }
}

}  // namespace target_picture_test
}  // namespace tv::render
