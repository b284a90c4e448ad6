/*
 * Builds the poly fill block: a list of six fill patterns and, while a preview exists, the buttons
 * that apply or clear it. List and buttons all post the same PolyFill action, whose single byte is
 * either a pattern or a command. Nothing is kept here; the chosen pattern and the preview flag are
 * read from the document side of the state at each build.
 */
#include "panels/control/internal/retopo_tool_blocks.h"

#include <array>
#include <functional>
#include <memory>

#include "actions/document_message.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/main_window/chrome.h"

namespace tv::panels::control {
namespace {

using toolkit::Element;
using namespace texts;

// The fill patterns in the order of their mode values.
constexpr std::array<PanelText, 6> kFillPatterns = {kGrid, kTriangleFan, kTriangleStrip, kMaxArea, kNgon, kTesselated};
// The commands share one byte with the patterns, which take 0 to 5. A seventh entry in
// kFillPatterns would get the value 6 and be taken for apply, so these two numbers must move when
// the list grows.
constexpr std::uint8_t kApplyPreview = 6;
constexpr std::uint8_t kClearPreview = 7;

// Serves the list as its pick callback and the two buttons as a maker of their click effects.
toolkit::Effects post_poly_fill(std::uint8_t value) {
    return toolkit::Effects::message(chrome::document_message(actions::PolyFill{{value}}));
}

Element pattern_list(const appstate::AppState& app) {
    using Option = OptionItem<std::uint8_t>;
    std::vector<Option> options;
    options.reserve(kFillPatterns.size());
    // The index is the value posted and also the one compared with poly_fill_mode: kGrid is 0 and
    // kTesselated is 5. Reordering the array would change what each label selects.
    for (std::size_t i = 0; i < kFillPatterns.size(); ++i) {
        options.emplace_back(translated(app, kFillPatterns[i]), static_cast<std::uint8_t>(i));
    }
    auto pick = std::make_shared<const std::function<toolkit::Effects(std::uint8_t)>>(post_poly_fill);
    const auto mode = static_cast<std::uint8_t>(app.document_side.poly_fill_mode);
    auto list = std::make_unique<OptionList<std::uint8_t>>(toolkit::ContainerKind::GridColumns, std::move(options),
                                                           CallbackBinding<std::uint8_t>{pick, mode});
    // Six patterns in three columns fill two rows.
    list->columns = 3;
    list->fewer_columns_when_narrow = true;
    return Element(std::move(list));
}

Element preview_buttons(const appstate::AppState& app) {
    Element column = unit_column();
    Element apply = Button::make(translated(app, kApply), post_poly_fill(kApplyPreview)).with_id("poly_fill_apply");
    Element clear =
        Button::make(translated(app, kPolyFillClear), post_poly_fill(kClearPreview)).with_id("poly_fill_clear");
    column.children.push_back(std::move(at_least(apply, 160, 0)));
    column.children.push_back(std::move(at_least(clear, 160, 0)));
    return tool_option_column(std::move(column));
}

}  // namespace

std::optional<Element> poly_fill_block(const appstate::AppState& app) {
    Element topology = tool_option_row(app.controller.translate, kPolyFillTopology, pattern_list(app));
    Element row = option_groups();
    row.children.push_back(std::move(preferably_wide(topology, 320)));
    // Without a preview there is nothing to apply or clear, so the divider and the buttons are
    // both left out.
    if (app.document_side.poly_fill_preview) {
        row.children.push_back(vertical_divider());
        row.children.push_back(preview_buttons(app));
    }
    return main_control_panel_frame(std::move(row));
}

}  // namespace tv::panels::control
