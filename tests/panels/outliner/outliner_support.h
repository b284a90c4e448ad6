#pragma once

// The scene outliner on a panel device whose messages reach the program's
// document side, with helpers to fill the document and to aim at elements
// by their text (menu entries and dialog choices carry no id).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/dispatcher.h"
#include "appstate/messages.h"
#include "panels/document_route.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/main_layout.h"
#include "panels/outliner/internal/scene_outliner.h"
#include "panels/support/panel_device.h"
#include "support/mesh_builders.h"

namespace tv::panels::outliner_support {

struct OutlinerScreen {
    testing::PanelDevice device;

    // `in_frame`: in the frame the main window gives the open Scene
    // inspector; else the outliner alone, filling the window.
    explicit OutlinerScreen(testing::DeviceOptions options = testing::with_document_route(), bool in_frame = false)
        : device(std::move(options)) {
        device.open_elements("Scene", [in_frame](appstate::AppState& state) {
            std::vector<toolkit::Element> out;
            if (in_frame) out.push_back(*inspector_panel_of(state, kInspectorScene));
            else out.push_back(outliner::build_scene_outliner(state));
            return out;
        });
    }

    appstate::AppState& state() { return device.state(); }
    document::Model& model() { return device.state().model; }

    document::Object& add_object(std::string name, std::uint32_t vertices = 0) {
        document::Object object;
        object.name = std::move(name);
        object.editmesh.source_mesh = test_support::vertices_only(vertices);
        model().objects.push_back(std::move(object));
        device.rebuild();
        return model().objects.back();
    }

    document::TextureSet& add_texture_set(std::string name, std::int32_t width = 1024, std::int32_t height = 1024) {
        document::TextureSet set;
        set.name = std::move(name);
        set.resolution = {width, height};
        model().texture_sets.push_back(std::move(set));
        device.rebuild();
        return model().texture_sets.back();
    }

    // Handled as if it had been queued before the dialog answered.
    void run(actions::DocumentMessage message) {
        const actions::TaskContext tasks{*state().tasks};
        actions::handle_document_message(state(), message, &tasks);
        device.rebuild();
    }
    void undo() {
        device.app().queue().post(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Undo));
        device.frame();
    }

    void show_texture_sets() {
        device.tap("Texture Sets");
        device.frame();
    }

    // The last element showing exactly `text` (the top layer's first).
    std::optional<testing::ElementInfo> find_text(std::string_view text) const {
        std::optional<testing::ElementInfo> found;
        for (const testing::ElementInfo& e : device.elements()) {
            if (e.text == text && (!found || e.layer >= found->layer)) found = e;
        }
        return found;
    }
    bool shows(std::string_view text) const { return find_text(text).has_value(); }

    // A press and a release over the element showing `text`.
    void tap_text(std::string_view text) {
        const std::optional<testing::ElementInfo> e = find_text(text);
        ASSERT_TRUE(e) << "nothing shows \"" << text << "\"\n" << device.dump();
        const float x = static_cast<float>(e->rect.x + e->rect.w / 2) / toolkit::kPixel;
        const float y = static_cast<float>(e->rect.y + e->rect.h / 2) / toolkit::kPixel;
        device.pointer(toolkit::PointerPhase::Down, x, y);
        device.pointer(toolkit::PointerPhase::Up, x, y);
        settle();
    }

    // Opens the contextual menu `menu_id` and picks `entry`.
    void pick(std::string_view menu_id, std::string_view entry) {
        device.tap(menu_id);
        settle();
        tap_text(entry);
    }

    // Long enough for a layer to open or close and the next rebuild.
    void settle() { device.wait(0.3); }

    void type(std::string_view field_id, std::string text) {
        device.tap(field_id);
        device.app().handle_input(toolkit::TextInput{std::move(text), false}, device.now());
        device.frame();
    }

    std::size_t layer_count() { return device.app().layers().size(); }
    bool has_layer(std::string_view name) {
        for (const auto& layer : device.app().layers()) {
            if (layer->desc.name == name) return true;
        }
        return false;
    }

    std::vector<std::string> failures() {
        std::vector<std::string> out;
        for (const auto& n : device.state().notifications.snapshot()) {
            if (n.kind == base::NotificationKind::Failure) out.push_back(n.text);
        }
        return out;
    }
    std::vector<std::string> object_names() {
        std::vector<std::string> out;
        for (const auto& o : model().objects) out.push_back(o.name);
        return out;
    }
};

}  // namespace tv::panels::outliner_support
