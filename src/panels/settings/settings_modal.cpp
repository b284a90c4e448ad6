#include "panels/settings/settings_modal.h"

#include <string>
#include <utility>
#include <vector>

#include "appstate/app_state.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "panels/settings/internal/keymap_page.h"
#include "panels/settings/internal/settings_page.h"
#include "panels/settings/internal/settings_texts.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {
namespace {

using toolkit::Element;

// RGBA (0, 0, 0, 127).
constexpr toolkit::Color kBackdrop = 0x7F000000u;
constexpr toolkit::widgets::LengthPair kOneGap{0, 256};

// What the modal hands to its next instance across a rebuild.
struct SettingsModalPageState {
    std::uint64_t page = 0;
};

class KeymapPageEntry final : public SettingsPage {
public:
    std::string view_name(const appstate::Translate& translate) const override {
        return translated(translate, settings_texts::kKeymapTitle);
    }
    Element view(const appstate::Translate&, const toolkit::UpdateContext& ctx) const override {
        return keymap_settings_page(ctx);
    }
};

// An entry of the page list: the title's first line between two spacers,
// named by the page index so that it keeps its name in every language.
Element page_entry(std::string_view title, std::uint64_t page) {
    Element entry = stack_of(toolkit::ContainerKind::Row, kOneGap);
    entry.expand[0] = true;
    entry.children.push_back(spacer(false, false));
    entry.children.push_back(text_label(title));
    entry.children.push_back(spacer(false, false));
    return std::move(entry).with_id("settings_page_" + std::to_string(page));
}

// The page list: choosing entry i sends i to the modal, the root of its own
// layer.
Element page_list(const std::vector<std::string>& titles, std::uint64_t current) {
    std::vector<OptionItem<std::uint64_t>> items;
    for (std::uint64_t i = 0; i < titles.size(); ++i)
        items.push_back(OptionItem<std::uint64_t>::element(page_entry(titles[i], i), i));
    auto choose = std::make_shared<const std::function<toolkit::Effects(std::uint64_t)>>([](std::uint64_t page) {
        toolkit::Effects out;
        out.element_messages.emplace_back(std::make_unique<SettingsPageChoice>(page), toolkit::ElementAddress{});
        return out;
    });
    auto list = std::make_unique<OptionSelector<std::uint64_t>>(
        toolkit::ContainerKind::Column, std::move(items),
        PropertyBinding<std::uint64_t>{CallbackBinding<std::uint64_t>{std::move(choose), current}});
    list->marker_role = {4, 1, {}};
    list->frame_role.reset();
    list->close_after_choice = false;
    list->label_style = 0;
    return Element(std::move(list)).with_id("settings_page_list");
}

Element vertical_divider() {
    Element line(std::make_unique<toolkit::widgets::SeparatorLine>(toolkit::widgets::LengthPair{0, 0},
                                                                   toolkit::widgets::LengthPair{toolkit::kPixel, 0},
                                                                   toolkit::ContentRole{2, 3, 0}, true, true));
    line.expand[1] = true;
    return line;
}

}  // namespace

std::unique_ptr<SettingsPage> keymap_page_entry() { return std::make_unique<KeymapPageEntry>(); }

std::array<std::unique_ptr<SettingsPage>, kSettingsPageCount> settings_pages(const settings::Settings& settings) {
    return {system_settings_page(settings.system),
            theme_settings_page(settings.theme),
            navigation_settings_page(settings.camera_control),
            interface_settings_page(settings.interface),
            tools_settings_page(settings.tool),
            keymap_page_entry()};
}

void SettingsModal::take_value(const toolkit::Message& value) {
    if (const auto* choice = dynamic_cast<const SettingsPageChoice*>(&value)) page_ = choice->page;
}

toolkit::Effects SettingsModal::handle_message(toolkit::Message& message) {
    take_value(message);
    return {};
}

std::optional<std::vector<Element>> SettingsModal::view(const toolkit::UpdateContext& ctx) {
    // Settings are written only while messages are handled, never while a
    // layer builds; a refused borrow keeps what is shown.
    auto settings_ref = settings_->try_borrow();
    if (!settings_ref) return std::nullopt;
    // The page list and the page in the UI language of the moment: a
    // language chosen on the System page relabels the modal at once.
    const appstate::Translate& translate = translate_of(ctx);

    const auto pages = settings_pages(**settings_ref);
    std::vector<std::string> titles;
    for (const auto& page : pages) titles.push_back(page->view_name(translate));

    Element row = stack_of(toolkit::ContainerKind::Row, kOneGap);
    row.expand[0] = row.expand[1] = true;
    row.children.push_back(page_list(titles, page_));
    row.children.push_back(vertical_divider());
    if (page_ < pages.size()) {
        Element content = pages[page_]->view(translate, ctx);
        content.expand[0] = content.expand[1] = true;
        // A holder named after the page: retained state (a page's scroll
        // offset) passes on only to the same page, so each page opens at
        // its top rather than at the offset of the page shown before.
        Element holder = stack_of(toolkit::ContainerKind::Column, {});
        holder.expand[0] = holder.expand[1] = true;
        holder.children.push_back(std::move(content).with_id("settings_page_content"));
        row.children.push_back(std::move(holder).with_id("settings_page_" + std::to_string(page_) + "_holder"));
    }

    Element frame = chrome::sized(chrome::frame(1, 0), kSettingsModalWidth, kSettingsModalHeight);
    frame.children.push_back(std::move(row));
    std::vector<Element> out;
    out.push_back(std::move(frame).with_id("settings_modal"));
    return out;
}

std::any SettingsModal::retained_state() const { return SettingsModalPageState{page_}; }

void SettingsModal::restore_state(std::any state) {
    if (const auto* previous = std::any_cast<SettingsModalPageState>(&state)) page_ = previous->page;
}

toolkit::LayerDesc settings_modal_layer(std::shared_ptr<base::BorrowCell<settings::Settings>> settings,
                                        std::uint64_t page) {
    toolkit::LayerDesc desc;
    desc.name = std::string(kSettingsModalLayer);
    desc.root = std::make_unique<SettingsModal>(std::move(settings), page);
    desc.placement = toolkit::Placement::Centred;
    desc.backdrop = true;
    desc.backdrop_color = kBackdrop;
    desc.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return desc;
}

toolkit::Effects open_settings_modal(std::shared_ptr<base::BorrowCell<settings::Settings>> settings,
                                     std::uint64_t page) {
    return toolkit::Effects::push_layer(settings_modal_layer(std::move(settings), page));
}

}  // namespace tv::panels
