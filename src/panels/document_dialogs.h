#pragma once

// The questions and notices of the document controller, rebuilt from its
// request every frame: unsaved changes, a document without a file, a file
// name conflict, and a file that could not be read. The dialogs keep no
// state; every button posts a DocumentControllerMessage (or, for "Save" of
// a document without a file, opens the save-file dialog, whose answer posts
// SaveTo).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appstate/document_controller.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels {

enum class DialogAction : std::uint8_t {
    Cancel,       // posts Cancel
    Proceed,      // "Don't Save" and "Overwrite": posts Proceed
    SaveCurrent,  // posts SaveCurrent
    SaveToChosen  // opens the save-file dialog; a chosen file posts SaveTo
};

struct DialogButton {
    std::string label;
    DialogAction action = DialogAction::Cancel;
};

struct DocumentDialog {
    std::string element_id;  // "unsaved_changes_warning", ...
    std::string header;
    std::string body;
    std::vector<DialogButton> buttons;  // left to right
};

// The dialog the request shows; nothing for Idle, Save, Open, New and Quit.
// Texts go through `translate` (keys are shown when it is null).
std::optional<DocumentDialog> document_dialog(const appstate::DocumentController& controller,
                                              const appstate::Translate& translate);

// What pressing a button hands to the frame. "Save" of a document without a
// file asks for a file with the toolkit's save dialog request: a chosen
// path posts SaveTo, a dismissed dialog posts nothing.
toolkit::Effects dialog_effects(DialogAction action);

// The dialog as an element tree: a backdrop over the whole window with the
// element id, holding a panel in its middle whose column holds the header,
// the body and a row of buttons.
toolkit::Element dialog_element(const DocumentDialog& dialog);

// The widget of the dialogs' layer: its view is the current dialog (one
// root element) or nothing.
class DocumentDialogsWidget final : public toolkit::Widget {
public:
    // `controller` reaches the application's controller.
    using ControllerAccess = std::function<const appstate::DocumentController*(toolkit::GlobalState&)>;
    DocumentDialogsWidget(ControllerAccess access, appstate::Translate translate)
        : access_(std::move(access)), translate_(std::move(translate)) {}

    std::unique_ptr<toolkit::Widget> clone_box() const override {
        return std::make_unique<DocumentDialogsWidget>(*this);
    }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;

private:
    ControllerAccess access_;
    appstate::Translate translate_;
};

// The widget of the document dialogs' layer, reading the application
// state's controller.
DocumentDialogsWidget document_dialogs_widget(appstate::Translate translate);

}  // namespace tv::panels
