// Surface preparation: which pixels form the domain to segment, their world
// positions, and the orientation field that the cut lines follow.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/normalize.h"
#include "inference/segmentation/internal/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

using base::Vec3;

using base::normalize_or_zero;

// Sets depth_edge where depth changes by more than `ratio` of the pixel's own depth per pixel
// step: at depth 10 with ratio 0.05, a gradient above 0.5 counts. Pixels that are uncovered or
// have no positive depth are skipped and keep the flag they had.
void mark_depth_edges(FeatureFramebuffer& fb, float ratio) {
    const std::int32_t w = fb.width;
    const std::int32_t h = fb.height;
    auto d = [&](std::int32_t x, std::int32_t y) { return fb.depth[fb.index(x, y)]; };
    // Does no bounds check of its own; the caller tests that the pixel lies off the image rim
    // first, and the short-circuit keeps that order.
    auto all_neighbours_valid = [&](std::int32_t x, std::int32_t y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!fb.covered[fb.index(x + dx, y + dy)]) return false;
        return true;
    };
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::size_t i = fb.index(x, y);
            if (!fb.covered[i] || !(fb.depth[i] > 0.0f)) continue;
            float g = 0.0f;
            if (x >= 1 && y >= 1 && x <= w - 2 && y <= h - 2 && all_neighbours_valid(x, y)) {
                // Sobel difference with weights 1, 2, 1. The division by 8 turns it into depth per
                // pixel: a ramp rising 1 per column gives (2 + 4 + 2) / 8 = 1, the same unit as
                // the fallback's result, so one threshold serves both.
                float gx = (d(x + 1, y - 1) + 2 * d(x + 1, y) + d(x + 1, y + 1) - d(x - 1, y - 1) - 2 * d(x - 1, y) -
                            d(x - 1, y + 1)) / 8.0f;
                float gy = (d(x - 1, y + 1) + 2 * d(x, y + 1) + d(x + 1, y + 1) - d(x - 1, y - 1) - 2 * d(x, y - 1) -
                            d(x + 1, y - 1)) / 8.0f;
                g = std::sqrt(gx * gx + gy * gy);
            } else {
                g = depth_gradient_fallback(fb, x, y);
            }
            fb.depth_edge[i] = g > ratio * fb.depth[i] ? 1 : 0;
        }
    }
}

// Grows the edges to every covered pixel within a square window of `radius`: with radius 2, an
// edge at (5, 5) reaches columns and rows 3 to 7. Only the distance counts, so an edge also
// reaches across an uncovered gap.
void dilate_depth_edges(FeatureFramebuffer& fb, std::uint64_t radius) {
    if (radius == 0) return;
    // The cap keeps the conversion to a signed type and the sums y + r and x + r from overflowing
    // for a huge radius.
    const std::int64_t r = static_cast<std::int64_t>(std::min<std::uint64_t>(radius, 1u << 24));
    // The tests read this copy. Reading the flags while they are being written would let freshly
    // marked pixels spread further, beyond the radius.
    const std::vector<std::uint8_t> edges = fb.depth_edge;
    for (std::int64_t y = 0; y < fb.height; ++y) {
        for (std::int64_t x = 0; x < fb.width; ++x) {
            std::size_t i = fb.index(x, y);
            if (!fb.covered[i] || edges[i]) continue;
            bool near_edge = false;
            for (std::int64_t yy = std::max<std::int64_t>(y - r, 0); yy <= std::min<std::int64_t>(y + r, fb.height - 1) && !near_edge; ++yy)
                for (std::int64_t xx = std::max<std::int64_t>(x - r, 0); xx <= std::min<std::int64_t>(x + r, fb.width - 1); ++xx)
                    if (edges[fb.index(xx, yy)]) {
                        near_edge = true;
                        break;
                    }
            fb.depth_edge[i] = near_edge ? 1 : 0;
        }
    }
}

// Component labels over the covered pixels; no fill crosses an edge pixel.
// Returns the label with the most pixels (the lowest on ties), 0 for none.
std::uint32_t label_main_component(const FeatureFramebuffer& fb, std::vector<std::uint32_t>& labels) {
    labels.assign(fb.size(), 0);
    // Slot 0 stands for "no label", so the first component gets label 1 and counts.size() is the
    // next free label.
    std::vector<std::size_t> counts(1, 0);
    std::vector<std::size_t> stack;
    for (std::size_t seed = 0; seed < fb.size(); ++seed) {
        if (!fb.covered[seed] || labels[seed] != 0) continue;
        const auto label = static_cast<std::uint32_t>(counts.size());
        counts.push_back(0);
        stack.assign(1, seed);
        while (!stack.empty()) {
            std::size_t p = stack.back();
            stack.pop_back();
            // A pixel can be pushed by several neighbours before it is popped. Skipping it here
            // keeps its count at one.
            if (labels[p] != 0) continue;
            labels[p] = label;
            ++counts[label];
            // An edge pixel can be a seed but does not spread, and line fills do not push edge
            // pixels either, so each ends up as a component of one pixel.
            if (fb.depth_edge[p]) continue;
            const std::int64_t x = static_cast<std::int64_t>(p % static_cast<std::size_t>(fb.width));
            const std::int64_t y = static_cast<std::int64_t>(p / static_cast<std::size_t>(fb.width));
            const std::int64_t nx[4] = {x + 1, x - 1, x, x};
            const std::int64_t ny[4] = {y, y, y + 1, y - 1};
            for (int k = 0; k < 4; ++k) {
                if (!fb.inside(nx[k], ny[k])) continue;
                std::size_t q = fb.index(nx[k], ny[k]);
                if (fb.covered[q] && labels[q] == 0 && !fb.depth_edge[q]) stack.push_back(q);
            }
        }
    }
    std::uint32_t best = 0;
    for (std::uint32_t l = 1; l < counts.size(); ++l)
        if (best == 0 || counts[l] > counts[best]) best = l;
    return best;
}

// Each pass peels one ring off the eligible area, diagonals included: a 5x5 block becomes 3x3,
// then a single pixel. Positions outside the image count as not eligible, so the area also shrinks
// from the image rim.
void erode_domain(FeatureFramebuffer& fb, std::uint64_t steps) {
    for (std::uint64_t pass = 0; pass < steps; ++pass) {
        // Without this snapshot, a pixel removed earlier in the pass would take its later
        // neighbours with it, and one pass would remove more than one ring.
        const std::vector<std::uint8_t> before = fb.eligible;
        for (std::int64_t y = 0; y < fb.height; ++y)
            for (std::int64_t x = 0; x < fb.width; ++x) {
                bool keep = before[fb.index(x, y)] != 0;
                for (int dy = -1; dy <= 1 && keep; ++dy)
                    for (int dx = -1; dx <= 1 && keep; ++dx)
                        keep = fb.inside(x + dx, y + dy) && before[fb.index(x + dx, y + dy)];
                fb.eligible[fb.index(x, y)] = keep ? 1 : 0;
            }
    }
}

// Packs the sides of the mirror planes into bits 1, 2 and 4 for x, y and z. Object position (-1,
// 2, -3) gives 5 with all three axes mirrored and 1 with only x mirrored. An axis that is not
// mirrored adds nothing, and a coordinate of exactly 0 belongs to the positive side.
std::uint8_t mirror_octant(const SegmentationView& view, const base::Mat4& to_object, Vec3 world) {
    const base::Vec4 p = base::transform_homogeneous(to_object, world);
    return static_cast<std::uint8_t>((p.x < 0.0f && view.mirror_axes[0] ? 1 : 0) | (p.y < 0.0f && view.mirror_axes[1] ? 2 : 0) |
                                     (p.z < 0.0f && view.mirror_axes[2] ? 4 : 0));
}

// Keeps the main component's most frequent mirror side (the lowest octant on
// ties) and gives up a margin of `steps` rings next to the other sides.
void keep_main_mirror_side(FeatureFramebuffer& fb, const SegmentationView& view, const std::vector<std::uint8_t>& in_main,
                           std::uint64_t steps) {
    const base::Mat4 to_object = base::inverse(view.local_space);
    std::vector<std::uint8_t>& octant = fb.octant;
    std::array<std::size_t, 256> counts{};
    // Stores the octant and counts it in one step. Pixels outside the main component are not
    // touched.
    for (std::size_t i = 0; i < fb.size(); ++i)
        if (in_main[i]) ++counts[octant[i] = mirror_octant(view, to_object, fb.position[i])];
    // std::max_element returns the first maximum, which is what makes the lowest octant win a tie.
    const auto main_octant = static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    std::vector<std::uint8_t> other_side(fb.size(), 0);
    bool any_other = false;
    for (std::size_t i = 0; i < fb.size(); ++i) {
        if (!in_main[i]) continue;
        if (octant[i] != main_octant) {
            fb.eligible[i] = 0;
            other_side[i] = 1;
            any_other = true;
        }
    }
    // With a single side there is no mirror line to keep a distance from, whatever `steps` is.
    if (!any_other) return;
    for (std::uint64_t pass = 0; pass < steps; ++pass) {
        // The ring is collected first and applied after the scan, so the margin grows by exactly
        // one pixel per pass. It grows through in_main rather than eligible, so pixels already
        // eroded do not stop it.
        std::vector<std::size_t> joining;
        for (std::int64_t y = 0; y < fb.height; ++y)
            for (std::int64_t x = 0; x < fb.width; ++x) {
                const std::size_t i = fb.index(x, y);
                if (other_side[i] || !in_main[i]) continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = fb.inside(x + dx, y + dy) && other_side[fb.index(x + dx, y + dy)];
                if (near) joining.push_back(i);
            }
        // Ends the loop once the margin has filled all it can reach. This matters because
        // prepare_surface may pass the largest 64-bit value as `steps`.
        if (joining.empty()) return;
        for (std::size_t i : joining) {
            other_side[i] = 1;
            fb.eligible[i] = 0;
        }
    }
}

// Turns each finite depth into a world position by building the camera's right and up axes and
// sending a ray, or a parallel offset, through the pixel.
void compute_positions(FeatureFramebuffer& fb, const solver::Camera& camera) {
    Vec3 f = normalize_or_zero(camera.forward);
    // A near-zero up vector is replaced by +Y. If the view direction is then parallel to up, the
    // cross product vanishes, so +Y and finally +X are tried to obtain a usable right axis.
    Vec3 up = base::dot(camera.up, camera.up) < 1e-6f ? Vec3{0, 1, 0} : camera.up;
    Vec3 side = base::cross(f, up);
    if (base::dot(side, side) < 1e-6f) side = base::cross(f, Vec3{0, 1, 0});
    if (base::dot(side, side) < 1e-6f) side = base::cross(f, Vec3{1, 0, 0});
    Vec3 r = normalize_or_zero(side);
    Vec3 u = normalize_or_zero(base::cross(r, f));
    const float w = static_cast<float>(fb.width);
    const float h = static_cast<float>(fb.height);
    const float t = std::tan(camera.projection / 2.0f);
    for (std::int32_t y = 0; y < fb.height; ++y)
        for (std::int32_t x = 0; x < fb.width; ++x) {
            std::size_t i = fb.index(x, y);
            float d = fb.depth[i];
            if (!std::isfinite(d)) continue;
            // Pixel centres of the first and last column land exactly on -1 and 1: width 5 gives
            // -1, -0.5, 0, 0.5, 1. A single column maps to the middle. Rows work alike but run
            // from 1 at the top down to -1.
            float sx = fb.width == 1 ? 0.0f : -1.0f + 2.0f * static_cast<float>(x) / std::max(w - 1.0f, 1.0f);
            float sy = fb.height == 1 ? 0.0f : 1.0f - 2.0f * static_cast<float>(y) / std::max(h - 1.0f, 1.0f);
            if (camera.projection_kind == 1) {
                // Here `projection` is the full width of the view in world units and the height
                // follows from the aspect ratio: projection 4 on an image twice as wide as high
                // gives half extents a = 2 and b = 1. Depth is measured along the forward axis.
                float a = camera.projection / 2.0f;
                float b = camera.projection / (2.0f * w / h);
                fb.position[i] = camera.position + r * (a * sx) + u * (b * sy) + f * d;
            } else {
                // Here `projection` is the vertical field of view in radians. The direction is
                // normalized before scaling, so depth is the distance along the pixel's own ray,
                // not along the forward axis.
                Vec3 dir = normalize_or_zero(f + r * ((w / h) * t * sx) + u * (t * sy));
                fb.position[i] = camera.position + dir * d;
            }
        }
}

}  // namespace

// Negative sizes become 0, so the pixel count below cannot wrap around when converted to an
// unsigned type.
FeatureFramebuffer::FeatureFramebuffer(std::int32_t w, std::int32_t h) : width(std::max(w, 0)), height(std::max(h, 0)) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Infinity marks a pixel without surface, matching the isfinite test that decides coverage in
    // prepare_surface.
    depth.assign(n, std::numeric_limits<float>::infinity());
    position.assign(n, Vec3{});
    frame.assign(n, {0, 0, 0, 0});
    for (auto* flags : {&covered, &depth_edge, &eligible, &on_face, &cut, &boundary, &learned_border, &guide, &barrier})
        flags->assign(n, 0);
    face.assign(n, 0);
    component.assign(n, 0);
    octant.assign(n, 0);
    raw.assign(n, 0);
    final_ids.assign(n, 0);
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. The value must be finite and fit in
// 64 bits, since the conversion is undefined otherwise.
std::int64_t round_half_away(float v) { return static_cast<std::int64_t>(std::round(v)); }

// Gradient for pixels where the 3x3 stencil does not fit, at the image rim or beside uncovered
// pixels. Each axis uses whichever neighbours are covered, and an axis with none contributes 0, so
// an isolated pixel has gradient 0.
float depth_gradient_fallback(const FeatureFramebuffer& fb, std::int32_t x, std::int32_t y) {
    const float d = fb.depth[fb.index(x, y)];
    auto counts = [&](std::int64_t xx, std::int64_t yy) { return fb.inside(xx, yy) && fb.covered[fb.index(xx, yy)]; };
    auto axis = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        bool before = counts(x0, y0);
        bool after = counts(x1, y1);
        // The two neighbours are two pixels apart, so halving gives depth per pixel, like the
        // one-sided cases.
        if (before && after) return (fb.depth[fb.index(x1, y1)] - fb.depth[fb.index(x0, y0)]) * 0.5f;
        if (after) return fb.depth[fb.index(x1, y1)] - d;
        if (before) return d - fb.depth[fb.index(x0, y0)];
        return 0.0f;
    };
    float gx = axis(x - 1, y, x + 1, y);
    float gy = axis(x, y - 1, x, y + 1);
    return std::sqrt(gx * gx + gy * gy);
}

// Fills the framebuffer's domain data from the view. Expects a newly constructed framebuffer of
// the view's size, because the steps skip some pixels and leave their old values, and `view.depth`
// must hold at least fb.size() entries. Edges must precede labelling, which they bound, and
// positions must precede the mirror test, which reads them.
void prepare_surface(FeatureFramebuffer& fb, const SegmentationView& view, const SegmentationParams& params) {
    for (std::size_t i = 0; i < fb.size(); ++i) {
        fb.depth[i] = view.depth[i];
        fb.covered[i] = std::isfinite(view.depth[i]) ? 1 : 0;
    }
    mark_depth_edges(fb, params.edge_depth_ratio);
    dilate_depth_edges(fb, params.edge_dilation_radius);
    // A reference, so the labels stay in fb.component after the call.
    std::vector<std::uint32_t>& labels = fb.component;
    const std::uint32_t main_label = label_main_component(fb, labels);
    compute_positions(fb, view.camera);
    std::vector<std::uint8_t> in_main(fb.size(), 0);
    for (std::size_t i = 0; i < fb.size(); ++i) {
        in_main[i] = fb.covered[i] && main_label != 0 && labels[i] == main_label ? 1 : 0;
        // The edge test matters when every component is a single pixel: the main one may then be
        // an edge pixel, and nothing stays eligible.
        fb.eligible[i] = in_main[i] && !fb.depth_edge[i] ? 1 : 0;
    }
    // Removes the other mirror sides before eroding, so that erosion also starts from the mirror
    // line and not just from the outer outline.
    keep_main_mirror_side(fb, view, in_main, 0);
    erode_domain(fb, params.erosion_steps);
    // The second call measures from the mirror line again, and erosion has already taken its own
    // rings there. Adding the two makes the mirror margin count beyond them: 2 erosion steps and a
    // margin of 3 clear 5 rings. An unsigned sum smaller than one of its terms has wrapped, and is
    // replaced by the largest value.
    const std::uint64_t margin = params.erosion_steps + params.mirror_margin_steps < params.erosion_steps
                                     ? ~std::uint64_t{0}
                                     : params.erosion_steps + params.mirror_margin_steps;
    keep_main_mirror_side(fb, view, in_main, margin);
}

// Flags open pixels on the image rim or with a pixel that is not open among their four direct
// neighbours. Diagonals do not count.
void mark_domain_boundary(FeatureFramebuffer& fb) {
    for (std::int64_t y = 0; y < fb.height; ++y)
        for (std::int64_t x = 0; x < fb.width; ++x) {
            std::size_t i = fb.index(x, y);
            if (!fb.open(i)) continue;
            bool edge = x == 0 || y == 0 || x == fb.width - 1 || y == fb.height - 1;
            const std::int64_t nx[4] = {x - 1, x + 1, x, x};
            const std::int64_t ny[4] = {y, y, y - 1, y + 1};
            // Rim pixels already have `edge` set, so the loop does not run for them and no index
            // leaves the image.
            for (int k = 0; k < 4 && !edge; ++k) edge = !fb.open(fb.index(nx[k], ny[k]));
            fb.boundary[i] = edge ? 1 : 0;
        }
}

namespace {

bool usable_for_orientation(const FeatureFramebuffer& fb, std::size_t i) {
    return fb.eligible[i] && fb.covered[i] && !fb.depth_edge[i];
}

// One-sided or two-sided difference along an axis; false with neither side.
template <class Value, class Has, class Get>
bool axis_difference(std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy, Has has, Get get, Value& out) {
    bool before = has(x - dx, y - dy);
    bool after = has(x + dx, y + dy);
    if (before && after) out = get(x + dx, y + dy) - get(x - dx, y - dy);
    else if (after) out = get(x + dx, y + dy) - get(x, y);
    else if (before) out = get(x, y) - get(x - dx, y - dy);
    return before || after;
}

}  // namespace

// Works in three passes, each needing the previous one complete: normals from position
// differences, a tensor of how the normals change, then a smoothed tensor whose main direction
// becomes the pixel's frame. Requires the positions, eligibility and edges set by prepare_surface.
void compute_orientation_field(FeatureFramebuffer& fb) {
    const std::size_t n = fb.size();
    std::vector<Vec3> normal(n);
    std::vector<std::uint8_t> has_normal(n, 0);
    auto usable = [&](std::int64_t x, std::int64_t y) { return fb.inside(x, y) && usable_for_orientation(fb, fb.index(x, y)); };
    auto pos = [&](std::int64_t x, std::int64_t y) { return fb.position[fb.index(x, y)]; };
    for (std::int64_t y = 0; y < fb.height; ++y)
        for (std::int64_t x = 0; x < fb.width; ++x) {
            if (!usable(x, y)) continue;
            Vec3 tx, ty;
            if (!axis_difference(x, y, 1, 0, usable, pos, tx) || !axis_difference(x, y, 0, 1, usable, pos, ty)) continue;
            Vec3 c = normalize_or_zero(base::cross(tx, ty));
            if (c == Vec3{}) continue;
            normal[fb.index(x, y)] = c;
            has_normal[fb.index(x, y)] = 1;
        }
    std::vector<std::array<float, 3>> tensor(n);
    std::vector<std::uint8_t> has_tensor(n, 0);
    for (std::int64_t y = 0; y < fb.height; ++y)
        for (std::int64_t x = 0; x < fb.width; ++x) {
            const std::size_t i = fb.index(x, y);
            if (!has_normal[i]) continue;
            auto has = [&](std::int64_t xx, std::int64_t yy) { return fb.inside(xx, yy) && has_normal[fb.index(xx, yy)]; };
            auto oriented = [&](std::int64_t xx, std::int64_t yy) {
                Vec3 m = normal[fb.index(xx, yy)];
                // Flips a neighbour's normal into the same half-space as the centre's. Otherwise
                // two opposite normals of one plane would look like a sharp bend.
                return base::dot(m, normal[i]) < 0.0f ? m * -1.0f : m;
            };
            Vec3 dnx, dny;
            if (!axis_difference(x, y, 1, 0, has, oriented, dnx) || !axis_difference(x, y, 0, 1, has, oriented, dny)) continue;
            // The three distinct entries of a symmetric 2x2 matrix: xx, xy, yy. Products of
            // differences do not depend on the sign of the normal, so neighbouring tensors can be
            // averaged directly.
            tensor[i] = {base::dot(dnx, dnx), base::dot(dnx, dny), base::dot(dny, dny)};
            has_tensor[i] = 1;
        }
    for (std::int64_t y = 0; y < fb.height; ++y)
        for (std::int64_t x = 0; x < fb.width; ++x) {
            const std::size_t i = fb.index(x, y);
            if (!usable_for_orientation(fb, i)) continue;
            double a = 0, b = 0, c = 0, weights = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    if (!fb.inside(x + dx, y + dy) || !has_tensor[fb.index(x + dx, y + dy)]) continue;
                    const auto& t = tensor[fb.index(x + dx, y + dy)];
                    // The centre weighs 1, a direct neighbour 1/2, a diagonal one 1/3 and a window
                    // corner 1/9. Dividing by the sum of weights keeps gaps in the window from
                    // lowering the average.
                    double wgt = 1.0 / (1.0 + dx * dx + dy * dy);
                    a += wgt * t[0];
                    b += wgt * t[1];
                    c += wgt * t[2];
                    weights += wgt;
                }
            // Each usable pixel gets at least the image axes as its frame. The checks below leave
            // it so where no direction stands out.
            fb.frame[i] = {1, 0, 0, 1};
            if (!(weights > 0)) continue;
            a /= weights;
            b /= weights;
            c /= weights;
            // The trace is the total change of the normals; near 0 the surface is flat and has no
            // preferred direction. Written as a negation so that NaN is caught too.
            if (!(a + c > 1e-8)) continue;
            // Difference of the two eigenvalues over their sum, from 0 for equal bending in all
            // directions to 1 for bending in one: a = 3, b = 0, c = 1 gives 2 / 4 = 0.5.
            double anisotropy = std::sqrt((a - c) * (a - c) + 4 * b * b) / std::max(a + c, 1e-8);
            if (anisotropy < 0.05) continue;
            // Angle of the direction in which the normals change most, in image axes with y
            // downwards. The half undoes the double angle in a - c and 2b: a = 0, b = 0, c = 1
            // gives 90 degrees, the y axis.
            float theta = static_cast<float>(std::atan2(2 * b, a - c) / 2);
            float cs = std::cos(theta);
            float sn = std::sin(theta);
            // Two unit axes, the second a quarter turn from the first.
            if (std::isfinite(cs) && std::isfinite(sn)) fb.frame[i] = {cs, sn, -sn, cs};
        }
}

namespace {

// The difference along one axis for a normal: with both neighbours, the
// side whose depth step is more than twice the other's is left out.
bool normal_tangent(const FeatureFramebuffer& fb, const std::vector<Vec3>& view_pos, std::int64_t x, std::int64_t y,
                    std::int64_t dx, std::int64_t dy, Vec3& out) {
    // Only coverage counts here, so normals are also produced on depth edges and outside the
    // eligible domain.
    auto valid = [&](std::int64_t xx, std::int64_t yy) { return fb.inside(xx, yy) && fb.covered[fb.index(xx, yy)]; };
    const Vec3 c = view_pos[fb.index(x, y)];
    const bool before = valid(x - dx, y - dy), after = valid(x + dx, y + dy);
    if (before && after) {
        const Vec3 a = c - view_pos[fb.index(x - dx, y - dy)], b = view_pos[fb.index(x + dx, y + dy)] - c;
        // Keeps a silhouette from tilting the normal: with depth steps of 0.1 before and 0.5
        // after, 0.5 exceeds twice 0.1 and only the step before is used. The small constant stops
        // rounding noise on nearly level surfaces from dropping a side.
        if (std::fabs(a.z) > 2 * std::fabs(b.z) + 1e-6f) out = b;
        else if (std::fabs(b.z) > 2 * std::fabs(a.z) + 1e-6f) out = a;
        else out = (a + b) * 0.5f;
    } else if (after) {
        out = view_pos[fb.index(x + dx, y + dy)] - c;
    } else if (before) {
        out = c - view_pos[fb.index(x - dx, y - dy)];
    }
    return before || after;
}

// Expects a value from 0 to 1, which callers ensure by clamping; 0.5 becomes 127.5 and rounds to
// 128.
std::uint8_t normal_code(float v) { return static_cast<std::uint8_t>(std::min(std::round(255.0f * v), 255.0f)); }

}  // namespace

// Gives one feature per pixel in row order, or an empty list when the depth array does not match
// the image size. The normals are computed in camera space, and just their x and y are encoded.
std::vector<NormalFeature> normal_features(const SegmentationView& view, const SegmentationParams& params) {
    // Clamping before the cast keeps a negative size from turning into a huge unsigned one.
    const std::size_t pixels = static_cast<std::size_t>(std::max(view.width, 0)) * static_cast<std::size_t>(std::max(view.height, 0));
    if (view.width < 1 || view.height < 1 || view.depth.size() != pixels) return {};
    FeatureFramebuffer fb(view.width, view.height);
    prepare_surface(fb, view, params);
    const base::Mat4 to_view = solver::view_matrix(view.camera);
    std::vector<Vec3> view_pos(fb.size());
    for (std::size_t i = 0; i < fb.size(); ++i) {
        const base::Vec4 p = base::transform_homogeneous(to_view, fb.position[i]);
        view_pos[i] = {p.x, p.y, p.z};
    }
    std::vector<NormalFeature> features(fb.size());
    for (std::int64_t y = 0; y < fb.height; ++y)
        for (std::int64_t x = 0; x < fb.width; ++x) {
            const std::size_t i = fb.index(x, y);
            features[i].covered = fb.covered[i] != 0;
            Vec3 h, v;
            // A covered pixel without a neighbour on either axis stays marked as covered and keeps
            // the default codes.
            if (!fb.covered[i] || !normal_tangent(fb, view_pos, x, y, 1, 0, h) || !normal_tangent(fb, view_pos, x, y, 0, 1, v))
                continue;
            const Vec3 n = normalize_or_zero(base::cross(h, v));
            if (n == Vec3{}) continue;
            // The sign is inverted: n.x = -1 gives 255, 0 gives 128 and 1 gives 0. The y component
            // follows the same scale.
            features[i].feature0 = normal_code(std::clamp(0.5f - 0.5f * n.x, 0.0f, 1.0f));
            features[i].feature1 = normal_code(std::clamp(0.5f - 0.5f * n.y, 0.0f, 1.0f));
        }
    return features;
}

}  // namespace tv::inference::segmentation
