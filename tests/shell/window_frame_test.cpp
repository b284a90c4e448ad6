// The program's frame in a real window: the toolkit's layers are drawn over
// the theme's background, and a frame after the window's resources were
// released and made again draws them as well.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gpu/gpu_test_support.h"
#include "shell/internal/window_frame.h"
#include "shell/main_app.h"
#include "support/temp_folder.h"
#include "toolkit/app.h"

namespace tv::shell {
namespace {

using gpu::test_support::rgba;

constexpr toolkit::Color kFill = 0xFFD21E28U;  // the toolkit's 0xAARRGGBB
constexpr std::uint32_t kRed = rgba(210, 30, 40, 255);

// The presented pixel at (x, y) from the window's top-left corner; Mesa
// keeps the back buffer's contents across the swap.
std::uint32_t presented_pixel(int x, int y, int window_height) {
    std::uint32_t pixel = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, window_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFFU) - static_cast<int>((b >> shift) & 0xFFU)) > 2) {
            return false;
        }
    }
    return true;
}

void add_rect_layer(toolkit::App& toolkit) {
    auto layer = std::make_unique<toolkit::Layer>();
    layer->key = 900;
    toolkit::Painter& p = layer->painter;
    p.begin(toolkit.theme().get(), 1.0F, std::nullopt);
    p.push_rect({8 * toolkit::kPixel, 8 * toolkit::kPixel, 32 * toolkit::kPixel, 24 * toolkit::kPixel},
                {.fill = kFill});
    layer->shapes.snap(p.output());
    toolkit.layers().push_back(std::move(layer));
}

TEST(WindowFrame, DrawsTheToolkitLayersAndDrawsThemAgainAfterTheResourcesReturn) {
    tv::test_support::TempFolder folder;
    Platform platform;
    platform.app =
        make_main_app({.make_state = [&] { return appstate::AppState::create({.config_dir = folder / "config"}); }});
    platform.gpu = make_window_gpu_hooks();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto started = start_platform(platform);
    testing::internal::GetCapturedStdout();
    const std::string log = testing::internal::GetCapturedStderr();
    if (!started) GTEST_SKIP() << "no window: " << started.error();
    ASSERT_TRUE(window_gpu_resources_present(*platform.gpu.state)) << log;
    const int height = platform.context->window().size_in_pixels().height;

    toolkit::App& toolkit = toolkit_app(*platform.app);
    ASSERT_NE(toolkit.theme(), nullptr) << "the start ran a frame update";
    const std::uint32_t background = presented_pixel(60, 40, height);
    add_rect_layer(toolkit);

    ASSERT_TRUE(platform.gpu.render_frame(platform));
    EXPECT_PRED2(near, presented_pixel(20, 20, height), kRed);
    EXPECT_EQ(presented_pixel(60, 40, height), background) << "outside the rectangle";
    EXPECT_FALSE(near(background, kRed));

    // Released as at quit, then made again as after a lost window: the
    // renderer must not keep objects of the old device.
    platform.gpu.release_resources(platform);
    EXPECT_FALSE(window_gpu_resources_present(*platform.gpu.state));
    EXPECT_FALSE(platform.gpu.render_frame(platform)) << "no resources: nothing drawn, the redraw stays pending";
    testing::internal::CaptureStderr();
    platform.gpu.ensure_resources(platform);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(window_gpu_resources_present(*platform.gpu.state));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(platform.gpu.render_frame(platform));
    EXPECT_PRED2(near, presented_pixel(20, 20, height), kRed);

    platform.gpu.release_resources(platform);
}

}  // namespace
}  // namespace tv::shell
