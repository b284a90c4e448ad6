#pragma once

// The pick data of a view: what turns a screen position into an element of
// the edited meshes. A view of the retopology stage and the UV views get
// screen pick data (projected vertices and build points, indexed by a
// 32 x 32 grid, and a face-id buffer a quarter of the viewport in each
// direction, filled without depth test); the other views (the unwrap 3D
// view, the bake views) get the triangle hierarchies of the edited objects
// to cast rays at.
//
// Built once per view (view_cache() in viewport_state.h) and never changed
// afterwards; the tool queries (tools/internal/picking.h) read it. Objects are named
// by their index in the model the data was built from.

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "base/mat4.h"
#include "base/vec.h"
#include "document/model.h"
#include "editmesh/triangulated_mesh.h"

namespace tv::view {

struct ViewKey;

// A pickable element of an object's edit mesh.
struct PickElement {
    enum class Kind : std::uint32_t { HalfEdge = 0, Vertex = 1, BuildPoint = 2 };
    Kind kind = Kind::HalfEdge;
    std::uint32_t id = 0;            // half-edge (its head vertex or UV corner) or vertex id
    std::uint64_t build_point = 0;   // index into the edit mesh's build points
    std::uint64_t object = 0;        // index of the object in the model
    friend bool operator==(const PickElement&, const PickElement&) = default;
};

// A uniform grid of point indices over a point list.
struct ScreenPointGrid {
    static constexpr std::uint64_t kResolution = 32;

    std::vector<std::vector<std::uint64_t>> cells;  // row-major, resolution x resolution
    std::uint64_t resolution = kResolution;
    std::uint64_t point_count = 0;
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();

    // Bounds widened by one pixel on each side; every point in the cell it
    // falls into, in index order. Without points the bounds stay infinite.
    static ScreenPointGrid build(std::span<const base::Vec2> points);

    // The cell column (or row) of a coordinate, clamped into the grid.
    std::uint64_t column_of(float x) const;
    std::uint64_t row_of(float y) const;

    // Calls visit(point index) for every point in the cells at Chebyshev
    // distance `ring` from cell (column, row): rows top to bottom, each
    // row's ring cells left to right; cells outside the grid are skipped.
    template <class Visit>
    void for_each_in_ring(std::uint64_t column, std::uint64_t row, std::uint64_t ring, const Visit& visit) const;

    // How far from a position in cell (column, row) every point lies that
    // is outside the rings 0 .. `ring` around that cell.
    float ring_clearance(std::uint64_t ring) const;
};

template <class Visit>
void ScreenPointGrid::for_each_in_ring(std::uint64_t column, std::uint64_t row, std::uint64_t ring,
                                       const Visit& visit) const {
    const auto n = static_cast<std::int64_t>(resolution);
    const auto k = static_cast<std::int64_t>(ring), c0 = static_cast<std::int64_t>(column);
    const auto r0 = static_cast<std::int64_t>(row);
    for (std::int64_t r = r0 - k; r <= r0 + k; ++r) {
        if (r < 0 || r >= n) continue;
        const bool whole_row = r == r0 - k || r == r0 + k;
        const std::int64_t step = whole_row ? 1 : 2 * k;
        for (std::int64_t c = c0 - k; c <= c0 + k; c += step) {
            if (c < 0 || c >= n) continue;
            for (const std::uint64_t i : cells[static_cast<std::size_t>(r * n + c)]) visit(i);
        }
    }
}

struct PixelRecord {
    static constexpr std::uint64_t kNoObject = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t object = kNoObject;
    std::uint32_t face = 0;
    friend bool operator==(const PixelRecord&, const PixelRecord&) = default;
};

struct ScreenPickData {
    static constexpr float kPixelScale = 0.25f;

    std::vector<PickElement> entries;  // entry i says what screen point i is
    std::vector<base::Vec2> points;    // viewport pixels
    ScreenPointGrid grid;
    std::vector<PixelRecord> pixels;  // row-major pick buffer
    std::uint32_t pixel_width = 1;
    std::uint32_t pixel_height = 1;
    float pixel_scale = kPixelScale;

    const PixelRecord* pixel(std::int64_t x, std::int64_t y) const;
};

struct ObjectBvh {
    std::shared_ptr<const editmesh::TriangulatedMesh> triangles;
    std::uint64_t object = 0;
};

struct RayPickData {
    std::vector<ObjectBvh> objects;
};

// The view's content kind (a viewport's stage byte) decides the form.
enum class PickClass : std::uint8_t { Screen3D, ScreenUv, Ray };
PickClass pick_class_of(std::uint8_t content_kind);

struct ViewPickData {
    std::variant<ScreenPickData, RayPickData> source;
    base::Mat4 view_projection = base::kIdentity4;

    const ScreenPickData* screen() const { return std::get_if<ScreenPickData>(&source); }
    const RayPickData* rays() const { return std::get_if<RayPickData>(&source); }
};

// Builds the pick data of `model` as seen through `key` (camera, size,
// content kind and depth offset). Never fails: empty inputs give empty
// lists. Projection and occlusion of vertices run in parallel on large
// meshes with the same result as serially.
ViewPickData build_view_pick_data(const document::Model& model, const ViewKey& key);

}  // namespace tv::view
