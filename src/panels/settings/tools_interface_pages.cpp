// The Tools and Interface pages: every text from the catalog in the UI
// language of the moment, as on the other pages.

#include <vector>

#include "actions/document_message.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/settings/internal/settings_page.h"
#include "panels/settings/internal/settings_rows.h"
#include "panels/settings/internal/settings_texts.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {
namespace {

namespace t = settings_texts;
using appstate::Translate;
using settings::InferenceModelEffort;
using settings::UvPackerBackend;
using toolkit::ContainerKind;
using toolkit::Element;

// The value is the enumerator's number, kept as a plain byte so that one struct serves options of
// different enumerations.
struct Option {
    PanelText label;
    std::uint8_t value;
};

// Options labelled in the UI language.
template <class T>
std::vector<OptionItem<T>> options_of(const Translate& translate, std::initializer_list<Option> options) {
    // The list's order is the order shown. T(o.value) converts without a check, so each number
    // must belong to an enumerator of T.
    std::vector<OptionItem<T>> items;
    items.reserve(options.size());
    for (const Option& o : options) items.push_back(OptionItem<T>::owned(translated(translate, o.label), T(o.value)));
    return items;
}

// Shared by the patch and the seam effort rows: 0 is low, 1 is mid and 2 is high. A change here
// alters both rows.
std::vector<OptionItem<InferenceModelEffort>> effort_options(const Translate& translate) {
    return options_of<InferenceModelEffort>(translate, {{t::kEffortLow, 0}, {t::kEffortMid, 1}, {t::kEffortHigh, 2}});
}

// The display order differs from the numbers: automatic comes first but is 2, followed by CPU as 0
// and GPU as 1. Entries may be moved to change the display, but each label has to keep its number.
std::vector<OptionItem<UvPackerBackend>> backend_options(const Translate& translate) {
    return options_of<UvPackerBackend>(translate,
                                       {{t::kBackendAutomatic, 2}, {t::kBackendCpu, 0}, {t::kBackendGpu, 1}});
}

// T is deduced from both the options and the descriptor, so a list for one enumeration cannot be
// paired with a cell of another; such a call does not compile.
template <class T>
Element option_row(std::string_view label, std::vector<OptionItem<T>> options, PropertyDescriptor<T> descriptor) {
    return labeled_value_row(label, settings_option_selector<T>(ContainerKind::Row, std::move(options),
                                                                std::move(descriptor)));
}

Element heading(std::string_view text) { return text_label(text, {.font_style = 3}); }

// A description line is cut where the page is narrower than the line, so
// that it never widens the modal.
Element description(std::string_view text) {
    auto label = std::make_unique<toolkit::widgets::Label>(text, 1, toolkit::ContentRole{3, 1, 0});
    // Both setters act on the label itself through the chained call; fit_to_width is what lets a
    // long line be cut.
    label->align(toolkit::widgets::Align::Start, toolkit::widgets::Align::Centre).fit_to_width(true);
    return Element(std::move(label));
}

// A toggle row with its description lines under it, one element a line.
Element described_toggle(const Translate& translate, PanelText label, const PropertyDescriptor<bool>& descriptor,
                         std::initializer_list<PanelText> lines) {
    Element block = stack_of(ContainerKind::Column, {0, 256});
    block.expand[0] = true;
    block.children.push_back(settings_toggle_row(translated(translate, label), descriptor));
    for (PanelText line : lines) block.children.push_back(description(translated(translate, line)));
    // Runs after the last child is added, because it reaches just the children present by then.
    // settings_column widens the block as a whole but not what is inside it, so the block has to
    // do this for its own rows.
    for (Element& child : block.children) child.expand[0] = true;
    return block;
}

// Puts both toggles with their descriptions into one column and hands it to property_row as the
// framed content. The empty spacer fills the place beside the title, where a property row can show
// an element.
Element experimental_features(const Translate& translate, const settings::VelkaroToolSettings& r) {
    Element content = stack_of(ContainerKind::Column, {0, 512});
    content.expand[0] = true;
    // The key string also becomes the switch's element id in settings_toggle_row, so it has to
    // stay distinct from the keys of the other controls on the page.
    content.children.push_back(described_toggle(
        translate, t::kPredictAhead,
        settings_descriptor(r.inference_predict_ahead, "velkaro_tool_settings.inference_predict_ahead", false),
        {t::kPredictAheadLine}));
    content.children.push_back(separator());
    content.children.push_back(
        described_toggle(translate, t::kComplexPatches,
                         settings_descriptor(r.inference_generate_complex_patches,
                                             "velkaro_tool_settings.inference_generate_complex_patches", false),
                         {t::kComplexPatchesLine1, t::kComplexPatchesLine2}));
    // The title sits above the framed content; nothing folds it away.
    return property_row(translated(translate, t::kExperimentalFeatures), settings_spacer(), std::move(content));
}

// Keeps a reference to the record, not a copy, so a page must not outlive the settings it was made
// from. SettingsModal::view meets this by making the pages under its borrow and dropping them
// before the borrow ends.
class ToolsPage final : public SettingsPage {
public:
    explicit ToolsPage(const settings::VelkaroToolSettings& record) : record_(record) {}

    std::string view_name(const Translate& translate) const override { return translated(translate, t::kToolsTitle); }

    // Rows appear in the order they are pushed. The context is unused: what is shown comes from
    // the record and the translation alone, so a changed setting appears when the modal next makes
    // its pages and calls this.
    Element view(const Translate& translate, const toolkit::UpdateContext&) const override {
        const settings::VelkaroToolSettings& r = record_;
        // Captures the translation by reference, which is fine for a helper used within this call
        // but not for a callback stored in an element.
        const auto text = [&](PanelText shown) { return translated(translate, shown); };
        std::vector<Element> rows;
        rows.push_back(heading(text(t::kPencilSuggestions)));
        rows.push_back(option_row(text(t::kPatchEffort), effort_options(translate),
                                  settings_descriptor(r.inference_model_effort,
                                                      "velkaro_tool_settings.inference_model_effort",
                                                      InferenceModelEffort::Mid)));
        // Offers the same three choices as the row above, but with its own cell and key, so the
        // two efforts are set independently.
        rows.push_back(option_row(text(t::kSeamEffort), effort_options(translate),
                                  settings_descriptor(r.seam_inference_model_effort,
                                                      "velkaro_tool_settings.seam_inference_model_effort",
                                                      InferenceModelEffort::Mid)));
        // The button keeps its English identity in every language.
        rows.push_back(Button::make(text(t::kOpenPencilTutorial),
                                    toolkit::Effects::message(
                                        std::make_unique<actions::DocumentMessage>(actions::OpenInferenceTutorial{})))
                           .with_id(t::kOpenPencilTutorial.english));
        // Gets the whole record because its two toggles read separate cells of it.
        rows.push_back(experimental_features(translate, r));
        rows.push_back(settings_spacer());
        rows.push_back(heading(text(t::kUvPacker)));
        rows.push_back(option_row(text(t::kUvPackerBackend), backend_options(translate),
                                  settings_descriptor(r.uv_packer_backend, "velkaro_tool_settings.uv_packer_backend",
                                                      UvPackerBackend::Automatic)));
        // The two lines are separate rows, so each is cut on its own when the page is narrow, and
        // the column's gap falls between them.
        rows.push_back(description(text(t::kBackendLine1)));
        rows.push_back(description(text(t::kBackendLine2)));
        // The column makes its rows span the page and the scroll view then wraps it, so rows that
        // do not fit the modal's fixed height can still be reached.
        return vertical_scroll(settings_column(std::move(rows)));
    }

private:
    const settings::VelkaroToolSettings& record_;
};

// Holds its record by reference under the same lifetime rule as ToolsPage: it is made, viewed and
// dropped within one build of the modal.
class InterfacePage final : public SettingsPage {
public:
    explicit InterfacePage(const settings::VelkaroInterfaceSettings& record) : record_(record) {}

    std::string view_name(const Translate& translate) const override {
        return translated(translate, t::kInterfaceTitle);
    }

    Element view(const Translate& translate, const toolkit::UpdateContext&) const override {
        const settings::VelkaroInterfaceSettings& r = record_;
        const auto text = [&](PanelText shown) { return translated(translate, shown); };
        std::vector<Element> rows;
        // A press sends the flipped value as a finished change to this cell; the record is never
        // written here. The switch shows the stored value again at the next rebuild.
        rows.push_back(
            settings_toggle_row(text(t::kKeepInspectorsOpen),
                                settings_descriptor(r.keep_inspectors_open,
                                                    "velkaro_interface_settings.keep_inspectors_open", false)));
        rows.push_back(settings_spacer());
        rows.push_back(
            settings_toggle_row(text(t::kTwoFingerUndo),
                                settings_descriptor(r.use_touch_gesture_undo,
                                                    "velkaro_interface_settings.use_touch_gesture_undo", true)));
        rows.push_back(
            settings_toggle_row(text(t::kDoubleTapSwitch),
                                settings_descriptor(r.use_touch_gesture_selection,
                                                    "velkaro_interface_settings.use_touch_gesture_selection", true)));
        rows.push_back(
            settings_toggle_row(text(t::kDoubleTapNavigate),
                                settings_descriptor(r.tap_active_object_to_navigate,
                                                    "velkaro_interface_settings.tap_active_object_to_navigate",
                                                    false)));
        // Returned without vertical_scroll, unlike the Tools page, so rows added here share the
        // modal's fixed height. The modal itself expands the column in both directions.
        return settings_column(std::move(rows));
    }

private:
    const settings::VelkaroInterfaceSettings& record_;
};

}  // namespace

// Stores a reference to the record, so the argument must not be a temporary. settings_pages places
// this page at index 3, the number a caller passes to open the modal on it.
std::unique_ptr<SettingsPage> interface_settings_page(const settings::VelkaroInterfaceSettings& record) {
    return std::make_unique<InterfacePage>(record);
}

// The same reference rule applies here. This page sits at index 4, after Interface, although its
// class comes first above.
std::unique_ptr<SettingsPage> tools_settings_page(const settings::VelkaroToolSettings& record) {
    return std::make_unique<ToolsPage>(record);
}

}  // namespace tv::panels
