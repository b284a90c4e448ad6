#pragma once

// The window's GPU resources, shared by the frame loop, event handling and
// the renderer behind one reader-writer lock, and the per-frame step that
// creates them when they are missing.
//
// Creation is retried while it fails, but at most once per retry interval
// (one second by default), and each distinct failure text is printed once on
// standard error instead of being dropped silently every frame. The set-up
// announces its backends at the first attempt of a failing run of attempts,
// not at every retry.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/locks.h"
#include "render/device_setup.h"

struct SDL_Window;

namespace tv::shell {

struct WindowGpuState {
    base::RwLock<std::optional<render::GpuContext>> resources;
};
using SharedWindowGpuState = std::shared_ptr<WindowGpuState>;

// Builds the GPU context for a window; render::init_gpu outside tests.
using GpuSetup =
    std::function<std::expected<render::GpuContext, std::string>(SDL_Window*, const render::GpuSetupOptions&)>;

enum class EnsureOutcome : std::uint8_t {
    NoWindow,        // nothing to create resources for
    Busy,            // another holder has or waits for the write lock
    Poisoned,        // a holder failed while holding the lock; left alone
    Present,         // resources exist
    WindowNotReady,  // a window size is zero; nothing attempted
    Waiting,         // the last attempt failed less than a retry interval ago
    Created,         // new resources stored; sync the window metrics next
    Failed,          // creation failed; see `failure`
};

struct EnsureResult {
    EnsureOutcome outcome = EnsureOutcome::NoWindow;
    std::string failure;        // Failed only
    bool needs_redraw = false;  // the caller sets its redraw-pending flag
};

// Why one run of the set-up gave no resources.
struct SetupFailure {
    std::string text;
    bool is_final_text = false;  // not the set-up's own error text
};

class WindowGpuCreator {
public:
    explicit WindowGpuCreator(GpuSetup setup = render::init_gpu,
                              std::chrono::steady_clock::duration retry_interval = std::chrono::seconds(1));

    // Creates the resources for a window being started, replacing any held.
    // The error is the set-up's own text; nothing is printed.
    std::expected<void, std::string> create(WindowGpuState& state, SDL_Window* window);

    // Creates the resources when they are missing. Never waits for a lock
    // held by someone else, except to store new resources.
    EnsureResult ensure(WindowGpuState& state, SDL_Window* window,
                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
    // One run of the set-up; a throwing set-up becomes a failure.
    std::expected<render::GpuContext, SetupFailure> attempt(SDL_Window* window);

    GpuSetup setup_;
    std::chrono::steady_clock::duration retry_interval_;
    std::optional<std::chrono::steady_clock::time_point> next_attempt_;
    bool is_failing_ = false;  // the last attempt failed
    std::string last_reported_failure_;
};

// Presence check for window resize events: a lock that cannot be read at
// once counts as present.
bool window_gpu_resources_present(WindowGpuState& state);

// Follows a new window pixel size (waits for the lock; skipped when poisoned
// or absent).
void resize_window_gpu(WindowGpuState& state, std::uint32_t width, std::uint32_t height);

enum class FrameOutcome : std::uint8_t { Presented, Busy, Poisoned, NoResources, SurfaceUnavailable };

// One frame that clears the window to `rgba` (8-bit channels, e.g. the
// theme's background colour) and presents it. Skipped when the lock is busy.
FrameOutcome clear_and_present(WindowGpuState& state, const std::array<std::uint8_t, 4>& rgba);

}  // namespace tv::shell
