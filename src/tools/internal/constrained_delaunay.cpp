// This is the only file of the tools that includes CGAL.

#include "tools/internal/constrained_delaunay.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <limits>

namespace tv::tools::internal {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
// Index of a vertex that stands for no input point, such as the triangulation's infinite vertex.
constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

struct VertexInfo {
    std::uint32_t index = kNoIndex;
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Crossing constraints throw instead of being split at a computed point: a
// loop whose projection crosses itself cannot be filled.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::No_constraint_intersection_tag>;
using VertexHandle = Cdt::Vertex_handle;

// Every point's vertex: one bulk (spatially sorted) insertion, then the
// points that landed on an earlier one find its vertex.
std::vector<VertexHandle> insert_points(Cdt& cdt, std::span<const base::Vec2> points) {
    std::vector<std::pair<Point, VertexInfo>> items;
    items.reserve(points.size());
    // Each point carries its input index, because the bulk insertion reorders points and the faces
    // must be reported in the caller's numbering.
    for (std::uint32_t i = 0; i < points.size(); ++i) items.push_back({Point(points[i].x, points[i].y), {i}});
    cdt.insert(items.begin(), items.end());

    std::vector<VertexHandle> handles(points.size());
    std::vector<bool> found(points.size(), false);
    for (const VertexHandle v : cdt.finite_vertex_handles()) {
        // Coinciding points share one vertex, which holds just one of their indices; the others
        // stay unfound here.
        handles[v->info().index] = v;
        found[v->info().index] = true;
    }
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        // Inserting a point at an occupied position returns the vertex already there. If points 0
        // and 2 coincide, both handles end up equal, and the faces name only one of the two
        // indices.
        if (!found[i]) handles[i] = cdt.insert(items[i].first);
    }
    return handles;
}

}  // namespace

// The faces cover the convex hull of the points, not just the area inside the constraints, so a
// caller filling a loop must drop the outer ones. Points that all lie on one line give an empty
// list, while nullopt means bad input or crossing constraints.
std::optional<std::vector<std::array<std::uint32_t, 3>>> constrained_delaunay(
    std::span<const base::Vec2> points, std::span<const std::pair<std::uint32_t, std::uint32_t>> constraints) {
    for (const base::Vec2& p : points) {
        // The geometric predicates need finite coordinates, so this check comes before any
        // insertion.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    }
    for (const auto& [a, b] : constraints) {
        if (a >= points.size() || b >= points.size()) return std::nullopt;
    }
    Cdt cdt;
    const std::vector<VertexHandle> handles = insert_points(cdt, points);
    try {
        for (const auto& [a, b] : constraints) {
            // A constraint between coinciding points has no length and is skipped.
            if (handles[a] != handles[b]) cdt.insert_constraint(handles[a], handles[b]);
        }
    } catch (const Cdt::Intersection_of_constraints_exception&) {
        // The triangulation is only partly constrained at this point, so no faces are taken from
        // it.
        return std::nullopt;
    }
    std::vector<std::array<std::uint32_t, 3>> faces;
    faces.reserve(cdt.number_of_faces());
    // Finite faces leave out those joined to the infinite vertex, so kNoIndex never reaches the
    // result.
    for (const auto f : cdt.finite_face_handles()) {
        faces.push_back({f->vertex(0)->info().index, f->vertex(1)->info().index, f->vertex(2)->info().index});
    }
    return faces;
}

}  // namespace tv::tools::internal
