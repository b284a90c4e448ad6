// The main control panel of each stage, drawn by the toolkit renderer with
// the program's text drawer, in the dark and the light theme: the
// retopology stage's suggestions (spinner and guide count), the unwrap
// stage's Island Edit block, the pack stage's Island Edit block with every
// action, and the bake stage's task form while a bake runs; each in the main
// layout of a laptop's 1366 x 768 window, where the panel takes its place.

#include <gtest/gtest.h>

#include <string>

#include "appstate/silent_inference_channel.h"
#include "control_screen.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"

namespace tv::panels::control {
namespace control_panel_render_test {

using document::Stage;

constexpr std::uint32_t kWidth = 1366;
constexpr std::uint32_t kHeight = 768;

struct RenderedScreen {
    panels::testing::ProgramText text;
    testing::ControlScreen screen;

    explicit RenderedScreen(bool dark)
        : screen(testing::Placement::MainLayout, {.width = static_cast<int>(kWidth),
                                                  .height = static_cast<int>(kHeight),
                                                  .dark = dark,
                                                  .measurer = &text.drawer}) {}
};

void set_up_stage(testing::ControlScreen& screen, Stage stage) {
    switch (stage) {
        case Stage::Retopology: {
            screen.add_object();
            document::Guide guide;
            guide.points = {{{0, 0, 0}}, {{1, 0, 0}}};
            screen.state().model.objects[0].inference_guides = {guide, guide};
            appstate::test::SilentInferenceChannel channel;
            appstate::test::send_unanswered_request(screen.state(), channel);
            screen.show(stage, 0);
            break;
        }
        case Stage::Unwrap:
            screen.add_object({1, 0});
            screen.show(stage, 6);
            break;
        case Stage::Pack:
            screen.add_object({1, 1});
            screen.add_texture_set_to_active();
            screen.show(stage, 9);
            break;
        case Stage::Bake:
            screen.add_object();
            screen.show(stage, 0);
            screen.run_held_task();
            break;
    }
}

test_support::Image render(Stage stage, bool dark) {
    RenderedScreen rendered(dark);
    set_up_stage(rendered.screen, stage);
    rendered.screen.device.wait(1.0);
    return rendered.text.frame(rendered.screen.device.app(), kWidth, kHeight);
}

std::string reference(const char* stage, bool dark) {
    return std::string(TV_CONTROL_REFERENCES) + "/control_panel_" + stage + (dark ? "_dark" : "_light") + ".png";
}

TEST(ControlPanelRender, EachStageInBothThemesLooksLikeItsReference) {
    const struct {
        Stage stage;
        const char* name;
    } rows[] = {{Stage::Retopology, "retopo"}, {Stage::Unwrap, "unwrap"}, {Stage::Pack, "pack"}, {Stage::Bake, "bake"}};
    for (const auto& row : rows) {
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(reference(row.name, dark));
            test_support::expect_matches_reference(render(row.stage, dark), reference(row.name, dark));
        }
    }
}

}  // namespace control_panel_render_test
}  // namespace tv::panels::control
