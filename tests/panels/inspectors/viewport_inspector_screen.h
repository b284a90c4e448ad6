#pragma once

// The main layout with one inspector open, over the program's message
// routes, and input aimed at what an inspector row shows: an option by its
// text, the row's slider or switch.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "actions/app_hooks.h"
#include "actions/document_message.h"
#include "appstate/messages.h"
#include "panels/main_window/main_layout.h"
#include "panels/support/panel_device.h"

namespace tv::panels::inspector_testing {

struct InspectorScreen {
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    testing::PanelDevice device;

    explicit InspectorScreen(std::uint8_t inspector, testing::DeviceOptions options = {})
        : device(with_route(options)) {
        device.state().document_side.panels.panel_choice = inspector;
        device.open("Main Layout", std::make_unique<MainLayout>());
    }

    appstate::AppState& state() { return device.state(); }

    void show_stage_byte(std::uint8_t byte) {
        for (auto& viewport : state().viewports) viewport.stage = byte;
        device.rebuild();
        device.frame();
    }

    // The first element of `kind` (or with `text`) under the element `scope`.
    testing::ElementInfo find_in(std::string_view scope, std::string_view kind, std::string_view text = {}) {
        for (const testing::ElementInfo& e : device.subtree(scope)) {
            if ((kind.empty() || e.kind == kind) && (text.empty() || e.text == text)) return e;
        }
        ADD_FAILURE() << "nothing of kind '" << kind << "' with text '" << text << "' under " << scope << "\n"
                      << device.dump();
        return {};
    }

    void tap_at(const testing::ElementInfo& e) {
        const float x = static_cast<float>(e.rect.x + e.rect.w / 2) / toolkit::kPixel;
        const float y = static_cast<float>(e.rect.y + e.rect.h / 2) / toolkit::kPixel;
        device.pointer(toolkit::PointerPhase::Down, x, y);
        device.frame();
        device.pointer(toolkit::PointerPhase::Up, x, y);
        device.frame();
    }

    // Taps the option showing `text` in the row `row`.
    void choose(std::string_view row, std::string_view text) { tap_at(find_in(row, "Label", text)); }

    // Presses the row's slider at its centre and drags it `dx` px.
    void drag_slider(std::string_view row, float dx) {
        const testing::ElementInfo slider = find_in(row, "ValueSlider");
        const float x = static_cast<float>(slider.rect.x + slider.rect.w / 2) / toolkit::kPixel;
        const float y = static_cast<float>(slider.rect.y + slider.rect.h / 2) / toolkit::kPixel;
        device.pointer(toolkit::PointerPhase::Down, x, y);
        for (int i = 1; i <= 4; ++i) {
            device.frame();
            device.pointer(toolkit::PointerPhase::MovePressed, x + dx * static_cast<float>(i) / 4, y);
        }
        device.frame();
        device.pointer(toolkit::PointerPhase::Up, x + dx, y);
        device.frame();
    }

    std::vector<const appstate::PropertyChange*> property_changes() {
        return device.posted_of<appstate::PropertyChange>();
    }
    std::vector<const actions::DocumentMessage*> document_messages() {
        return device.posted_of<actions::DocumentMessage>();
    }

private:
    testing::DeviceOptions with_route(testing::DeviceOptions options) {
        options.route = [this](appstate::AppState& state, toolkit::MessagePtr& message) {
            return actions::handle_document_side_message(state, *message, &task_context);
        };
        return options;
    }
};

}  // namespace tv::panels::inspector_testing
