#pragma once

// The EditMesh inspector in a layer of its own over the program's document
// route, with one active object (a 2 x 2 grid with cage offsets) and,
// when asked, a texture set assigned to it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "appstate/messages.h"
#include "document/stage.h"
#include "panels/document_route.h"
#include "panels/inspectors/internal/inspectors.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/main_layout.h"
#include "panels/support/panel_device.h"
#include "support/mesh_builders.h"

namespace tv::panels::edit_mesh_test {

using testing::ElementInfo;
using testing::PanelDevice;

struct InspectorScreen {
    PanelDevice device;

    // `in_frame`: in the frame the main window gives the open inspector
    // (its real size, the content scrolling within it); else the content
    // alone, as tall as it is.
    explicit InspectorScreen(testing::DeviceOptions options = {.width = 800, .height = 2400}, bool in_frame = false)
        : device(testing::with_document_route(std::move(options))) {
        device.open_elements("EditMesh Inspector", [in_frame](appstate::AppState& app) {
            std::vector<toolkit::Element> out;
            if (in_frame) out.push_back(*inspector_panel_of(app, kInspectorEditMesh));
            else out.push_back(edit_mesh_inspector(app));
            return out;
        });
    }

    // One object, with a texture set when asked, shown in `stage`.
    InspectorScreen(bool with_texture_set, document::Stage stage) : InspectorScreen() {
        add_object(with_texture_set);
        show(stage);
    }

    appstate::AppState& state() { return device.state(); }
    document::Object& object() { return state().model.objects.at(0); }
    document::TextureSet& texture_set() { return state().model.texture_sets.at(0); }

    // One active object; with a texture set assigned when asked.
    void add_object(bool with_texture_set) {
        document::Object object;
        object.editmesh.source_mesh = test_support::grid(2, 2);
        if (with_texture_set) {
            state().model.texture_sets.emplace_back();
            object.texture_set_index = state().model.texture_sets.size() - 1;
        }
        state().model.objects.push_back(std::move(object));
        state().model.active_object = state().model.objects.size() - 1;
        state().update_object_meshes();
        device.rebuild();
    }

    // Both viewports show `byte`, the active one being the first.
    void show_stage_byte(std::uint8_t byte) {
        for (auto& viewport : state().viewports) viewport.stage = byte;
        state().active_viewport = 0;
        device.rebuild();
    }
    void show(document::Stage stage) { show_stage_byte(document::stage_byte(stage)); }

    void set_axes(bool x, bool y, bool z) {
        object().editmesh.symmetry.axis_enabled = {x, y, z};
        device.rebuild();
    }

    std::vector<const actions::DocumentMessage*> document_messages() {
        return device.posted_of<actions::DocumentMessage>();
    }
    template <class Alternative>
    std::vector<Alternative> posted() {
        std::vector<Alternative> out;
        for (const auto* m : document_messages()) {
            if (const auto* a = std::get_if<Alternative>(&m->payload)) out.push_back(*a);
        }
        return out;
    }

    // A press and a release on the first element under `within` (empty:
    // anywhere, top layer last) that shows `text`.
    void click_text(std::string_view within, std::string_view text) {
        for (const ElementInfo& e : within.empty() ? device.elements() : device.subtree(within)) {
            if (e.text != text) continue;
            const float x = static_cast<float>(e.x()) + static_cast<float>(e.w()) / 2.0f;
            const float y = static_cast<float>(e.y()) + static_cast<float>(e.h()) / 2.0f;
            device.pointer(toolkit::PointerPhase::Down, x, y);
            device.pointer(toolkit::PointerPhase::Up, x, y);
            device.frame();
            return;
        }
        ADD_FAILURE() << "nothing under " << within << " shows " << text << "\n" << device.dump();
    }

    std::size_t undo_steps() const { return device_state().history.undo_steps().size(); }
    std::string last_step() const {
        const auto& steps = device_state().history.undo_steps();
        return steps.empty() ? std::string() : steps.back()->description();
    }
    void undo() {
        device.handle_message(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Undo));
        device.rebuild();
        device.frame();
    }

private:
    const appstate::AppState& device_state() const { return const_cast<PanelDevice&>(device).state(); }
};

}  // namespace tv::panels::edit_mesh_test
