/*
 * Checks the orders in which charts are handed to packing, for two kinds of key. Both sort
 * functions rearrange a list of positions into the key vector and leave the keys alone. CPU keys
 * fall back on the island index when sizes tie, while GPU keys depend on a mode and a scale and
 * leave ties in input order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "uv/pack/internal/chart_order.h"

namespace tv::uv::pack {
namespace {

TEST(ChartOrder, CpuChartsLargestFirstThenByIslandIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::optional<CpuChartKey>> keys = {
        CpuChartKey{5, 10.0f, 4.0f},                                // 14
        CpuChartKey{1, 4.0f, 10.0f},                                // 14, lower island index
        CpuChartKey{2, 30.0f, 1.0f},                                // 31
        CpuChartKey{3, nan, 0.0f},                                  // positive NaN: beyond +inf
        CpuChartKey{4, inf, 0.0f},    CpuChartKey{0, -0.0f, 0.0f},  // +0 + -0 = +0
        CpuChartKey{6, -0.0f, -0.0f},                               // -0: after +0
    };
    std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5, 6};
    order_cpu_charts(order, keys);
    // The result holds positions in keys, not island indices: the two sums of 14 come out as
    // position 1 (island 1), then position 0 (island 5).
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 4, 2, 1, 0, 5, 6}));
}

TEST(ChartOrder, GpuModesAndScales) {
    const GpuChartKey wide{.extent = {10, 2}, .area = 20, .rotation_mode = RotationMode::Free, .keep_scale = false};
    const GpuChartKey tall{.extent = {2, 10}, .area = 20, .rotation_mode = RotationMode::Free, .keep_scale = false};
    const GpuChartKey square{.extent = {5, 5}, .area = 25, .rotation_mode = RotationMode::Free, .keep_scale = false};
    // Mode 1: equal longest sides and areas keep input order.
    EXPECT_FALSE(compare_gpu_charts(wide, tall, 1, 1.0f));
    // False both ways round makes the two charts equivalent, so only a stable sort keeps them in
    // place.
    EXPECT_FALSE(compare_gpu_charts(tall, wide, 1, 1.0f));
    std::vector<std::size_t> order = {0, 1, 2};
    const std::vector<GpuChartKey> keys = {wide, tall, square};
    order_gpu_charts(order, keys, 1, 1.0f);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
    order_gpu_charts(order, keys, 0, 1.0f);  // bounding-box area: 25 before 20
    // The wide and tall boxes still tie at 20, so 0 stays ahead of 1.
    EXPECT_EQ(order, (std::vector<std::size_t>{2, 0, 1}));
    // A keep_scale chart keeps its key while the others grow with the scale.
    GpuChartKey kept = square;
    kept.keep_scale = true;
    const GpuChartKey small{.extent = {4, 4}, .area = 16, .rotation_mode = RotationMode::Free, .keep_scale = false};
    for (std::uint8_t mode : {0, 1, 2}) {
        EXPECT_TRUE(compare_gpu_charts(kept, small, mode, 1.0f)) << int{mode};
        // At scale 2 the 4 by 4 chart counts as 8 by 8 and overtakes the kept 5 by 5.
        EXPECT_FALSE(compare_gpu_charts(kept, small, mode, 2.0f)) << int{mode};
    }
}

}  // namespace
}  // namespace tv::uv::pack
