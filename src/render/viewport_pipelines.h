#pragma once

// The fixed set of pipelines the viewport draws with: the target (main,
// debug, depth prepass) and its culling compute pipeline, the retopology
// surface of the edit mesh, its thick wires, vertex discs and the build
// tools' points, the ground
// per stage, the UV view's background and texel grid, and the learned
// inference's overlays (fill proposal, guides, predicted seams).
//
// Built once, on the main thread, the first frame that needs the viewport;
// nothing is compiled later. A pipeline whose shader does not compile is
// reported once with its label (PipelineReport) and simply draws nothing.

#include <array>
#include <string>

#include "platform/gpu/gpu.h"
#include "render/pipeline_report.h"

namespace tv::render {

// The program texts, composed in front with the shared helpers. Tests
// replace one to check that a broken program does not take the rest down.
struct ViewportShaderTexts {
    std::string common;
    std::string scene_ground;
    std::string uv_background;
    std::string packer_preview;
    std::string target;
    std::string target_culling;
    std::string editmesh_rt_active;
    std::string editmesh_uv2d_active;
    std::string wire_segment;  // composed in front of every wire program
    std::string thick_wireframe;
    std::string okhsl;  // composed in front of the programs that adjust OkHSL colours
    std::string inference;
    std::string vertex_discs;
    std::string build_points;
    std::string editmesh_rt_preview;
    std::string editmesh_uv3d_active;
    std::string editmesh_bk;
    std::string line_wireframes;  // base, subdivision and triangulation
    std::string uv_symmetry_wireframe;

    static ViewportShaderTexts built_in();
};

enum class ThickWire : std::uint8_t {
    RtBase = 0,
    EdgeSelection = 1,
    Thin = 2,
    Uv3dSeams = 3,
    BkHardEdges = 4,
    BkCage = 5,
};
inline constexpr std::size_t kThickWireCount = 6;
enum class UvWire : std::uint8_t { Thin = 0, Seams = 1 };
enum class UvDiscs : std::uint8_t { Uv3d = 0, Uv2d = 1 };
enum class InferenceKind : std::uint8_t { Mesh = 0, Guide = 1, InternalWire = 2, BoundaryWire = 3 };
enum class GroundKind : std::uint8_t { Rt = 0, Uv = 1, Bk = 2 };

struct ViewportPipelines {
    gpu::RenderPipeline target;
    gpu::RenderPipeline target_debug;
    gpu::RenderPipeline target_depth_prepass;
    gpu::ComputePipeline target_culling;
    gpu::RenderPipeline editmesh_rt_active;
    gpu::RenderPipeline editmesh_uv2d_active;
    gpu::RenderPipeline editmesh_rt_preview;
    gpu::RenderPipeline editmesh_uv3d_active;
    gpu::RenderPipeline editmesh_bk;
    // Hardware lines, straight alpha. The triangulation wireframe needs the
    // polygon-mode-line feature and is absent without it.
    gpu::RenderPipeline base_wireframe;
    gpu::RenderPipeline subdiv_wireframe;
    gpu::RenderPipeline triangulation_wireframe;
    gpu::RenderPipeline uv_symmetry_wireframe;
    std::array<gpu::RenderPipeline, kThickWireCount> thick_wireframe;  // by ThickWire
    std::array<gpu::RenderPipeline, 2> uv_thick_wireframe;             // by UvWire
    gpu::RenderPipeline vertex_selection;
    gpu::RenderPipeline vertex_occlusion;
    std::array<gpu::RenderPipeline, 2> uv_vertex_selection;  // by UvDiscs
    gpu::RenderPipeline build_points;
    std::array<gpu::RenderPipeline, 3> scene_ground;  // by GroundKind
    gpu::RenderPipeline uv_background;
    gpu::RenderPipeline uv_pixel_grid;
    gpu::RenderPipeline packer_preview;
    std::array<gpu::RenderPipeline, 4> inference;  // by InferenceKind
    gpu::RenderPipeline seam_prediction;
};

// `primitive_index`: the device offers the primitive index in fragment
// shaders (needed for the target's region overlay).
ViewportPipelines create_viewport_pipelines(const gpu::Device& device, bool primitive_index, PipelineReport& report,
                                            const ViewportShaderTexts& texts = ViewportShaderTexts::built_in());

}  // namespace tv::render
