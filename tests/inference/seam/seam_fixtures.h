#pragma once

// Small meshes for the seam inference tests and their seam graphs.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "inference/seam/seam_charts.h"
#include "inference/seam/seam_graph.h"
#include "inference/seam/seam_pieces.h"

namespace tv::inference::seam::fixtures {

inline editmesh::Mesh polygon_soup(std::initializer_list<base::Vec3> points,
                                   std::initializer_list<std::vector<editmesh::VertexId>> faces) {
    editmesh::Mesh mesh;
    for (const base::Vec3& p : points) mesh.add_vertex(p);
    for (const auto& face : faces) EXPECT_TRUE(mesh.add_face(face).has_value());
    return mesh;
}

// A unit cube of six quads, outward facing.
inline editmesh::Mesh cube() {
    return polygon_soup({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                        {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
}

// A unit cube whose faces are split into n x n quads each, outward facing;
// the sides listed in `open_sides` (axis * 2 + 1 for the far side along
// the axis, axis * 2 for the near one) left out.
inline editmesh::Mesh subdivided_cube(std::uint32_t n, std::initializer_list<std::uint32_t> open_sides = {}) {
    editmesh::Mesh mesh;
    const std::uint32_t side = n + 1;
    std::vector<editmesh::VertexId> ids(side * side * side, editmesh::VertexId(-1));
    auto id = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        editmesh::VertexId& slot = ids[(x * side + y) * side + z];
        if (slot == editmesh::VertexId(-1))
            slot = mesh.add_vertex({static_cast<float>(x) / n, static_cast<float>(y) / n, static_cast<float>(z) / n});
        return slot;
    };
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        for (const std::uint32_t level : {0u, n}) {
            const std::uint32_t side_id = axis * 2 + (level == n ? 1u : 0u);
            if (std::find(open_sides.begin(), open_sides.end(), side_id) != open_sides.end()) continue;
            // With u and v the next two axes in cyclic order, u x v points
            // along +axis: the far face keeps the corner order, the near
            // one reverses it.
            for (std::uint32_t i = 0; i < n; ++i) {
                for (std::uint32_t j = 0; j < n; ++j) {
                    std::vector<editmesh::VertexId> quad;
                    for (const auto& [du, dv] : {std::pair(0u, 0u), {1u, 0u}, {1u, 1u}, {0u, 1u}}) {
                        std::uint32_t p[3];
                        p[axis] = level;
                        p[(axis + 1) % 3] = i + du;
                        p[(axis + 2) % 3] = j + dv;
                        quad.push_back(id(p[0], p[1], p[2]));
                    }
                    if (level == 0) std::reverse(quad.begin(), quad.end());
                    EXPECT_TRUE(mesh.add_face(quad).has_value());
                }
            }
        }
    }
    return mesh;
}

// The subdivided cube with every vertex pushed onto the unit sphere: no
// crease, so the cone charts leave slivers between them.
inline editmesh::Mesh sphere(std::uint32_t n) {
    editmesh::Mesh mesh = subdivided_cube(n);
    for (base::Vec3& p : mesh.vdata.positions) {
        const base::Vec3 q{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f};
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        p = {q.x / length, q.y / length, q.z / length};
    }
    return mesh;
}

// A sheet of n x n quads over the unit square, folded along x = 0.5 by
// `fold_degrees` (0: flat); no vertex off its plane or planes.
inline editmesh::Mesh folded_sheet(std::uint32_t n, double fold_degrees) {
    editmesh::Mesh mesh;
    const double turn = fold_degrees * std::numbers::pi / 180.0;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            const double x = static_cast<double>(i) / n, y = static_cast<double>(j) / n;
            const double past = std::max(x - 0.5, 0.0);
            const double along = std::min(x, 0.5) + past * std::cos(turn);
            mesh.add_vertex({static_cast<float>(along), static_cast<float>(y),
                             static_cast<float>(past * std::sin(turn))});
        }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = j * (n + 1) + i;
            EXPECT_TRUE(mesh.add_face({a, a + 1, a + n + 2, a + n + 1}).has_value());
        }
    }
    return mesh;
}

inline editmesh::Mesh single_quad() {
    return polygon_soup({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
}

// An open tube of `around` x `rows` quads; `capped` closes both ends with
// one polygon each.
inline editmesh::Mesh cylinder(std::uint32_t around, std::uint32_t rows, bool capped) {
    editmesh::Mesh mesh;
    for (std::uint32_t r = 0; r <= rows; ++r) {
        for (std::uint32_t i = 0; i < around; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / around;
            mesh.add_vertex(
                {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), static_cast<float>(r)});
        }
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t i = 0; i < around; ++i) {
            const std::uint32_t j = (i + 1) % around;
            EXPECT_TRUE(mesh.add_face({r * around + i, r * around + j, (r + 1) * around + j, (r + 1) * around + i})
                            .has_value());
        }
    }
    if (capped) {
        std::vector<editmesh::VertexId> bottom, top;
        for (std::uint32_t i = 0; i < around; ++i) {
            bottom.push_back(around - 1 - i);
            top.push_back(rows * around + i);
        }
        EXPECT_TRUE(mesh.add_face(bottom).has_value());
        EXPECT_TRUE(mesh.add_face(top).has_value());
    }
    return mesh;
}

// A corner of a CAD printer bed: a 300 square top (z = 0) and a side wall
// 10 deep, joined along y = 300 by a bevel 0.002 wide, each side two
// triangles; the bevel's are flat for their size, as CAD exports leave
// such strips. Vertices: top 0-3, bevel's lower edge 4-5, wall foot 6-7.
inline editmesh::Mesh hair_thin_bevel() {
    const float y = 300.0014f, z = -0.0014f;
    return polygon_soup({{0, 0, 0}, {300, 0, 0}, {0, 300, 0}, {300, 300, 0}, {0, y, z}, {300, y, z}, {0, y, -10},
                         {300, y, -10}},
                        {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}, {4, 5, 7}, {4, 7, 6}});
}

// The one piece of a connected mesh, and its graph.
struct PieceGraph {
    SeamPiece piece;
    SeamGraph graph;
};

inline PieceGraph piece_graph(const editmesh::Mesh& mesh) {
    const std::atomic<bool> cancel{false};
    auto pieces = split_seam_pieces(mesh, cancel);
    EXPECT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->size(), 1u);
    PieceGraph result{std::move(pieces->front()), {}};
    auto graph = validate_seam_mesh(result.piece.mesh, cancel);
    EXPECT_TRUE(graph.has_value()) << (graph ? "" : graph.error().display());
    if (graph) result.graph = std::move(*graph);
    return result;
}

// The graph edge joining a and b.
inline std::size_t graph_edge(const SeamGraph& graph, std::uint32_t a, std::uint32_t b) {
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
        if (graph.edges[e] == std::pair(std::min(a, b), std::max(a, b))) return e;
    }
    ADD_FAILURE() << "no edge " << a << "-" << b;
    return 0;
}

// How many charts `cut` leaves.
inline std::uint32_t chart_count(const SeamMesh& mesh, const EdgeCut& cut) {
    const auto labels = chart_labels(mesh, cut);
    return labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
}

}  // namespace tv::inference::seam::fixtures
