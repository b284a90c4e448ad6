#pragma once

// The edit-mesh queries the build and edit tools share, on top of picking.h:
// the element under the pointer (a vertex, a half-edge head or a build
// point), the boundary vertex or edge near it, where elements lie on the
// screen, size, coverage and convexity of a candidate polygon on the
// screen, the target under the pointer, two tests on stroke polylines, the
// clamped projection of tool previews, the square marker and the UV edge
// list of the renderer.
//
// Positions are viewport pixels (x right, y down). Objects are named by
// their index in the model. None of these changes the mesh or the view.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/small_vector.h"
#include "base/vec.h"
#include "document/model.h"
#include "editmesh/mesh.h"
#include "view/custom_draw.h"
#include "view/viewport_state.h"

namespace tv::tools {

using view::PickElement;

// The element whose screen point is nearest (x, y), within the view's
// vertex pick radius; build points included.
std::optional<PickElement> pick_editmesh_hit(const view::ViewCache& view, const document::Model& model,
                                             std::uint64_t object, float x, float y);

// The vertex (not a build point) of the object nearest (x, y), when it lies
// within `radius`.
std::optional<editmesh::VertexId> vertex_near_pointer_within(const view::ViewCache& view, const document::Model& model,
                                                             std::uint64_t object, float x, float y, float radius);
// Whether a vertex (not a build point) of the object lies within `radius`.
bool vertex_within_radius(const view::ViewCache& view, const document::Model& model, std::uint64_t object, float x,
                          float y, float radius);

// The boundary vertex among the ten nearest screen points within `radius`.
std::optional<editmesh::VertexId> nearest_boundary_vertex(const view::ViewCache& view, const document::Model& model,
                                                          std::uint64_t object, float x, float y, float radius);

// The boundary half-edge (without face) of the nearest boundary edge of the
// face near the pointer, or, when that face has none within `radius`, of
// its neighbours.
std::optional<editmesh::HalfEdgeId> nearest_boundary_edge(const view::ViewCache& view, const document::Model& model,
                                                          std::uint64_t object, float x, float y, float radius);

// Up to k screen point indices, nearest first (a stable sort on distance),
// from the rings of cells around (x, y) until k points were collected.
base::SmallVector<std::uint64_t, 16> nearest_screen_points(const view::ScreenPointGrid& grid,
                                                           std::span<const base::Vec2> points, float x, float y,
                                                           std::size_t k);

// Tail and head of half-edge h: UV corners (z = 0) or vertex positions.
std::optional<std::pair<base::Vec3, base::Vec3>> edge_endpoints(bool uv, const document::Object& object,
                                                                editmesh::HalfEdgeId h);

// Where an element or a vertex lies on the screen; NaN pixels where the
// projection degenerates, none for other objects and ids out of range.
std::optional<base::Vec2> element_screen_position(const view::ViewCache& view, const document::Object& object,
                                                  std::uint64_t object_index, const PickElement& element);
std::optional<base::Vec2> vertex_screen_position(const view::ViewCache& view, const document::Object& object,
                                                 editmesh::VertexId v);

// The position of an element of this object (a UV corner, z = 0, in the UV
// view); none for other objects and ids out of range.
std::optional<base::Vec3> element_position(const view::ViewCache& view, const document::Object& object,
                                           std::uint64_t object_index, const PickElement& element);

// The screen area of the polygon through the corners of this object.
float polygon_screen_area(const view::ViewCache& view, const document::Object& object, std::uint64_t object_index,
                          std::span<const PickElement> corners);
// The share of the polygon's screen pixels whose pick-buffer cell names
// this object, in [0, 1].
float polygon_owned_fraction(const view::ViewCache& view, const document::Object& object, std::uint64_t object_index,
                             std::span<const PickElement> corners);
// Whether the polygon turns both ways on the screen (straight corners do
// not count).
bool polygon_is_concave(const view::ViewCache& view, const document::Object& object, std::uint64_t object_index,
                        std::span<const PickElement> corners);

// The first point of the object's target along the ray.
std::optional<base::Vec3> raycast_target(const document::Object& object, base::Vec3 origin, base::Vec3 direction);

// The target point under (x, y).
std::optional<base::Vec3> raycast_target_at_pointer(const view::ViewCache& view, const document::Object& object,
                                                    float x, float y);

// Whether two non-adjacent segments of the polyline cross.
bool stroke_self_intersects(std::span<const base::Vec2> points);
// Whether no interior point lies within 0.8 degrees of the line through
// its neighbours (either way round).
bool stroke_has_no_straight_joint(std::span<const base::Vec2> points);

// The pixel of a point, clamped into the viewport; NaN when it cannot be
// projected.
base::Vec2 project_point_clamped(const document::Camera& camera, std::uint32_t width, std::uint32_t height,
                                 base::Vec3 point);

// The outline of a square centred on (x, y), 15 x 15 pixels unless `half`
// says otherwise.
void draw_square_marker(view::CustomDraw& draw, std::uint32_t colour, float x, float y, float half = 7.5f);

// Per edge, in id order, the UV segments as (prev(h), h) pairs of
// half-edges: two ids for an edge, four for a seam (both sides).
std::vector<std::uint32_t> uv_edge_segments(const editmesh::Mesh& mesh, bool skip_hidden);

}  // namespace tv::tools
