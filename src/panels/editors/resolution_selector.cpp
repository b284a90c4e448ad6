/*
 * Runs the resolution pop-up as a loop of messages to itself. view() builds the tabs, presets,
 * fields and confirm button from the cells; these widgets send a PropertyChange or ResolutionPick
 * to own_element(), handle_message() stores the result in the cells, and the next view() shows it.
 * That address is only right once notify() has stored the layer's key, so notify() asks for a
 * rebuild when the key changes. Nothing reaches the caller until the confirm button emits the
 * message made by the request's callback.
 */
#include "panels/editors/resolution_selector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ranges>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "appstate/app_state.h"
#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/chooser_layer.h"
#include "panels/panel_texts.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels {

namespace {

namespace w = toolkit::widgets;
using toolkit::Element;

struct PresetSize {
    std::string_view label;
    std::uint32_t size;
};

// Sizes must stay in ascending order: preset_list() stops at the first one that does not fit, so a
// smaller preset placed after a larger one could be lost.
constexpr std::array<PresetSize, 8> kPresets{{
    {"256 x 256", 256},
    {"512 x 512", 512},
    {"1K Square", 1024},
    {"2K Square", 2048},
    {"4K Square", 4096},
    {"8K Square", 8192},
    {"16K Square", 16384},
    {"24K Square", 24576},
}};

// A double holds this value exactly, so a number clamped to it still fits when cast to 32 bits.
constexpr double kLargestSize = std::numeric_limits<std::uint32_t>::max();
constexpr toolkit::Length kPresetListWidth = 200 * toolkit::kPixel;
constexpr toolkit::Length kSelectorWidth = 300 * toolkit::kPixel;
constexpr w::LengthPair kSelectorUnit{0, 256};
constexpr w::LengthPair kTwoUnits{0, 512};

constexpr PanelText kLimitedNote{"editors.resolution_selector.limited", "Limited to %{width} x %{height}"};


// Keeps a stored side from being zero; every write to width_ and height_ goes through here.
std::uint32_t raised_to_one(std::uint32_t v) { return std::max<std::uint32_t>(1, v); }

}  // namespace

// The current size is not cut to the maximum here, so a larger one keeps its value and shows the
// limit note from the first view.
ResolutionSelector::ResolutionSelector(ResolutionRequest request)
    : request_(std::move(request)),
      width_(base::PropertyCell<std::uint32_t>::fresh(raised_to_one(request_.current.width))),
      height_(base::PropertyCell<std::uint32_t>::fresh(raised_to_one(request_.current.height))),
      tab_(base::PropertyCell<std::uint8_t>::fresh(Preset)) {}

// Each side is cut on its own, so the shape may change: 5000 x 1000 with a maximum of 4096 x 4096
// becomes 4096 x 1000. The cells keep what was typed.
Resolution ResolutionSelector::confirmed() const {
    return {std::min(width_.value, request_.maximum.width), std::min(height_.value, request_.maximum.height)};
}

bool ResolutionSelector::exceeds_maximum() const { return confirmed() != size(); }

std::optional<toolkit::ElementSettings> ResolutionSelector::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings settings = w::modal_settings();
    settings.notify = true;
    return settings;
}

void ResolutionSelector::notify(toolkit::EventContext& ctx, toolkit::Element&) {
    // Without this early return, every call would ask for another rebuild. The rebuild itself is
    // needed because the built widgets hold a copy of the address made from the old key.
    if (layer_key_ == ctx.address().layer_key) return;
    layer_key_ = ctx.address().layer_key;
    if (toolkit::LayerFlags* flags = ctx.layer_flags()) flags->set_rebuild();
}

toolkit::ElementAddress ResolutionSelector::own_element() const { return {layer_key_, {}}; }

toolkit::Effects ResolutionSelector::handle_message(toolkit::Message& message) {
    // The id tells which cell a change belongs to, and other ids are ignored. The phase is not
    // looked at, so a change of any phase is stored.
    if (const auto* change = dynamic_cast<const appstate::PropertyChange*>(&message)) {
        if (change->id == tab_.id) {
            if (const auto* v = std::any_cast<std::uint8_t>(&change->value)) tab_.value = *v;
        } else if (change->id == width_.id || change->id == height_.id) {
            auto& cell = change->id == width_.id ? width_ : height_;
            // The pointer form of any_cast yields null for another type instead of throwing, and
            // the cell then keeps its value.
            if (const auto* v = std::any_cast<std::uint32_t>(&change->value)) cell.value = raised_to_one(*v);
        }
    } else if (const auto* pick = dynamic_cast<const ResolutionPick*>(&message)) {
        // The raise to one comes after the cut, so even a maximum of 0 leaves a stored side of 1.
        width_.value = raised_to_one(std::min(pick->size.width, request_.maximum.width));
        height_.value = raised_to_one(std::min(pick->size.height, request_.maximum.height));
    }
    return {};
}

bool ResolutionSelector::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) { return close_on_escape(ctx, k); }

Element ResolutionSelector::tab_list() const {
    std::vector<OptionItem<std::uint8_t>> tabs;
    // Built in place: g++ 12 sees a false maybe-uninitialized use when it
    // moves a finished item into the vector.
    using Tab = OptionItem<std::uint8_t>;
    tabs.reserve(2);
    tabs.emplace_back(Tab::StaticText{"Preset"}, std::uint8_t{Preset});
    tabs.emplace_back(Tab::StaticText{"Custom"}, std::uint8_t{Custom});
    PropertyDescriptor<std::uint8_t> descriptor{.key = "resolution_selector.tab", .cell = tab_};
    auto list = std::make_unique<OptionList<std::uint8_t>>(
        toolkit::ContainerKind::Row, std::move(tabs), LayerBinding<std::uint8_t>{descriptor, own_element()});
    list->marker_role = {4, 1, {}};
    list->label_align = 1;
    return Element(std::move(list));
}

Element ResolutionSelector::preset_list() const {
    // A preset is square, so the smaller maximum decides: with 8192 x 2048 the list ends at "2K
    // Square".
    const auto fits = [&](const PresetSize& p) {
        return p.size <= request_.maximum.width && p.size <= request_.maximum.height;
    };
    std::vector<OptionItem<Resolution>> presets;
    presets.reserve(kPresets.size());
    for (const PresetSize& preset : kPresets | std::views::take_while(fits)) {
        presets.emplace_back(OptionItem<Resolution>::StaticText{preset.label}, Resolution{preset.size, preset.size});
    }
    // The address is captured by value, so the callback does not depend on this selector object,
    // which the toolkit may clone.
    auto pick = std::make_shared<const std::function<toolkit::Effects(Resolution)>>([self = own_element()](Resolution size) {
        toolkit::Effects out;
        out.element_messages.emplace_back(std::make_unique<ResolutionPick>(size), self);
        return out;
    });
    auto list = std::make_unique<OptionList<Resolution>>(toolkit::ContainerKind::GridColumns, std::move(presets),
                                                         CallbackBinding<Resolution>{std::move(pick), size()});
    list->columns = 2;
    list->size_hint = {kPresetListWidth, 0};
    list->marker_role = {3, 2, {}};
    list->label_align = 1;
    return Element(std::move(list)).with_id("preset");
}

Element ResolutionSelector::size_field(const base::PropertyCell<std::uint32_t>& cell) const {
    w::ValueSettings settings;
    settings.target = own_element();
    // Only the end report is wired, so the cells do not change while a drag is under way. The
    // record carries the cell's id, by which handle_message() tells width from height.
    settings.callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        resolution_field_end_message);
    settings.record.value = cell.value;
    settings.record.id = cell.id;
    settings.record.minimum.fixed = 1.0;
    // The limit is the type's range and not the request's maximum; a larger entry is kept so that
    // view() can explain the cut.
    settings.record.maximum.fixed = kLargestSize;
    Element field(std::make_unique<w::NumberField>(std::move(settings)));
    field.expand[0] = true;
    return field;
}

Element ResolutionSelector::custom_fields() const {
    Element column = stack_of(toolkit::ContainerKind::Column, kTwoUnits);
    column.children.push_back(labeled_value_row("Width", size_field(width_)));
    column.children.push_back(labeled_value_row("Height", size_field(height_)));
    // Each row fills the selector's width; at its own width the label and
    // the field would share only the label's room.
    for (Element& row : column.children) row.expand[0] = true;
    column.expand[0] = true;
    return std::move(column).with_id("custom");
}

Element ResolutionSelector::confirm_button() const {
    const Resolution r = confirmed();
    const std::string label = fmt::format("Confirm ({} x {} )", r.width, r.height);
    toolkit::Effects click;
    if (request_.on_confirm && *request_.on_confirm) {
        // The callback runs while the button is built, not when it is clicked, and again on each
        // rebuild. It must therefore only make a message and have no effect of its own. A null
        // message still leaves a button that closes the layer; without a callback the click
        // carries no effects at all.
        if (toolkit::MessagePtr message = (*request_.on_confirm)(r)) {
            click = w::emit_message(request_.caller, std::move(message));
        }
        // Closing with the pick keeps a second click from sending it again.
        click.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    }
    // The id contains the size and so changes with it; code that looks the button up needs the
    // current label.
    return Button::make(label, std::move(click)).with_id(label);
}

std::optional<std::vector<Element>> ResolutionSelector::view(const toolkit::UpdateContext& ctx) {
    Element column = stack_of(toolkit::ContainerKind::Column, kSelectorUnit);
    column.expand[0] = true;
    column.children.push_back(tab_list());
    column.children.push_back(separator());
    // Both tabs edit the same two cells, so a size picked from the presets is also what the custom
    // fields show.
    column.children.push_back(tab_.value == Custom ? custom_fields() : preset_list());
    if (exceeds_maximum()) {
        const Resolution r = confirmed();
        const std::pair<std::string_view, std::string> values[] = {{"width", std::to_string(r.width)},
                                                                   {"height", std::to_string(r.height)}};
        column.children.push_back(text_label(translated(translate_of(ctx), kLimitedNote, values)).with_id("limited"));
    }
    column.children.push_back(confirm_button());
    std::vector<Element> children;
    children.push_back(std::move(column));
    Element frame = w::frame({2, 0, {}}, kSelectorUnit, std::move(children));
    frame.min_size = frame.preferred_size = toolkit::Size{kSelectorWidth, 0};
    std::vector<Element> out;
    out.push_back(std::move(frame));
    return out;
}

toolkit::LayerDesc resolution_selector_layer(ResolutionRequest request) {
    return chooser_layer("resolution_selector", std::make_unique<ResolutionSelector>(std::move(request)));
}

toolkit::Effects open_resolution_selector(ResolutionRequest request) {
    return toolkit::Effects::push_layer(resolution_selector_layer(std::move(request)));
}

toolkit::MessagePtr resolution_field_end_message(const w::ValueRecord& record) {
    // This test has to come first: clamp would pass a NaN through, and casting that to an integer
    // is undefined.
    if (!std::isfinite(record.value)) return nullptr;
    // Rounds before clamping: 1023.6 gives 1024, while 0.2 rounds to 0 and is then raised to 1.
    const double whole = std::clamp(std::round(record.value), 1.0, kLargestSize);
    return std::make_unique<appstate::PropertyChange>(record.id, std::any(static_cast<std::uint32_t>(whole)),
                                                      static_cast<std::uint8_t>(ChangePhase::End));
}

}  // namespace tv::panels
