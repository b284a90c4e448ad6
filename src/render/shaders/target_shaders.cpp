// The target: frustum culling of its clusters into indirect draw commands,
// each at the level its triangles' size on the screen asks for, and the
// lit surface with vertex colours and region overlay.

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// A record of the Clusters buffer is 112 bytes under std430: each vec3 shares 16 bytes with the
// uint after it, the three level pairs take 24 bytes, and the two floats fill the next 8. The C++
// ClusterData uploaded into the buffer has to keep this order and size. cs_frustum_cull appends
// its commands without order: atomicAdd returns the old count as the slot, so visible_count must
// be zero before the dispatch for the commands to start at slot 0, and the command buffer needs
// room for every cluster.
extern const char kTargetCulling[] = R"glsl(
layout(local_size_x = 256) in;

// w_row: clip w as a function of the world position; level: pixels per
// world unit at clip w = 1, and the largest grid cells in pixels a coarse
// level may be drawn with (y where the cluster may hold an outline, z where
// it wholly faces the eye); eye: its position (w = 1) or, orthographic, the
// view direction (w = 0).
layout(std140, binding = TV_BINDING(0, 0)) uniform CullingFrame {
    vec4 planes[6]; vec4 w_row; vec4 level; vec4 eye;
};

struct Cluster {
    vec3 aabb_min; uint offset; vec3 aabb_max; uint size; uvec2 levels[3]; float mean_edge; float cone_cos;
    vec3 cone_axis; uint closed; vec3 piece_min; uint pad0; vec3 piece_max; uint pad1;
};
struct IndirectCommand { uint index_count; uint instance_count; uint first_index; int base_vertex; uint first_instance; };

layout(std430, binding = TV_BINDING(1, 0)) readonly buffer Clusters { Cluster clusters[]; };
layout(std430, binding = TV_BINDING(1, 1)) buffer Commands { IndirectCommand commands[]; };
layout(std430, binding = TV_BINDING(1, 2)) buffer Stats { uint visible_count; };

bool outside_plane(vec4 plane, vec3 lo, vec3 hi) {
    // The box corner farthest along the plane normal.
    vec3 corner = mix(lo, hi, greaterThanEqual(plane.xyz, vec3(0.0)));
    return dot(plane.xyz, corner) + plane.w < 0.0;
}

// +1 when every triangle of the cluster faces the eye, -1 when every one
// faces away, 0 when the cone cannot tell. For each point p of the box's
// sphere (centre c, radius r) and each normal n within the cone's angle t of
// its axis a, the eye e sees the front when dot(n, e - p) > 0: with v the
// direction from c to e at distance d and f the angle between a and v, that
// holds when d cos(f + t) > r, and the back when d cos(f' + t) > r for f'
// the angle between a and -v.
float cluster_facing(Cluster c) {
    if (c.cone_cos <= 0.0) return 0.0;
    vec3 centre = 0.5 * (c.aabb_min + c.aabb_max);
    float r = 0.5 * length(c.aabb_max - c.aabb_min);
    vec3 v = eye.w != 0.0 ? eye.xyz - centre : -eye.xyz;
    float d = length(v);
    float reach = eye.w != 0.0 ? r : 0.0;
    if (!(d > reach)) return 0.0;
    float cos_f = dot(v, c.cone_axis) / d;
    float sin_t = sqrt(max(1.0 - c.cone_cos * c.cone_cos, 0.0));
    float sin_f = sqrt(max(1.0 - cos_f * cos_f, 0.0));
    // cos(f + t) of the axis's side and of the other.
    float front = cos_f * c.cone_cos - sin_f * sin_t;
    float back = -cos_f * c.cone_cos - sin_f * sin_t;
    if (cos_f > 0.0 && d * front > reach) return 1.0;
    if (cos_f < 0.0 && d * back > reach) return -1.0;
    return 0.0;
}

void cs_frustum_cull() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(clusters.length())) return;
    Cluster c = clusters[i];
    if (c.size == 0u) return;
    for (int p = 0; p < 6; ++p) {
        if (outside_plane(planes[p], c.aabb_min, c.aabb_max)) return;
    }
    float facing = cluster_facing(c);
    // The back of a closed surface is hidden by its front while the eye is
    // outside it and the near plane cuts nothing open.
    if (facing < 0.0 && c.closed != 0u) {
        vec4 near_side = vec4(-planes[5].xyz, -planes[5].w);
        if (outside_plane(near_side, c.piece_min, c.piece_max)) return;
    }
    // The box's corner nearest the eye's plane gives its largest scale.
    vec3 nearest = mix(c.aabb_max, c.aabb_min, greaterThanEqual(w_row.xyz, vec3(0.0)));
    float w = dot(w_row.xyz, nearest) + w_row.w;
    uint first = c.offset;
    uint count = c.size;
    float largest_cell = facing > 0.0 ? level.z : level.y;
    if (w > 0.0 && c.mean_edge > 0.0) {
        float cell = c.mean_edge * level.x / w;
        for (int k = 0; k < 3; ++k) {
            cell *= 2.0;
            if (cell > largest_cell || c.levels[k].y == 0u) break;
            first = c.levels[k].x;
            count = c.levels[k].y;
        }
    }
    uint slot = atomicAdd(visible_count, 1u);
    commands[slot] = IndirectCommand(count * 3u, 1u, first * 3u, 0, first);
}
)glsl";

// A primitive index counts from the start of its own draw, so the vertex stage passes on the
// instance index, which equals the command's first_instance because each command draws one
// instance. The sum of both is the triangle's place in the index buffer, and two 16-bit region ids
// share a word: triangle 7 reads the upper half of word 3. Without object flag bit 10 the colour
// lookup stays at word 0 and its value is replaced by white, so a buffer of one word is enough.
extern const char kTarget[] = R"glsl(
layout(std430, binding = TV_BINDING(2, 0)) readonly buffer VertexColors { uint vertex_color_data[]; };
#ifdef WITH_REGIONS
layout(std430, binding = TV_BINDING(2, 1)) readonly buffer Regions { uint region_data[]; };
#endif

#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec4 v_color;
layout(location = 2) flat out uint v_primitive_offset;
void vs_target_mesh() {
    gl_Position = frame.view_proj * vec4(in_position, 1.0);
    v_world = in_position;
    uint color = vertex_color_data[(object.object_flags & (1u << 10)) != 0u ? uint(gl_VertexID) : 0u];
    v_color = (object.object_flags & (1u << 10)) != 0u ? unpackUnorm4x8(color) : vec4(1.0);
    v_primitive_offset = uint(TV_INSTANCE_INDEX);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec4 v_color;
layout(location = 2) flat in uint v_primitive_offset;
layout(location = 0) out vec4 out_color;

// Lines where the active object's symmetry planes cut the target, brighter
// and wider for the hovered axis.
vec4 symmetry_lines(vec4 color, vec3 n, vec3 v) {
    if (((object.symm_axis_enabled >> 24) & 0xFFu) == 0u) return color;
    float facing = smoothstep(0.05, 0.1, abs(dot(n, v)));
    if (facing <= 0.0) return color;
    vec4 local = object.symm_matrix * vec4(v_world, 1.0);
    vec3 p = local.xyz / local.w;
    const vec3 colors[3] = vec3[3](vec3(1.0, 0.5, 0.5), vec3(0.5, 1.0, 0.5), vec3(0.5, 0.5, 1.0));
    vec4 lines = vec4(0.0);
    for (int axis = 0; axis < 3; ++axis) {
        if (((object.symm_axis_enabled >> (8 * axis)) & 0xFFu) == 0u) continue;
        bool hovered = (frame.overlay_flags & (1u << 12)) != 0u && (frame.overlay_config_flags & (1u << axis)) != 0u;
        float width = hovered ? 2.0 : 1.0;
        float alpha = hovered ? 1.0 : 0.8;
        float value = p[axis];
        float coverage = aa_coverage(abs(value) / max(ewidth(value), 1e-12) - width * frame.display_scale) * alpha;
        float a = coverage * facing;
        lines = premul_over(lines, vec4(colors[axis] * a, a));
    }
    return premul_over(color, lines);
}

void fs_target_mesh() {
    vec3 vp = fragment_view_position(gl_FragCoord);
    vec3 n = normalize(cross(dFdy(vp), dFdx(vp)));
    vec3 v = normalize(-vp);
    float c = byte_of(frame.props_ranges_0, 0);
    vec3 l = mix(normalize(vec3(frame.light_rotation_x, 1.0, frame.light_rotation_y)), v, 0.25);
    float light = lighting(n, l, v, c);
    vec3 base = (frame.rt_editmesh_props & (1u << 24)) != 0u ? v_color.rgb : vec3(1.0);
    vec4 color = vec4(base * light, 1.0);
#ifdef DEBUG_TARGET
    uint mode = (frame.props_ranges_0 >> 24) & 0xFFu;
    if (mode == 1u) color = vec4(base, 1.0);
    if (mode == 2u) color = vec4(n * 0.5 + 0.5, 1.0);
#endif
#ifdef WITH_REGIONS
    if ((frame.overlay_flags & (1u << 19)) != 0u && (object.object_flags & (1u << 12)) != 0u) {
        uint t = v_primitive_offset + uint(TV_PRIMITIVE_INDEX);
        uint id = (region_data[t / 2u] >> (16u * (t % 2u))) & 0xFFFFu;
        color = premul_over(color, vec4(color_from_id(id) * 0.5, 0.5));
    }
#endif
    color = symmetry_lines(color, n, v);
    color = brush_overlay(color, v_world);
    color = modulate(color);
    if (!gl_FrontFacing) color.rgb *= 0.5;
    out_color = post_process(color);
}
#endif
)glsl";

}  // namespace tv::render::shaders
