// Enumeration and decoding of candidate placements.

#include "uv/pack/internal/candidates.h"

#include <algorithm>
#include <cmath>

namespace tv::uv::pack::internal {

// Defines how a flat index maps to a placement: rotation varies fastest, then flip, then column,
// then row. rotation_count and positions_along give the size of each axis, candidate_count
// multiplies them, and decode_transform_idx splits an index again for candidate_transform and
// copy_transform to turn into matrices. The compute shader repeats this arithmetic, so a change to
// order or rounding must be made in both places.
std::uint32_t rotation_count(float step_rot_rads) {
    // Written as a negation so that NaN, like zero and negative steps, gives the single unrotated
    // candidate.
    if (!(step_rot_rads > 0.0f)) return 1;
    const float count = std::ceil(kTwoPi / step_rot_rads);
    return count >= 1.0f ? static_cast<std::uint32_t>(std::min(count, 65536.0f)) : 1u;
}

// The margin is rounded up and taken from both ends. Size 100, margin 1.5 and step 4 leave 100 - 2
// * 2 = 96 and so 24 positions. A chart with no room still gets one position, which the fit test
// can reject.
std::uint32_t positions_along(std::uint32_t max_size, float margin, std::uint32_t step) {
    const double m = std::ceil(std::max(static_cast<double>(margin), 0.0));
    const double room = std::max(static_cast<double>(max_size) - 2.0 * m, 0.0);
    const auto n = static_cast<std::uint64_t>(room) / std::max<std::uint32_t>(step, 1);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, 0xFFFFFFFFu));
}

std::uint32_t candidate_count(const TransformConfig& c) {
    const std::uint64_t per_position = std::uint64_t{rotation_count(c.step_rot_rads)} * (c.allow_flips ? 2 : 1);
    const std::uint64_t rows = positions_along(c.max_size_y, c.margin, c.step_y);
    const std::uint64_t columns = positions_along(c.max_size_x, c.margin, c.step_x);
    // The size is judged in double because the integer product could overflow 64 bits; larger
    // totals saturate.
    const double total = static_cast<double>(columns) * static_cast<double>(rows) * static_cast<double>(per_position);
    return total >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(columns * rows * per_position);
}

// With 3 columns, 2 flips and 4 rotations a column has 8 candidates and a row 24. Index 45 with
// seed 0 is then row 1, rest 21, column 2, flipped, rotation 1.
DecodedCandidate decode_transform_idx(const TransformConfig& c, std::uint32_t index) {
    const std::uint32_t total = std::max<std::uint32_t>(c.max_transforms, 1);
    // (index + seed) mod total without overflowing 32 bits.
    const std::uint32_t offset = c.seed % total;
    const std::uint32_t i = index < total - offset ? index + offset : index - (total - offset);
    const std::uint32_t rotations = rotation_count(c.step_rot_rads);
    const std::uint32_t flips = c.allow_flips ? 2 : 1;
    const std::uint64_t per_column = std::uint64_t{flips} * rotations;
    const std::uint64_t per_row = positions_along(c.max_size_x, c.margin, c.step_x) * per_column;
    const std::uint64_t ty_idx = i / per_row, rest = i % per_row;
    const std::uint64_t tx_idx = rest / per_column;
    const std::uint64_t flip = (rest % per_column) / rotations;
    const std::uint64_t rot_idx = rest % rotations;
    const float m = std::ceil(std::max(c.margin, 0.0f));
    return {.tx = m + static_cast<float>(tx_idx * c.step_x),
            .ty = m + static_cast<float>(ty_idx * c.step_y),
            .rotation = static_cast<float>(rot_idx) * c.step_rot_rads,
            .signed_scale = flip ? -c.scale : c.scale};
}

// A flip shows only in the sign of col0, since col1 uses the absolute scale: at rotation 0 a scale
// of -2 gives (-2, 0) and (0, 2).
Transform candidate_transform(const DecodedCandidate& d) {
    const float cs = std::cos(d.rotation), sn = std::sin(d.rotation);
    const float s = d.signed_scale, a = std::fabs(s);
    Transform t;
    t.col0 = {cs * s, sn * s, 0.0f, 0.0f};
    t.col1 = {-sn * a, cs * a, 0.0f, 0.0f};
    t.col2 = {d.tx, d.ty, 1.0f, 1.0f};
    return t;
}

// Mirrors act before the shift, as in the shader's derive_copy. With center_x 512 and shift 1000,
// x = 100 becomes 924 and then 1924; the reverse order would give -76.
Transform copy_transform(const Transform& chart, std::uint32_t bits, float center_x, float center_y,
                         float shift_amount) {
    Transform t = chart;
    if (bits & kSymmetryMirrorX) {
        t.col0[0] = -t.col0[0];
        t.col1[0] = -t.col1[0];
        t.col2[0] = 2.0f * center_x - t.col2[0];
    }
    if (bits & kSymmetryMirrorY) {
        t.col0[1] = -t.col0[1];
        t.col1[1] = -t.col1[1];
        t.col2[1] = 2.0f * center_y - t.col2[1];
    }
    if (bits & kSymmetryShift) t.col2[0] += shift_amount;
    return t;
}

}  // namespace tv::uv::pack::internal
