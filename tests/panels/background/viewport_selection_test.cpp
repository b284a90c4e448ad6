// What the selection tools select is what the viewport shows, once the
// pointer has left it: selected faces filled, selected vertices as discs,
// selected edges as wires, in the colour of selected elements, each while
// the tool of its kind serves the viewport; Select All shows everything.
// The program's own layers and routes over a 3 × 2 grid of quads, whose
// cells are 300 px squares from (190, 100) to (1090, 700) in the window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "actions/document_message.h"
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

// The middles of the six cells, top row first, and points on the grid.
constexpr WindowPoint kCells[] = {{340, 250}, {640, 250}, {940, 250}, {340, 550}, {640, 550}, {940, 550}};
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

    void choose_tool(std::uint8_t tool) {
        shell::message_queue(window_.app())
            .post(std::make_unique<actions::DocumentMessage>(actions::SelectStageTool{{0, tool}}));
        window_.frames(2);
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
    const auto select_all = [&] {
        shell::message_queue(window_.app()).post(std::make_unique<actions::DocumentMessage>(actions::SelectAllActive{}));
        window_.frames(2);
    };
    choose_tool(kFaceTool);
    select_all();
    test_support::Image image = picture();
    for (const WindowPoint cell : kCells) EXPECT_TRUE(shows_selection(image, cell)) << describe(image, cell);

    choose_tool(kVertexTool);
    select_all();
    image = picture();
    for (const WindowPoint vertex : {kBottomVertex, kOtherBottomVertex, WindowPoint{190, 100}, WindowPoint{790, 400}}) {
        EXPECT_TRUE(shows_selection(image, vertex)) << describe(image, vertex);
    }
}

}  // namespace
}  // namespace tv::panels::background::test
