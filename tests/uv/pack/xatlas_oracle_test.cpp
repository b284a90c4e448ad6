// Our packer's coverage against xatlas's on the same mixed islands. xatlas
// (the npm package's WebAssembly build) runs under node; scripts/setup
// installs both. Only coverage and the islands placed are compared: the
// WebAssembly build is no measure of speed.

#include <iostream>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "uv/pack/complete_layout.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"
#include "uv/pack/unwrapped_islands.h"
#include "uv/pack/xatlas_oracle.h"

namespace tv::uv::pack {
namespace {

// On 2048-pixel tiles with padding 2 the CPU packer, in a few seconds,
// places every island and covers at least `margin` times what xatlas
// covers of its own atlas, scaled to a square tile. The margins hold on a
// loaded machine, where the budget allows only the first passes (with
// more ours covers 0.87 and 0.84 against xatlas's 0.75 and 0.73). xatlas
// runs with its defaults: no padding, a texel kept free around each chart
// at an atlas of about 1024 pixels, so its charts may lie about two of our
// pixels apart, as ours lie the padding apart. The benchmark also reports
// 10,000 islands (0.68 against 0.64).
TEST(XatlasOracle, CpuPackerCoversAsMuchAsXatlas) {
    if (!test::node_on_path()) GTEST_SKIP() << "node is not installed: run scripts/setup";
    if (!test::xatlas_installed()) GTEST_SKIP() << "xatlas-web is not installed: run scripts/setup (npm ci in tests/oracles)";
    struct Case {
        std::size_t islands;
        double margin;
    };
    const Case cases[] = {{100, 0.9}, {1000, 0.9}};
    const test_support::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.islands) + " islands");
        PackRequest r = test::request(test::mixed_islands(c.islands), 2048, 2.0f, 3.0);
        const auto xatlas = test::run_xatlas(r.islands, folder.path().string());
        ASSERT_TRUE(xatlas) << "the xatlas oracle failed";
        EXPECT_EQ(xatlas->placed, c.islands);
        auto packer = CpuPacker::create(r);
        ASSERT_TRUE(packer);
        const auto result = test::expect_complete_layout(*packer, r);
        ASSERT_TRUE(result);
        const double ours = test::covered_area(*result, r.texture_size) / (2048.0 * 2048.0);
        RecordProperty("coverage_" + std::to_string(c.islands), std::to_string(ours));
        RecordProperty("xatlas_" + std::to_string(c.islands), std::to_string(xatlas->coverage));
        std::cout << c.islands << " islands: ours " << ours << ", xatlas " << xatlas->coverage << "\n";
        EXPECT_GE(ours, xatlas->coverage * c.margin);
    }
}

}  // namespace
}  // namespace tv::uv::pack
