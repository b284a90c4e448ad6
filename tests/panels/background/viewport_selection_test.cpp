// What the selection tools select is what the viewport shows, once the
// pointer has left it: selected faces filled, selected vertices as discs,
// selected edges as wires, in the colour of selected elements, each while
// the tool of its kind serves the viewport; Select All shows everything;
// the island tools tint the island under the pointer.
// The program's own layers and routes over a 3 × 2 grid of quads, whose
// cells are 300 px squares from (190, 100) to (1090, 700) in the window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "actions/document_message.h"
#include "document/stage.h"
#include "document/update/object_edits.h"
#include "platform/gpu/gpu_test_support.h"
#include "program_window.h"
#include "toolkit/message_queue.h"
#include "tools/tool_kinds.h"
#include "window_picture.h"

namespace tv::panels::background::test {
namespace {

struct WindowPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// A point in each of the six cells, top row first (the middles, but in the
// right column the points nearest them that the notice card and the control
// panel beside the toolbar leave in view), and points on the grid.
constexpr WindowPoint kCells[] = {{340, 250}, {640, 250}, {940, 370}, {340, 550}, {640, 550}, {940, 450}};
constexpr WindowPoint kTopMiddleCell = kCells[1];
constexpr WindowPoint kBottomLeftCell = kCells[3];
constexpr WindowPoint kBottomVertex{490, 700};  // no corner of the top middle cell
constexpr WindowPoint kOtherBottomVertex{790, 700};
constexpr WindowPoint kMiddleEdge{640, 400};  // under the top middle cell
constexpr WindowPoint kAway{640, 760};        // the ground below the grid

// The retopology element edit tools (Vertex, Edge, Face on the toolbar).
constexpr std::uint8_t kVertexTool = 11;
constexpr std::uint8_t kEdgeTool = 12;
constexpr std::uint8_t kFaceTool = 13;

std::array<std::uint8_t, 3> selection_rgb() {
    const std::uint32_t c = tools::kSelectionColour;
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)};
}

bool shows_selection(const test_support::Image& image, WindowPoint p) {
    const auto rgb = rgb_at(image, p.x, p.y);
    const auto want = selection_rgb();
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::abs(int{rgb[i]} - int{want[i]}) > 3) return false;
    }
    return true;
}

std::string describe(const test_support::Image& image, WindowPoint p) {
    const auto rgb = rgb_at(image, p.x, p.y);
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " + std::to_string(rgb[0]) + " " +
           std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

class ViewportSelection : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = gpu::test_support::headless_device(
            {.native = gpu::kFeaturePolygonModeLine, .webgpu = gpu::kFeaturePrimitiveIndex});
        ASSERT_TRUE(device_);
    }

    template <class Alternative>
    void send(Alternative alternative) {
        shell::message_queue(window_.app()).post(std::make_unique<actions::DocumentMessage>(std::move(alternative)));
        window_.frames(2);
    }

    void choose_tool(std::uint8_t tool, document::Stage set = document::Stage::Retopology) {
        send(actions::SelectStageTool{{static_cast<std::uint8_t>(document::stage_index(set)), tool}});
    }

    // A click at `p` with the current tool, then the pointer leaves for the
    // ground below the grid.
    void click_then_leave(WindowPoint p) {
        const float x = static_cast<float>(p.x) - kAreaX, y = static_cast<float>(p.y) - kAreaY;
        window_.pointer(shell::PointerPhase::Hover, x, y);
        window_.pointer(shell::PointerPhase::Down, x, y);
        window_.pointer(shell::PointerPhase::Up, x, y);
        window_.pointer(shell::PointerPhase::Hover, kAway.x - kAreaX, kAway.y - kAreaY);
        window_.frames(2);
    }

    // The grid laid out flat in the unit UV square as one island, none of
    // it selected.
    void lay_the_grid_flat_as_one_island() {
        document::Object& object = window_.state().model.objects[0];
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        for (editmesh::HalfEdgeId h = 0; h < mesh.topology.hcon.size(); ++h) {
            const base::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            mesh.hdata.uvs[h] = {(p.x + 1.5f) / 3.0f, (p.y + 1.0f) / 2.0f};
        }
        mesh.fdata.islands = {0};
        document::mark_render_data_stale(object);
        window_.state().update_object_meshes();
    }

    test_support::Image picture() {
        // The first frame after a change may still make the framebuffer.
        render_window(window_, device_, renderer_, shell::toolkit_resources(window_.app()));
        return render_window(window_, device_, renderer_, shell::toolkit_resources(window_.app()));
    }

    gpu::Device device_;
    ProgramWindow window_;
    toolkit::draw::ToolkitRenderer renderer_;
};

TEST_F(ViewportSelection, EachToolShowsItsKindsSelectionAfterThePointerLeaves) {
    choose_tool(kFaceTool);
    click_then_leave(kTopMiddleCell);
    test_support::Image image = picture();
    EXPECT_TRUE(shows_selection(image, kTopMiddleCell)) << "selected face: " << describe(image, kTopMiddleCell);
    EXPECT_FALSE(shows_selection(image, kBottomLeftCell)) << describe(image, kBottomLeftCell);
    EXPECT_FALSE(shows_selection(image, kBottomVertex)) << "no vertex discs for the Face tool";

    choose_tool(kVertexTool);
    click_then_leave(kBottomVertex);
    image = picture();
    EXPECT_TRUE(shows_selection(image, kBottomVertex)) << "selected vertex: " << describe(image, kBottomVertex);
    EXPECT_FALSE(shows_selection(image, kOtherBottomVertex)) << describe(image, kOtherBottomVertex);
    EXPECT_FALSE(shows_selection(image, kTopMiddleCell)) << "no face fill for the Vertex tool";

    choose_tool(kEdgeTool);
    click_then_leave(kMiddleEdge);
    image = picture();
    EXPECT_TRUE(shows_selection(image, kMiddleEdge)) << "selected edge: " << describe(image, kMiddleEdge);
    EXPECT_FALSE(shows_selection(image, kBottomVertex)) << "no vertex discs for the Edge tool";
    EXPECT_FALSE(shows_selection(image, kTopMiddleCell)) << "no face fill for the Edge tool";
}

TEST_F(ViewportSelection, SelectAllShowsEveryFaceAndVertex) {
    choose_tool(kFaceTool);
    send(actions::SelectAllActive{});
    test_support::Image image = picture();
    for (const WindowPoint cell : kCells) EXPECT_TRUE(shows_selection(image, cell)) << describe(image, cell);

    choose_tool(kVertexTool);
    send(actions::SelectAllActive{});
    image = picture();
    for (const WindowPoint vertex : {kBottomVertex, kOtherBottomVertex, WindowPoint{190, 100}, WindowPoint{790, 400}}) {
        EXPECT_TRUE(shows_selection(image, vertex)) << describe(image, vertex);
    }
}

// With the subdivision preview on, the faces are drawn from the evaluated
// mesh, whose sub-faces carry their cage face's selection; the vertex discs
// stay on the cage's vertices.
TEST_F(ViewportSelection, SubdividedFacesShowTheirCageFacesSelection) {
    document::Object& object = window_.state().model.objects[0];
    object.editmesh.settings.rt_subdiv_enabled.value = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
    window_.state().update_object_meshes();
    window_.frames(2);
    // Inside sub-faces, clear of the subdivision lines through the cells'
    // middles and of the boundary the preview rounds off.
    constexpr WindowPoint kTopMiddleSubFace{565, 325};
    constexpr WindowPoint kSubFaces[] = {{265, 325}, kTopMiddleSubFace, {865, 325}, {265, 475}, {565, 475}, {865, 475}};

    choose_tool(kFaceTool);
    click_then_leave(kTopMiddleCell);
    test_support::Image image = picture();
    EXPECT_TRUE(shows_selection(image, kTopMiddleSubFace)) << describe(image, kTopMiddleSubFace);
    EXPECT_FALSE(shows_selection(image, kSubFaces[4])) << describe(image, kSubFaces[4]);
    send(actions::SelectAllActive{});
    image = picture();
    for (const WindowPoint p : kSubFaces) EXPECT_TRUE(shows_selection(image, p)) << describe(image, p);

    choose_tool(kVertexTool);
    click_then_leave(kBottomVertex);
    image = picture();
    EXPECT_TRUE(shows_selection(image, kBottomVertex)) << describe(image, kBottomVertex);
}

// The share of the viewport's pixels in the selection colour, and of those
// tinted towards it (red well above blue: the UV checker is grey).
struct SelectionPixels {
    std::size_t exact = 0;
    std::size_t tinted = 0;
};
SelectionPixels count_selection(const test_support::Image& image) {
    SelectionPixels n;
    // Left of the toolbar and above the tool panels.
    for (std::uint32_t y = 0; y < 560; y += 1) {
        for (std::uint32_t x = 0; x < 1100; x += 1) {
            if (shows_selection(image, {x, y})) ++n.exact;
            const auto rgb = rgb_at(image, x, y);
            if (rgb[0] > rgb[2] + 60) ++n.tinted;
        }
    }
    return n;
}

// The unwrap stage over the grid laid out flat in the unit UV square as one
// island: its UV vertices show as discs and the selected island is tinted,
// in the 3D view and in the UV view, each while the tool of its kind serves
// the view.
TEST_F(ViewportSelection, TheUnwrapViewsShowSelectedUvVerticesAndIslands) {
    lay_the_grid_flat_as_one_island();

    // The tool's set first: choosing it shows its stage, in which the
    // content then picks the view (0 the 3D view, 1 the UV view); then the
    // stage fade runs out.
    const auto show = [&](std::uint8_t content, std::uint8_t tool) {
        choose_tool(tool, content == 0 ? document::Stage::Unwrap : document::Stage::Pack);
        send(actions::SetStageContent{{content}});
        window_.wait(0.2);
        window_.frames(2);
    };
    // A disc of 8 px covers some 50 pixels; at least two of the UV
    // vertices lie clear of the panels in either view.
    constexpr std::size_t kDiscs = 2 * 40;
    constexpr std::uint8_t kIsland3d = 6, kUvVertex3d = 7, kIslandUv = 9, kUvVertexUv = 10;
    for (const std::uint8_t content : {0, 1}) {
        SCOPED_TRACE(content == 0 ? "3D view" : "UV view");
        show(content, content == 0 ? kUvVertex3d : kUvVertexUv);
        EXPECT_LT(count_selection(picture()).exact, 10u);
        send(actions::SelectAllActive{});
        EXPECT_GT(count_selection(picture()).exact, kDiscs);

        show(content, content == 0 ? kIsland3d : kIslandUv);
        send(actions::SelectAllActive{});
        const SelectionPixels island = count_selection(picture());
        EXPECT_LT(island.exact, 10u) << "no UV vertex discs for the island tool";
        EXPECT_GT(island.tinted, 100'000u) << "the island is tinted towards the selection colour";
        send(actions::ClearSelection{{0, 3}});
        send(actions::ClearSelection{{0, 4}});
    }
}

// Pixels of `after` lighter and bluer than in `before` (the hovered island's
// tint), left of the toolbar and above the tool panels.
std::size_t count_hover_tint(const test_support::Image& before, const test_support::Image& after) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < 560; y += 1) {
        for (std::uint32_t x = 0; x < 1100; x += 1) {
            const auto a = rgb_at(before, x, y), b = rgb_at(after, x, y);
            if (int{b[2]} > int{a[2]} + 8 && int{b[1]} > int{a[1]} + 8) ++n;
        }
    }
    return n;
}

// The island under the pointer is tinted while the island tool serves the
// view, in the 3D view and in the UV view, and not once the pointer has
// gone to the other viewport.
TEST_F(ViewportSelection, TheIslandUnderThePointerIsTinted) {
    lay_the_grid_flat_as_one_island();
    constexpr std::uint8_t kIsland3d = 6, kIslandUv = 9;
    for (const std::uint8_t content : {0, 1}) {
        SCOPED_TRACE(content == 0 ? "3D view" : "UV view");
        choose_tool(content == 0 ? kIsland3d : kIslandUv,
                    content == 0 ? document::Stage::Unwrap : document::Stage::Pack);
        send(actions::SetStageContent{{content}});
        window_.wait(0.2);
        window_.frames(2);
        // Left of the grid in the 3D view and of the UV square in the UV view.
        constexpr WindowPoint kOff{100, 300};
        const auto hover = [&](WindowPoint p) {
            window_.pointer(shell::PointerPhase::Hover, static_cast<float>(p.x) - kAreaX,
                            static_cast<float>(p.y) - kAreaY);
            window_.frames(2);
        };
        hover(kOff);
        const test_support::Image before = picture();
        hover(kTopMiddleCell);
        EXPECT_GT(count_hover_tint(before, picture()), 200'000u) << "the hovered island is tinted";
        hover(kOff);
        EXPECT_LT(count_hover_tint(before, picture()), 100u) << "no island under the pointer";
    }
}

}  // namespace
}  // namespace tv::panels::background::test
