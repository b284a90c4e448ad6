/*
 * Assembles the program handler round a prepared state and turns simple test calls into platform
 * events. Time comes from now_, which frames moves by 16 ms before each update, so runs do not
 * depend on the real clock. The input methods hand their event to the handler first and then run a
 * frame, so its effects can be read on return. With send, or with the frame switched off, the test
 * must call frames itself.
 */
#include "program_window.h"

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/mesh_builders.h"

namespace tv::panels::background::test {

ProgramWindow::ProgramWindow() {
    std::unique_ptr<ViewportAppState> made = ViewportAppState::create({});
    // This pointer does not own the state. It is taken before the state is handed to the handler
    // below, and is how the tests reach it afterwards.
    state_ = made.get();
    document::Object& object = state_->model.objects.emplace_back();
    editmesh::Mesh mesh = test_support::grid(3, 2);
    // Shifts x and y by half of the 3 by 2 extent and puts every vertex at one depth: (3, 2)
    // becomes (1.5, 1) at z 0.35.
    for (auto& p : mesh.vdata.positions) p = {p.x - 1.5f, p.y - 1.0f, 0.35f};
    object.editmesh.source_mesh = std::move(mesh);
    state_->model.active_object = 0;
    state_->update_object_meshes();
    // The function refers to a local variable, so it must run before the constructor returns. It
    // can hand the state over once; a second call would give null.
    app_ = shell::make_main_app({.make_state = [&made]() -> std::unique_ptr<appstate::AppState> {
                                     return std::move(made);
                                 },
                                 .routes = shell::program_routes(),
                                 .layers = shell::program_layers(),
                                 .clock = [this] { return now_; }});
    app_->set_display_scale(kWindowWidth * 256, kWindowHeight * 256, 1.0f);
    // A new window has already been through three updates when a test gets it, and its clock
    // stands at about 100.048.
    frames(3);
}

void ProgramWindow::set_pointer_inertia(bool on) {
    auto settings = state_->settings.settings().try_borrow_mut();
    // A failed assertion leaves this method but not the calling test, which goes on with the
    // setting unchanged.
    ASSERT_TRUE(settings);
    (**settings).camera_control.pointer_inertia.value = on;
}

void ProgramWindow::frames(int count) {
    for (int i = 0; i < count; ++i) {
        now_ += 0.016;
        app_->update_frame(services_);
    }
}

void ProgramWindow::send(const shell::PlatformEvent& event) { app_->handle_input(event, services_); }

void ProgramWindow::key(std::uint32_t code, bool released) {
    app_->handle_input(shell::ButtonInput{code, 1, static_cast<std::uint8_t>(released ? 1 : 0)}, services_);
    frames(1);
}

void ProgramWindow::pointer(shell::PointerPhase phase, float x, float y, bool frame) {
    // A press or release sends the button event before the position, and both reach the handler
    // before the frame runs. Other phases send the position alone.
    if (phase == shell::PointerPhase::Down || phase == shell::PointerPhase::Up) {
        const auto released = static_cast<std::uint8_t>(phase == shell::PointerPhase::Up ? 1 : 0);
        app_->handle_input(shell::ButtonInput{0, 0, released}, services_);
    }
    app_->handle_input(shell::PointerInput{.x = x, .y = y, .id = 0, .phase = phase}, services_);
    if (frame) frames(1);
}

void ProgramWindow::touch(std::uint8_t finger, shell::PointerPhase phase, float x, float y) {
    // Unlike the mouse path, a touch sends no button event, and the finger number serves as the
    // pointer id.
    app_->handle_input(
        shell::PointerInput{.x = x, .y = y, .id = finger, .phase = phase, .device = shell::PointerDevice::Touch},
        services_);
    frames(1);
}

void ProgramWindow::wheel(float dy, bool frame) {
    // The pointer is fixed at the middle of the 320 x 200 window.
    app_->handle_input(shell::WheelInput{.delta_x = 0, .delta_y = dy, .pointer_x = 160, .pointer_y = 100},
                       services_);
    if (frame) frames(1);
}

const document::Camera& ProgramWindow::camera() const {
    return state_->model.viewport_layout.shared_camera.camera_scene_shared.camera;
}

}  // namespace tv::panels::background::test
