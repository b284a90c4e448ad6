#include "panels/internal/stats_panel.h"

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "panels/document_route.h"
#include "panels/support/panel_device.h"

namespace tv::panels {
namespace {

// Objects whose kept counts are the given vertices and faces.
document::Model stats_model(std::vector<std::pair<std::uint64_t, std::uint64_t>> counts,
                            std::optional<std::uint64_t> active = 0) {
    document::Model model;
    for (auto [vertices, faces] : counts) {
        document::Object object;
        object.stats.vertices = vertices;
        object.stats.faces = faces;
        object.stats.preview_triangles = 2 * faces;
        model.objects.push_back(std::move(object));
    }
    model.active_object = active;
    return model;
}

TEST(StatsValueText, ActiveValueWithTheTotalWhenThereAreSeveralObjects) {
    document::Model muted = stats_model({{1, 1}, {1, 1}, {1, 1}});
    muted.objects[1].effective_visibility = false;
    struct Case {
        const char* name;
        document::Model model;
        StatKind kind;
        const char* text;
    };
    Case cases[] = {
        {"one object", stats_model({{12345, 0}}), StatKind::VertexCount, "12345"},
        {"two objects", stats_model({{0, 10}, {0, 2000}}), StatKind::FaceCount, "10/2010"},
        {"second active", stats_model({{0, 10}, {0, 2000}}, 1), StatKind::IndexCount, "12000/12060"},
        {"no active object", stats_model({{7, 7}}, std::nullopt), StatKind::VertexCount, "0"},
        {"active outside the list", stats_model({{7, 7}}, 4), StatKind::TesselatedTriangleCount, "0"},
        {"no target", stats_model({{7, 7}}), StatKind::TargetTriangleCount, "0"},
        {"one muted", std::move(muted), StatKind::ObjectCount, "2/3"},
        {"none hidden", stats_model({{1, 1}, {1, 1}, {1, 1}}), StatKind::ObjectCount, "3"},
        {"objects without an active one", stats_model({{1, 1}, {1, 1}}, std::nullopt), StatKind::ObjectCount, "2"},
        {"no texture sets", stats_model({{1, 1}}), StatKind::TextureSetCount, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stats_value_text(c.kind, c.model), c.text);
    }
}

std::uint64_t stats_mask_of(appstate::AppState& state) { return state.document_side.panels.statistics_mask; }

void open_strip(testing::PanelDevice& device) {
    device.open_elements("strip", [](appstate::AppState& state) {
        std::vector<toolkit::Element> out;
        out.push_back(stats_strip(state.model, stats_mask_of(state)));
        return out;
    });
}

TEST(StatsStrip, ShowsTheChosenStatisticsWithSeparatorsOrSaysThereAreNone) {
    constexpr auto bit = [](StatKind kind) { return static_cast<std::uint64_t>(kind); };
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;  // vertices, faces
        std::uint64_t mask;
        const char* texts;
    };
    const Case cases[] = {
        {{{12345, 10}}, 0, "No Visible Stats"},
        {{{12345, 10}}, bit(StatKind::VertexCount), "Verts:|12,345"},
        {{{12345, 10}, {0, 2000}}, bit(StatKind::FaceCount) | bit(StatKind::TextureSetCount),
         "Faces:|10/2,010|TexSets:|0"},
    };
    for (const Case& c : cases) {
        testing::PanelDevice device;
        device.state().model = stats_model(c.counts);
        device.state().document_side.panels.statistics_mask = c.mask;
        open_strip(device);
        EXPECT_EQ(device.texts("stats_panel"), c.texts);
    }
}

TEST(StatsStrip, RowsAreNamedByTheirShortLabel) {
    testing::PanelDevice device;
    device.open_elements("row", [](appstate::AppState&) {
        std::vector<toolkit::Element> out;
        out.push_back(stats_row("Verts", " 1234567 "));
        return out;
    });
    EXPECT_EQ(device.get("Verts").text, "Verts:");
    EXPECT_EQ(device.get("Verts_value").text, "1,234,567");
    EXPECT_LT(device.get("Verts").x(), device.get("Verts_value").x());
}

TEST(StatsLayer, OpensFromTheStripAndTogglesAStatisticPerClick) {
    testing::PanelDevice device(testing::with_document_route());
    device.state().model = stats_model({{3, 1}});
    open_strip(device);
    EXPECT_FALSE(device.has("stat_EdgeCount"));
    device.tap("stats_panel");
    ASSERT_TRUE(device.has("stat_VertexCount")) << device.dump();
    EXPECT_EQ(device.texts("stat_VertexCount"), "Vertex Count|3");
    EXPECT_TRUE(device.has("stat_TextureSetCount"));

    device.tap("stat_EdgeCount");
    EXPECT_EQ(stats_mask_of(device.state()), static_cast<std::uint64_t>(StatKind::EdgeCount));
    EXPECT_EQ(device.texts("stats_panel"), "Edges:|0");
    device.tap("stat_EdgeCount");
    EXPECT_EQ(stats_mask_of(device.state()), 0u);
    const auto toggles = device.posted_of<actions::DocumentMessage>();
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(std::get<actions::ToggleStatistic>(toggles[1]->payload).mask,
              static_cast<std::uint16_t>(StatKind::EdgeCount));

    // A press outside the list closes it.
    device.pointer(toolkit::PointerPhase::Down, 1000, 700);
    device.pointer(toolkit::PointerPhase::Up, 1000, 700);
    device.wait(1.0);
    EXPECT_FALSE(device.has("stat_VertexCount"));
}

}  // namespace
}  // namespace tv::panels
