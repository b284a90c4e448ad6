// The import modal layer over a queued file, with the notification cards
// above it, laid out by the panel device with the program's text drawer and
// drawn by the toolkit renderer, in the dark and the light theme, in a
// 1280x720 window (a size the program runs at).

#include <gtest/gtest.h>

#include "panels/import_modal.h"
#include "panels/notification_list.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"

namespace tv::panels::import_ui_render_test {
namespace {

// The same size serves both halves of a picture: Scene casts it to int for the device's layout,
// and render hands it unchanged to the frame that gets drawn. A change here also changes the size
// of the pictures compared with the references.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// Only the sizes are filled in: 48,213 positions and 96,004 faces of three corners, with no corner
// indices. That gives the modal large counts without real geometry. A second, empty mesh stands
// beside the first.
formatio::PendingImport scanned_file() {
    formatio::MeshArrays mesh;
    mesh.positions.resize(48'213);
    mesh.face_sizes.assign(96'004, 3);
    formatio::PendingImport pending{"dragon_scan.obj", {}, formatio::ImportOptions::defaults()};
    pending.meshes.push_back(std::move(mesh));
    pending.meshes.emplace_back();
    pending.options.as_edit_mesh.value = true;
    return pending;
}

void add_notifications(base::Notifications& store) {
    store.add_info("Document saved successfully");
    base::Notification failure;
    failure.text = "Could not import 'broken.fbx'";
    failure.detail = "Unexpected end of file";
    failure.kind = base::NotificationKind::Failure;
    failure.actions.push_back({.label = "Show Log", .effects = std::make_shared<const toolkit::Effects>()});
    store.add(std::move(failure));
}

// text has to stay declared before device: the device's options take a pointer to text.drawer, and
// destruction in reverse order keeps the drawer alive until the device is gone.
struct Scene {
    testing::ProgramText text;
    testing::PanelDevice device;

    explicit Scene(bool dark)
        : device({.width = static_cast<int>(kWidth),
                  .height = static_cast<int>(kHeight),
                  .dark = dark,
                  .measurer = &text.drawer}) {
        (**device.state().pending_imports->write()).push_back(scanned_file());
        add_notifications(device.state().notifications);
        // The modal is opened before the notifications, which puts the cards on top of it. The
        // queue and the store are filled by then, so both layers have their content when they are
        // built.
        device.open_layer(import_modal_layer());
        device.open_elements("notifications", [](appstate::AppState& state) {
            toolkit::Element list = notification_list_element(state.notifications);
            list.align[0] = 2;
            list.min_size = toolkit::Size{300 * toolkit::kPixel, 0};
            std::vector<toolkit::Element> out;
            out.push_back(std::move(list));
            return out;
        });
        device.wait(2.0);
    }
};

// Builds a fresh Scene for each picture, so nothing carries over from one theme to the other.
test_support::Image render(bool dark) {
    Scene scene(dark);
    return scene.text.frame(scene.device.app(), kWidth, kHeight);
}

TEST(ImportUiRender, TheImportModalAndNotificationCardsInTheDarkThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render(true), TV_PANEL_REFERENCES "/import_ui_dark.png");
}

TEST(ImportUiRender, TheImportModalAndNotificationCardsInTheLightThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render(false), TV_PANEL_REFERENCES "/import_ui_light.png");
}

}  // namespace
}  // namespace tv::panels::import_ui_render_test
