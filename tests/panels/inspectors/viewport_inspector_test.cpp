// The Viewport inspector in the main layout: which sections each stage
// shows, the distribution rows, and every display row posting the change
// of its own setting, which the application then stores.

#include <functional>
#include <optional>

#include "panels/main_window/internal/stage_tabs.h"
#include "viewport_inspector_screen.h"

namespace tv::panels {
namespace viewport_inspector_test {

using document::ViewportSettings;
using inspector_testing::InspectorScreen;

// Stage bytes for show_stage_byte, which writes the byte into every viewport. The tables below
// give the unwrap stage's bytes as plain numbers: 0 for the 3D scene, 1 for the UV view.
constexpr std::uint8_t kRetopoByte = 2;
constexpr std::uint8_t kBakeByte = 4;

// The rows run in order on a single screen, so each row also checks that the sections left by the
// stage before it disappear when the stage changes.
TEST(ViewportInspector, EachStageShowsItsSectionsAndContentChoices) {
    const struct {
        const char* name;
        std::optional<std::uint8_t> stage_byte;  // none: no active viewport
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
        const char* content_choices;
    } rows[] = {
        {"retopology",
         kRetopoByte,
         {"EditMesh Shading", "Target Shading", "Opacity", "Wire Thickness", "Surface Contrast", "Show Vertex Colors"},
         {"UV Pattern", "Display Mode"},
         "Editor|Preview"},
        {"unwrap, the 3D scene",
         0,
         {"UV Pattern", "Grid Color", "Orientation Triangles", "EditMesh Shading", "Lighting"},
         {"Target Shading", "Opacity"},
         "3D Scene|2D UVs"},
        {"unwrap, the UV view", 1, {"UV Pattern"}, {"EditMesh Shading", "Target Shading"}, "3D Scene|2D UVs"},
        {"the UV view's other byte", 3, {"UV Pattern"}, {"EditMesh Shading", "Target Shading"}, "Editor|Preview"},
        {"bake",
         kBakeByte,
         {"EditMesh Shading", "Display Mode", "Wire Opacity", "Target Shading", "Target Display", "Surface Contrast"},
         {"UV Pattern", "Opacity", "Show Vertex Colors"},
         "Editor|Preview"},
        {"no active viewport reads as retopology",
         std::nullopt,
         {"EditMesh Shading", "Opacity", "Target Shading"},
         {"UV Pattern", "Display Mode"},
         "Editor|Preview"},
    };
    InspectorScreen screen(kInspectorViewport);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Index 0 makes the first viewport active and 2 stands for none. It has to be set before
        // show_stage_byte, which rebuilds the panels from the state.
        screen.state().active_viewport = row.stage_byte ? 0 : 2;
        // Without an active viewport the viewports still get the bake byte. If the inspector read
        // one of them anyway, "Display Mode" would appear and the row, which expects it hidden,
        // would fail; a retopology byte here could not tell the two cases apart.
        screen.show_stage_byte(row.stage_byte.value_or(kBakeByte));
        // Sections and rows span the inspector (380 px less its padding).
        for (const char* id : row.shown) EXPECT_GE(screen.device.get(id).w(), 340) << id;
        for (const char* id : row.hidden) EXPECT_FALSE(screen.device.has(id)) << id;
        // The texts under the element come joined by "|", title first, so this one comparison
        // checks the options, their order and that there are no others.
        EXPECT_EQ(screen.device.texts("Viewport Content"), std::string("Viewport Content|") + row.content_choices);
    }
}

// The steps build on each other: Split brings the swap button and removes the content choices, and
// Single reverses that. Each step checks the posted message and then its effect on the state or on
// the controls shown, since the screen's route handles messages as they are posted.
TEST(ViewportInspector, DistributionChoicesPostTheirLayoutAndSplitOffersTheSwap) {
    InspectorScreen screen(kInspectorViewport);
    screen.show_stage_byte(kBakeByte);
    // Held by reference, so the checks after each tap read what the message stored in the model
    // rather than the values from before it.
    const auto& bake_group =
        screen.state().model.viewport_layout.distributions[document::group_index(document::StageGroup::Bake)];

    screen.choose("Distribution", "Split");
    auto posted = screen.document_messages();
    ASSERT_EQ(posted.size(), 1u);
    // Asserted before std::get, which throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<actions::SetStageLayout>(posted[0]->payload));
    EXPECT_EQ(std::get<actions::SetStageLayout>(posted[0]->payload).value, 1);
    EXPECT_EQ(bake_group.layout, document::ViewportDistributionLayout::HorizontalSplit);
    EXPECT_FALSE(screen.device.has("Viewport Content"));

    // The posted messages pile up until they are cleared. Without this the next count would be 2,
    // the layout change and the swap, instead of 1.
    screen.device.clear_posted();
    screen.device.tap("Swap Viewports");
    posted = screen.document_messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<actions::ToggleStageSwap>(posted[0]->payload));
    // The swap is a flag of the panels' state, not a part of the bake group's distribution.
    EXPECT_TRUE(screen.state().document_side.panels.stage_swap);

    screen.device.clear_posted();
    screen.choose("Distribution", "Single");
    posted = screen.document_messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(std::get<actions::SetStageLayout>(posted[0]->payload).value, 0);
    EXPECT_FALSE(screen.device.has("Swap Viewports"));

    screen.device.clear_posted();
    // Possible only after the return to Single: in the split layout the "Viewport Content" row is
    // absent and choose would find no label to tap.
    screen.choose("Viewport Content", "Preview");
    posted = screen.document_messages();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<actions::SetStageContent>(posted[0]->payload));
    EXPECT_EQ(std::get<actions::SetStageContent>(posted[0]->payload).value, 1);
    EXPECT_EQ(bake_group.content, document::ViewportDistributionContent::Preview);
}

// How a test works a row's control.
enum class Gesture { Choose, SliderRight, SliderLeft, Toggle };

// A row passes only if its control posts changes for the setting named by `id` and the value then
// read by `stored` equals `expected`. The slider rows expect the end of the range, so "Wire
// Thickness" dragged left gives 1 and dragged right gives 10.
TEST(ViewportInspector, EachDisplayRowPostsAChangeOfItsOwnSettingWithinItsLimits) {
    using Field = std::function<double(const ViewportSettings&)>;
    using Id = std::function<std::uint64_t(const ViewportSettings&)>;
    const struct {
        std::uint8_t stage_byte;
        const char* row;
        Gesture gesture;
        const char* option;  // for Choose
        // A function and not a number, because the id is asked of the property inside the settings
        // of the row's own screen, which does not exist yet when the table is built.
        Id id;
        // Widened to double so that floats, switches and enum values fit one table; a switch reads
        // as 0.0 or 1.0.
        Field stored;
        double expected;
    } rows[] = {
        {kRetopoByte, "Opacity", Gesture::SliderRight, "", [](auto& s) { return s.rt_editmesh_geometry_opacity.id(); },
         [](auto& s) { return static_cast<double>(s.rt_editmesh_geometry_opacity.value); }, 1.0},
        {kRetopoByte, "Wire Thickness", Gesture::SliderLeft, "",
         [](auto& s) { return s.rt_editmesh_wire_thickness.id(); },
         [](auto& s) { return static_cast<double>(s.rt_editmesh_wire_thickness.value); }, 1.0},
        {kRetopoByte, "Wire Thickness", Gesture::SliderRight, "",
         [](auto& s) { return s.rt_editmesh_wire_thickness.id(); },
         [](auto& s) { return static_cast<double>(s.rt_editmesh_wire_thickness.value); }, 10.0},
        {kRetopoByte, "Surface Contrast", Gesture::SliderRight, "",
         [](auto& s) { return s.target_surface_contrast.id(); },
         [](auto& s) { return static_cast<double>(s.target_surface_contrast.value); }, 1.0},
        {kRetopoByte, "Show Vertex Colors", Gesture::Toggle, "",
         [](auto& s) { return s.rt_target_show_vertex_colors.id(); },
         [](auto& s) { return static_cast<double>(s.rt_target_show_vertex_colors.value); }, 1.0},
        {0, "Grid Color", Gesture::Choose, "UV Coords", [](auto& s) { return s.uv_island_id_color_pattern.id(); },
         [](auto& s) { return static_cast<double>(s.uv_island_id_color_pattern.value); },
         static_cast<double>(document::UV3DColorPattern::UVCoordinates)},
        {0, "Orientation Triangles", Gesture::Toggle, "",
         [](auto& s) { return s.uv_island_orientation_triangles.id(); },
         [](auto& s) { return static_cast<double>(s.uv_island_orientation_triangles.value); }, 0.0},
        {0, "Lighting", Gesture::SliderLeft, "", [](auto& s) { return s.uv3d_editmesh_lighting.id(); },
         [](auto& s) { return static_cast<double>(s.uv3d_editmesh_lighting.value); }, 0.0},
        {kBakeByte, "Display Mode", Gesture::Choose, "Tangent Normal", [](auto& s) { return s.bake_display_mode.id(); },
         [](auto& s) { return static_cast<double>(s.bake_display_mode.value); },
         static_cast<double>(document::BakeDisplayMode::TangentNormal)},
        {kBakeByte, "Wire Opacity", Gesture::SliderLeft, "", [](auto& s) { return s.bake_wireframe_opacity.id(); },
         [](auto& s) { return static_cast<double>(s.bake_wireframe_opacity.value); }, 0.0},
        {kBakeByte, "Target Display", Gesture::Choose, "World Normal",
         [](auto& s) { return s.bake_mesh_target_display_mode.id(); },
         [](auto& s) { return static_cast<double>(s.bake_mesh_target_display_mode.value); },
         static_cast<double>(document::MeshTargetDisplayMode::WorldNormal)},
        // The bake stage's contrast is the retopology stage's setting.
        {kBakeByte, "Surface Contrast", Gesture::SliderLeft, "", [](auto& s) { return s.target_surface_contrast.id(); },
         [](auto& s) { return static_cast<double>(s.target_surface_contrast.value); }, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.row) + " " + row.option);
        // A new screen for each row keeps the settings at their initial values. The toggle rows
        // depend on it, as their expected value is the opposite of the initial one, and so does
        // the list of changes, which must hold this row's only.
        InspectorScreen screen(kInspectorViewport);
        screen.show_stage_byte(row.stage_byte);
        // A reference into the live model: it gives the ids to compare with and, after the
        // gesture, the stored value.
        const ViewportSettings& settings = screen.state().model.viewport_layout.settings;
        switch (row.gesture) {
            case Gesture::Choose: screen.choose(row.row, row.option); break;
            // The drag starts at the slider's centre and covers 400 px in four moves of 100 px.
            // That is more than the inspector's whole width of 380 px, so it passes the end of the
            // slider and the value has to stop at its limit.
            case Gesture::SliderRight: screen.drag_slider(row.row, 400); break;
            case Gesture::SliderLeft: screen.drag_slider(row.row, -400); break;
            // The tap goes to the switch within the row, not to the row's centre.
            case Gesture::Toggle: screen.tap_at(screen.find_in(row.row, "Switch")); break;
        }
        // The number of changes is left open, since a drag may post one for each move. Every one
        // of them must carry the row's id, so a control that also changed another setting would
        // fail.
        const auto changes = screen.property_changes();
        ASSERT_FALSE(changes.empty());
        for (const appstate::PropertyChange* change : changes) EXPECT_EQ(change->id, row.id(settings));
        // Only the last change has its phase checked; earlier ones from the same drag may differ.
        EXPECT_EQ(changes.back()->phase, 2);
        // The application stores only a value of the setting's own type.
        EXPECT_EQ(row.stored(settings), row.expected);
    }
}

}  // namespace viewport_inspector_test
}  // namespace tv::panels
