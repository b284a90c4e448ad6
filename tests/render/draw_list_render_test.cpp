// Draw lists and gizmos rendered on a headless device, compared with
// committed reference images.

#include <gtest/gtest.h>

#include <algorithm>

#include "render/headless_viewport.h"
#include "render/viewport_widget.h"
#include "toolkit/app.h"
#include "view/symmetry_gizmo.h"
#include "view/transform_gizmo.h"

namespace tv::render {
namespace {

using base::Vec2;
using test::HeadlessViewport;
using test::kReferences;

class DrawListRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewport_ = HeadlessViewport::create(160, 160);
        if (!viewport_) GTEST_SKIP();
    }

    // Clears to a mid grey, sets the frame for `camera`, draws `lists`.
    test_support::Image render(view::CustomDraw& lists, const document::Camera& camera) {
        viewport_->frame([&](gpu::CommandEncoder& encoder, const GpuUpload&) {
            viewport_->write_frame(encoder, {.camera = camera});
            viewport_->clear(encoder, 0.3f);
        });
        viewport_->draw_lists(lists);
        EXPECT_TRUE(viewport_->report.failed_labels.empty());
        return viewport_->read_color();
    }

    view::CustomDraw lists(const document::Camera& camera) {
        view::CustomDraw draw;
        draw.draw_camera = {.width = 160, .height = 160, .camera = camera};
        return draw;
    }

    std::optional<HeadlessViewport> viewport_;
};

document::Camera uv_camera() {
    document::Camera camera;
    camera.position = {0.5f, 0.5f, 5.0f};
    camera.projection = {document::ProjectionKind::Orthographic, 1.6f};
    return camera;
}

TEST_F(DrawListRenderTest, ScreenShapes) {
    view::CustomDraw draw = lists(uv_camera());
    draw.push_gizmo_handle(10, 10, 40, 30, view::pack_rgba(40, 80, 40, 128));
    draw.push_gizmo_ring(10, 10, 40, 30, 2, 1, view::pack_rgba(255, 255, 255, 255));
    draw.push_polyline(110, 40, 30, 3, 1, view::pack_rgba(255, 200, 100, 255));
    draw.push_marker(110, 40, 10, 2, view::pack_rgba(100, 200, 255, 255));
    const std::vector<Vec2> zigzag = {{10, 140}, {50, 90}, {90, 140}, {130, 90}, {150, 120}};
    draw.push_screen_shape(zigzag, 4, 1, view::pack_rgba(255, 100, 100, 255), false, true);
    const std::vector<Vec2> pairs = {{10, 70}, {70, 70}, {20, 80}, {60, 82}};
    draw.push_screen_rect(pairs, 1, 0, view::pack_rgba(255, 255, 0, 255));
    test_support::expect_matches_reference(render(draw, uv_camera()), kReferences / "draw_list_shapes.png");
}

// A half-transparent ring traced twice would show 1 − (1 − a)² where it is
// fully covered; traced once it shows a.
TEST_F(DrawListRenderTest, RingIsTracedOnce) {
    view::CustomDraw draw = lists(uv_camera());
    draw.push_polyline(80, 80, 50, 6, 0, view::pack_rgba(0, 0, 128, 128));
    const auto image = render(draw, uv_camera());
    int bluest = 0;
    for (std::size_t i = 0; i < image.data.size(); i += 4) bluest = std::max<int>(bluest, image.data[i + 2]);
    // 0.3 grey (77) under half coverage, plus the ring's 128.
    EXPECT_NEAR(bluest, 77 / 2 + 128, 3);
}

// An image entry naming a texture the canvas does not have is skipped;
// the others are drawn.
TEST_F(DrawListRenderTest, ImageEntriesWithUnknownTexturesAreSkipped) {
    gpu::Device& device = viewport_->device;
    const gpu::Texture texture = device.create_texture(
        {.label = "red", .size = {2, 2, 1}, .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    const std::vector<std::uint32_t> red(4, view::pack_rgba(255, 0, 0, 255));
    device.queue().write_texture({.texture = texture}, std::as_bytes(std::span(red)), {.bytes_per_row = 8}, {2, 2, 1});
    const gpu::BindGroup group =
        device.create_bind_group({.label = "red image",
                                  .layout = viewport_->canvas().texture_layout,
                                  .entries = {{0, texture.create_view()}, {1, device.create_sampler()}}});
    viewport_->canvas().image_textures = {group};
    view::CustomDraw draw = lists(uv_camera());
    draw.push_image(0, 10, 10, 40, 40, view::pack_rgba(255, 255, 255, 255));
    draw.push_image(0, 90, 90, 40, 40, view::pack_rgba(255, 255, 255, 255));
    draw.image_entries[1].texture = 7;
    const auto image = render(draw, uv_camera());
    const auto red_at = [&](std::size_t x, std::size_t y) { return image.data[(y * 160 + x) * 4]; };
    EXPECT_EQ(red_at(30, 30), 255);
    EXPECT_NEAR(red_at(110, 110), 77, 1) << "the background: the entry was skipped";
}

TEST_F(DrawListRenderTest, TransformGizmoWithHoveredEdge) {
    const document::Camera camera = uv_camera();
    view::TransformGizmo2D gizmo(view::pack_rgba(100, 200, 255, 255), view::pack_rgba(20, 40, 51, 51));
    view::GizmoView view{.camera = camera, .viewport_size = {160, 160}};
    view.pointer = view.world_to_pixel({1.0f, 0.5f, 0.0f});
    view::CustomDraw draw = lists(camera);
    gizmo.build_shapes(view, draw, {{0.1f, 0.2f}, {0.9f, 0.6f}});
    test_support::expect_matches_reference(render(draw, camera), kReferences / "transform_gizmo.png");
}

TEST_F(DrawListRenderTest, SymmetryGizmoWithHoveredRing) {
    document::Camera camera;
    camera.position = {6.0f, 5.0f, 8.0f};
    camera.forward = document::normalize_or_zero({-6.0f, -5.0f, -8.0f});
    view::SymmetryGizmo gizmo(true, true,
                              {view::pack_rgba(230, 60, 60, 255), view::pack_rgba(60, 200, 60, 255),
                               view::pack_rgba(60, 90, 230, 255)});
    view::GizmoView view{.camera = camera, .viewport_size = {160, 160}, .size_scale = 0.5f};
    view.pointer = view.world_to_pixel({0, 0, 0}) + Vec2{0, -70};
    view::CustomDraw draw = lists(camera);
    gizmo.build_shapes(view, draw, view::kIdentityModel);
    test_support::expect_matches_reference(render(draw, camera), kReferences / "symmetry_gizmo.png");
}

// A host whose viewport 0 is the headless viewport.
class HeadlessHost final : public toolkit::GlobalState, public ViewportHost {
public:
    explicit HeadlessHost(HeadlessViewport& viewport) : viewport_(viewport) {}
    ViewportWidgetState state;

    ViewportWidgetState* viewport_widget_state(std::uint64_t index) override { return index == 0 ? &state : nullptr; }
    void fill_draw_lists(ViewportHandle, view::CustomDraw&) override {}
    void viewport_pointer(toolkit::EventContext&, ViewportHandle, const toolkit::PointerEvent&) override {}
    bool viewport_tap(toolkit::EventContext&, ViewportHandle, const toolkit::GestureEvent&) override { return false; }
    void viewport_wheel(toolkit::EventContext&, ViewportHandle, const toolkit::WheelEvent&) override {}
    std::uint8_t viewport_hover(toolkit::EventContext&, ViewportHandle, const toolkit::PointerEvent&) override {
        return 0;
    }
    void render_viewport_offscreen(ViewportHandle, const toolkit::draw::GpuFrame&) override {}
    const ViewportFramebuffer* viewport_framebuffer(std::uint64_t index) override {
        return index == 0 ? &viewport_.framebuffer : nullptr;
    }
    const ShapeCanvas* draw_list_canvas(std::uint64_t index) override {
        return index == 0 ? &viewport_.canvas() : nullptr;
    }
    std::array<float, 2> window_size() const override { return {160, 160}; }
    void set_window_size(std::array<float, 2>) override {}
    void release_gpu_objects() override {}

private:
    HeadlessViewport& viewport_;
};

// The overlay callback makes the draw lists' uniform on first use, writes
// it, and paints the lists over the image; the image callback hands out the
// framebuffer's colour group. A cell in use is refused.
TEST_F(DrawListRenderTest, ViewportWidgetCallbacksPaintTheLists) {
    HeadlessHost host(*viewport_);
    toolkit::draw::ToolkitResources resources;
    const toolkit::draw::GpuFrame frame{.device = viewport_->device, .queue = viewport_->device.queue()};
    toolkit::Shape shape;
    shape.geom[0] = toolkit::pack_i16(0, 0);
    shape.geom[1] = toolkit::pack_u16(160, 160);
    shape.set_opacity(255);

    ViewportOverlayCallback overlay(ViewportHandle{0});
    host.state.custom_draw_in_use = true;
    overlay.prepare(host, resources, frame, shape);
    EXPECT_FALSE(host.state.custom_draw_gpu) << "refused while the cell is in use";
    host.state.custom_draw_in_use = false;
    overlay.prepare(host, resources, frame, shape);
    ASSERT_TRUE(host.state.custom_draw_gpu);
    ASSERT_TRUE(host.state.uniform_cache);
    EXPECT_EQ(host.state.uniform_cache->viewport_size, (std::array<float, 2>{160, 160}));

    const auto group = ViewportImageCallback(ViewportHandle{0}).texture_bind_group(host, resources, {});
    ASSERT_TRUE(group.has_value());
    EXPECT_TRUE(*group == viewport_->framebuffer.color_bind_group);

    host.state.draw_lists = lists(uv_camera());
    host.state.draw_lists.push_marker(80, 80, 20, 0, view::pack_rgba(255, 0, 0, 255));
    viewport_->frame([&](gpu::CommandEncoder& encoder, const GpuUpload& upload) {
        viewport_->write_frame(encoder, {.camera = uv_camera()});
        viewport_->clear(encoder, 0.3f);
        viewport_->canvas().upload(upload, host.state.draw_lists, viewport_->state.depth_projection);
    });
    viewport_->frame([&](gpu::CommandEncoder& encoder, const GpuUpload&) {
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "toolkit pass",
             .color_attachments = {gpu::RenderPassColorAttachment{.view = viewport_->framebuffer.color_view,
                                                                  .ops = {.load = gpu::LoadOp::Load}}}});
        overlay.paint(host, resources, pass, 1);
    });
    const auto image = viewport_->read_color();
    EXPECT_EQ(image.data[(80 * 160 + 80) * 4], 255) << "the marker is painted";
    EXPECT_NEAR(image.data[(5 * 160 + 5) * 4], 77, 1) << "the background elsewhere";
}

}  // namespace
}  // namespace tv::render
