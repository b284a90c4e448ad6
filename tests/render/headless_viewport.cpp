/*
 * Creates a GPU device with an offscreen framebuffer, records work for it and reads the colour
 * texture back as an image. Recording goes through frame(), which hands its callback an encoder
 * and an upload context and then submits, so uniforms and draws belong inside that callback and
 * read_color() after it. render_document() runs the whole path: pipelines on first use, one
 * submission for scene data and uniforms, a second for the passes, then the readback. The sheet
 * and camera builders supply geometry and a viewpoint for such scenes.
 */
#include "render/headless_viewport.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gpu/gpu_test_support.h"
#include "support/target_shapes.h"

namespace tv::render::test {

target::TargetGeometry wavy_target(int n) {
    std::vector<target::Vec3> corners;
    const auto at = [&](int i, int j) {
        // The float factor comes first, so i / n is never an integer division, and i = n lands on
        // the far edge at 3.
        const float x = -3.0f + 6.0f * i / n, y = -3.0f + 6.0f * j / n;
        return target::Vec3{x, y, 0.25f * std::sin(1.3f * x) * std::cos(1.1f * y)};
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // Both triangles share the diagonal from (0, 0) to (1, 1) and wind counterclockwise
            // seen from +z.
            for (auto [a, b] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) corners.push_back(at(i + a, j + b));
            for (auto [a, b] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 1}}) corners.push_back(at(i + a, j + b));
        }
    }
    target::TargetGeometry piece = test_support::triangle_piece(corners);
    // Triangles were added row by row, so equal runs of them are bands in y only when n is a
    // multiple of 4. With n = 8 there are 128 triangles and 32 per cluster: two rows of 16, each
    // 0.75 high, which gives the 1.5 step of the bounds below.
    const std::uint64_t per_cluster = corners.size() / 3 / 4;
    std::vector<target::TargetCluster> clusters;
    std::vector<target::RegionID> regions;
    for (std::uint64_t c = 0; c < 4; ++c) {
        const float y0 = -3.0f + 1.5f * c;
        // The sheet's height never exceeds 0.25 either way, so ±0.3 in z encloses it.
        clusters.push_back({.triangle_count = per_cluster,
                            .visible_count = per_cluster,
                            .first_triangle = c * per_cluster,
                            .bounds_min = {-3.0f, y0, -0.3f},
                            .bounds_max = {3.0f, y0 + 1.5f, 0.3f}});
        // One entry per triangle in triangle order; ids run from 1 to 4.
        for (std::uint64_t t = 0; t < per_cluster; ++t) regions.push_back({static_cast<std::uint16_t>(c + 1)});
    }
    piece.clusters = target::SharedArray<target::TargetCluster>(std::move(clusters));
    piece.replace_regions_block(std::move(regions));
    return piece;
}


document::Camera looking_down(float height) {
    document::Camera camera;
    camera.position = {0.4f, -2.0f, height};
    // The exact opposite of the position, so the view axis passes through the origin at any
    // height.
    camera.forward = document::normalize_or_zero({-0.4f, 2.0f, -height});
    camera.near = 0.1f;
    camera.far = 50.0f;
    return camera;
}

std::optional<HeadlessViewport> HeadlessViewport::create(std::uint32_t width, std::uint32_t height,
                                                        const gpu::Limits& limits) {
    HeadlessViewport viewport;
    viewport.device = gpu::test_support::headless_device(
        {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex}, limits);
    // Nothing is recorded as a failure at this point; the empty result is what makes the fixture's
    // SetUp() skip. A framebuffer error below does fail the test.
    if (!viewport.device) return std::nullopt;
    const std::uint32_t zero = 0;
    // Four zero bytes, usable as either a storage or a uniform binding; frame() passes this buffer
    // to every upload context.
    viewport.fallback =
        viewport.device.create_buffer_init("fallback", gpu::BufferUsage::Storage | gpu::BufferUsage::Uniform,
                                           std::as_bytes(std::span(&zero, 1)));
    viewport.state = ViewportGpuState::create(viewport.device);
    auto framebuffer = ViewportFramebuffer::create(viewport.device, {width, height});
    if (!framebuffer) {
        ADD_FAILURE() << framebuffer.error();
        return std::nullopt;
    }
    viewport.framebuffer = std::move(*framebuffer);
    viewport.width = width;
    viewport.height = height;
    return viewport;
}

// Call this inside frame(): both writes use the belt, which has to be finished before the encoder
// is submitted. `inputs` is a copy, so replacing its logical size leaves the caller's values
// alone, and the frame data and the projection are computed from the same size.
void HeadlessViewport::write_frame(gpu::CommandEncoder& encoder, FrameInputs inputs) {
    inputs.logical_width = static_cast<std::int32_t>(width);
    inputs.logical_height = static_cast<std::int32_t>(height);
    const view::FrameData frame = compute_frame_data(inputs);
    write_frame_uniforms(state, device, belt, encoder, frame, inputs.fade_snapshot);
    const document::Mat4 projection = document::projection_matrix(inputs.camera, inputs.logical_width, inputs.logical_height);
    write_depth_projection(state, device, belt, encoder, view::draw_list_projection(projection, inputs.display_scale));
}

// No draws are recorded; the attachments' clear values do the work. Whatever was drawn before is
// lost, so this goes ahead of other passes.
void HeadlessViewport::clear(gpu::CommandEncoder& encoder, float grey) {
    const double g = grey;
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = "clear",
         .color_attachments = {gpu::RenderPassColorAttachment{.view = framebuffer.color_view,
                                                              .clear_value = {g, g, g, 1.0}}},
         .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{.view = framebuffer.depth_view,
                                                                           .depth_ops = gpu::Operations{},
                                                                           .depth_clear_value = 0.0f}});
}

// The uniform takes width and height at the first call and is not rebuilt later, so the size must
// be final by then. The canvas has to exist before the bind group, which uses its layout.
ShapeCanvas& HeadlessViewport::canvas() {
    if (!canvas_) {
        canvas_ = ShapeCanvas::create(device, gpu::TextureFormat::Rgba8Unorm, report);
        const DrawListUniform uniform =
            whole_window_uniform(static_cast<float>(width), static_cast<float>(height), 1.0f);
        draw_uniform_ = device.create_buffer_init("draw list uniform", gpu::BufferUsage::Uniform,
                                                  std::as_bytes(std::span(&uniform, 1)));
        draw_uniform_group_ = device.create_bind_group({.label = "draw list uniform",
                                                        .layout = canvas_->uniform_layout,
                                                        .entries = {{0, gpu::BufferBinding{.buffer = draw_uniform_}}}});
    }
    return *canvas_;
}

void HeadlessViewport::draw_lists(view::CustomDraw& lists) {
    // Called for its side effect: the callback dereferences canvas_ and the uniform group, which
    // are empty until the first call.
    canvas();
    frame([&](gpu::CommandEncoder& encoder, const GpuUpload& upload) {
        // Uploads come before the pass begins, because buffer copies cannot be recorded while a
        // render pass is open on the encoder.
        canvas_->upload(upload, lists, state.depth_projection);
        // Loading keeps the picture already there. Depth is left out of the attachments because
        // the draw reads it through a bind group, and a texture cannot be written and sampled in
        // one pass.
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "draw lists",
             .color_attachments = {
                 gpu::RenderPassColorAttachment{.view = framebuffer.color_view, .ops = {.load = gpu::LoadOp::Load}}}});
        canvas_->draw(pass, lists, draw_uniform_group_, framebuffer.depth_bind_group);
    });
}

test_support::Image HeadlessViewport::read_color() const {
    const auto texels = gpu::test_support::read_texels(device, framebuffer.color);
    test_support::Image image{width, height, 4, {}};
    // Each texel becomes four bytes, so 160 × 120 texels give 76,800 bytes.
    image.data.resize(texels.size() * 4);
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    return image;
}

test_support::Image render_document(HeadlessViewport& viewport, DocumentView& view, view::ViewportRole role,
                                    const FrameInputs& inputs) {
    // The set is kept in `view`, so changing shader_texts after the first render has no effect
    // until `pipelines` is reset.
    if (!view.pipelines) {
        const bool primitive_index = (viewport.device.features().webgpu & gpu::kFeaturePrimitiveIndex) != 0;
        view.pipelines =
            create_viewport_pipelines(viewport.device, primitive_index, viewport.report, view.shader_texts);
    }
    viewport.frame([&](gpu::CommandEncoder& encoder, const GpuUpload& upload) {
        // The bake test relies on enumerator order: any role declared after BakePrimary counts as
        // a bake role too.
        const SceneSyncInputs sync{.retopology_shown = role == view::ViewportRole::RetopoPrimary ||
                                                       role == view::ViewportRole::RetopoSecondary,
                                   .bake_shown = role >= view::ViewportRole::BakePrimary,
                                   .displays = view.displays,
                                   .packing_preview = view.packing_preview};
        scene_ground_state_update(view.scene, view.model, sync, upload);
        viewport.write_frame(encoder, inputs);
    });
    // A second submission: the queue runs them in order, so the passes see the scene data and
    // uniforms written by the first.
    viewport.frame([&](gpu::CommandEncoder& encoder, const GpuUpload&) {
        const ViewportRenderInputs in{.state = viewport.state,
                                      .framebuffer = &viewport.framebuffer,
                                      .scene = view.scene,
                                      .model = view.model,
                                      .background = view.background,
                                      .overlays = view.overlays,
                                      .debug_target = view.debug_target,
                                      .picture = view.picture};
        render_viewport_frame(role, view.fading_from, in, *view.pipelines, encoder);
    });
    return viewport.read_color();
}

}  // namespace tv::render::test
