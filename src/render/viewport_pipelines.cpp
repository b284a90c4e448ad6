/*
 * Builds the render and compute pipelines that the viewport passes use, from GLSL texts, bind
 * group layouts and vertex layouts. The entry function first makes the layouts, then a builder
 * that puts the common text before each render shader and hands the same report to each pipeline
 * creation, and collects the results in one struct. One text often serves several pipelines: a
 * description is copied, given another label, entry point or constant, and built again. The
 * constants and the bind groups of a description have to agree, and numbered variants tie an array
 * index to a value the shader reads, so both sides change together.
 */
#include "render/viewport_pipelines.h"

#include "render/inference_overlay.h"
#include "render/shaders/internal/shader_sources.h"
#include "render/texture_set_gpu.h"
#include "toolkit/draw/shaders.h"

namespace tv::render {
namespace {

using gpu::BufferBindingType;
using gpu::ShaderStage;

// Visibility for bindings that either stage of a render pipeline may read. A stage that uses a
// binding its layout does not show to it makes pipeline creation fail.
constexpr auto kVertexFragment = ShaderStage::Vertex | ShaderStage::Fragment;

// One buffer binding of a layout, a uniform buffer unless `type` says otherwise. The remaining
// fields of the buffer layout keep their defaults.
gpu::BindGroupLayoutEntry buffer_entry(std::uint32_t binding, gpu::Flags<ShaderStage> stages,
                                       BufferBindingType type = BufferBindingType::Uniform) {
    return {.binding = binding, .visibility = stages, .type = gpu::BufferBindingLayout{.type = type}};
}

// The layouts, equal by content to the ones the GPU sync creates its bind
// groups against.
struct Layouts {
    // Some of these have the same entries and differ only by label: vertex_only and
    // uv_vertex_only, and likewise wire_vertices and packer_transforms. A change to one of a pair
    // does not reach the other.
    gpu::BindGroupLayout frame, object, depth, target_vertex_data, compute_frame, culling, wire_vertices, vertex_only,
        scene_ground, packer_transforms, uv_vertex_only, texture_set;

    explicit Layouts(const gpu::Device& d) {
        const auto layout = [&](const char* label, std::vector<gpu::BindGroupLayoutEntry> entries) {
            return d.create_bind_group_layout({.label = label, .entries = std::move(entries)});
        };
        // Storage that the vertex stage sees has to be read-only in the WebGPU model, so the
        // vertex-pulling layouts below use this type.
        const auto storage = BufferBindingType::ReadOnlyStorage;
        frame = layout("state::viewport::frame_data::bind_group_layout", {buffer_entry(0, kVertexFragment)});
        object = layout("model::object::bind_group_layout", {buffer_entry(0, kVertexFragment)});
        // The depth buffer as a texture to sample. The pipelines below that take this layout have
        // no depth-stencil state: they test against the depth in the shader, because a pass cannot
        // write a depth attachment and sample the same texture. Giving one of them a depth state
        // that writes would break that.
        depth = layout("state::viewport::framebuffer::depth_bind_group_layout",
                       {{.binding = 0,
                         .visibility = kVertexFragment,
                         .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Depth}},
                        {.binding = 1, .visibility = kVertexFragment, .type = gpu::SamplerBindingLayout{}}});
        // Binding 0 is for the vertex stage alone, while binding 1 is open to the fragment stage
        // too.
        target_vertex_data =
            layout("model::target::vertex_data_bind_group_layout",
                   {buffer_entry(0, ShaderStage::Vertex, storage), buffer_entry(1, kVertexFragment, storage)});
        // The frame layout is visible to the vertex and fragment stages only, so the culling
        // shader needs a uniform layout of its own.
        compute_frame = layout("render::renderer::target::compute_frame_bind_group_layout",
                               {buffer_entry(0, ShaderStage::Compute)});
        // Binding 0 is the input; bindings 1 and 2 are writable, so the compute shader can leave
        // its results there.
        culling = layout("render::renderer::target::culling_bind_group_layout",
                         {buffer_entry(0, ShaderStage::Compute, storage),
                          buffer_entry(1, ShaderStage::Compute, BufferBindingType::Storage),
                          buffer_entry(2, ShaderStage::Compute, BufferBindingType::Storage)});
        wire_vertices =
            layout("render::renderer::editmesh_thick_wireframe::vertex_bind_group_layout",
                   {buffer_entry(0, ShaderStage::Vertex, storage), buffer_entry(1, ShaderStage::Vertex, storage)});
        vertex_only = layout("render::renderer::editmesh_vertex_selection::bind_group_layout",
                             {buffer_entry(0, ShaderStage::Vertex, storage)});
        uv_vertex_only = layout("render::renderer::editmesh_uv_vertex_selection::bind_group_layout",
                                {buffer_entry(0, ShaderStage::Vertex, storage)});
        scene_ground = layout("state::scene_ground::bind_group_layout",
                              {buffer_entry(0, kVertexFragment), buffer_entry(1, ShaderStage::Fragment, storage)});
        packer_transforms =
            layout("render::renderer::packer_preview::transform_bind_group_layout",
                   {buffer_entry(0, ShaderStage::Vertex, storage), buffer_entry(1, ShaderStage::Vertex, storage)});
        texture_set = create_texture_set_layout(d);
    }
};

// Blending for colours already multiplied by their alpha: result = source + destination × (1 −
// source alpha). A half-transparent red is output as (0.5, 0, 0, 0.5) and gives (1, 0.5, 0.5) over
// white. A shader that outputs straight alpha would come out too bright with this.
gpu::BlendState premultiplied() { return gpu::BlendState::premultiplied_alpha_blending(); }

gpu::DepthStencilState reversed_depth() {
    return {.format = gpu::TextureFormat::Depth32Float,
            .depth_write_enabled = true,
            .depth_compare = gpu::CompareFunction::GreaterEqual};
}

// What differs between the render pipelines. The defaults describe a filled triangle list without
// culling or depth state, blended as premultiplied colour; a description names only its departures
// from that.
struct PipelineDesc {
    std::string label;
    // Not owned: the string has to live until Builder::render() returns. Joined texts are
    // therefore kept in named locals and not passed as temporaries.
    const std::string* text;
    std::vector<gpu::BindGroupLayout> groups;
    std::string vertex_entry;
    std::string fragment_entry;
    // Given to the vertex and the fragment stage alike, so a switch cannot differ between the two.
    gpu::PipelineConstants constants;
    std::vector<gpu::VertexBufferLayout> buffers;
    // Empty means that the pipeline neither tests nor writes a depth attachment.
    std::optional<gpu::DepthStencilState> depth;
    gpu::CullMode cull = gpu::CullMode::None;
    gpu::PrimitiveTopology topology = gpu::PrimitiveTopology::TriangleList;
    gpu::PolygonMode polygon_mode = gpu::PolygonMode::Fill;
    // An empty value turns blending off; it does not fall back to the premultiplied default.
    std::optional<gpu::BlendState> blend = premultiplied();
    gpu::Flags<gpu::ColorWrite> write_mask = gpu::ColorWrite::All;
};

// Turns descriptions into pipelines. It keeps references to the device, the report and the common
// text, so it must not outlive the call that made it.
class Builder {
public:
    Builder(const gpu::Device& device, PipelineReport& report, const std::string& common)
        : device_(device), report_(report), common_(common) {}

    // Compiles a new shader module on each call, even when two pipelines share a text. The common
    // text comes first because GLSL needs a declaration before its use. The colour target is fixed
    // to Rgba8Unorm, the format of the viewport framebuffer, since a pipeline can only be used in
    // a pass whose attachments have the same formats.
    gpu::RenderPipeline render(const PipelineDesc& desc) {
        const gpu::ShaderModule module =
            device_.create_shader_module({.label = desc.label + "::shader", .glsl = common_ + *desc.text});
        const gpu::PipelineLayout layout = device_.create_pipeline_layout(
            {.label = desc.label + "::pipeline_layout", .bind_group_layouts = desc.groups});
        return create_reported_pipeline(
            device_,
            {.label = desc.label,
             .layout = layout,
             .vertex = {.module = module,
                        .entry_point = desc.vertex_entry,
                        .constants = desc.constants,
                        .buffers = desc.buffers},
             .primitive = {.topology = desc.topology, .cull_mode = desc.cull, .polygon_mode = desc.polygon_mode},
             .depth_stencil = desc.depth,
             .fragment = gpu::FragmentState{.module = module,
                                            .entry_point = desc.fragment_entry,
                                            .constants = desc.constants,
                                            .targets = {gpu::ColorTargetState{.format = gpu::TextureFormat::Rgba8Unorm,
                                                                              .blend = desc.blend,
                                                                              .write_mask = desc.write_mask}}}},
            report_);
    }

    // Unlike render(), this does not put the common text in front and passes no constants, so
    // `text` has to be complete by itself.
    gpu::ComputePipeline compute(const std::string& label, const std::string& text,
                                 std::vector<gpu::BindGroupLayout> groups, const std::string& entry) {
        const gpu::ShaderModule module = device_.create_shader_module({.label = label + "::shader", .glsl = text});
        const gpu::PipelineLayout layout =
            device_.create_pipeline_layout({.label = label + "::pipeline_layout", .bind_group_layouts = groups});
        return create_reported_pipeline(device_,
                                        {.label = label, .layout = layout, .module = module, .entry_point = entry},
                                        report_);
    }

    const gpu::Device& device() const { return device_; }

private:
    const gpu::Device& device_;
    PipelineReport& report_;
    const std::string& common_;
};

// Tightly packed positions: three floats of 4 bytes make the stride of 12.
const gpu::VertexBufferLayout kTargetPosition{
    .array_stride = 12, .attributes = {{.format = gpu::VertexFormat::Float32x3, .offset = 0, .shader_location = 0}}};

// The attributes follow one another without padding: 12 bytes of position, then 4, 8, 8, 8, 4 and
// 4 bytes, which gives the offsets 12, 16, 24, 32, 40 and 44 and the stride 48. Each entry reads
// format, offset, location. Offsets, stride and the shaders' locations have to change together
// with the vertex data that is uploaded.
const gpu::VertexBufferLayout kEditMeshVertex{.array_stride = 48,
                                              .attributes = {{gpu::VertexFormat::Float32x3, 0, 0},
                                                             {gpu::VertexFormat::Float32, 12, 1},
                                                             {gpu::VertexFormat::Float32x2, 16, 2},
                                                             {gpu::VertexFormat::Float32x2, 24, 3},
                                                             {gpu::VertexFormat::Float32x2, 32, 4},
                                                             {gpu::VertexFormat::Uint32, 40, 5},
                                                             {gpu::VertexFormat::Uint32, 44, 6}}};

// Three floats and then two: 12 + 8 = 20 bytes.
const gpu::VertexBufferLayout kGroundVertex{.array_stride = 20,
                                            .attributes = {{gpu::VertexFormat::Float32x3, 0, 0},
                                                           {gpu::VertexFormat::Float32x2, 12, 1}}};

// Shader switches, each tied to a bind group: the pipelines here set WITH_OBJECT_DATA when they
// list the object layout, WITH_DEPTH with the depth layout, WITH_SCENE_GROUND with the ground
// layout, and WITH_STORAGE_VERTICES with a storage vertex layout in place of a vertex buffer.
// Adding a group without its switch, or a switch without its group, makes shader and pipeline
// layout disagree.
const std::pair<std::string, double> kObject{"WITH_OBJECT_DATA", 1};
const std::pair<std::string, double> kDepth{"WITH_DEPTH", 1};
const std::pair<std::string, double> kGround{"WITH_SCENE_GROUND", 1};
const std::pair<std::string, double> kVertices{"WITH_STORAGE_VERTICES", 1};

// The edit-mesh surfaces of the secondary retopology, unwrap 3D and bake
// views, and the hardware line wireframes.
void create_surface_pipelines(Builder& build, const Layouts& l, const ViewportShaderTexts& texts,
                              ViewportPipelines& p) {
    const std::string r = "render::renderer::";
    // Needs the frame uniform only, so there is no object group and no constant.
    p.editmesh_rt_preview = build.render({.label = r + "editmesh_rt_preview::pipeline",
                                          .text = &texts.editmesh_rt_preview,
                                          .groups = {l.frame},
                                          .vertex_entry = "vs_editmesh_rt_preview",
                                          .fragment_entry = "fs_editmesh_rt_preview",
                                          .buffers = {kEditMeshVertex},
                                          .depth = reversed_depth(),
                                          .cull = gpu::CullMode::Back});
    // The colour functions go first, since the face shader can only call what stands above it. The
    // local keeps the joined text alive for the pointer in the description.
    const std::string uv3d_faces = texts.okhsl + texts.editmesh_uv3d_active;
    p.editmesh_uv3d_active = build.render({.label = r + "editmesh_uv3d_active::pipeline",
                                           .text = &uv3d_faces,
                                           .groups = {l.frame, l.object},
                                           .vertex_entry = "vs_editmesh_uv3d_active",
                                           .fragment_entry = "fs_editmesh_uv3d_active",
                                           .constants = {kObject},
                                           .buffers = {kEditMeshVertex},
                                           .depth = reversed_depth(),
                                           .cull = gpu::CullMode::Back});
    // Group 2 is the texture set here, while the wireframes and the other depth-sampling pipelines
    // have the depth texture at that index. A pass that switches between them has to bind group 2
    // again.
    p.editmesh_bk = build.render({.label = r + "editmesh_bk::pipeline",
                                  .text = &texts.editmesh_bk,
                                  .groups = {l.frame, l.object, l.texture_set},
                                  .vertex_entry = "vs_editmesh_bk",
                                  .fragment_entry = "fs_editmesh_bk",
                                  .constants = {kObject},
                                  .buffers = {kEditMeshVertex},
                                  .depth = reversed_depth(),
                                  .cull = gpu::CullMode::Back});

    // The base for three wireframes. Occlusion comes from the depth texture, hence no depth state,
    // and the blend is the straight-alpha one: these fragment shaders must output colour that is
    // not multiplied by alpha, unlike those that keep the default.
    PipelineDesc lines{.label = r + "editmesh_base_wireframe::pipeline",
                       .text = &texts.line_wireframes,
                       .groups = {l.frame, l.object, l.depth},
                       .vertex_entry = "vs_editmesh_base_wireframe",
                       .fragment_entry = "fs_editmesh_base_wireframe",
                       .constants = {kObject, kDepth},
                       .buffers = {kEditMeshVertex},
                       .topology = gpu::PrimitiveTopology::LineList,
                       .blend = gpu::BlendState::alpha_blending()};
    p.base_wireframe = build.render(lines);
    // Same vertices and groups as the base wireframe; only the fragment entry point changes the
    // look.
    PipelineDesc subdiv = lines;
    subdiv.label = r + "editmesh_subdiv_wireframe::pipeline";
    subdiv.fragment_entry = "fs_editmesh_subdiv_wireframe";
    p.subdiv_wireframe = build.render(subdiv);
    // Line polygon mode is an optional native feature, and asking for it on a device without it
    // would fail. There the field keeps its initial value and no triangulation wireframe is built.
    if ((build.device().features().native & gpu::kFeaturePolygonModeLine) != 0) {
        PipelineDesc triangulation = lines;
        triangulation.label = r + "editmesh_triangulation_wireframe::pipeline";
        // The input is triangles, not index pairs as for the two wireframes above; the rasteriser
        // draws the three edges of each one.
        triangulation.topology = gpu::PrimitiveTopology::TriangleList;
        triangulation.polygon_mode = gpu::PolygonMode::Line;
        p.triangulation_wireframe = build.render(triangulation);
    }
    // Has neither the object nor the depth group, so it is drawn without an object transform from
    // group 1 and without occlusion. It blends with straight alpha like the other line lists.
    p.uv_symmetry_wireframe = build.render({.label = r + "editmesh_uv2d_symmetry_wireframe::pipeline",
                                            .text = &texts.uv_symmetry_wireframe,
                                            .groups = {l.frame},
                                            .vertex_entry = "vs_editmesh_uv2d_symmetry_wireframe",
                                            .fragment_entry = "fs_editmesh_uv2d_symmetry_wireframe",
                                            .buffers = {kEditMeshVertex},
                                            .topology = gpu::PrimitiveTopology::LineList,
                                            .blend = gpu::BlendState::alpha_blending()});
}

void create_inference_pipelines(Builder& build, const Layouts& l, const ViewportShaderTexts& texts,
                                ViewportPipelines& p) {
    const std::string r = "render::renderer::object_rt_inference::";
    const std::string text = texts.wire_segment + texts.okhsl + texts.inference;
    // The entries of `kinds` refer to members of this local, so it has to stay alive until the
    // loop is done.
    const InferenceLayouts inference = create_inference_layouts(build.device());
    struct Kind {
        const char* label;
        const gpu::BindGroupLayout& layout;
        const char* entry;
    };
    // The position in this table is both the index in p.inference and the INFERENCE_KIND the
    // shader gets, so reordering rows changes both. The last two rows share layout and entry
    // points and differ only by that number, 2 for internal and 3 for boundary wires.
    const Kind kinds[4] = {{"mesh_pipeline", inference.fill, "inference_mesh"},
                           {"guide_pipeline", inference.guide, "inference_guide"},
                           {"internal_wire_pipeline", inference.wire, "inference_wireframe"},
                           {"boundary_wire_pipeline", inference.wire, "inference_wireframe"}};
    for (std::size_t kind = 0; kind < 4; ++kind) {
        const Kind& k = kinds[kind];
        p.inference[kind] =
            build.render({.label = r + k.label,
                          .text = &text,
                          .groups = {l.frame, l.object, l.depth, k.layout},
                          .vertex_entry = std::string("vs_") + k.entry,
                          .fragment_entry = std::string("fs_") + k.entry,
                          .constants = {kObject, kDepth, {"INFERENCE_KIND", static_cast<double>(kind)}}});
    }
    const std::string wires = texts.wire_segment + texts.thick_wireframe;
    // Uses the thick-wire shader with WIRE_KIND 6, between the 3D wires, numbered from 0, and the
    // two UV wires at 7 and 8. Group 3 holds the seam layout instead of the wire vertices, and
    // WITH_STORAGE_VERTICES stays unset, so the shader takes its segments by another path than the
    // other thick wires.
    p.seam_prediction = build.render({.label = "seam prediction pipeline",
                                      .text = &wires,
                                      .groups = {l.frame, l.object, l.depth, inference.seams},
                                      .vertex_entry = "vs_editmesh_thick_wireframe",
                                      .fragment_entry = "fs_editmesh_thick_wireframe",
                                      .constants = {kObject, kDepth, {"WIRE_KIND", 6}}});
}

}  // namespace

// Fills the texts from the sources built into the program. They are copied into strings, so a
// caller can replace single texts before passing the set to create_viewport_pipelines().
ViewportShaderTexts ViewportShaderTexts::built_in() {
    ViewportShaderTexts texts;
    texts.common = shaders::kCommon;
    texts.scene_ground = shaders::kSceneGround;
    texts.uv_background = shaders::kUvBackground;
    texts.packer_preview = shaders::kPackerPreview;
    texts.target = shaders::kTarget;
    texts.target_culling = shaders::kTargetCulling;
    texts.editmesh_rt_active = shaders::kEditMeshRtActive;
    texts.editmesh_uv2d_active = shaders::kEditMeshUv2dActive;
    texts.wire_segment = shaders::kWireSegment;
    texts.thick_wireframe = shaders::kThickWireframe;
    // Joined in order of use, the toolkit's functions first. Whatever is built with this text in
    // front gets the adjustment and island colour parts as well.
    texts.okhsl = std::string(toolkit::draw::okhsl_shader_functions()) + shaders::kOkhslAdjust + shaders::kIslandColor;
    texts.inference = shaders::kInference;
    texts.vertex_discs = shaders::kVertexDiscs;
    texts.build_points = shaders::kBuildPoints;
    texts.editmesh_rt_preview = shaders::kEditMeshRtPreview;
    texts.editmesh_uv3d_active = shaders::kEditMeshUv3dActive;
    texts.editmesh_bk = shaders::kEditMeshBk;
    texts.line_wireframes = shaders::kLineWireframes;
    texts.uv_symmetry_wireframe = shaders::kUvSymmetryWireframe;
    return texts;
}

// `texts` and `report` are only referenced during the call. `primitive_index` tells whether the
// target shader may be built with its regions switch.
ViewportPipelines create_viewport_pipelines(const gpu::Device& device, bool primitive_index, PipelineReport& report,
                                            const ViewportShaderTexts& texts) {
    const Layouts l(device);
    Builder build(device, report, texts.common);
    ViewportPipelines p;
    const std::string r = "render::renderer::";

    gpu::PipelineConstants target_constants = {kObject};
    // Has to happen before the description is made: the debug and prepass pipelines are copies of
    // it and take the switch over with the other constants.
    if (primitive_index) target_constants.emplace_back("WITH_REGIONS", 1);
    PipelineDesc target{.label = r + "target::pipeline",
                        .text = &texts.target,
                        .groups = {l.frame, l.object, l.target_vertex_data},
                        .vertex_entry = "vs_target_mesh",
                        .fragment_entry = "fs_target_mesh",
                        .constants = target_constants,
                        .buffers = {kTargetPosition},
                        .depth = reversed_depth()};
    p.target = build.render(target);
    PipelineDesc debug = target;
    debug.label = r + "target::debug_pipeline";
    debug.constants.emplace_back("DEBUG_TARGET", 1);
    p.target_debug = build.render(debug);
    // Copied from `target`, not from `debug`, so DEBUG_TARGET is not set here.
    PipelineDesc prepass = target;
    prepass.label = r + "target::depth_prepass_pipeline";
    // With no blending and an empty write mask the pass leaves the colour untouched and fills
    // depth only. The colour target itself stays in the pipeline, which keeps it usable in a pass
    // with the same attachments. Vertex shader and constants are those of the main pipeline, so
    // the later colour draw gets equal depths and passes the GreaterEqual test.
    prepass.blend.reset();
    prepass.write_mask = {};
    p.target_depth_prepass = build.render(prepass);
    // The group order is the shader's set order: the compute frame uniform is group 0, the culling
    // buffers group 1.
    p.target_culling = build.compute(r + "target::compute_pipeline", texts.target_culling, {l.compute_frame, l.culling},
                                     "cs_frustum_cull");

    // Without a depth attachment the faces do not hide one another: where two front faces overlap,
    // they blend in draw order. Back faces are culled, and the target can hide a face only through
    // the depth texture.
    p.editmesh_rt_active = build.render({.label = r + "editmesh_rt_active::pipeline",
                                         .text = &texts.editmesh_rt_active,
                                         .groups = {l.frame, l.object, l.depth},
                                         .vertex_entry = "vs_editmesh_rt_active",
                                         .fragment_entry = "fs_editmesh_rt_active",
                                         .constants = {kObject, kDepth},
                                         .buffers = {kEditMeshVertex},
                                         .cull = gpu::CullMode::Back});

    const std::string uv2d_faces = texts.okhsl + texts.editmesh_uv2d_active;
    // Culling stays off, unlike for the 3D faces: a triangle with mirrored UVs winds the other way
    // on the UV plane and would vanish with back faces culled.
    p.editmesh_uv2d_active = build.render({.label = r + "editmesh_uv2d_active::pipeline",
                                           .text = &uv2d_faces,
                                           .groups = {l.frame, l.object},
                                           .vertex_entry = "vs_editmesh_uv2d_active",
                                           .fragment_entry = "fs_editmesh_uv2d_active",
                                           .constants = {kObject},
                                           .buffers = {kEditMeshVertex},
                                           .depth = reversed_depth()});

    const std::string wires = texts.wire_segment + texts.thick_wireframe;
    // The order gives WIRE_KIND and the index in p.thick_wireframe. When kThickWireCount grows, a
    // name has to be added: a missing one would be a null pointer, and appending that to a string
    // is undefined.
    const char* wire_names[kThickWireCount] = {"rt_base_pipeline",        "rt_edge_selection_pipeline",
                                               "thin_wireframe_pipeline", "uv3d_seams_pipeline",
                                               "bk_hard_edges_pipeline",  "bk_cage_pipeline"};
    for (std::size_t kind = 0; kind < kThickWireCount; ++kind) {
        // There is no vertex buffer: the vertex shader reads its data from the two storage buffers
        // of group 3, and the draw call's vertex count decides how many triangles it makes.
        p.thick_wireframe[kind] =
            build.render({.label = r + "editmesh_thick_wireframe::" + wire_names[kind],
                          .text = &wires,
                          .groups = {l.frame, l.object, l.depth, l.wire_vertices},
                          .vertex_entry = "vs_editmesh_thick_wireframe",
                          .fragment_entry = "fs_editmesh_thick_wireframe",
                          .constants = {kObject, kDepth, kVertices, {"WIRE_KIND", static_cast<double>(kind)}}});
    }
    // Group 3 is a single storage buffer here, against two for the wires.
    PipelineDesc discs{.label = r + "editmesh_vertex::selection_pipeline",
                       .text = &texts.vertex_discs,
                       .groups = {l.frame, l.object, l.depth, l.vertex_only},
                       .vertex_entry = "vs_editmesh_vertex",
                       .fragment_entry = "fs_editmesh_vertex",
                       .constants = {kObject, kDepth, kVertices}};
    p.vertex_selection = build.render(discs);
    discs.label = r + "editmesh_vertex::occlusion_pipeline";
    // Appended only after the selection pipeline has been built, because both come from the same
    // description; moving it up would turn the selection discs into occlusion discs too.
    discs.constants.emplace_back("OCCLUSION_DISCS", 1);
    p.vertex_occlusion = build.render(discs);

    // The same wire shader with the colour functions added between its two parts; they have to
    // stand before the code that calls them.
    const std::string wires_2d = texts.wire_segment + texts.okhsl + texts.thick_wireframe;
    const char* uv_wire_names[2] = {"uv2d_thin_wireframe_pipeline", "uv2d_seams_pipeline"};
    for (std::size_t kind = 0; kind < 2; ++kind) {
        // Numbered on from the seam prediction's 6: kind 0 gives WIRE_KIND 7 for the thin wires,
        // kind 1 gives 8 for the seams.
        p.uv_thick_wireframe[kind] =
            build.render({.label = r + "editmesh_thick_wireframe_2d::" + uv_wire_names[kind],
                          .text = &wires_2d,
                          .groups = {l.frame, l.object, l.depth, l.wire_vertices},
                          .vertex_entry = "vs_editmesh_thick_wireframe",
                          .fragment_entry = "fs_editmesh_thick_wireframe",
                          .constants = {kObject, kDepth, kVertices, {"WIRE_KIND", static_cast<double>(7 + kind)}}});
    }
    for (std::size_t kind = 0; kind < 2; ++kind) {
        const std::string space = kind == 0 ? "uv3d" : "uv2d";
        // Kind 0 is the uv3d vertex entry with UV_DISCS 1, kind 1 the uv2d one with UV_DISCS 2.
        // The numbers start at 1 so that they differ from a zero switch. Both share the fragment
        // entry and also the label, so a label alone does not tell which of the two is meant.
        p.uv_vertex_selection[kind] =
            build.render({.label = r + "editmesh_uv_vertex_selection::pipeline",
                          .text = &texts.vertex_discs,
                          .groups = {l.frame, l.object, l.depth, l.uv_vertex_only},
                          .vertex_entry = "vs_editmesh_uv_vertex_selection_" + space,
                          .fragment_entry = "fs_editmesh_uv_vertex_selection",
                          .constants = {kObject, kDepth, kVertices, {"UV_DISCS", static_cast<double>(kind + 1)}}});
    }
    // One point per instance, shared by the vertices of that instance. Only the first 12 of each
    // 16 bytes are read; the stride steps over the last 4.
    const gpu::VertexBufferLayout build_point{
        .array_stride = 16,
        .step_mode = gpu::VertexStepMode::Instance,
        .attributes = {{.format = gpu::VertexFormat::Float32x3, .offset = 0, .shader_location = 0}}};
    p.build_points = build.render({.label = r + "build_points::pipeline",
                                   .text = &texts.build_points,
                                   .groups = {l.frame, l.object, l.depth},
                                   .vertex_entry = "vs_build_points",
                                   .fragment_entry = "fs_build_points",
                                   .constants = {kObject, kDepth},
                                   .buffers = {build_point}});

    const char* ground_names[3] = {"rt", "uv", "bk"};
    for (int kind = 0; kind < 3; ++kind) {
        const std::string name = ground_names[kind];
        // The name picks the label and both entry points, so a new ground needs functions that end
        // in it. With no depth state the ground neither tests nor writes depth, and whatever is
        // drawn after it covers it.
        p.scene_ground[kind] = build.render({.label = r + "scene_ground::" + name + "_pipeline",
                                             .text = &texts.scene_ground,
                                             .groups = {l.frame, l.scene_ground},
                                             .vertex_entry = "vs_scene_ground_" + name,
                                             .fragment_entry = "fs_scene_ground_" + name,
                                             .constants = {kGround},
                                             .buffers = {kGroundVertex},
                                             .cull = gpu::CullMode::Back});
    }
    // No vertex buffer is bound, so vs_main has to derive its positions from the vertex index and
    // the bound data.
    PipelineDesc uv{.label = r + "scene_uv2d_background::pipeline",
                    .text = &texts.uv_background,
                    .groups = {l.frame, l.scene_ground},
                    .vertex_entry = "vs_main",
                    .fragment_entry = "fs_main",
                    .constants = {kGround}};
    p.uv_background = build.render(uv);
    uv.label = r + "scene_uv2d_pixel_grid::pipeline";
    // Changes the shared description after the background has been built from it, so the order of
    // these two builds matters.
    uv.constants.emplace_back("PIXEL_GRID", 1);
    p.uv_pixel_grid = build.render(uv);
    // Two pairs of floats and one integer: 8 + 8 + 4 = 20 bytes.
    const gpu::VertexBufferLayout pack_vertex{.array_stride = 20,
                                              .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                                             {gpu::VertexFormat::Float32x2, 8, 1},
                                                             {gpu::VertexFormat::Uint32, 16, 2}}};
    // The transforms in group 1 are visible to the vertex stage only; anything the fragment shader
    // needs from them has to be passed on as an interpolated or flat value.
    p.packer_preview = build.render({.label = r + "packer_preview::pipeline",
                                     .text = &texts.packer_preview,
                                     .groups = {l.frame, l.packer_transforms},
                                     .vertex_entry = "vs_packer_preview",
                                     .fragment_entry = "fs_packer_preview",
                                     .buffers = {pack_vertex}});
    // These two fill the remaining fields of `p` through the same builder, so their pipelines
    // reach the same report. Neither reads what the other wrote.
    create_surface_pipelines(build, l, texts, p);
    create_inference_pipelines(build, l, texts, p);
    return p;
}

}  // namespace tv::render
