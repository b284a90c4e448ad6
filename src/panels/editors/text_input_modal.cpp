/*
 * Keeps the typed name in the modal and routes typing and confirmation through messages to it. The
 * text field reports its text as a NameTypedMessage, which handle_message() copies into text_; the
 * button and the Return key both send a NameConfirmMessage, which leads to confirm(). That either
 * sets refused_empty_, which view() turns into a visible reason, or returns the caller's message
 * together with the closing of the layer. Cancel and Escape use the same closing effects without a
 * message.
 */
#include "panels/editors/text_input_modal.h"

#include <utility>

#include "appstate/app_state.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/panel_texts.h"
#include "toolkit/app.h"
#include "toolkit/layer.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/text_field.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;
using toolkit::Effects;
using toolkit::Element;

constexpr PanelText kCancelText{"text_input.cancel", "Cancel"};
constexpr PanelText kConfirmText{"text_input.confirm", "Confirm"};
constexpr PanelText kEmptyNameText{"text_input.empty_name", "A name cannot be empty."};

constexpr std::uint32_t kKeyReturn = 40;
constexpr std::uint32_t kKeyEscape = 41;
constexpr toolkit::Length kMinWidth = 300 * toolkit::kPixel;

// The text field's report of its whole text, sent to the modal.
struct NameTypedMessage final : toolkit::Message {
    explicit NameTypedMessage(std::string text) : text(std::move(text)) {}
    std::string text;
    std::unique_ptr<Message> clone() const override { return std::make_unique<NameTypedMessage>(text); }
};

// Confirm travels to the modal behind the text typed before it, so a key
// typed in the same frame is part of the name.
struct NameConfirmMessage final : toolkit::Message {
    std::unique_ptr<Message> clone() const override { return std::make_unique<NameConfirmMessage>(); }
};

// The modal is its layer's root: layer key 0 and an empty path name it.
Effects to_modal(toolkit::MessagePtr m) {
    Effects e;
    e.element_messages.emplace_back(std::move(m), toolkit::ElementAddress{});
    return e;
}

Effects close_modal() {
    Effects e;
    e.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    return e;
}

// With shift, command or alt held, Return and Escape are not taken by the modal.
bool plain(const toolkit::KeyEvent& k) { return !k.shift && !k.command && !k.alt; }

// The modal's own texts in the UI language, as its callers give the title.
std::string text_of(const toolkit::UpdateContext& ctx, PanelText text) { return translated(translate_of(ctx), text); }

Element name_field(const std::string& text) {
    auto field = std::make_unique<w::TextField>(text, "", kMaxNameCharacters);
    field->focus_on_open = true;
    // A default address names the layer's root, which is how the typed text gets to the modal
    // instead of the application.
    field->change_target = toolkit::ElementAddress{};
    field->callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [](const std::string& typed) -> toolkit::MessagePtr { return std::make_unique<NameTypedMessage>(typed); });
    Element e(std::move(field));
    e.expand[0] = true;
    return std::move(e).with_id("textfield");
}

Element button_row(const toolkit::UpdateContext& ctx, bool can_confirm) {
    Element cancel = Button::make_alt(text_of(ctx, kCancelText), close_modal()).with_id("cancel_button");
    Element confirm =
        Button::make(text_of(ctx, kConfirmText),
                     can_confirm ? to_modal(std::make_unique<NameConfirmMessage>()) : Effects{})
            .with_id("confirm_button");
    // Empty effects would still count as a click action, so the action itself is removed. The
    // static_cast is unchecked and relies on Button::make giving a widget derived from
    // ButtonBehavior.
    if (!can_confirm) static_cast<w::ButtonBehavior&>(*confirm.widget).on_click.reset();
    cancel.expand[0] = confirm.expand[0] = true;
    Element row = Element::container(toolkit::ContainerKind::Row);
    row.expand[0] = true;
    row.children.push_back(std::move(cancel));
    row.children.push_back(std::move(confirm));
    return row;
}

}  // namespace

std::string trimmed_name(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    // Text of white space alone ends here; going on would call substr with npos, which throws.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kSpace);
    // Both ends are included, hence the plus one: in "  a b " first is 2 and last is 4, so three
    // characters, "a b", remain. Spaces inside the name are kept.
    return std::string(text.substr(first, last - first + 1));
}

TextInputModal::TextInputModal(std::string title, std::string text, NameCallback on_confirm)
    : title_(std::move(title)), text_(std::move(text)), on_confirm_(std::move(on_confirm)) {}

std::optional<toolkit::ElementSettings> TextInputModal::element_settings(const toolkit::UpdateContext&) const {
    return w::modal_settings();
}

Effects TextInputModal::confirm() {
    // Without a callback nothing happens and the modal stays open; view() and key() make the same
    // test before they offer a confirmation.
    if (!on_confirm_ || !*on_confirm_) return {};
    const std::string name = trimmed_name(text_);
    // Set on each attempt, so a successful one also clears an earlier refusal.
    refused_empty_ = name.empty();
    if (refused_empty_) return {};
    Effects out = close_modal();
    // A null message means there is nothing to apply, yet the modal closes all the same.
    if (toolkit::MessagePtr m = (*on_confirm_)(name)) out.messages.push_back(std::move(m));
    return out;
}

Effects TextInputModal::handle_message(toolkit::Message& m) {
    if (dynamic_cast<const NameConfirmMessage*>(&m)) return confirm();
    // The cast is to a non-const type so that the text can be moved out of the message. A report
    // equal to text_ changes nothing.
    if (auto* typed = dynamic_cast<NameTypedMessage*>(&m); typed && typed->text != text_) {
        text_ = std::move(typed->text);
        // The reason stays until the user gives a name.
        if (!trimmed_name(text_).empty()) refused_empty_ = false;
    }
    return {};
}

std::optional<std::vector<Element>> TextInputModal::view(const toolkit::UpdateContext& ctx) {
    Element column = Element::container(toolkit::ContainerKind::Column);
    column.expand[0] = true;
    Element title = w::label(title_);
    title.expand[0] = true;
    column.children.push_back(std::move(title));
    // The field is built from text_, so what the user has typed survives a rebuild, such as the
    // one that shows the reason.
    column.children.push_back(name_field(text_));
    if (refused_empty_) {
        Element reason = w::label(text_of(ctx, kEmptyNameText));
        reason.expand[0] = true;
        column.children.push_back(std::move(reason).with_id("text_input_reason"));
    }
    column.children.push_back(button_row(ctx, on_confirm_ && *on_confirm_));

    Element frame(std::make_unique<w::Frame>(toolkit::SurfaceRole{2, 0, {}}, w::LengthPair{0, 256}));
    frame.expand[0] = true;
    frame.min_size = toolkit::Size{kMinWidth, 0};
    frame.children.push_back(std::move(column));
    std::vector<Element> out;
    out.push_back(std::move(frame));
    return out;
}

bool TextInputModal::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) {
    // Only the walk over every element, so one press acts once.
    if (k.released || k.delivery != toolkit::KeyEvent::Delivery::Walk || !plain(k)) return false;
    if (k.code == kKeyEscape) {
        ctx.apply_effects(close_modal());
        return true;
    }
    // Return goes by message instead of calling confirm() here, because text_ may still lack
    // typing whose message is waiting. Without a callback the key is left unhandled.
    if (k.code == kKeyReturn && on_confirm_ && *on_confirm_) {
        ctx.apply_effects(to_modal(std::make_unique<NameConfirmMessage>()));
        return true;
    }
    return false;
}

toolkit::LayerDesc text_input_modal_layer(std::string title, std::string text, NameCallback on_confirm) {
    toolkit::LayerDesc desc;
    desc.name = "string_input_modal";
    // The modal has to be the root itself: its field, button and Return key address their messages
    // to the root, and a widget wrapped around it would receive them instead.
    desc.root = std::make_unique<TextInputModal>(std::move(title), std::move(text), std::move(on_confirm));
    desc.placement = toolkit::Placement::Centred;
    desc.backdrop = true;
    desc.backdrop_color = 0x66000000u;
    desc.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return desc;
}

Effects open_text_input_modal(std::string title, std::string text, NameCallback on_confirm) {
    return Effects::push_layer(text_input_modal_layer(std::move(title), std::move(text), std::move(on_confirm)));
}

}  // namespace tv::panels
