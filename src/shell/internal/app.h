#pragma once

// The application callbacks and the hand-over from the process entry to the
// callback loop.
//
//   run_application  stores the set-up, copies the arguments, runs sdl_main
//   sdl_main         enters the callback loop, once at a time
//   app_init         records, handler, file to open, platform start
//   app_event        one platform event (reactions and input translation)
//   app_iterate      one frame
//   app_quit         releases held pointers, says goodbye, frees the record

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/sdl/app_model.h"
#include "shell/internal/platform_start.h"

namespace tv::shell {

// What the run is made of. Defaults give the program's own run.
struct AppSetup {
    // Makes the application handler; the bare handler when empty.
    std::function<std::unique_ptr<AppHandler>()> make_app;
    WindowGpuHooks gpu;
    KeyMapper map_scancode = nullptr;
    // Shows why the start failed: SDL's box unless replaced.
    ErrorBox show_error_box = sdl_error_box();
};

// Runs the callback loop with `arguments` (program name first) and returns
// the process exit status: 0 after a normal end, 1 when the run failed (the
// platform did not start). Main thread only.
int run_application(std::span<const std::string> arguments, AppSetup setup);

// The entry given to the application model. Enters the callback loop unless
// it already runs; a second entry writes "Ignoring duplicate SDL_main
// invocation." to standard error and returns 0.
int sdl_main(int argc, char** argv);

platform::sdl::AppResult app_init(void** app_state, int argc, char** argv);
platform::sdl::AppResult app_iterate(void* app_state);
platform::sdl::AppResult app_event(void* app_state, const platform::sdl::Event& event);
void app_quit(void* app_state, platform::sdl::AppResult result);

}  // namespace tv::shell
