#pragma once

// UV islands of small meshes for the unwrap tests and benchmarks: the mesh's
// islands as UvIslands::build gives them, and meshes with known flattenings
// (developable strips, cut-open cylinders, hemispheres).

#include <algorithm>
#include <array>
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

// Planar polygons, placed in the tilted plane, with corners on straight runs of the
// outline (where a T-junction's neighbours meet it): a fan from the first
// corner gives triangles of no area.
struct StraightRunPolygon {
    const char* name;
    std::vector<editmesh::Vec3> points;
};
// Points (x, y) of a plane, laid isometrically (scaled by 0.37) into a
// tilted plane off the origin, so that they round in f32.
inline std::vector<editmesh::Vec3> place_in_tilted_plane(const std::vector<std::array<double, 2>>& points) {
    std::vector<editmesh::Vec3> out;
    for (const auto [x, y] : points) {
        // Orthonormal axes of a tilted plane through (31.7, -12.3, 8.1).
        const double s = 0.37 * x, t = 0.37 * y;
        out.push_back({static_cast<float>(31.7 + 0.8 * s - 0.36 * t), static_cast<float>(-12.3 + 0.6 * s + 0.48 * t),
                       static_cast<float>(8.1 + 0.8 * t)});
    }
    return out;
}

inline std::vector<StraightRunPolygon> straight_run_polygons() {
    const auto place = place_in_tilted_plane;
    return {
        {"square through its sides' midpoints",
         place({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}})},
        {"L with corners on both arms",
         place({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 1.5}})},
        {"U with the notch's ends on the base",
         place({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}})},
        {"triangle with a corner on each side", place({{0, 0}, {1.5, 0}, {3, 0}, {2.25, 1.5}, {1.5, 3}, {0.75, 1.5}})},
        // A band with teeth standing on both its lines, its ends closed by
        // a corner on each line: clipping the teeth leaves lines of corners.
        {"band with teeth on both sides",
         place({{0.2, 0}, {0, 0},  {0, 1},  {0.2, 1}, {1, 1},   {1, 2},  {2, 2},  {2, 1},
                {3, 1},   {3, 2},  {4, 2},  {4, 1},   {4.8, 1}, {5, 1},  {5, 0},  {4.8, 0},
                {4, 0},   {4, -1}, {3, -1}, {3, 0},   {2, 0},   {2, -1}, {1, -1}, {1, 0}})},
        // A building's roof as its model file stores it: four corners, the
        // rest on its sides; next to one corner a side bends by 3e-5 of
        // its length, so that the fan over the side from the corner after
        // has next to no area.
        {"roof of 48 corners from a model file",
         {{-13.87755f, 9.44989f, 2.38259f},   {-12.15464f, 9.44989f, 2.02759f},   {-10.43172f, 9.44989f, 1.6726f},
          {-8.70881f, 9.44989f, 1.3176f},     {-6.9859f, 9.44989f, 0.96261f},     {-5.26298f, 9.44989f, 0.60762f},
          {-3.54007f, 9.44989f, 0.25262f},    {-1.81715f, 9.44989f, -0.10237f},   {-0.0024f, 9.45001f, -0.47629f},
          {-8.29376f, 9.45028f, -19.22527f},  {-9.92362f, 9.44938f, -18.90026f},  {-11.62619f, 9.44835f, -18.56075f},
          {-13.32877f, 9.44732f, -18.22124f}, {-15.03134f, 9.44629f, -17.88172f}, {-16.73392f, 9.44526f, -17.54221f},
          {-18.43649f, 9.44423f, -17.2027f},  {-20.13906f, 9.4432f, -16.86318f},  {-21.84164f, 9.44217f, -16.52367f},
          {-23.54421f, 9.44114f, -16.18416f}, {-25.24679f, 9.44011f, -15.84464f}, {-26.94936f, 9.43908f, -15.50513f},
          {-32.05709f, 9.436f, -14.48659f},   {-33.75967f, 9.43497f, -14.14708f}, {-35.46224f, 9.43394f, -13.80756f},
          {-37.16482f, 9.43291f, -13.46805f}, {-38.86739f, 9.43188f, -13.12854f}, {-40.56997f, 9.43085f, -12.78902f},
          {-42.27254f, 9.42982f, -12.44951f}, {-43.97512f, 9.42879f, -12.10999f}, {-45.6777f, 9.42776f, -11.77048f},
          {-47.38027f, 9.42674f, -11.43097f}, {-48.6199f, 9.42584f, -11.18377f},  {-44.4347f, 9.45002f, 8.67866f},
          {-43.16711f, 9.44989f, 8.41748f},   {-41.44419f, 9.44989f, 8.06249f},   {-39.72128f, 9.44989f, 7.70749f},
          {-34.55254f, 9.44989f, 6.64251f},   {-32.82962f, 9.44989f, 6.28752f},   {-31.1067f, 9.44989f, 5.93252f},
          {-29.38379f, 9.44989f, 5.57753f},   {-27.66087f, 9.44989f, 5.22254f},   {-25.93796f, 9.44989f, 4.86754f},
          {-24.21504f, 9.44989f, 4.51255f},   {-22.49213f, 9.44989f, 4.15755f},   {-20.76921f, 9.44989f, 3.80256f},
          {-19.0463f, 9.44989f, 3.44757f},    {-17.32338f, 9.44989f, 3.09257f},   {-15.60047f, 9.44989f, 2.73758f}}},
        {"long runs stored to five decimals",
         [&] {
             // 24 corners a long side on a 110 x 50 rectangle: each strays up
             // to 5e-6 off its run, more than f32 rounding would.
             std::vector<std::array<double, 2>> outline;
             for (int i = 0; i < 24; ++i) outline.push_back({110.0 * i / 24, 0});
             // The corner ending the first run lifts its last stretch by 3e-6
             // of its length: a kink of its own too small to carry a triangle.
             for (int i = 0; i < 4; ++i) outline.push_back({110, i == 0 ? 3e-4 : 50.0 * i / 4});
             for (int i = 24; i > 0; --i) outline.push_back({110.0 * i / 24, 50});
             for (int i = 4; i > 0; --i) outline.push_back({0, 50.0 * i / 4});
             auto points = place(outline);
             for (editmesh::Vec3& p : points) {
                 for (float* c : {&p.x, &p.y, &p.z}) *c = static_cast<float>(std::round(*c * 1e5) / 1e5);
             }
             return points;
         }()},
    };
}

// How far an island's UVs are from an isometry up to one global scale, over
// its triangles (three corners each): the largest difference between a
// corner angle in 3D and in UV (radians), and the largest relative
// deviation of a triangle's UV-to-3D area ratio from the total ratio.
// Flipped triangles count as angle errors of at least their angle.
struct UvDistortion {
    double max_angle_error = 0.0;
    double max_area_error = 0.0;
};

inline UvDistortion uv_distortion(const editmesh::PackIsland& island) {
    const auto angle = [](double ax, double ay, double az, double bx, double by, double bz) {
        const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz);
    };
    const auto& c = island.corner_uv_vertices;
    std::vector<double> area3, area2;
    UvDistortion out;
    for (std::size_t t = 0; t + 2 < c.size(); t += 3) {
        double a3 = 0.0, a2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const auto p = island.vertex_positions[c[t + k]], q = island.vertex_positions[c[t + (k + 1) % 3]],
                       r = island.vertex_positions[c[t + (k + 2) % 3]];
            const auto u = island.vertex_uvs[c[t + k]], v = island.vertex_uvs[c[t + (k + 1) % 3]],
                       w = island.vertex_uvs[c[t + (k + 2) % 3]];
            const double in3d = angle(q.x - p.x, q.y - p.y, q.z - p.z, r.x - p.x, r.y - p.y, r.z - p.z);
            const double in2d = angle(v.x - u.x, v.y - u.y, 0.0, w.x - u.x, w.y - u.y, 0.0);
            out.max_angle_error = std::max(out.max_angle_error, std::abs(in3d - in2d));
            if (k == 0) {
                const double ex = q.x - p.x, ey = q.y - p.y, ez = q.z - p.z;
                const double fx = r.x - p.x, fy = r.y - p.y, fz = r.z - p.z;
                const double cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
                a3 = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
                a2 = 0.5 * ((v.x - u.x) * (double{w.y} - u.y) - (v.y - u.y) * (double{w.x} - u.x));
            }
        }
        if (a2 <= 0.0) out.max_angle_error = std::max(out.max_angle_error, 3.14159265358979);
        area3.push_back(a3);
        area2.push_back(a2);
    }
    double total3 = 0.0, total2 = 0.0;
    for (std::size_t i = 0; i < area3.size(); ++i) {
        total3 += area3[i];
        total2 += area2[i];
    }
    const double ratio = total2 / total3;
    for (std::size_t i = 0; i < area3.size(); ++i) {
        out.max_area_error = std::max(out.max_area_error, std::abs(area2[i] / area3[i] / ratio - 1.0));
    }
    return out;
}

}  // namespace tv::test_support
