// The per-chart candidate query on the GPU packer's device.

#include "uv/pack/internal/candidate_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tv::uv::pack::internal {
namespace {

// Searches one chart's candidate range for the lowest index whose placement fits the occupancy. A
// compute shader tests one candidate per invocation, and atomicMin on a single word makes the
// answer independent of the order in which invocations finish. create builds the pipeline and
// buffers once, then set_charts and set_containment_points refresh the inputs. first_fit and
// resume cut the range into batches and send them through dispatch, which reads back that one
// word. The search position lives in the caller's Cursor, while the object keeps the configs and
// the adaptive chunk size, so set_charts has to run before a query.
constexpr std::uint32_t kInvalidTransform = 0xFFFFFFFFu;
// About 2^22 candidates per submission: one readback each, and the search
// stops at the first batch that finds a placement.
constexpr std::uint64_t kBatchCandidates = 4194304;
constexpr std::uint64_t kMaxFlatCandidates = 16776960;  // 65535 workgroups of 256

// One invocation per candidate. The early part reads the pyramid: a box
// leaving the packing rectangle, a box edge over FULL cells or a copy
// overlapping the chart's own box rejects; boxes over EMPTY cells with a
// clear border accept. Everything in between walks the padded outline over
// level 0 and tests the placed charts' inner points against the outline.
constexpr const char* kCandidateTestShader = R"(
layout(local_size_x = 256) in;
struct TransformConfig {
    uint step_x; uint step_y; uint max_size_x; uint max_size_y;
    float step_rot_rads; uint allow_flips; float scale; float margin;
    uint seed; uint max_transforms; uint symmetry_mode;
    float mirror_center_x; float mirror_center_y;
};
layout(std140, binding = TV_BINDING(0, 0)) uniform PackerUniforms {
    vec2 pack_size;
    uint island_idx;
    uint edges_start;
    uint edges_end;
    uint workgroups_x;
    uint workgroups_y;
    uint transform_offset;
    float shift_amount_x;
    uint _pad;
    vec2 packing_rect_size;
};
layout(std430, binding = TV_BINDING(0, 1)) readonly buffer Configs { TransformConfig configs[]; };
layout(binding = TV_BINDING(0, 2)) uniform usampler2D occupancy;
layout(std430, binding = TV_BINDING(0, 3)) readonly buffer Boundary { vec4 boundary[]; };
layout(std430, binding = TV_BINDING(0, 4)) coherent buffer Control { uint first_valid_transform; };
layout(std430, binding = TV_BINDING(0, 5)) readonly buffer Containment { uint point_count; uint _pad2; vec2 points[]; };
layout(std430, binding = TV_BINDING(0, 6)) readonly buffer Patches { uvec2 patches[]; };
layout(std430, binding = TV_BINDING(0, 7)) readonly buffer Boxes { vec4 boxes[]; };

const float SUPER_EPS = 1e-6;
const float LARGE_T = 1e30;
const uint MIPMAP_FULL = 2u;
int level_count = 1;

uint sample_mip(ivec2 c, int level) {
    ivec2 size = textureSize(occupancy, level);
    if (c.x < 0 || c.y < 0 || c.x >= size.x || c.y >= size.y) return MIPMAP_FULL;
    return texelFetch(occupancy, c, level).r;
}
bool occupied(ivec2 c) { return sample_mip(c, 0) != 0u; }
int mip_level_for(float extent) {
    float l = floor(log2(max(extent, 1e-30) / 2.0));
    return int(min(max(0.0, l), float(level_count - 1)));
}

// Voxel traversal from cell floor(a) to cell floor(b) (coordinates already
// in cells of the level). Mode 0: true when every cell visited is FULL at
// `level`. Mode 1: true when any cell visited is occupied at level 0, with
// the cells left and below also read for an edge lying on a grid line.
bool walk(vec2 a, vec2 b, int level, int mode, bool on_vertical_line, bool on_horizontal_line) {
    ivec2 cell = ivec2(floor(a));
    ivec2 end = ivec2(floor(b));
    vec2 d = b - a;
    ivec2 stp = ivec2(sign(d));
    vec2 tdelta = vec2(d.x != 0.0 ? abs(1.0 / d.x) : LARGE_T, d.y != 0.0 ? abs(1.0 / d.y) : LARGE_T);
    vec2 tmax = vec2(LARGE_T);
    if (d.x > 0.0) tmax.x = (float(cell.x + 1) - a.x) / d.x;
    if (d.x < 0.0) tmax.x = (a.x - float(cell.x)) / -d.x;
    if (d.y > 0.0) tmax.y = (float(cell.y + 1) - a.y) / d.y;
    if (d.y < 0.0) tmax.y = (a.y - float(cell.y)) / -d.y;
    int max_steps = abs(end.x - cell.x) + abs(end.y - cell.y) + 4;
    bool diagonal = false;
    for (int i = 0; i <= max_steps; ++i) {
        ivec2 probe[3] = ivec2[3](cell, cell, cell);
        int probes = 1;
        if (diagonal) {
            // Stepping diagonally through a corner: both side neighbours.
            probe[1] = cell - ivec2(stp.x, 0);
            probe[2] = cell - ivec2(0, stp.y);
            probes = 3;
        }
        for (int k = 0; k < probes; ++k) {
            if (mode == 0) {
                if (sample_mip(probe[k], level) != MIPMAP_FULL) return false;
            } else {
                if (occupied(probe[k])) return true;
                if (on_vertical_line && occupied(probe[k] - ivec2(1, 0))) return true;
                if (on_horizontal_line && occupied(probe[k] - ivec2(0, 1))) return true;
            }
        }
        if (cell == end) break;
        diagonal = abs(tmax.x - tmax.y) <= SUPER_EPS;
        if (diagonal) {
            cell += stp;
            tmax += tdelta;
        } else if (tmax.x < tmax.y) {
            cell.x += stp.x;
            tmax.x += tdelta.x;
        } else {
            cell.y += stp.y;
            tmax.y += tdelta.y;
        }
    }
    return mode == 0;
}

bool test_edge_full(vec2 p0, vec2 p1) {
    float len = length(p1 - p0);
    if (len < 0.001) return false;
    int level = mip_level_for(len);
    float f = exp2(-float(level));
    return walk(p0 * f, p1 * f, level, 0, false, false);
}

bool test_bbox_empty(vec2 lo, vec2 hi) {
    int level = mip_level_for(max(hi.x - lo.x, hi.y - lo.y));
    float f = exp2(-float(level));
    ivec2 a = ivec2(floor(lo * f)), b = ivec2(floor(hi * f));
    for (int y = a.y; y <= b.y; ++y)
        for (int x = a.x; x <= b.x; ++x)
            if (sample_mip(ivec2(x, y), level) != 0u) return false;
    return true;
}

bool bbox_boundary_band_has_collision(vec2 c[4]) {
    vec2 centre = (c[0] + c[1] + c[2] + c[3]) * 0.25;
    for (int e = 0; e < 4; ++e) {
        vec2 p0 = c[e], d = c[(e + 1) % 4] - p0;
        float len = length(d);
        vec2 n = len > 0.0 ? vec2(-d.y, d.x) / len : vec2(0.0);
        if (dot(centre - p0, n) < 0.0) n = -n;
        int steps = max(int(ceil(max(abs(d.x), abs(d.y)))), 1);
        for (int k = 0; k <= steps; ++k) {
            vec2 p = p0 + d * (float(k) / float(steps));
            if (occupied(ivec2(floor(p))) || occupied(ivec2(floor(p + n))) || occupied(ivec2(floor(p + 2.0 * n))))
                return true;
        }
    }
    return false;
}

bool end_hits(vec2 p) {
    ivec2 c = ivec2(floor(p));
    bool on_x = abs(p.x - floor(p.x)) <= SUPER_EPS, on_y = abs(p.y - floor(p.y)) <= SUPER_EPS;
    if (occupied(c)) return true;
    if (on_x && occupied(c - ivec2(1, 0))) return true;
    if (on_y && occupied(c - ivec2(0, 1))) return true;
    return on_x && on_y && occupied(c - ivec2(1, 1));
}

bool line_hits(vec2 p0, vec2 p1) {
    vec2 d = p1 - p0;
    if (length(d) < 0.001) return end_hits(p0);
    if (end_hits(p0) || end_hits(p1)) return true;
    bool vertical = abs(d.x) <= SUPER_EPS && abs(p0.x - floor(p0.x)) <= SUPER_EPS;
    bool horizontal = abs(d.y) <= SUPER_EPS && abs(p0.y - floor(p0.y)) <= SUPER_EPS;
    return walk(p0, p1, 0, 1, vertical, horizontal);
}

// The copy `bits` of the placement (c0, c1, t).
void derive_copy(uint bits, TransformConfig cfg, inout vec2 c0, inout vec2 c1, inout vec2 t) {
    if ((bits & 1u) != 0u) {
        c0.x = -c0.x;
        c1.x = -c1.x;
        t.x = 2.0 * cfg.mirror_center_x - t.x;
    }
    if ((bits & 2u) != 0u) {
        c0.y = -c0.y;
        c1.y = -c1.y;
        t.y = 2.0 * cfg.mirror_center_y - t.y;
    }
    if ((bits & 4u) != 0u) t.x += shift_amount_x;
}

void box_corners(vec4 box, vec2 u0, vec2 u1, vec2 t, out vec2 c[4], out vec2 lo, out vec2 hi) {
    c[0] = u0 * box.x + u1 * box.y + t;
    c[1] = u0 * box.z + u1 * box.y + t;
    c[2] = u0 * box.z + u1 * box.w + t;
    c[3] = u0 * box.x + u1 * box.w + t;
    lo = min(min(c[0], c[1]), min(c[2], c[3]));
    hi = max(max(c[0], c[1]), max(c[2], c[3]));
}

bool copy_fits(vec2 c0, vec2 c1, vec2 t, float abs_s, vec2 bounds) {
    for (uint e = edges_start; e + 1u < edges_end; e += 2u) {
        vec4 r0 = boundary[e], r1 = boundary[e + 1u];
        vec2 o0 = (c0 * r0.z + c1 * r0.w) / abs_s, o1 = (c0 * r1.z + c1 * r1.w) / abs_s;
        vec2 p0 = c0 * r0.x + c1 * r0.y + o0 + t, p1 = c0 * r1.x + c1 * r1.y + o1 + t;
        if (p0.x < 0.0 || p0.y < 0.0 || p0.x >= bounds.x || p0.y >= bounds.y) return false;
        if (p1.x < 0.0 || p1.y < 0.0 || p1.x >= bounds.x || p1.y >= bounds.y) return false;
        if (line_hits(p0, p1)) return false;
        vec2 sum = o0 + o1;
        if (length(sum) > 1e-6) {
            vec2 back = -normalize(sum);
            if (line_hits(p0 + back, p1 + back)) return false;
        }
    }
    vec4 box = boxes[island_idx];
    uvec2 range = patches[island_idx];
    for (uint k = 0u; k < point_count; ++k) {
        vec2 d = points[k] - t;
        vec2 p = vec2(dot(d, c0), dot(d, c1)) / abs_s;
        if (p.x < box.x || p.y < box.y || p.x > box.z || p.y > box.w) continue;
        for (uint q = range.x; q < range.y; ++q) {
            uvec2 edges = patches[q];
            uint crossings = 0u;
            for (uint e = edges.x; e + 1u < edges.y; e += 2u) {
                vec2 v0 = boundary[e].xy * abs_s + boundary[e].zw;
                vec2 v1 = boundary[e + 1u].xy * abs_s + boundary[e + 1u].zw;
                if ((v0.y > p.y) != (v1.y > p.y)) {
                    float x = v0.x + (p.y - v0.y) * (v1.x - v0.x) / (v1.y - v0.y);
                    if (p.x < x) ++crossings;
                }
            }
            if ((crossings & 1u) == 1u) return false;
        }
    }
    return true;
}

const uint COPY_ORDER[7] = uint[7](4u, 1u, 5u, 2u, 6u, 3u, 7u);

void main() {
    uint index = transform_offset + gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * (workgroups_x * 256u);
    TransformConfig cfg = configs[island_idx];
    if (index >= cfg.max_transforms || index >= first_valid_transform) return;
    level_count = textureQueryLevels(occupancy);

    uint total = cfg.max_transforms;
    uint offset = cfg.seed % total;
    uint i = index < total - offset ? index + offset : index - (total - offset);
    uint rotations = cfg.step_rot_rads > 0.0 ? max(uint(ceil(6.2831855 / cfg.step_rot_rads)), 1u) : 1u;
    uint flips = cfg.allow_flips != 0u ? 2u : 1u;
    float m = ceil(max(cfg.margin, 0.0));
    uint nx = max(uint(max(float(cfg.max_size_x) - 2.0 * m, 0.0)) / max(cfg.step_x, 1u), 1u);
    uint per_column = flips * rotations;
    uint per_row = nx * per_column;
    uint rest = i % per_row;
    vec2 t = vec2(m + float((rest / per_column) * cfg.step_x), m + float((i / per_row) * cfg.step_y));
    float angle = float(rest % rotations) * cfg.step_rot_rads;
    float s = (rest % per_column) / rotations != 0u ? -cfg.scale : cfg.scale;
    float a = abs(s), sg = s < 0.0 ? -1.0 : 1.0;
    float cs = cos(angle), sn = sin(angle);
    vec2 c0 = vec2(cs * s, sn * s), c1 = vec2(-sn * a, cs * a);
    vec2 u0 = vec2(cs * sg, sn * sg), u1 = vec2(-sn, cs);
    uint symmetry = cfg.symmetry_mode & 7u;

    vec4 box = boxes[island_idx];
    vec2 corners[4];
    vec2 lo, hi;
    box_corners(box, u0, u1, t, corners, lo, hi);
    if (lo.x < 0.0 || lo.y < 0.0 || hi.x > packing_rect_size.x || hi.y > packing_rect_size.y) return;
    bool all_clear = test_bbox_empty(lo, hi) && !bbox_boundary_band_has_collision(corners);
    for (int e = 0; e < 4; ++e)
        if (test_edge_full(corners[e], corners[(e + 1) % 4])) return;
    bool clear_collision = false;
    for (int k = 0; k < 7; ++k) {
        uint bits = COPY_ORDER[k];
        if ((bits & ~symmetry) != 0u) continue;
        vec2 v0 = u0, v1 = u1, vt = t;
        derive_copy(bits, cfg, v0, v1, vt);
        vec2 cc[4];
        vec2 clo, chi;
        box_corners(box, v0, v1, vt, cc, clo, chi);
        if (clo.x < hi.x && chi.x > lo.x && clo.y < hi.y && chi.y > lo.y) return;
        all_clear = all_clear && test_bbox_empty(clo, chi) && !bbox_boundary_band_has_collision(cc);
        for (int e = 0; e < 4; ++e)
            clear_collision = clear_collision || test_edge_full(cc[e], cc[(e + 1) % 4]);
    }
    if (all_clear) {
        atomicMin(first_valid_transform, index);
        return;
    }
    if (clear_collision) return;

    // Main copy, then the copies in the order main-shifted, mirror X and its
    // shift, mirror Y and its shift, both mirrors and their shift.
    const uint EXACT_ORDER[8] = uint[8](0u, 4u, 1u, 5u, 2u, 6u, 3u, 7u);
    for (int k = 0; k < 8; ++k) {
        uint bits = EXACT_ORDER[k];
        if ((bits & ~symmetry) != 0u) continue;
        vec2 v0 = c0, v1 = c1, vt = t;
        derive_copy(bits, cfg, v0, v1, vt);
        if (!copy_fits(v0, v1, vt, a, bits == 0u ? packing_rect_size : pack_size)) return;
    }
    atomicMin(first_valid_transform, index);
}
)";

// Byte for byte the shader's PackerUniforms block, so a field added, moved or resized here needs
// the same change in the GLSL. edges_start and edges_end are positions in the boundary record
// array, two records per segment, not segment numbers.
struct TestUniforms {
    float pack_size[2];
    std::uint32_t island_idx, edges_start, edges_end, workgroups_x, workgroups_y, transform_offset;
    float shift_amount_x;
    // Keeps packing_rect_size at offset 40. In std140 a vec2 starts on a multiple of 8, so without
    // this word the C++ struct would put the field at 36 while the shader still read it at 40.
    std::uint32_t pad;
    float packing_rect_size[2];
};
static_assert(sizeof(TestUniforms) == 48);

// Returns a view and copies nothing, so the values must outlive the call that uses it. T's memory
// layout goes to the GPU as it is and has to match the shader's declaration.
template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
    return std::as_bytes(values);
}

gpu::BindGroupLayoutEntry compute_entry(std::uint32_t binding, gpu::BufferBindingType type) {
    return {.binding = binding,
            .visibility = gpu::ShaderStage::Compute,
            .type = gpu::BufferBindingLayout{.type = type}};
}

}  // namespace

// Bounds both the bare and the padded position of each band vertex at the given scale. With scale
// 2, base (3, 4) and offset (1, -1) the points are (6, 8) and (7, 7), which span {6, 7, 7, 8}. The
// shader places this box with unit axes and applies no scale to it, so it must be built with the
// scale in the chart's config. The box is tight, so the band touches each side, and the shader's
// reject of a side lying wholly over FULL cells relies on that; a looser box would turn away
// placements that fit.
Box padded_box(const OutlineBand& band, float scale) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    Box box{inf, inf, -inf, -inf};
    for (const BandVertex& v : band.vertices) {
        for (const Vec2 p : {Vec2{v.base.x * scale, v.base.y * scale},
                             Vec2{v.base.x * scale + v.offset.x, v.base.y * scale + v.offset.y}}) {
            box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
        }
    }
    // With no vertices the limits are still inverted infinities. A zero box keeps them out of the
    // shader's corner arithmetic.
    if (box[0] > box[2]) return {0, 0, 0, 0};
    return box;
}

// Flattens the outlines of all charts into one record array and one two-level index. The first
// bands.size() entries of patches hold, for each chart, a range of later entries in the same
// array, and those hold record ranges, one per component. Take chart 0 with components of 3 and 2
// segments and chart 1 with one of 4: patches becomes {2,4}, {4,5}, {0,6}, {6,10}, {10,18}, and
// chart_ranges becomes {0,10}, {10,18}.
BoundaryGeometry BoundaryGeometry::build(std::span<const OutlineBand> bands) {
    BoundaryGeometry g;
    // The per-chart entries are reserved before any component is appended, because the shader
    // looks up patches[island_idx] directly.
    g.patches.resize(bands.size());
    for (std::size_t c = 0; c < bands.size(); ++c) {
        const auto first_record = static_cast<std::uint32_t>(g.vertices.size());
        for (const auto& [a, b] : bands[c].segments) {
            // The base is in unscaled chart units and the offset in texels. The shader scales the
            // base but divides the scale out of the rotated offset again, so the padding keeps its
            // width at any chart scale.
            g.vertices.push_back({a.base.x, a.base.y, a.offset.x, a.offset.y});
            g.vertices.push_back({b.base.x, b.base.y, b.offset.x, b.offset.y});
        }
        const auto first_patch = static_cast<std::uint32_t>(g.patches.size());
        // Component ranges count segments, so both ends are doubled to count records. The shader
        // counts ray crossings for each range separately, so a point inside two overlapping
        // components is still found inside, where a joint count of two crossings would cancel out.
        for (const auto& [start, end] : bands[c].component_ranges) {
            g.patches.push_back({first_record + 2 * start, first_record + 2 * end});
        }
        g.patches[c] = {first_patch, static_cast<std::uint32_t>(g.patches.size())};
        g.chart_ranges.push_back({first_record, static_cast<std::uint32_t>(g.vertices.size())});
    }
    return g;
}

// Builds everything that stays fixed for the life of the query: layout, pipeline, texture view,
// buffers and outline data. Buffer sizes come from the geometry, so the number of charts cannot
// grow afterwards; only the containment points have a buffer that can be replaced.
std::expected<CandidateQuery, std::string> CandidateQuery::create(const gpu::Device& device,
                                                                  const OccupancyPyramid& pyramid,
                                                                  const BoundaryGeometry& geometry,
                                                                  std::array<float, 2> packing_rect_size,
                                                                  float shift_amount) {
    CandidateQuery q;
    q.device_ = device;
    q.chart_ranges_ = geometry.chart_ranges;
    // Two limits are kept because the shader uses both: the chart itself must stay inside the
    // packing rectangle, while its mirrored and shifted copies may use the whole texture.
    q.rect_size_ = packing_rect_size;
    q.texture_size_ = {static_cast<float>(pyramid.texture().width()), static_cast<float>(pyramid.texture().height())};
    q.shift_amount_ = shift_amount;
    // Collects validation errors from all the creation calls up to the matching pop below. A
    // return added in between would leave the scope on the device's stack and let it catch errors
    // of later, unrelated work.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    using gpu::BufferBindingType;
    // Binding numbers and access kinds mirror the shader's declarations. Only binding 4 is
    // writable, since it receives the answer, and the occupancy texture is declared Uint to match
    // usampler2D.
    q.layout_ = device.create_bind_group_layout(
        {.label = "gpu_packer::compute_test_bind_group_layout",
         .entries = {compute_entry(0, BufferBindingType::Uniform),
                     compute_entry(1, BufferBindingType::ReadOnlyStorage),
                     {.binding = 2,
                      .visibility = gpu::ShaderStage::Compute,
                      .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Uint}},
                     compute_entry(3, BufferBindingType::ReadOnlyStorage),
                     compute_entry(4, BufferBindingType::Storage),
                     compute_entry(5, BufferBindingType::ReadOnlyStorage),
                     compute_entry(6, BufferBindingType::ReadOnlyStorage),
                     compute_entry(7, BufferBindingType::ReadOnlyStorage)}});
    const gpu::ShaderModule module =
        device.create_shader_module({.label = "gpu_packer::compute_test_shader", .glsl = kCandidateTestShader});
    q.pipeline_ = device.create_compute_pipeline(
        {.label = "gpu_packer::compute_test_instances",
         .layout = device.create_pipeline_layout(
             {.label = "gpu_packer::compute_test_pipeline_layout", .bind_group_layouts = {q.layout_}}),
         .module = module,
         .entry_point = "main"});
    // The view leaves the level range open because the shader chooses a level from the length it
    // tests. An edge 20 texels long gives floor(log2(20 / 2)) = 3 and is walked over cells of 8
    // texels, up to the last level that textureQueryLevels reports. A view of level 0 alone would
    // still work for the outline walk but would make the early box tests read far more texels.
    q.all_levels_ = pyramid.texture().create_view({.label = "gpu_packer::blit_texture_all_mips"});
    // The floor of 16 bytes keeps a buffer bindable when its data is empty, as a zero-sized
    // binding is not valid, and it covers one vec4 element.
    auto storage = [&](const char* label, std::uint64_t size, gpu::Flags<gpu::BufferUsage> extra = {}) {
        return device.create_buffer({.label = label,
                                     .size = std::max<std::uint64_t>(size, 16),
                                     .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | extra});
    };
    q.uniforms_ = device.create_buffer({.label = "gpu_packer::compute_test_uniforms_buffer",
                                        .size = sizeof(TestUniforms),
                                        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    q.vertices_ = storage("gpu_packer::boundary_vertex_buffer", geometry.vertices.size() * 16);
    q.patches_ = storage("gpu_packer::boundary_patch_buffer", geometry.patches.size() * 8);
    // 52 bytes are the 13 four-byte fields of the shader's TransformConfig, which std430 packs
    // without gaps. The array stride on both sides must stay equal, or each chart after the first
    // would read shifted fields.
    q.configs_buffer_ = storage("gpu_packer::transform_config_buffer", geometry.chart_ranges.size() * 52);
    q.boxes_ = storage("gpu_packer::island_bbox_buffer", geometry.chart_ranges.size() * 16);
    q.control_ = storage("gpu_packer::early_test_control_buffer", 4, gpu::BufferUsage::CopySrc);
    // A mappable buffer may only be a copy target besides, so the shader cannot write to it. The
    // answer goes to control_ first and is copied here.
    q.readback_ = device.create_buffer({.label = "gpu_packer::readback_buffer",
                                        .size = 4,
                                        .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!geometry.vertices.empty()) device.queue().write_buffer(q.vertices_, 0, bytes_of(std::span(geometry.vertices)));
    if (!geometry.patches.empty()) device.queue().write_buffer(q.patches_, 0, bytes_of(std::span(geometry.patches)));
    // Has to come after the other buffers: it creates points_ and, through rebind, the bind group
    // that refers to all of them. It also uploads a point count of zero, so a query made before
    // any chart is placed skips the containment loop.
    q.set_containment_points({});
    if (auto error = device.pop_error_scope()) return std::unexpected(error->message);
    return q;
}

// A bind group holds particular buffer objects, not the members they came from. Whenever one of
// these members is given a new buffer this must run again, or dispatches go on reading the old
// one. Writing new contents into an existing buffer needs no rebind.
void CandidateQuery::rebind() {
    group_ = device_.create_bind_group({.label = "gpu_packer::compute_test_bind_group",
                                        .layout = layout_,
                                        .entries = {{0, gpu::BufferBinding{.buffer = uniforms_}},
                                                    {1, gpu::BufferBinding{.buffer = configs_buffer_}},
                                                    {2, all_levels_},
                                                    {3, gpu::BufferBinding{.buffer = vertices_}},
                                                    {4, gpu::BufferBinding{.buffer = control_}},
                                                    {5, gpu::BufferBinding{.buffer = points_}},
                                                    {6, gpu::BufferBinding{.buffer = patches_}},
                                                    {7, gpu::BufferBinding{.buffer = boxes_}}}});
}

// Replaces the configs on both sides. The CPU copy drives the batching in resume and the uploaded
// one drives the shader, so the two have to describe the same candidates. A cursor from before the
// call refers to the earlier numbering.
void CandidateQuery::set_charts(std::span<const TransformConfig> configs, std::span<const Box> boxes) {
    configs_.assign(configs.begin(), configs.end());
    // The GPU buffers were sized for one entry per chart of the geometry, so the upload is cut to
    // that count and to the shorter of the two inputs.
    const std::size_t n = std::min({configs.size(), boxes.size(), chart_ranges_.size()});
    if (n == 0) return;
    device_.queue().write_buffer(configs_buffer_, 0, bytes_of(configs.first(n)));
    device_.queue().write_buffer(boxes_, 0, bytes_of(boxes.first(n)));
}

// Uploads the inner points of the placed charts, which the shader tests against the outline of the
// candidate. This catches a placed chart lying wholly inside the candidate, where a walk along the
// outline meets no occupied texel. The new set replaces the old one completely.
void CandidateQuery::set_containment_points(std::span<const Vec2> points) {
    // 8 bytes of header and 8 per point, with room for at least one point so that the runtime
    // array in the shader is never without an element.
    const std::uint64_t size = 8 + 8 * std::max<std::uint64_t>(points.size(), 1);
    if (!points_ || points_capacity_ < size) {
        // Doubling keeps reallocation, and with it rebind, rare as the set grows. From a capacity
        // of 48 bytes, 6 points need 56 and get 96, which then lasts up to 11 points. The buffer
        // never shrinks, and stale points past the count are not read.
        points_capacity_ = std::max(size, points_capacity_ * 2);
        points_ = device_.create_buffer({.label = "gpu_packer::containment_point_buffer",
                                         .size = points_capacity_,
                                         .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        rebind();
    }
    // The second word is padding: the shader's vec2 array starts at offset 8.
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(points.size()), 0};
    device_.queue().write_buffer(points_, 0, std::as_bytes(std::span(header)));
    if (!points.empty()) device_.queue().write_buffer(points_, 8, bytes_of(points));
}

// Runs a fresh cursor without a time slice, so each batch is one dispatch and the result is never
// a pause. An empty value means that no candidate was found, which includes giving up at the stop
// time.
std::expected<std::optional<std::uint32_t>, PackerError> CandidateQuery::first_fit(
    std::uint32_t chart, const std::optional<RowFilter>& filter, const std::atomic<bool>* cancel,
    std::optional<Clock::time_point> stop) {
    Cursor cursor{.chart = chart};
    auto progress = resume(cursor, std::nullopt, filter, cancel, stop);
    if (!progress) return std::unexpected(progress.error());
    return progress->index;
}

// Continues the search from the cursor and returns in one of four ways: an index, a pause, an
// empty Progress or an error. A pause means the slice is used up and the same cursor can be passed
// again. An empty Progress means the range is exhausted, or the stop time or the allowance was
// reached at the start of a batch. The cursor keeps its place in all cases, so configs and
// occupancy should not change between calls that are meant to form one search.
std::expected<CandidateQuery::Progress, PackerError> CandidateQuery::resume(
    Cursor& cursor, std::optional<Clock::duration> slice, const std::optional<RowFilter>& filter,
    const std::atomic<bool>* cancel, std::optional<Clock::time_point> stop, std::uint64_t allowance) {
    const std::uint32_t chart = cursor.chart;
    if (chart >= configs_.size() || chart >= chart_ranges_.size()) return std::unexpected(PackerError::InternalFailure);
    const TransformConfig& c = configs_[chart];
    // Candidates that share one y position. This must agree with per_row in the shader and in
    // decode_transform_idx, because the row filter below turns indices back into rows with it.
    // Both factors are at least 1, so the divisions by it are defined.
    const std::uint64_t per_row = std::uint64_t{positions_along(c.max_size_x, c.margin, c.step_x)} *
                                  (std::uint64_t{rotation_count(c.step_rot_rads)} << (c.allow_flips ? 1 : 0));
    // A batch is a whole number of rows. With 1000 candidates per row it holds 4194 rows, or
    // 4194000 candidates; a row longer than kBatchCandidates becomes a batch by itself.
    const std::uint64_t batch = per_row * std::max<std::uint64_t>(kBatchCandidates / per_row, 1);
    // The rows a batch's candidates can touch: the rows of their centres,
    // widened by the padded box's radius.
    auto batch_too_full = [&](std::uint64_t first, std::uint64_t count) {
        // With a non-zero seed the shader rotates the index range, so index / per_row no longer
        // names the row and no batch can be ruled out this way.
        if (!filter || !filter->rows || c.seed != 0 || filter->rows->levels() == 0) return false;
        const double m = std::ceil(std::max(static_cast<double>(c.margin), 0.0));
        const double rows = filter->rows->level_size(0);
        // Example: rows 5 to 7 with a margin of 2, step_y of 4 and radius of 10 have centres from
        // y = 22 to y = 30. The window is then floor(22 - 10) = 12 up to ceil(30 + 10) = 40,
        // rounded outwards so that no reachable texel row is left out.
        const double lo =
            std::max(std::floor(m + static_cast<double>(first / per_row) * c.step_y - filter->radius), 0.0);
        const double hi =
            std::clamp(std::ceil(filter->radius + m + static_cast<double>((first + count - 1) / per_row) * c.step_y),
                       0.0, rows);
        // An empty window proves nothing about free space, so the batch is tested rather than
        // skipped.
        if (!(lo < hi)) return false;
        return filter->rows->free_in(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)) < filter->area;
    };
    const Clock::time_point began = Clock::now();
    bool dispatched = false;
    while (cursor.batch_first < c.max_transforms) {
        // Checked before each dispatch, so a cancel waits for at most the one in flight. Relaxed
        // order is enough because the flag carries no other data with it.
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(PackerError::Cancelled);
        const std::uint64_t end =
            cursor.batch_first + std::min<std::uint64_t>(batch, c.max_transforms - cursor.batch_first);
        // The stop and the filter judge whole batches, so a sliced query
        // gives up and skips where the unsliced one does.
        if (cursor.next == cursor.batch_first) {
            // Compared only between batches, so a query can exceed its allowance by up to a batch.
            // The cursor is left untouched, and a later call with a larger allowance goes on from
            // here.
            if (cursor.tested >= allowance) return Progress{};
            if (stop && Clock::now() >= *stop) return Progress{};
            if (batch_too_full(cursor.batch_first, end - cursor.batch_first)) {
                // Both positions move together, which marks the next round as the start of a
                // batch. Skipped candidates count neither as tested nor as a batch.
                cursor.batch_first = cursor.next = end;
                continue;
            }
            ++cursor.batches;
        }
        // Requiring one dispatch first guarantees progress: even a slice of zero length tests a
        // chunk per call unless the search ends.
        if (slice && dispatched && Clock::now() - began >= *slice) return Progress{.paused = true};
        // Without a slice the rest of the batch goes out at once. With one, a chunk may be smaller
        // than the batch but never crosses its end, so the batch limits stay the same in both
        // modes.
        const std::uint64_t count = slice ? std::min(chunk_, end - cursor.next) : end - cursor.next;
        const Clock::time_point before = Clock::now();
        auto answer = dispatch(chart, cursor.next, count);
        if (!answer) return std::unexpected(answer.error());
        dispatched = true;
        if (slice) adapt_chunk(count, Clock::now() - before, *slice);
        if (*answer) {
            // Counts only up to the hit: index 1000 found by a dispatch that began at 900 adds
            // 101. Since every index below the answer was rejected or filtered out, this is the
            // first fit.
            cursor.tested += **answer - cursor.next + 1;
            return Progress{.index = *answer};
        }
        cursor.tested += count;
        cursor.next += count;
        // Completes the batch. next already equals end, so the stop, allowance and filter checks
        // run again in the next round.
        if (cursor.next == end) cursor.batch_first = end;
    }
    return Progress{};
}

// Picks the next chunk so that a dispatch takes about an eighth of the slice, which limits how far
// a call overshoots it. With a slice of 8 ms the target is 1 ms: 65536 candidates that took 4 ms
// lead to 16384, and the same number in 0.25 ms would ask for 262144 but is held to twice the
// count, 131072.
void CandidateQuery::adapt_chunk(std::uint64_t count, Clock::duration took, Clock::duration slice) {
    // Growth is bounded: a fast dispatch over candidates rejected early
    // says little about the outline walks of the next.
    const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-6);
    const double target = std::chrono::duration<double>(slice).count() / 8.0;
    const double wanted = std::min(static_cast<double>(count) * target / seconds, 2.0 * static_cast<double>(count));
    // At least one workgroup, so the chunk can never reach zero and stall the loop, and at most
    // one standard batch. Working in whole groups of 256 leaves no partly used workgroup except at
    // the end of a batch.
    const auto groups = static_cast<std::uint64_t>(std::clamp(wanted / 256.0, 1.0, double(kBatchCandidates / 256)));
    chunk_ = groups * 256;
}

// Tests the indices from first onwards in one submission and waits for the lowest one that fits;
// an empty value means none did. One set of uniform, control and readback buffers serves all
// calls, so a dispatch must finish before the next begins.
std::expected<std::optional<std::uint32_t>, PackerError> CandidateQuery::dispatch(std::uint32_t chart,
                                                                                  std::uint64_t first,
                                                                                  std::uint64_t count) {
    // Rounds up to full workgroups, so 1000 candidates run as 4 groups or 1024 invocations. The
    // shader drops only indices at or beyond max_transforms, so an answer may lie just past the
    // requested count.
    const std::uint64_t groups = (count + 255) / 256;
    std::uint32_t gx = static_cast<std::uint32_t>(groups), gy = 1;
    if (count > kMaxFlatCandidates) {
        // Beyond 65535 groups the dispatch becomes a near-square grid. 20000000 candidates need
        // 78125 groups, which gives gx = 280 and gy = 280. The shader rebuilds the flat index as x
        // + y * (gx * 256), so the workgroups_x it receives has to be the gx that is dispatched.
        gx = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(std::sqrt(double(groups)))), 65535));
        gy = static_cast<std::uint32_t>((groups + gx - 1) / gx);
    }
    const TestUniforms u{.pack_size = {texture_size_[0], texture_size_[1]},
                         .island_idx = chart,
                         .edges_start = chart_ranges_[chart][0],
                         .edges_end = chart_ranges_[chart][1],
                         .workgroups_x = gx,
                         .workgroups_y = gy,
                         .transform_offset = static_cast<std::uint32_t>(first),
                         .shift_amount_x = shift_amount_,
                         .pad = 0,
                         .packing_rect_size = {rect_size_[0], rect_size_[1]}};
    device_.queue().write_buffer(uniforms_, 0, std::as_bytes(std::span(&u, 1)));
    // atomicMin can only lower the word, so it is reset to the largest value before each run;
    // otherwise an earlier answer would survive and also make the shader skip the candidates above
    // it. Queue writes take effect before the submission that follows them.
    device_.queue().write_buffer(control_, 0, std::as_bytes(std::span(&kInvalidTransform, 1)));
    gpu::CommandEncoder encoder = device_.create_command_encoder("gpu_packer::compute_test_encoder");
    {
        gpu::ComputePass pass = encoder.begin_compute_pass({.label = "gpu_packer::compute_pass"});
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, group_);
        pass.dispatch_workgroups(gx, gy);
    }
    encoder.copy_buffer_to_buffer(control_, 0, readback_, 0, 4);
    device_.queue().submit(encoder.finish());
    // Starts as Error, so a callback that has not run by the time poll returns is reported as a
    // GPU failure and the range is not read unmapped.
    gpu::MapAsyncStatus status = gpu::MapAsyncStatus::Error;
    readback_.map_async(gpu::MapMode::Read, 0, 4, [&](gpu::MapAsyncStatus s) { status = s; });
    device_.poll();
    if (status != gpu::MapAsyncStatus::Success) return std::unexpected(PackerError::GpuFailure);
    std::uint32_t answer = kInvalidTransform;
    std::memcpy(&answer, readback_.get_mapped_range(0, 4).data(), 4);
    // The buffer has to be unmapped before the next dispatch can copy into it.
    readback_.unmap();
    // The marker cannot collide with a real answer: an index is below the 32-bit max_transforms
    // and so at most 0xFFFFFFFE.
    if (answer == kInvalidTransform) return std::nullopt;
    return answer;
}

}  // namespace tv::uv::pack::internal
