// The application messages the state handles itself.

#include <optional>
#include <tuple>

#include "appstate/app_state.h"
#include "appstate/internal/document_setting_steps.h"
#include "appstate/internal/history_failures.h"
#include "appstate/internal/property_store.h"
#include "appstate/messages.h"
#include "document/update/object_edits.h"

namespace tv::appstate {
namespace {

// The four settings whose change makes a pending inference request stale;
// none while the record is being written.
struct InferenceSettings {
    settings::InferenceModelEffort fill_effort;
    settings::InferenceModelEffort seam_effort;
    bool predict_ahead;
    bool complex_patches;
};

// Copies the values out, so the borrow ends on return and cannot block the write that happens
// between two readings. When the borrow is refused the result is nullopt.
std::optional<InferenceSettings> read_inference_settings(const settings::SettingsStore& store) {
    auto settings_ref = store.settings().try_borrow();
    if (!settings_ref) return std::nullopt;
    const settings::VelkaroToolSettings& tool = (**settings_ref).tool;
    return InferenceSettings{tool.inference_model_effort.value, tool.seam_inference_model_effort.value,
                             tool.inference_predict_ahead.value, tool.inference_generate_complex_patches.value};
}

// Two unreadable values count as equal, an unreadable and a readable one as
// different.
template <class Get>
bool differs(const std::optional<InferenceSettings>& a, const std::optional<InferenceSettings>& b, Get get) {
    // If only one side was readable, every getter reports a difference, whatever the values are.
    if (!a || !b) return a.has_value() != b.has_value();
    return get(*a) != get(*b);
}

void set_binding(settings::KeymapEntry& entry, const KeymapBindingChange& change, const settings::Keymap& keymap) {
    switch (change.kind) {
        case KeymapBindingChange::Kind::Set: entry.binding = change.binding; break;
        case KeymapBindingChange::Kind::Clear: entry.binding = settings::KeyBinding::disabled(); break;
        case KeymapBindingChange::Kind::Reset:
            // A command without a default entry keeps its present binding.
            if (const settings::KeymapEntry* original = keymap.default_entry(change.command_id)) {
                entry.binding = original->binding;
            }
            break;
    }
}

}  // namespace

bool AppState::handle_message(toolkit::Message& message) {
    // Runs before the new message so that edits keep their order: a deferred change to a setting
    // is written first, and a newer one to the same setting wins.
    apply_deferred_settings_changes();
    if (auto* change = dynamic_cast<PropertyChange*>(&message)) {
        handle_property_change(change->id, change->value, change->phase);
    } else if (auto* history_message = dynamic_cast<HistoryMessage*>(&message)) {
        handle_history(*history_message);
    } else if (dynamic_cast<RefreshViews*>(&message)) {
        // Answering true is the whole work: the layers are rebuilt.
    } else if (auto* dismiss = dynamic_cast<DismissNotification*>(&message)) {
        dismiss_notification(dismiss->id);
    } else if (auto* keymap_change = dynamic_cast<KeymapBindingChange*>(&message)) {
        // The message belongs to the caller, so the queue keeps a clone of it.
        if (!change_keymap(*keymap_change)) deferred_settings_.push_back(keymap_change->clone());
    } else {
        return false;
    }
    return true;
}

// handle_message and handle_property_change queue property and keymap changes, the two kinds
// tested here; any other kind would stay at the front and hold up the rest.
void AppState::apply_deferred_settings_changes() {
    while (!deferred_settings_.empty()) {
        toolkit::Message& message = *deferred_settings_.front();
        bool done = false;
        if (auto* change = dynamic_cast<PropertyChange*>(&message)) done = store_setting(change->id, change->value);
        if (auto* keymap_change = dynamic_cast<KeymapBindingChange*>(&message)) done = change_keymap(*keymap_change);
        if (!done) return;  // still borrowed: keep the order for later
        deferred_settings_.erase(deferred_settings_.begin());
    }
}

document::InferenceKind AppState::inference_kind() const {
    if (active_viewport >= viewports.size()) return document::InferenceKind::None;
    switch (document::stage_group(document::stage_of_byte(viewports[active_viewport].stage))) {
        case document::StageGroup::Retopology: return document::InferenceKind::Fill;
        case document::StageGroup::UnwrapAndPack: return document::InferenceKind::Seam;
        case document::StageGroup::Bake: return document::InferenceKind::None;
    }
    return document::InferenceKind::None;
}

// The answer means that the record could be written, not that a value changed: an id that is no
// setting gives true, and false means only that the record was borrowed.
bool AppState::store_setting(std::uint64_t id, const std::any& value) {
    bool changed = false;
    {
        // The inner block ends the exclusive borrow before store() and apply_ui_language() run, so
        // neither meets a record still held for writing.
        auto settings_ref = settings.settings().try_borrow_mut();
        if (!settings_ref) return false;
        changed = internal::store_settings(**settings_ref, id, value);
    }
    if (changed) {
        // A failed store is reported by the store itself.
        (void)settings.store();
        apply_ui_language();
    }
    return true;
}

// An id does not say which record owns it, so the change is offered to the settings, the tools and
// the document in turn. The inference settings are read on both sides of the settings write to see
// whether this change affected them.
void AppState::handle_property_change(const std::uint64_t id, const std::any& value, std::uint8_t phase) {
    const std::optional<InferenceSettings> before = read_inference_settings(settings);
    // The trial borrow is a temporary that ends with this statement, so store_setting can borrow
    // the record again below.
    const bool settings_busy = !settings.settings().try_borrow_mut().has_value();
    if (settings_busy) {
        // Only a settings id can need the record; keep the change until the
        // borrow ends rather than lose the user's edit.
        deferred_settings_.push_back(std::make_unique<PropertyChange>(id, value));
    } else {
        store_setting(id, value);
    }

    const document::InferenceKind kind = inference_kind();
    const std::optional<InferenceSettings> after = read_inference_settings(settings);
    // Predict ahead toggled in a retopology stage makes the fill request stale and cancels it; the
    // same toggle in an unwrap stage cancels nothing, since of these four settings only the seam
    // effort counts there.
    const bool fill_stale = differs(before, after, [](auto& s) { return s.fill_effort; }) ||
                            differs(before, after, [](auto& s) { return s.predict_ahead; }) ||
                            differs(before, after, [](auto& s) { return s.complex_patches; });
    const bool seam_stale = differs(before, after, [](auto& s) { return s.seam_effort; });
    if ((kind == document::InferenceKind::Fill && fill_stale) ||
        (kind == document::InferenceKind::Seam && seam_stale)) {
        cancel_inference_request();
    }

    // Runs even when the settings write was deferred, because the id may belong to a tool or
    // document record that is not borrowed.
    store_document_properties(id, value, phase);
    apply_theme_colors();
    update_object_meshes();
}

void AppState::store_document_properties(std::uint64_t id, const std::any& value, std::uint8_t phase) {
    internal::store_model(model, id, value);

    // The deduced tuple holds copies of both values, so it still shows the old ones after
    // store_tool_settings has written.
    const auto seam_inputs =
        std::tuple(tool_settings.uv_seam_cut_count.value, tool_settings.seam_inference_threshold.value);
    internal::store_tool_settings(tool_settings, id, value);
    const auto seam_inputs_after =
        std::tuple(tool_settings.uv_seam_cut_count.value, tool_settings.seam_inference_threshold.value);
    // These two values live in the tool settings, outside the comparison in
    // handle_property_change, so their effect on a seam request is checked here.
    if (seam_inputs != seam_inputs_after && inference_kind() == document::InferenceKind::Seam)
        cancel_inference_request();

    // The objects' and texture sets' own settings are part of the document.
    internal::store_document_setting(*this, id, value, phase);

    // Waits for the lock: the import dialog's toggles are user input.
    if (pending_imports) {
        if (auto imports = pending_imports->write()) {
            for (formatio::PendingImport& pending : **imports)
                internal::store_import_options(pending.options, id, value);
        }
    }
}

// False only when the settings record is borrowed. A command id without an entry still gives true,
// so a deferred change to it leaves the queue.
bool AppState::change_keymap(const KeymapBindingChange& change) {
    {
        auto settings_ref = settings.settings().try_borrow_mut();
        if (!settings_ref) return false;
        settings::Keymap& keymap = (**settings_ref).keymap;
        if (settings::KeymapEntry* entry = keymap.find(change.command_id)) set_binding(*entry, change, keymap);
    }
    (void)settings.store();
    return true;
}

void AppState::dismiss_notification(std::uint64_t id) {
    // Only a notification that remove() hands back reaches the history; an empty result adds no
    // entry.
    if (std::optional<base::Notification> dismissed = notifications.remove(id)) {
        notification_history.push_back(std::move(*dismissed));
    }
}

void AppState::handle_history(const HistoryMessage& message) {
    switch (message.kind) {
        case HistoryMessage::Kind::Clear: history.clear(); break;
        // A failed step stays in the history, the document as it was.
        case HistoryMessage::Kind::Undo:
            replay_and_notify(history, model, Replay::Undo, message.steps, notifications, controller.translate);
            break;
        case HistoryMessage::Kind::Redo:
            replay_and_notify(history, model, Replay::Redo, message.steps, notifications, controller.translate);
            break;
    }
    // Needed after a failed replay too: if the second of three undo steps fails, the first has
    // already changed the document.
    apply_theme_colors();
    update_object_meshes();
    view::invalidate_view_cache(viewports, "history_message");
}

}  // namespace tv::appstate
