/*
 * Builds the tool panel block for a running distribute preview out of the snapshot in the
 * application state. Its mode list, two switches and apply button change nothing themselves: each
 * posts a document message. An error recorded in the snapshot shows as a line of text below the
 * controls.
 */
#include "panels/control/internal/uv_tool_blocks.h"

#include <functional>
#include <memory>
#include <string>

#include "actions/document_message.h"
#include "base/translatable_text.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/main_window/chrome.h"
#include "uv/island_distribute.h"

namespace tv::panels::control {
namespace {

using toolkit::Element;
using namespace texts;

// Gives the message as Effects, which the mode list and the apply button need; the switches want a
// bare MessagePtr and so call chrome::document_message directly.
template <class Alternative>
toolkit::Effects post_uv_message(Alternative alternative) {
    return toolkit::Effects::message(chrome::document_message(std::move(alternative)));
}

// What the block shows of the running preview, copied before building.
struct DistributeShown {
    std::uint8_t mode = 0;  // 0 grid, 1 array
    bool keep_scale = false;
    bool keep_rotation = false;
    // The error as the snapshot stores it; it is turned into display text only when its label is
    // built.
    std::optional<std::string> message;
};

Element mode_list(const appstate::AppState& app, std::uint8_t mode) {
    using Option = OptionItem<std::uint8_t>;
    std::vector<Option> options;
    options.reserve(2);
    // The values 0 and 1 must agree with the numbers in DistributeShown::mode, because that mode
    // goes into the binding as the current value.
    options.emplace_back(translated(app, kGrid), std::uint8_t{0});
    options.emplace_back(translated(app, kArray), std::uint8_t{1});
    // The callback captures nothing, so it stays valid after this function and its `app` reference
    // are gone.
    auto pick = std::make_shared<const std::function<toolkit::Effects(std::uint8_t)>>(
        [](std::uint8_t value) { return post_uv_message(actions::SetDistributeLayout{{value}}); });
    return Element(std::make_unique<OptionList<std::uint8_t>>(toolkit::ContainerKind::Column, std::move(options),
                                                              CallbackBinding<std::uint8_t>{pick, mode}));
}

// Alternative appears in no parameter, so each call has to name the message type; the switch's
// bool travels in it as 0 or 1.
template <class Alternative>
Element distribute_switch(const appstate::AppState& app, PanelText caption, bool on) {
    return tool_option_row(app.controller.translate, caption, switch_element(on, [](bool value) -> toolkit::MessagePtr {
                               return chrome::document_message(Alternative{{static_cast<std::uint8_t>(value)}});
                           }));
}

}  // namespace

std::optional<Element> uv_distribute_block(const appstate::AppState& app) {
    const auto& snapshot = app.document_side.distribute.snapshot;
    // Without a preview there is no block, and every read through `snapshot` below relies on this
    // return.
    if (!snapshot) return std::nullopt;
    const DistributeShown shown{.mode = static_cast<std::uint8_t>(snapshot->options.array_mode ? 1 : 0),
                                .keep_scale = snapshot->options.keep_scale,
                                .keep_rotation = snapshot->options.keep_rotation,
                                .message = snapshot->last_error};

    // The id is the English caption, so it stays the same when the UI language changes.
    Element apply = Button::make(translated(app, kApply), post_uv_message(actions::ApplyUvDistribute{})).with_id(kApply.english);
    Element apply_column = tool_option_column(std::move(at_least(apply, 160, 0)));
    apply_column.with_id("uv_distribute_modal_apply");

    Element switches = unit_column();
    switches.children.push_back(distribute_switch<actions::SetDistributeKeepScale>(app, kKeepScale, shown.keep_scale));
    switches.children.push_back(
        distribute_switch<actions::SetDistributeKeepRotation>(app, kKeepRotation, shown.keep_rotation));

    Element controls = unit_row();
    controls.children.push_back(tool_option_row(app.controller.translate, kMode, mode_list(app, shown.mode)));
    controls.children.push_back(vertical_divider());
    controls.children.push_back(std::move(switches));
    controls.children.push_back(vertical_divider());
    controls.children.push_back(std::move(apply_column));

    // Each path moves `controls` exactly once: straight into the frame here, or as the first child
    // of a column that puts the error text below it.
    if (!shown.message) return tool_panel_frame(app, kDistributeTitle, std::move(controls));
    Element content = unit_column();
    content.children.push_back(std::move(controls));
    content.children.push_back(
        text_label(base::translated_or_english(app.controller.translate, uv::distribute_error_text(*shown.message))));
    return tool_panel_frame(app, kDistributeTitle, std::move(content));
}

}  // namespace tv::panels::control
