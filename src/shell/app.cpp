// The application callbacks: start-up, events, frames and shutdown.

#include "shell/internal/app.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/gpu_features.h"
#include "base/log.h"
#include "base/process_signals.h"
#include "base/product.h"
#include "document/history/snapshot_store.h"
#include "document/task_service.h"
#include "formatio/export/export_request.h"
#include "platform/dialogs/file_dialogs.h"
#include "platform/sdl/appearance.h"
#include "shell/i18n.h"
#include "shell/internal/bare_app.h"
#include "shell/internal/file_refusal.h"
#include "shell/internal/tutorial_view.h"
#include "shell/internal/window_gpu.h"

namespace tv::shell {
namespace {

namespace sdl = platform::sdl;
using sdl::AppResult;
using sdl::EventType;

// Set while the callback loop runs; cleared by app_quit.
std::atomic<bool> g_is_in_callbacks{false};

// The set-up of the current run; written by run_application before the loop
// starts, read by app_init, both on the main thread.
AppSetup& current_setup() {
    static AppSetup setup;
    return setup;
}

std::uint32_t no_key_code(sdl::Scancode) { return kNoKeyCode; }

// Runs that were killed or crashed could not remove their private
// temporary folders (undo history, shared exports); nobody else will.
void remove_folders_of_ended_runs() {
    const std::size_t stores = document::SnapshotStore::remove_ended_stores();
    const std::size_t exports = formatio::remove_ended_export_folders();
    if (stores + exports > 0) {
        base::log_info("Removed {} temporary folder(s) that ended runs left behind", stores + exports);
    }
}

// The process-wide records are set once per process: a later run in the
// same process finds them set and keeps them.
void set_process_records() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before any thread reads the environment.
        platform::dialogs::reserve_gtk_language();
        remove_folders_of_ended_runs();
        base::set_product(base::tavrilo_product());
        base::set_main_gpu_features(base::tavrilo_gpu_features());
        base::ignore_file_size_signal();
        base::end_on_hangup_and_quit_as_on_terminate();
        document::set_task_failure_text([](std::string_view task, std::string_view reason) {
            return I18n::text("tasks.notifications.failed", {{"task", task}, {"reason", reason}});
        });
    });
}

// The first argument after the program name, when it names an existing
// regular file (symbolic links followed); another name is refused, said on
// standard error and handed to the application to tell the user.
PlatformResult file_to_open(int argc, char** argv, AppHandler& app) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr || argv[1][0] == '\0') return nullptr;
    const std::optional<RefusedFile> refused = refusal_of(argv[1]);
    if (!refused) return std::make_shared<const std::string>(argv[1]);
    base::log_error("Not opening {}: {}", refused->path, refusal_reason(*refused));
    app.refuse_file(*refused);
    return nullptr;
}

EventSink input_sink(Platform& platform) {
    return [&platform](const PlatformEvent& event) { platform.app->handle_input(event, *platform.context); };
}

AppResult quit_result(Platform& platform) {
    return platform.app->should_quit() ? AppResult::Success : AppResult::Continue;
}

void request_quit_once(Platform& platform) {
    if (platform.input.has_sent_quit_this_frame) return;
    platform.app->request_quit();
    platform.input.has_sent_quit_this_frame = true;
}

void ensure_gpu_resources(Platform& platform) {
    if (platform.gpu.ensure_resources) platform.gpu.ensure_resources(platform);
}

}  // namespace

int run_application(std::span<const std::string> arguments, AppSetup setup) {
    current_setup() = std::move(setup);
    // SDL's entry takes a C argument vector: one NUL-terminated copy each.
    std::vector<std::string> copies(arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& copy : copies) argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int status = sdl::run_app(static_cast<int>(copies.size()), argv.data(), sdl_main, nullptr);
    current_setup() = AppSetup{};
    return status;
}

int sdl_main(int argc, char** argv) {
    if (g_is_in_callbacks.exchange(true)) {
        base::log_error("Ignoring duplicate SDL_main invocation.");
        return 0;
    }
    return sdl::enter_app_main_callbacks(argc, argv, app_init, app_iterate, app_event, app_quit);
}

AppResult app_init(void** app_state, int argc, char** argv) {
    set_process_records();
    const AppSetup& setup = current_setup();

    auto platform = std::make_unique<Platform>();
    platform->window_title = std::string(base::product().display_name);
    platform->app = setup.make_app ? setup.make_app() : make_bare_app();
    platform->pending_result = file_to_open(argc, argv, *platform->app);
    platform->map_scancode = setup.map_scancode != nullptr ? setup.map_scancode : no_key_code;
    platform->gpu = setup.gpu;
    platform->show_error_box = setup.show_error_box;

    if (auto started = start_platform(*platform); !started) {
        base::log_error("Failed to initialize SDL3 platform: {}", started.error());
        return AppResult::Failure;
    }
    *app_state = platform.release();
    return AppResult::Continue;
}

AppResult app_iterate(void* app_state) {
    Platform& platform = *static_cast<Platform*>(app_state);
    tutorial_viewer().upkeep();
    if (!platform.context) {
        if (auto started = start_platform(platform); !started) {
            base::log_error("Failed to initialize SDL3 platform: {}", started.error());
            return AppResult::Failure;
        }
    }
    ensure_gpu_resources(platform);
    if (PlatformResult result = std::exchange(platform.pending_result, nullptr)) {
        platform.app->handle_platform_result(result);
    }
    if (!platform.context) return AppResult::Continue;

    PlatformContext& context = *platform.context;
    platform.app->update_frame(context);
    apply_window_appearance(context, platform.app->prefers_dark());
    if (platform.app->should_quit()) return AppResult::Success;
    platform.input.has_sent_quit_this_frame = false;
    render_pending_frame(platform);
    if (std::optional<std::string> status = platform.frame_status.end_turn()) base::log_info("{}", *status);
    return context.is_quit_requested ? AppResult::Success : AppResult::Continue;
}

AppResult app_event(void* app_state, const sdl::Event& event) {
    Platform& platform = *static_cast<Platform*>(app_state);
    switch (event.type) {
        // SDL reports SIGINT, SIGTERM (SIGHUP and SIGQUIT come as SIGTERM)
        // and the end of the session as Quit;
        // closing the last window does not (see platform_start.cpp).
        case EventType::Quit: platform.app->request_termination(); break;
        case EventType::WindowCloseRequested: request_quit_once(platform); break;
        case EventType::WillEnterBackground: return AppResult::Continue;
        case EventType::DidEnterForeground: ensure_gpu_resources(platform); return AppResult::Continue;
        case EventType::SystemThemeChanged:
            if (!platform.context) break;
            switch (sdl::read_system_theme()) {
                case sdl::SystemTheme::Light: sdl::set_system_dark(false); break;
                case sdl::SystemTheme::Dark: sdl::set_system_dark(true); break;
                case sdl::SystemTheme::Unknown: break;
            }
            platform.context->applied_appearance = kAppearanceUndetermined;
            break;
        case EventType::WindowDisplayScaleChanged: sync_window_metrics(platform); break;
        case EventType::WindowResized:
        case EventType::WindowPixelSizeChanged:
            // Resources that are known to be absent have no surface to
            // resize; a busy or poisoned lock counts as present.
            if (platform.context && window_gpu_resources_present(*platform.context->window_gpu_state())) {
                sync_window_metrics(platform);
            }
            break;
        case EventType::WindowFocusGained: platform.input.is_unfocused = false; break;
        case EventType::WindowFocusLost:
            // Nothing can be held before the platform has started, so no
            // events can come out of this without a context.
            handle_focus_lost(platform.input,
                              platform.context ? input_sink(platform) : EventSink([](const PlatformEvent&) {}));
            break;
        case EventType::DropFile: {
            auto path = std::make_shared<const std::string>(event.as<sdl::DropEvent>().data);
            if (platform.context) {
                platform.app->handle_platform_result(path);
            } else {
                platform.pending_result = std::move(path);
            }
            break;
        }
        default:
            // The tutorial window is modal: the main window takes no input
            // while it is open.
            if (!is_input_event(event) || !platform.context || tutorial_viewer().is_open()) break;
            translate_input_event(platform.input, sdl::in_points(event, platform.context->window().desktop_scale()),
                                  platform.map_scancode, input_sink(platform));
            platform.frame_status.input_taken();
            break;
    }
    return quit_result(platform);
}

void app_quit(void* app_state, AppResult result) {
    (void)result;
    g_is_in_callbacks.store(false);
    // The record is freed here rather than left to the end of the process,
    // so that a later run in the same process starts from a clean SDL.
    std::unique_ptr<Platform> platform(static_cast<Platform*>(app_state));
    tutorial_viewer().request_close();
    tutorial_viewer().upkeep();
    if (platform && platform->context) {
        platform->input.pointer.release_all(platform->input.mouse_held, input_sink(*platform));
    }
    if (platform && platform->gpu.release_resources) platform->gpu.release_resources(*platform);
    // Until here a signal's count runs: releasing the GPU waits for the
    // frame in flight.
    base::ending_signal_answered();
    base::log_info("SDL3Application quit");
}

}  // namespace tv::shell
