#include "platform/sdl/services.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

TEST(Locales, ParsesEnvironmentValues) {
    struct Row {
        const char* value;
        std::vector<Locale> expected;
    };
    const Row rows[] = {
        {"", {}},
        {"C", {}},
        {"POSIX.UTF-8", {}},
        {"ja_JP.UTF-8", {{"ja", "JP"}}},
        {"de_DE@euro", {{"de", "DE"}}},
        {"zh_CN:en_US:en", {{"zh", "CN"}, {"en", "US"}, {"en", ""}}},
        {"pt-BR", {{"pt", "BR"}}},
        {"::fr::", {{"fr", ""}}},
        {"C:ja", {{"ja", ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(parse_locales(row.value), row.expected);
    }
}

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

TEST(Locales, PreferredLocalesFollowTheVariableOrder) {
    struct Row {
        const char* name;
        const char* language;
        const char* lc_all;
        const char* lang;
        std::vector<Locale> expected;
    };
    const Row rows[] = {
        {"LANGUAGE first", "ja:en", "zh_CN.UTF-8", "de_DE.UTF-8", {{"ja", ""}, {"en", ""}}},
        {"LC_ALL before LANG", nullptr, "zh_CN.UTF-8", "de_DE.UTF-8", {{"zh", "CN"}}},
        {"a C locale says nothing", "", "C", "fr_FR.UTF-8", {{"fr", "FR"}}},
        {"nothing set", nullptr, nullptr, nullptr, {}},
    };
    const ScopedEnv messages("LC_MESSAGES", nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv language("LANGUAGE", row.language);
        const ScopedEnv lc_all("LC_ALL", row.lc_all);
        const ScopedEnv lang("LANG", row.lang);
        EXPECT_EQ(preferred_locales(), row.expected);
    }
}

}  // namespace
}  // namespace tv::platform::sdl

namespace tv::platform::sdl {
namespace {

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
