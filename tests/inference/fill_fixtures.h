#pragma once

// Small fills for the scorer's tests: grids on a rectangle (optionally with
// moved interior points), single faces, and fills written out by hand.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/vec.h"
#include "inference/fill_scoring.h"

namespace tv::inference::fixtures {

struct OwnedFill {
    std::vector<base::Vec2> points;
    std::vector<std::uint8_t> boundary;
    std::vector<std::uint8_t> corners;
    std::vector<std::uint8_t> sizes;

    FillMeshView view() const { return {points, boundary, corners, sizes}; }
    void add_face(std::initializer_list<std::uint8_t> face) {
        corners.insert(corners.end(), face);
        sizes.push_back(static_cast<std::uint8_t>(face.size()));
    }
};

// columns x rows quads on [0, columns] x [0, rows]; `move` may shift each
// interior point. Vertex (i, j) has index j * (columns + 1) + i.
inline OwnedFill grid_fill(
    int columns, int rows, const std::function<base::Vec2(base::Vec2)>& move = [](base::Vec2 p) { return p; }) {
    OwnedFill fill;
    const auto index = [&](int i, int j) { return static_cast<std::uint8_t>(j * (columns + 1) + i); };
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            const base::Vec2 p{static_cast<float>(i), static_cast<float>(j)};
            const bool interior = i > 0 && i < columns && j > 0 && j < rows;
            fill.points.push_back(interior ? move(p) : p);
        }
    }
    for (int i = 0; i < columns; ++i) fill.boundary.push_back(index(i, 0));
    for (int j = 0; j < rows; ++j) fill.boundary.push_back(index(columns, j));
    for (int i = columns; i > 0; --i) fill.boundary.push_back(index(i, rows));
    for (int j = rows; j > 0; --j) fill.boundary.push_back(index(0, j));
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i)
            fill.add_face({index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j + 1)});
    }
    return fill;
}

// The grid with quad q split into two triangles along its diagonal 0-2.
inline OwnedFill split_quad(OwnedFill fill, std::size_t q) {
    OwnedFill out = fill;
    out.corners.clear();
    out.sizes.clear();
    std::size_t at = 0;
    for (std::size_t f = 0; f < fill.sizes.size(); ++f) {
        const std::uint8_t* c = &fill.corners[at];
        if (f == q) {
            out.add_face({c[0], c[1], c[2]});
            out.add_face({c[0], c[2], c[3]});
        } else {
            out.corners.insert(out.corners.end(), c, c + fill.sizes[f]);
            out.sizes.push_back(fill.sizes[f]);
        }
        at += fill.sizes[f];
    }
    return out;
}

inline OwnedFill unit_triangle() {
    OwnedFill fill;
    fill.points = {{0, 0}, {1, 0}, {0, 1}};
    fill.boundary = {0, 1, 2};
    fill.add_face({0, 1, 2});
    return fill;
}

// A centre quad in a ring of four quads, each joining an inner side to the
// outer boundary: outer corners 0-3, inner corners 4-7.
inline OwnedFill o_grid_fill() {
    OwnedFill fill;
    fill.points = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
    fill.boundary = {0, 1, 2, 3};
    fill.add_face({4, 5, 6, 7});
    fill.add_face({0, 1, 5, 4});
    fill.add_face({1, 2, 6, 5});
    fill.add_face({2, 3, 7, 6});
    fill.add_face({3, 0, 4, 7});
    return fill;
}

}  // namespace tv::inference::fixtures
