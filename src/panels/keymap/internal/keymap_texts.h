#pragma once

// The texts of the keymap page, its editor and the key picker, and the one
// way they are looked up: the catalog in the UI language, the English text
// where there is no translation.

#include <string>
#include <string_view>

#include "panels/panel_texts.h"
#include "toolkit/widget.h"

namespace tv::panels::keymap_texts {

inline constexpr PanelText kCategoryKeyboard{"settings.keymap.editor.category.keyboard", "Keyboard"};
inline constexpr PanelText kCategoryButton{"settings.keymap.editor.category.button", "Button"};
inline constexpr PanelText kCtrl{"settings.keymap.keyboard.ctrl", "Ctrl"};
inline constexpr PanelText kShift{"settings.keymap.keyboard.shift", "Shift"};
inline constexpr PanelText kAlt{"settings.keymap.keyboard.alt", "Alt"};
inline constexpr PanelText kUnknownKey{"settings.keymap.keyboard.unknown", "Unknown"};
inline constexpr PanelText kKey{"settings.keymap.editor.key", "Key"};
inline constexpr PanelText kPickKey{"settings.keymap.editor.pick_key", "Press or select a key…"};
inline constexpr PanelText kDevice{"settings.keymap.editor.device.label", "Device"};
inline constexpr PanelText kDeviceMouse{"settings.keymap.editor.device.mouse", "Mouse"};
inline constexpr PanelText kDeviceKeyboard{"settings.keymap.editor.device.keyboard", "Keyboard"};
inline constexpr PanelText kMouseButton{"settings.keymap.editor.mouse_button", "Button"};
inline constexpr PanelText kLeftClick{"settings.keymap.mouse.left_click", "Left Click"};
inline constexpr PanelText kMiddleClick{"settings.keymap.mouse.middle_click", "Middle Click"};
inline constexpr PanelText kRightClick{"settings.keymap.mouse.right_click", "Right Click"};
inline constexpr PanelText kScrollUp{"settings.keymap.mouse.scroll_up", "Scroll Up"};
inline constexpr PanelText kScrollDown{"settings.keymap.mouse.scroll_down", "Scroll Down"};
inline constexpr PanelText kOtherMouseButton{"settings.keymap.mouse.unknown", "Mouse Button"};
inline constexpr PanelText kNotBound{"settings.keymap.not_bound", "Not bound"};
inline constexpr PanelText kApply{"settings.keymap.editor.apply", "Apply"};
inline constexpr PanelText kUnbind{"settings.keymap.editor.unbind", "Unbind"};
inline constexpr PanelText kReset{"settings.keymap.editor.reset", "Reset to Default"};

// `text` in the UI language of the state behind `ctx`.
std::string text(const toolkit::UpdateContext& ctx, PanelText text);

}  // namespace tv::panels::keymap_texts
