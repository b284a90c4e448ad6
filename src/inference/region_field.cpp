// Region-field evaluation: resampling, five shifted passes through the
// network averaged where each shift overlaps the grid, validation and the
// background mask.

#include "inference/region_field.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/parallel_for.h>

#include "base/log.h"
#include "inference/failure_codes.h"

namespace tv::inference {
namespace {

// Turns a feature image into averaged boundary and distance fields with a background mask.
// evaluate_region_fields drives the work: the image is resampled onto the fixed grid,
// averaged_passes runs the network on shifted copies and undoes each shift while summing, and the
// averages are checked before the mask is taken from the unshifted input. Errors travel up as
// values and become an empty result at the top. shift_input and accumulate_shifted must stay exact
// opposites, or the averaged copies would not line up.
constexpr auto kSide = static_cast<std::ptrdiff_t>(kRegionFieldSide);
// Both resampled features at most 8 of 255.
constexpr float kBackgroundLevel = 8.0f / 127.5f - 1.0f;

struct Shift {
    std::ptrdiff_t dy;
    std::ptrdiff_t dx;
};
// The unshifted pass first, so every pixel is counted at least once.
constexpr std::array<Shift, 5> kShifts = {{{0, 0}, {0, 2}, {0, -2}, {2, 0}, {-2, 0}}};

bool inside_grid(std::ptrdiff_t y, std::ptrdiff_t x) { return y >= 0 && y < kSide && x >= 0 && x < kSide; }

// shifted(c, y, x) = input(c, y - dy, x - dx), -1 where that lies outside.
void shift_input(std::span<const float> input, Shift shift, std::vector<float>& shifted) {
    // The loop skips pixels without a source, so the fill supplies them and also clears old
    // contents. The value -1 is what the resampler gives an uncovered pixel, so the exposed rim
    // looks like empty background to the network.
    std::fill(shifted.begin(), shifted.end(), -1.0f);
    for (std::ptrdiff_t c = 0; c < 2; ++c) {
        for (std::ptrdiff_t y = 0; y < kSide; ++y) {
            for (std::ptrdiff_t x = 0; x < kSide; ++x) {
                if (!inside_grid(y - shift.dy, x - shift.dx)) continue;
                // With dx = 2, column 5 takes input column 3, while columns 0 and 1 keep the fill.
                shifted[static_cast<std::size_t>((c * kSide + y) * kSide + x)] =
                    input[static_cast<std::size_t>((c * kSide + y - shift.dy) * kSide + x - shift.dx)];
            }
        }
    }
}

// Adds output(c, y + dy, x + dx) to sum(c, y, x) over the overlap.
void accumulate_shifted(std::span<const float> output, Shift shift, std::vector<float>& sums,
                        std::vector<float>& counts) {
    for (std::ptrdiff_t y = 0; y < kSide; ++y) {
        for (std::ptrdiff_t x = 0; x < kSide; ++x) {
            // Undoes the shift: with dx = 2, input column 3 was moved to column 5, so pixel 3
            // reads output column 5. Pixels 254 and 255 have no source in that pass and are not
            // counted for it.
            if (!inside_grid(y + shift.dy, x + shift.dx)) continue;
            const auto pixel = static_cast<std::size_t>(y * kSide + x);
            const auto source = static_cast<std::size_t>((y + shift.dy) * kSide + x + shift.dx);
            counts[pixel] += 1.0f;
            sums[pixel] += output[source];
            sums[kRegionFieldPixels + pixel] += output[kRegionFieldPixels + source];
        }
    }
}

// The five passes run side by side (each also spreads its own convolutions
// over the threads); their outputs are summed in the fixed shift order, so
// the result does not depend on the scheduling.
std::expected<std::vector<float>, std::string> averaged_passes(const FieldTensor& input, const RegionFieldNet& net,
                                                               const RegionFieldStop& stop) {
    // Each task writes only its own slot, so the passes need no lock.
    std::array<std::expected<FieldTensor, std::string>, kShifts.size()> outputs;
    tbb::parallel_for(std::size_t{0}, kShifts.size(), [&](std::size_t pass) {
        FieldTensor shifted{.shape = input.shape, .values = std::vector<float>(input.values.size())};
        shift_input(input.values, kShifts[pass], shifted.values);
        if (shifted.shape != std::array<std::size_t, 4>{1, 2, kRegionFieldSide, kRegionFieldSide}) {
            outputs[pass] = std::unexpected(failure_codes::kRegionFieldInputShape);
            return;
        }
        // The passes share `stop`, so it must tolerate calls from several threads at once.
        outputs[pass] = net.forward(shifted, stop);
    });
    std::vector<float> sums(2 * kRegionFieldPixels, 0.0f);
    std::vector<float> counts(kRegionFieldPixels, 0.0f);
    for (std::size_t pass = 0; pass < kShifts.size(); ++pass) {
        // Read in shift order after the passes have ended, so when several fail, the error of the
        // first in that order is returned, whichever finished first.
        if (!outputs[pass]) return std::unexpected(outputs[pass].error());
        accumulate_shifted(outputs[pass]->values, kShifts[pass], sums, counts);
    }
    for (std::size_t i = 0; i < kRegionFieldPixels; ++i) {
        // The count varies by position: 5 in the interior, 4 within two pixels of one side and 3
        // in a corner. At row 0, column 0 the shifts (0, -2) and (-2, 0) fall outside. Dividing by
        // a fixed 5 would darken the rim.
        sums[i] /= counts[i];
        sums[kRegionFieldPixels + i] /= counts[i];
    }
    return sums;
}

}  // namespace

std::expected<FieldTensor, std::string> build_region_field_input(const FeatureImageView& image) {
    const std::size_t width = image.width;
    const std::size_t height = image.height;
    // Must come before clamp_index is used, since n - 1 would wrap around for a size of zero.
    if (width == 0 || height == 0) return std::unexpected("empty feature framebuffer");
    if (image.pixels.size() != width * height) return std::unexpected("feature framebuffer size mismatch");
    FieldTensor input{.shape = {1, 2, kRegionFieldSide, kRegionFieldSide},
                      .values = std::vector<float>(2 * kRegionFieldPixels)};
    const auto clamp_index = [](float v, std::size_t n) {
        // Clamping repeats the edge pixels and removes negative values before the unsigned cast.
        return static_cast<std::size_t>(std::clamp(v, 0.0f, static_cast<float>(n - 1)));
    };
    for (std::size_t y = 0; y < kRegionFieldSide; ++y) {
        // Maps pixel centres to pixel centres. At height 512, row 0 gives 0.5, an even mix of
        // source rows 0 and 1; at height 256 each row maps to itself. At height 128, row 0 gives
        // -0.25, and both taps clamp to source row 0.
        const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(height) * (1.0f / 256.0f) - 0.5f;
        const float y0 = std::floor(sy);
        const float fy = sy - y0;
        const std::size_t rows[2] = {clamp_index(y0, height), clamp_index(y0 + 1.0f, height)};
        for (std::size_t x = 0; x < kRegionFieldSide; ++x) {
            const float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(width) * (1.0f / 256.0f) - 0.5f;
            const float x0 = std::floor(sx);
            const float fx = sx - x0;
            const std::size_t columns[2] = {clamp_index(x0, width), clamp_index(x0 + 1.0f, width)};
            const float weights[2][2] = {{(1 - fy) * (1 - fx), (1 - fy) * fx}, {fy * (1 - fx), fy * fx}};
            float sum0 = 0.0f;
            float sum1 = 0.0f;
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 2; ++c) {
                    const FeaturePixel& p = image.pixels[rows[r] * width + columns[c]];
                    // The weights are not rescaled for skipped taps, so values fade towards -1 at
                    // the silhouette: two covered taps of four equal ones, with feature 200, sum
                    // to 100 and give about -0.22 instead of 0.57.
                    if (!p.covered) continue;
                    sum0 += weights[r][c] * static_cast<float>(p.feature0);
                    sum1 += weights[r][c] * static_cast<float>(p.feature1);
                }
            }
            input.values[y * kRegionFieldSide + x] = sum0 / 127.5f - 1.0f;
            input.values[kRegionFieldPixels + y * kRegionFieldSide + x] = sum1 / 127.5f - 1.0f;
        }
    }
    return input;
}

std::optional<RegionFields> evaluate_region_fields(const FeatureImageView& image, const RegionFieldNet& net,
                                                   const RegionFieldStop& stop) {
    const auto input = build_region_field_input(image);
    if (!input) {
        base::log_error("feature: failed to build input tensor: {}", input.error());
        return std::nullopt;
    }
    auto averaged = averaged_passes(*input, net, stop);
    if (!averaged) {
        // A stop is what the caller asked for, not a failure.
        if (averaged.error() == kRegionFieldStopped) return std::nullopt;
        base::log_error("feature: inference failed: {}", averaged.error());
        return std::nullopt;
    }
    // One NaN or infinity rejects the whole result, which upholds the promise in RegionFields that
    // its values are finite.
    if (averaged->size() != 2 * kRegionFieldPixels ||
        !std::ranges::all_of(*averaged, [](float v) { return std::isfinite(v); })) {
        base::log_error("feature: invalid boundary/distance output");
        return std::nullopt;
    }
    RegionFields result{.fields = std::move(*averaged), .background = std::vector<std::uint8_t>(kRegionFieldPixels)};
    for (std::size_t i = 0; i < kRegionFieldPixels; ++i) {
        // The larger feature decides, so both must be low: features 0 and 9 are not background, 3
        // and 5 are. The mask follows the resampled values, not the covered flags.
        const float level = std::max(input->values[i], input->values[kRegionFieldPixels + i]);
        result.background[i] = level <= kBackgroundLevel ? 1 : 0;
    }
    return result;
}

}  // namespace tv::inference
