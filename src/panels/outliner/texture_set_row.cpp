#include "panels/outliner/internal/texture_set_row.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "panels/blocks/internal/count_format.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/resolution_selector.h"
#include "panels/editors/text_input_modal.h"
#include "panels/main_window/chrome.h"
#include "panels/outliner/internal/outliner_parts.h"
#include "panels/outliner/internal/outliner_texts.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels::outliner {
namespace {

using actions::DocumentMessage;
using actions::TargetPositions;
using toolkit::Effects;
using toolkit::Element;
using toolkit::widgets::MenuList;

Effects rename(const appstate::Translate& translate, const document::TextureSet& set) {
    const std::uint64_t id = set.id.value();
    auto confirm = std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [id](const std::string& name) {
            return targeted({.texture_set = id}, [name](const TargetPositions& at) {
                return DocumentMessage(actions::RenameTextureSet{name, at.texture_set});
            });
        });
    return open_text_input_modal(translated(translate, texts::kTextureSetName), set.name, std::move(confirm));
}

Effects set_resolution(const document::TextureSet& set) {
    const std::uint64_t id = set.id.value();
    ResolutionRequest request;
    request.current = {static_cast<std::uint32_t>(set.resolution[0]), static_cast<std::uint32_t>(set.resolution[1])};
    request.maximum = {kMaxTextureSide, kMaxTextureSide};
    request.on_confirm =
        std::make_shared<const std::function<toolkit::MessagePtr(Resolution)>>([id](Resolution size) {
            return targeted({.texture_set = id}, [size](const TargetPositions& at) {
                // The selector keeps sizes within 8192, so they fit.
                return DocumentMessage(actions::ChangeTextureResolution{
                    at.texture_set, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)});
            });
        });
    return open_resolution_selector(std::move(request));
}

Element header_row(const appstate::Translate& translate, const document::TextureSet& set, std::uint64_t i) {
    Element row = chrome::row();
    row.expand[0] = true;
    Element name = text_label(set.name);
    name.expand[0] = name.expand[1] = true;
    row.children.push_back(std::move(name));
    Element resolution = text_label(fmt::format("{}x{}", set.resolution[0], set.resolution[1]));
    resolution.expand[1] = true;
    row.children.push_back(std::move(resolution));
    row.children.push_back(toolkit::widgets::contextual_menu_button(texture_set_menu_entries(translate, set))
                               .with_id(fmt::format("texture_set_menu_{}", i)));
    return row;
}

Element baked_block(const appstate::Translate& translate, const document::TextureSet& set) {
    Element column = chrome::column(128);
    column.expand[0] = true;
    column.children.push_back(info_line(baked_line(translate, set)));
    Element frame = chrome::frame(1, 2);
    frame.expand[0] = true;
    frame.children.push_back(std::move(column));
    return frame;
}

}  // namespace

std::string baked_line(const appstate::Translate& translate, const document::TextureSet& set) {
    std::uint64_t textures = 0;
    for (const document::CpuUdim& udim : set.baked_udims) {
        textures += static_cast<std::uint64_t>(udim.color.has_value()) + udim.tangent_normal.has_value() +
                    udim.occlusion.has_value();
    }
    const std::pair<std::string_view, std::string> tiles[] = {
        {"count", format_thousands(std::to_string(set.baked_udims.size()))}};
    const std::pair<std::string_view, std::string> maps[] = {{"count", format_thousands(std::to_string(textures))}};
    return translated(translate, texts::kBakedTiles, tiles) + " \u00b7 " +
           translated(translate, texts::kBakedTextures, maps);
}

std::vector<MenuList::Entry> texture_set_menu_entries(const appstate::Translate& translate,
                                                      const document::TextureSet& set) {
    const auto text = [&translate](PanelText t) { return translated(translate, t); };
    const std::uint64_t id = set.id.value();
    std::vector<MenuList::Entry> entries;
    entries.reserve(13);
    add_menu_action(entries, text(texts::kRename), rename(translate, set));
    add_menu_action(entries, text(texts::kSetResolution), set_resolution(set));
    add_menu_action(entries, text(texts::kDuplicate), post_for_texture_set<actions::DuplicateTextureSet>(id));
    add_menu_separator(entries);
    add_menu_action(entries, text(texts::kClearBakedTiles), post_for_texture_set<actions::ClearBakedTiles>(id));
    add_menu_separator(entries);
    add_menu_action(entries, text(texts::kDelete), post_for_texture_set<actions::RemoveTextureSet>(id));
    return entries;
}

Element texture_set_row(const appstate::AppState& app, std::uint64_t i) {
    const document::TextureSet& set = app.model.texture_sets[i];
    Element column = chrome::column();
    column.expand[0] = true;
    column.children.push_back(header_row(app.controller.translate, set, i));
    column.children.push_back(baked_block(app.controller.translate, set));
    Element row = chrome::frame(3, 0);
    row.expand[0] = true;
    row.children.push_back(std::move(column));
    row.id = toolkit::element_id(fmt::format("texture_set_row:{}", set.id.value()));
    return row;
}

}  // namespace tv::panels::outliner
