/*
 * Builds a modal form over a draft and posts the finished draft as one document message. view()
 * makes the controls from draft_; a control answers with an Edit message, handle_message() stores
 * it, and the rebuild that follows shows it. The create button carries a copy of the draft, so it
 * posts new values only after that rebuild. The resolution selector answers from another layer and
 * needs this layer's key, which notify() learns from the event context. The draft outlives a
 * replaced widget through retained_state() and restore_state(); the key is not part of it and is
 * learned anew.
 */
#include "panels/outliner/internal/new_texture_set_dialog.h"

#include <utility>

#include "actions/document_message.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/chooser_layer.h"
#include "panels/editors/text_input_modal.h"
#include "panels/main_window/chrome.h"
#include "panels/outliner/internal/outliner_parts.h"
#include "panels/outliner/internal/outliner_texts.h"
#include "panels/outliner/internal/texture_set_row.h"
#include "toolkit/app.h"
#include "toolkit/widgets/resolution_button.h"
#include "toolkit/widgets/text_field.h"
#include "toolkit/widgets/value.h"

namespace tv::panels::outliner {
namespace {

using toolkit::Effects;
using toolkit::Element;
using Edit = NewTextureSetEdit;

// Sent by the dialog to itself once it knows its layer: its delivery
// rebuilds the dialog.
struct LayerLearned final : toolkit::Message {
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<LayerLearned>(); }
};

// Sizes in whole pixels for fixed_size(), where a 0 on the other axis leaves that axis free.
constexpr int kDialogWidth = 350;
constexpr int kFieldHeight = 32;
constexpr int kCreateHeight = 36;

Element name_field(const appstate::Translate& translate, const std::string& name) {
    auto field = std::make_unique<toolkit::widgets::TextField>(name, translated(translate, texts::kTextureSetName),
                                                               kMaxNameCharacters);
    // The default address stays within the field's own layer, so the edit arrives at the dialog's
    // handle_message().
    field->change_target = toolkit::ElementAddress{};
    field->callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [](const std::string& typed) -> toolkit::MessagePtr {
            // The size is only filler: for NameEdited, handle_message() reads the name alone.
            return std::make_unique<Edit>(Edit::Kind::NameEdited, typed, Resolution{});
        });
    Element e(std::move(field));
    e.expand[0] = true;
    return fixed_size(std::move(e), 0, kFieldHeight).with_id("texture_set_name");
}

// The resolution as a button that opens the resolution selector, whose
// confirmed size comes back to the dialog in layer `dialog_layer`.
Element resolution_button(Resolution size, std::uint64_t dialog_layer) {
    // The key is captured by value when the button is built. A button made before notify() has run
    // keeps 0, which is why learning the key must be followed by a rebuild.
    auto opener = std::make_shared<const std::function<Effects(std::uint32_t, std::uint32_t,
                                                                const toolkit::widgets::ValueSettings&)>>(
        [dialog_layer](std::uint32_t width, std::uint32_t height, const toolkit::widgets::ValueSettings&) {
            ResolutionRequest request;
            request.current = {width, height};
            request.maximum = {kMaxTextureSide, kMaxTextureSide};
            // The answer is sent from the selector's layer, where a default address would not lead
            // back here, so the dialog's layer is named by its key.
            request.caller = toolkit::ElementAddress{dialog_layer, {}};
            request.on_confirm = std::make_shared<const std::function<toolkit::MessagePtr(Resolution)>>(
                [](Resolution picked) { return std::make_unique<Edit>(Edit::Kind::ResolutionPicked, "", picked); });
            return open_resolution_selector(std::move(request));
        });
    Element e(std::make_unique<toolkit::widgets::ResolutionButton>(toolkit::widgets::ValueSettings{}, size.width,
                                                                    size.height, std::move(opener)));
    e.expand[0] = true;
    return fixed_size(std::move(e), 0, kFieldHeight).with_id("texture_set_resolution");
}

// The message is put together here, from the draft as it is at this rebuild, and not at the click.
// It is a plain DocumentMessage, unlike those of the object dialogs, because creating a set refers
// to no existing object or set whose position could change.
Element create_button(const appstate::Translate& translate, const NewTextureSetDialog::Draft& draft) {
    // The selector keeps sizes within 8192, so they fit.
    const std::array<std::int32_t, 2> size = {static_cast<std::int32_t>(draft.size.width),
                                              static_cast<std::int32_t>(draft.size.height)};
    Effects create =
        Effects::message(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{draft.name, size}));
    // Travels in the same Effects as the message, so one click both creates the set and closes the
    // dialog.
    create.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    Element label = text_label(translated(translate, texts::kCreate), {.align_h = 1});
    label.expand[0] = true;
    label.align[1] = 1;
    Element button = fixed_size(button_around(std::move(label), std::move(create), 3), 0, kCreateHeight);
    button.expand[0] = true;
    Element row = chrome::row();
    row.expand[0] = true;
    row.children.push_back(std::move(button).with_id(texts::kCreate.english));
    return row;
}

}  // namespace

std::optional<toolkit::ElementSettings> NewTextureSetDialog::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings settings = toolkit::widgets::modal_settings();
    // Asks for the notify() calls; without them layer_key_ would stay 0 and the selector would
    // have no key to answer to.
    settings.notify = true;
    return settings;
}

void NewTextureSetDialog::notify(toolkit::EventContext& ctx, toolkit::Element&) {
    // Stops the rebuild from causing another one. With layer 7, the first call finds 0, stores 7
    // and posts LayerLearned; the next call finds 7 and returns.
    if (layer_key_ == ctx.address().layer_key) return;
    layer_key_ = ctx.address().layer_key;
    // The resolution button names the layer, so the dialog is built again
    // at once. Flags raised here would be cleared at the end of the frame;
    // a message to the dialog rebuilds it in the next one.
    Effects rebuild;
    rebuild.element_messages.emplace_back(std::make_unique<LayerLearned>(), toolkit::ElementAddress{});
    ctx.apply_effects(std::move(rebuild));
}

Effects NewTextureSetDialog::handle_message(toolkit::Message& m) {
    auto* edit = dynamic_cast<Edit*>(&m);
    // LayerLearned ends here with nothing to store: its delivery alone brings the rebuild that
    // hands layer_key_ to the resolution button.
    if (!edit) return {};
    if (edit->kind == Edit::Kind::NameEdited) {
        draft_.name = std::move(edit->name);
    } else if (edit->size.width > 0 && edit->size.height > 0) {
        draft_.size = edit->size;
    }
    return {};
}

void NewTextureSetDialog::restore_state(std::any state) {
    // The pointer form of any_cast gives null for a state of another type instead of throwing, and
    // the draft then stays as constructed.
    if (auto* draft = std::any_cast<Draft>(&state)) draft_ = std::move(*draft);
}

std::optional<std::vector<Element>> NewTextureSetDialog::view(const toolkit::UpdateContext& ctx) {
    const appstate::Translate& translate = translate_of(ctx);
    Element column = chrome::column();
    column.expand[0] = true;
    column.children.push_back(text_label(translated(translate, texts::kCreateTextureSet)));
    column.children.push_back(separator());
    column.children.push_back(
        captioned_control(translated(translate, texts::kName), name_field(translate, draft_.name)));
    column.children.push_back(
        captioned_control(translated(translate, texts::kResolution), resolution_button(draft_.size, layer_key_)));
    column.children.push_back(create_button(translate, draft_));
    Element frame = chrome::frame(2, 0);
    frame.children.push_back(std::move(column));
    std::vector<Element> out;
    // The height is left free, so the frame follows its contents.
    out.push_back(fixed_size(std::move(frame), kDialogWidth, 0));
    return out;
}

bool NewTextureSetDialog::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) {
    return close_on_escape(ctx, k);
}

// The default name is translated once and is from then on ordinary draft text: a later change of
// UI language does not alter it.
toolkit::LayerDesc new_texture_set_layer(const appstate::Translate& translate) {
    return chooser_layer("texture_set_create",
                         std::make_unique<NewTextureSetDialog>(
                             NewTextureSetDialog::Draft{.name = translated(translate, texts::kNewTextureSet),
                                                        .size = kNewTextureSetResolution}));
}

Effects open_new_texture_set_dialog(const appstate::Translate& translate) {
    return Effects::push_layer(new_texture_set_layer(translate));
}

}  // namespace tv::panels::outliner
