/*
 * Stacks the document panel from top to bottom: the save summary, the document buttons, a divider,
 * the row with Settings and About, and the export section. The parts are built from the app state
 * on every call and nothing is kept here between calls, so a change shows at the next rebuild.
 */
#include <chrono>

#include "panels/about/internal/about_view.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/inspectors/export/internal/export_section.h"
#include "panels/inspectors/internal/document_summary.h"
#include "panels/inspectors/internal/inspectors.h"
#include "panels/main_window/chrome.h"
#include "panels/panel_texts.h"
#include "panels/settings/settings_modal.h"

namespace tv::panels {
namespace {

using toolkit::Element;

constexpr PanelText kSettings{"settings.button", "Settings"};
constexpr PanelText kAbout{"splash.about.button", "About"};

// Settings opens on its first page (System).
Element settings_and_about(const appstate::AppState& app) {
    Element row = chrome::row();
    row.expand[0] = true;
    row.children.push_back(Button::with_icon(translated(app, kSettings), "app::settings",
                                             open_settings_modal(app.settings.shared_settings(), 0))
                               .with_id(kSettings.english));
    row.children.push_back(
        Button::with_icon(translated(app, kAbout), "app::about", open_about_modal()).with_id("app::about"));
    return row;
}

}  // namespace

Element document_inspector(const appstate::AppState& app) {
    Element column = chrome::column().with_id("Document");
    column.expand[0] = true;
    // The time is read here and passed in, so the save age is the one at this rebuild and stays
    // put until the next.
    column.children.push_back(document_summary(app, std::chrono::steady_clock::now()));
    column.children.push_back(document_buttons(app));
    column.children.push_back(chrome::divider());
    column.children.push_back(settings_and_about(app));
    column.children.push_back(export_section(app));
    return column;
}

}  // namespace tv::panels
