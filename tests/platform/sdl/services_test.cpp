#include "platform/sdl/services.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

// Restores one environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// SDL2 falls back to a windowless driver when no display answers; the
// program must then fail to start instead of running unseen.
TEST(VideoUse, NoDisplayIsAFailure) {
    const ScopedEnv display("DISPLAY", ":32109");
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    auto sdl = SdlUse::start();
    ASSERT_TRUE(sdl.has_value());
    auto video = VideoUse::start();
    ASSERT_FALSE(video.has_value());
    EXPECT_EQ(video.error(), "No available video device");
}

TEST(VideoUse, WindowlessDriverOnRequest) {
    const ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    auto sdl = SdlUse::start();
    ASSERT_TRUE(sdl.has_value());
    auto video = VideoUse::start();
    EXPECT_TRUE(video.has_value()) << video.error();
}

}  // namespace
}  // namespace tv::platform::sdl
