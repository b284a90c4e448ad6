/*
 * Holds the wording of the settings pages and the navigation help as compile-time constants, each
 * pairing a catalog key with its English text, so page code names a constant instead of spelling
 * out a key. The keys are grouped by page: the part after "settings." names the page, and the
 * help's own texts start with "navigation_help.". The keymap presets also have a table of
 * summaries, read through a lookup that turns a preset into an index and always yields a valid
 * entry. Nothing here translates; a caller passes a constant on together with its translate
 * function.
 */
#pragma once

// The catalog texts of the settings pages and of the navigation help, with
// their English texts.

#include <array>

#include "panels/panel_texts.h"
#include "settings/settings.h"

namespace tv::panels::settings_texts {

// The English word "System" appears under three keys: this title, the language choice and the
// theme variant. They stay separate so that a catalog can word a page title differently from a
// choice.
inline constexpr PanelText kSystemTitle{"settings.system.view_name", "System"};
inline constexpr PanelText kLanguage{"settings.system.language", "Language"};
inline constexpr PanelText kLanguageSystem{"settings.system.language_system", "System"};
inline constexpr PanelText kLanguageEnglish{"settings.system.language_english", "English"};
inline constexpr PanelText kLanguageJapanese{"settings.system.language_japanese", "Japanese"};
inline constexpr PanelText kLanguageChinese{"settings.system.language_chinese", "Chinese"};
inline constexpr PanelText kLayout{"settings.system.layout", "Layout"};
inline constexpr PanelText kLayoutRight{"settings.system.layout_right", "Right-Handed"};
inline constexpr PanelText kLayoutLeft{"settings.system.layout_left", "Left-Handed"};

inline constexpr PanelText kThemeTitle{"settings.theme.view_name", "Theme"};
// Reads the same in English as the page title above it, but labels the row of variants inside the
// page, under its own key.
inline constexpr PanelText kVariant{"settings.theme.variant", "Theme"};
inline constexpr PanelText kVariantDark{"settings.theme.variant_dark", "Dark"};
inline constexpr PanelText kVariantLight{"settings.theme.variant_light", "Light"};
inline constexpr PanelText kVariantSystem{"settings.theme.variant_system", "System"};
inline constexpr PanelText kSpacing{"settings.theme.spacing", "Spacing"};
inline constexpr PanelText kSpacingCompact{"settings.theme.spacing_compact", "Compact"};
inline constexpr PanelText kSpacingDefault{"settings.theme.spacing_default", "Default"};
inline constexpr PanelText kSpacingSpacious{"settings.theme.spacing_spacious", "Spacious"};

inline constexpr PanelText kNavigationTitle{"settings.navigation.view_name", "Navigation"};
inline constexpr PanelText kKeymapPreset{"settings.navigation.keymap_preset", "Control Keymap"};
// The three preset names run Default, Maya, Blender, the same order as the entries of
// kPresetSummaries below.
inline constexpr PanelText kPresetDefault{"settings.navigation.keymap_preset_default", "Default"};
inline constexpr PanelText kPresetMaya{"settings.navigation.keymap_preset_maya", "Maya"};
inline constexpr PanelText kPresetBlender{"settings.navigation.keymap_preset_blender", "Blender"};
inline constexpr PanelText kMovement{"settings.navigation.movement", "Movement"};
inline constexpr PanelText kMovementTrackball{"settings.navigation.movement_trackball", "Trackball"};
inline constexpr PanelText kMovementTurntable{"settings.navigation.movement_turntable", "Turntable"};
inline constexpr PanelText kRotationSpeed{"settings.navigation.rotation_speed", "Rotation Speed"};
inline constexpr PanelText kPointerInertia{"settings.navigation.pointer_inertia", "Mouse/Pen Inertia"};
inline constexpr PanelText kTouchInput{"settings.navigation.touch_input", "Touch Input"};
inline constexpr PanelText kTouchInertia{"settings.navigation.touch_inertia", "Touch Inertia"};
inline constexpr PanelText kShowNavigationHelp{"settings.navigation.show_navigation_help", "Show Navigation Help"};

inline constexpr PanelText kInterfaceTitle{"settings.interface.view_name", "Interface"};
inline constexpr PanelText kKeepInspectorsOpen{"settings.interface.keep_inspectors_open", "Keep Inspectors Open"};
inline constexpr PanelText kTwoFingerUndo{"settings.interface.two_finger_tap_undo", "Two Fingers Tap to Undo"};
inline constexpr PanelText kDoubleTapSwitch{"settings.interface.double_tap_switch_object",
                                            "Double Tap to Switch Object"};
inline constexpr PanelText kDoubleTapNavigate{"settings.interface.double_tap_active_navigate",
                                              "Double Tap Active Object to Navigate"};

inline constexpr PanelText kToolsTitle{"settings.tools.view_name", "Tools"};
inline constexpr PanelText kPencilSuggestions{"settings.tools.pencil_suggestions", "Pencil suggestions"};
inline constexpr PanelText kPatchEffort{"settings.tools.patch_effort", "Patch thinking effort"};
inline constexpr PanelText kSeamEffort{"settings.tools.seam_effort", "Seam thinking effort"};
inline constexpr PanelText kEffortLow{"settings.tools.effort_low", "Low"};
inline constexpr PanelText kEffortMid{"settings.tools.effort_mid", "Mid"};
inline constexpr PanelText kEffortHigh{"settings.tools.effort_high", "High"};
inline constexpr PanelText kOpenPencilTutorial{"settings.tools.open_pencil_tutorial", "Open Pencil Tutorial"};
inline constexpr PanelText kExperimentalFeatures{"settings.tools.experimental_features", "Experimental Features"};
inline constexpr PanelText kPredictAhead{"settings.tools.predict_ahead", "Predict ahead"};
inline constexpr PanelText kPredictAheadLine{"settings.tools.predict_ahead_line",
                                             "Offers suggestions without waiting for guides, using context"};
inline constexpr PanelText kComplexPatches{"settings.tools.complex_patches", "Generate complex patches"};
// The explanation is one English sentence and a half cut into two fixed lines, each with its own
// key. The first line ends in the middle of a sentence, so the two only make sense shown together
// and in this order, and a translation has to split its text over the same two keys.
inline constexpr PanelText kComplexPatchesLine1{"settings.tools.complex_patches_line_1",
                                                "Uses more info to solve more complex topology"};
inline constexpr PanelText kComplexPatchesLine2{"settings.tools.complex_patches_line_2",
                                                "scenarios. Much more resource intensive."};
inline constexpr PanelText kUvPacker{"settings.tools.uv_packer", "UV Packer"};
inline constexpr PanelText kUvPackerBackend{"settings.tools.uv_packer_backend", "UV Packer Backend"};
inline constexpr PanelText kBackendAutomatic{"settings.tools.backend_automatic", "Automatic"};
inline constexpr PanelText kBackendCpu{"settings.tools.backend_prefer_cpu", "Prefer CPU"};
inline constexpr PanelText kBackendGpu{"settings.tools.backend_prefer_gpu", "Prefer GPU"};
// Split like the complex patches text: this line stops after "software" and the next goes on with
// "rasteriser", so changing the wording of one means checking the other.
inline constexpr PanelText kBackendLine1{"settings.tools.backend_automatic_line_1",
                                         "Automatic: the CPU packer on a software"};
inline constexpr PanelText kBackendLine2{"settings.tools.backend_automatic_line_2", "rasteriser, else the GPU packer."};

inline constexpr PanelText kKeymapTitle{"settings.keymap.view_name", "Keymap"};

// The same words as the start of the main layout's help button, "View Navigation : <hint>"; the
// hint comes from the activate text of a PresetSummary.
inline constexpr PanelText kHelpTitle{"navigation_help.title", "View Navigation"};
inline constexpr PanelText kHelpNavigationSettings{"navigation_help.navigation_settings", "Open Navigation Settings"};
inline constexpr PanelText kHelpShowKeymap{"navigation_help.show_keymap", "Show Keymap"};
inline constexpr PanelText kHelpHide{"navigation_help.hide", "Hide Navigation Help"};

// How to navigate with one preset: the three summary lines (rotate, pan,
// zoom) and the hint of the main layout's help button.
struct PresetSummary {
    // The rotate, pan and zoom texts are whole lines that already name their action, such as
    // "Rotate: Spacebar", so a view can show them without adding a label.
    PanelText rotate;
    PanelText pan;
    PanelText zoom;
    // Only the input, without an action: with the default preset the help button reads "View
    // Navigation : Spacebar".
    PanelText activate;
};

// The position in this table is the numeric value of the preset: 0 is Default, 1 is Maya, 2 is
// Blender. Reordering the entries would show one preset's instructions for another without any
// compile error. The array's length is deduced from the list, which is why every entry spells out
// PresetSummary, and preset_summary follows that length by itself. The last entry doubles as the
// fallback for unknown values, so an entry added at the end takes over that part from Blender.
inline constexpr std::array kPresetSummaries{
    PresetSummary{{"settings.navigation.keymap_preset_default_summary_rotate", "Rotate: Spacebar"},
                  {"settings.navigation.keymap_preset_default_summary_pan", "Pan: Spacebar + Shift"},
                  {"settings.navigation.keymap_preset_default_summary_zoom", "Zoom: Spacebar + Ctrl"},
                  {"settings.navigation.keymap_preset_default_summary_activate", "Spacebar"}},
    PresetSummary{{"settings.navigation.keymap_preset_maya_summary_rotate", "Rotate: Alt + Left Click"},
                  {"settings.navigation.keymap_preset_maya_summary_pan", "Pan: Alt + Middle Click"},
                  {"settings.navigation.keymap_preset_maya_summary_zoom", "Zoom: Alt + Right Click"},
                  {"settings.navigation.keymap_preset_maya_summary_activate", "Alt"}},
    PresetSummary{{"settings.navigation.keymap_preset_blender_summary_rotate", "Rotate: Middle Click"},
                  {"settings.navigation.keymap_preset_blender_summary_pan", "Pan: Middle Click + Shift"},
                  {"settings.navigation.keymap_preset_blender_summary_zoom", "Zoom: Middle Click + Ctrl"},
                  {"settings.navigation.keymap_preset_blender_summary_activate", "Middle Click"}},
};

// The summary of `preset`; any value past Maya reads as Blender.
inline const PresetSummary& preset_summary(settings::KeymapPreset preset) {
    // The cast to an unsigned type means that a negative value would become a very large index and
    // be caught by the same upper bound check as one that is too big.
    const auto index = static_cast<std::size_t>(preset);
    // An index of 1 gives the Maya entry; an index of 7 is not below the size 3, so it becomes 3 -
    // 1 = 2, the Blender entry. The reference points into a constant with static lifetime, so
    // callers may keep it.
    return kPresetSummaries[index < kPresetSummaries.size() ? index : kPresetSummaries.size() - 1];
}

}  // namespace tv::panels::settings_texts
