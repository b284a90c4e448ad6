// The Tools and Interface pages. Their texts are fixed English texts, the
// same in every UI language.

#include <vector>

#include "actions/document_message.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/settings/internal/settings_page.h"
#include "panels/settings/internal/settings_rows.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {
namespace {

using settings::InferenceModelEffort;
using settings::UvPackerBackend;
using toolkit::ContainerKind;
using toolkit::Element;

struct FixedOption {
    std::string_view label;  // a literal
    std::uint8_t value;
};

// Options with fixed English labels.
template <class T>
std::vector<OptionItem<T>> fixed_options(std::initializer_list<FixedOption> options) {
    std::vector<OptionItem<T>> items;
    items.reserve(options.size());
    for (const FixedOption& o : options) items.push_back(OptionItem<T>::text(o.label, T(o.value)));
    return items;
}

std::vector<OptionItem<InferenceModelEffort>> effort_options() {
    return fixed_options<InferenceModelEffort>({{"Low", 0}, {"Mid", 1}, {"High", 2}});
}

std::vector<OptionItem<UvPackerBackend>> backend_options() {
    return fixed_options<UvPackerBackend>({{"Automatic", 2}, {"Prefer CPU", 0}, {"Prefer GPU", 1}});
}

template <class T>
Element fixed_option_row(std::string_view label, std::vector<OptionItem<T>> options, PropertyDescriptor<T> descriptor) {
    return labeled_value_row(label, settings_option_selector<T>(ContainerKind::Row, std::move(options),
                                                                std::move(descriptor)));
}

Element heading(std::string_view text) { return text_label(text, {.font_style = 3}); }

// A description line is cut where the page is narrower than the line, so
// that it never widens the modal.
Element description(std::string_view text) {
    auto label = std::make_unique<toolkit::widgets::Label>(text, 1, toolkit::ContentRole{3, 1, 0});
    label->align(toolkit::widgets::Align::Start, toolkit::widgets::Align::Centre).fit_to_width(true);
    return Element(std::move(label));
}

// A toggle row with its description lines under it, one element a line.
Element described_toggle(std::string_view label, const PropertyDescriptor<bool>& descriptor,
                         std::initializer_list<std::string_view> lines) {
    Element block = stack_of(ContainerKind::Column, {0, 256});
    block.expand[0] = true;
    block.children.push_back(settings_toggle_row(label, descriptor));
    for (std::string_view line : lines) block.children.push_back(description(line));
    for (Element& child : block.children) child.expand[0] = true;
    return block;
}

Element experimental_features(const settings::VelkaroToolSettings& r) {
    Element content = stack_of(ContainerKind::Column, {0, 512});
    content.expand[0] = true;
    content.children.push_back(
        described_toggle("Predict ahead",
                         settings_descriptor(r.inference_predict_ahead, "velkaro_tool_settings.inference_predict_ahead",
                                             false),
                         {"Offers suggestions without waiting for guides, using context"}));
    content.children.push_back(separator());
    content.children.push_back(
        described_toggle("Generate complex patches",
                         settings_descriptor(r.inference_generate_complex_patches,
                                             "velkaro_tool_settings.inference_generate_complex_patches", false),
                         {"Uses more info to solve more complex topology",
                          "scenarios. Much more resource intensive."}));
    // The title sits above the framed content; nothing folds it away.
    return property_row("Experimental Features", settings_spacer(), std::move(content));
}

class ToolsPage final : public SettingsPage {
public:
    explicit ToolsPage(const settings::VelkaroToolSettings& record) : record_(record) {}

    std::string view_name(const appstate::Translate&) const override { return "Tools"; }

    Element view(const appstate::Translate&, const toolkit::UpdateContext&) const override {
        const settings::VelkaroToolSettings& r = record_;
        std::vector<Element> rows;
        rows.push_back(heading("Pencil suggestions"));
        rows.push_back(fixed_option_row("Patch thinking effort", effort_options(),
                                        settings_descriptor(r.inference_model_effort,
                                                            "velkaro_tool_settings.inference_model_effort",
                                                            InferenceModelEffort::Mid)));
        rows.push_back(fixed_option_row("Seam thinking effort", effort_options(),
                                        settings_descriptor(r.seam_inference_model_effort,
                                                            "velkaro_tool_settings.seam_inference_model_effort",
                                                            InferenceModelEffort::Mid)));
        rows.push_back(Button::make("Open Pencil Tutorial",
                                    toolkit::Effects::message(
                                        std::make_unique<actions::DocumentMessage>(actions::OpenInferenceTutorial{})))
                           .with_id("Open Pencil Tutorial"));
        rows.push_back(experimental_features(r));
        rows.push_back(settings_spacer());
        rows.push_back(heading("UV Packer"));
        rows.push_back(
            fixed_option_row("UV Packer Backend", backend_options(),
                             settings_descriptor(r.uv_packer_backend, "velkaro_tool_settings.uv_packer_backend",
                                                 UvPackerBackend::Automatic)));
        rows.push_back(description("Automatic: the CPU packer on a software"));
        rows.push_back(description("rasteriser, else the GPU packer."));
        return vertical_scroll(settings_column(std::move(rows)));
    }

private:
    const settings::VelkaroToolSettings& record_;
};

class InterfacePage final : public SettingsPage {
public:
    explicit InterfacePage(const settings::VelkaroInterfaceSettings& record) : record_(record) {}

    std::string view_name(const appstate::Translate&) const override { return "Interface"; }

    Element view(const appstate::Translate&, const toolkit::UpdateContext&) const override {
        const settings::VelkaroInterfaceSettings& r = record_;
        std::vector<Element> rows;
        rows.push_back(
            settings_toggle_row("Keep Inspectors Open",
                                settings_descriptor(r.keep_inspectors_open,
                                                    "velkaro_interface_settings.keep_inspectors_open", false)));
        rows.push_back(settings_spacer());
        rows.push_back(
            settings_toggle_row("Two Fingers Tap to Undo",
                                settings_descriptor(r.use_touch_gesture_undo,
                                                    "velkaro_interface_settings.use_touch_gesture_undo", true)));
        rows.push_back(
            settings_toggle_row("Double Tap to Switch Object",
                                settings_descriptor(r.use_touch_gesture_selection,
                                                    "velkaro_interface_settings.use_touch_gesture_selection", true)));
        rows.push_back(
            settings_toggle_row("Double Tap Active Object to Navigate",
                                settings_descriptor(r.tap_active_object_to_navigate,
                                                    "velkaro_interface_settings.tap_active_object_to_navigate",
                                                    false)));
        return settings_column(std::move(rows));
    }

private:
    const settings::VelkaroInterfaceSettings& record_;
};

}  // namespace

std::unique_ptr<SettingsPage> interface_settings_page(const settings::VelkaroInterfaceSettings& record) {
    return std::make_unique<InterfacePage>(record);
}

std::unique_ptr<SettingsPage> tools_settings_page(const settings::VelkaroToolSettings& record) {
    return std::make_unique<ToolsPage>(record);
}

}  // namespace tv::panels
