// The procedural ground under the scene (one pattern per stage), the UV
// view's background and its texel grid.

#include "render/shaders/internal/shader_sources.h"

namespace tv::render::shaders {

// Draws the ground patterns, the UV view's background or texel grid, and the islands of a packing
// run. The three ground entry points share one vertex function and differ in the fragment pattern:
// dots, a square grid and a polar grid. The UV background needs no vertex buffer; it covers the
// view and works back from pixel to UV through the inverse view projection. The packer preview
// goes the other way: the slot index picks a transform that places the vertex, and the slot's
// source island picks the colour, so slots of one source look alike.
extern const char kSceneGround[] = R"glsl(

#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 0) out vec2 v_uv;
void ground_vertex() {
    gl_Position = frame.view_proj * vec4(in_position, 1.0);
    v_uv = in_uv;
}
void vs_scene_ground_rt() { ground_vertex(); }
void vs_scene_ground_uv() { ground_vertex(); }
void vs_scene_ground_bk() { ground_vertex(); }
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

float global_alpha() { return byte_of(frame.viewport_global_alpha, 0); }
float falloff(float r) { return linearstep(0.85, 0.55, r) * 0.35; }

void fs_scene_ground_rt() {
    vec2 q = v_uv * 2.0 - 1.0;
    vec2 p = q * (2.0 - global_alpha());
    vec2 c = fract(p * 16.0 + 0.5) * 2.0 - 1.0;
    float w = length(ewidth(c));
    float coverage = aa_coverage((length(c) - 0.15) / w);
    float fade = linearstep(0.15 * 5.0, 0.15, w);
    out_color = post_process(vec4(0.5, 0.5, 0.5, 1.0) * coverage * fade * falloff(length(q)));
}

void fs_scene_ground_uv() {
    vec2 q = v_uv * 2.0 - 1.0;
    float g = grid(q * (0.5 + 0.5 * global_alpha()), vec2(16.0));
    out_color = post_process(vec4(0.5, 0.5, 0.5, 1.0) * g * falloff(length(q)));
}

void fs_scene_ground_bk() {
    vec2 q = v_uv * 2.0 - 1.0;
    float r = length(q);
    float angle = atan(q.y, q.x) / (2.0 * kPi);
    float m = 1.0 - abs(fract(angle * 4.0 * 0.5) * 2.0 - 1.0) + 1.0 / 8.0;
    float g = grid(vec2(m, r) * (0.25 + 0.75 * global_alpha()), vec2(16.0 / 4.0, 16.0));
    out_color = post_process(vec4(0.5, 0.5, 0.5, 1.0) * g * falloff(r) * linearstep(0.0, 0.1, r));
}
#endif
)glsl";

// One triangle reaching to 3 in both axes covers the whole view without a diagonal seam.
// used_udims starts with the first tile's column and row, then width and height, then one entry
// per tile in row order, negative for an unused tile. With origin 0, 0 and width 2, UV (1.3, 1.6)
// falls in tile 1, 1 and reads entry 4 + 2 + 1 = 7. floor must come before the integer cast, which
// would otherwise pull -0.3 into tile 0. The bounds are checked before the read, and an empty
// range makes every tile unused.
extern const char kUvBackground[] = R"glsl(

#ifdef TV_STAGE_VERTEX
void vs_main() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[TV_VERTEX_INDEX], 0.0, 1.0);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;

bool udim_used(vec2 uv) {
    int width = used_udims[2], height = used_udims[3];
    ivec2 local = ivec2(floor(uv)) - ivec2(used_udims[0], used_udims[1]);
    if (width <= 0 || height <= 0 || local.x < 0 || local.y < 0 || local.x >= width || local.y >= height) return false;
    return used_udims[4 + local.y * width + local.x] >= 0;
}

void fs_main() {
    vec2 ndc = vec2(gl_FragCoord.x * frame.size_inv.x * 2.0 - 1.0, (1.0 - gl_FragCoord.y * frame.size_inv.y) * 2.0 - 1.0);
    vec4 world = frame.inv_view_proj * vec4(ndc, 0.0, 1.0);
    vec2 uv = world.xy / world.w;
#ifdef PIXEL_GRID
    vec4 color = vec4(0.25, 0.25, 0.25, 0.5) * grid(uv, 1.0 / ground.texture_size_inv);
#else
    float grey = byte_of(frame.viewport_colors, udim_used(uv) ? 1 : 0);
    vec4 color = vec4(vec3(grey), 1.0);
    color = premul_over(color, vec4(0.2) * grid(uv, 1.0 / ground.uv_pattern_size));
    color = premul_over(color, vec4(0.3) * grid(uv, vec2(1.0)));
#endif
    out_color = post_process(color);
}
#endif
)glsl";

// The packing run's islands at their current places, one colour per source
// island.
extern const char kPackerPreview[] = R"glsl(
struct Transform { vec4 col0; vec4 col1; vec4 col2; };
layout(std430, binding = TV_BINDING(1, 0)) readonly buffer Transforms { Transform transforms[]; };
layout(std430, binding = TV_BINDING(1, 1)) readonly buffer SlotSources { uint slot_source_island[]; };

#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec2 in_uv;
layout(location = 2) in uint in_slot;
layout(location = 0) flat out vec4 v_color;
void vs_packer_preview() {
    Transform t = transforms[in_slot];
    vec3 p = vec3(in_uv, 1.0);
    vec2 uv = vec2(dot(p, vec3(t.col0.x, t.col1.x, t.col2.x)), dot(p, vec3(t.col0.y, t.col1.y, t.col2.y)));
    gl_Position = frame.view_proj * vec4(uv, 0.0, 1.0);
    float i = float(slot_source_island[in_slot]);
    v_color = vec4(0.3 + 0.4 * fract(0.1234 * i), 0.3 + 0.4 * fract(0.5678 * i), 0.3 + 0.4 * fract(0.9012 * i), 0.7);
}
#endif

#ifdef TV_STAGE_FRAGMENT
layout(location = 0) flat in vec4 v_color;
layout(location = 0) out vec4 out_color;
void fs_packer_preview() { out_color = post_process(v_color); }
#endif
)glsl";

}  // namespace tv::render::shaders
