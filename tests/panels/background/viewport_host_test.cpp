// The program's layers over an application state holding a mesh: the
// viewport shows it in the window's picture, and pointer and wheel input at
// window coordinates moves the camera, with inertia after a fast release.

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "panels/background/viewport_app_state.h"
#include "platform/gpu/gpu_test_support.h"
#include "shell/main_app.h"
#include "support/mesh_builders.h"
#include "support/png_image.h"
#include "settings/settings.h"
#include "toolkit/app.h"
#include "toolkit/draw/renderer.h"

namespace tv::panels::background {
namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 200;
constexpr std::uint32_t kSpaceKey = 44;

class QuietServices final : public shell::PlatformServices {
public:
    std::shared_ptr<shell::WindowGpuState> window_gpu_state() override { return nullptr; }
    void start_text_input(std::optional<shell::TextInputArea>) override {}
    void stop_text_input() override {}
    bool is_text_input_active() override { return false; }
    void set_cursor(std::uint8_t) override {}
    void set_window_title(std::string_view) override {}
    void unused_service() override {}
    std::optional<std::string> clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string_view) override { return false; }
    bool has_clipboard_text() override { return false; }
    void request_redraw() override {}
    void request_quit() override {}
};

// A 3 × 2 grid of unit quads in front of the start-up camera.
void add_mesh_object(document::Model& model) {
    document::Object& object = model.objects.emplace_back();
    editmesh::Mesh mesh = test_support::grid(3, 2);
    for (auto& p : mesh.vdata.positions) p = {p.x - 1.5f, p.y - 1.0f, 0.35f};
    object.editmesh.source_mesh = std::move(mesh);
    model.active_object = 0;
}

// The program's handler with its own layers and routes, a clock the test
// moves, and a state holding the mesh.
class ProgramWindow {
public:
    ProgramWindow() {
        std::unique_ptr<ViewportAppState> made = ViewportAppState::create({});
        state_ = made.get();
        add_mesh_object(state_->model);
        state_->update_object_meshes();
        app_ = shell::make_main_app({.make_state = [&made]() -> std::unique_ptr<appstate::AppState> {
                                         return std::move(made);
                                     },
                                     .routes = shell::program_routes(),
                                     .layers = shell::program_layers(),
                                     .clock = [this] { return now_; }});
        app_->set_display_scale(kWidth * 256, kHeight * 256, 1.0f);
        frames(3);
    }

    ViewportAppState& state() { return *state_; }

    void set_pointer_inertia(bool on) {
        auto settings = state_->settings.settings().try_borrow_mut();
        ASSERT_TRUE(settings);
        (**settings).camera_control.pointer_inertia.value = on;
    }

    // Frame updates 16 ms apart.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            now_ += 0.016;
            app_->update_frame(services_);
        }
    }
    void wait(double seconds) { now_ += seconds; }

    void key(std::uint32_t code, bool released) {
        app_->handle_input(shell::ButtonInput{code, 1, static_cast<std::uint8_t>(released ? 1 : 0)}, services_);
        frames(1);
    }
    void pointer(shell::PointerPhase phase, float x, float y) {
        if (phase == shell::PointerPhase::Down || phase == shell::PointerPhase::Up) {
            const auto released = static_cast<std::uint8_t>(phase == shell::PointerPhase::Up ? 1 : 0);
            app_->handle_input(shell::ButtonInput{0, 0, released}, services_);
        }
        app_->handle_input(shell::PointerInput{.x = x, .y = y, .id = 0, .phase = phase}, services_);
        frames(1);
    }
    void wheel(float dy) {
        app_->handle_input(shell::WheelInput{.delta_x = 0, .delta_y = dy, .pointer_x = 160, .pointer_y = 100},
                           services_);
        frames(1);
    }

    const document::Camera& camera() const {
        return state_->model.viewport_layout.shared_camera.camera_scene_shared.camera;
    }

    // The window's picture: the toolkit's layers with the viewport
    // composited, as the window's painter draws them.
    test_support::Image render(const gpu::Device& device) {
        const gpu::Texture target =
            device.create_texture({.label = "window",
                                   .size = {kWidth, kHeight, 1},
                                   .format = gpu::TextureFormat::Rgba8Unorm,
                                   .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        const float w = kWidth, h = kHeight;
        const std::array<float, 12> definition = {w, h, 1 / w, 1 / h, w, h, 1 / w, 1 / h, 0, 0, 0, 0};
        const gpu::Buffer viewport = device.create_buffer_init(
            "viewport definition", gpu::BufferUsage::Uniform, std::as_bytes(std::span(definition)));
        state_->set_window_size({w, h});
        toolkit::App& toolkit = shell::toolkit_app(*app_);
        renderer_.draw(device, viewport, target, toolkit.layers(), resources_, *toolkit.theme(), *state_);
        const auto texels = gpu::test_support::read_texels(device, target);
        test_support::Image image{kWidth, kHeight, 4, std::vector<std::uint8_t>(texels.size() * 4)};
        std::memcpy(image.data.data(), texels.data(), image.data.size());
        return image;
    }

private:
    double now_ = 100.0;
    ViewportAppState* state_ = nullptr;
    std::unique_ptr<shell::AppHandler> app_;
    QuietServices services_;
    toolkit::draw::ToolkitResources resources_{1.0f};
    toolkit::draw::ToolkitRenderer renderer_;
};

std::array<std::uint8_t, 3> rgb_at(const test_support::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.data[at], image.data[at + 1], image.data[at + 2]};
}

TEST(ViewportHost, ProgramLayersShowTheMeshInTheViewport) {
    const gpu::Device device = gpu::test_support::headless_device(
        {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex});
    ASSERT_TRUE(device);
    ProgramWindow window;
    const render::ViewportWidgetState* widget = window.state().viewport_widget_state(0);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->rect, (render::LogicalRect{0, 0, static_cast<std::int32_t>(kWidth),
                                                 static_cast<std::int32_t>(kHeight)}));
    EXPECT_EQ(window.state().viewports[0].width, kWidth);

    window.render(device);  // the first frame makes the framebuffer, the second shows it
    const test_support::Image image = window.render(device);
    ASSERT_NE(window.state().gpu(), nullptr);
    EXPECT_TRUE(window.state().gpu()->report.failed_labels.empty());
    // The mesh covers the middle of the window; the corner shows only the
    // viewport's background, which the mesh's pixels differ from.
    EXPECT_NE(rgb_at(image, 160, 100), rgb_at(image, 2, 2));
    test_support::expect_matches_reference(image, TV_BACKGROUND_REFERENCES "/program_viewport.png");
}

TEST(ViewportHost, SpaceDragOrbitsAndAFastReleaseCoasts) {
    struct Case {
        const char* name;
        bool inertia;                 // the pointer inertia setting
        double pause_before_release;  // seconds the pointer rests before it is released
        bool coasts;
    };
    for (const Case& c : {Case{"fast release", true, 0.0, true}, Case{"release after a rest", true, 0.3, false},
                          Case{"inertia switched off", false, 0.0, false}}) {
        SCOPED_TRACE(c.name);
        ProgramWindow window;
        window.set_pointer_inertia(c.inertia);
        const document::Camera start = window.camera();
        window.key(kSpaceKey, false);
        window.pointer(shell::PointerPhase::Down, 160, 100);
        for (float x = 170; x <= 220; x += 10) window.pointer(shell::PointerPhase::Move, x, 100);
        const document::Camera dragged = window.camera();
        EXPECT_NE(dragged.position, start.position) << "the drag orbits";
        EXPECT_TRUE(std::holds_alternative<view::DraggingState>(window.state().camera_controls[0].state));
        window.wait(c.pause_before_release);
        window.pointer(shell::PointerPhase::Up, 220, 100);
        window.key(kSpaceKey, true);
        const document::Camera released = window.camera();
        window.frames(5);
        EXPECT_EQ(window.camera().position != released.position, c.coasts);
        EXPECT_EQ(std::holds_alternative<view::InertiaState>(window.state().camera_controls[0].state), c.coasts);
    }
}

// Without the hold key a drag is the tools' and leaves the camera alone.
TEST(ViewportHost, PlainDragLeavesTheCamera) {
    ProgramWindow window;
    const document::Camera start = window.camera();
    window.pointer(shell::PointerPhase::Down, 160, 100);
    for (float x = 170; x <= 220; x += 10) window.pointer(shell::PointerPhase::Move, x, 100);
    window.pointer(shell::PointerPhase::Up, 220, 100);
    EXPECT_EQ(window.camera().position, start.position);
}

TEST(ViewportHost, WheelZoomsTowardsTheView) {
    ProgramWindow window;
    const document::Camera start = window.camera();
    window.wheel(3.0f);
    const base::Vec3 moved = window.camera().position - start.position;
    EXPECT_GT(base::dot(moved, start.forward), 0.0f) << "a wheel turn away from the user moves the camera in";
    window.wheel(-3.0f);
    window.wheel(-3.0f);
    EXPECT_LT(base::dot(window.camera().position - start.position, start.forward), 0.0f);
}

}  // namespace
}  // namespace tv::panels::background
