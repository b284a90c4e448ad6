/*
 * Brings the application state up and keeps what derives from the settings in step with them.
 * Startup runs in one order: settings, language, tool defaults, theme colors, then the model and
 * its object meshes. Language and theme are read from the settings through a borrow that can fail,
 * and each has a fallback for that. Cancelling an inference request resets the active object's
 * request state so that the next update starts over.
 */
#include "appstate/app_state.h"

#include <utility>

#include "base/log.h"
#include "document/update/fill_preview.h"

namespace tv::appstate {
namespace {

toolkit::ThemeVariant toolkit_variant(settings::ThemeVariant variant) {
    switch (variant) {
        case settings::ThemeVariant::Dark: return toolkit::ThemeVariant::Dark;
        case settings::ThemeVariant::Light: return toolkit::ThemeVariant::Light;
        case settings::ThemeVariant::System: return toolkit::ThemeVariant::System;
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return toolkit::ThemeVariant::System;
}

// Unwrap and pack stages fall in one group and so share the Unwrap accent.
toolkit::AccentStage accent_stage(std::uint8_t stage) {
    switch (document::stage_group(document::stage_of_byte(stage))) {
        case document::StageGroup::Retopology: return toolkit::AccentStage::Retopology;
        case document::StageGroup::UnwrapAndPack: return toolkit::AccentStage::Unwrap;
        case document::StageGroup::Bake: return toolkit::AccentStage::Bake;
    }
    return toolkit::AccentStage::Retopology;
}

}  // namespace

std::unique_ptr<AppState> AppState::create(StartupInputs inputs) { return create_as<AppState>(std::move(inputs)); }

void AppState::start(StartupInputs inputs) {
    apply_ui_language_ = std::move(inputs.apply_ui_language);
    // Settings first: the language and theme of everything after depend on
    // them. A failed store is reported through the notifications.
    if (inputs.store_failure_text) settings.set_failure_report(notifications, std::move(inputs.store_failure_text));
    settings.set_notice_text(std::move(inputs.store_notice_text));
    settings.set_load_failure_text(std::move(inputs.settings_load_failure_text));
    // The document controller tells the user what its saves and opens did
    // through the one list the notice column shows.
    controller.notifications = notifications;
    // Opened after the report and texts above are in place, so that they are there for a failure
    // during loading.
    settings.open(inputs.config_dir);
    apply_ui_language();
    tool_settings = ToolSettings::defaults();
    pending_imports = std::make_shared<base::RwLock<std::vector<formatio::PendingImport>>>();
    apply_theme_colors();
    base::log_info("AppState: Initializing core state...");

    document::StartupModel startup = document::load_startup_model(inputs.startup_file, inputs.startup_options);
    model = std::move(startup.model);
    update_object_meshes();
}

// Does nothing without a callback. When the settings cannot be borrowed, the callback gets nullopt
// instead of a language.
void AppState::apply_ui_language() {
    if (!apply_ui_language_) return;
    auto settings_ref = settings.settings().try_borrow();
    if (!settings_ref) {
        apply_ui_language_(std::nullopt);
        return;
    }
    const settings::UiLanguage language = (**settings_ref).system.language.value;
    // The borrow ends before the callback runs, so the callback can borrow the settings itself.
    settings_ref.reset();
    apply_ui_language_(language);
}

void AppState::update_object_meshes() { model.update_object_meshes(active_tool != nullptr); }

// Whatever cannot be read keeps the default of ThemeInputs: variant and spacing when the borrow
// fails, the stage when active_viewport is out of range.
toolkit::ThemeInputs AppState::theme_inputs() const {
    toolkit::ThemeInputs inputs;
    if (auto settings_ref = settings.settings().try_borrow()) {
        inputs.variant = toolkit_variant((**settings_ref).theme.theme_variant.value);
        // Cast by number, so the spacing values of settings and toolkit must stay aligned.
        inputs.spacing = static_cast<toolkit::ThemeSpacing>((**settings_ref).theme.theme_spacing.value);
    }
    if (active_viewport < viewports.size()) inputs.active_stage = accent_stage(viewports[active_viewport].stage);
    return inputs;
}

void AppState::apply_theme_colors() { background = toolkit::apply_theme_colors(theme, theme_inputs()); }

void AppState::cancel_inference_request() {
    document_side.inference.cancel_in_flight();
    if (document::Object* active = document::active_object(model)) {
        document::Object& object = *active;
        document::replace_preview(object, nullptr);
        object.inference.request_pending = 0;
        object.inference.inputs_changed = 1;
        // The next update sends a fresh seam request too, also when the
        // cancelled one was a seam request.
        object.inference.seam_request_sent = 0;
        object.inference.seam_unanswered = 0;
    }
    // Set even without an active object.
    document_side.open_changes.inference_due = true;
}

}  // namespace tv::appstate
