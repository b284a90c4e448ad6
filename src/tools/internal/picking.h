#pragma once

// What lies under or near the pointer: the surface point a tool works on,
// and the face, vertex or edge of an object's edit mesh near a screen
// position, read from the view's pick data (view/view_pick_data.h).
//
// Screen positions are viewport pixels (x right, y down); 3D positions are
// in object space. Every query answers none for missing data, ids out of
// range and rays that miss; none of them changes the view or the object.
// Objects are named by their index in the model. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/vec.h"
#include "document/model.h"
#include "editmesh/topology.h"
#include "view/viewport_state.h"

namespace tv::tools {

struct ToolContext;

struct SurfaceHit {
    base::Vec3 point;
    base::Vec3 normal;
};

// The surface modes of pick_surface_point: 1 the flat UV plane (z = 0), 0
// the edit mesh's surface, 2 and above the target first, then the edit
// mesh (none without a target).
std::optional<SurfaceHit> pick_surface_point(const document::Object& object, std::uint8_t mode, base::Vec3 origin,
                                             base::Vec3 direction);

// The nearest hit of the ray on the object's target, over its pieces
// (either facing); none without a target or when the ray misses.
std::optional<SurfaceHit> cast_target(const document::Object& object, base::Vec3 origin, base::Vec3 direction);

// The surface point under the press (the context's start pointer), in the
// view's own mode.
std::optional<base::Vec3> cast_surface_at_press(const ToolContext& context, const document::Object& object);

// The point under the press or the pointer: the surface in views of a
// nonzero kind; in the unwrap 3D view (kind 0) the context's plane mapping
// when it has one.
std::optional<base::Vec3> pick_surface_at_press(const ToolContext& context, const document::Object& object);
std::optional<base::Vec3> pick_surface_at_pointer(const ToolContext& context, const document::Object& object);

// How far the pointer dragged the surface point under the press, on the
// camera-facing plane through that point.
std::optional<base::Vec3> surface_drag_vector(const ToolContext& context, const document::Object& object);

// The world length one pixel of the view covers at `point` (at its depth
// for a perspective camera); 0 for an empty view or a point behind the
// camera.
float world_pixel_length(const view::ViewKey& key, base::Vec3 point);

// The world length the brush radius covers at the surface under the press;
// 0 when nothing is hit.
float brush_world_radius(const ToolContext& context, const document::Object& object);

// The face of object `object` under one pixel.
std::optional<editmesh::FaceId> raycast_object_under_pointer(const view::ViewCache& view,
                                                             const document::Model& model, std::uint64_t object,
                                                             float px, float py);

// The face under the pixel, else the first one met on square rings of
// pick-buffer positions around it within `radius`.
std::optional<editmesh::FaceId> pick_face_near_pointer(const view::ViewCache& view, const document::Model& model,
                                                       std::uint64_t object, float px, float py, float radius);

// The vertex nearest the pointer within the view's vertex pick radius.
std::optional<editmesh::VertexId> pick_vertex_near_pointer(const view::ViewCache& view, const document::Model& model,
                                                           std::uint64_t object, float px, float py);

// The half-edge of the face near the pointer whose edge comes nearest on
// the screen, closer than `radius`; the first in loop order on a tie.
std::optional<editmesh::HalfEdgeId> pick_nearest_edge(const view::ViewCache& view, const document::Model& model,
                                                      std::uint64_t object, float px, float py, float radius);

// Tail and head of half-edge h in pixels (UV corners in the UV view);
// none for ids out of range, NaN pixels where the projection degenerates.
std::optional<std::pair<base::Vec2, base::Vec2>> project_edge_to_screen(const view::ViewCache& view,
                                                                        const document::Object& object,
                                                                        editmesh::HalfEdgeId h);

// The index of the screen point nearest (px, py). Rings of grid cells are
// searched outwards until no unvisited cell can hold a nearer point than
// the one kept.
std::optional<std::uint64_t> nearest_screen_point(const view::ScreenPointGrid& grid,
                                                  std::span<const base::Vec2> points, float px, float py);

// The distance from p to the segment a-b (a point segment: to a).
float distance_to_segment(base::Vec2 p, base::Vec2 a, base::Vec2 b);

}  // namespace tv::tools
