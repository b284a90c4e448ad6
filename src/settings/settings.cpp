/*
 * Builds the default settings, changes one cell by its identity and finds the page key of a cell.
 * Both lookups walk the records with for_each_record and for_each_field, so a field missing from
 * those lists can be neither changed nor named. Identities are drawn when defaults() builds the
 * records, so a cell_id only fits the Settings instance it was read from or a copy that kept its
 * identities.
 */
#include "settings/settings.h"

#include <string>
#include <utility>
#include <vector>

namespace tv::settings {
namespace {

// The cell type follows from the argument, which is why the rotation speed is written 0.5F and not
// 0.5.
template <class T>
PropertyCell<T> fresh(T value) {
    return PropertyCell<T>::fresh(value);
}

// Only the field key is compared, so a field of the same name in another table would be left out
// too.
bool has_page(std::string_view field) {
    return field != "tablet_api" && field != "modal_control_behavior" && field != "show_inference_tutorial";
}

std::string_view page_prefix(std::string_view table) {
    if (table == "system") return "system_settings.";
    if (table == "theme") return "theme_settings.";
    if (table == "camera_control") return "camera_control_settings.";
    if (table == "interface") return "velkaro_interface_settings.";
    // Serves "tool" and also any table not listed above, so a new table needs its own branch.
    return "velkaro_tool_settings.";
}

}  // namespace

SystemSettings SystemSettings::defaults() {
    return {fresh(UiLanguage::System), fresh(LayoutHandedness::Right), fresh(TabletApi::WindowsInk)};
}

ThemeSettings ThemeSettings::defaults() { return {fresh(ThemeVariant::Dark), fresh(ThemeSpacing::Default)}; }

CameraControlSettings CameraControlSettings::defaults() {
    // Values go to fields by position, and swapped bools would still compile. Here the single
    // false is pointer_inertia.
    return {fresh(KeymapPreset::Default),
            fresh(CameraMovement::Trackball),
            fresh(0.5F),
            fresh(false),
            fresh(true),
            fresh(true),
            fresh(true)};
}

VelkaroInterfaceSettings VelkaroInterfaceSettings::defaults() {
    return {fresh(false), fresh(true), fresh(true), fresh(false)};
}

VelkaroToolSettings VelkaroToolSettings::defaults() {
    return {fresh(ModalControlBehavior::OnPoinerDown),
            fresh(UvPackerBackend::Automatic),
            fresh(true),
            fresh(InferenceModelEffort::Mid),
            fresh(InferenceModelEffort::Mid),
            fresh(false),
            fresh(false)};
}

Settings Settings::defaults() {
    return {SystemSettings::defaults(),           ThemeSettings::defaults(),       CameraControlSettings::defaults(),
            VelkaroInterfaceSettings::defaults(), VelkaroToolSettings::defaults(), default_keymap()};
}

bool apply_setting(Settings& settings, std::uint64_t cell_id, const SettingValue& value) {
    bool is_changed = false;
    for_each_record(settings, [&](std::string_view, auto& record) {
        for_each_field(record, [&](std::string_view, auto& cell) {
            using T = std::remove_reference_t<decltype(cell.value)>;
            const T* new_value = std::get_if<T>(&value);
            // An equal value counts as no change. The walk continues after a hit, but identities
            // are unique, so at most one cell is written.
            if (cell.id != cell_id || new_value == nullptr || cell.value == *new_value) return;
            cell.value = *new_value;
            is_changed = true;
        });
    });
    return is_changed;
}

std::optional<std::string_view> property_key(const Settings& settings, std::uint64_t cell_id) {
    // The keys are static texts: build each once, in the order of the records.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        // Used only for its shape; its values and identities are never read.
        const Settings empty{};
        for_each_record(empty, [&](std::string_view table, const auto& record) {
            for_each_field(record, [&](std::string_view field, const auto&) {
                // A cell without a page still gets an empty entry, which keeps positions in step
                // with the walk below. tablet_api holds position 2, so theme_variant is at 3.
                all.push_back(has_page(field) ? std::string(page_prefix(table)) + std::string(field) : std::string());
            });
        });
        return all;
    }();
    std::size_t index = 0;
    std::optional<std::string_view> found;
    for_each_record(settings, [&](std::string_view, const auto& record) {
        for_each_field(record, [&](std::string_view, const auto& cell) {
            if (cell.id == cell_id && !keys[index].empty()) found = keys[index];
            // Must advance for every cell, matched or not, or later cells would get the wrong key.
            ++index;
        });
    });
    return found;
}

}  // namespace tv::settings
