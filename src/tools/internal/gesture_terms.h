#pragma once

// Pieces every stroke gesture shares (build_gestures*.cpp,
// marking_gestures.cpp): small vector maths on pixels, the active object,
// open vertices and edges, the stroke shape tests, and placing corners on
// the target under stroke points.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "document/model.h"
#include "document/update/camera_math.h"
#include "editmesh/topology.h"
#include "tools/internal/stroke_geometry.h"
#include "tools/stroke_gestures.h"
#include "view/viewport_state.h"

namespace tv::tools::gesture_terms {

using base::Vec2;
using editmesh::VertexId;

// Strokes whose ends lie closer than this (pixels) are closed.
inline constexpr float kClosedStroke = 80.0f;

using stroke_geometry::cross;
using stroke_geometry::dot;
using stroke_geometry::length;
using stroke_geometry::segments_cross_strictly;
using stroke_geometry::unit;


// On a boundary: no outgoing half-edge, or a stored one without face.
bool is_open_vertex(const editmesh::Topology& topology, VertexId v);
// A face on at most one side.
bool edge_is_open(const editmesh::Topology& topology, editmesh::EdgeId e);

// No counted pair, or more than 80 % of the counted pairs head the way of
// the whole stroke.
bool stroke_is_straight(std::span<const StrokePoint> points);

// Segments a-b and c-d cross (touching ends included); the crossing point.
std::optional<Vec2> segments_crossing(Vec2 a, Vec2 b, Vec2 c, Vec2 d);

document::ViewportView viewport_view_of(const view::ViewCache& view);
// Where an object-space point lies on the screen; none without pick data,
// NaN pixels where the projection degenerates.
std::optional<Vec2> point_screen_position(const view::ViewCache& view, base::Vec3 point);

// The point's vertex, or a new vertex on the target under it.
std::optional<VertexId> corner_vertex(document::Object& object, const view::ViewCache& view, const StrokePoint& p);

// A new vertex on the target under the pixel; none when the ray misses.
std::optional<VertexId> vertex_on_target(document::Object& object, const view::ViewCache& view, Vec2 pixel);

// The face over the corners, facing the view's camera.
bool add_face_facing_view(document::Object& object, const view::ViewCache& view, std::span<const VertexId> corners);

}  // namespace tv::tools::gesture_terms
