#include "tools/poly_fill.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/update/camera_math.h"
#include "target/raycast.h"
#include "tools/internal/poly_fill_constructions.h"

namespace tv::tools {

using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::PreviewPatch;
using editmesh::Vec3;
using editmesh::VertexId;

bool uses_control_vertices(PolyFillMode mode) {
    return mode == PolyFillMode::Grid || mode == PolyFillMode::TriangleStrip;
}

namespace {

// The sum of the positions the loop's vertices have, over the loop's length.
Vec3 fan_centre(const Mesh& mesh, std::span<const VertexId> loop) {
    Vec3 sum{};
    for (const VertexId v : loop) {
        if (v < mesh.vdata.positions.size()) sum = sum + mesh.vdata.positions[v];
    }
    return sum * (1.0f / static_cast<float>(loop.size()));
}

std::optional<PreviewPatch> fill(const Mesh& mesh, PolyFillMode mode, HalfEdgeId start, VertexId second) {
    const auto loop = editmesh::walk_boundary_loop(mesh.topology, start);
    if (!loop) return std::nullopt;
    switch (mode) {
        case PolyFillMode::TriangleFan: return internal::poly_fill_fan(*loop, fan_centre(mesh, *loop));
        case PolyFillMode::TriangleStrip: return internal::poly_fill_strip(*loop);
        case PolyFillMode::Ngon: return internal::poly_fill_ngon(*loop);
        default: break;
    }
    const auto positions = editmesh::boundary_loop_positions(mesh, start);
    if (!positions) return std::nullopt;
    switch (mode) {
        case PolyFillMode::Grid: {
            const auto at = std::ranges::find(*loop, second);
            if (at == loop->end()) return std::nullopt;
            return internal::poly_fill_grid(*loop, *positions, static_cast<std::size_t>(at - loop->begin()));
        }
        case PolyFillMode::MaxArea: return internal::poly_fill_triangulate(*loop, *positions);
        default: return internal::poly_fill_tesselated(*loop, *positions);
    }
}

}  // namespace

std::optional<PolyFillTopologyState> PolyFillTopologyState::generate(const Mesh& mesh, PolyFillMode mode,
                                                                     std::array<VertexId, 2> control_vertices) {
    auto [a, b] = control_vertices;
    if (!mesh.topology.is_vertex(a)) return std::nullopt;
    const HalfEdgeId start = mesh.topology.vcon[a];
    if (start == editmesh::kNone) return std::nullopt;
    if (b == a) {
        if (!mesh.topology.is_halfedge(start)) return std::nullopt;
        b = mesh.topology.hcon[start].vertex;
    }
    fmt::print("Generating PolyFillTopologyState with control vertices Vertex({}) and Vertex({})\n", a, b);
    auto patch = fill(mesh, mode, start, b);
    if (!patch) return std::nullopt;
    return PolyFillTopologyState{std::move(*patch), {a, b}, mesh.revision()};
}

PolyFillTopologyState PolyFillTopologyState::build_preview(const document::Object& object,
                                                           const view::ViewKey& view) const {
    if (!object.target || !patch.vertices) return *this;
    const auto width = static_cast<std::int32_t>(view.width);
    const auto height = static_cast<std::int32_t>(view.height);
    const document::Mat4 view_projection = document::view_projection(view.camera, width, height);
    std::vector<editmesh::PatchVertex> vertices = *patch.vertices;
    for (editmesh::PatchVertex& vertex : vertices) {
        auto* added = std::get_if<editmesh::NewVertex>(&vertex);
        if (!added) continue;
        const auto pixel = document::project_to_pixel(added->position, width, height, view_projection);
        if (std::isnan(pixel.x) || std::isnan(pixel.y)) continue;
        const Vec3 origin = document::ray_origin(view.camera, width, height, pixel.x, pixel.y);
        const Vec3 direction = document::ray_direction(view.camera, width, height, pixel.x, pixel.y);
        const target::TargetRayHit hit = target::raycast(object.target->data, origin, direction);
        if (hit.hit == 1) added->position = hit.point;
    }
    PolyFillTopologyState moved = *this;
    moved.patch.vertices = std::make_shared<const std::vector<editmesh::PatchVertex>>(std::move(vertices));
    return moved;
}

}  // namespace tv::tools
