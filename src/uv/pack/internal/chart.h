#pragma once

// A chart: an island prepared for packing, in pixels, with the affine map
// from its UVs to its canonical frame (movable charts turned so that their
// minimum-area rectangle stands upright and centred on the origin; fixed
// charts stay at their pixel position).

#include <cstdint>
#include <expected>

#include "uv/pack/internal/bitmap.h"
#include "uv/pack/pack_types.h"
#include "uv/pack/triangulate.h"

namespace tv::uv::pack::internal {

// x' = a x + c y + tx, y' = b x + d y + ty, in double precision.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Vec2 apply(Vec2 p) const;
    // this after `first`.
    Affine after(const Affine& first) const;
    Transform to_transform() const { return Transform::affine(a, b, c, d, tx, ty); }
};

struct Chart {
    std::size_t input_index = 0;
    RotationMode mode = RotationMode::Free;
    bool keep_scale = false;
    bool no_flips = false;
    std::uint32_t symmetry = 0;
    TriangulatedIsland shape;  // points in the canonical frame, pixels
    Affine uv_to_canonical;
    Vec2 extent;               // canonical bounding box size
    Vec2 min_corner;           // canonical bounding box corner
    float area = 0.0f;         // pixels², at scale 1
    float band_linear = 0.0f;  // band x perimeter (prepare_chart)
    float band_corner = 0.0f;  // corner term of the padded area
    float min_scale = 1.0f;    // lowest scale the chart may be shrunk to

    bool scalable() const { return mode != RotationMode::Fixed && !keep_scale; }
    float padded_area(float scale) const { return area * scale * scale + band_linear * scale + band_corner; }
};

// The scale t at which charts of padded area a t² + b t + c reach `target`
// (the quadratic's larger root), at least `min_scale`; 1 when a <= 0.
float fill_scale(double a, double b, double c, double target, float min_scale);

// `band` is the width each chart claims around its outline in the fill
// model, half the gap a packer keeps between neighbours: a box of side s
// takes (s + 2 band)².
std::expected<Chart, PackerError> prepare_chart(const PackInputIsland& input, std::size_t input_index,
                                                std::array<std::int32_t, 2> texture_size, float band);

// The chart at `scale`, rasterised with its padding (`plain`, `turned`)
// and without it (`core`, `core_turned`: the same frames, the pixels the
// chart itself touches); `to_raster` maps canonical points into the plain
// bitmap.
struct ChartRasterization {
    Bitmap plain;
    Bitmap turned;
    Bitmap core;
    Bitmap core_turned;
    Affine to_raster;
    float padded_width = 0.0f;
    float padded_height = 0.0f;
};
std::expected<ChartRasterization, PackerError> rasterize_chart(const Chart& chart, float scale, float padding,
                                                               bool outline_margin);

// Area of the triangle's part inside the rectangle (Sutherland-Hodgman).
float triangle_rect_overlap_area(const PixelRect& rect, Vec2 a, Vec2 b, Vec2 c);

// The figure the user reads as coverage: UV area, where the tile is 1. The
// search's own fill counts padded raster area and is no measure of what the
// islands cover.
//
// What a movable chart covers once `uv_to_uv` (input UVs to final UVs) has
// placed it: its area scaled by the map.
double placed_uv_area(const Chart& chart, const Affine& uv_to_uv);
// What a fixed chart covers of the tile: its part inside it.
double fixed_uv_area_in_tile(const Chart& chart, std::array<std::int32_t, 2> texture_size);

}  // namespace tv::uv::pack::internal
