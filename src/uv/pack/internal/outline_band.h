#pragma once

// The GPU packer's view of a chart's outline: a band of triangles around
// every outline loop. A chart's padding band is what the exact candidate
// test walks (its outer edge, the offset outline); its cover band, a little
// wider than half a pixel's diagonal, is what the GPU draws of a placed
// chart, so that every pixel the chart touches is set although the GPU
// sets only the pixels whose centres it covers. The padding thus lies once
// between two charts. And the per-row free-pixel counts the search keeps
// to skip rows that cannot hold a chart.
//
// Band vertices are (base, offset) pairs: the base is an outline point and
// the offset its direction times the band width, so that a transform can
// scale the chart while the band keeps its width in pixels.

#include <cstdint>
#include <utility>
#include <vector>

#include "uv/pack/pack_types.h"

namespace tv::uv::pack::internal {

struct BandVertex {
    Vec2 base;
    Vec2 offset;
    Vec2 position() const { return {base.x + offset.x, base.y + offset.y}; }
};

struct OutlineBand {
    std::vector<Vec2> point_offsets;  // (0, 0) per point
    std::vector<BandVertex> vertices;
    // Triples; index < point count is a point, point count + k band vertex k.
    std::vector<std::uint32_t> triangles;
    // The offset outline, loop by loop, each segment two band vertices.
    std::vector<std::pair<BandVertex, BandVertex>> segments;
    // Per component (faces of one orientation), its [start, end) of segments.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> component_ranges;
    std::vector<Vec2> loop_witnesses;  // the first point of every loop
    float perimeter = 0.0f;            // of all outline loops
};

// `island` is triangulated (faces of three corners), its points in pixels;
// an edge is an outline edge when corner_edge_cut bit 0 is set at its end
// corner. A mixed-orientation island (folded or flipped faces) is split
// into components of equal face orientation, each offset outward by its own
// sign; otherwise the sign of `signed_area` decides.
OutlineBand build_outline_band(const PackIsland& island, bool mixed_orientation, float width, float signed_area);

// The band width whose offset outline keeps at least `clearance` from the
// outline everywhere: round joins are polygons inside their arcs.
float band_width_for_clearance(float clearance);

// The width of the padding band for `padding`, and of the cover band.
float padding_band_width(float padding);
float cover_band_width();

// Free pixels per row of the packing rectangle, with a level of pair sums
// above each level up to a single entry, so that a row range is summed in
// logarithmic time.
class RowFreeCounts {
public:
    static RowFreeCounts full(std::uint32_t rows, std::uint32_t width);

    // Free pixels in rows [first, end).
    std::uint64_t free_in(std::uint32_t first, std::uint32_t end) const;
    std::uint32_t at(std::uint32_t level, std::uint32_t index) const { return counts_[starts_[level] + index]; }
    std::uint32_t levels() const { return static_cast<std::uint32_t>(starts_.size() - 1); }
    std::uint32_t level_size(std::uint32_t level) const;

    // Subtracts the pixels covered, row by row, by the outline of `island`
    // (triangulated, points in pixels) placed by `placement`: spans between
    // pairs of outline crossings at each row's centre, widened to whole
    // pixels. Counts saturate at 0.
    void subtract(const PackIsland& island, const Transform& placement);

private:
    std::vector<std::uint32_t> counts_;
    std::vector<std::size_t> starts_;  // level k begins at starts_[k]; one past the end last
};

}  // namespace tv::uv::pack::internal
