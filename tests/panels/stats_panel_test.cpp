/*
 * Checks the statistics display at three levels: the text of one value, the strip that shows the
 * chosen statistics, and the layer that a tap on the strip opens. The tests build small models
 * with stats_model, and most put one in a PanelDevice's state and read the resulting elements back
 * by text id. The mask in document_side.panels links the two views: the strip draws from it, and a
 * click in the layer posts a message that flips one bit. Model and mask are set before a layer
 * opens, because opening runs the frame that builds its elements.
 */
#include "panels/internal/stats_panel.h"

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "panels/document_route.h"
#include "panels/element_presets.h"
#include "panels/support/panel_device.h"
#include "toolkit/widgets/choice_group.h"

#include <functional>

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
        // Index counts are expected at three per preview triangle: 2000 faces give 4000 triangles
        // and so 12000 indices.
        object.stats.preview_triangles = 2 * faces;
        model.objects.push_back(std::move(object));
    }
    // The index is not checked against the list, so a test can pass none, or one past the end, on
    // purpose.
    model.active_object = active;
    return model;
}

TEST(StatsValueText, ActiveValueWithTheTotalWhenThereAreSeveralObjects) {
    document::Model muted = stats_model({{1, 1}, {1, 1}, {1, 1}});
    // One hidden object out of three makes the object count read "2/3" below.
    muted.objects[1].effective_visibility = false;
    struct Case {
        const char* name;
        document::Model model;
        StatKind kind;
        const char* text;
    };
    // Most kinds read "active/total" once there are several objects: faces 10 and 2000 with the
    // first active give "10/2010". The object count reads "visible/total" instead, and a single
    // number when nothing is hidden, whether or not an object is active.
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
    // The strip is built from the state at each rebuild, so it follows a mask that changes while
    // it is open.
    device.open_elements("strip", [](appstate::AppState& state) {
        std::vector<toolkit::Element> out;
        out.push_back(stats_strip(state.model, stats_mask_of(state)));
        return out;
    });
}

TEST(StatsStrip, ShowsTheChosenStatisticsWithSeparatorsOrSaysThereAreNone) {
    // The enumerators' values serve as the bits of the mask, so several statistics are joined with
    // |.
    constexpr auto bit = [](StatKind kind) { return static_cast<std::uint64_t>(kind); };
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;  // vertices, faces
        std::uint64_t mask;
        const char* texts;
    };
    // A shown statistic gives two texts, its label and its value, and an empty mask gives one
    // notice. Digits are grouped on each side of the slash separately, so "10/2010" becomes
    // "10/2,010".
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
        // The spaces around the number must be dropped before the digits are grouped. The ids come
        // from the label: "Verts" for the name and "Verts_value" for the value.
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
    // Shows that the rows come from the layer, not from the strip, before the tap opens it.
    EXPECT_FALSE(device.has("stat_EdgeCount"));
    device.tap("stats_panel");
    ASSERT_TRUE(device.has("stat_VertexCount")) << device.dump();
    EXPECT_EQ(device.texts("stat_VertexCount"), "Vertex Count|3");
    EXPECT_TRUE(device.has("stat_TextureSetCount"));

    device.tap("stat_EdgeCount");
    // Comparing the whole mask also shows that no other bit was set by the click.
    EXPECT_EQ(stats_mask_of(device.state()), static_cast<std::uint64_t>(StatKind::EdgeCount));
    // stats_model fills in no edge count, so the strip shows 0.
    EXPECT_EQ(device.texts("stats_panel"), "Edges:|0");
    device.tap("stat_EdgeCount");
    EXPECT_EQ(stats_mask_of(device.state()), 0u);
    const auto toggles = device.posted_of<actions::DocumentMessage>();
    // The size is asserted first because toggles[1] is read next.
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(std::get<actions::ToggleStatistic>(toggles[1]->payload).mask,
              static_cast<std::uint16_t>(StatKind::EdgeCount));

    // A press outside the list closes it.
    device.pointer(toolkit::PointerPhase::Down, 1000, 700);
    device.pointer(toolkit::PointerPhase::Up, 1000, 700);
    // pointer() only hands over input and runs no frame, so the clock must move on before the tree
    // is read.
    device.wait(1.0);
    EXPECT_FALSE(device.has("stat_VertexCount"));
}

// The stats layer opens beside the strip that opened it, wherever the
// strip sits, and lies wholly in the window.
TEST(StatsLayer, OpensBesideTheStripThatOpensIt) {
    for (std::uint8_t corner : {0, 2}) {
        SCOPED_TRACE(corner == 0 ? "strip at the top left" : "strip at the top right");
        testing::PanelDevice device(testing::with_document_route());
        device.state().model = stats_model({{3, 1}});
        device.state().document_side.panels.statistics_mask = static_cast<std::uint64_t>(StatKind::VertexCount);
        device.open_elements("strip", [corner](appstate::AppState& state) {
            toolkit::Element room = toolkit::Element::container(toolkit::ContainerKind::Row);
            // The row is stretched so that the spacer has free width to take up, which pushes the
            // strip to the right end. Without the spacer the strip stays at the left.
            room.expand[0] = true;
            if (corner == 2) room.children.push_back(spacer(true, false));
            room.children.push_back(stats_strip(state.model, stats_mask_of(state)));
            std::vector<toolkit::Element> out;
            out.push_back(std::move(room));
            return out;
        });
        device.tap("stats_panel");
        ASSERT_TRUE(device.has("stat_VertexCount")) << device.dump();
        const testing::ElementInfo strip = device.get("stats_panel");
        const std::vector<testing::ElementInfo> layer = device.subtree("stat_VertexCount");
        std::optional<testing::ElementInfo> frame;
        for (const testing::ElementInfo& e : device.elements()) {
            // Depth 0 is the layer's root, so its child at depth 1 is measured as the layer's
            // frame.
            if (e.layer == layer.front().layer && e.depth == 1) frame = e;
        }
        ASSERT_TRUE(frame);
        const toolkit::Rect a = strip.rect, b = frame->rect;
        // Two rectangles are apart when one lies wholly past the other on at least one axis;
        // touching edges count as apart.
        const bool apart = b.x >= a.x + a.w || b.x + b.w <= a.x || b.y >= a.y + a.h || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << "the layer covers the strip\n" << device.dump();
        // A gap is negative where the two overlap on that axis. A strip over 0 to 100 and a frame
        // over 100 to 300 give max(0, -300) = 0, which is touching. The larger of both gaps may be
        // one pixel at most.
        const int gap_x = std::max(b.x - (a.x + a.w), a.x - (b.x + b.w));
        const int gap_y = std::max(b.y - (a.y + a.h), a.y - (b.y + b.h));
        EXPECT_LE(std::max(gap_x, gap_y), toolkit::kPixel) << "the layer opened away from the strip";
        EXPECT_GE(b.x, 0);
        EXPECT_LE(b.x + b.w, device.width() * toolkit::kPixel);
    }
}

// In the stats layer the names start and the values end at one line, so
// they read as two columns; shown statistics carry the accent's mark and
// the others the panel's fill.
TEST(StatsLayer, AlignsNamesAndValuesAndMarksTheShownStatistics) {
    testing::PanelDevice device(testing::with_document_route());
    device.state().model = stats_model({{12345, 10}, {3, 2000}});
    device.state().document_side.panels.statistics_mask = static_cast<std::uint64_t>(StatKind::FaceCount);
    device.open("Stats", std::make_unique<StatsLayerWidget>());
    std::optional<int> name_start, value_end;
    for (const char* id : {"stat_VertexCount", "stat_FaceCount", "stat_NgonCount", "stat_TextureSetCount"}) {
        SCOPED_TRACE(id);
        std::vector<testing::ElementInfo> labels;
        for (const testing::ElementInfo& e : device.subtree(id)) {
            // Only elements with text are kept, which leaves the name and then the value.
            if (!e.text.empty()) labels.push_back(e);
        }
        ASSERT_EQ(labels.size(), 2u);
        // The first row sets both reference edges, and the later rows are held to them.
        if (!name_start) name_start = labels[0].rect.x;
        if (!value_end) value_end = labels[1].rect.x + labels[1].rect.w;
        EXPECT_EQ(labels[0].rect.x, *name_start);
        EXPECT_EQ(labels[1].rect.x + labels[1].rect.w, *value_end);
        EXPECT_LT(labels[0].rect.x + labels[0].rect.w, labels[1].rect.x) << "the name runs into the value";
    }

    const toolkit::Color accent = 0xFF2080F0u;
    // Built directly with known colours, because ElementInfo reports only how many decorations an
    // element has, not their style.
    const toolkit::Element layer = stats_layer_element(device.state().model, device.state().document_side.panels.statistics_mask,
                                                       {.unshown_fill = 0xFF303030u, .shown_accent = accent});
    // These point into layer, which must stay alive and unchanged while they are used.
    std::vector<const toolkit::Element*> rows;
    // A std::function, so that the lambda can call itself by name.
    const std::function<void(const toolkit::Element&)> collect = [&](const toolkit::Element& e) {
        if (!e.hooks[0].empty()) rows.push_back(&e);
        for (const toolkit::Element& child : e.children) collect(child);
    };
    collect(layer);
    ASSERT_EQ(rows.size(), 12u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* mark = dynamic_cast<const toolkit::widgets::StyleDecoration*>(rows[i]->hooks[0][0].get());
        ASSERT_NE(mark, nullptr);
        // The mask holds only FaceCount, whose row is the third; it alone must have the accent
        // border.
        if (i == 2) {
            EXPECT_EQ(mark->style().border, accent);
            EXPECT_GE(mark->style().border_width, 2 * toolkit::kPixel);
        } else {
            EXPECT_EQ(mark->style().fill, 0xFF303030u);
            EXPECT_EQ(mark->style().border_width, 0);
        }
    }
}

}  // namespace
}  // namespace tv::panels
