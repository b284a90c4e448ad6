/*
 * Turns the model into two modal lists of buttons that act on one object, known by its token.
 * view() reads the application state, makes a button for each texture set or other object, and
 * packs them into a frame of fixed width. Each button carries Effects prepared in advance: a
 * targeted message with the identities it concerns, and the follow-up from closing() that removes
 * the layer. The lambdas capture nothing and take positions from TargetPositions, which is filled
 * in when the message is handled. The token is the only thing a dialog keeps between rebuilds.
 */
#include "panels/outliner/internal/object_dialogs.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "appstate/app_state.h"
#include "panels/blocks/internal/count_format.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/chooser_layer.h"
#include "panels/main_window/chrome.h"
#include "panels/outliner/internal/outliner_parts.h"
#include "panels/outliner/internal/outliner_texts.h"
#include "panels/panel_texts.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/scroll_view.h"
#include "toolkit/widgets/text_block.h"
#include "toolkit/widgets/value.h"

namespace tv::panels::outliner {
namespace {

using actions::DocumentMessage;
using actions::TargetPositions;
using toolkit::Effects;
using toolkit::Element;

constexpr int kObjectDialogWidth = 320;
constexpr int kMergeListHeight = 400;
constexpr int kListButtonHeight = 32;
constexpr int kCancelHeight = 36;

// Gives null both when the context has no state and when the state is of another type; each view()
// then returns nullopt, having no model to list.
const appstate::AppState* app_of(const toolkit::UpdateContext& ctx) {
    return ctx.state ? dynamic_cast<const appstate::AppState*>(ctx.state) : nullptr;
}

// Appends to the effects it is given, so a choice keeps its message and closes the dialog as well.
// With empty effects the result only closes, which is how Cancel and Close are made.
Effects closing(Effects effects) {
    effects.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    return effects;
}

Element filling(Element e) {
    e.expand[0] = true;
    return e;
}

Element centred_text(std::string_view text) {
    Element label = text_label(text, {.align_h = 1});
    // The label has to take the full width, or there would be no spare room in which to centre the
    // text.
    label.expand[0] = true;
    label.align[1] = 1;
    return label;
}

// A list choice: the text centred, 32 px high, named by its text.
Element list_button(const std::string& text, Effects click) {
    // closing() is applied here, so callers pass only the effects of the choice itself.
    return fixed_size(filling(button_around(centred_text(text), closing(std::move(click)), 1)), 0, kListButtonHeight)
        .with_id(text);
}

// A height of 0 lets the frame follow its contents; the merge list passes a fixed one because it
// scrolls.
Element dialog_frame(Element column, int height) {
    Element frame = chrome::frame(2, 0);
    frame.children.push_back(std::move(column));
    return fixed_size(std::move(frame), kObjectDialogWidth, height);
}

// Uses push_back because a braced list would copy the element: the entries of an initializer_list
// are const and cannot be moved from.
std::vector<Element> only(Element e) {
    std::vector<Element> out;
    out.push_back(std::move(e));
    return out;
}

// A row of the merge list: `chosen` is the token of the listed object and `kept` that of the
// object the dialog was opened for.
Element merge_choice(const appstate::AppState& app, const document::Object& object, ObjectTokenRef chosen,
                     ObjectTokenRef kept) {
    Element column = chrome::column(128);
    column.expand[0] = true;
    Element name = text_label(object.name);
    name.expand[0] = true;
    column.children.push_back(std::move(name));
    // The count is that of the edit mesh's source mesh, grouped before it is put into the text:
    // 1234 vertices read "1,234 vertices" in English.
    const std::pair<std::string_view, std::string> vertices[] = {
        {"count", format_thousands(std::to_string(object.editmesh.source_mesh.vertex_count()))}};
    Element count = text_label(translated(app.controller.translate, texts::kVertices, vertices),
                               {.color_level = 1, .font_style = 1});
    count.expand[0] = true;
    column.children.push_back(std::move(count));
    Effects merge =
        post_targeted({.object = std::move(chosen), .other_object = std::move(kept)}, [](const TargetPositions& at) {
            return DocumentMessage(actions::MergeObjects{at.object, at.other_object});
        });
    return filling(button_around(std::move(column), closing(std::move(merge)), 0));
}

// What a document of one object shows instead of an empty list: the
// dialog is modal, and an empty one would take the keys without a word.
Element no_merge_notice(const appstate::AppState& app) {
    Element column = chrome::column();
    column.expand[0] = true;
    Element notice(
        std::make_unique<toolkit::widgets::Paragraph>(translated(app, panels::texts::kNoOtherObjectToMerge), true));
    notice.expand[0] = true;
    notice.id = toolkit::element_id("merge_no_other_object");
    column.children.push_back(std::move(notice));
    const std::string close = translated(app, panels::texts::kCloseButton);
    column.children.push_back(fixed_size(filling(button_around(centred_text(close), closing({}), 3)), 0, kCancelHeight)
                                  .with_id(panels::texts::kCloseButton.english));
    return dialog_frame(std::move(column), 0);
}

}  // namespace

std::optional<toolkit::ElementSettings> AssignTextureSetDialog::element_settings(const toolkit::UpdateContext&) const {
    // Needs no notify, unlike the create dialog: the choices go to the document and nothing is
    // sent back to this layer.
    return toolkit::widgets::modal_settings();
}

std::optional<std::vector<Element>> AssignTextureSetDialog::view(const toolkit::UpdateContext& ctx) {
    const appstate::AppState* app = app_of(ctx);
    if (!app) return std::nullopt;
    Element column = chrome::column();
    column.expand[0] = true;
    column.children.push_back(
        text_label(translated(*app, texts::kAssignTextureSet), {.color_level = 1, .font_style = 1}));
    column.children.push_back(list_button(translated(*app, texts::kClearAssignment),
                                          post_for_object<actions::ClearObjectTextureSet>(object_)));
    column.children.push_back(separator());
    // Without texture sets the loop adds nothing, and Clear Assignment and Cancel remain.
    for (const document::TextureSet& set : app->model.texture_sets) {
        // A set named "Body" of 2048 by 1024 reads "Body (2048x1024)".
        const std::string text = fmt::format("{} ({}x{})", set.name, set.resolution[0], set.resolution[1]);
        Effects assign =
            post_targeted({.object = object_, .texture_set = set.id.value()}, [](const TargetPositions& at) {
                // The action takes the texture set first and the object second, the reverse of the
                // target list above.
                return DocumentMessage(actions::AssignTextureSetToObject{at.texture_set, at.object});
            });
        column.children.push_back(list_button(text, std::move(assign)));
    }
    Element cancel = fixed_size(filling(button_around(centred_text(translated(*app, texts::kCancel)), closing({}), 3)),
                                0, kCancelHeight)
                         .with_id(texts::kCancel.english);
    Element cancel_row = chrome::row();
    cancel_row.expand[0] = true;
    cancel_row.children.push_back(std::move(cancel));
    column.children.push_back(std::move(cancel_row));
    return only(dialog_frame(std::move(column), 0));
}

std::optional<toolkit::ElementSettings> MergeIntoDialog::element_settings(const toolkit::UpdateContext&) const {
    return toolkit::widgets::modal_settings();
}

std::optional<std::vector<Element>> MergeIntoDialog::view(const toolkit::UpdateContext& ctx) {
    const appstate::AppState* app = app_of(ctx);
    if (!app) return std::nullopt;
    Element list = chrome::column();
    list.expand[0] = true;
    for (const document::Object& object : app->model.objects) {
        // Compares token pointers, not names, so another object with the same name is still
        // listed. If the dialog's own object has been removed, nothing is skipped.
        if (object.token == object_) continue;
        list.children.push_back(merge_choice(*app, object, object.token, object_));
    }
    // Tested on the finished list and not on the number of objects, because the dialog's own
    // object was left out: a document with just that one has one object but no choice.
    if (list.children.empty()) return only(no_merge_notice(*app));
    Element scroll(std::make_unique<toolkit::widgets::ScrollView>(true, 20 * toolkit::kPixel));
    // The view fills the frame's fixed height, while the list inside expands only in width and can
    // grow taller than the view, which is what makes it scroll.
    scroll.expand[0] = scroll.expand[1] = true;
    scroll.children.push_back(std::move(list));
    return only(dialog_frame(std::move(scroll), kMergeListHeight));
}

bool AssignTextureSetDialog::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) {
    return close_on_escape(ctx, k);
}

bool MergeIntoDialog::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) { return close_on_escape(ctx, k); }

// The dialog shares ownership of the token. While it is open the token stays alive even if the
// object is removed, so no new token can take its address and be mistaken for it.
Effects assign_texture_set_effects(ObjectTokenRef object) {
    return Effects::push_layer(
        chooser_layer("texture_set_selection", std::make_unique<AssignTextureSetDialog>(std::move(object))));
}

Effects merge_into_effects(ObjectTokenRef object) {
    return Effects::push_layer(
        chooser_layer("merge_object_selection", std::make_unique<MergeIntoDialog>(std::move(object))));
}

}  // namespace tv::panels::outliner
