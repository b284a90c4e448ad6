#pragma once

// Immediate-mode draw lists of one viewport: tools and gizmos refill them
// every frame with lines, rings, discs and triangles drawn over the scene.
//
// The scene list holds world-space geometry projected with the draw camera
// and depth-tested against the scene; the viewport list holds geometry in
// the viewport's logical pixels (origin top-left, y down) drawn on top.
// Each builder appends one `ParamsData` command (the storage-buffer record
// the draw-list shaders read) and its vertices, and marks the list changed.
// Widths are given in logical pixels and stored in physical pixels.

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "base/vec.h"
#include "document/update/camera_math.h"
#include "document/viewport_layout.h"

namespace tv::view {

enum class DrawMode : std::uint32_t {
    Circle = 0,     // the shader's 128-point unit circle, closed, never snapped
    Strip = 1,      // open polyline
    Loop = 2,       // closed polyline
    Segments = 3,   // independent vertex pairs
    Discs = 4,      // one disc per vertex
    Quad = 5,       // filled quad over vertices 0..3
    Triangles = 6,  // filled triangles
};

// One draw command, exactly as the draw-list shaders read it (112 bytes).
struct ParamsData {
    document::Mat4 xform_projection{};  // vertex space to clip space, column-major
    std::uint32_t color = 0;            // RGBA8, red in the lowest byte
    std::uint32_t base_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t draw_mode = 0;
    std::uint32_t width = 0;           // physical pixels
    std::uint32_t outline_width = 0;   // physical pixels, each side
    float depth_bias_pixels = 0.0f;    // scene list; negative turns the depth test off
    std::uint32_t triangle_count = 0;  // the draw issues 3 × this many vertices
    std::uint32_t pixel_snap_enabled = 0;
    // Scene list: how far under the target (world units) the shape still
    // shows, fading with depth as the edit mesh's wires do; 0 keeps the
    // plain biased test.
    float depth_tolerance = 0.0f;
    std::array<std::uint32_t, 2> padding{};
};
static_assert(sizeof(ParamsData) == 112 && std::is_trivially_copyable_v<ParamsData>);

// RGBA8 with red in the lowest byte, as the draw-list shaders unpack it.
constexpr std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}

// The identity model matrix.
inline constexpr document::Mat4 kIdentityModel = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Segments of the generated ring: one turn of the 128-point circle.
inline constexpr std::uint32_t kRingSegments = 128;

// One textured quad of the image list, as its shader reads it (80 bytes):
// the unit square through `transform`, texture coordinates = the corner.
struct ImageParams {
    document::Mat4 transform{};
    std::uint32_t color = 0;
    std::array<std::uint32_t, 3> padding{};
};
static_assert(sizeof(ImageParams) == 80 && std::is_trivially_copyable_v<ImageParams>);

// The GPU side holds the image textures; an entry names one by its index.
struct ImageEntry {
    ImageParams params;
    std::uint64_t texture = 0;
};

// The camera and size the builders project with, copied in once per frame.
struct DrawCamera {
    std::int32_t width = 0;   // logical pixels
    std::int32_t height = 0;  // logical pixels
    document::Camera camera;
    float display_scale = 1.0f;
};

class CustomDraw {
public:
    DrawCamera draw_camera;
    // How far under the target the edit mesh drawn in this viewport still
    // shows (its occlusion depth, world units), set with the draw camera.
    float cage_depth = 0.0f;

    // Empties every list, keeping storage, and marks them all changed.
    void clear();

    // --- scene list (world space) ---
    // A ring around `centre` in the plane of `normal`.
    void push_arc(base::Vec3 centre, base::Vec3 normal, float radius, std::uint32_t width, std::uint32_t outline_width,
                  float depth_bias, std::uint32_t colour);
    // Independent segments over vertex pairs.
    void push_circle(std::span<const std::array<float, 4>> vertices, const document::Mat4& model, std::uint32_t width,
                     std::uint32_t outline_width, float depth_bias, std::uint32_t colour);
    // A polyline; an open one of fewer than two vertices adds nothing.
    void push_lines(const document::Mat4& model, std::span<const std::array<float, 4>> vertices, std::uint32_t width,
                    std::uint32_t outline_width, float depth_bias, std::uint32_t colour, bool closed, bool pixel_snap);
    // A polyline along the edit mesh (world space): depth-tested as its own
    // wires are, within `cage_depth` under the target and `depth_bias`
    // pixels towards the camera, so that it shows wherever they do.
    void push_cage_lines(std::span<const std::array<float, 4>> vertices, std::uint32_t width, float depth_bias,
                         std::uint32_t colour, bool closed);
    void push_points(std::span<const std::array<float, 4>> vertices, const document::Mat4& model, std::uint32_t width,
                     std::uint32_t outline_width, float depth_bias, std::uint32_t colour);
    void push_triangles(std::span<const std::array<float, 4>> vertices, const document::Mat4& model, float depth_bias,
                        std::uint32_t colour);

    // --- viewport list (logical pixels) ---
    // A ring of `radius` pixels around (x, y).
    void push_polyline(float x, float y, float radius, std::uint32_t width, std::uint32_t outline_width,
                       std::uint32_t colour);
    void push_marker(float x, float y, std::uint32_t width, std::uint32_t outline_width, std::uint32_t colour);
    void push_screen_rect(std::span<const base::Vec2> vertices, std::uint32_t width, std::uint32_t outline_width,
                          std::uint32_t colour);
    // A polyline; fewer than two vertices add nothing.
    void push_screen_shape(std::span<const base::Vec2> vertices, std::uint32_t width, std::uint32_t outline_width,
                           std::uint32_t colour, bool closed, bool pixel_snap);
    void push_gizmo_ring(float x, float y, float w, float h, std::uint32_t width, std::uint32_t outline_width,
                         std::uint32_t colour);
    void push_gizmo_handle(float x, float y, float w, float h, std::uint32_t colour);

    // --- image list (logical pixels) ---
    // A textured rectangle; `texture` is the index of one of the image
    // textures the GPU side holds.
    void push_image(std::uint64_t texture, float x, float y, float w, float h, std::uint32_t colour);

    const std::vector<ParamsData>& scene_commands() const { return scene_commands_; }
    const std::vector<std::array<float, 4>>& scene_vertices() const { return scene_vertices_; }
    const std::vector<ParamsData>& viewport_commands() const { return viewport_commands_; }
    const std::vector<base::Vec2>& viewport_vertices() const { return viewport_vertices_; }
    bool scene_changed = false;
    bool viewport_changed = false;
    // Entries name their texture by index; the painter checks the index.
    std::vector<ImageEntry> image_entries;
    bool image_changed = false;

    // projection × view of the draw camera.
    document::Mat4 scene_transform() const;
    // Logical pixels (x, y, z) to clip space.
    document::Mat4 pixel_transform() const;

private:
    std::uint32_t physical(std::uint32_t logical_width) const;
    ParamsData command(const document::Mat4& transform, std::uint32_t colour, std::uint32_t base_vertex,
                       std::uint32_t vertex_count, DrawMode mode, std::uint32_t width, std::uint32_t outline_width,
                       float depth_bias, std::uint32_t triangles, bool snap) const;
    void append_scene(const ParamsData& command, std::span<const std::array<float, 4>> vertices);
    void append_viewport(const ParamsData& command, std::span<const base::Vec2> vertices);

    std::vector<ParamsData> scene_commands_;
    std::vector<std::array<float, 4>> scene_vertices_;
    std::vector<ParamsData> viewport_commands_;
    std::vector<base::Vec2> viewport_vertices_;
};

// The model matrix of a scene ring: columns radius·t1, radius·t2,
// radius·normal and the centre, with t1, t2 spanning the ring's plane.
document::Mat4 ring_model(base::Vec3 centre, base::Vec3 normal, float radius);

}  // namespace tv::view
