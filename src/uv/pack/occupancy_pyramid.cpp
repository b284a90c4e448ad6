// Level 0 of the occupancy image and its EMPTY / MIXED / FULL pyramid.

#include "uv/pack/internal/occupancy_pyramid.h"

#include <algorithm>
#include <bit>

#include "fmt/format.h"

namespace tv::uv::pack::internal {
namespace {

// One invocation per destination cell. The first value read decides unless
// a later one differs, which makes the cell MIXED for good.
constexpr const char* kMipmapShader = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = TV_BINDING(0, 0)) uniform usampler2D src_mip;
layout(r32ui, binding = TV_BINDING(0, 1)) writeonly uniform uimage2D dst_mip;
layout(std140, binding = TV_BINDING(0, 2)) uniform Region { uvec4 first_cell; };
uvec2 source_range(uint c, uint source, uint destination) {
    if (source == 1u) return uvec2(0u, 1u);
    uint start = 2u * c;
    uint end = c + 1u == destination ? source : min(2u * c + 2u, source);
    return uvec2(start, end);
}
void generate_mipmap() {
    uvec2 src_size = uvec2(textureSize(src_mip, 0));
    uvec2 dst_size = uvec2(imageSize(dst_mip));
    uvec2 cell = gl_GlobalInvocationID.xy + first_cell.xy;
    if (cell.x >= dst_size.x || cell.y >= dst_size.y) return;
    uvec2 xs = source_range(cell.x, src_size.x, dst_size.x);
    uvec2 ys = source_range(cell.y, src_size.y, dst_size.y);
    uint result = texelFetch(src_mip, ivec2(xs.x, ys.x), 0).r;
    for (uint y = ys.x; y < ys.y; ++y) {
        for (uint x = xs.x; x < xs.y; ++x) {
            if (texelFetch(src_mip, ivec2(x, y), 0).r != result) result = 1u;
        }
    }
    imageStore(dst_mip, ivec2(cell), uvec4(result, 0u, 0u, 0u));
}
)";

// The charts drawn with their bands. A vertex's expand direction
// goes through the transform's linear part and back through its scale, so
// the band keeps its width in pixels while the chart scales; slots whose
// transform is still all zero go outside the viewport.
constexpr const char* kRasterShader = R"(
struct Transform { vec4 col0; vec4 col1; vec4 col2; };
layout(std140, binding = TV_BINDING(0, 0)) uniform PackerUniforms {
    vec2 pack_size;
    float pixel_padding;
    float _padding;
};
layout(std430, binding = TV_BINDING(0, 1)) readonly buffer Transforms { Transform transforms[]; };
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 expand_dir;
layout(location = 2) in uint island;
const float ZERO_SCALE_GUARD_EPSILON = 1e-6;
void vs_raster_fixed() {
    Transform t = transforms[island];
    vec2 r = vec2(t.col0.x * uv.x + t.col1.x * uv.y, t.col0.y * uv.x + t.col1.y * uv.y);
    vec2 e = vec2(t.col0.x * expand_dir.x + t.col1.x * expand_dir.y, t.col0.y * expand_dir.x + t.col1.y * expand_dir.y);
    vec2 q = r + t.col2.xy;
    float s = length(t.col0.xy);
    if (s <= ZERO_SCALE_GUARD_EPSILON) {
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        return;
    }
    vec2 g = q + e / s;
    gl_Position = vec4((g.x / pack_size.x) * 2.0 - 1.0, -((g.y / pack_size.y) * 2.0 - 1.0), 0.0, 1.0);
}
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out uint occupancy;
void fs_raster_fixed() { occupancy = 2u; }
#endif
)";

// Halves with rounding down, but not below 1, as texture mip levels do. A side of 5 gives 5, 2, 1
// and then stays at 1 while a longer side goes on shrinking.
std::uint32_t level_size(std::uint32_t size, std::uint32_t level) { return std::max(size >> level, 1u); }

}  // namespace

// The bit width of the longer side is the number of halvings down to 1, plus one. A 5 by 3 image
// has 3 levels (5, 2, 1 wide) and a 1024 wide one has 11. The extra 1u makes a zero size count as
// one level.
std::uint32_t occupancy_level_count(std::uint32_t width, std::uint32_t height) {
    return std::bit_width(std::max({width, height, 1u}));
}

// Builds all GPU objects that depend on the size alone; geometry and transforms come later through
// set_geometry and draw. A validation error raised anywhere between the push and the pop of the
// error scope becomes the returned error string, and the half-built object is dropped.
std::expected<OccupancyPyramid, std::string> OccupancyPyramid::create(const gpu::Device& device, std::uint32_t width,
                                                                      std::uint32_t height) {
    OccupancyPyramid out;
    out.device_ = device;
    // A zero side is raised to 1. That keeps the texture size valid and the vertex shader's
    // division by pack_size defined.
    out.width_ = std::max(width, 1u);
    out.height_ = std::max(height, 1u);
    out.levels_ = occupancy_level_count(out.width_, out.height_);
    // There must be no return between this push and the pop at the end, or the device's scope
    // stack would be left unbalanced.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    // Level 0 is a render target for draw and a copy target for upload. The reduction binds a
    // level once as sampled source and the next one as storage destination, so both binding usages
    // are needed.
    out.texture_ = device.create_texture(
        {.label = "gpu_packer::blit_texture",
         .size = {out.width_, out.height_, 1},
         .mip_level_count = out.levels_,
         .format = gpu::TextureFormat::R32Uint,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::StorageBinding |
                  gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
    // One view per level, limited to that level. A reduction step reads one level while writing
    // the next, which is allowed only if the two bindings do not share a mip level.
    for (std::uint32_t level = 0; level < out.levels_; ++level) {
        out.views_.push_back(out.texture_.create_view({.label = fmt::format("gpu_packer::blit_texture_mip_{}", level),
                                                       .base_mip_level = level,
                                                       .mip_level_count = 1}));
    }
    // Binding numbers and types here have to match the declarations in kMipmapShader: source
    // level, destination level, and the uniform with the first cell.
    const gpu::BindGroupLayout layout = device.create_bind_group_layout(
        {.label = "gpu_packer::mipmap_bind_group_layout",
         .entries = {{.binding = 0,
                      .visibility = gpu::ShaderStage::Compute,
                      .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Uint}},
                     {.binding = 1,
                      .visibility = gpu::ShaderStage::Compute,
                      .type = gpu::StorageTextureBindingLayout{.access = gpu::StorageTextureAccess::WriteOnly,
                                                               .format = gpu::TextureFormat::R32Uint}},
                     {.binding = 2,
                      .visibility = gpu::ShaderStage::Compute,
                      .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Uniform}}}});
    const gpu::ShaderModule module =
        device.create_shader_module({.label = "gpu_packer::mipmap_shader", .glsl = kMipmapShader});
    out.pipeline_ = device.create_compute_pipeline(
        {.label = "gpu_packer::generate_mipmaps",
         .layout = device.create_pipeline_layout(
             {.label = "gpu_packer::mipmap_pipeline_layout", .bind_group_layouts = {layout}}),
         .module = module,
         .entry_point = "generate_mipmap"});
    // Step number level reads that level and writes level + 1, so there is one step fewer than
    // levels and a 1 by 1 image has none. Each step owns a 16 byte region buffer, the size of the
    // shader's uvec4. With a shared buffer, the queue writes would all land before the submitted
    // passes run, and the passes would all see the last region.
    for (std::uint32_t level = 0; level + 1 < out.levels_; ++level) {
        out.regions_.push_back(device.create_buffer({.label = fmt::format("gpu_packer::mipmap_region_{}", level),
                                                     .size = 16,
                                                     .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}));
        out.groups_.push_back(
            device.create_bind_group({.label = fmt::format("gpu_packer::mipmap_bind_group_{}", level),
                                      .layout = layout,
                                      .entries = {{0, out.views_[level]},
                                                  {1, out.views_[level + 1]},
                                                  {2, gpu::BufferBinding{.buffer = out.regions_.back()}}}}));
    }
    // Reads device_, width_ and height_ from the object, so it has to come after they are set. It
    // also has to stay inside the error scope for its failures to be reported.
    out.create_raster_pipeline();
    if (auto error = device.pop_error_scope()) return std::unexpected(error->message);
    return out;
}

void OccupancyPyramid::create_raster_pipeline() {
    const gpu::Device& d = device_;
    // Both buffers are read in the vertex stage alone; the fragment stage writes a constant.
    auto buffer_entry = [](std::uint32_t binding, gpu::BufferBindingType type) {
        return gpu::BindGroupLayoutEntry{.binding = binding,
                                         .visibility = gpu::ShaderStage::Vertex,
                                         .type = gpu::BufferBindingLayout{.type = type}};
    };
    raster_layout_ =
        d.create_bind_group_layout({.label = "gpu_packer::fixed_bind_group_layout",
                                    .entries = {buffer_entry(0, gpu::BufferBindingType::Uniform),
                                                buffer_entry(1, gpu::BufferBindingType::ReadOnlyStorage)}});
    const gpu::ShaderModule module =
        d.create_shader_module({.label = "gpu_packer::raster_fixed_shader", .glsl = kRasterShader});
    // The attribute offsets 0, 8 and 16 describe RasterVertex as position, band offset and slot,
    // in the shader's location order. Changing that struct means changing this table and the
    // shader inputs with it. Overlapping triangles all write the same value, so draw order within
    // a pass does not matter.
    raster_pipeline_ = d.create_render_pipeline(
        {.label = "gpu_packer::raster_fixed_islands",
         .layout = d.create_pipeline_layout(
             {.label = "gpu_packer::fixed_pipeline_layout", .bind_group_layouts = {raster_layout_}}),
         .vertex = {.module = module,
                    .entry_point = "vs_raster_fixed",
                    .constants = {},
                    .buffers = {{.array_stride = sizeof(RasterVertex),
                                 .step_mode = gpu::VertexStepMode::Vertex,
                                 .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                                {gpu::VertexFormat::Float32x2, 8, 1},
                                                {gpu::VertexFormat::Uint32, 16, 2}}}}},
         .primitive = {},
         .depth_stencil = std::nullopt,
         .multisample = {},
         .fragment = gpu::FragmentState{.module = module,
                                        .entry_point = "fs_raster_fixed",
                                        .constants = {},
                                        .targets = {gpu::ColorTargetState{.format = gpu::TextureFormat::R32Uint}}}});
    // Four floats fill the 16 bytes of the PackerUniforms block. The vertex shader uses just the
    // first two; the padding stays zero here because the band's width is already in the vertex
    // offsets.
    const float uniforms[4] = {static_cast<float>(width_), static_cast<float>(height_), 0.0f, 0.0f};
    uniforms_ = d.create_buffer_init("gpu_packer::uniforms_buffer", gpu::BufferUsage::Uniform,
                                     std::as_bytes(std::span(uniforms)));
}

// Replaces the vertex and index buffers as a whole. Index ranges returned by
// RasterGeometry::append refer to the geometry given here, so ranges kept from an earlier geometry
// must not be passed to draw afterwards.
void OccupancyPyramid::set_geometry(const RasterGeometry& geometry) {
    // Zero-sized buffers are not allowed; one spare element keeps them valid.
    std::vector<RasterVertex> vertices = geometry.vertices;
    vertices.push_back({});
    std::vector<std::uint32_t> indices = geometry.indices;
    indices.push_back(0);
    vertices_ = device_.create_buffer_init("gpu_packer::vertex_buffer", gpu::BufferUsage::Vertex,
                                           std::as_bytes(std::span(vertices)));
    indices_ = device_.create_buffer_init("gpu_packer::index_buffer", gpu::BufferUsage::Index,
                                          std::as_bytes(std::span(indices)));
    // Taken from the caller's list and not from the padded copy, so the spare index is not drawn,
    // and empty geometry gives 0, which draw uses to skip its draw calls.
    index_count_ = static_cast<std::uint32_t>(geometry.indices.size());
}

// Uploads the transforms, rasterizes into level 0 and rebuilds the coarser levels in one
// submission. With keep, new charts are added on top of what level 0 holds, and changed may limit
// the reduction to the pixels they touch. The list only holds index ranges as returned by append;
// when it is empty the whole geometry is drawn.
void OccupancyPyramid::draw(std::span<const Transform> transforms, bool keep,
                            std::span<const std::pair<std::uint32_t, std::uint32_t>> only,
                            std::optional<PixelBox> changed) {
    // Room for at least one transform, since an empty span would otherwise ask for a zero-sized
    // buffer.
    const std::uint64_t size = std::max<std::uint64_t>(transforms.size_bytes(), sizeof(Transform));
    // The buffer grows but does not shrink. The bind group refers to the buffer itself, so a new
    // buffer needs a new group; reusing the old group would keep reading the old transforms.
    if (!transforms_ || transforms_size_ < size) {
        transforms_ = device_.create_buffer({.label = "gpu_packer::transforms_buffer",
                                             .size = size,
                                             .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        transforms_size_ = size;
        raster_group_ = device_.create_bind_group({.label = "gpu_packer::fixed_bind_group",
                                                   .layout = raster_layout_,
                                                   .entries = {{0, gpu::BufferBinding{.buffer = uniforms_}},
                                                               {1, gpu::BufferBinding{.buffer = transforms_}}}});
    }
    // Queue writes take effect before command buffers submitted after them, so the pass below sees
    // these values. When the span is shorter than the buffer, the tail keeps its earlier contents.
    if (!transforms.empty()) device_.queue().write_buffer(transforms_, 0, std::as_bytes(transforms));
    gpu::CommandEncoder encoder = device_.create_command_encoder("gpu_packer::blit_encoder");
    {
        // The pass is begun even when there is nothing to draw, because its load operation is what
        // clears level 0 if keep is false.
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "gpu_packer::fixed_render_pass",
             .color_attachments = {gpu::RenderPassColorAttachment{
                 .view = views_[0],
                 .ops = {.load = keep ? gpu::LoadOp::Load : gpu::LoadOp::Clear, .store = gpu::StoreOp::Store},
                 .clear_value = {}}},
             .depth_stencil_attachment = std::nullopt});
        if (index_count_ != 0 && !transforms.empty()) {
            pass.set_pipeline(raster_pipeline_);
            pass.set_bind_group(0, raster_group_);
            pass.set_vertex_buffer(0, vertices_);
            pass.set_index_buffer(indices_, gpu::IndexFormat::Uint32);
            if (only.empty()) pass.draw_indexed(index_count_);
            // Ranges are half-open positions in the index buffer: {6, 18} draws 12 indices
            // starting at 6. Empty ranges and those reaching past the geometry are skipped.
            for (const auto& [first, end] : only) {
                if (first < end && end <= index_count_) pass.draw_indexed(end - first, 1, first);
            }
        }
    }
    // Encoded after the render pass, so the reduction reads the finished level 0. Without keep the
    // clear has touched every pixel, so the box is ignored and the pyramid is rebuilt in full.
    encode_reduction(encoder, keep ? changed : std::nullopt);
    device_.queue().submit(encoder.finish());
}

// Adds one chart and its band under one transform slot. Chart points go first and band vertices
// right after, the numbering that add_loop uses in band.triangles, so one base shifts both index
// lists. With 100 vertices present and 4 points, band index 5 is the second band vertex and
// becomes 105. The band must therefore have been built from the same points. The returned
// half-open index range suits draw's only list.
std::pair<std::uint32_t, std::uint32_t> RasterGeometry::append(const std::vector<Vec2>& points,
                                                               const std::vector<Triangle>& triangles,
                                                               const OutlineBand& band, std::uint32_t slot) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    const auto first = static_cast<std::uint32_t>(indices.size());
    for (Vec2 p : points) vertices.push_back({{p.x, p.y}, {0.0f, 0.0f}, slot});
    // Base and offset stay separate so that the vertex shader can scale the base with the chart
    // and keep the offset's length in pixels.
    for (const BandVertex& v : band.vertices)
        vertices.push_back({{v.base.x, v.base.y}, {v.offset.x, v.offset.y}, slot});
    for (const Triangle& t : triangles) {
        for (std::uint32_t i : t) indices.push_back(base + i);
    }
    for (std::uint32_t i : band.triangles) indices.push_back(base + i);
    return {first, static_cast<std::uint32_t>(indices.size())};
}

// Fills level 0 from a CPU bitmap instead of by drawing, then reduces it. A smaller bitmap leaves
// the rest of the image empty and a larger one is cropped.
void OccupancyPyramid::upload(const Bitmap& occupancy) const {
    // The product is formed in std::size_t, so a large image does not overflow 32 bits.
    std::vector<std::uint32_t> texels(std::size_t{width_} * height_, kMipEmpty);
    const std::uint64_t w = std::min<std::uint64_t>(occupancy.width, width_),
                        h = std::min<std::uint64_t>(occupancy.height, height_);
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) {
            if (occupancy.get(x, y)) texels[y * width_ + x] = kMipFull;
        }
    }
    // Rows are tightly packed, 4 bytes per R32Uint texel, matching the layout of texels.
    device_.queue().write_texture({.texture = texture_}, std::as_bytes(std::span(texels)),
                                  {.bytes_per_row = width_ * 4, .rows_per_image = height_}, {width_, height_, 1});
    gpu::CommandEncoder encoder = device_.create_command_encoder("gpu_packer::blit_encoder");
    encode_reduction(encoder);
    device_.queue().submit(encoder.finish());
}

// Carries a half-open pixel box up the pyramid and recomputes just the cells above it. Without a
// box the whole image is reduced. Levels go from fine to coarse, since each step reads what the
// one before it wrote.
void OccupancyPyramid::encode_reduction(gpu::CommandEncoder& encoder, std::optional<PixelBox> changed) const {
    PixelBox box = changed.value_or(PixelBox{0, 0, width_, height_});
    box = {std::min(box.x0, width_), std::min(box.y0, height_), std::min(box.x1, width_), std::min(box.y1, height_)};
    // An empty box means no pixel changed, so the coarser levels stay as they are. It also keeps
    // x1 - 1 and y1 - 1 below from wrapping around at zero.
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    for (std::uint32_t level = 0; level + 1 < levels_; ++level) {
        // A cell covers source cells 2c and 2c + 1, the last one also the odd tail.
        const std::uint32_t w = level_size(width_, level + 1), h = level_size(height_, level + 1);
        // The last cell takes the odd tail, so both ends are clamped to it. With width 5 and box 4
        // to 5, level 1 has 2 cells: 4 / 2 = 2 is clamped to 1 and the box becomes 1 to 2, the
        // cell that covers pixels 2, 3 and 4. Halving x1 - 1 and adding 1 keeps the end exclusive.
        box = {std::min(box.x0 / 2, w - 1), std::min(box.y0 / 2, h - 1), std::min((box.x1 - 1) / 2, w - 1) + 1,
               std::min((box.y1 - 1) / 2, h - 1) + 1};
        const std::uint32_t first[4] = {box.x0, box.y0, 0, 0};
        device_.queue().write_buffer(regions_[level], 0, std::as_bytes(std::span(first)));
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = fmt::format("gpu_packer::mipmap_pass_{}", level)});
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, groups_[level]);
        // Rounds up to the shader's groups of 8 by 8. A box 9 cells wide takes 2 groups, or 16
        // invocations; the surplus ones recompute neighbouring cells to the value they should
        // have, or return early beyond the level's edge.
        pass.dispatch_workgroups((box.x1 - box.x0 + 7) / 8, (box.y1 - box.y0 + 7) / 8, 1);
    }
}

}  // namespace tv::uv::pack::internal
