#pragma once

// Choosing an option of an option selector on the panel device by the text
// it shows.

#include <gtest/gtest.h>

#include <string_view>

#include "panels/support/panel_device.h"

namespace tv::panels::keymap_tests {

// Clicks the option showing `text` under the element `parent`; fails the
// test when there is none.
inline void click_option(testing::PanelDevice& device, std::string_view parent, std::string_view text) {
    for (const testing::ElementInfo& e : device.subtree(parent)) {
        if (e.text != text) continue;
        const float x = static_cast<float>(e.x()) + static_cast<float>(e.w()) / 2.0F;
        const float y = static_cast<float>(e.y()) + static_cast<float>(e.h()) / 2.0F;
        device.pointer(toolkit::PointerPhase::Down, x, y);
        device.pointer(toolkit::PointerPhase::Up, x, y);
        device.frame();
        return;
    }
    ADD_FAILURE() << "no option " << text << " under " << parent << "\n" << device.dump();
}

}  // namespace tv::panels::keymap_tests
