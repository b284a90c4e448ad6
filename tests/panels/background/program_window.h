#pragma once

// The program's handler with its own layers and routes over a state that
// holds a 3 × 2 grid of quads in front of the start-up camera, in a
// 320 × 200 window, driven by platform events at window coordinates with a
// clock the test moves.

#include <memory>
#include <vector>

#include "panels/background/viewport_app_state.h"
#include "shell/main_app.h"

namespace tv::panels::background::test {

inline constexpr std::uint32_t kWindowWidth = 320;
inline constexpr std::uint32_t kWindowHeight = 200;
inline constexpr std::uint32_t kSpaceKey = 44;

class QuietServices final : public shell::PlatformServices {
public:
    std::shared_ptr<shell::WindowGpuState> window_gpu_state() override { return nullptr; }
    void start_text_input(std::optional<shell::TextInputArea>) override {}
    void stop_text_input() override {}
    bool is_text_input_active() override { return false; }
    void set_cursor(std::uint8_t) override {}
    void set_window_title(std::string_view) override {}
    void unused_service() override {}
    std::optional<std::string> clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string_view) override { return false; }
    bool has_clipboard_text() override { return false; }
    void request_redraw() override {}
    void request_quit() override {}
};

class ProgramWindow {
public:
    ProgramWindow();

    ViewportAppState& state() { return *state_; }
    shell::AppHandler& app() { return *app_; }
    void set_pointer_inertia(bool on);

    // Frame updates 16 ms apart.
    void frames(int count);
    void wait(double seconds) { now_ += seconds; }

    // One platform event, without a frame: what it posts waits in the queue.
    void send(const shell::PlatformEvent& event);
    // Each sends the event as the platform does and runs one frame, unless
    // `frame` is off.
    void key(std::uint32_t code, bool released);
    void pointer(shell::PointerPhase phase, float x, float y, bool frame = true);
    void touch(std::uint8_t finger, shell::PointerPhase phase, float x, float y);
    void wheel(float dy, bool frame = true);

    const document::Camera& camera() const;

private:
    double now_ = 100.0;
    ViewportAppState* state_ = nullptr;
    std::unique_ptr<shell::AppHandler> app_;
    QuietServices services_;
};

}  // namespace tv::panels::background::test
