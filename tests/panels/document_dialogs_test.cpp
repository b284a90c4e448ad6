/*
 * Checks how a pending document request becomes a question on screen and how the answer travels
 * back. A controller holding a request is turned into a plain dialog description, with texts
 * looked up through a translate function. The action of a pressed button is then turned into
 * effects, which carry either a controller message or a request to the platform for a file. The
 * widget tests cover the step between: the controller is found through the global state, and its
 * request decides whether any element is built. The last test draws a dialog's root element by
 * itself to check the colour of its backdrop.
 */
#include "panels/document_dialogs.h"

#include <gtest/gtest.h>

#include "appstate/app_state.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"

namespace tv::panels {
namespace {

using Kind = appstate::DocumentRequest::Kind;

// Makes a controller whose request is of the given kind. A null file leaves the request's file as
// it was constructed.
appstate::DocumentController controller_in(Kind kind, const char* file = nullptr) {
    appstate::DocumentController c;
    c.request.kind = kind;
    if (file) c.request.file = appstate::PersistentFile::file_system(std::string("/tmp/") + file);
    // Requests other than a failed read carry a follow-up, here quitting. A failed read has
    // nothing to go on to, and its dialogs below offer Cancel alone.
    if (kind != Kind::ReadFailed)
        c.request.then = std::make_unique<appstate::DocumentRequest>(appstate::DocumentRequest::quit());
    return c;
}

// Stands in for the catalog and returns the key itself when the table has no entry. The text of
// the damaged file dialog is left out of the table, which is why its rows expect the raw key as
// the body.
std::string english(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"document.dialogs.unsaved_changes.header", "Unsaved Changes"},
        {"document.dialogs.unsaved_changes.text", "You have unsaved changes. Save before proceeding?"},
        {"document.dialogs.unsaved_document.header", "Unsaved Document"},
        {"document.dialogs.unsaved_document.text", "Current document is not saved. Save?"},
        {"document.dialogs.file_name_conflict.header", "File Name Conflict"},
        {"document.dialogs.file_name_conflict.text", "File already exists and will be overwritten"},
        {"document.dialogs.damaged_file.header", "Damaged File"},
        {"document.dialogs.incompatible_file.header", "Incompatible File"},
        {"document.dialogs.incompatible_file.text", "This file is not a valid %{extension} document."},
        {"document.dialogs.buttons.cancel", "Cancel"},
        {"document.dialogs.buttons.dont_save", "Don't Save"},
        {"document.dialogs.buttons.overwrite", "Overwrite"},
        {"document.dialogs.buttons.save", "Save"},
    };
    for (const auto& [k, text] : table) {
        if (k == key) return std::string(text);
    }
    return std::string(key);
}

// Flattens the buttons into one string, so a single comparison covers their number, order, labels
// and actions. An overwrite question gives "Cancel=Cancel Overwrite=Proceed " with a space after
// the last pair, which the expected strings must keep.
std::string describe_buttons(const DocumentDialog& dialog) {
    // Indexed by the numeric value of DialogAction, so the names must stay in the order of that
    // enum, and a new action needs an entry here before a dialog uses it.
    static const char* const actions[] = {"Cancel", "Proceed", "SaveCurrent", "SaveToChosen"};
    std::string text;
    for (const auto& b : dialog.buttons) text += b.label + "=" + actions[static_cast<int>(b.action)] + " ";
    return text;
}

TEST(DocumentDialogs, EachRequestShowsItsDialog) {
    struct Row {
        Kind kind;
        const char* file;
        const char* id;
        const char* header;
        const char* body;
        const char* buttons;
    };
    // For a failed read the file's extension chooses the dialog, and letter case does not matter:
    // model.tv3 and model.TV3 are both damaged files. A file named just ".tv3" has no extension in
    // std::filesystem terms and counts as incompatible, like model.obj. The incompatible text
    // names the expected extension, not that of the file.
    const Row rows[] = {
        {Kind::ConfirmUnsavedChanges, nullptr, "unsaved_changes_warning", "Unsaved Changes",
         "You have unsaved changes. Save before proceeding?", "Cancel=Cancel Don't Save=Proceed Save=SaveCurrent "},
        {Kind::ConfirmUnsavedDocument, nullptr, "uncreated_document_warning", "Unsaved Document",
         "Current document is not saved. Save?", "Cancel=Cancel Don't Save=Proceed Save=SaveToChosen "},
        {Kind::ConfirmOverwrite, "a.tv3", "file_name_conflict_warning", "File Name Conflict",
         "File already exists and will be overwritten", "Cancel=Cancel Overwrite=Proceed "},
        {Kind::ReadFailed, "model.tv3", "damaged_file_warning", "Damaged File", "document.dialogs.damaged_file.text",
         "Cancel=Cancel "},
        {Kind::ReadFailed, "model.TV3", "damaged_file_warning", "Damaged File", "document.dialogs.damaged_file.text",
         "Cancel=Cancel "},
        {Kind::ReadFailed, "model.obj", "incompatible_file_warning", "Incompatible File",
         "This file is not a valid tv3 document.", "Cancel=Cancel "},
        {Kind::ReadFailed, ".tv3", "incompatible_file_warning", "Incompatible File",
         "This file is not a valid tv3 document.", "Cancel=Cancel "},
    };
    for (const Row& row : rows) {
        // Several rows share an element id, so the file name is added to tell them apart. A null
        // file is replaced, since std::string must not be built from a null pointer.
        SCOPED_TRACE(row.id + std::string(" ") + (row.file ? row.file : ""));
        const auto dialog = document_dialog(controller_in(row.kind, row.file), english);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->element_id, row.id);
        EXPECT_EQ(dialog->header, row.header);
        EXPECT_EQ(dialog->body, row.body);
        EXPECT_EQ(describe_buttons(*dialog), row.buttons);
    }
    // These kinds ask the user nothing. controller_in gives them a follow-up request as well, so
    // having one is not enough to bring up a dialog.
    for (Kind quiet : {Kind::Idle, Kind::Save, Kind::Open, Kind::New, Kind::Quit}) {
        EXPECT_FALSE(document_dialog(controller_in(quiet), english)) << static_cast<int>(quiet);
    }
}

TEST(DocumentDialogs, UntranslatedKeysAreShownAsKeys) {
    // A null translate function is accepted, and the keys then serve as the texts.
    const auto dialog = document_dialog(controller_in(Kind::ConfirmOverwrite, "a.tv3"), nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->header, "document.dialogs.file_name_conflict.header");
    EXPECT_EQ(dialog->buttons[0].label, "document.dialogs.buttons.cancel");
}

// Returns null both for a wrong number of messages and for a message of another type. The pointer
// belongs to the effects, so the caller must keep them in a variable while using it.
const appstate::DocumentControllerMessage* only_message(const toolkit::Effects& effects) {
    if (effects.messages.size() != 1) return nullptr;
    return dynamic_cast<const appstate::DocumentControllerMessage*>(effects.messages[0].get());
}

TEST(DocumentDialogs, ButtonsPostTheAnswer) {
    using MessageKind = appstate::DocumentControllerMessage::Kind;
    // SaveToChosen is left out because it gives no message at once; it is followed separately
    // below.
    const std::pair<DialogAction, MessageKind> rows[] = {{DialogAction::Cancel, MessageKind::Cancel},
                                                         {DialogAction::Proceed, MessageKind::Proceed},
                                                         {DialogAction::SaveCurrent, MessageKind::SaveCurrent}};
    for (const auto& [action, kind] : rows) {
        const auto effects = dialog_effects(action);
        const auto* message = only_message(effects);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->kind, kind);
    }

    // "Save" of a document without a file asks the platform for a file; only
    // a chosen file turns into SaveTo.
    const auto effects = dialog_effects(DialogAction::SaveToChosen);
    EXPECT_TRUE(effects.messages.empty());
    ASSERT_EQ(effects.platform_requests.size(), 1u);
    // The kind tells what the request's shared pointer refers to. The static cast below does not
    // check the type, so it relies on SaveFile going with toolkit::SaveFileRequest.
    EXPECT_EQ(effects.platform_requests[0].kind, toolkit::PlatformRequest::Kind::SaveFile);
    // The request is the one the shell carries out: the toolkit's save request.
    const auto request = std::static_pointer_cast<toolkit::SaveFileRequest>(effects.platform_requests[0].shared);
    ASSERT_TRUE(request->on_result);
    // The callback is called directly with a path, in place of the platform reporting the user's
    // choice.
    auto posted = request->on_result(std::filesystem::path("/tmp/chosen.tv3"));
    ASSERT_EQ(posted.size(), 1u);
    const auto* save_to = dynamic_cast<const appstate::DocumentControllerMessage*>(posted[0].get());
    ASSERT_NE(save_to, nullptr);
    EXPECT_EQ(save_to->kind, MessageKind::SaveTo);
    EXPECT_EQ(save_to->file, appstate::PersistentFile::file_system("/tmp/chosen.tv3"));
    EXPECT_TRUE(request->on_result(std::nullopt).empty()) << "a dismissed dialog posts nothing";
}

TEST(DocumentDialogs, TheWidgetBuildsOneDialogElementOrNone) {
    // The widget reaches the controller only through the getter it is given, so a small state of
    // the test's own is enough. The getter's static cast holds because ctx.state points to this
    // very type.
    struct State : toolkit::GlobalState {
        appstate::DocumentController controller;
    } state;
    DocumentDialogsWidget widget([](toolkit::GlobalState& s) { return &static_cast<State&>(s).controller; }, english);
    toolkit::UpdateContext ctx;
    ctx.state = &state;
    auto idle = widget.view(ctx);
    // With no question pending the view still returns a value, but that value has no elements in
    // it.
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->empty());

    // The request changes while widget and context stay the same, so the second view shows that
    // the controller is read again on each build.
    state.controller = controller_in(Kind::ConfirmUnsavedChanges);
    auto roots = widget.view(ctx);
    ASSERT_TRUE(roots);
    ASSERT_EQ(roots->size(), 1u);
    const toolkit::Element& root = (*roots)[0];
    EXPECT_EQ(root.id, toolkit::element_id("unsaved_changes_warning"));
    // The tree update stores the widget's settings: a modal element.
    ASSERT_TRUE(root.widget);
    EXPECT_TRUE(root.widget->element_settings(ctx).value_or(toolkit::ElementSettings{}).modal);
    ASSERT_EQ(root.children.size(), 1u);  // the panel
    ASSERT_EQ(root.children[0].children.size(), 1u);
    const toolkit::Element& column = root.children[0].children[0];
    ASSERT_EQ(column.children.size(), 3u);  // header, body, buttons
    // The buttons are Cancel, Don't Save and Save.
    EXPECT_EQ(column.children[2].children.size(), 3u);
}

TEST(DocumentDialogs, TheAppStateWidgetReadsTheStatesController) {
    auto state = appstate::AppState::create({});
    auto widget = document_dialogs_widget(nullptr);
    toolkit::UpdateContext ctx;
    ctx.state = state.get();
    EXPECT_TRUE(widget.view(ctx)->empty());
    // The overwrite question is wrapped around the quit request that it holds up.
    state->controller.request = appstate::DocumentRequest::wrap(appstate::DocumentRequest::Kind::ConfirmOverwrite,
                                                                appstate::DocumentRequest::quit());
    ASSERT_EQ(widget.view(ctx)->size(), 1u);
    EXPECT_EQ((*widget.view(ctx))[0].id, toolkit::element_id("file_name_conflict_warning"));
}

}  // namespace
}  // namespace tv::panels

namespace tv::panels {
namespace {

// The backdrop of a question dims the window behind it: it paints the
// whole window in a translucent dark colour, never an opaque one.
TEST(DocumentDialogs, TheQuestionDimsTheWindowBehindIt) {
    const DocumentDialog dialog{"document_dialog", "Header", "Body", {{"OK", DialogAction::Proceed}}};
    toolkit::Element root = dialog_element(dialog);
    // No layout runs here, so the root gets its window size by hand before it is drawn.
    root.size = {1280 * toolkit::kPixel, 720 * toolkit::kPixel};
    const toolkit::Theme theme(toolkit::dark_theme_data());
    toolkit::Painter p;
    p.begin(&theme, 1.0f, std::nullopt);
    p.enter_element(root);
    // Only the root draws itself, without its children, so the single shape expected below is the
    // backdrop and not the panel.
    root.widget->draw(p, toolkit::DrawState::Normal);
    ASSERT_EQ(p.output().shapes.size(), 1u) << "the backdrop";
    const std::uint32_t colour = p.output().shapes[0].color_primary;
    // The alpha sits in the top byte of the packed colour, and the three colour channels in the 24
    // bits below it.
    const std::uint32_t alpha = colour >> 24;
    EXPECT_GT(alpha, 64u) << "the window is dimmed";
    EXPECT_LT(alpha, 192u) << "and stays in sight";
    // No channel may be larger than the alpha. With an alpha of 128, for example, a channel may
    // reach 128 but not 255.
    for (int shift = 0; shift < 24; shift += 8) EXPECT_LE((colour >> shift) & 0xFFu, alpha) << "a dark veil";
}

}  // namespace
}  // namespace tv::panels
