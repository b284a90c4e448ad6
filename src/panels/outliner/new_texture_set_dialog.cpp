#include "panels/outliner/new_texture_set_dialog.h"

#include <utility>

#include "actions/document_message.h"
#include "panels/blocks/option_selector.h"
#include "panels/blocks/rows.h"
#include "panels/blocks/text_labels.h"
#include "panels/editors/chooser_layer.h"
#include "panels/editors/text_input_modal.h"
#include "panels/main_window/chrome.h"
#include "panels/outliner/outliner_parts.h"
#include "toolkit/widgets/text_field.h"
#include "toolkit/widgets/value.h"

namespace tv::panels::outliner {
namespace {

using toolkit::Effects;
using toolkit::Element;
using Edit = NewTextureSetEdit;

constexpr int kDialogWidth = 350;
constexpr int kFieldHeight = 32;
constexpr int kCreateHeight = 36;
constexpr std::string_view kSideLabels[] = {"128x128", "256x256", "512x512", "1024x1024", "2048x2048", "4096x4096"};
static_assert(std::size(kSideLabels) == kNewTextureSetSides.size());

// The dialog is its layer's root: layer key 0 and an empty path name it.
Effects to_dialog(toolkit::MessagePtr m) {
    Effects e;
    e.element_messages.emplace_back(std::move(m), toolkit::ElementAddress{});
    return e;
}

Element name_field(const std::string& name) {
    auto field = std::make_unique<toolkit::widgets::TextField>(name, "Texture Set Name", kMaxNameCharacters);
    field->change_target = toolkit::ElementAddress{};
    field->callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [](const std::string& typed) -> toolkit::MessagePtr {
            return std::make_unique<Edit>(Edit::Kind::NameEdited, typed, 0);
        });
    Element e(std::move(field));
    e.expand[0] = true;
    return fixed_size(std::move(e), 0, kFieldHeight).with_id("texture_set_name");
}

Element resolution_options(std::uint8_t choice) {
    using Item = OptionItem<std::uint8_t>;
    std::vector<Item> items;
    items.reserve(kNewTextureSetSides.size());
    for (std::uint8_t v = 0; v < kNewTextureSetSides.size(); ++v) items.emplace_back(Item::StaticText{kSideLabels[v]}, v);
    CallbackBinding<std::uint8_t> binding{
        std::make_shared<const std::function<Effects(std::uint8_t)>>(
            [](std::uint8_t v) { return to_dialog(std::make_unique<Edit>(Edit::Kind::ResolutionPicked, "", v)); }),
        choice};
    auto options = std::make_unique<OptionList<std::uint8_t>>(toolkit::ContainerKind::GridColumns, std::move(items),
                                                              std::move(binding));
    options->columns = 2;
    options->marker_role = {3, 2, {}};
    options->frame_role = toolkit::SurfaceRole{3, 0, {}};
    options->label_style = 1;
    Element e(std::move(options));
    e.expand[0] = true;
    return e;
}

Element create_button(const NewTextureSetDialog::Draft& draft) {
    const std::int32_t side = static_cast<std::int32_t>(kNewTextureSetSides[draft.resolution_choice]);
    Effects create = Effects::message(
        std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{draft.name, {side, side}}));
    create.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    Element label = text_label("Create", {.align_h = 1});
    label.expand[0] = true;
    label.align[1] = 1;
    Element button = fixed_size(button_around(std::move(label), std::move(create), 3), 0, kCreateHeight);
    button.expand[0] = true;
    Element row = chrome::row();
    row.expand[0] = true;
    row.children.push_back(std::move(button).with_id("Create"));
    return row;
}

}  // namespace

std::optional<toolkit::ElementSettings> NewTextureSetDialog::element_settings(const toolkit::UpdateContext&) const {
    return toolkit::widgets::modal_settings();
}

Effects NewTextureSetDialog::handle_message(toolkit::Message& m) {
    auto* edit = dynamic_cast<Edit*>(&m);
    if (!edit) return {};
    if (edit->kind == Edit::Kind::NameEdited) {
        draft_.name = std::move(edit->name);
    } else if (edit->choice < kNewTextureSetSides.size()) {
        draft_.resolution_choice = edit->choice;
    }
    return {};
}

void NewTextureSetDialog::restore_state(std::any state) {
    if (auto* draft = std::any_cast<Draft>(&state)) draft_ = std::move(*draft);
}

std::optional<std::vector<Element>> NewTextureSetDialog::view(const toolkit::UpdateContext&) {
    Element column = chrome::column();
    column.expand[0] = true;
    column.children.push_back(text_label("Create Texture Set"));
    column.children.push_back(separator());
    column.children.push_back(captioned_control("Name", name_field(draft_.name)));
    column.children.push_back(captioned_control("Resolution", resolution_options(draft_.resolution_choice)));
    column.children.push_back(create_button(draft_));
    Element frame = chrome::frame(2, 0);
    frame.children.push_back(std::move(column));
    std::vector<Element> out;
    out.push_back(fixed_size(std::move(frame), kDialogWidth, 0));
    return out;
}

bool NewTextureSetDialog::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) {
    return close_on_escape(ctx, k);
}

toolkit::LayerDesc new_texture_set_layer() {
    return chooser_layer("texture_set_create", std::make_unique<NewTextureSetDialog>(NewTextureSetDialog::Draft{
                                                  .name = "New Texture Set", .resolution_choice = kDefaultResolutionChoice}));
}

Effects open_new_texture_set_dialog() { return Effects::push_layer(new_texture_set_layer()); }

}  // namespace tv::panels::outliner
