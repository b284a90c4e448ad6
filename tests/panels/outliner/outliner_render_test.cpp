// The scene outliner drawn with the program's text drawer in both themes:
// the objects tab (an active object, a hidden one and the warning), the
// texture-set tab, and the new texture set dialog over it.

#include <gtest/gtest.h>

#include "panels/outliner/internal/new_texture_set_dialog.h"
#include "panels/outliner/outliner_support.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"

namespace tv::panels::outliner_render_test {
namespace {

// The open Scene inspector's frame as the main window gives it; the dialog
// in the smallest window the program supports.
constexpr int kWidth = 380;
constexpr int kHeight = 650;
constexpr int kDialogWidth = 900;
constexpr int kDialogHeight = 600;

enum class View { Objects, TextureSets, NewTextureSetDialog };

// The order of the members matters: the device keeps a pointer to `text.drawer` as its measurer,
// and members are destroyed in reverse, so `text` outlives `screen`.
struct Scene {
    testing::ProgramText text;
    std::unique_ptr<outliner_support::OutlinerScreen> screen;

    Scene(bool dark, View view) {
        testing::DeviceOptions options = testing::with_document_route();
        options.width = view == View::NewTextureSetDialog ? kDialogWidth : kWidth;
        options.height = view == View::NewTextureSetDialog ? kDialogHeight : kHeight;
        options.dark = dark;
        options.measurer = &text.drawer;
        screen = std::make_unique<outliner_support::OutlinerScreen>(std::move(options), true);
        // The document is filled while the objects tab is still open, so all three views start
        // from the same content and differ only in the taps that follow.
        fill(*screen);
        if (view != View::Objects) screen->show_texture_sets();
        if (view == View::NewTextureSetDialog) screen->device.tap("New Texture Set");
        // Well over the 0.3 that `settle()` allows for a layer to open, so the picture is not
        // taken halfway through a transition.
        screen->device.wait(1.0);
    }

    static void fill(outliner_support::OutlinerScreen& screen) {
        // `skin` refers into the model's list, so its tiles are added before the next
        // `add_texture_set`, whose `push_back` could move the sets.
        document::TextureSet& skin = screen.add_texture_set("Skin", 2048, 1024);
        // One tile with a color texture and one with an occlusion texture: two baked tiles holding
        // two textures.
        skin.baked_udims.emplace_back().color.emplace();
        skin.baked_udims.emplace_back().occlusion.emplace();
        screen.add_texture_set("Cloth");
        screen.add_object("Body", 12345).texture_set_index = 0;
        // As with `skin`, `head` must not be used once "Tail" has been added.
        document::Object& head = screen.add_object("Head", 842);
        head.visibility_mute = true;
        head.target = target::Target{target::GaussSplat{}};
        screen.add_object("Tail", 96);
        screen.model().active_object = 0;
        // The flags and targets above were set after the helpers' own rebuilds, so visibility is
        // worked out again here and only then are the elements rebuilt.
        screen.model().update_object_meshes(false);
        screen.device.rebuild();
    }
};

// Each call builds a new scene, so no tab, dialog or theme carries over from one picture to the
// next.
test_support::Image render(bool dark, View view) {
    Scene scene(dark, view);
    testing::PanelDevice& device = scene.screen->device;
    return scene.text.frame(device.app(), static_cast<std::uint32_t>(device.width()),
                            static_cast<std::uint32_t>(device.height()));
}

TEST(OutlinerRender, TheObjectsTabLooksLikeTheReferenceInBothThemes) {
    // The path is joined by the compiler from adjacent literals, so `TV_OUTLINER_REFERENCES` has
    // to expand to a string literal.
    test_support::expect_matches_reference(render(true, View::Objects), TV_OUTLINER_REFERENCES "/objects_dark.png");
    test_support::expect_matches_reference(render(false, View::Objects), TV_OUTLINER_REFERENCES "/objects_light.png");
}

TEST(OutlinerRender, TheTextureSetTabLooksLikeTheReferenceInBothThemes) {
    test_support::expect_matches_reference(render(true, View::TextureSets),
                                           TV_OUTLINER_REFERENCES "/texture_sets_dark.png");
    test_support::expect_matches_reference(render(false, View::TextureSets),
                                           TV_OUTLINER_REFERENCES "/texture_sets_light.png");
}

TEST(OutlinerRender, TheNewTextureSetDialogLooksLikeTheReferenceInBothThemes) {
    test_support::expect_matches_reference(render(true, View::NewTextureSetDialog),
                                           TV_OUTLINER_REFERENCES "/new_texture_set_dark.png");
    test_support::expect_matches_reference(render(false, View::NewTextureSetDialog),
                                           TV_OUTLINER_REFERENCES "/new_texture_set_light.png");
}

}  // namespace
}  // namespace tv::panels::outliner_render_test
