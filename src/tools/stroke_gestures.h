#pragma once

// The stroke gesture recogniser: a free stroke drawn with a pencil is
// simplified at growing tolerances and offered, point by point resolved
// against the active object's edit mesh, to a list of gestures in a fixed
// order; the first gesture whose test accepts the stroke wins and its
// execute edits the mesh.
//
// Main thread only; the recogniser never changes the model.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/vec.h"
#include "document/model.h"
#include "editmesh/topology.h"
#include "view/viewport_state.h"

namespace tv::tools {

// One simplified stroke point resolved against the active object.
struct StrokePoint {
    std::optional<editmesh::VertexId> vertex;  // an edit-mesh vertex near the point
    std::optional<editmesh::FaceId> face;      // the edit-mesh face under the point
    base::Vec2 position;                       // viewport pixels
    bool on_target = false;                    // the view ray through the point hits the target
};

// What a gesture test and execute receive.
struct GestureStroke {
    std::vector<base::Vec2> raw_points;  // as drawn
    std::vector<StrokePoint> points;     // simplified at the tolerance being tried
    std::shared_ptr<const view::ViewCache> view;
    bool all_over_faces = false;
    bool any_over_face = false;
    bool all_on_target = false;
};

class Gesture {
public:
    virtual ~Gesture() = default;
    virtual std::string_view name() const = 0;
    // The same kind of gesture in its fresh state.
    virtual std::unique_ptr<Gesture> clone_box() const = 0;
    // Whether the stroke is this gesture; may keep what it found.
    virtual bool test(const document::Model& model, const GestureStroke& stroke) = 0;
    // Applies the edit; false when it could not.
    virtual bool execute(document::Model& model, const GestureStroke& stroke) = 0;
};

using GestureList = std::vector<std::unique_ptr<Gesture>>;

// The pick settings the search tries, in order: the radius within which a
// stroke point takes a vertex (pixels), and whether only boundary vertices
// count.
struct GestureSearchEntry {
    float pick_radius = 0;
    bool boundary_only = false;
};
inline constexpr std::array<GestureSearchEntry, 5> kGestureSearchTable = {{
    {50.0f, false},
    {150.0f, false},
    {400.0f, false},
    {100.0f, true},
    {400.0f, true},
}};

// Ramer-Douglas-Peucker: a subsequence of `points` keeping the first and
// the last point, every dropped point within `tolerance` of the kept
// polyline.
std::vector<base::Vec2> simplify_stroke(std::span<const base::Vec2> points, float tolerance);

// The stroke points of `simplified` as seen through `view` on the active
// object, with the flags of the stroke.
GestureStroke resolve_stroke(const document::Model& model, std::span<const base::Vec2> raw_points,
                             std::span<const base::Vec2> simplified, std::shared_ptr<const view::ViewCache> view,
                             const GestureSearchEntry& pick);

struct RecognisedGesture {
    std::unique_ptr<Gesture> gesture;  // a fresh clone that passed its test
    GestureStroke stroke;
};

struct RecogniserOptions {
    // Prints one line per gesture test: a debugging aid, off by default.
    bool trace = false;
};

// The first gesture of `gestures` that accepts the stroke, at the finest
// simplification and smallest pick radius that any gesture accepts; none
// when no gesture does. `gestures` is not changed.
std::optional<RecognisedGesture> recognise_gesture(const document::Model& model, std::span<const base::Vec2> raw_points,
                                                   const GestureList& gestures,
                                                   std::shared_ptr<const view::ViewCache> view,
                                                   const RecogniserOptions& options = {});

// Runs the winner's execute on the active object; when it fails, the edit
// mesh is put back exactly as it was, so a gesture that stops part-way
// leaves no partial faces or stray vertices.
bool execute_gesture(document::Model& model, Gesture& gesture, const GestureStroke& stroke);

}  // namespace tv::tools
