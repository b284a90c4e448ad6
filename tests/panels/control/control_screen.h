#pragma once

// A panel device showing the main control panel (alone, or inside the main
// layout where the program places it) over the program's document routes,
// with a task service of its own and a scene the tests shape: objects with
// a two-island quad strip, texture sets, stages and tools.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "actions/app_hooks.h"
#include "document/task.h"
#include "panels/control/internal/control_panel.h"
#include "panels/main_window/main_layout.h"
#include "panels/support/panel_device.h"
#include "support/mesh_builders.h"

namespace tv::panels::control::testing {

// Runs until it is released or cancelled.
class HeldTask final : public document::Task {
public:
    explicit HeldTask(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
    bool step(const std::atomic<bool>& cancel) override {
        while (!cancel.load() && !release_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    document::TaskProgress progress() const override { return {"Bake Objects", "Baking normals", 0.25f}; }
    void finish(document::Model&) override {}
    void notifications(std::vector<document::TaskNotice>&) override {}

private:
    std::shared_ptr<std::atomic<bool>> release_;
};

enum class Placement { PanelAlone, MainLayout };

struct ControlScreen {
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    panels::testing::PanelDevice device;
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);

    explicit ControlScreen(Placement placement = Placement::PanelAlone, panels::testing::DeviceOptions options = {})
        : device(with_route(std::move(options))) {
        state().tasks = &tasks;
        if (placement == Placement::MainLayout) {
            device.open("Main Layout", std::make_unique<MainLayout>());
        } else {
            device.open_elements("Control Panel", [](appstate::AppState& app) {
                std::vector<toolkit::Element> out;
                if (auto panel = build_main_control_panel(app)) out.push_back(std::move(*panel));
                return out;
            });
        }
    }
    ~ControlScreen() { release->store(true); }

    appstate::AppState& state() { return device.state(); }

    // One object: a strip of two quads split by a seam into two UV
    // islands, with the given islands selected; active.
    void add_object(std::vector<std::uint8_t> selected_islands = {0, 0}) {
        document::Object object;
        editmesh::Mesh mesh = test_support::grid(2, 1);
        mesh.edata.flags[test_support::edge(mesh, 1, 4)] |= editmesh::kEdgeSeam;
        object.editmesh.source_mesh = std::move(mesh);
        state().model.objects.push_back(std::move(object));
        state().model.active_object = state().model.objects.size() - 1;
        // The first update numbers the islands; the selection comes after.
        state().update_object_meshes();
        state().model.objects.back().editmesh.source_mesh.fdata.islands = std::move(selected_islands);
    }
    void add_texture_set_to_active(document::PackSettings settings = {}) {
        document::TextureSet set;
        set.resolution = {256, 256};
        set.pack_settings = settings;
        state().model.texture_sets.push_back(std::move(set));
        state().model.objects[*state().model.active_object].texture_set_index = state().model.texture_sets.size() - 1;
    }
    // Shows `stage` with `tool` chosen in it.
    void show(document::Stage stage, std::uint8_t tool) {
        for (auto& viewport : state().viewports) viewport.stage = document::stage_byte(stage);
        state().tool_selection.chosen[document::stage_index(stage)] = tool;
        device.rebuild();
    }
    void run_held_task() {
        tasks.run_task(std::make_unique<HeldTask>(release));
        device.rebuild();
    }

private:
    panels::testing::DeviceOptions with_route(panels::testing::DeviceOptions options) {
        options.route = [this](appstate::AppState& app, toolkit::MessagePtr& message) {
            return message && actions::handle_document_side_message(app, *message, &task_context);
        };
        return options;
    }
};

}  // namespace tv::panels::control::testing
