// A mesh file named on the command line or dropped on the window is read
// and shown in the import modal; importing it from there adds it to the
// document. A document file opens instead.

#include <gtest/gtest.h>

#include <fstream>

#include "actions/document_message.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "shell/main_app.h"
#include "support/temp_folder.h"
#include "toolkit/app.h"

namespace tv::shell {
namespace {

// Stands in for the window when a frame is run: queries answer null, empty or false, and commands
// are dropped.
class RouteServices final : public PlatformServices {
public:
    std::shared_ptr<WindowGpuState> window_gpu_state() override { return nullptr; }
    void start_text_input(std::optional<TextInputArea>) override {}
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

class MeshFileRouteTest : public ::testing::Test {
protected:
    // Output printed while the app is built is captured and thrown away. Each capture must be
    // ended before the next begins, since gtest allows only one stdout capture at a time.
    MeshFileRouteTest() {
        ::testing::internal::CaptureStdout();
        app = make_main_app({.make_state = [this] { return appstate::AppState::create({.config_dir = config.path()}); },
                             .routes = program_routes(),
                             .dialogs = std::make_unique<platform::dialogs::ScriptedDialogs>(),
                             .layers = program_layers()});
        ::testing::internal::GetCapturedStdout();
        app->set_display_scale(800 * 256, 600 * 256, 1.0F);
    }

    void frame() {
        ::testing::internal::CaptureStdout();
        app->update_frame(services);
        ::testing::internal::GetCapturedStdout();
    }

    // Walks the element tree of each layer that has a root and compares ids, so true means the
    // modal's element is in a tree, whatever it looks like on screen.
    bool modal_shown() {
        const std::uint64_t wanted = toolkit::element_id("import_mesh_modal");
        bool found = false;
        for (auto& layer : toolkit_app(*app).layers()) {
            if (layer->root) toolkit::visit_preorder(*layer->root, [&](toolkit::Element& e) { found |= e.id == wanted; });
        }
        return found;
    }

    // The text is the same mesh for every name, so only the file name differs between cases. The
    // temporary stream closes at the end of its statement, which puts the whole file on disk
    // before the path is returned.
    std::filesystem::path write_triangle(std::string_view name) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
        return path;
    }

    TempFolder config;
    TempFolder folder;
    RouteServices services;
    // Declared last so that it is destroyed first, while the folders and services are still alive;
    // the make_state callback also reads config through this fixture.
    std::unique_ptr<AppHandler> app;
};

TEST_F(MeshFileRouteTest, AMeshFileOpensTheImportModalAndItsImportAddsTheObject) {
    // The upper-case extension checks that the route does not depend on the case of the name.
    app->handle_platform_result(std::make_shared<const std::string>(write_triangle("triangle.OBJ").string()));
    frame();
    frame();
    ASSERT_TRUE(modal_shown());
    // Showing the modal must not change the document yet.
    EXPECT_TRUE(app_state(*app).model.objects.empty());

    // Confirms through the message queue instead of a click; the frames that follow let the app
    // act on it.
    message_queue(*app).post(std::make_unique<actions::DocumentMessage>(actions::ConfirmImport{}));
    frame();
    frame();
    EXPECT_FALSE(modal_shown());
    // An assertion that stops the test here, because the next line indexes the first object.
    ASSERT_EQ(app_state(*app).model.objects.size(), 1u);
    EXPECT_TRUE(app_state(*app).model.objects[0].target.has_value());
}

TEST_F(MeshFileRouteTest, ADocumentOrAnUnknownFileNeverShowsTheModal) {
    // Both files hold valid mesh text, so the name alone must keep the modal away.
    for (const char* name : {"scene.tv3", "notes.txt"}) {
        SCOPED_TRACE(name);
        app->handle_platform_result(std::make_shared<const std::string>(write_triangle(name).string()));
        frame();
        frame();
        EXPECT_FALSE(modal_shown());
    }
}

}  // namespace
}  // namespace tv::shell
