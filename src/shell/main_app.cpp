#include "shell/main_app.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "actions/app_hooks.h"
#include "actions/key_routes.h"
#include "actions/navigation_input.h"
#include "appstate/messages.h"
#include "base/assets.h"
#include "base/log.h"
#include "document/files/document_read.h"
#include "document/update/target_build.h"
#include "inference/patch/patch_request.h"
#include "inference/seam/seam_request.h"
#include "inference/service/inference_service.h"
#include "panels/background/background_layer.h"
#include "panels/background/viewport_app_state.h"
#include "panels/document_dialogs.h"
#include "panels/import_modal.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "platform/dialogs/desktop.h"
#include "render/device_setup.h"
#include "shell/i18n.h"
#include "shell/internal/file_refusal.h"
#include "shell/internal/assets_folder.h"
#include "shell/internal/dialog_gate.h"
#include "shell/internal/sdl_text_services.h"
#include "shell/internal/tutorial_view.h"
#include "toolkit/app.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/draw/renderer.h"
#include "toolkit/text/text_measurer.h"

namespace tv::shell {
namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

toolkit::PointerPhase toolkit_phase(PointerPhase phase) {
    switch (phase) {
        case PointerPhase::Down: return toolkit::PointerPhase::Down;
        case PointerPhase::Move: return toolkit::PointerPhase::MovePressed;
        case PointerPhase::Hover: return toolkit::PointerPhase::Hover;
        case PointerPhase::Up: return toolkit::PointerPhase::Up;
    }
    return toolkit::PointerPhase::Hover;
}

// When a key or button input happened, where the platform knows it.
std::optional<double> input_time(const PlatformEvent& event) {
    double time = 0;
    if (const auto* button = std::get_if<ButtonInput>(&event)) time = button->time;
    if (const auto* key = std::get_if<KeyInput>(&event)) time = key->time;
    if (time > 0) return time;
    return std::nullopt;
}

toolkit::PlatformEvent toolkit_event(const PlatformEvent& event) {
    struct Convert {
        toolkit::PlatformEvent operator()(const PointerInput& p) const {
            return toolkit::PointerInput{.x = p.x,
                                         .y = p.y,
                                         .id = p.id,
                                         .phase = toolkit_phase(p.phase),
                                         .device = static_cast<toolkit::PointerDevice>(p.device),
                                         .time = p.time};
        }
        toolkit::PlatformEvent operator()(const ButtonInput& b) const {
            return toolkit::ButtonInput{.code = b.code, .is_key = b.is_key != 0, .state = b.released};
        }
        toolkit::PlatformEvent operator()(const KeyInput& k) const {
            return toolkit::KeyInput{.code = k.code,
                                     .released = k.released != 0,
                                     .shift = k.shift != 0,
                                     .command = k.ctrl_or_command != 0,
                                     .alt = k.alt != 0};
        }
        toolkit::PlatformEvent operator()(const TextInput& t) const {
            return toolkit::TextInput{.text = t.text, .composition = t.is_composition};
        }
        toolkit::PlatformEvent operator()(const WheelInput& w) const {
            return toolkit::WheelInput{.dx = w.delta_x, .dy = w.delta_y, .x = w.pointer_x, .y = w.pointer_y};
        }
    };
    return std::visit(Convert{}, event);
}

// The start-up document's bytes, kept for the run.
std::optional<std::span<const std::uint8_t>> startup_document() {
    static const std::optional<std::vector<std::uint8_t>> loose = []() -> std::optional<std::vector<std::uint8_t>> {
        std::optional<std::filesystem::path> path = find_asset(document::kStartupModelAsset);
        if (!path) return std::nullopt;
        std::ifstream in(*path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    if (loose) return std::span<const std::uint8_t>(*loose);
    if (auto embedded = base::asset(document::kStartupModelAsset)) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(embedded->data()), embedded->size());
    }
    return std::nullopt;
}

}  // namespace

class MainApp final : public AppHandler, public toolkit::AppHost, public WindowPainter {
public:
    explicit MainApp(MainAppParts parts)
        : state_(parts.make_state()),
          routes_(std::move(parts.routes)),
          given_dialogs_(std::move(parts.dialogs)),
          open_url_(std::move(parts.open_url)),
          clock_(parts.clock ? std::move(parts.clock) : std::function<double()>(seconds_now)),
          tutorial_(parts.tutorial),
          toolkit_(*this) {
        if (!open_url_) open_url_ = [](std::string_view url) { (void)platform::dialogs::open_url(url); };
        state_->apply_theme_colors();
        // Panels and actions show their texts in the UI language of the moment.
        if (!state_->controller.translate) {
            state_->controller.translate = [](std::string_view key) { return I18n::text(key); };
        }
        // The camera navigation reads the held keys and buttons from here.
        state_->navigation.input = &toolkit_.input();
        state_->pointer_tracks = &pointer_tracks_;
        state_->choose_export_folder = [this] { return dialogs().pick_folder({}); };
        state_->choose_document_file = [this] { return dialogs().save_file({}); };
        state_->command_message = routes_.command_message;
        state_->camera_message = routes_.camera_message;
        for (const toolkit::LayerDesc& layer : parts.layers) toolkit_.open_layer(layer);
        if (tutorial_ != nullptr) state_->open_inference_tutorial = [this] { return open_tutorial(); };
        if (parts.update_check.enabled) {
            update_check_.emplace(std::move(parts.update_check), base::product(), state_->notifications);
        }
    }
    ~MainApp() override {
        state_->navigation.input = nullptr;
        if (tutorial_ != nullptr) {
            state_->open_inference_tutorial = {};
            // Its close callback reaches this handler: it runs now or never.
            tutorial_->request_close();
            tutorial_->upkeep();
        }
        // A tutorial closed by the quit counts as seen like any other close;
        // no frame update follows to store that.
        appstate::store_tutorial_setting(*state_);
    }
    MainApp(const MainApp&) = delete;
    MainApp& operator=(const MainApp&) = delete;

    appstate::AppState& state() { return *state_; }
    toolkit::MessageQueue& queue() { return toolkit_.queue(); }
    toolkit::App& toolkit() { return toolkit_; }
    toolkit::draw::ToolkitResources& resources() { return *resources_; }

    // ---- AppHandler -------------------------------------------------------------

    bool prefers_dark() override { return !state_->background.light; }

    void set_display_scale(std::int32_t width, std::int32_t height, float scale) override {
        const toolkit::Size size{width, height};
        if (scale == scale_ && size == size_) return;
        scale_ = scale;
        size_ = size;
        text_services_.set_display_scale(scale);
        if (scale != resources_->display_scale) {
            // Text is measured and the atlases are rasterised for one scale.
            renderer_.release(toolkit_.layers(), *resources_);
            resources_.emplace(scale);
            text_.reset(toolkit::text::default_style_table(scale), *resources_);
        }
        toolkit_.set_display_scale(scale);
        toolkit_.set_window_size(size);
        wants_redraw_ = true;
    }

    void update_frame(PlatformServices& services) override {
        open_tutorial_on_first_run();
        // Notices that come while the tutorial covers the window (those of
        // the start, on a first run) wait for it to close.
        state_->document_side.notices_held = tutorial_ != nullptr && tutorial_->is_open();
        state_->apply_deferred_settings_changes();
        if (std::optional<toolkit::ShareFileRequest> shared = std::exchange(state_->pending_file_share, std::nullopt)) {
            std::vector<toolkit::PlatformRequest> requests{toolkit::share_file_request(std::move(*shared))};
            run_platform_requests(requests);
        }
        toolkit_.update_frame(clock_());
        if (wants_redraw_) services.request_redraw();
        wants_redraw_ = false;
    }

    void handle_input(const PlatformEvent& event, PlatformServices&) override {
        const double now = clock_();
        if (!dialog_gate_.admits(event, now)) return;
        input_time_ = input_time(event).value_or(now);
        toolkit_.handle_input(toolkit_event(event), now);
    }

    void request_quit() override {
        if (!routes_.quit_message) {
            request_termination();
            return;
        }
        // Waits for the queue: a quit request is never lost to a busy lock.
        if (toolkit::MessagePtr message = routes_.quit_message()) toolkit_.queue().post(std::move(message));
    }

    void request_termination() override { state_->mode = appstate::kModeQuit; }

    bool should_quit() override {
        if (!quit_confirmed_ && state_->is_quitting()) quit_confirmed_ = true;
        return quit_confirmed_;
    }

    void handle_platform_result(const PlatformResult& result) override {
        if (!result || !routes_.dropped_file_message) return;
        if (toolkit::MessagePtr message = routes_.dropped_file_message(*result)) {
            toolkit_.queue().post(std::move(message));
            return;
        }
        const RefusedFile unsupported{.path = *result, .why = FileRefusal::Unsupported};
        base::log_error("Not opening {}: {}", unsupported.path, refusal_reason(unsupported));
        refuse_file(unsupported);
    }

    void refuse_file(const RefusedFile& refused) override {
        state_->notifications.add_failure(refusal_notice(refused));
    }

    WindowPainter* window_painter() override { return this; }

    // ---- WindowPainter -----------------------------------------------------------

    bool paint(render::GpuContext& context) override {
        const std::shared_ptr<toolkit::Theme>& theme = toolkit_.theme();
        if (!theme) return false;  // no frame update yet
        if (auto* host = dynamic_cast<render::ViewportHost*>(state_.get())) {
            host->set_window_size(
                {static_cast<float>(context.window_size[0]), static_cast<float>(context.window_size[1])});
        }
        renderer_.render(context.device, context.viewport_definition, context.surface, context.surface_configuration,
                         toolkit_.layers(), *resources_, *theme, *state_);
        // An outdated or lost surface is configured again by the next frame.
        return !renderer_.surface_recovery().reconfigure_pending();
    }

    void release_gpu_objects() override {
        renderer_.release(toolkit_.layers(), *resources_);
        if (auto* host = dynamic_cast<render::ViewportHost*>(state_.get())) host->release_gpu_objects();
    }

    // ---- toolkit::AppHost ------------------------------------------------------

    toolkit::GlobalState& global_state() override { return *state_; }

    // The state's own work of the frame (document requests, finished tasks,
    // camera animation, notification expiry, fades, inference, highlights).
    bool update(double dt, toolkit::InputState&) override {
        return state_->update(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(dt)));
    }

    bool handle_message(toolkit::MessagePtr message) override {
        wants_redraw_ = true;
        if (state_->handle_message(*message)) return true;
        return routes_.handle_message && routes_.handle_message(*state_, message);
    }

    void dispatch_bindings(const toolkit::PlatformEvent& event, std::vector<toolkit::MessagePtr>& queue) override {
        state_->dispatch_bindings(event, queue, input_time_);
    }

    std::shared_ptr<toolkit::Theme> refresh_theme() override {
        return toolkit::themed_accent_style(state_->theme, state_->theme_inputs());
    }

    void request_redraw() override { wants_redraw_ = true; }

    // A finished import changes the document or the import queue outside
    // any message; one message has every layer rebuilt for it.
    void collect_messages(std::vector<toolkit::MessagePtr>& list) override {
        if (std::exchange(state_->document_side.views_stale, false))
            list.push_back(std::make_unique<appstate::RefreshViews>());
    }

    const toolkit::TextMeasurer* text_measurer() const override { return &text_; }
    toolkit::TextServices* text_services() override { return &text_services_; }

    void run_platform_requests(std::vector<toolkit::PlatformRequest>& requests) override {
        DesktopServices desktop{.dialogs = &dialogs(), .open_url = open_url_};
        shell::run_platform_requests(requests, toolkit_.queue(), desktop);
    }

private:
    // Shows the tutorial; a failure is also told to the user, who may have
    // asked for it.
    std::expected<void, std::string> open_tutorial() {
        // Closed, it leaves its picture on the main window until the next
        // frame is drawn there.
        auto opened = tutorial_->open(
            *I18n::active_locale(),
            [this] {
                state_->document_side.open_changes.tutorial_dismissed = true;
                wants_redraw_ = true;
            },
            tutorial_host_x11_window());
        if (opened) return {};
        state_->notifications.add_failure(tutorial_failure_notice(opened.error()));
        return std::unexpected(error_text(opened.error()));
    }

    // The tutorial opens by itself at most once per run, in the first frame
    // that can read the settings, and only while the user has not closed it
    // in an earlier run. A failure is not tried again.
    void open_tutorial_on_first_run() {
        if (tutorial_first_run_checked_ || tutorial_ == nullptr) return;
        bool wanted = false;
        {
            auto settings = state_->settings.settings().try_borrow();
            if (!settings) return;
            wanted = (**settings).tool.show_inference_tutorial.value;
        }
        tutorial_first_run_checked_ = true;
        if (!wanted) return;
        if (auto opened = open_tutorial(); !opened) {
            base::log_error("Failed to open the inference tutorial: {}", opened.error());
        }
    }

    // The desktop's dialogs unless the parts gave others, made on first use;
    // the input gate learns when each is open.
    platform::dialogs::FileDialogs& dialogs() {
        if (!dialogs_) {
            std::unique_ptr<platform::dialogs::FileDialogs> inner = std::move(given_dialogs_);
            if (!inner) inner = platform::dialogs::make_native_dialogs(dialog_texts);
            dialogs_ = gated_dialogs(std::move(inner), dialog_gate_, clock_);
        }
        return *dialogs_;
    }

    std::unique_ptr<appstate::AppState> state_;
    AppRoutes routes_;
    std::unique_ptr<platform::dialogs::FileDialogs> given_dialogs_;
    std::function<void(std::string_view)> open_url_;
    std::function<double()> clock_;
    DialogInputGate dialog_gate_;
    std::unique_ptr<platform::dialogs::FileDialogs> dialogs_;
    // When the key or button being handled happened, for the bindings: a
    // tap must stay a tap when the program reads its release a long frame
    // after its press.
    double input_time_ = 0;
    TutorialViewer* tutorial_;
    SdlTextServices text_services_;
    toolkit::draw::ToolkitRenderer renderer_;
    std::optional<toolkit::draw::ToolkitResources> resources_{std::in_place, 1.0F};
    toolkit::draw::AtlasTextDrawer text_{toolkit::text::default_style_table(1.0F), *resources_};
    toolkit::App toolkit_;
    actions::InputTracks pointer_tracks_{toolkit_.input(), clock_};
    float scale_ = 0.0F;
    std::optional<toolkit::Size> size_;
    bool quit_confirmed_ = false;
    bool wants_redraw_ = true;  // the first frame is always drawn
    bool tutorial_first_run_checked_ = false;
    // Last, so that it stops before anything it reports to goes.
    std::optional<UpdateCheckThread> update_check_;
};

namespace {

std::string settings_load_failure_notice(const settings::LoadFailure& failure) {
    const std::string where =
        failure.line ? I18n::text("settings.notifications.load_failed_where", {{"line", *failure.line}}) : "";
    if (!failure.kept) {
        return I18n::text("settings.notifications.load_failed_not_kept",
                          {{"file", failure.file.string()}, {"where", where}});
    }
    return I18n::text("settings.notifications.load_failed",
                      {{"file", failure.file.string()}, {"where", where}, {"backup", failure.kept->string()}});
}

}  // namespace

appstate::StartupInputs program_startup_inputs() {
    return appstate::StartupInputs{
        .config_dir = config_dir(),
        .startup_file = startup_document(),
        .startup_options = {},
        .apply_ui_language =
            [](std::optional<settings::UiLanguage> language) {
                if (!language) return apply_ui_language(std::nullopt);
                apply_ui_language(static_cast<UiLanguage>(*language));
            },
        .store_failure_text =
            [](std::string_view reason) {
                return I18n::text("settings.notifications.store_failed", {{"reason", reason}});
            },
        .store_notice_text =
            [](std::string_view key, std::string_view value) {
                return I18n::text(key, {{"value", value}});
            },
        .settings_load_failure_text = settings_load_failure_notice,
    };
}

UpdateServiceSettings program_update_settings() {
    const std::optional<std::filesystem::path> folder = config_dir();
    if (!folder) return {};
    return read_update_settings(*folder / kUpdateSettingsFileName);
}

namespace {

// The program's one inference service: fill requests go to the patch
// pipeline, seam requests to the seam network.
std::unique_ptr<inference::requests::InferenceChannel> program_inference_service() {
    return std::make_unique<inference::service::InferenceService>(
        inference::service::RequestAnswerers{inference::patch::answer_patch_request,
                                             inference::seam::answer_seam_request});
}

}  // namespace

std::unique_ptr<AppHandler> make_main_app(MainAppParts parts) { return std::make_unique<MainApp>(std::move(parts)); }

// The program's routes: document messages and the controller's requests
// go to the dispatcher with the state's task service, a close request may
// ask about unsaved work first, dropped files open or import, key commands
// post their messages and key and button changes reach camera navigation.
AppRoutes program_routes() {
    return {
        .handle_message =
            [](appstate::AppState& state, toolkit::MessagePtr& message) {
                if (!message) return false;
                const actions::TaskContext tasks{*state.tasks};
                return actions::handle_document_side_message(state, *message, &tasks);
            },
        .quit_message = [] { return actions::quit_request(); },
        .dropped_file_message =
            [](const std::filesystem::path& path) {
                return actions::dropped_file_message(appstate::PersistentFile::file_system(path),
                                                     document::kDocumentExtension);
            },
        .command_message = actions::key_command_message,
        .camera_message = actions::camera_key_message,
    };
}

// The start-up layer stack, bottom first: the viewports, the chrome around
// them, the import modal, and on top the document controller's questions,
// which must be there: without them a close with unsaved work would wait
// for an answer that nobody can give.
std::vector<toolkit::LayerDesc> program_layers() {
    const auto translate = [](std::string_view key) { return I18n::text(key); };
    std::vector<toolkit::LayerDesc> layers;
    layers.push_back(panels::background::background_layer());
    const auto add = [&layers](std::string name, std::unique_ptr<toolkit::Widget> root) {
        toolkit::LayerDesc layer;
        layer.name = std::move(name);
        layer.root = std::move(root);
        layers.push_back(std::move(layer));
    };
    add("Toolbar Layer", std::make_unique<panels::ToolbarLayerWidget>());
    add("Main Layout", std::make_unique<panels::MainLayout>());
    layers.push_back(panels::import_modal_layer());
    add("Document Controller Layer",
        std::make_unique<panels::DocumentDialogsWidget>(panels::document_dialogs_widget(translate)));
    return layers;
}

std::unique_ptr<AppHandler> make_program_app() {
    return make_main_app({.make_state = []() -> std::unique_ptr<appstate::AppState> {
                              // Target hierarchies of opened documents are built
                              // beside the window, not in its frames.
                              document::set_target_build_launcher(document::threaded_target_builds());
                              auto state = panels::background::ViewportAppState::create(program_startup_inputs());
                              state->document_side.inference_channel = program_inference_service();
                              return state;
                          },
                          .routes = program_routes(),
                          .layers = program_layers(),
                          .tutorial = &tutorial_viewer(),
                          .update_check = program_update_settings()});
}

appstate::AppState& app_state(AppHandler& app) { return dynamic_cast<MainApp&>(app).state(); }
toolkit::MessageQueue& message_queue(AppHandler& app) { return dynamic_cast<MainApp&>(app).queue(); }
toolkit::App& toolkit_app(AppHandler& app) { return dynamic_cast<MainApp&>(app).toolkit(); }
toolkit::draw::ToolkitResources& toolkit_resources(AppHandler& app) { return dynamic_cast<MainApp&>(app).resources(); }

}  // namespace tv::shell
