/*
 * Records shapes as command records and vertices in a world-space list and a viewport-pixel list,
 * and textured rectangles in a third list. Each builder bakes its full matrix from draw_camera
 * when called, so the camera must be set before the first push, and a later change leaves earlier
 * commands as they were. The two shape lists share one pattern: the builder takes the current
 * vertex count as its base vertex, then an append function stores command and vertices together
 * and raises the changed flag. clear() empties the lists for refilling; the flags are only ever
 * raised here, so the reader of the lists has to lower them.
 */
#include "view/custom_draw.h"

#include <algorithm>
#include <cmath>

#include "base/saturate.h"

namespace tv::view {
namespace {

using document::Mat4;
using Vertex4 = std::array<float, 4>;

// A unit square in drawing order, for the rectangle outline and fill.
constexpr std::array<base::Vec2, 4> kUnitSquare = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

// Each inner brace is a column, so the offset sits in the last one. Multiplied on the right of
// pixel_transform(), it acts on the vertex first: with x=10, y=20, sx=30, sy=40 the corner (1,1)
// lands on pixel (40,60).
Mat4 translate_scale(float x, float y, float sx, float sy) {
    return {{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, 1, 0}, {x, y, 0, 1}}};
}

// Each segment takes two triangles: four vertices make 8 when closed (four segments) and 6 when
// open (three). An open count of 0 would wrap around in unsigned arithmetic, so callers turn short
// open polylines away first.
std::uint32_t polyline_triangles(std::size_t count, bool closed) {
    const auto n = static_cast<std::uint32_t>(count);
    return closed ? 2 * n : 2 * n - 2;
}

template <class T>
void grow_by_doubling(std::vector<T>& values) {
    // Runs before push_back, so the push itself never has to reallocate. Capacity goes 4, 8, 16
    // and so on.
    if (values.size() == values.capacity()) values.reserve(std::max<std::size_t>(4, values.capacity() * 2));
}

}  // namespace

Mat4 ring_model(base::Vec3 centre, base::Vec3 n, float radius) {
    base::Vec3 t1{1, 0, 0};
    base::Vec3 t2{0, 0, 1};
    // Near the y axis the cross product with (0,1,0) shrinks towards zero and gives no direction,
    // so the fixed x and z axes span the plane instead. The threshold assumes a unit normal: a
    // shorter one along y would miss it and collapse the ring. For n = (0,0,1) the branch yields
    // t1 = (-1,0,0) and t2 = (0,-1,0).
    if (!(std::fabs(n.y) > 0.9999f)) {
        t1 = document::normalize_or_zero(base::cross(n, {0, 1, 0}));
        t2 = document::normalize_or_zero(base::cross(n, t1));
    }
    return {{{t1.x * radius, t1.y * radius, t1.z * radius, 0},
             {t2.x * radius, t2.y * radius, t2.z * radius, 0},
             {n.x * radius, n.y * radius, n.z * radius, 0},
             {centre.x, centre.y, centre.z, 1}}};
}

// Marks the lists changed even if they were already empty, so that a frame that pushes nothing
// still replaces what was drawn before. draw_camera and cage_depth keep their values.
void CustomDraw::clear() {
    scene_commands_.clear();
    scene_vertices_.clear();
    viewport_commands_.clear();
    viewport_vertices_.clear();
    image_entries.clear();
    scene_changed = true;
    viewport_changed = true;
    image_changed = true;
}

Mat4 CustomDraw::scene_transform() const {
    return document::view_projection(draw_camera.camera, draw_camera.width, draw_camera.height);
}

Mat4 CustomDraw::pixel_transform() const {
    // A viewport of zero size counts as one pixel, which keeps the divisions below finite.
    const float w = static_cast<float>(std::max(draw_camera.width, 1));
    const float h = static_cast<float>(std::max(draw_camera.height, 1));
    const float z = 0.5f * draw_camera.display_scale;
    // Maps the top-left pixel to (-1, 1) and flips y: in an 800 by 600 viewport, pixel (400, 300)
    // goes to (0, 0). Geometry at z = 0 gets depth 0.5.
    return {{{2.0f / w, 0, 0, 0}, {0, -2.0f / h, 0, 0}, {0, 0, z, 0}, {-1, 1, 0.5f, 1}}};
}

std::uint32_t CustomDraw::physical(std::uint32_t logical_width) const {
    // The product is formed in double, which holds every 32-bit width exactly, and saturates
    // instead of overflowing. A width of 2 at scale 1.5 becomes 3.
    return base::saturating_round<std::uint32_t>(static_cast<double>(logical_width) *
                                                 static_cast<double>(draw_camera.display_scale));
}

ParamsData CustomDraw::command(const Mat4& transform, std::uint32_t colour, std::uint32_t base_vertex,
                               std::uint32_t vertex_count, DrawMode mode, std::uint32_t width,
                               std::uint32_t outline_width, float depth_bias, std::uint32_t triangles,
                               bool snap) const {
    ParamsData params;
    params.xform_projection = transform;
    params.color = colour;
    params.base_vertex = base_vertex;
    params.vertex_count = vertex_count;
    params.draw_mode = static_cast<std::uint32_t>(mode);
    params.width = physical(width);
    params.outline_width = physical(outline_width);
    params.depth_bias_pixels = depth_bias;
    params.triangle_count = triangles;
    params.pixel_snap_enabled = snap ? 1 : 0;
    return params;
}

void CustomDraw::append_scene(const ParamsData& params, std::span<const Vertex4> vertices) {
    grow_by_doubling(scene_commands_);
    scene_commands_.push_back(params);
    // The new vertices must start exactly at the base vertex the builder read from the list size,
    // so nothing may be appended between the two. The span must not point into scene_vertices_
    // itself, because insert may move that storage.
    scene_vertices_.insert(scene_vertices_.end(), vertices.begin(), vertices.end());
    scene_changed = true;
}

void CustomDraw::append_viewport(const ParamsData& params, std::span<const base::Vec2> vertices) {
    grow_by_doubling(viewport_commands_);
    viewport_commands_.push_back(params);
    viewport_vertices_.insert(viewport_vertices_.end(), vertices.begin(), vertices.end());
    viewport_changed = true;
}

// Rings trace the shader's generated circle exactly once: two triangles per
// segment over its 128 segments. (Twice as many draws the ring over itself,
// doubling the coverage of its anti-aliased edges.)
void CustomDraw::push_arc(base::Vec3 centre, base::Vec3 normal, float radius, std::uint32_t width,
                          std::uint32_t outline_width, float depth_bias, std::uint32_t colour) {
    const Mat4 transform = document::multiply(scene_transform(), ring_model(centre, normal, radius));
    // Passes no vertices, since the shader generates the circle; the next command therefore gets
    // the same base vertex. The vertex count 6 × 128 = 768 equals three per triangle for the 256
    // triangles.
    append_scene(command(transform, colour, static_cast<std::uint32_t>(scene_vertices_.size()), 6 * kRingSegments,
                         DrawMode::Circle, width, outline_width, depth_bias, 2 * kRingSegments, true),
                 {});
}

void CustomDraw::push_circle(std::span<const Vertex4> vertices, const Mat4& model, std::uint32_t width,
                             std::uint32_t outline_width, float depth_bias, std::uint32_t colour) {
    // n vertices form n / 2 separate segments of two triangles each, so the triangle count is n
    // again: 6 vertices, 3 segments, 6 triangles. This holds only for an even count.
    const auto n = static_cast<std::uint32_t>(vertices.size());
    append_scene(command(document::multiply(scene_transform(), model), colour,
                         static_cast<std::uint32_t>(scene_vertices_.size()), n, DrawMode::Segments, width,
                         outline_width, depth_bias, n, true),
                 vertices);
}

void CustomDraw::push_lines(const Mat4& model, std::span<const Vertex4> vertices, std::uint32_t width,
                            std::uint32_t outline_width, float depth_bias, std::uint32_t colour, bool closed,
                            bool pixel_snap) {
    // A closed polyline of one vertex passes and draws a segment from the vertex to itself;
    // push_screen_shape() rejects that case.
    if (vertices.empty() || (!closed && vertices.size() < 2)) return;
    append_scene(command(document::multiply(scene_transform(), model), colour,
                         static_cast<std::uint32_t>(scene_vertices_.size()),
                         static_cast<std::uint32_t>(vertices.size()), closed ? DrawMode::Loop : DrawMode::Strip, width,
                         outline_width, depth_bias, polyline_triangles(vertices.size(), closed), pixel_snap),
                 vertices);
}

void CustomDraw::push_cage_lines(std::span<const Vertex4> vertices, std::uint32_t width, float depth_bias,
                                 std::uint32_t colour, bool closed) {
    const std::size_t before = scene_commands_.size();
    push_lines(kIdentityModel, vertices, width, 0, depth_bias, colour, closed, false);
    // push_lines() may add nothing, and back() would then be an earlier shape's command, or
    // undefined on an empty list. The tolerance is copied now, so cage_depth must be set before
    // the call.
    if (scene_commands_.size() > before) scene_commands_.back().depth_tolerance = cage_depth;
}

void CustomDraw::push_points(std::span<const Vertex4> vertices, const Mat4& model, std::uint32_t width,
                             std::uint32_t outline_width, float depth_bias, std::uint32_t colour) {
    const auto n = static_cast<std::uint32_t>(vertices.size());
    // Two triangles per vertex, forming the square that holds one disc.
    append_scene(command(document::multiply(scene_transform(), model), colour,
                         static_cast<std::uint32_t>(scene_vertices_.size()), n, DrawMode::Discs, width, outline_width,
                         depth_bias, 2 * n, true),
                 vertices);
}

void CustomDraw::push_triangles(std::span<const Vertex4> vertices, const Mat4& model, float depth_bias,
                                std::uint32_t colour) {
    const auto n = static_cast<std::uint32_t>(vertices.size());
    append_scene(command(document::multiply(scene_transform(), model), colour,
                         static_cast<std::uint32_t>(scene_vertices_.size()), n, DrawMode::Triangles, 0, 0, depth_bias,
                         n / 3, true),
                 vertices);
}

void CustomDraw::push_polyline(float x, float y, float radius, std::uint32_t width, std::uint32_t outline_width,
                               std::uint32_t colour) {
    const Mat4 transform = document::multiply(pixel_transform(), translate_scale(x, y, radius, radius));
    append_viewport(command(transform, colour, static_cast<std::uint32_t>(viewport_vertices_.size()), 6 * kRingSegments,
                            DrawMode::Circle, width, outline_width, 0.0f, 2 * kRingSegments, true),
                    {});
}

void CustomDraw::push_marker(float x, float y, std::uint32_t width, std::uint32_t outline_width, std::uint32_t colour) {
    // The span may refer to this local because append_viewport() copies the vertex before
    // returning.
    const base::Vec2 point{x, y};
    append_viewport(command(pixel_transform(), colour, static_cast<std::uint32_t>(viewport_vertices_.size()), 1,
                            DrawMode::Discs, width, outline_width, 0.0f, 2, true),
                    std::span(&point, 1));
}

void CustomDraw::push_screen_rect(std::span<const base::Vec2> vertices, std::uint32_t width,
                                  std::uint32_t outline_width, std::uint32_t colour) {
    const auto n = static_cast<std::uint32_t>(vertices.size());
    append_viewport(command(pixel_transform(), colour, static_cast<std::uint32_t>(viewport_vertices_.size()), n,
                            DrawMode::Segments, width, outline_width, 0.0f, n, true),
                    vertices);
}

void CustomDraw::push_screen_shape(std::span<const base::Vec2> vertices, std::uint32_t width,
                                   std::uint32_t outline_width, std::uint32_t colour, bool closed, bool pixel_snap) {
    if (vertices.size() < 2) return;
    append_viewport(command(pixel_transform(), colour, static_cast<std::uint32_t>(viewport_vertices_.size()),
                            static_cast<std::uint32_t>(vertices.size()), closed ? DrawMode::Loop : DrawMode::Strip,
                            width, outline_width, 0.0f, polyline_triangles(vertices.size(), closed), pixel_snap),
                    vertices);
}

void CustomDraw::push_gizmo_ring(float x, float y, float w, float h, std::uint32_t width, std::uint32_t outline_width,
                                 std::uint32_t colour) {
    const Mat4 transform = document::multiply(pixel_transform(), translate_scale(x, y, w, h));
    // Outlines the rectangle: the four corners of the unit square give four segments, hence 8
    // triangles.
    append_viewport(command(transform, colour, static_cast<std::uint32_t>(viewport_vertices_.size()), 4, DrawMode::Loop,
                            width, outline_width, 0.0f, 8, true),
                    kUnitSquare);
}

void CustomDraw::push_gizmo_handle(float x, float y, float w, float h, std::uint32_t colour) {
    const Mat4 transform = document::multiply(pixel_transform(), translate_scale(x, y, w, h));
    append_viewport(command(transform, colour, static_cast<std::uint32_t>(viewport_vertices_.size()), 4, DrawMode::Quad,
                            0, 0, 0.0f, 2, true),
                    kUnitSquare);
}

void CustomDraw::push_image(std::uint64_t texture, float x, float y, float w, float h, std::uint32_t colour) {
    // Needs no vertices in the other lists, as the matrix alone places the unit square on the
    // rectangle.
    image_entries.push_back(
        {.params = {.transform = document::multiply(pixel_transform(), translate_scale(x, y, w, h)), .color = colour},
         .texture = texture});
    image_changed = true;
}

}  // namespace tv::view
