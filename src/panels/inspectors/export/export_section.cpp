/*
 * Builds the export panel: the Export and Share buttons, a summary of what an export would
 * produce, four tabs and the setting rows of the chosen tab. export_section reads everything from
 * the application state at each build and keeps nothing between builds. A tap on a tab or a choice
 * of scene format posts a document message, while the other settings are bound directly to their
 * properties in export_configuration. The status lines are worked out from the same model, so they
 * reflect the settings in force when the panel is built.
 */
#include "panels/inspectors/export/internal/export_section.h"

#include <array>
#include <vector>

#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/element_presets.h"
#include "panels/inspectors/export/internal/export_summary.h"
#include "panels/inspectors/export/internal/export_texts.h"
#include "panels/inspectors/viewport/internal/bound_controls.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/text_block.h"

namespace tv::panels {
namespace {

namespace et = export_texts;
using bound::TextOption;
using document::ExportConfiguration;
using document::ExportSource;
using document::FileOutput;
using document::ImageFormat;
using document::ObjectGrouping;
using document::Property;
using document::SceneFormat;
using document::TextureSetOuput;
using document::TopologyProcessing;
using toolkit::Element;

// The numbers are the values stored in export_panel_mode and those paired with the captions in
// kTabs. A new tab needs an entry in both places, a case in add_tab_rows and a higher limit in
// export_section.
enum class ExportTab : std::uint8_t { Format = 0, Content = 1, Geometry = 2, Texture = 3 };

// Holds plain bytes and not ExportTab values, because the stored mode and the message that changes
// it are bytes.
constexpr std::array<TextOption<std::uint8_t>, 4> kTabs = {{
    {et::kTabFormat, 0},
    {et::kTabContent, 1},
    {et::kTabGeometry, 2},
    {et::kTabTexture, 3},
}};
constexpr std::array<TextOption<SceneFormat>, 2> kSceneFormats = {{
    {et::kWavefrontObj, SceneFormat::WavefrontObj},
    {et::kGltf, SceneFormat::Gltf},
}};
// glTF carries PNG and JPG only: the first two.
constexpr std::array<TextOption<ImageFormat>, 4> kTextureFormats = {{
    {et::kPng, ImageFormat::Png},
    {et::kJpg, ImageFormat::Jpg},
    {et::kTiff, ImageFormat::Tiff},
    {et::kExr, ImageFormat::Exr},
}};
constexpr std::array<TextOption<FileOutput>, 2> kFileOutputs = {{
    {et::kSingleFile, FileOutput::SingleFile},
    {et::kFilePerObject, FileOutput::FilePerObject},
}};
constexpr std::array<TextOption<ExportSource>, 4> kSources = {{
    {et::kEntireScene, ExportSource::Scene},
    {et::kActiveObject, ExportSource::ActiveObject},
    {et::kVisibleObjects, ExportSource::VisibleObjects},
    {et::kActiveTextureSet, ExportSource::ActiveTextureSet},
}};
constexpr std::array<TextOption<ObjectGrouping>, 3> kGroupings = {{
    {et::kGroupingDisabled, ObjectGrouping::Disabled},
    {et::kByTextureSet, ObjectGrouping::TextureSet},
    {et::kCombine, ObjectGrouping::Combined},
}};
constexpr std::array<TextOption<TopologyProcessing>, 3> kTopologies = {{
    {et::kOriginal, TopologyProcessing::Original},
    {et::kTriangulated, TopologyProcessing::Triangulated},
    {et::kQuadsAndTris, TopologyProcessing::QuadsAndTriangles},
}};
// The Udims choice has a second effect within the panel: status_column tests for it before adding
// the UDIM note.
constexpr std::array<TextOption<TextureSetOuput>, 4> kTextureSetOutputs = {{
    {et::kDoNotExport, TextureSetOuput::Skip},
    {et::kBundled, TextureSetOuput::SingleBundledTexture},
    {et::kSingleExternal, TextureSetOuput::SingleExtermalTexture},
    {et::kUdims, TextureSetOuput::Udims},
}};

// The default look, used by the selectors that do not pass one of their own.
constexpr bound::ListLook kRowLook{};

// The id serves both as the button's name and as the element's id. The message is moved into the
// button's effects, so each button owns the one it posts.
Element action_button(const appstate::AppState& app, PanelText label, std::string_view id,
                      toolkit::MessagePtr message) {
    return Button::make_with_name(translated(app, label), id, toolkit::Effects::message(std::move(message)))
        .with_id(id);
}

// Export asks for a folder and writes there; Share writes into a private
// folder and offers the result through the desktop.
Element buttons_row(const appstate::AppState& app) {
    Element row = chrome::row();
    row.expand[0] = true;
    row.children.push_back(action_button(app, et::kExport, "app::export", chrome::document_message(actions::Export{})));
    row.children.push_back(action_button(app, et::kShare, "app::share", chrome::document_message(actions::Share{})));
    return row;
}

// The summary is computed anew from the model at each build. The status line always appears; the
// lines after it depend on what the summary holds.
Element status_column(const appstate::AppState& app) {
    const ExportSummary summary = summarize_export(app.model);
    const appstate::Translate& translate = app.controller.translate;
    Element column = chrome::column();
    column.expand[0] = true;
    // Each text is made twice: once with the translation for display, once with an empty one for
    // the id. The id thus follows the content of the summary but not the language.
    column.children.push_back(
        toolkit::widgets::label(export_status_text(summary, translate)).with_id(export_status_text(summary, {})));
    // With no embedded textures the line is left out instead of reporting a zero.
    if (summary.embedded_textures != 0) {
        column.children.push_back(toolkit::widgets::label(embedded_textures_text(summary, translate))
                                      .with_id(embedded_textures_text(summary, {})));
    }
    // Both conditions are needed: choosing UDIMs alone does not bring up the note while the export
    // would write no separate texture files.
    if (summary.texture_files != 0 &&
        app.model.export_configuration.texture_set_output.value == TextureSetOuput::Udims) {
        column.children.push_back(
            toolkit::widgets::label(translated(translate, et::kUdimNote)).with_id(et::kUdimNote.english));
    }
    // The failure text is shown as the summary gives it, without translation. Its id is a fixed
    // string, because the text itself varies.
    if (summary.failure) {
        Element failure(std::make_unique<toolkit::widgets::Paragraph>(*summary.failure, true));
        failure.expand[0] = true;
        column.children.push_back(std::move(failure).with_id("export_failure"));
    }
    return column;
}

// Binds a selector to a property of the configuration, found by `key` and described together with
// its default. Callers name T explicitly, since it cannot be deduced from the std::array tables
// they pass for a span.
template <class T>
Element app_selector(const appstate::AppState& app, std::span<const TextOption<T>> options, const Property<T>& property,
                     std::string_view key, T default_value, bound::ListLook look = kRowLook) {
    return bound::option_list<T>(app.controller.translate, options,
                                 AppBinding<T>{bound::descriptor(property, key, default_value)}, look);
}

Element row(const appstate::AppState& app, PanelText label, Element control) {
    return bound::setting_row(app.controller.translate, label, std::move(control));
}

// Adds the scene format, the texture format and the file output, in that order. The choice in the
// first decides which options the second offers.
void add_format_rows(const appstate::AppState& app, Element& rows) {
    const ExportConfiguration& c = app.model.export_configuration;
    // The scene format goes through a message of its own and not through app_selector, so its
    // change is handled by whatever receives SetSceneFormat.
    auto post_format = [](SceneFormat format) { return chrome::document_message(actions::SetSceneFormat{format}); };
    rows.children.push_back(
        row(app, et::kSceneFormat,
            bound::option_list<SceneFormat>(app.controller.translate, kSceneFormats,
                                            bound::message_binding<SceneFormat>(c.scene_format.value, post_format),
                                            kRowLook)));
    // The cut relies on PNG and JPG standing first in kTextureFormats. Both branches end up as a
    // span of run-time length: first(2) already is one, and the span over all four entries
    // converts to it. The span only views the constant table, so nothing is copied.
    const std::span<const TextOption<ImageFormat>> textures =
        c.scene_format.value == SceneFormat::Gltf ? std::span(kTextureFormats).first(2) : std::span(kTextureFormats);
    // Two columns put the four formats on two lines; under glTF the remaining two fill a single
    // line.
    rows.children.push_back(
        row(app, et::kTextureFormat,
            app_selector<ImageFormat>(app, textures, c.texture_format, "export_configuration.texture_format",
                                      ImageFormat::Png,
                                      {.layout = toolkit::ContainerKind::GridColumns, .columns = 2})));
    rows.children.push_back(row(app, et::kFileOutput,
                                app_selector<FileOutput>(app, kFileOutputs, c.file_output,
                                                         "export_configuration.file_output", FileOutput::SingleFile)));
}

// Appends the rows of one tab to the given element, leaving what it already holds. A value outside
// the enum would add nothing, which is why export_section limits the number first.
void add_tab_rows(const appstate::AppState& app, ExportTab tab, Element& rows) {
    const ExportConfiguration& c = app.model.export_configuration;
    switch (tab) {
        case ExportTab::Format: add_format_rows(app, rows); break;
        case ExportTab::Content:
            rows.children.push_back(
                row(app, et::kExportContent,
                    app_selector<ExportSource>(app, kSources, c.export_source, "export_configuration.export_source",
                                               ExportSource::Scene)));
            // The last argument is the property's default and not its current value, which is read
            // from the property. Here the default is grouping by texture set, the second option
            // and not the first.
            rows.children.push_back(
                row(app, et::kObjectGrouping,
                    app_selector<ObjectGrouping>(app, kGroupings, c.object_grouping,
                                                 "export_configuration.object_grouping", ObjectGrouping::TextureSet)));
            break;
        case ExportTab::Geometry:
            // A yes/no setting needs neither an option table nor a key, so the toggle takes the
            // property alone.
            rows.children.push_back(row(app, et::kApplySymmetry, bound::toggle(c.apply_symmetry)));
            rows.children.push_back(row(app, et::kTopologyProcessing,
                                        app_selector<TopologyProcessing>(app, kTopologies, c.topology_processing,
                                                                         "export_configuration.topology_processing",
                                                                         TopologyProcessing::Original)));
            break;
        case ExportTab::Texture:
            rows.children.push_back(row(app, et::kTextureSetOutput,
                                        app_selector<TextureSetOuput>(app, kTextureSetOutputs, c.texture_set_output,
                                                                      "export_configuration.texture_set_output",
                                                                      TextureSetOuput::SingleBundledTexture)));
            break;
    }
}

}  // namespace

Element export_section(const appstate::AppState& app) {
    // A tab past the last shows the last one's rows.
    const std::uint8_t tab_value = std::min<std::uint8_t>(app.document_side.panels.export_panel_mode, 3);
    // A tap does not switch the rows directly. It posts the new mode, and the other tab's rows
    // appear when the panel is built again from the changed state.
    auto post_tab = [](std::uint8_t tab) { return chrome::document_message(actions::SetExportPanelMode{{tab}}); };
    Element tabs = bound::option_list<std::uint8_t>(
        app.controller.translate, kTabs,
        bound::message_binding<std::uint8_t>(app.document_side.panels.export_panel_mode, post_tab),
        {.layout = toolkit::ContainerKind::Row, .marker = {4, 1, {}}, .frame = std::nullopt});

    Element rows = chrome::column(chrome::kGap2).with_id("export_rows");
    rows.expand[0] = true;
    // The number is at most 3 by now, so the cast gives one of the four tabs: a stored 5 becomes 3
    // and shows the texture rows.
    add_tab_rows(app, static_cast<ExportTab>(tab_value), rows);

    // The order of these calls is the order on screen: buttons, status, separator, tabs, then the
    // rows of the chosen tab.
    Element body = chrome::column();
    body.expand[0] = true;
    body.children.push_back(buttons_row(app));
    body.children.push_back(status_column(app));
    body.children.push_back(separator());
    // The tabs share the section's width evenly: at their own width the
    // widest label would not fit its even share.
    tabs.expand[0] = true;
    body.children.push_back(std::move(tabs).with_id("export_tabs"));
    body.children.push_back(std::move(rows));
    // The title row has no control of its own, so a spacer takes that place and the whole body is
    // passed as the content. The English title serves as the id in every language.
    return property_row(translated(app, et::kTitle), spacer(false, false), std::move(body)).with_id(et::kTitle.english);
}

}  // namespace tv::panels
