#pragma once

// What is drawn into a viewport's offscreen framebuffer for each kind of
// viewport, in which passes and in which order. Records commands only; all
// uploads happen earlier in the frame (the GPU sync and the frame set-up).
//
// Per retopology viewport: target culling (compute), the background pass
// (clear and ground), the target pass (depth cleared to 0, reversed depth),
// then the edit-mesh pass, which tests against the target's depth by
// sampling it. During a stage fade the outgoing stage is rendered first and
// the incoming one over it without clearing. Outside a fade, a retopology
// or bake secondary view whose background and target are unchanged since
// the last frame copies their kept picture (render/target_picture.h).

#include <array>
#include <cstdint>
#include <optional>

#include "document/model.h"
#include "platform/gpu/gpu.h"
#include "render/scene_sync.h"
#include "render/target_picture.h"
#include "render/viewport_frame.h"
#include "render/viewport_pipelines.h"
#include "view/viewport_state.h"

namespace tv::render {

enum class FadePass : std::uint8_t { Outgoing = 0, Incoming = 1, Single = 2 };

// Optional overlays of the views.
struct ViewportOverlays {
    bool thin_wireframe = false;
    bool vertex_selection = true;
    bool selected_edges = true;
    bool occluded_vertices = false;
    bool build_points = true;
    bool inference = true;            // the learned fill proposal (retopology)
    bool seam_wires = true;           // unwrap
    bool seam_prediction = true;      // unwrap
    bool uv_vertex_selection = true;  // unwrap
    bool hard_edges = false;          // bake
    bool cage = false;                // bake
};

// The overlay options bytes the render reads.
inline constexpr std::size_t kHardEdgeWiresOption = 6;
inline constexpr std::size_t kCageWiresOption = 7;
inline constexpr std::size_t kThinWireframeOption = 8;
inline constexpr std::size_t kVertexSelectionOption = 9;
inline constexpr std::size_t kSelectedEdgesOption = 10;
inline constexpr std::size_t kUvVertexSelectionOption = 13;

// The overlays of a frame whose overlay options are `options`: the thin
// wireframe (unwrap and bake views, at the bake view's wire opacity), the
// bake view's hard-edge and cage wires, and the selection discs and wires as
// the options ask (the serving tool turns on those of its element kind); the
// other overlays keep their defaults.
ViewportOverlays overlays_of_options(const std::array<bool, 20>& options);

struct ViewportRenderInputs {
    const ViewportGpuState& state;
    const ViewportFramebuffer* framebuffer = nullptr;  // nothing is drawn without one
    const SceneGpu& scene;
    const document::Model& model;
    std::array<std::uint8_t, 4> background{};  // RGBA
    ViewportOverlays overlays;
    bool debug_target = false;
    // The viewport's kept background and target; none draws them every frame.
    TargetPicture* picture = nullptr;
};

// Records the passes of `role` into `encoder`.
void render_viewport(view::ViewportRole role, const ViewportRenderInputs& inputs, const ViewportPipelines& pipelines,
                     gpu::CommandEncoder& encoder, FadePass fade);

// The viewport's picture of one frame: while a stage fade runs (`outgoing`
// is the role being left) the outgoing picture and the current role's over
// it, each at the global alpha of its own frame data; otherwise the current
// role's alone.
void render_viewport_frame(view::ViewportRole role, std::optional<view::ViewportRole> outgoing,
                           const ViewportRenderInputs& inputs, const ViewportPipelines& pipelines,
                           gpu::CommandEncoder& encoder);

}  // namespace tv::render
