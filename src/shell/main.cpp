/*
 * Hands the command line and standard output to process_entry, whose callback runs the application
 * with its app factory, GPU hooks and scancode mapping; the result becomes the exit status.
 */
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "settings/keymap.h"
#include "shell/internal/app.h"
#include "shell/internal/command_line.h"
#include "shell/internal/window_frame.h"
#include "shell/main_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // The lambda captures nothing: its parameter hides the vector above, so it sees just the
    // arguments process_entry passes.
    return tv::shell::process_entry(arguments, std::cout, [](std::span<const std::string> arguments) {
        // The app factory is passed uncalled, whereas the GPU hooks are built before
        // run_application starts.
        return tv::shell::run_application(arguments, tv::shell::AppSetup{
                                                         .make_app = tv::shell::make_program_app,
                                                         .gpu = tv::shell::make_window_gpu_hooks(),
                                                         .map_scancode =
                                                             [](tv::platform::sdl::Scancode code) {
                                                                 return tv::settings::KeyCode::from_scancode(code);
                                                             },
                                                     });
    });
}
