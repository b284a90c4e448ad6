#pragma once

// Per-viewport GPU state that the viewport passes and the draw lists read:
// the frame uniform with its fade twin, the culling planes, the draw-list
// uniform and depth projection, and the offscreen framebuffer (Rgba8Unorm
// colour, Depth32Float depth) sized to the viewport's physical pixels.
//
// Call flow per frame and viewport: compute_frame_data() from the frame
// camera and the display values, then write_frame_uniforms(), then
// framebuffer_pixel_size() and ViewportFramebuffer::ensure(), then
// write_depth_projection() for the draw lists. Main thread only.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/notifications.h"
#include "base/translatable_text.h"
#include "document/viewport_layout.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/staging_belt.h"
#include "render/target_picture.h"
#include "view/frame_data.h"

namespace tv::render {

// The display values of one viewport's frame (application state, the
// viewport's own state and the overlay service's flags).
struct FrameInputs {
    std::int32_t logical_width = 0;
    std::int32_t logical_height = 0;
    float display_scale = 1.0f;
    document::Camera camera;
    std::uint8_t stage = document::stage_byte(document::Stage::Retopology);
    std::optional<view::FrameData> fade_snapshot;  // set while a stage fade runs
    float face_opacity = 0.5f;
    float wire_width = 2.0f;
    bool show_target_vertex_colors = false;
    float target_surface_contrast = 0.0f;
    float uv3d_lighting = 0.5f;
    std::uint8_t bake_display_mode = 0;
    std::uint8_t bake_target_display_mode = 0;
    float bake_wireframe_opacity = 0.5f;
    std::array<bool, 20> overlay_options{};  // overlay service record, by index
    std::uint32_t selection_color = 0;
    std::uint32_t overlay_config_flags = 0;
    std::optional<std::uint16_t> hovered_uv_island;  // valid for its object only
    std::optional<std::uint16_t> selected_uv_island;
    std::optional<std::uint16_t> hovered_inference_patch;
    float light_rotation_x = 0.0f;
    float light_rotation_y = 0.0f;
    std::array<float, 3> brush_position{};
    float brush_radius = 0.0f;
    std::uint8_t clear_grey = 0;
    std::uint8_t ground_grey = 0;
    std::uint32_t frame_index = 0;
    std::uint32_t occlusion_debug_color = 0;
    std::optional<std::uint32_t> hovered_seam_loop;
};

view::FrameData compute_frame_data(const FrameInputs& inputs);

// Copies the document's viewport display settings (the viewport inspector's
// shading, UV pattern and bake display rows) into `inputs`; the values the
// rest of the frame owns are left alone.
void apply_display_settings(FrameInputs& inputs, const document::ViewportSettings& settings);

// Overlay record index k to its bit in FrameData::overlay_flags.
std::uint32_t pack_overlay_flags(const std::array<bool, 20>& options);

struct FramebufferSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const FramebufferSize&, const FramebufferSize&) = default;
};

// ceil(scale × logical size) per axis, capped at 65535 (the packed size
// keeps 16 bits per axis); negative or NaN sizes give 0.
FramebufferSize framebuffer_pixel_size(std::int32_t logical_width, std::int32_t logical_height, float display_scale);

// The target culling pass's uniform: the frustum planes (the near one
// last), clip w as a function of the world position (its row of
// view_proj), for the choice of a cluster's level the pixels per world unit
// at clip w = 1 (the larger of the screen axes') and the largest grid cells,
// in pixels, a coarse level is drawn with where the cluster may hold an
// outline and where it wholly faces the eye; and the eye: its position
// with w = 1 under a perspective, the view direction with w = 0 under an
// orthographic projection.
struct CullingFrame {
    std::array<std::array<float, 4>, 6> planes;
    std::array<float, 4> w_row;
    std::array<float, 4> level;
    std::array<float, 4> eye;
};
static_assert(sizeof(CullingFrame) == 144);

// Three pixels: a coarse level's triangles stay about the size of a
// fragment quad, and an outline drawn by a coarse level stays where the
// fine one has it to within a pixel or so.
inline constexpr float kCoarseCellPixels = 3.0f;
// Where the whole cluster faces the eye its outline is its border, which
// every level keeps, and the coarse triangles differ from the fine ones
// only in the light of a few pixels each.
inline constexpr float kFacingCellPixels = 6.0f;

CullingFrame culling_frame(const view::FrameData& frame);

struct ViewportGpuState {
    gpu::Buffer frame_data;       // "state::viewport::frame_data", 352 bytes
    gpu::Buffer prev_frame_data;  // "state::viewport::prev_frame_data"
    gpu::BindGroupLayout frame_layout;
    gpu::BindGroup frame_bind_group;
    gpu::BindGroup prev_frame_bind_group;
    gpu::Buffer custom_draw_data;  // 80 bytes
    gpu::BindGroupLayout custom_draw_layout;
    gpu::BindGroup custom_draw_bind_group;
    gpu::Buffer depth_projection;    // 32 bytes
    gpu::Buffer culling_frame_data;  // a CullingFrame
    gpu::BindGroupLayout culling_layout;
    gpu::BindGroup culling_bind_group;
    view::FrameData last_frame_data;
    std::array<float, 20> last_custom_draw;
    view::Projection last_depth_projection{};

    static ViewportGpuState create(const gpu::Device& device);
};

// Writes FrameData (kept as last_frame_data), the fade snapshot when one is
// given, and the culling planes of its view_proj.
void write_frame_uniforms(ViewportGpuState& state, const gpu::Device& device, gpu::StagingBelt& belt,
                          gpu::CommandEncoder& encoder, const view::FrameData& frame,
                          const std::optional<view::FrameData>& fade_snapshot);

// Writes the draw-list depth projection unless it equals the last one;
// returns whether it wrote.
bool write_depth_projection(ViewportGpuState& state, const gpu::Device& device, gpu::StagingBelt& belt,
                            gpu::CommandEncoder& encoder, const view::Projection& projection);

struct ViewportFramebuffer {
    gpu::Texture color;
    gpu::Texture kept_color;  // the background and target of the last frame that drew them
    gpu::Texture depth;
    gpu::TextureView color_view;
    gpu::TextureView depth_view;
    gpu::Sampler sampler;
    gpu::BindGroupLayout color_layout;
    gpu::BindGroup color_bind_group;
    gpu::BindGroupLayout depth_layout;
    gpu::BindGroup depth_bind_group;
    std::uint32_t packed_size = 0;  // width low 16 bits, height high 16 bits

    // The framebuffer for `size`, or the message why the device cannot hold
    // one that large.
    static std::expected<ViewportFramebuffer, std::string> create(const gpu::Device& device, FramebufferSize size);
};

// Keeps `framebuffer` at `size`: nothing for a zero size or an unchanged
// one, else a new framebuffer. A size beyond the device's texture limit
// keeps the old framebuffer, logs the message and adds it as a failure
// notification once per refused size (`refused` remembers it), in the
// language of `translate`; returns false then.
bool ensure_framebuffer(std::optional<ViewportFramebuffer>& framebuffer, std::optional<FramebufferSize>& refused,
                        const gpu::Device& device, FramebufferSize size, base::Notifications* notifications,
                        const base::TranslateKey& translate = nullptr);

}  // namespace tv::render

namespace tv::render {

// One viewport's GPU cells. The in-use flags are re-entrancy guards: a step
// that finds its cell in use is skipped for the frame.
struct ViewportGpuSlots {
    std::optional<ViewportGpuState> state;
    bool state_in_use = false;
    std::optional<ViewportFramebuffer> framebuffer;
    bool framebuffer_in_use = false;
    std::optional<FramebufferSize> refused_size;
    TargetPicture picture;
};

// The camera the draw lists were filled with.
struct DrawListCamera {
    document::Camera camera;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float display_scale = 1.0f;
};

// The per-frame set-up of viewport `index`: frame uniforms (and the fade
// snapshot while a fade runs), the framebuffer at the viewport's pixel
// size, and the draw lists' depth projection. Returns the FrameData it
// wrote, for ViewportState::gpu_frame_data. Logs "Failed to get viewport at
// index {}", "Failed to borrow uniform resources" or "Failed to borrow
// framebuffer resources" on standard error for the step it cannot run.
std::optional<view::FrameData> viewport_frame_setup(std::span<ViewportGpuSlots> viewports, std::size_t index,
                                                    const FrameInputs& inputs, const DrawListCamera& draw_camera,
                                                    gpu::StagingBelt& belt, gpu::CommandEncoder& encoder,
                                                    const gpu::Device& device, base::Notifications* notifications,
                                                    const base::TranslateKey& translate = nullptr);

// What wanted_inference_kind reads of the application state.
struct InferenceWish {
    // The stage byte of the active viewport (Retopology when it has none).
    std::uint8_t active_stage = document::stage_byte(document::Stage::Retopology);
    struct Override {
        std::uint8_t kind = 0;
        std::uint8_t suppressed = 0;
    };
    std::optional<Override> override_record;
    std::array<std::uint8_t, 4> role_options{};  // retopology, unwrap 3D, unwrap UV, bake
    std::uint8_t shared_option = 0;
    std::uint8_t role_override = 255;  // 255: none
    std::uint8_t global_suppression = 0;
};

// 0 fill prediction (retopology), 1 seam prediction (unwrap 3D view), 2 none.
std::uint8_t wanted_inference_kind(const InferenceWish& wish);

}  // namespace tv::render
