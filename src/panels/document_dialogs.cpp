// The document dialogs: which question a request shows, its texts, and its
// element tree: the toolkit's labels and text buttons in a panel in the
// middle of the window.

#include "panels/document_dialogs.h"

#include "panels/element_presets.h"

#include "appstate/app_state.h"
#include "base/placeholders.h"
#include "document/files/document_read.h"
#include "toolkit/app.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::panels {

namespace {

using Kind = appstate::DocumentRequest::Kind;

namespace w = toolkit::widgets;

std::string text(const appstate::Translate& translate, std::string_view key) {
    return translate ? translate(key) : std::string(key);
}

DialogButton button(const appstate::Translate& translate, std::string_view key, DialogAction action) {
    return {text(translate, key), action};
}

// `name` only selects the text keys, so "file_name_conflict" reads
// "document.dialogs.file_name_conflict.header" and ".text"; `id` becomes the element id and may
// differ from it.
DocumentDialog make_dialog(const appstate::Translate& translate, std::string id, std::string_view name,
                           std::vector<DialogButton> buttons) {
    const std::string prefix = "document.dialogs." + std::string(name);
    return {std::move(id), text(translate, prefix + ".header"), text(translate, prefix + ".text"), std::move(buttons)};
}

}  // namespace

std::optional<DocumentDialog> document_dialog(const appstate::DocumentController& controller,
                                              const appstate::Translate& translate) {
    // These are lambdas so that a label is translated only for a request that shows the button.
    const auto cancel = [&] { return button(translate, "document.dialogs.buttons.cancel", DialogAction::Cancel); };
    const auto dont_save = [&] {
        return button(translate, "document.dialogs.buttons.dont_save", DialogAction::Proceed);
    };
    switch (controller.request.kind) {
        case Kind::ConfirmUnsavedChanges:
            return make_dialog(translate, "unsaved_changes_warning", "unsaved_changes",
                               {cancel(), dont_save(),
                                button(translate, "document.dialogs.buttons.save", DialogAction::SaveCurrent)});
        // Same three labels as above, but this document has no file yet, so Save has to ask for
        // one first.
        case Kind::ConfirmUnsavedDocument:
            return make_dialog(translate, "uncreated_document_warning", "unsaved_document",
                               {cancel(), dont_save(),
                                button(translate, "document.dialogs.buttons.save", DialogAction::SaveToChosen)});
        case Kind::ConfirmOverwrite:
            // Overwrite posts the same Proceed as "Don't Save"; the message carries no hint of
            // which question was answered, so its meaning rests on the controller's request.
            return make_dialog(translate, "file_name_conflict_warning", "file_name_conflict",
                               {cancel(),
                                button(translate, "document.dialogs.buttons.overwrite", DialogAction::Proceed)});
        case Kind::ReadFailed: {
            // A file with the document extension that fails to read counts as damaged. Any other
            // extension, or a request without a file, counts as incompatible.
            const bool is_document =
                controller.request.file &&
                document::has_extension(controller.request.file->file_name(), controller.document_extension);
            if (is_document) return make_dialog(translate, "damaged_file_warning", "damaged_file", {cancel()});
            auto dialog = make_dialog(translate, "incompatible_file_warning", "incompatible_file", {cancel()});
            // The extension is filled in after translation, so each language can place it where
            // its sentence needs it.
            const std::pair<std::string_view, std::string> values[] = {{"extension", controller.document_extension}};
            dialog.body = base::fill_placeholders(dialog.body, values);
            return dialog;
        }
        // A kind added later also lands here and shows no dialog until it gets its own case.
        default: return std::nullopt;
    }
}

toolkit::Effects dialog_effects(DialogAction action) {
    using MessageKind = appstate::DocumentControllerMessage::Kind;
    const auto post = [](MessageKind kind) {
        return toolkit::Effects::message(std::make_unique<appstate::DocumentControllerMessage>(kind));
    };
    switch (action) {
        case DialogAction::Cancel: return post(MessageKind::Cancel);
        case DialogAction::Proceed: return post(MessageKind::Proceed);
        case DialogAction::SaveCurrent: return post(MessageKind::SaveCurrent);
        // The only action that does not post directly; it leaves the switch for the save-file
        // request below.
        case DialogAction::SaveToChosen: break;
    }
    // The callback runs once the user has answered, when the dialog's elements may already have
    // been rebuilt, so it captures nothing from here.
    return toolkit::save_file_dialog({.on_result = [](std::optional<std::filesystem::path> chosen) {
        std::vector<toolkit::MessagePtr> posted;
        if (chosen) {
            posted.push_back(std::make_unique<appstate::DocumentControllerMessage>(
                MessageKind::SaveTo, appstate::PersistentFile::file_system(std::move(*chosen))));
        }
        return posted;
    }});
}

toolkit::Element dialog_element(const DocumentDialog& dialog) {
    auto buttons = toolkit::Element::container(toolkit::ContainerKind::Row);
    // The effects are made while the tree is built, not at the press, so dialog_effects must
    // itself change nothing.
    for (const DialogButton& b : dialog.buttons)
        buttons.children.push_back(w::text_button(b.label, dialog_effects(b.action)));
    auto column = toolkit::Element::container(toolkit::ContainerKind::Column);
    // Axis 0 is the horizontal one.
    column.expand[0] = true;
    column.children.push_back(w::label(dialog.header, 0));
    column.children.push_back(w::label(dialog.body));
    column.children.push_back(std::move(buttons));
    return centred_modal_panel(std::move(column)).with_id(dialog.element_id);
}

// Returns an empty list, not nullopt, when there is nothing to show: no state, no access function,
// no controller, or a request without a dialog. The state is tested before access_ is called
// because the call dereferences it.
std::optional<std::vector<toolkit::Element>> DocumentDialogsWidget::view(const toolkit::UpdateContext& ctx) {
    std::vector<toolkit::Element> roots;
    const appstate::DocumentController* controller = ctx.state && access_ ? access_(*ctx.state) : nullptr;
    if (!controller) return roots;
    if (auto dialog = document_dialog(*controller, translate_)) roots.push_back(dialog_element(*dialog));
    return roots;
}

DocumentDialogsWidget document_dialogs_widget(appstate::Translate translate) {
    return DocumentDialogsWidget(
        [](toolkit::GlobalState& global) -> const appstate::DocumentController* {
            // The pointer form of dynamic_cast gives null for a global state of another type,
            // which view() then treats as having no controller. The pointer returned leads into
            // the state itself and must not outlive it.
            auto* state = dynamic_cast<appstate::AppState*>(&global);
            return state ? &state->controller : nullptr;
        },
        std::move(translate));
}

}  // namespace tv::panels
