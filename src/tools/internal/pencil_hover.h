#pragma once

// What lies under the Pencil's pointer while it is idle, and its drawing:
// a vertex, an edge (told apart by what borders it: faces on both sides, a
// predicted polygon of the fill prediction, a border the prediction left
// unfilled, or nothing), a face, a predicted polygon, or the bare target.

#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "document/model.h"
#include "editmesh/mesh.h"
#include "view/custom_draw.h"
#include "view/viewport_state.h"

namespace tv::tools {

enum class PencilHoverKind : std::uint8_t {
    Vertex = 0,
    Face = 1,
    InteriorEdge = 2,          // faces on both sides
    PredictionEdgeAway = 3,    // borders a predicted polygon; pointer not on its side
    PredictionEdgeToward = 4,  // borders a predicted polygon; pointer on its side
    UnfilledEdge = 5,          // a border the prediction reports it could not fill
    BoundaryEdge = 6,          // any other boundary edge
    PredictedPolygon = 7,
    Target = 8,                // no edit-mesh element, the target surface
    Nothing = 255,
};

struct PencilHover {
    PencilHoverKind kind = PencilHoverKind::Nothing;
    // Vertex, face or half-edge id by kind; for a predicted polygon its
    // picking id (the prediction's first face id plus the polygon's index).
    std::uint32_t id = 0;
    // The patch of the predicted polygon concerned (kinds 3, 4 and 7), when
    // it can be accepted.
    std::optional<std::uint8_t> patch;
};

// A polygon of the object's ready fill prediction under a pixel.
struct PredictedPolygonHit {
    std::uint32_t index = 0;  // preview face
    std::uint16_t patch = 0;
};
std::optional<PredictedPolygonHit> predicted_polygon_under(const document::Object& object,
                                                           const view::ViewCache& view, base::Vec2 pixel);

PencilHover pencil_hover_target(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                                base::Vec2 pixel);

// On which side of the boundary half-edge h's edge the pointer lies, as
// seen against the existing face beside it and the predicted polygon
// `polygon` (a preview face index) across it: 1 the polygon's side, 0 the
// face's side, 2 undecided (no face, a degenerate projection, or both on
// one side).
std::uint8_t predicted_side_of_edge(const view::ViewCache& view, const document::Object& object,
                                    editmesh::HalfEdgeId h, std::uint32_t polygon, base::Vec2 pixel);

// One line over the edge of half-edge h; false when an id is out of range.
bool draw_edge_line(view::CustomDraw& draw, const document::Object& object, editmesh::HalfEdgeId h,
                    std::uint32_t colour);

// The Pencil's hover colour in a view of this kind: its accent, darkened a
// quarter, three quarters opaque.
std::uint32_t pencil_hover_colour(std::uint8_t viewport_kind);

}  // namespace tv::tools
