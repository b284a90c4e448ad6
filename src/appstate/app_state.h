#pragma once

// The application state: everything the user works on (the document, its
// history, the queued imports) and everything the user has chosen (the
// settings and their file, the tool settings, the view of both viewports).
// Created once at start-up and kept for the whole run; the application
// handler owns it, widgets reach it through the toolkit's GlobalState.
//
// Main thread only, except the parts behind their own locks: the active
// notifications, the pending imports and the inference request's cancel
// flag.

#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "appstate/document_controller.h"
#include "appstate/document_side.h"
#include "appstate/navigation_state.h"
#include "appstate/tool_settings.h"
#include "base/notifications.h"
#include "document/files/startup_model.h"
#include "document/history/history.h"
#include "document/model.h"
#include "document/task_queue.h"
#include "document/task_service.h"
#include "formatio/import/import_queue.h"
#include "formatio/import/import_tasks.h"
#include "settings/settings_store.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/input.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"
#include "tools/tool_context.h"
#include "view/viewport_state.h"

namespace tv::appstate {

// The application mode that tells the application handler to end the run.
inline constexpr std::uint8_t kModeQuit = 6;

// The most notifications the history keeps after a frame.
inline constexpr std::size_t kNotificationHistoryLimit = 50;

// What start-up reads, and the services of higher layers it calls. The
// shell fills it for the program; tests point it at temporary folders.
struct StartupInputs {
    // The per-user configuration folder holding settings.toml; none keeps
    // the settings in memory only.
    std::optional<std::filesystem::path> config_dir;
    // The start-up document's bytes; none when the asset is missing.
    std::optional<std::span<const std::uint8_t>> startup_file;
    // The developer switch for the debug save lives in here; off unless the
    // caller turns it on.
    document::StartupOptions startup_options;
    // Applies the settings' UI language (nothing: the record was being
    // written). Empty: the language is left alone.
    std::function<void(std::optional<settings::UiLanguage>)> apply_ui_language;
    // The text of the notification of a failed settings store.
    settings::StoreFailureText store_failure_text;
    // The texts of the settings store's information notifications.
    settings::StoreNoticeText store_notice_text;
    // The text of the failure notification of a settings file not accepted.
    settings::LoadFailureText settings_load_failure_text;
};

// How long a stage change cross-fades the two pictures of a viewport.
inline constexpr std::chrono::nanoseconds kStageFade = std::chrono::milliseconds(150);

class AppState : public toolkit::GlobalState {
public:
    // The start-up sequence: settings (written from the defaults when the
    // file is missing), UI language, theme, start-up document.
    static std::unique_ptr<AppState> create(StartupInputs inputs);
    // The same start-up on a `State`, a class of a higher layer that adds
    // its services to the state (the GPU viewport host of the program).
    template <class State>
    static std::unique_ptr<State> create_as(StartupInputs inputs) {
        std::unique_ptr<State> state(new State());
        static_cast<AppState&>(*state).start(std::move(inputs));
        return state;
    }

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Drops the pending inference request and clears the active object's
    // inference preview; the next update asks for a fresh one.
    void cancel_inference_request();

    // The object mesh update pass, deferring derived data while a viewport
    // tool is active.
    void update_object_meshes();

    // The theme inputs of the moment (variant absent while the settings are
    // being written) and the refresh of the theme colours.
    toolkit::ThemeInputs theme_inputs() const;
    void apply_theme_colors();

    // ---- Messages (message_handling.cpp) ---------------------------------------

    // Handles the messages of appstate/messages.h (property changes,
    // history, notification dismissal, keymap changes). False for a message
    // of any other type, which the caller routes on.
    bool handle_message(toolkit::Message& message);

    // Settings and keymap changes that arrived while the settings record was
    // borrowed wait here; each message handling and each frame retries them
    // once the borrow has ended, in their order.
    void apply_deferred_settings_changes();
    std::size_t deferred_settings_change_count() const { return deferred_settings_.size(); }

    // ---- Key bindings (bindings.cpp) ------------------------------------------

    // Turns one key or button event into the messages of the bindings it
    // fires (modifiers must match exactly; a repeat fires Keyboard bindings
    // again), then the message that hands the event to camera navigation.
    // While the settings are being written the bindings stay quiet.
    // `input_time` is when the event happened (seconds of the steady
    // clock), 0 when not known; commands that time a press receive it.
    void dispatch_bindings(const toolkit::PlatformEvent& event, std::vector<toolkit::MessagePtr>& queue,
                           double input_time = 0);

    // The messages of commands this state does not own (saving, tools,
    // stages, the camera); installed by the layers above. Empty hooks, or a
    // null result, queue nothing.
    std::function<toolkit::MessagePtr(settings::KeymapCommand, settings::FirePhase, double input_time)> command_message;
    std::function<toolkit::MessagePtr(const settings::BindingEvent&)> camera_message;

    // Which learned inference the active viewport uses: fill in the
    // retopology stage, seam in the unwrap stage, none in the bake stage.
    document::InferenceKind inference_kind() const;

    // Applies the UI language of the settings through the start-up hook.
    void apply_ui_language();

    // Quitting is confirmed: at once (a signal, the session's end), or once
    // the document controller's request reached Quit, which it does only
    // after any question about unsaved work was answered.
    bool is_quitting() const { return mode == kModeQuit || controller.is_quitting(); }

    // The modifier keys held now (bits: shift, ctrl, alt; those of tools/tool.h).
    std::uint8_t held_modifiers() const { return held_modifiers_; }

    // ---- The parts of the state ------------------------------------------------

    ToolSettings tool_settings;
    formatio::PendingImports pending_imports;
    std::vector<base::Notification> notification_history;
    base::Notifications notifications;

    view::ViewportPair viewports;
    std::size_t active_viewport = 0;  // 0 or 1
    std::array<view::ViewRuntime, 2> view_runtimes;
    // Each viewport's navigation; the frame update runs their animations.
    std::array<view::CameraControl, 2> camera_controls;
    // The pointer tracks and held keys of the window's input, which every
    // camera context hands to the navigation (drags, inertia after a
    // release, touch gestures); none without a window.
    const view::PointerTracks* pointer_tracks = nullptr;
    // What the camera navigation keeps between events.
    NavigationState navigation;

    // The document's life cycle, and the per-frame update that drives it
    // (app_state_update.cpp): answers whether the frame must be redrawn.
    appstate::DocumentController controller;
    DocumentSide document_side;
    bool update(std::chrono::nanoseconds elapsed);

    std::uint8_t mode = 0;
    // The open tool interaction (it owns the active tool), or none.
    std::unique_ptr<tools::ToolContext> active_tool;
    tools::ToolSelection tool_selection;

    // The settings record, its file and the keymap.
    settings::SettingsStore settings;
    toolkit::ThemeRecords theme;
    toolkit::BackgroundGreys background;

    document::Model model;
    document::History history;
    // The process-wide task service unless a test gives its own.
    document::TaskService* tasks = &document::TaskService::instance();
    // Imports read their files and build their objects here, one after
    // another and beside the task service, so an import never cancels a
    // bake; the frame update applies what they leave in the outbox.
    document::TaskQueue import_tasks;
    formatio::ImportOutbox import_outbox = std::make_shared<std::vector<formatio::ImportOutcome>>();

    // A file an export left to be shared, with its private folder (removed
    // once the share has read the file, or with this state); the frame
    // update takes it out.
    std::optional<toolkit::ShareFileRequest> pending_file_share;
    // Asks the user for an export folder (the shell's folder dialog); none
    // when cancelled. Empty without a desktop: an export that must ask ends
    // quietly.
    std::function<std::optional<std::filesystem::path>()> choose_export_folder;
    // Asks the user where to save a document that has no file yet (the
    // shell's save dialog); none when cancelled. Empty without a desktop.
    std::function<std::optional<std::filesystem::path>()> choose_document_file;
    // Shows the inference tutorial (the shell's web view), or says why it
    // could not; empty without one.
    std::function<std::expected<void, std::string>()> open_inference_tutorial;
    // The developer switch of the UV islands drawing (off at start): the
    // drawing is written only while it is on.
    bool uv_debug_svg_enabled = false;
    // Whether the EditMesh inspector had nothing to show when last built:
    // its builder, which reads a const state, writes a log line only when
    // that begins, not at every rebuild.
    mutable bool edit_mesh_inspector_was_empty = false;

    // The update check joins when the HTTP layer exists.

protected:
    AppState() = default;

private:
    void start(StartupInputs inputs);

    void handle_property_change(const std::uint64_t id, const std::any& value, std::uint8_t phase);
    // Settings part of a property change: false when the record is borrowed.
    bool store_setting(std::uint64_t id, const std::any& value);
    // False when the record is borrowed.
    bool change_keymap(const struct KeymapBindingChange& change);
    void handle_history(const struct HistoryMessage& message);
    void dismiss_notification(std::uint64_t id);
    void store_document_properties(std::uint64_t id, const std::any& value, std::uint8_t phase);

    std::function<void(std::optional<settings::UiLanguage>)> apply_ui_language_;
    std::vector<std::unique_ptr<toolkit::Message>> deferred_settings_;
    settings::BindingMatcher binding_matcher_;
    std::uint8_t held_modifiers_ = 0;  // bits: shift, ctrl, alt
};

// When the tutorial view has raised its dismissed flag and the settings are
// not in use: switches the tutorial setting off and stores the settings. The
// frame update runs it; the program runs it once more at quit, after the
// tutorial window has closed.
void store_tutorial_setting(AppState& state);

}  // namespace tv::appstate
