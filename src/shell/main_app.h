#pragma once

// The program's application handler: it owns the application state and the
// toolkit's layer stack, turns platform events into toolkit input, runs the
// frame update (tasks, queued messages, effects) and carries out the
// platform requests that widgets make, and draws the toolkit's layers into
// the window.

#include <functional>
#include <memory>
#include <vector>

#include "appstate/app_state.h"
#include "shell/app_handler.h"
#include "shell/platform_requests.h"
#include "shell/update_check.h"
#include "toolkit/layer.h"

namespace tv::toolkit {
class App;
namespace draw {
struct ToolkitResources;
}  // namespace draw
}  // namespace tv::toolkit

namespace tv::shell {

class TutorialViewer;

// What the handler routes to the layers above the application state. Each
// may be empty.
struct AppRoutes {
    // Handles a message the application state does not know (document
    // messages, the document controller's requests); true when every layer
    // must rebuild.
    std::function<bool(appstate::AppState&, toolkit::MessagePtr&)> handle_message;
    // The request to quit, which may ask about unsaved changes first. Empty:
    // quitting is confirmed at once.
    std::function<toolkit::MessagePtr()> quit_message;
    // The message for a file dropped on the window or named on the command
    // line (open a document, import a mesh); null ignores the file.
    std::function<toolkit::MessagePtr(const std::filesystem::path&)> dropped_file_message;
    // The messages of the key commands the state does not handle itself,
    // and the message that hands a key or button event to camera
    // navigation (the state's hooks of the same names).
    std::function<toolkit::MessagePtr(settings::KeymapCommand, settings::FirePhase, double input_time)> command_message;
    std::function<toolkit::MessagePtr(const settings::BindingEvent&)> camera_message;
};

struct MainAppParts {
    std::function<std::unique_ptr<appstate::AppState>()> make_state;
    AppRoutes routes;
    // The dialogs to use; null makes the desktop's on first use.
    std::unique_ptr<platform::dialogs::FileDialogs> dialogs;
    // Opens a web link; empty uses the desktop's opener.
    std::function<void(std::string_view)> open_url;
    // The layers opened at start-up, bottom first.
    std::vector<toolkit::LayerDesc> layers;
    // The clock of input time stamps and frames, in seconds; empty uses the
    // steady clock.
    std::function<double()> clock;
    // Where the tutorial is shown; null: nowhere (it neither opens by itself
    // nor on request).
    TutorialViewer* tutorial = nullptr;
    // The update check of this run: off unless the user turned it on.
    UpdateServiceSettings update_check;
};

// The start-up inputs of the program's own run: the configuration folder,
// the start-up document from the assets folder (or the embedded one), the
// UI language and the settings-store failure text.
appstate::StartupInputs program_startup_inputs();

// The update check's settings from the configuration folder (off when
// there is none).
UpdateServiceSettings program_update_settings();

std::unique_ptr<AppHandler> make_main_app(MainAppParts parts);

// The program's routes (document side, quit, dropped files, key commands,
// camera keys) and its start-up layers.
AppRoutes program_routes();
std::vector<toolkit::LayerDesc> program_layers();

// The handler with the program's own parts.
std::unique_ptr<AppHandler> make_program_app();

// The application state, message queue and toolkit frame of a handler made
// by make_main_app (tests look at them).
appstate::AppState& app_state(AppHandler& app);
toolkit::MessageQueue& message_queue(AppHandler& app);
toolkit::App& toolkit_app(AppHandler& app);
// The glyph and icon atlases its text drawer fills (a test that draws the
// handler's layers offscreen draws with them, so that text shows).
toolkit::draw::ToolkitResources& toolkit_resources(AppHandler& app);

}  // namespace tv::shell
