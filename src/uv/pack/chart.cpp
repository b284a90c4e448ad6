// Chart preparation and rasterisation of the packers.

#include "uv/pack/internal/chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/saturate.h"
#include "editmesh/geometry.h"

namespace tv::uv::pack {

// Turns input islands into charts measured in pixels, and charts into the bitmaps that get packed.
// prepare_chart moves an island's vertices step by step and folds each step into uv_to_canonical,
// so the map and the stored points must change together. rasterize_chart maps those points on into
// a raster, pads and crops it, and keeps to_raster matching the pixels. The area functions at the
// end go back from pixels to UV units and depend on the space in which prepare_chart left the
// points.
Transform Transform::affine(double a, double b, double c, double d, double tx, double ty) {
    Transform t;
    t.col0 = {static_cast<float>(a), static_cast<float>(b), 0.0f, 0.0f};
    t.col1 = {static_cast<float>(c), static_cast<float>(d), 0.0f, 0.0f};
    t.col2 = {static_cast<float>(tx), static_cast<float>(ty), 1.0f, 1.0f};
    return t;
}

Vec2 Transform::apply(Vec2 p) const {
    return {col0[0] * p.x + col1[0] * p.y + col2[0], col0[1] * p.x + col1[1] * p.y + col2[1]};
}

// Slots of an attempt start as Transform{}, which this reads as not placed.
bool Transform::placed() const { return *this != Transform{}; }

namespace internal {

Vec2 Affine::apply(Vec2 p) const {
    return {static_cast<float>(a * p.x + c * p.y + tx), static_cast<float>(b * p.x + d * p.y + ty)};
}

// The result applies f first and this map second. Doubling after a shift of 3 in x gives a shift
// of 6, since f's offset goes through this map's matrix too.
Affine Affine::after(const Affine& f) const {
    return {a * f.a + c * f.b, b * f.a + d * f.b,        a * f.c + c * f.d,
            b * f.c + d * f.d, a * f.tx + c * f.ty + tx, b * f.tx + d * f.ty + ty};
}

namespace {

struct Bounds {
    // The box starts inside out, so the first point sets both corners. Without points, lo stays
    // above hi.
    Vec2 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vec2 hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    void add(Vec2 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    Vec2 centre() const { return {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f}; }
};

Bounds bounds_of(const std::vector<Vec2>& points) {
    Bounds b;
    for (Vec2 p : points) b.add(p);
    return b;
}

double outline_length(const PackIsland& island) {
    double length = 0.0;
    std::size_t corner = 0;
    for (std::uint16_t n : island.face_sizes) {
        for (std::size_t k = 0; k < n; ++k) {
            // The flag at a corner belongs to the edge that arrives there from the corner before
            // it. In a face of four, corner 0 pairs with corner 3; adding n before subtracting 1
            // keeps the unsigned value from wrapping.
            const std::size_t to = corner + k, from = corner + (k + n - 1) % n;
            if (island.corner_edge_cut[to] & 1u) {
                const Vec2 e = island.vertex_uvs[island.corner_uv_vertices[to]] -
                               island.vertex_uvs[island.corner_uv_vertices[from]];
                length += std::hypot(static_cast<double>(e.x), static_cast<double>(e.y));
            }
        }
        corner += n;
    }
    return length;
}

}  // namespace

// Solves a·s² + b·s + c = target for the larger root s. With a = 100, b = 40, c = 4 and target =
// 144, the discriminant is 57600, its root 240, and s = (240 - 40) / 200 = 1. A target that no
// scale reaches gives min_scale; an `a` of zero or NaN, where nothing can scale, gives 1.
float fill_scale(double a, double b, double c, double target, float min_scale) {
    if (!(a > 0.0)) return 1.0f;
    const double disc = b * b - 4.0 * a * (c - target);
    if (disc < 0.0) return min_scale;
    return std::max(static_cast<float>((std::sqrt(disc) - b) / (2.0 * a)), min_scale);
}

// Fixed charts keep their place in texture pixels; the others end up centred on the origin. A
// failed triangulation passes its error on, and an island without usable area is refused.
std::expected<Chart, PackerError> prepare_chart(const PackInputIsland& input, std::size_t input_index,
                                                std::array<std::int32_t, 2> texture_size, float band) {
    auto tri = triangulate_island(input.island);
    if (!tri) return std::unexpected(tri.error());
    Chart chart{.input_index = input_index,
                .mode = input.rotation_mode,
                .keep_scale = input.keep_scale,
                .no_flips = input.flips_forbidden,
                .symmetry = input.symmetry,
                .shape = std::move(*tri)};
    std::vector<Vec2>& points = chart.shape.island.vertex_uvs;
    // From here on the points are in texture pixels, and `map` gathers every later step so that it
    // still leads from the input UVs to them.
    Affine map{.a = static_cast<double>(texture_size[0]), .d = static_cast<double>(texture_size[1])};
    for (Vec2& p : points) p = map.apply(p);
    if (input.rotation_mode != RotationMode::Fixed) {
        if (input.rotation_mode == RotationMode::Free && !points.empty()) {
            const double angle = editmesh::convex_hull_orientation(points, false);
            if (angle != 0.0) {
                const Vec2 c = bounds_of(points).centre();
                const double cs = std::cos(angle), sn = std::sin(angle);
                // The offset keeps the box centre c in place. For c = (2, 1) and a quarter turn it
                // is (3, -1), and c maps to (0 - 1 + 3, 2 + 0 - 1) = (2, 1) again.
                const Affine rotate{.a = cs,
                                    .b = sn,
                                    .c = -sn,
                                    .d = cs,
                                    .tx = c.x - (cs * c.x - sn * c.y),
                                    .ty = c.y - (sn * c.x + cs * c.y)};
                map = rotate.after(map);
                for (Vec2& p : points) p = rotate.apply(p);
            }
        }
        // The box is measured anew, since turning the points can move the middle of their bounds
        // even though the turn was about the old middle.
        const Vec2 c = bounds_of(points).centre();
        const Affine centre{.tx = -static_cast<double>(c.x), .ty = -static_cast<double>(c.y)};
        map = centre.after(map);
        for (Vec2& p : points) p = centre.apply(p);
    }
    chart.uv_to_canonical = map;
    const Bounds b = bounds_of(points);
    chart.extent = b.hi - b.lo;
    chart.min_corner = b.lo;
    double area = 0.0;
    for (const Triangle& t : chart.shape.triangles) {
        const Vec2 e1 = points[t[1]] - points[t[0]], e2 = points[t[2]] - points[t[0]];
        // Absolute values let flipped faces add to the area instead of cancelling others; faces
        // that lie over each other count twice.
        area += std::abs(double{e1.x} * e2.y - double{e1.y} * e2.x) * 0.5;
    }
    chart.area = static_cast<float>(area);
    // isnormal turns away zero, subnormal, infinite and NaN areas, which also covers an island
    // without triangles.
    if (!std::isnormal(chart.area) || chart.area < 0.0f) return std::unexpected(PackerError::DegenerateIsland);
    // Together with the area these are the coefficients of the banded area at scale s: area·s² +
    // band_linear·s + band_corner. A square of side 10 with its whole outline cut and a band of 1
    // gives 100 + 40 + 4 = 144, which is 12 by 12.
    chart.band_linear = static_cast<float>(band * outline_length(chart.shape.island));
    chart.band_corner = 4.0f * band * band;
    const float smaller = std::min(chart.extent.x, chart.extent.y);
    // At this scale the shorter side is one pixel: a side of 20 pixels gives 0.05. Charts that may
    // not scale, or are already that thin, stay at 1.
    chart.min_scale = chart.scalable() && smaller > 1.0f ? 1.0f / smaller : 1.0f;
    return chart;
}

namespace {

// Where a box edge falls within its pixel decides how many pixels the
// closed conservative test and the half-pixel margin add beyond the box: an
// edge exactly on a pixel border takes the pixel before it as well, and the
// margin takes the next pixel out when the edge lies within half a pixel of
// it. Shifting a box of `extent` pixels by this fraction of a pixel leaves
// both of its ends r / 2 into their last pixel (r the extent's fraction) with
// the margin, (1 - r) / 2 short of the pixel's far side without it: the
// fewest pixels a box of that extent can touch.
double edge_offset(double extent, bool outline_margin) {
    // For an extent of 10.4, r is 0.4. With the margin the box runs from 0.8 to 11.2, so each end
    // reaches 0.2 into its last pixel; without it, from 0.3 to 10.7, each end 0.3 short of the far
    // side.
    const double r = extent - std::floor(extent);
    return outline_margin ? 1.0 - r / 2.0 : (1.0 - r) / 2.0;
}

}  // namespace

// Builds two bitmaps in one frame, `core` for the chart's own pixels and `plain` with the padding
// around them, plus a quarter turn of each. Both must go through the same crop, or they would no
// longer line up.
std::expected<ChartRasterization, PackerError> rasterize_chart(const Chart& chart, float scale, float padding,
                                                               bool outline_margin) {
    const auto pad = base::saturating_cast<std::uint32_t>(std::ceil(padding));
    const float w = chart.extent.x * scale, h = chart.extent.y * scale;
    // The box starts a pixel in from the padding: the closed test or the
    // margin may take the pixel before it; the raster is cropped after.
    const double lead = static_cast<double>(pad) + 1.0;
    // For a width of 10.4 and a padding of 2 this is 11 + 4 + 5 = 20 pixels. The 64-bit sum cannot
    // wrap, even when the casts saturate at the 32-bit limit.
    const std::uint64_t width = base::saturating_cast<std::uint32_t>(std::ceil(w)) + 2ull * pad + 5;
    const std::uint64_t height = base::saturating_cast<std::uint32_t>(std::ceil(h)) + 2ull * pad + 5;
    auto plain = Bitmap::create(width, height);
    if (!plain) return std::unexpected(plain.error());
    // Subtracting the scaled min_corner brings the box's low corner to `lead` plus the edge
    // offset, wherever the canonical points lie.
    Affine to_raster{.a = scale,
                     .d = scale,
                     .tx = lead + edge_offset(w, outline_margin) - static_cast<double>(chart.min_corner.x) * scale,
                     .ty = lead + edge_offset(h, outline_margin) - static_cast<double>(chart.min_corner.y) * scale};
    const std::vector<Vec2>& points = chart.shape.island.vertex_uvs;
    for (const Triangle& t : chart.shape.triangles) {
        rasterize_triangle(*plain, to_raster.apply(points[t[0]]), to_raster.apply(points[t[1]]),
                           to_raster.apply(points[t[2]]));
    }
    if (outline_margin) add_outline_margin(*plain, chart.shape, to_raster.to_transform());
    // Copied after the margin and before the dilation, so the core has the margin but not the
    // padding.
    Bitmap core = *plain;
    // The round reach keeps slanted and curved outlines the padding away,
    // where a square one would keep them up to sqrt 2 times as far.
    dilate_round(*plain, padding);
    // Empty rows and columns at the border would only keep the chart from
    // the packing rectangle's edges. The core lies inside the padded pixels.
    if (const auto box = set_bounds(*plain); box && (box->width != plain->width || box->height != plain->height)) {
        *plain = cropped(*plain, *box);
        core = cropped(core, *box);
        // The crop drops box->x columns and box->y rows, so the map moves by as much and the
        // chart's points still land on their own pixels.
        to_raster.tx -= static_cast<double>(box->x);
        to_raster.ty -= static_cast<double>(box->y);
    }
    auto turned = quarter_turn(*plain);
    if (!turned) return std::unexpected(turned.error());
    auto core_turned = quarter_turn(core);
    if (!core_turned) return std::unexpected(core_turned.error());
    // The padded sizes come from the exact extent and padding, not from the bitmap: 10.4 with a
    // padding of 1.5 gives 13.4.
    return ChartRasterization{.plain = std::move(*plain),
                              .turned = std::move(*turned),
                              .core = std::move(core),
                              .core_turned = std::move(*core_turned),
                              .to_raster = to_raster,
                              .padded_width = w + 2.0f * padding,
                              .padded_height = h + 2.0f * padding};
}

// Clips the triangle against the four sides of the rectangle in turn, then takes the area of the
// polygon that is left. The winding of the triangle does not matter.
float triangle_rect_overlap_area(const PixelRect& rect, Vec2 a, Vec2 b, Vec2 c) {
    std::vector<Vec2> poly = {a, b, c};
    const float x0 = static_cast<float>(rect.x), y0 = static_cast<float>(rect.y);
    const float x1 = x0 + static_cast<float>(rect.width), y1 = y0 + static_cast<float>(rect.height);
    auto clip = [&](auto inside, auto intersect) {
        std::vector<Vec2> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
            const bool pin = inside(p), qin = inside(q);
            // A corner inside is kept, and an edge that changes sides adds its crossing point.
            // Once `poly` is empty the loop does not run, so the modulo by its size is not
            // reached.
            if (pin) out.push_back(p);
            if (pin != qin) out.push_back(intersect(p, q));
        }
        poly = std::move(out);
    };
    auto at_x = [](float x) {
        // Called just for edges whose ends lie on different sides of the line, so q.x - p.x is not
        // zero.
        return [x](Vec2 p, Vec2 q) { return Vec2{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
    };
    auto at_y = [](float y) {
        return [y](Vec2 p, Vec2 q) { return Vec2{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
    };
    clip([&](Vec2 p) { return p.x >= x0; }, at_x(x0));
    clip([&](Vec2 p) { return p.x <= x1; }, at_x(x1));
    clip([&](Vec2 p) { return p.y >= y0; }, at_y(y0));
    clip([&](Vec2 p) { return p.y <= y1; }, at_y(y1));
    if (poly.size() < 3) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
        // Triangle (0,0), (2,0), (0,2) clipped to the unit square leaves the whole square, with
        // (1,1) listed twice. The repeated corner adds nothing, and the sum of 2 halves to 1.
        sum += p.x * q.y - q.x * p.y;
    }
    return std::abs(sum) * 0.5f;
}

double placed_uv_area(const Chart& chart, const Affine& uv_to_uv) {
    const Affine& c = chart.uv_to_canonical;
    // The determinant says how many canonical pixels one unit of UV area covers. On a 512 by 512
    // texture a chart of 65536 pixels has a UV area of 0.25, and halving its size with uv_to_uv
    // leaves 0.0625.
    const double canonical_per_uv = std::abs(c.a * c.d - c.b * c.c);
    if (!(canonical_per_uv > 0.0)) return 0.0;
    return chart.area * std::abs(uv_to_uv.a * uv_to_uv.d - uv_to_uv.b * uv_to_uv.c) / canonical_per_uv;
}

// Holds for charts prepared as Fixed: their points are still in texture pixels, while the others
// have been moved to the origin. The divisor turns pixels into UV area and stays at least 1 for an
// empty texture.
double fixed_uv_area_in_tile(const Chart& chart, std::array<std::int32_t, 2> texture_size) {
    const PixelRect tile{0, 0, texture_size[0], texture_size[1]};
    const std::vector<Vec2>& points = chart.shape.island.vertex_uvs;
    double area = 0.0;
    for (const Triangle& t : chart.shape.triangles) {
        area += triangle_rect_overlap_area(tile, points[t[0]], points[t[1]], points[t[2]]);
    }
    return area / std::max(static_cast<double>(texture_size[0]) * texture_size[1], 1.0);
}

}  // namespace internal
}  // namespace tv::uv::pack
