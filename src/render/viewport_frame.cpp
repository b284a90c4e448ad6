// Per-viewport frame uniforms and the offscreen framebuffer.

#include "render/viewport_frame.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "base/log.h"
#include "render/gpu_buffers.h"
#include "render/gpu_upload.h"
#include "view/transform.h"

namespace tv::render {

namespace {

using gpu::BufferUsage;
using gpu::ShaderStage;

// The largest side that fits 16 bits, as packed_size keeps width and height in one 32-bit number.
constexpr std::uint32_t kMaxFramebufferSide = 65535;

// b0 lands in the lowest byte: pack4(1, 2, 3, 4) is 0x04030201. The shader has to unpack in the
// same order.
std::uint32_t pack4(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return std::uint32_t{b0} | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 24);
}

// A view, not a copy: `value` must outlive the span. The bytes are the object's memory as it lies,
// so T needs the layout the shader expects.
template <class T>
std::span<const std::byte> bytes_of(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

gpu::BindGroupLayout uniform_layout(const gpu::Device& device, const char* label, gpu::Flags<ShaderStage> stages) {
    return device.create_bind_group_layout(
        {.label = label, .entries = {{.binding = 0, .visibility = stages, .type = gpu::BufferBindingLayout{}}}});
}

// Binds the whole buffer at binding 0, the one entry that uniform_layout declares.
gpu::BindGroup uniform_group(const gpu::Device& device, std::string label, const gpu::BindGroupLayout& layout,
                             const gpu::Buffer& buffer) {
    return device.create_bind_group({.label = std::move(label),
                                     .layout = layout,
                                     .entries = {{.binding = 0, .resource = gpu::BufferBinding{buffer}}}});
}

// Rounds up, so that a partly covered pixel still gets a texel: 801 logical units at a scale of
// 1.25 are 1001.25 pixels and give 1002.
std::uint32_t axis_size(std::int32_t logical, float scale) {
    const float pixels = std::ceil(scale * static_cast<float>(logical));
    // Written as a negation so that NaN, which fails every comparison, ends here along with zero
    // and negative sizes. The next line caps large and infinite values before the cast, which
    // would be undefined for them.
    if (!(pixels > 0.0f)) return 0;
    return pixels >= static_cast<float>(kMaxFramebufferSide) ? kMaxFramebufferSide : static_cast<std::uint32_t>(pixels);
}

}  // namespace

std::uint32_t pack_overlay_flags(const std::array<bool, 20>& options) { return view::pack_display_flags(options); }

// Overwrites just the fields that come from the document's settings and leaves the others as the
// caller set them. compute_frame_data reads these fields, so this has to run before it.
void apply_display_settings(FrameInputs& in, const document::ViewportSettings& settings) {
    in.face_opacity = settings.rt_editmesh_geometry_opacity.value;
    in.wire_width = settings.rt_editmesh_wire_thickness.value;
    in.show_target_vertex_colors = settings.rt_target_show_vertex_colors.value;
    in.target_surface_contrast = settings.target_surface_contrast.value;
    in.uv3d_lighting = settings.uv3d_editmesh_lighting.value;
    in.bake_display_mode = static_cast<std::uint8_t>(settings.bake_display_mode.value);
    in.bake_target_display_mode = static_cast<std::uint8_t>(settings.bake_mesh_target_display_mode.value);
    in.bake_wireframe_opacity = settings.bake_wireframe_opacity.value;
    // Clears the three bits owned by these settings before setting them again; otherwise an option
    // switched off would stay on. The other bits of the caller's flags pass through, and at most
    // one of the two island colour bits is set.
    std::uint32_t config = in.overlay_config_flags &
                           ~(view::kConfigOrientationTriangles | view::kConfigIslandsById | view::kConfigIslandsByUv);
    if (settings.uv_island_orientation_triangles.value) config |= view::kConfigOrientationTriangles;
    switch (settings.uv_island_id_color_pattern.value) {
        case document::UV3DColorPattern::IslandID: config |= view::kConfigIslandsById; break;
        case document::UV3DColorPattern::UVCoordinates: config |= view::kConfigIslandsByUv; break;
        case document::UV3DColorPattern::Disabled: break;
    }
    in.overlay_config_flags = config;
}

// Computes from its inputs alone and touches no GPU state. It starts from the default block, so a
// field not assigned below keeps its default.
view::FrameData compute_frame_data(const FrameInputs& in) {
    view::FrameData d = view::default_frame_data();
    const document::Mat4 p = document::projection_matrix(in.camera, in.logical_width, in.logical_height);
    const document::Mat4 v = document::view_matrix(in.camera);
    // The view is applied first, then the projection. Matrices are indexed [column][row], which
    // culling_frame relies on when it picks rows out of this product.
    d.view_proj = document::multiply(p, v);
    const float s = in.display_scale;
    const float h = s * static_cast<float>(in.logical_height);
    // The first four values are what turns a view-space z into clip z and w. The next is the world
    // length of one logical pixel at clip w = 1: with a scale of 2, a logical height of 500 and
    // p[1][1] = 2, h is 1000 and the result 2 * 2 / (1000 * 2) = 0.002. The fmax keeps a viewport
    // without height from dividing by zero.
    d.depth_projection = {{p[2][2], p[3][2], p[2][3], p[3][3]},
                          {2.0f * s / (std::fmax(h, 1.0f) * std::fabs(p[1][1])), 0.0f, 0.0f, 0.0f}};
    d.inv_view_proj = view::inverse(d.view_proj);
    d.view = v;
    d.camera_position = {in.camera.position.x, in.camera.position.y, in.camera.position.z};
    // Four small values share one 32-bit field. The wire width is divided by 10 first, so that
    // widths from 0 to 10 cover the range 0 to 1 of the byte.
    d.rt_editmesh_props = pack4(view::unorm8(in.face_opacity), view::unorm8(in.wire_width / 10.0f), 128,
                                in.show_target_vertex_colors ? 1 : 0);
    // Physical pixels, not rounded: 801 at a scale of 1.25 stays 1001.25 here, while
    // framebuffer_pixel_size gives 1002.
    d.size = {s * static_cast<float>(in.logical_width), h};
    d.size_inv = {1.0f / d.size[0], 1.0f / d.size[1]};
    d.props_ranges_0 = pack4(view::unorm8(in.target_surface_contrast), view::unorm8(in.uv3d_lighting),
                             in.bake_display_mode, in.bake_target_display_mode);
    d.near = in.camera.near;
    d.far = in.camera.far;
    d.display_scale = s;
    d.overlay_flags = pack_overlay_flags(in.overlay_options);
    d.selection_color = in.selection_color;
    d.overlay_config_flags = in.overlay_config_flags;
    // Hovered island in the low half, selected one in the high half, 0xFFFF for none: hovering
    // island 3 with nothing selected gives 0xFFFF0003.
    d.hovered_uv_island = std::uint32_t{in.hovered_uv_island.value_or(0xFFFF)} |
                          (std::uint32_t{in.selected_uv_island.value_or(0xFFFF)} << 16);
    d.hovered_inference_patch = in.hovered_inference_patch.value_or(0xFFFF);
    d.light_rotation_x = in.light_rotation_x;
    d.light_rotation_y = in.light_rotation_y;
    d.brush_position = in.brush_position;
    d.brush_radius = in.brush_radius;
    d.viewport_colors = pack4(in.clear_grey, in.ground_grey, 0, 0);
    // During a fade the new frame gets the complement of the snapshot's alpha, which sits in the
    // low byte of its packed field. A snapshot byte of 51 is 0.2, so this frame is drawn with 0.8;
    // without a snapshot it is opaque.
    const std::uint8_t alpha =
        in.fade_snapshot ? view::unorm8(1.0f - static_cast<float>(in.fade_snapshot->viewport_global_alpha & 0xFF) / 255.0f)
                         : 255;
    // The opacity setting counts in the bake stage alone; the other stages use the fixed 128.
    const std::uint8_t wire_opacity =
        document::stage_of_byte(in.stage) == document::Stage::Bake ? view::unorm8(in.bake_wireframe_opacity) : 128;
    d.viewport_global_alpha = pack4(alpha, wire_opacity, 0, 0);
    d.frame_index = in.frame_index;
    d.occlusion_debug_color = in.occlusion_debug_color;
    // This index has the full 32 bits, so its mark for none is 0xFFFFFFFF and not the 0xFFFF of
    // the islands and the patch.
    d.hovered_seam_loop = in.hovered_seam_loop.value_or(0xFFFFFFFF);
    return d;
}

// Each axis is rounded on its own. A side of 0 means there is nothing to draw into, and
// ensure_framebuffer then leaves the framebuffer alone.
FramebufferSize framebuffer_pixel_size(std::int32_t logical_width, std::int32_t logical_height, float display_scale) {
    return {axis_size(logical_width, display_scale), axis_size(logical_height, display_scale)};
}

// Makes the buffers and bind groups that do not depend on the viewport's size, so they outlive a
// resize. The framebuffer is created apart from them, in ensure_framebuffer.
ViewportGpuState ViewportGpuState::create(const gpu::Device& device) {
    ViewportGpuState state;
    // The CPU copy starts equal to what the buffer is created with, and write_frame_uniforms keeps
    // the two in step.
    state.last_frame_data = view::default_frame_data();
    const view::FrameData initial = view::default_frame_data();
    // CopyDst is needed because later updates are recorded as copies into these buffers.
    const auto uniform = BufferUsage::Uniform | BufferUsage::CopyDst | kReadBack;
    state.frame_data = device.create_buffer_init("state::viewport::frame_data", uniform, bytes_of(initial));
    state.prev_frame_data = device.create_buffer_init("state::viewport::prev_frame_data", uniform, bytes_of(initial));
    state.frame_layout = uniform_layout(device, "state::viewport::frame_data::bind_group_layout",
                                        ShaderStage::Vertex | ShaderStage::Fragment);
    state.frame_bind_group =
        uniform_group(device, "state::viewport::frame_data::bind_group", state.frame_layout, state.frame_data);
    // Uses the layout of the current frame's group, so a pipeline made for that layout accepts
    // either group in the same slot.
    state.prev_frame_bind_group = uniform_group(device, "state::viewport::prev_frame_data::bind_group",
                                                state.frame_layout, state.prev_frame_data);

    // Draw-list uniform: huge and tiny scales so that an unset block draws
    // nothing visible, and the largest finite float at offset 48.
    state.last_custom_draw = {};
    // 2^32 and its reciprocal; both are powers of two, which a float holds exactly.
    const float big = 4294967296.0f, small = 1.0f / 4294967296.0f;
    const std::array<float, 12> head = {big, big, small, small, big, big, small, small, 0, 0, 0, 0};
    std::copy(head.begin(), head.end(), state.last_custom_draw.begin());
    // Element 12 of 4-byte floats starts at byte 48, right after the twelve values of `head`. The
    // elements behind it keep the zeros from the reset above.
    state.last_custom_draw[12] = std::numeric_limits<float>::max();
    state.custom_draw_data =
        device.create_buffer_init("state::viewport::custom_draw_data", uniform, bytes_of(state.last_custom_draw));
    state.custom_draw_layout = uniform_layout(device, "state::viewport::custom_draw::bind_group_layout",
                                              ShaderStage::Vertex | ShaderStage::Fragment);
    state.custom_draw_bind_group = uniform_group(device, "state::viewport::custom_draw::bind_group",
                                                 state.custom_draw_layout, state.custom_draw_data);

    // The first 32 bytes are used. write_depth_projection later writes an entire view::Projection
    // at offset 0, so that type must not outgrow them.
    const std::array<std::byte, 96> zeros{};
    state.depth_projection =
        device.create_buffer_init("state::viewport::depth_projection", uniform, std::span(zeros).first(32));
    state.culling_layout =
        uniform_layout(device, "model::target::culling_frame_data_bind_group_layout", ShaderStage::Compute);
    // Sized by the struct, so the buffer grows with CullingFrame; the shader's declaration has to
    // follow it.
    const std::array<std::byte, sizeof(CullingFrame)> culling_zeros{};
    state.culling_frame_data =
        device.create_buffer_init("state::viewport::culling_frame_data", uniform, std::span(culling_zeros));
    state.culling_bind_group = uniform_group(device, "state::viewport::culling_frame_data::bind_group",
                                             state.culling_layout, state.culling_frame_data);
    return state;
}

// Derives what the culling compute pass needs from the finished frame block, so that it culls with
// the same camera the frame is drawn with.
CullingFrame culling_frame(const view::FrameData& frame) {
    const view::Mat4& m = frame.view_proj;
    // d(clip x) / d(world) and d(clip y) / d(world): a world length L spans
    // at most L · |row| · size / 2 / w pixels along that screen axis.
    const auto scale = [&](int row, float pixels) {
        // The length of the row's world part, in pixels per world unit at w = 1. A length of 2 on
        // an axis of 1000 pixels gives 2 * 0.5 * 1000 = 1000 pixels per unit, and at w = 10 a
        // tenth of that.
        return std::sqrt(m[0][row] * m[0][row] + m[1][row] * m[1][row] + m[2][row] * m[2][row]) * 0.5f * pixels;
    };
    CullingFrame culling;
    culling.planes = view::culling_planes(m);
    // The fourth row: its dot product with (x, y, z, 1) is the clip w of a world point, the
    // divisor for the pixel scale below.
    culling.w_row = {m[0][3], m[1][3], m[2][3], m[3][3]};
    // The larger of the two axes, so that a projected size is not underestimated on either. A
    // scale that is not finite is replaced by 0 in the next line, which keeps infinity and NaN out
    // of the shader.
    const float per_unit = std::fmax(scale(0, frame.size[0]), scale(1, frame.size[1]));
    culling.level = {std::isfinite(per_unit) ? per_unit : 0.0f, kCoarseCellPixels, kFacingCellPixels, 0.0f};
    // Clip w does not change with the position under an orthographic
    // projection: the eye is a direction, the view's forward one.
    const bool orthographic = m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f;
    // The camera looks down its negative z axis, so forward in world space is the negated third
    // row of the view matrix; an identity view gives (0, 0, -1). The fourth component tells the
    // shader which case it has: 0 for a direction, 1 for a position.
    const view::Mat4& v = frame.view;
    culling.eye = orthographic ? std::array<float, 4>{-v[0][2], -v[1][2], -v[2][2], 0.0f}
                               : std::array<float, 4>{frame.camera_position[0], frame.camera_position[1],
                                                      frame.camera_position[2], 1.0f};
    return culling;
}

// Records the writes into `encoder`, so they take effect for the GPU once that encoder's commands
// are submitted. The culling block comes from the same `frame`, which keeps culling and drawing in
// agreement.
void write_frame_uniforms(ViewportGpuState& state, const gpu::Device& device, gpu::StagingBelt& belt,
                          gpu::CommandEncoder& encoder, const view::FrameData& frame,
                          const std::optional<view::FrameData>& fade_snapshot) {
    gpu_buffer_write(belt, device, encoder, state.frame_data, 0, bytes_of(frame));
    state.last_frame_data = frame;
    // Without a fade the previous-frame buffer is not touched and keeps whatever it held last.
    if (fade_snapshot) gpu_buffer_write(belt, device, encoder, state.prev_frame_data, 0, bytes_of(*fade_snapshot));
    const CullingFrame culling = culling_frame(frame);
    gpu_buffer_write(belt, device, encoder, state.culling_frame_data, 0, bytes_of(culling));
}

// Returns true when it wrote. The skip holds only while this function is the buffer's sole writer
// after creation: a write elsewhere would leave last_depth_projection out of step with the buffer.
bool write_depth_projection(ViewportGpuState& state, const gpu::Device& device, gpu::StagingBelt& belt,
                            gpu::CommandEncoder& encoder, const view::Projection& projection) {
    // Compares bytes, not numbers: a NaN with the same bits counts as unchanged, where == would
    // write it again each frame, and 0 against -0 counts as a change.
    if (std::memcmp(&projection, &state.last_depth_projection, sizeof(view::Projection)) == 0) return false;
    gpu_buffer_write(belt, device, encoder, state.depth_projection, 0, bytes_of(projection));
    state.last_depth_projection = projection;
    return true;
}

namespace {

// Why a viewport of `size` is not drawn on `device`, in the language of
// `translate`.
std::string too_large_text(const gpu::Device& device, FramebufferSize size, const base::TranslateKey& translate) {
    constexpr base::TranslatableText kTooLarge{
        "render.viewport_too_large",
        "The viewport needs %{width}x%{height} pixels, more than the GPU's texture limit of %{max} pixels per side; "
        "it is not drawn until the window or the display scale is smaller"};
    // The names must match the %{...} placeholders of the text, in the translations as well.
    const std::pair<std::string_view, std::string> values[] = {
        {"width", std::to_string(size.width)},
        {"height", std::to_string(size.height)},
        {"max", std::to_string(device.limits().max_texture_dimension_2d)}};
    return base::translated_or_english(translate, kTooLarge, values);
}

}  // namespace

std::expected<ViewportFramebuffer, std::string> ViewportFramebuffer::create(const gpu::Device& device,
                                                                            FramebufferSize size) {
    // Checked before anything is created, so that a size the device can't hold comes back as an
    // error text rather than as a failed texture.
    const std::uint32_t limit = device.limits().max_texture_dimension_2d;
    if (size.width > limit || size.height > limit) return std::unexpected(too_large_text(device, size, nullptr));
    ViewportFramebuffer fb;
    const gpu::Extent3d extent{size.width, size.height, 1};
    // Both colour and depth are drawn into and later sampled, hence the two usages.
    const auto usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
    // Copies out of the colour texture serve captures and headless rendering;
    // the kept picture is copied out of it and back.
    const auto color_usage = usage | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst;
    fb.color = device.create_texture({.label = "state::viewport::framebuffer::color_texture",
                                      .size = extent,
                                      .format = gpu::TextureFormat::Rgba8Unorm,
                                      .usage = color_usage});
    // Has the size and format of the colour texture because whole-texture copies run between the
    // two. It serves for copies alone and so has no view or binding.
    fb.kept_color = device.create_texture({.label = "state::viewport::framebuffer::kept_color_texture",
                                           .size = extent,
                                           .format = gpu::TextureFormat::Rgba8Unorm,
                                           .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
    fb.depth = device.create_texture({.label = "state::viewport::framebuffer::depth_texture",
                                      .size = extent,
                                      .format = gpu::TextureFormat::Depth32Float,
                                      .usage = usage});
    fb.color_view = fb.color.create_view();
    fb.depth_view = fb.depth.create_view();
    fb.sampler = device.create_sampler({.label = "state::viewport::framebuffer::sampler",
                                        .mag_filter = gpu::FilterMode::Linear,
                                        .min_filter = gpu::FilterMode::Linear});
    // Sampled in fragment shaders, while the depth layout below is also visible to vertex shaders.
    fb.color_layout = device.create_bind_group_layout(
        {.label = "state::viewport::framebuffer::color_bind_group_layout",
         .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = gpu::TextureBindingLayout{}},
                     {.binding = 1, .visibility = ShaderStage::Fragment, .type = gpu::SamplerBindingLayout{}}}});
    fb.color_bind_group = device.create_bind_group(
        {.label = "state::viewport::framebuffer::color_bind_group",
         .layout = fb.color_layout,
         .entries = {{.binding = 0, .resource = fb.color_view}, {.binding = 1, .resource = fb.sampler}}});
    const auto both = ShaderStage::Vertex | ShaderStage::Fragment;
    // The Depth sample type is required for a texture of a depth format; the default entry used
    // for colour would not accept it.
    fb.depth_layout = device.create_bind_group_layout(
        {.label = "state::viewport::framebuffer::depth_bind_group_layout",
         .entries = {{.binding = 0,
                      .visibility = both,
                      .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Depth}},
                     {.binding = 1, .visibility = both, .type = gpu::SamplerBindingLayout{}}}});
    fb.depth_bind_group = device.create_bind_group(
        {.label = "state::viewport::framebuffer::depth_bind_group",
         .layout = fb.depth_layout,
         .entries = {{.binding = 0, .resource = fb.depth_view}, {.binding = 1, .resource = fb.sampler}}});
    // Width in the low 16 bits, height in the high 16: 1920x1080 is 0x04380780. Sides above 65535
    // would mix the halves; axis_size caps them before they get here.
    fb.packed_size = size.width | (size.height << 16);
    return fb;
}

// False means that the device can't hold `size`. An older framebuffer then stays in place with its
// old size, so a caller that needs the new size has to look at the result.
bool ensure_framebuffer(std::optional<ViewportFramebuffer>& framebuffer, std::optional<FramebufferSize>& refused,
                        const gpu::Device& device, FramebufferSize size, base::Notifications* notifications,
                        const base::TranslateKey& translate) {
    // An empty viewport is not a failure: the existing framebuffer is kept, ready for when the
    // viewport has its old size again.
    if (size.width == 0 || size.height == 0) return true;
    const std::uint32_t packed = size.width | (size.height << 16);
    // With the size unchanged the textures stay, and so does any picture kept in them.
    if (framebuffer && framebuffer->packed_size == packed) return true;
    auto created = ViewportFramebuffer::create(device, size);
    if (!created) {
        // Creation is tried again on each call, but a size is reported just once in a row, or a
        // window left too large would add a message per frame. The log takes the English text and
        // the notification the translated one.
        if (refused != size) {
            base::log_error("{}", created.error());
            if (notifications != nullptr) notifications->add_failure(too_large_text(device, size, translate));
            refused = size;
        }
        return false;
    }
    // Forgets the refusal, so that going back to the too large size later is reported again.
    refused.reset();
    framebuffer = std::move(*created);
    return true;
}

}  // namespace tv::render

namespace tv::render {

// Readies one viewport for drawing: uniforms, then framebuffer, then the draw list's projection.
// Returns the frame block it wrote, or nothing when the index is out of range or the uniform state
// is in use. A part that is in use is logged and skipped, and the others still run.
std::optional<view::FrameData> viewport_frame_setup(std::span<ViewportGpuSlots> viewports, std::size_t index,
                                                    const FrameInputs& inputs, const DrawListCamera& draw_camera,
                                                    gpu::StagingBelt& belt, gpu::CommandEncoder& encoder,
                                                    const gpu::Device& device, base::Notifications* notifications,
                                                    const base::TranslateKey& translate) {
    if (index >= 2 || index >= viewports.size()) {
        base::log_error("Failed to get viewport at index {}", index);
        return std::nullopt;
    }
    ViewportGpuSlots& slots = viewports[index];
    std::optional<view::FrameData> written;
    if (slots.state_in_use) {
        base::log_error("Failed to borrow uniform resources");
    } else {
        // Created on the viewport's first frame and kept from then on.
        if (!slots.state) slots.state = ViewportGpuState::create(device);
        written = compute_frame_data(inputs);
        write_frame_uniforms(*slots.state, device, belt, encoder, *written, inputs.fade_snapshot);
    }
    const FramebufferSize size =
        framebuffer_pixel_size(inputs.logical_width, inputs.logical_height, inputs.display_scale);
    // A collapsed viewport still gets its uniforms written, but leaves the framebuffer alone and
    // logs nothing about it.
    if (size.width != 0 && size.height != 0) {
        if (slots.framebuffer_in_use) {
            base::log_error("Failed to borrow framebuffer resources");
        } else {
            // The result is not needed: a refusal is reported inside, and the uniforms already
            // recorded stay valid. slots.framebuffer may then be empty or still have an older
            // size.
            ensure_framebuffer(slots.framebuffer, slots.refused_size, device, size, notifications, translate);
        }
    }
    // Uses the draw list's own camera and size, which may differ from those in `inputs`. The state
    // can exist and yet be in use, so both are tested.
    if (slots.state && !slots.state_in_use) {
        const document::Mat4 p = document::projection_matrix(draw_camera.camera, draw_camera.width, draw_camera.height);
        write_depth_projection(*slots.state, device, belt, encoder,
                               view::draw_list_projection(p, draw_camera.display_scale));
    }
    return written;
}

// Returns 0, 1 or 2. Stage 0 can give 1, stage 2 can give 0, and 2 is the answer for the other
// stages and whenever a condition below is not met.
std::uint8_t wanted_inference_kind(const InferenceWish& wish) {
    const std::uint8_t d = wish.active_stage;
    if (d >= 4 || d == 1 || d == 3) return 2;
    // An override record decides alone and the options are not read. Without one, role_override
    // picks between the shared option and this role's own, and an option of 0 yields kind 1.
    // global_suppression plays no part in this stage.
    if (d == 0) {
        if (wish.override_record)
            return wish.override_record->kind == 1 && wish.override_record->suppressed == 0 ? 1 : 2;
        const std::uint8_t option = wish.role_override == 1 ? wish.shared_option : wish.role_options[1];
        return option == 0 ? 1 : 2;
    }
    // Just stage 2 gets here. The tests mirror those of stage 0 with kind 0 and role 0, but
    // passing them is not enough: global_suppression has the last word, even over an override
    // record. With no record, role_override 0 and shared_option 0, the result is 0, or 2 if
    // global_suppression is set.
    if (wish.override_record) {
        if (wish.override_record->kind != 0 || wish.override_record->suppressed != 0) return 2;
    } else {
        const std::uint8_t option = wish.role_override == 0 ? wish.shared_option : wish.role_options[0];
        if (option != 0) return 2;
    }
    return wish.global_suppression != 0 ? 2 : 0;
}

}  // namespace tv::render
