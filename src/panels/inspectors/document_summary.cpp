/*
 * Shows which document is open and how long ago it was saved, and builds the buttons that create,
 * open and save one. Both entry points look at the controller's file: without it the summary
 * leaves out the save age and the grid leaves out Save and Save Version. Clicks change nothing
 * here; they lead to a DocumentControllerMessage, posted either directly or from the result
 * callback of a file dialog.
 */
#include "panels/inspectors/internal/document_summary.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "panels/blocks/internal/buttons.h"
#include "panels/main_window/chrome.h"
#include "panels/panel_texts.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {
namespace {

using appstate::DocumentControllerMessage;
using toolkit::Element;
using MessageKind = DocumentControllerMessage::Kind;

constexpr PanelText kCurrentlyEditing{"document.summary.currently_editing", "Currently Editing:"};
constexpr PanelText kNoDocument{"document.summary.no_document", "No Document opened."};
constexpr PanelText kSavedHoursAgo{"document.summary.saved_hours_ago", "Saved %{count} hours ago"};
constexpr PanelText kSavedMinutesAgo{"document.summary.saved_minutes_ago", "Saved %{count} minutes ago"};
constexpr PanelText kSavedSecondsAgo{"document.summary.saved_seconds_ago", "Saved %{count} seconds ago"};
// %{time} takes a whole translated phrase made from one of the three patterns above, so a
// translation must keep that placeholder.
constexpr PanelText kUnsavedChanges{"document.summary.unsaved_changes", "%{time} (unsaved changes)"};

constexpr PanelText kNew{"document.buttons.new", "New"};
constexpr PanelText kOpen{"document.buttons.open", "Open"};
constexpr PanelText kSaveAs{"document.buttons.save_as", "Save As"};
constexpr PanelText kSave{"document.buttons.save", "Save"};
constexpr PanelText kSaveVersion{"document.buttons.save_version", "Save Version"};

// `file` stays empty for the kinds posted straight from a button: New, Save and SaveVersion.
toolkit::Effects post(MessageKind kind, std::optional<appstate::PersistentFile> file = std::nullopt) {
    return toolkit::Effects::message(std::make_unique<DocumentControllerMessage>(kind, std::move(file)));
}

// A choice posts `kind` with the chosen file; no choice posts nothing.
std::vector<toolkit::MessagePtr> chosen_file_messages(MessageKind kind, std::optional<std::filesystem::path> chosen) {
    std::vector<toolkit::MessagePtr> posted;
    if (chosen) {
        posted.push_back(std::make_unique<DocumentControllerMessage>(kind, appstate::PersistentFile::file_system(
                                                                               std::move(*chosen))));
    }
    return posted;
}

toolkit::Effects open_dialog(const appstate::AppState& app) {
    toolkit::OpenFilesRequest request;
    // The list holds one extension, the same one that save_as_dialog requires, so documents saved
    // there match this filter.
    request.extensions = {app.controller.document_extension};
    request.on_result = [](std::vector<std::filesystem::path> chosen) {
        // front() needs a non-empty list. The empty result spells out its type because a lambda
        // without a declared return type must return the same type on both paths.
        if (chosen.empty()) return std::vector<toolkit::MessagePtr>{};
        return chosen_file_messages(MessageKind::Open, std::move(chosen.front()));
    };
    return toolkit::open_file_dialog(std::move(request));
}

toolkit::Effects save_as_dialog(const appstate::AppState& app) {
    toolkit::SaveFileRequest request;
    request.required_extension = app.controller.document_extension;
    request.on_result = [](std::optional<std::filesystem::path> chosen) {
        return chosen_file_messages(MessageKind::SaveAs, std::move(chosen));
    };
    return toolkit::save_file_dialog(std::move(request));
}

// The id is the English label, so it stays the same in every language but changes if the English
// text does.
Element document_button(const appstate::AppState& app, PanelText label, std::string_view icon, toolkit::Effects click) {
    return Button::with_icon(translated(app, label), icon, std::move(click)).with_id(label.english);
}

// A document never saved has no file, yet it is open once it holds work:
// objects, or changes on its history. Only the untouched start-up or new
// document counts as none.
bool document_is_open(const appstate::AppState& app) {
    return app.controller.file || !app.model.objects.empty() || appstate::is_unsaved(app.history);
}

Element summary_frame(Element column) {
    Element frame = chrome::frame(0, 1).with_id("document_summary");
    frame.expand[0] = true;
    frame.children.push_back(std::move(column));
    return frame;
}

}  // namespace

// Integer division rounds down: 59 s stays in seconds, 60 s gives 1 minute, 3599 s gives 59
// minutes, 3600 s gives 1 hour and 7199 s still 1 hour. With unsaved changes the phrase is
// wrapped, so 125 s becomes "Saved 2 minutes ago (unsaved changes)" in English.
std::string save_status_text(std::uint64_t seconds, bool unsaved, const appstate::Translate& translate) {
    const auto text = [&translate](PanelText pattern, std::uint64_t count) {
        const std::pair<std::string_view, std::string> values[] = {{"count", std::to_string(count)}};
        return translated(translate, pattern, values);
    };
    std::string saved = seconds > 3599  ? text(kSavedHoursAgo, seconds / 3600)
                        : seconds >= 60 ? text(kSavedMinutesAgo, seconds / 60)
                                        : text(kSavedSecondsAgo, seconds);
    if (!unsaved) return saved;
    const std::pair<std::string_view, std::string> values[] = {{"time", std::move(saved)}};
    return translated(translate, kUnsavedChanges, values);
}

Element document_summary(const appstate::AppState& app, std::chrono::steady_clock::time_point now) {
    Element column = chrome::column();
    column.expand[0] = true;
    if (!document_is_open(app)) {
        column.children.push_back(toolkit::widgets::label(translated(app, kNoDocument)).with_id(kNoDocument.english));
    } else {
        // With no recorded save time `now` stands in, which gives an age of 0 seconds.
        const std::chrono::steady_clock::time_point saved = app.controller.last_saved.value_or(now);
        // A save time later than `now` counts as 0. Without this check the difference could be
        // negative, and the cast to uint64 below would turn it into a huge number of hours.
        const auto seconds = saved < now ? std::chrono::duration_cast<std::chrono::seconds>(now - saved).count() : 0;
        column.children.push_back(toolkit::widgets::label(translated(app, kCurrentlyEditing)));
        // The name is empty for an open document without a file; the label is still added, so the
        // id is present either way.
        const std::string name = app.controller.file ? app.controller.file->file_name() : std::string();
        column.children.push_back(toolkit::widgets::label(name).with_id("document_name"));
        // A document that was never saved has no save to tell the age of.
        if (!app.controller.file) return summary_frame(std::move(column));
        column.children.push_back(
            toolkit::widgets::label(save_status_text(static_cast<std::uint64_t>(seconds),
                                                     appstate::is_unsaved(app.history), app.controller.translate))
                .with_id("save_status"));
    }
    return summary_frame(std::move(column));
}

Element document_buttons(const appstate::AppState& app) {
    Element grid = chrome::grid(3).with_id("document_controller");
    grid.expand[0] = true;
    grid.children.push_back(document_button(app, kNew, "app::document_new", post(MessageKind::New)));
    grid.children.push_back(document_button(app, kOpen, "app::document_open", open_dialog(app)));
    grid.children.push_back(document_button(app, kSaveAs, "app::document_save_as", save_as_dialog(app)));
    // Both messages carry no path, so they are offered only when the controller already has a
    // file.
    if (app.controller.file) {
        grid.children.push_back(document_button(app, kSave, "app::document_save", post(MessageKind::Save)));
        grid.children.push_back(
            document_button(app, kSaveVersion, "app::document_save_version", post(MessageKind::SaveVersion)));
    }
    return grid;
}

}  // namespace tv::panels
