#pragma once

// UV islands of small meshes for the unwrap tests and benchmarks: the mesh's
// islands as UvIslands::build gives them, and meshes with known flattenings
// (developable strips, cut-open cylinders, hemispheres).

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "editmesh/uv_islands.h"
#include "support/mesh_builders.h"

namespace tv::test_support {

// Every corner's UV becomes the (x, y) of its target vertex, so islands
// start with a planar projection.
inline void project_uvs_xy(Mesh& mesh) {
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) {
        const editmesh::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {p.x, p.y};
    }
}

// The mesh's UV islands; fails the current test when the build fails.
inline std::vector<editmesh::PackIsland> islands_of(const Mesh& mesh) {
    auto islands = editmesh::UvIslands::build(mesh, nullptr);
    EXPECT_TRUE(islands.has_value());
    return islands ? std::move(*islands) : std::vector<editmesh::PackIsland>{};
}

// The single island of a mesh with one.
inline editmesh::PackIsland only_island(const Mesh& mesh) {
    auto islands = islands_of(mesh);
    EXPECT_EQ(islands.size(), 1u);
    return islands.empty() ? editmesh::PackIsland{} : std::move(islands[0]);
}

// A tube of `segments` × `rows` quads (see cylinder) with a seam along the
// edges between ring vertices 0 of consecutive rings, so it unrolls flat.
inline Mesh cut_cylinder(std::uint32_t segments, std::uint32_t rows) {
    Mesh mesh = cylinder(segments, rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        mesh.edata.flags[edge(mesh, r * segments, (r + 1) * segments)] |= editmesh::kEdgeSeam;
    }
    return mesh;
}

// nx × ny unit quads bent around the y axis into an arc of `angle` radians
// of a cylinder of radius nx / angle: developable, with quads of unit sides
// along y and chords a little shorter than 1 along the arc.
inline Mesh bent_strip(std::uint32_t nx, std::uint32_t ny, float angle) {
    Mesh mesh = grid(nx, ny);
    const float radius = static_cast<float>(nx) / angle;
    for (editmesh::Vec3& p : mesh.vdata.positions) {
        const float a = p.x / radius;
        p = {radius * std::sin(a), p.y, radius * (1.0f - std::cos(a))};
    }
    return mesh;
}

// The upper unit hemisphere: `rings` rings of `segments` vertices from the
// equator (ring 0, the outline) up to a pole vertex, quads between rings and
// a fan of triangles at the pole.
inline Mesh hemisphere(std::uint32_t segments, std::uint32_t rings) {
    Mesh mesh;
    const float pi = 3.14159265358979f;
    for (std::uint32_t r = 0; r < rings; ++r) {
        const float polar = 0.5f * pi * static_cast<float>(r) / static_cast<float>(rings);
        for (std::uint32_t i = 0; i < segments; ++i) {
            const float a = 2.0f * pi * static_cast<float>(i) / static_cast<float>(segments);
            mesh.add_vertex({std::cos(polar) * std::cos(a), std::cos(polar) * std::sin(a), std::sin(polar)});
        }
    }
    const editmesh::VertexId pole = mesh.add_vertex({0.0f, 0.0f, 1.0f});
    for (std::uint32_t r = 0; r + 1 < rings; ++r) {
        for (std::uint32_t i = 0; i < segments; ++i) {
            const std::uint32_t a = r * segments + i, b = r * segments + (i + 1) % segments;
            must_add(mesh, {a, b, b + segments, a + segments});
        }
    }
    const std::uint32_t top = (rings - 1) * segments;
    for (std::uint32_t i = 0; i < segments; ++i) must_add(mesh, {top + i, top + (i + 1) % segments, pole});
    return mesh;
}

}  // namespace tv::test_support
