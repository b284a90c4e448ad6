#pragma once

// The user's preferences: five records of scalar settings and the keymap,
// held for the whole run in one `Settings` record.
//
// Every scalar setting is a `PropertyCell`: the value plus a run-unique
// identity by which the settings pages name the cell in their change
// messages. Building a record (`defaults()`) draws fresh identities, so two
// instances of the same record never share one.
//
// The order of the fields below is the order of the keys in settings.toml,
// and the order of the variants of each enumeration is its stored value.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "base/property_cell.h"
#include "settings/keymap.h"

namespace tv::settings {

using base::PropertyCell;

// ---- Enumerations ----------------------------------------------------------

enum class UiLanguage : std::uint8_t { System = 0, English = 1, Japanese = 2, Chinese = 3 };
enum class LayoutHandedness : std::uint8_t { Right = 0, Left = 1 };
enum class TabletApi : std::uint8_t { WinTab = 0, WindowsInk = 1 };
enum class ThemeVariant : std::uint8_t { Dark = 0, Light = 1, System = 2 };
enum class ThemeSpacing : std::uint8_t { Compact = 0, Default = 1, Spacious = 2 };
enum class KeymapPreset : std::uint8_t { Default = 0, Maya = 1, Blender = 2 };
enum class CameraMovement : std::uint8_t { Trackball = 0, Turntable = 1 };
// "OnPoinerDown" is the stored name; it is kept as users' files hold it.
enum class ModalControlBehavior : std::uint8_t { OnPoinerDown = 0, OnShortcutPress = 1 };
// Automatic: the GPU packer, unless its device is a software rasteriser.
enum class UvPackerBackend : std::uint8_t { PreferCpu = 0, PreferGpu = 1, Automatic = 2 };
enum class InferenceModelEffort : std::uint8_t { Low = 0, Mid = 1, High = 2 };

// The names of an enumeration's variants, in value order; each is also the
// variant's text in settings.toml.
template <class E>
struct VariantNames;

#define TV_SETTINGS_VARIANT_NAMES(Enum, ...) \
    template <> \
    struct VariantNames<Enum> { \
        static constexpr std::array kNames = std::to_array<std::string_view>({__VA_ARGS__}); \
    }
TV_SETTINGS_VARIANT_NAMES(UiLanguage, "System", "English", "Japanese", "Chinese");
TV_SETTINGS_VARIANT_NAMES(LayoutHandedness, "Right", "Left");
TV_SETTINGS_VARIANT_NAMES(TabletApi, "WinTab", "WindowsInk");
TV_SETTINGS_VARIANT_NAMES(ThemeVariant, "Dark", "Light", "System");
TV_SETTINGS_VARIANT_NAMES(ThemeSpacing, "Compact", "Default", "Spacious");
TV_SETTINGS_VARIANT_NAMES(KeymapPreset, "Default", "Maya", "Blender");
TV_SETTINGS_VARIANT_NAMES(CameraMovement, "Trackball", "Turntable");
TV_SETTINGS_VARIANT_NAMES(ModalControlBehavior, "OnPoinerDown", "OnShortcutPress");
TV_SETTINGS_VARIANT_NAMES(UvPackerBackend, "PreferCpu", "PreferGpu", "Automatic");
TV_SETTINGS_VARIANT_NAMES(InferenceModelEffort, "Low", "Mid", "High");
#undef TV_SETTINGS_VARIANT_NAMES

template <class E>
concept SettingsEnum = requires {
    VariantNames<E>::kNames;
};

// The stored name of `value`; values outside the enumeration (only
// reachable by a cast) give "Unknown".
template <SettingsEnum E>
std::string_view variant_name(E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < VariantNames<E>::kNames.size() ? VariantNames<E>::kNames[index] : std::string_view("Unknown");
}

// The variant whose stored name is exactly `name` (case-sensitive).
template <SettingsEnum E>
std::optional<E> variant_from_name(std::string_view name) {
    for (std::size_t i = 0; i < VariantNames<E>::kNames.size(); ++i) {
        if (VariantNames<E>::kNames[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

// ---- Records ---------------------------------------------------------------

// The range the Navigation page's slider offers for `rotation_speed`.
inline constexpr float kMinRotationSpeed = 0.01F;
inline constexpr float kMaxRotationSpeed = 1.0F;

struct SystemSettings {
    PropertyCell<UiLanguage> language;
    PropertyCell<LayoutHandedness> layout_handeness;  // sic: the stored key
    PropertyCell<TabletApi> tablet_api;

    static SystemSettings defaults();
};

struct ThemeSettings {
    PropertyCell<ThemeVariant> theme_variant;
    PropertyCell<ThemeSpacing> theme_spacing;

    static ThemeSettings defaults();
};

struct CameraControlSettings {
    PropertyCell<KeymapPreset> keymap_preset;
    PropertyCell<CameraMovement> movement;
    PropertyCell<float> rotation_speed;  // kMinRotationSpeed..kMaxRotationSpeed
    PropertyCell<bool> pointer_inertia;
    PropertyCell<bool> touch_inertia;
    PropertyCell<bool> use_touch_input;
    PropertyCell<bool> show_navigation_help;

    static CameraControlSettings defaults();
};

struct VelkaroInterfaceSettings {
    PropertyCell<bool> keep_inspectors_open;
    PropertyCell<bool> use_touch_gesture_undo;
    PropertyCell<bool> use_touch_gesture_selection;
    PropertyCell<bool> tap_active_object_to_navigate;

    static VelkaroInterfaceSettings defaults();
};

struct VelkaroToolSettings {
    PropertyCell<ModalControlBehavior> modal_control_behavior;
    PropertyCell<UvPackerBackend> uv_packer_backend;
    PropertyCell<bool> show_inference_tutorial;
    PropertyCell<InferenceModelEffort> inference_model_effort;
    PropertyCell<InferenceModelEffort> seam_inference_model_effort;
    PropertyCell<bool> inference_predict_ahead;
    PropertyCell<bool> inference_generate_complex_patches;

    static VelkaroToolSettings defaults();
};

// All preferences. Field order = table order in settings.toml.
struct Settings {
    SystemSettings system;
    ThemeSettings theme;
    CameraControlSettings camera_control;
    VelkaroInterfaceSettings interface;
    VelkaroToolSettings tool;
    Keymap keymap;

    // Every record at its defaults with fresh identities, and the default
    // keymap.
    static Settings defaults();
};

// ---- Field lists -------------------------------------------------------------
// Calls `f(key, cell)` for each field of the record in declared order; `key`
// is the field's key in settings.toml. Works on const and non-const records.

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, SystemSettings>
void for_each_field(R& r, F&& f) {
    f(std::string_view("language"), r.language);
    f(std::string_view("layout_handeness"), r.layout_handeness);
    f(std::string_view("tablet_api"), r.tablet_api);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, ThemeSettings>
void for_each_field(R& r, F&& f) {
    f(std::string_view("theme_variant"), r.theme_variant);
    f(std::string_view("theme_spacing"), r.theme_spacing);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, CameraControlSettings>
void for_each_field(R& r, F&& f) {
    f(std::string_view("keymap_preset"), r.keymap_preset);
    f(std::string_view("movement"), r.movement);
    f(std::string_view("rotation_speed"), r.rotation_speed);
    f(std::string_view("pointer_inertia"), r.pointer_inertia);
    f(std::string_view("touch_inertia"), r.touch_inertia);
    f(std::string_view("use_touch_input"), r.use_touch_input);
    f(std::string_view("show_navigation_help"), r.show_navigation_help);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, VelkaroInterfaceSettings>
void for_each_field(R& r, F&& f) {
    f(std::string_view("keep_inspectors_open"), r.keep_inspectors_open);
    f(std::string_view("use_touch_gesture_undo"), r.use_touch_gesture_undo);
    f(std::string_view("use_touch_gesture_selection"), r.use_touch_gesture_selection);
    f(std::string_view("tap_active_object_to_navigate"), r.tap_active_object_to_navigate);
}

template <class R, class F>
requires std::same_as<std::remove_const_t<R>, VelkaroToolSettings>
void for_each_field(R& r, F&& f) {
    f(std::string_view("modal_control_behavior"), r.modal_control_behavior);
    f(std::string_view("uv_packer_backend"), r.uv_packer_backend);
    f(std::string_view("show_inference_tutorial"), r.show_inference_tutorial);
    f(std::string_view("inference_model_effort"), r.inference_model_effort);
    f(std::string_view("seam_inference_model_effort"), r.seam_inference_model_effort);
    f(std::string_view("inference_predict_ahead"), r.inference_predict_ahead);
    f(std::string_view("inference_generate_complex_patches"), r.inference_generate_complex_patches);
}

// Calls `f(table_name, record)` for the five scalar records in file order.
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, Settings>
void for_each_record(S& s, F&& f) {
    f(std::string_view("system"), s.system);
    f(std::string_view("theme"), s.theme);
    f(std::string_view("camera_control"), s.camera_control);
    f(std::string_view("interface"), s.interface);
    f(std::string_view("tool"), s.tool);
}

// A new value for one settings cell, typed: each enumeration is a type of
// its own, distinct from bool, so a value only fits cells of its type.
using SettingValue =
    std::variant<bool, float, UiLanguage, LayoutHandedness, TabletApi, ThemeVariant, ThemeSpacing, KeymapPreset,
                 CameraMovement, ModalControlBehavior, UvPackerBackend, InferenceModelEffort>;

// Writes `value` into the cell whose identity is `cell_id` when that cell
// holds values of the same type and a different value (floats compared
// numerically, so 0.0 and -0.0 are equal). Returns whether a cell changed;
// an unknown identity or a value of another type changes nothing.
bool apply_setting(Settings& settings, std::uint64_t cell_id, const SettingValue& value);

// The dotted key under which the settings pages name a cell
// ("camera_control_settings.rotation_speed"), or nothing for the cells no
// page edits (`tablet_api`, `modal_control_behavior`,
// `show_inference_tutorial`) and for identities of no settings cell.
std::optional<std::string_view> property_key(const Settings& settings, std::uint64_t cell_id);

}  // namespace tv::settings
