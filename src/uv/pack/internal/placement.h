#pragma once

// The placement test of the CPU packer: does a chart fit into the occupancy
// raster at a position, together with every symmetry copy its island
// requires (mirrored about the tile's centre lines, shifted one tile to the
// right), and, when asked, OR all copies into the raster.
//
// The occupancy holds the placed charts without their padding; a new chart
// is tested with it. So the padding lies between two charts once, not once
// per chart: their pixels keep ceil(padding) clear pixels between them.

#include <cstdint>

#include "uv/pack/internal/bitmap.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack {

// A chart rasterised for one pass: its raster with the padding and the
// quarter-turned copy, what a placement tests; and the same without the
// padding, in the same frames, what a placement writes (none: the padded
// raster is written).
struct ChartRaster {
    std::uint32_t symmetry = 0;
    Bitmap plain;
    Bitmap turned;
    Bitmap core;
    Bitmap core_turned;

    const Bitmap& tested(bool turned_variant) const { return turned_variant ? turned : plain; }
    const Bitmap& written(bool turned_variant) const;
};

// Where the raster lies: raster (0, 0) is the packing rectangle's corner.
struct RasterFrame {
    std::array<std::int32_t, 2> texture_size{};
    PixelRect rect;
};

// One copy of a chart during a test: its bitmap, mirroring and the raster
// position of its first column and row.
struct PlacedVariant {
    const Bitmap* bitmap = nullptr;
    bool mirror_x = false;
    bool mirror_y = false;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// n <= 64 bits of the variant's row `row` from column `column` (both relative
// to the variant, mirroring applied); the lowest bit is column `column`.
std::uint64_t read_placed_bits(const PlacedVariant& variant, std::uint64_t row, std::uint64_t column, std::uint32_t n);

// Whether the chart at (x, y) (its `turned` or plain bitmap, `flipped`
// mirrors it, `half_turned` turns the result by half a turn) and all its
// copies lie inside the raster and overlap neither the occupancy nor each
// other's written pixels. With `commit` the written pixels of a fitting
// chart and its copies are ORed into `occupancy`; nothing is written
// otherwise.
bool try_place(const RasterFrame& frame, const ChartRaster& chart, std::int64_t x, std::int64_t y, bool turned,
               bool flipped, Bitmap& occupancy, bool commit, bool half_turned = false);

// try_place without commit, on a raster that stays as it is.
bool fits(const RasterFrame& frame, const ChartRaster& chart, std::int64_t x, std::int64_t y, bool turned, bool flipped,
          const Bitmap& occupancy, bool half_turned = false);

}  // namespace tv::uv::pack
