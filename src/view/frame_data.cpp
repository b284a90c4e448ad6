/*
 * Builds values for the shader uniforms: default frame settings, packed flags and colour bytes,
 * and the culling planes and depth coefficients read out of matrices. The functions are
 * independent and keep no state.
 */
#include "view/frame_data.h"

#include <cmath>

namespace tv::view {

std::uint32_t pack_display_flags(const std::array<bool, 20>& flags) {
    // Each bit from 0 to 19 occurs once, so no two flags collide. Position 7 alone gives 0x8000.
    static constexpr std::array<std::uint8_t, 20> kBit = {0, 1,  2,  3,  4,  5,  6,  15, 7,  8,
                                                          9, 10, 11, 14, 12, 13, 16, 17, 18, 19};
    std::uint32_t packed = 0;
    for (std::size_t p = 0; p < flags.size(); ++p) {
        if (flags[p]) packed |= 1u << kBit[p];
    }
    return packed;
}

FrameData default_frame_data() {
    FrameData data{};
    data.viewport_global_alpha = 0x80FF;
    data.hovered_seam_loop = 0xFFFFFFFF;
    data.overlay_depth_bias_pixels = 3.0f;
    return data;
}

std::uint8_t unorm8(float x) {
    // Written as a negated comparison so that NaN also returns 0.
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    const float scaled = std::round(x * 255.0f);  // halves away from zero
    return static_cast<std::uint8_t>(std::fmin(scaled, 255.0f));
}

std::array<std::array<float, 4>, 6> culling_planes(const Mat4& m) {
    // Matrices are stored by column, so a row gathers one element from each.
    const auto row = [&](int i) { return std::array<float, 4>{m[0][i], m[1][i], m[2][i], m[3][i]}; };
    const std::array<float, 4> r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const auto combine = [&](const std::array<float, 4>& r, float sign) {
        std::array<float, 4> plane;
        // A point is inside where -w ≤ x ≤ w, so w + x and w - x are the plane values to keep
        // non-negative.
        for (int k = 0; k < 4; ++k) plane[k] = r3[k] + sign * r[k];
        const float length =
            std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2] + plane[3] * plane[3]);
        for (float& value : plane) value /= length;
        return plane;
    };
    return {combine(r0, 1.0f),  combine(r0, -1.0f), combine(r1, 1.0f),
            combine(r1, -1.0f), combine(r2, 1.0f),  combine(r2, -1.0f)};
}

Projection draw_list_projection(const Mat4& p, float display_scale) {
    return {{p[2][2], p[3][2], p[2][3], p[3][3]}, {2.0f * display_scale / std::fabs(p[1][1]), 0.0f, 0.0f, 0.0f}};
}

}  // namespace tv::view
