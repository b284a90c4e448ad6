// A plane over a bumpy target, baked to a tangent-space normal map and an
// occlusion map, compared with reference images in tests/bake/data (texel
// row 0 is the image's top row). To write new references after a
// deliberate change: TV_WRITE_REFERENCES=1 tv_bake_tests
// --gtest_filter='BakeReference*'; then look at them before committing.

#include <cmath>

#include <gtest/gtest.h>

#include "bake/bake_scenes.h"
#include "support/png_image.h"

namespace tv::bake {
namespace {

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
    const test_support::Image images[] = {{64, 64, 4, udim.tangent_normal->data}, {64, 64, 1, udim.occlusion->data}};
    const char* names[] = {"plane_over_bumps_normal.png", "plane_over_bumps_occlusion.png"};
    const std::filesystem::path folder = std::filesystem::path(TV_BAKE_DATA_DIR);
    for (int i = 0; i < 2; ++i) test_support::expect_matches_reference(images[i], folder / names[i]);
}

}  // namespace
}  // namespace tv::bake
