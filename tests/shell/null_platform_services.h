#pragma once

// Platform services that do nothing, for handlers run without a window;
// they count the redraws asked for.

#include "shell/app_handler.h"

namespace tv::shell::test_fakes {

class NullPlatformServices final : public PlatformServices {
public:
    std::shared_ptr<WindowGpuState> window_gpu_state() override { return nullptr; }
    void start_text_input(std::optional<TextInputArea>) override {}
    void stop_text_input() override {}
    bool is_text_input_active() override { return false; }
    void set_cursor(std::uint8_t) override {}
    void set_window_title(std::string_view) override {}
    void unused_service() override {}
    std::optional<std::string> clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string_view) override { return false; }
    bool has_clipboard_text() override { return false; }
    void request_redraw() override { ++redraws; }
    void request_quit() override {}
    int redraws = 0;
};

}  // namespace tv::shell::test_fakes
