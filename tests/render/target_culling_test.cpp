// The culling pass's choice of a closed target's clusters: the back of a
// closed surface seen from outside is not drawn, and the picture is the
// one of the same surface with a hole on its far side, which draws it all.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gpu/gpu_test_support.h"
#include "render/headless_viewport.h"
#include "support/target_shapes.h"
#include "target/target_lod.h"
#include "target/visibility.h"

namespace tv::render {
namespace {

using test::DocumentView;

target::Target sphere_target(std::uint32_t rings, std::uint32_t segments) {
    auto made = target::Target::from_mesh_arrays(test_support::closed_sphere_arrays(rings, segments));
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

struct Drawn {
    test_support::Image image;
    std::uint32_t clusters = 0;  // drawn
    std::uint64_t cluster_count = 0;
};

Drawn draw(test::HeadlessViewport& viewport, DocumentView& view, const FrameInputs& inputs) {
    Drawn drawn;
    drawn.image = render_document(viewport, view, view::ViewportRole::RetopoPrimary, inputs);
    for (const TargetGpuSlot& slot : view.scene.objects[0].target_pieces) {
        if (!slot.gpu) continue;
        drawn.cluster_count += slot.gpu->cluster_count;
        drawn.clusters += gpu::test_support::read_values<std::uint32_t>(viewport.device, slot.gpu->stats, 1)[0];
    }
    return drawn;
}

// Hides one triangle by the pole at +y: the sphere is open there.
void open_by_the_upper_pole(target::TargetGeometry& piece) {
    for (std::uint64_t t = 0; t < piece.triangle_count(); ++t) {
        const std::uint32_t a = piece.indices[3 * t];
        if (piece.positions[a].y > 0.99f && piece.positions[a].x > 0.0f) {
            piece.triangle_hidden.set(t, true);
            break;
        }
    }
    target::refresh_visibility(piece);
}

class TargetCullingTest : public test::HeadlessViewportTest {};

// Seen from outside (from below, so the hole by the upper pole is at the
// back), the closed sphere leaves clusters at its back undrawn; from its
// centre, where the eye sees only its inside, and from just outside with
// the near plane cutting it open, it draws what the open one does. The
// pictures are the same.
TEST_F(TargetCullingTest, TheBackOfAClosedTargetIsSkippedFromOutsideOnly) {
    struct Case {
        const char* name;
        base::Vec3 eye;
        base::Vec3 forward;
        bool skips;
        document::ProjectionType projection{};
    };
    const base::Vec3 up_the_diagonal = document::normalize_or_zero({1.0f, 1.0f, 1.0f});
    const document::ProjectionType orthographic{.kind = document::ProjectionKind::Orthographic, .value = 3.0f};
    const Case cases[] = {
        {"from outside", {-2.5f, -2.5f, -2.5f}, up_the_diagonal, true},
        {"from outside, orthographic", {-2.5f, -2.5f, -2.5f}, up_the_diagonal, true, orthographic},
        {"from the centre", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false},
        {"the near plane cutting it", {-1.005f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, false},
        {"the near plane cutting it, orthographic", {-0.5f, -0.5f, -0.5f}, up_the_diagonal, false, orthographic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentView view;
        view.model.objects.emplace_back().target = sphere_target(256, 512);
        FrameInputs inputs;
        inputs.camera.position = c.eye;
        inputs.camera.forward = c.forward;
        inputs.camera.projection = c.projection;
        const Drawn closed = draw(*viewport_, view, inputs);
        open_by_the_upper_pole(view.model.objects[0].target->pieces()->front());
        const Drawn open = draw(*viewport_, view, inputs);
        ASSERT_GT(closed.cluster_count, 16u);
        if (c.skips) {
            EXPECT_LT(closed.clusters, open.clusters) << "clusters facing away are left out";
        } else {
            EXPECT_EQ(closed.clusters, open.clusters);
        }
        ASSERT_EQ(closed.image.data.size(), open.image.data.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < closed.image.data.size(); ++i) differing += closed.image.data[i] != open.image.data[i];
        EXPECT_EQ(differing, 0u) << "the same picture";
    }
}

// Copies of one triangle (as a file of 100,000 copies holds) are drawn as
// one: the draw commands the culling pass writes hold one triangle, and the
// picture is the one triangle's.
TEST_F(TargetCullingTest, CopiesOfOneTriangleDrawAsOne) {
    const auto triangles = [](std::uint32_t copies) {
        target::MeshArrays arrays;
        arrays.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}};
        for (std::uint32_t k = 0; k < copies; ++k) {
            arrays.indices.insert(arrays.indices.end(), {0, 1, 2});
            arrays.face_sizes.push_back(3);
        }
        auto made = target::Target::from_mesh_arrays(std::move(arrays));
        EXPECT_TRUE(made.has_value());
        return std::move(*made);
    };
    FrameInputs inputs;
    inputs.camera.position = {0.0f, 0.0f, 2.0f};
    inputs.camera.forward = {0.0f, 0.0f, -1.0f};
    const auto drawn_triangles = [&](DocumentView& view) {
        std::uint64_t sum = 0;
        for (const TargetGpuSlot& slot : view.scene.objects[0].target_pieces) {
            const auto count = gpu::test_support::read_values<std::uint32_t>(viewport_->device, slot.gpu->stats, 1)[0];
            const auto commands =
                gpu::test_support::read_values<std::uint32_t>(viewport_->device, slot.gpu->indirect, 5 * count);
            for (std::uint32_t c = 0; c < count; ++c) sum += commands[5 * c] / 3;
        }
        return sum;
    };
    DocumentView copies;
    copies.model.objects.emplace_back().target = triangles(100000);
    const Drawn many = draw(*viewport_, copies, inputs);
    DocumentView one;
    one.model.objects.emplace_back().target = triangles(1);
    const Drawn single = draw(*viewport_, one, inputs);
    EXPECT_GT(many.cluster_count, 1u) << "the copies fill many clusters";
    EXPECT_EQ(drawn_triangles(copies), 1u);
    ASSERT_EQ(many.image.data.size(), single.image.data.size());
    std::size_t differing = 0, lit = 0;
    for (std::size_t i = 0; i < many.image.data.size(); ++i) {
        differing += many.image.data[i] != single.image.data[i];
        lit += single.image.data[i] != single.image.data[0];
    }
    EXPECT_GT(lit, 1000u) << "the triangle is in the picture";
    EXPECT_EQ(differing, 0u) << "the same picture";
}

// Levels built with the piece (as an import builds them) draw what the
// levels the renderer builds itself draw; once the piece changes they no
// longer describe it and are not used: the sphere opened by a hidden
// triangle is not drawn as the closed one it was.
TEST_F(TargetCullingTest, LevelsBuiltAheadDrawAsTheRenderersOwnUntilThePieceChanges) {
    FrameInputs inputs;
    inputs.camera.position = {-2.5f, -2.5f, -2.5f};
    inputs.camera.forward = document::normalize_or_zero({1.0f, 1.0f, 1.0f});
    const auto sphere_view = [](bool levels_ahead) {
        auto view = std::make_unique<DocumentView>();
        target::Target& target = *(view->model.objects.emplace_back().target = sphere_target(128, 256));
        if (levels_ahead) target::prepare_piece_levels(target);
        return view;
    };
    const auto same = [](const Drawn& a, const Drawn& b) {
        EXPECT_EQ(a.clusters, b.clusters);
        EXPECT_EQ(a.image.data, b.image.data);
    };
    auto ahead = sphere_view(true), own = sphere_view(false);
    ASSERT_TRUE(ahead->model.objects[0].target->pieces()->front().draw_levels);
    {
        SCOPED_TRACE("closed");
        same(draw(*viewport_, *ahead, inputs), draw(*viewport_, *own, inputs));
    }
    open_by_the_upper_pole(ahead->model.objects[0].target->pieces()->front());
    open_by_the_upper_pole(own->model.objects[0].target->pieces()->front());
    auto fresh = sphere_view(false);
    open_by_the_upper_pole(fresh->model.objects[0].target->pieces()->front());
    const Drawn opened = draw(*viewport_, *ahead, inputs);
    SCOPED_TRACE("opened");
    same(opened, draw(*viewport_, *own, inputs));
    same(opened, draw(*viewport_, *fresh, inputs));
}

// A first upload spread over many frames draws no target until it is whole
// (never a half-written buffer), then the picture of a one-frame upload.
TEST_F(TargetCullingTest, ATargetUploadedOverFramesDrawsNothingUntilWholeThenTheSamePicture) {
    FrameInputs inputs;
    inputs.camera.position = {-2.5f, -2.5f, -2.5f};
    inputs.camera.forward = document::normalize_or_zero({1.0f, 1.0f, 1.0f});
    DocumentView empty;
    empty.model.objects.emplace_back();
    const Drawn nothing = draw(*viewport_, empty, inputs);
    DocumentView whole;
    whole.model.objects.emplace_back().target = sphere_target(64, 128);
    const Drawn once = draw(*viewport_, whole, inputs);
    ASSERT_NE(once.image.data, nothing.image.data) << "the sphere is in the picture";
    DocumentView chunked;
    chunked.model.objects.emplace_back().target = sphere_target(64, 128);
    chunked.scene.target_upload_bytes_per_frame = 16 << 10;
    int frames = 0;
    for (Drawn drawn = draw(*viewport_, chunked, inputs); chunked.scene.target_uploads_pending;
         drawn = draw(*viewport_, chunked, inputs)) {
        ++frames;
        ASSERT_EQ(drawn.image.data, nothing.image.data) << "frame " << frames << " draws no target";
        ASSERT_LT(frames, 1000);
    }
    EXPECT_GT(frames, 4);
    const Drawn complete = draw(*viewport_, chunked, inputs);
    EXPECT_EQ(complete.clusters, once.clusters);
    EXPECT_EQ(complete.image.data, once.image.data);
}

}  // namespace
}  // namespace tv::render
