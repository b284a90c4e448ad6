#pragma once

// The element kinds the element edit tool selects (vertices, edges, faces,
// UV islands and UV vertices of an object's edit mesh) behind one small
// interface, and the one-object selection step that runs a selection
// operation through it.
//
// Selection storage per kind: vertex flag bit 0, edge flag bit 3 (the ring,
// seam and sharp bits stay untouched), face flag bit 0, the island's
// selection byte, and bit 0 of every corner of a UV vertex. Ids out of
// range are skipped; no operation reports a message. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/small_vector.h"
#include "base/vec.h"
#include "document/model.h"
#include "tools/tool_context.h"
#include "view/custom_draw.h"

namespace tv::tools {

// The half-edges of the edge loop through s's edge (straight through
// vertices of four edges): walked forward to its end, or once around, then
// listed walking back from there. None when the walk does not end.
std::optional<std::vector<editmesh::HalfEdgeId>> edge_loop_halfedges(const editmesh::Mesh& mesh,
                                                                     editmesh::HalfEdgeId s);

// The half-edges of the quad ring through s (across faces of four sides),
// listed the same way.
std::vector<editmesh::HalfEdgeId> quad_ring_halfedges(const editmesh::Mesh& mesh, editmesh::HalfEdgeId s);

enum class ElementKind : std::uint8_t { Vertex = 0, Edge = 1, Face = 2, Island = 3, UvVertex = 4 };

// How a press selects, the kind's selection mode of the tool settings.
enum class SelectionOp : std::uint8_t {
    Single = 0,
    Brush = 1,
    Lasso = 2,
    Connected = 3,
    Loop = 4,
    Ring = 5,
    Idle = 255,
};

using Element = std::uint32_t;

// Every neighbour is listed, however many there are (a flood must reach
// elements whose only link is a vertex of high valence or a long face);
// this many fit without allocating.
inline constexpr std::size_t kInlineNeighbours = 32;
using Neighbours = base::SmallVector<Element, kInlineNeighbours>;

class SelectionKind {
public:
    virtual ~SelectionKind() = default;

    virtual std::size_t count(const document::Object& object) const = 0;
    // Writes the flag and raises the object's change marks (also for ids
    // out of range, which are skipped).
    virtual void set_selected(document::Object& object, Element element, bool selected) const = 0;
    virtual bool is_selected(const document::Object& object, Element element) const = 0;
    // The element under or near the pointer of `context`.
    virtual std::optional<Element> hover(const document::Model& model, std::uint64_t object,
                                         const ToolContext& context) const = 0;
    virtual std::optional<Neighbours> neighbours(const document::Object& object, Element element) const = 0;
    // `viewport_kind` 1 is the flat UV view for kinds that have UV positions.
    virtual std::optional<base::Vec3> position(const document::Object& object, Element element,
                                               std::uint8_t viewport_kind) const = 0;
    // The loop (`loop`) or ring through the element nearest the pointer, in
    // no particular order, each element once.
    virtual std::optional<std::vector<Element>> walk(const document::Model& model, std::uint64_t object,
                                                     const ToolContext& context, bool loop) const = 0;
    virtual void draw_hover(const document::Object& object, Element element, view::CustomDraw& draw,
                            std::uint32_t colour) const = 0;
};

// Every byte array of an object's edit mesh that holds a selection (the
// flag bytes of vertices, edges, faces and corners, the islands' bytes),
// copied before and after a selection step to tell whether it changed
// anything.
struct SelectionBytes {
    std::vector<std::uint8_t> vertices, edges, faces, islands, corners;
};

SelectionBytes selection_bytes(const document::Object& object);

// The flag bytes are equal, and so are the islands' selections: the update
// pass sizes the island array to the island count it derives, new islands
// unselected, so a missing island byte reads as 0.
bool same_selection(const SelectionBytes& a, const SelectionBytes& b);

// `uv_flag` 1: UV vertices stand at their UV coordinates.
std::unique_ptr<SelectionKind> make_selection_kind(ElementKind kind, std::uint8_t uv_flag);

// What a selection step reads and keeps across the events of one press.
struct SelectionPress {
    SelectionOp op = SelectionOp::Idle;
    std::vector<base::Vec2> lasso;                     // pixels
    std::vector<std::vector<std::uint8_t>> visited;    // per object of the set, for Connected
};

struct SelectionStepResult {
    bool selected = false;  // Single and Connected: the hovered element was found
    std::optional<Element> element;
};

// Runs press.op on object `object` (index `set_index` in the editing set).
SelectionStepResult apply_selection_op(const SelectionKind& kind, SelectionPress& press, document::Model& model,
                                       std::uint64_t object, std::size_t set_index, const ToolContext& context);

// Lasso points closer than this to the last one are not added.
inline constexpr float kLassoPointSpacing = 10.0f;

// Appends `p` unless it lies closer than kLassoPointSpacing to the last
// point.
void append_lasso_point(std::vector<base::Vec2>& lasso, base::Vec2 p);

// Even-odd crossing rule; a polygon of fewer than 3 points holds nothing.
bool point_in_lasso(std::span<const base::Vec2> lasso, base::Vec2 p);

// The triangle fan of the points in the colour with every channel halved,
// then the closed outline in the colour; one or two points: the outline.
void draw_filled_polygon(view::CustomDraw& draw, std::span<const base::Vec3> points, std::uint32_t colour);

}  // namespace tv::tools
