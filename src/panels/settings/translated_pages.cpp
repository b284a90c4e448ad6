// The System, Theme and Navigation pages: every text from the catalog in
// the UI language of the moment, so a language change shows at the next
// rebuild.

#include <utility>
#include <vector>

#include "panels/editors/internal/property_slider.h"
#include "panels/settings/internal/settings_page.h"
#include "panels/settings/internal/settings_rows.h"
#include "panels/settings/internal/settings_texts.h"

namespace tv::panels {
namespace {

namespace t = settings_texts;
using appstate::Translate;
using toolkit::ContainerKind;
using toolkit::Element;

// Pairs a label with the number of an enumerator. The number is written by hand, so it must follow
// the enumeration's own values and not the position in the list.
struct Choice {
    PanelText label;
    std::uint8_t value;
};

// The options of one enumeration, labelled in the UI language.
template <class T>
std::vector<OptionItem<T>> translated_options(const Translate& translate, std::initializer_list<Choice> choices) {
    std::vector<OptionItem<T>> items;
    // The label is translated while the options are built, so the items carry text in the language
    // of this rebuild. The cast to T does no range check.
    for (const Choice& c : choices) items.push_back(OptionItem<T>::owned(translated(translate, c.label), T(c.value)));
    return items;
}

// A labelled option row for an enumerated cell.
template <class T>
Element option_row(const Translate& translate, PanelText label, ContainerKind layout, std::vector<OptionItem<T>> items,
                   PropertyDescriptor<T> descriptor) {
    // The layout sets how the options sit beside the label: Column stacks them, as for the
    // language names, and Row puts them side by side. The items and the descriptor must share one
    // T, or the call does not compile.
    return labeled_value_row(translated(translate, label),
                             settings_option_selector<T>(layout, std::move(items), std::move(descriptor)));
}

// Adds just the translation of the label; settings_toggle_row builds the switch and the message
// that carries its flipped state.
Element toggle_row(const Translate& translate, PanelText label, const PropertyDescriptor<bool>& descriptor) {
    return settings_toggle_row(translated(translate, label), descriptor);
}

// Differs from the option rows in that a drag passes through many values. With begin and update
// reports off, a drag from 0.5 through 0.6 to 0.7 reports 0.7 alone, at the release.
Element rotation_speed_row(const Translate& translate, const settings::CameraControlSettings& r) {
    PropertySliderSettings slider;
    slider.descriptor = settings_descriptor(r.rotation_speed, "camera_control_settings.rotation_speed", 0.5F);
    // The limits are set on the descriptor after it is made, since settings_descriptor is given no
    // range. They have to be in place before property_slider receives the settings.
    slider.descriptor.minimum = settings::kMinRotationSpeed;
    slider.descriptor.maximum = settings::kMaxRotationSpeed;
    // Only the value at the release is stored.
    slider.reports = {.begin = false, .updates = false, .end = true};
    slider.opens_keypad = true;
    Element value(property_slider(slider));
    // Repeats the descriptor's key as the element id, as settings_toggle_row does for switches.
    // The two strings are written separately, so change them together.
    value.with_id("camera_control_settings.rotation_speed");
    return labeled_value_row(translated(translate, t::kRotationSpeed), std::move(value));
}

// Refers to the record without copying it, so the page is valid only while the settings behind it
// are. The modal makes new pages at each build and keeps none.
class SystemPage final : public SettingsPage {
public:
    explicit SystemPage(const settings::SystemSettings& record) : record_(record) {}

    std::string view_name(const Translate& translate) const override { return translated(translate, t::kSystemTitle); }

    Element view(const Translate& translate, const toolkit::UpdateContext&) const override {
        using settings::LayoutHandedness;
        using settings::UiLanguage;
        std::vector<Element> rows;
        // Choosing Japanese stores UiLanguage(2). The modal fetches the translation anew at each
        // build, so the page titles and these rows change language together, with no reopening.
        rows.push_back(
            option_row(translate, t::kLanguage, ContainerKind::Column,
                       translated_options<UiLanguage>(translate, {{t::kLanguageSystem, 0},
                                                                  {t::kLanguageEnglish, 1},
                                                                  {t::kLanguageJapanese, 2},
                                                                  {t::kLanguageChinese, 3}}),
                       settings_descriptor(record_.language, "system_settings.language", UiLanguage::System)));
        // The raw numbers are 0 for the right-hand layout and 1 for the left-hand one; they are
        // not the 0 and 2 that the help button uses for window sides.
        rows.push_back(
            option_row(translate, t::kLayout, ContainerKind::Column,
                       translated_options<LayoutHandedness>(translate, {{t::kLayoutRight, 0}, {t::kLayoutLeft, 1}}),
                       settings_descriptor(record_.layout_handeness, "system_settings.layout_handeness",
                                           LayoutHandedness::Right)));
        rows.push_back(settings_spacer());
        // The rows are moved into the column, so the vector must not be used after this; further
        // rows belong above.
        return vertical_scroll(settings_column(std::move(rows)));
    }

private:
    const settings::SystemSettings& record_;
};

// Follows the same pattern as the System page, with the same reference to a record it does not
// own.
class ThemePage final : public SettingsPage {
public:
    explicit ThemePage(const settings::ThemeSettings& record) : record_(record) {}

    std::string view_name(const Translate& translate) const override { return translated(translate, t::kThemeTitle); }

    Element view(const Translate& translate, const toolkit::UpdateContext&) const override {
        using settings::ThemeSpacing;
        using settings::ThemeVariant;
        std::vector<Element> rows;
        // The system choice is 2 here, while for the language it is 0. Numbers are particular to
        // their enumeration and cannot be carried from one list to another.
        rows.push_back(
            option_row(translate, t::kVariant, ContainerKind::Row,
                       translated_options<ThemeVariant>(
                           translate, {{t::kVariantDark, 0}, {t::kVariantLight, 1}, {t::kVariantSystem, 2}}),
                       settings_descriptor(record_.theme_variant, "theme_settings.theme_variant", ThemeVariant::Dark)));
        // Compact, default and spacious are 0, 1 and 2, so display order and stored numbers agree
        // in this list.
        rows.push_back(option_row(translate, t::kSpacing, ContainerKind::Row,
                                  translated_options<ThemeSpacing>(translate, {{t::kSpacingCompact, 0},
                                                                               {t::kSpacingDefault, 1},
                                                                               {t::kSpacingSpacious, 2}}),
                                  settings_descriptor(record_.theme_spacing, "theme_settings.theme_spacing",
                                                      ThemeSpacing::Default)));
        return vertical_scroll(settings_column(std::move(rows)));
    }

private:
    const settings::ThemeSettings& record_;
};

// Edits the camera control record, which the navigation help also reads, so changes made on this
// page show up outside the modal too.
class NavigationPage final : public SettingsPage {
public:
    explicit NavigationPage(const settings::CameraControlSettings& record) : record_(record) {}

    std::string view_name(const Translate& translate) const override {
        return translated(translate, t::kNavigationTitle);
    }

    Element view(const Translate& translate, const toolkit::UpdateContext&) const override {
        using settings::CameraMovement;
        using settings::KeymapPreset;
        const settings::CameraControlSettings& r = record_;
        std::vector<Element> rows;
        // This cell also selects the help button's label and the popover's rotate, pan and zoom
        // lines; choosing Blender, number 2, changes those texts when they are next built.
        rows.push_back(option_row(
            translate, t::kKeymapPreset, ContainerKind::Row,
            translated_options<KeymapPreset>(translate,
                                             {{t::kPresetDefault, 0}, {t::kPresetMaya, 1}, {t::kPresetBlender, 2}}),
            settings_descriptor(r.keymap_preset, "camera_control_settings.keymap_preset", KeymapPreset::Default)));
        // Trackball is 0 and turntable is 1. The choice has its own cell, so picking a keymap
        // preset above does not send a change for it.
        rows.push_back(
            option_row(translate, t::kMovement, ContainerKind::Row,
                       translated_options<CameraMovement>(translate,
                                                          {{t::kMovementTrackball, 0}, {t::kMovementTurntable, 1}}),
                       settings_descriptor(r.movement, "camera_control_settings.movement", CameraMovement::Trackball)));
        rows.push_back(settings_spacer());
        rows.push_back(rotation_speed_row(translate, r));
        rows.push_back(settings_spacer());
        rows.push_back(
            toggle_row(translate, t::kPointerInertia,
                       settings_descriptor(r.pointer_inertia, "camera_control_settings.pointer_inertia", false)));
        rows.push_back(settings_spacer());
        // The pointer inertia above and the touch inertia below are separate cells. Turning touch
        // input off here sends no change for touch inertia, whose row stays on the page with its
        // own value.
        rows.push_back(
            toggle_row(translate, t::kTouchInput,
                       settings_descriptor(r.use_touch_input, "camera_control_settings.use_touch_input", true)));
        rows.push_back(toggle_row(translate, t::kTouchInertia,
                                  settings_descriptor(r.touch_inertia, "camera_control_settings.touch_inertia", true)));
        // The same cell that the help popover's hide button sets to false. Turning this switch on
        // brings the help button back.
        rows.push_back(toggle_row(translate, t::kShowNavigationHelp,
                                  settings_descriptor(r.show_navigation_help,
                                                      "camera_control_settings.show_navigation_help", true)));
        return vertical_scroll(settings_column(std::move(rows)));
    }

private:
    const settings::CameraControlSettings& record_;
};

}  // namespace

// Keeps a reference to the record, so it needs one that outlives the page. The page has index 0 in
// settings_pages, which also numbers the entries of the modal's page list.
std::unique_ptr<SettingsPage> system_settings_page(const settings::SystemSettings& record) {
    return std::make_unique<SystemPage>(record);
}

std::unique_ptr<SettingsPage> theme_settings_page(const settings::ThemeSettings& record) {
    return std::make_unique<ThemePage>(record);
}

// Index 2 in settings_pages. Reordering that array changes which page a stored or passed number
// opens, so callers' numbers have to move with it.
std::unique_ptr<SettingsPage> navigation_settings_page(const settings::CameraControlSettings& record) {
    return std::make_unique<NavigationPage>(record);
}

}  // namespace tv::panels
