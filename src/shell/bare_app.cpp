/*
 * Stands in as the application when the set-up supplies none: it follows the system's light or
 * dark setting, ignores input and quits as soon as it is asked, with no question. Redraws hang on
 * is_dirty_, which set_display_scale sets and update_frame clears after one request.
 */
#include "shell/internal/bare_app.h"

#include "platform/sdl/appearance.h"

namespace tv::shell {
namespace {

class BareApp final : public AppHandler {
public:
    bool prefers_dark() override { return platform::sdl::is_system_dark(); }

    void set_display_scale(std::int32_t width, std::int32_t height, float scale) override {
        // Compared before the new values are stored; a repeated call with the same metrics costs
        // no redraw.
        if (scale != scale_ || width != width_ || height != height_) is_dirty_ = true;
        scale_ = scale;
        width_ = width;
        height_ = height;
    }

    void update_frame(PlatformServices& services) override {
        if (!is_dirty_) return;
        is_dirty_ = false;
        services.request_redraw();
    }

    void handle_input(const PlatformEvent&, PlatformServices&) override {}
    void request_quit() override { is_quitting_ = true; }
    void request_termination() override { is_quitting_ = true; }
    bool should_quit() override { return is_quitting_; }
    void handle_platform_result(const PlatformResult&) override {}

private:
    float scale_ = 1.0f;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool is_dirty_ = true;  // the first frame is always drawn
    bool is_quitting_ = false;
};

}  // namespace

std::unique_ptr<AppHandler> make_bare_app() { return std::make_unique<BareApp>(); }

}  // namespace tv::shell
