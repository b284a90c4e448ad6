#include "panels/outliner/internal/scene_outliner.h"

#include <fmt/format.h>

#include "panels/blocks/internal/count_format.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/import_modal.h"
#include "panels/main_window/chrome.h"
#include "panels/outliner/internal/new_texture_set_dialog.h"
#include "panels/outliner/internal/object_row.h"
#include "panels/outliner/internal/outliner_parts.h"
#include "panels/outliner/internal/outliner_texts.h"
#include "panels/outliner/internal/texture_set_row.h"
#include "toolkit/widgets/icon.h"
#include "toolkit/widgets/scroll_view.h"

namespace tv::panels::outliner {
namespace {

using toolkit::Effects;
using toolkit::Element;

Element tab_selector(const appstate::Translate& translate, std::uint8_t tab) {
    using Item = OptionItem<std::uint8_t>;
    std::vector<Item> items;
    items.reserve(2);
    items.push_back(Item::owned(translated(translate, texts::kObjectsTab), std::uint8_t{0}));
    items.push_back(Item::owned(translated(translate, texts::kTextureSetsTab), kTextureSetsTab));
    CallbackBinding<std::uint8_t> binding{std::make_shared<const std::function<Effects(std::uint8_t)>>([](std::uint8_t v) {
                                              return Effects::message(
                                                  chrome::document_message(actions::SetTextureSetPanelMode{{v}}));
                                          }),
                                          tab};
    auto selector =
        std::make_unique<OptionList<std::uint8_t>>(toolkit::ContainerKind::Row, std::move(items), std::move(binding));
    selector->marker_role = {4, 1, {}};
    selector->label_style = 1;
    Element e(std::move(selector));
    e.expand[0] = true;
    return std::move(e).with_id("outliner_tabs");
}

Element scrolled_list(Element list, std::string_view scroll_id) {
    Element scroll(std::make_unique<toolkit::widgets::ScrollView>(true, 20 * toolkit::kPixel));
    scroll.expand[0] = scroll.expand[1] = true;
    scroll.children.push_back(std::move(list));
    if (!scroll_id.empty()) scroll.with_id(scroll_id);
    return scroll;
}

Element texture_sets_tab(const appstate::AppState& app) {
    Element list = chrome::column().with_id("texture_sets_list");
    list.expand[0] = true;
    for (std::uint64_t i = 0; i < app.model.texture_sets.size(); ++i) list.children.push_back(texture_set_row(app, i));
    Element tab = chrome::column().with_id("texture_sets_outliner");
    tab.expand[0] = tab.expand[1] = true;
    tab.children.push_back(icon_label_button("app::new", texts::kNewTextureSet, app.controller.translate,
                                             open_new_texture_set_dialog(app.controller.translate)));
    tab.children.push_back(scrolled_list(std::move(list), ""));
    return tab;
}

Element visibility_warning(const appstate::Translate& translate, std::uint64_t hidden) {
    Element column = chrome::column();
    column.expand[0] = true;
    column.children.push_back(text_label(translated(translate, texts::kPartialVisibility)));
    column.children.push_back(text_label(hidden_objects_text(translate, hidden), {.color_level = 3, .font_style = 3}));
    Element label = text_label(translated(translate, texts::kShowAll), {.align_h = 1});
    label.expand[0] = true;
    Element show_all = button_around(std::move(label),
                                     Effects::message(chrome::document_message(actions::ShowAllObjects{})), 3);
    show_all.expand[0] = true;
    column.children.push_back(std::move(show_all).with_id("showallbtn"));
    Element warning = dialog_header(std::move(column)).with_id("outliner_visibility_warning");
    warning.expand[0] = true;
    return warning;
}

Element objects_tab(const appstate::AppState& app) {
    std::uint64_t hidden = 0;
    Element list = chrome::column().with_id("outliner");
    list.expand[0] = true;
    for (std::uint64_t k = 0; k < app.model.objects.size(); ++k) {
        if (!app.model.objects[k].effective_visibility) ++hidden;
        list.children.push_back(object_row(app, k));
    }
    Element tab = chrome::column().with_id("objects_outliner");
    tab.expand[0] = tab.expand[1] = true;
    tab.children.push_back(icon_label_button("app::import", panels::texts::kImportMeshButton, app.controller.translate,
                                             choose_meshes_to_import()));
    if (hidden > 0) tab.children.push_back(visibility_warning(app.controller.translate, hidden));
    tab.children.push_back(scrolled_list(std::move(list), "objects_outliner_scroll"));
    return tab;
}

}  // namespace

std::span<const PanelText> texts::all() {
    static constexpr PanelText kAll[] = {
        kObjectsTab,
        kTextureSetsTab,
        kNewTextureSet,
        kPartialVisibility,
        kShowAll,
        kOneObjectHidden,
        kObjectsHidden,
        kMute,
        kSolo,
        kEditMeshVertices,
        kTargetNone,
        kTargetGaussSplat,
        kTargetTriangles,
        kTextureSetNone,
        kTextureSetInvalid,
        kTextureSetNamed,
        kBakedTiles,
        kBakedTextures,
        kRename,
        kAssignTextureSet,
        kMergeInto,
        kSplitByComponents,
        kSplitByVisibility,
        kImportReplacingTarget,
        kImportReplacingEditMesh,
        kDelete,
        kSetResolution,
        kDuplicate,
        kClearBakedTiles,
        kObjectName,
        kTextureSetName,
        kClearAssignment,
        kCancel,
        kVertices,
        kCreateTextureSet,
        kName,
        kResolution,
        kCreate,
    };
    return kAll;
}

std::string hidden_objects_text(const appstate::Translate& translate, std::uint64_t hidden) {
    if (hidden == 1) return translated(translate, texts::kOneObjectHidden);
    const std::pair<std::string_view, std::string> count[] = {{"count", format_thousands(std::to_string(hidden))}};
    return translated(translate, texts::kObjectsHidden, count);
}

Element icon_label_button(std::string_view icon, PanelText label, const appstate::Translate& translate, Effects click) {
    Element column = chrome::column(0);
    column.align[0] = column.align[1] = 1;
    Element glyph = toolkit::widgets::icon(std::string(icon), {2, 0, 0});
    glyph.align[0] = 1;
    glyph.expand[0] = true;
    column.children.push_back(std::move(glyph));
    Element text = text_label(translated(translate, label), {.align_h = 1});
    text.expand[0] = true;
    column.children.push_back(std::move(text));
    Element button = button_around(std::move(column), std::move(click), 0);
    button.expand[0] = true;
    return std::move(button).with_id(label.english);
}

Element build_scene_outliner(const appstate::AppState& app) {
    const std::uint8_t tab = app.document_side.panels.texture_set_panel_mode;
    Element root = chrome::column();
    root.expand[0] = root.expand[1] = true;
    root.children.push_back(tab_selector(app.controller.translate, tab));
    root.children.push_back(tab == kTextureSetsTab ? texture_sets_tab(app) : objects_tab(app));
    return root;
}

}  // namespace tv::panels::outliner
