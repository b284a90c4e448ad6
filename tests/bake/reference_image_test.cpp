// A plane over a bumpy target, baked to a tangent-space normal map and an
// occlusion map, compared with reference images in tests/bake/data (texel
// row 0 is the image's top row). To write new references after a
// deliberate change: TV_WRITE_BAKE_REFERENCES=1 tv_bake_tests
// --gtest_filter='BakeReference*'; then look at them before committing.

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "bake/bake_scenes.h"
#include "bake/png_image.h"

namespace tv::bake {
namespace {

// Bytes may differ by rounding between maths libraries; the shapes may not.
void expect_close(const test::Image& actual, const test::Image& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.channels, expected.channels);
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < actual.data.size(); ++i) {
        const int d = std::abs(int{actual.data[i]} - int{expected.data[i]});
        worst = std::max(worst, d);
        differing += d > 0 ? 1 : 0;
    }
    EXPECT_LE(worst, 3);
    EXPECT_LE(differing, actual.data.size() / 100);
}

TEST(BakeReference, PlaneOverBumps) {
    const auto bumps = [](float x, float y) {
        const float dx = x - 0.5f, dy = y - 0.5f;
        return 0.25f * std::exp(-(dx * dx + dy * dy) * 30.0f) + 0.08f * std::sin(18.0f * x) * std::sin(14.0f * y);
    };
    std::vector<BakeObjectInput> objects;
    // The cage covers the middle of the tile; padding grows its border.
    objects.push_back(test::object(test::uv_square(4, {0, 0, 0.2f}, 1.0f, {0.1f, 0.1f}, 0.8f),
                                   {test::height_field(64, 1.0f, 0.3f, bumps)}));
    const auto task = test::run_bake(std::move(objects), test::texture_set(64, false, true, true, 64,
                                                                           document::OcclusionDenoise::Quality, 3));
    ASSERT_TRUE(task && task->udims().size() == 1);
    const document::CpuUdim& udim = task->udims()[0];
    ASSERT_TRUE(udim.tangent_normal && udim.occlusion);
    const test::Image images[] = {{64, 64, 4, udim.tangent_normal->data}, {64, 64, 1, udim.occlusion->data}};
    const char* names[] = {"plane_over_bumps_normal.png", "plane_over_bumps_occlusion.png"};
    const std::filesystem::path folder = std::filesystem::path(TV_BAKE_DATA_DIR);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        if (std::getenv("TV_WRITE_BAKE_REFERENCES") != nullptr)
            ASSERT_TRUE(test::write_png(folder / names[i], images[i]));
        const auto expected = test::read_png(folder / names[i]);
        ASSERT_TRUE(expected);
        expect_close(images[i], *expected);
    }
}

}  // namespace
}  // namespace tv::bake
