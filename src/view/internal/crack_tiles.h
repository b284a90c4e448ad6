#pragma once

// Which pixels of a perspective view see past a nearly closed target
// piece's cracks (document/update/target_interior.h): a ray from the eye
// through such a pixel keeps further than the piece's crack clearance from
// every crack on its whole length, so the piece's claims on it hold.
//
// Every point X of the ray projects to the ray's pixel. A point Y of a
// crack (a, b) projects into the box of a's and b's pixels when both lie
// in front of the eye; moving Y by at most r (the clearance) moves its
// pixel by at most (w / 2) (|row_x| + max |x / w| |row_w|) r / (w_min -
// |row_w| r) across (and likewise down), rows being the view-projection's
// rows without their constant and w_min the lesser w of a and b. So a ray
// whose pixel lies outside every crack's box widened by that much (and a
// pixel more for the rounding of the ray and of the projections) is clear.
// The boxes are marked on tiles of 8 x 8 pixels. A crack nearer the eye's
// plane than twice that shift, a non-finite value or an orthographic view
// (whose rays do not share one point) leaves no pixel clear.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/mat4.h"
#include "base/vec.h"
#include "document/update/target_interior.h"

namespace tv::view::internal {

class CrackTiles {
public:
    static constexpr int kTileSide = 8;

    // Everything clear: for a piece without cracks.
    CrackTiles() = default;

    // For the view `view_projection` of a width x height viewport, pixels
    // as document::project_to_pixel places them.
    CrackTiles(const document::TargetInterior& interior, const base::Mat4& view_projection, std::int32_t width,
               std::int32_t height, bool perspective) {
        if (interior.cracks.empty()) return;
        none_clear_ = true;
        if (!perspective || width < 1 || height < 1) return;
        columns_ = (width + kTileSide) / kTileSide + 1;
        rows_ = (height + kTileSide) / kTileSide + 1;
        near_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
        const base::Mat4& m = view_projection;
        const auto row_length = [&](int r) {
            return std::sqrt(double{m[0][r]} * m[0][r] + double{m[1][r]} * m[1][r] + double{m[2][r]} * m[2][r]);
        };
        const double along_x = row_length(0), along_y = row_length(1), along_w = row_length(3);
        const double wm = std::max(width - 1, 1), hm = std::max(height - 1, 1);
        const double r = interior.crack_clearance;
        for (const document::TargetInterior::Crack& crack : interior.cracks) {
            double x[2], y[2], w[2];
            for (int k = 0; k < 2; ++k) {
                const base::Vec3 p = k == 0 ? crack.a : crack.b;
                const auto row = [&](int i) {
                    return double{m[0][i]} * p.x + double{m[1][i]} * p.y + double{m[2][i]} * p.z + double{m[3][i]};
                };
                w[k] = row(3);
                x[k] = row(0) / w[k];
                y[k] = row(1) / w[k];
            }
            const double w_min = std::min(w[0], w[1]);
            if (!(w_min > 2.0 * along_w * r) || !std::isfinite(x[0] + x[1] + y[0] + y[1])) return;
            const double room = w_min - along_w * r;
            const double shift_x = wm / 2.0 * (along_x + std::max(std::fabs(x[0]), std::fabs(x[1])) * along_w) * r / room;
            const double shift_y = hm / 2.0 * (along_y + std::max(std::fabs(y[0]), std::fabs(y[1])) * along_w) * r / room;
            const double column_low = (1.0 + std::min(x[0], x[1])) / 2.0 * wm - shift_x - 1.0;
            const double column_high = (1.0 + std::max(x[0], x[1])) / 2.0 * wm + shift_x + 1.0;
            const double row_low = (1.0 - std::max(y[0], y[1])) / 2.0 * hm - shift_y - 1.0;
            const double row_high = (1.0 - std::min(y[0], y[1])) / 2.0 * hm + shift_y + 1.0;
            if (!std::isfinite(column_low + column_high + row_low + row_high)) return;
            mark(column_low, column_high, row_low, row_high);
        }
        none_clear_ = false;
    }

    // Whether the eye's ray through `pixel` (inside the viewport) passes
    // clear of every crack.
    bool clear(base::Vec2 pixel) const {
        if (none_clear_) return false;
        if (near_.empty()) return true;
        const auto column = static_cast<std::int64_t>(pixel.x) / kTileSide;
        const auto row = static_cast<std::int64_t>(pixel.y) / kTileSide;
        if (!(pixel.x >= 0.0f && pixel.y >= 0.0f) || column >= columns_ || row >= rows_) return false;
        return near_[static_cast<std::size_t>(row * columns_ + column)] == 0;
    }

private:
    // Marks the tiles that meet the pixel box, clamped into the grid.
    void mark(double column_low, double column_high, double row_low, double row_high) {
        const auto tile = [](double at, std::int64_t count) {
            return static_cast<std::int64_t>(std::clamp(std::floor(at / kTileSide), 0.0, static_cast<double>(count - 1)));
        };
        if (column_high < 0.0 || row_high < 0.0) return;
        const std::int64_t c0 = tile(column_low, columns_), c1 = tile(column_high, columns_);
        const std::int64_t r0 = tile(row_low, rows_), r1 = tile(row_high, rows_);
        for (std::int64_t row = r0; row <= r1; ++row)
            std::fill_n(near_.begin() + row * columns_ + c0, c1 - c0 + 1, std::uint8_t{1});
    }

    bool none_clear_ = false;
    std::int64_t columns_ = 0, rows_ = 0;
    std::vector<std::uint8_t> near_;  // per tile, 1 where a ray may pass near a crack
};

}  // namespace tv::view::internal
