#pragma once

// One-bit occupancy rasters of charts and of the packing rectangle, and the
// operations that build a chart's raster: conservative triangle
// rasterisation, the half-pixel outline margin, dilation by the padding and
// the quarter-turn copy.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "uv/pack/pack_types.h"
#include "uv/pack/triangulate.h"

namespace tv::uv::pack {

// Pixel (x, y) is bit x % 64 of word y * stride + x / 64; it covers the
// square [x, x + 1] x [y, y + 1]. Bits beyond `width` in a row stay 0.
struct Bitmap {
    std::vector<std::uint64_t> words;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t stride = 0;

    // An empty bitmap, or AllocationSizeOverflow when its word count does not
    // fit in memory sizes.
    static std::expected<Bitmap, PackerError> create(std::uint64_t width, std::uint64_t height);

    bool get(std::uint64_t x, std::uint64_t y) const { return (words[y * stride + x / 64] >> (x % 64)) & 1u; }
    void set(std::uint64_t x, std::uint64_t y) { words[y * stride + x / 64] |= std::uint64_t{1} << (x % 64); }
    std::uint64_t count() const;
    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

// Sets every pixel whose closed square the triangle touches. Triangles with
// an edge of squared length <= 1.1920929e-7 set nothing.
void rasterize_triangle(Bitmap& bitmap, Vec2 a, Vec2 b, Vec2 c);

// Sets every empty pixel next to an occupied one whose square, grown by half
// a pixel, an outline edge of `island` (under `transform`) touches.
void add_outline_margin(Bitmap& bitmap, const TriangulatedIsland& island, const Transform& transform);

// Grows the set pixels `n` times by one pixel in all eight directions.
void dilate(Bitmap& bitmap, std::uint32_t n);

// Sets every pixel whose square lies closer than `reach` pixels to the
// square of a set pixel: pixels (dx, dy) away with
// max(|dx| - 1, 0)² + max(|dy| - 1, 0)² < reach². A pixel outside the result
// thus lies at least `reach` from every point of the set pixels; along the
// axes the reach is dilate's, ceil(reach), on a slant it is up to a factor
// sqrt 2 shorter.
void dilate_round(Bitmap& bitmap, float reach);

// Input pixel (x, y) becomes pixel (y, width - 1 - x) of a height x width
// bitmap.
std::expected<Bitmap, PackerError> quarter_turn(const Bitmap& bitmap);

// The bitmap mirrored left to right.
Bitmap mirror_x(const Bitmap& bitmap);

// The smallest box of pixels holding every set pixel: first column and row,
// width and height; none for a bitmap without set pixels.
struct PixelBox {
    std::uint64_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};
std::optional<PixelBox> set_bounds(const Bitmap& bitmap);

// The pixels of `box` (inside the bitmap) as a bitmap of their own.
Bitmap cropped(const Bitmap& bitmap, const PixelBox& box);

}  // namespace tv::uv::pack
