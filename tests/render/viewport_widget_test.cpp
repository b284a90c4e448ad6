// The viewport widget's placeholder shapes, its draw callbacks and the
// draw-list uniform it keeps.

#include "render/viewport_widget.h"

#include <gtest/gtest.h>

#include "toolkit/element.h"
#include "toolkit/theme.h"

namespace tv::render {
namespace {

using toolkit::kPixel;

// A host with two viewports that records what reaches it.
class FakeHost final : public toolkit::GlobalState, public ViewportHost {
public:
    std::array<ViewportWidgetState, 2> viewports;
    int fills = 0;

    ViewportWidgetState* viewport_widget_state(std::uint64_t index) override {
        // The array holds two viewports, so index 2 and above gives null. Handles 2 and 5 in the
        // tests reach the callbacks' path for a viewport that does not exist.
        return index < 2 ? &viewports[index] : nullptr;
    }
    void fill_draw_lists(ViewportHandle, view::CustomDraw& lists) override {
        ++fills;
        // One marker per fill lets a test tell a refilled list from one that still holds its
        // earlier commands.
        lists.push_marker(1, 1, 4, 1, 0xFFFFFFFFu);
    }
    void viewport_pointer(toolkit::EventContext&, ViewportHandle, const toolkit::PointerEvent&) override {}
    bool viewport_tap(toolkit::EventContext&, ViewportHandle, const toolkit::GestureEvent&) override { return true; }
    void viewport_wheel(toolkit::EventContext&, ViewportHandle, const toolkit::WheelEvent&) override {}
    std::uint8_t viewport_hover(toolkit::EventContext&, ViewportHandle, const toolkit::PointerEvent&) override {
        return 0;
    }
    void render_viewport_offscreen(ViewportHandle handle, const toolkit::draw::GpuFrame&) override {
        rendered.push_back(handle.index);
    }
    const ViewportFramebuffer* viewport_framebuffer(std::uint64_t) override { return nullptr; }
    // Without a canvas the overlay callback has nothing to build its GPU state on, which
    // GpuCallbacksWithoutGpuStateDrawNothing depends on.
    const ShapeCanvas* draw_list_canvas(std::uint64_t) override { return nullptr; }
    std::array<float, 2> window_size() const override { return {800, 600}; }
    void set_window_size(std::array<float, 2>) override {}
    void release_gpu_objects() override {}

    std::vector<std::uint64_t> rendered;
};

// A rectangle shape at physical (x, y) of size (w, h).
toolkit::Shape rect_shape(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
                          std::uint8_t opacity = 255) {
    toolkit::Shape shape;
    // The first word packs the signed position and the second the unsigned size, so a shape may
    // start left of or above the window.
    shape.geom[0] = toolkit::pack_i16(x, y);
    shape.geom[1] = toolkit::pack_u16(w, h);
    // Opacity is a byte here and a fraction in the uniform: the default 255 must arrive there as
    // exactly 1.0.
    shape.set_opacity(opacity);
    return shape;
}

TEST(ViewportWidget, PaintsTheImageThenTheOverlayPlaceholder) {
    toolkit::Theme theme(toolkit::dark_theme_data());
    struct Row {
        toolkit::DrawState state;
        std::size_t shapes;
    };
    for (const Row row : {Row{toolkit::DrawState::Normal, 2}, Row{toolkit::DrawState::Disabled, 2},
                          Row{toolkit::DrawState::Hover, 0}, Row{toolkit::DrawState::Pressed, 0}}) {
        toolkit::Painter painter;
        painter.begin(&theme, 1.5f, std::nullopt);
        painter.push_scope(7);
        toolkit::Element element;
        // These are logical units; the scale of 1.5 given to begin() is what turns them into the
        // device pixels checked below.
        element.position = {10 * kPixel, 20 * kPixel};
        element.size = {200 * kPixel, 100 * kPixel};
        painter.enter_element(element);
        ViewportWidget(ViewportHandle{1}).draw(painter, row.state);
        const auto& out = painter.output();
        // Both sizes are asserted, not just expected, because the checks below index entries 0 and
        // 1. Rows that paint nothing stop before those reads.
        ASSERT_EQ(out.shapes.size(), row.shapes);
        ASSERT_EQ(out.events.size(), row.shapes);
        if (row.shapes == 0) continue;
        EXPECT_EQ(out.events[0].kind, 0);
        EXPECT_EQ(out.events[1].kind, 2);
        EXPECT_EQ(out.events[1].shape_index, 1u);
        EXPECT_EQ(out.shapes[0].color_primary, 0xFFFFFFFFu);
        EXPECT_EQ(out.shapes[1].color_primary, 0u);
        // Placed in device pixels: 10 × 1.5, 200 × 1.5.
        EXPECT_EQ(toolkit::low_i16(out.shapes[0].geom[0]), 15);
        EXPECT_EQ(toolkit::low_i16(out.shapes[0].geom[1]), 300);
        // The cast yields null for another callback type, so it is asserted before the handle is
        // read through it.
        auto* image = dynamic_cast<ViewportImageCallback*>(out.events[0].callback.get());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->handle(), ViewportHandle{1});
    }
}

TEST(ViewportWidget, ImageCallbackStoresTheFlooredLogicalRectangle) {
    FakeHost host;
    ViewportImageCallback(ViewportHandle{1}).frame_update(host, rect_shape(10, 20, 300, 200), 1.5f);
    EXPECT_EQ(host.viewports[1].rect, (LogicalRect{6, 13, 200, 133}));
    EXPECT_EQ(host.viewports[1].display_scale, 1.5f);

    // Capturing starts before both failing calls, since the messages on stderr are the only sign
    // of failure checked here. Fetching the text also ends the capture.
    testing::internal::CaptureStderr();
    ViewportImageCallback(ViewportHandle{2}).frame_update(host, rect_shape(0, 0, 10, 10), 1.0f);
    // A plain GlobalState is not a ViewportHost, so the callback fails at the downcast, before it
    // looks up any viewport.
    toolkit::GlobalState unrelated;
    ViewportImageCallback(ViewportHandle{0}).frame_update(unrelated, rect_shape(0, 0, 10, 10), 1.0f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Failed to get viewport ViewportHandle(2) in VelkaroViewportWidget::gpu_update"),
              std::string::npos);
    EXPECT_NE(printed.find("Failed to downcast global state to AppState"), std::string::npos);
}

// The lists start with three markers and the host adds one. A count of 1 shows that the callback
// empties them before asking for the fill; without that step there would be 4.
TEST(ViewportWidget, OverlayCallbackEmptiesAndRefillsTheLists) {
    FakeHost host;
    view::CustomDraw& lists = host.viewports[0].draw_lists;
    for (int i = 0; i < 3; ++i) lists.push_marker(0, 0, 1, 0, 0);
    ViewportOverlayCallback(ViewportHandle{0}).frame_update(host, rect_shape(0, 0, 10, 10), 1.0f);
    EXPECT_EQ(host.fills, 1);
    EXPECT_EQ(lists.viewport_commands().size(), 1u);
    EXPECT_TRUE(lists.scene_changed && lists.image_changed);
    ViewportOverlayCallback(ViewportHandle{5}).frame_update(host, rect_shape(0, 0, 10, 10), 1.0f);
    EXPECT_EQ(host.fills, 1) << "no viewport 5";
}

// The cache starts empty, so the first call returns a uniform. Later calls compare with what the
// previous one stored, so their order matters: the same input returns nothing, then opacity,
// window width and origin x change one at a time.
TEST(ViewportWidget, UniformIsRewrittenOnlyWhenAValueChanges) {
    std::optional<DrawListUniform> cache;
    const auto first = update_draw_list_uniform(cache, {800, 600}, rect_shape(10, 20, 300, 200));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->viewport_origin, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(first->inverse_window_size[0], 1.0f / 800.0f);
    EXPECT_EQ(first->opacity_modulate, 1.0f);
    EXPECT_FALSE(update_draw_list_uniform(cache, {800, 600}, rect_shape(10, 20, 300, 200)));
    EXPECT_TRUE(update_draw_list_uniform(cache, {800, 600}, rect_shape(10, 20, 300, 200, 128)));
    EXPECT_TRUE(update_draw_list_uniform(cache, {801, 600}, rect_shape(10, 20, 300, 200, 128)));
    EXPECT_TRUE(update_draw_list_uniform(cache, {801, 600}, rect_shape(11, 20, 300, 200, 128)));
}

// Before the GPU side exists the callbacks ask for it and draw nothing; the
// offscreen render is asked for viewports 0 and 1 only.
TEST(ViewportWidget, GpuCallbacksWithoutGpuStateDrawNothing) {
    FakeHost host;
    toolkit::draw::ToolkitResources resources;
    const toolkit::draw::GpuFrame frame;
    // The host knows viewports 0 and 1 but not 2, so the last pass checks that both callbacks
    // tolerate a missing viewport.
    for (std::uint64_t index : {0, 1, 2}) {
        ViewportImageCallback image(ViewportHandle{index});
        image.prepare(host, resources, frame, rect_shape(0, 0, 10, 10));
        EXPECT_FALSE(image.texture_bind_group(host, resources, gpu::TextureFormat::Bgra8Unorm));
        ViewportOverlayCallback(ViewportHandle{index}).prepare(host, resources, frame, rect_shape(0, 0, 10, 10));
    }
    EXPECT_EQ(host.rendered, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_FALSE(host.viewports[0].custom_draw_gpu) << "no draw-list canvas yet";
    EXPECT_FALSE(host.viewports[0].custom_draw_in_use) << "the cell is released";
    EXPECT_FALSE(host.viewports[0].uniform_cache);

    toolkit::GlobalState unrelated;
    ViewportImageCallback(ViewportHandle{0}).prepare(unrelated, resources, frame, rect_shape(0, 0, 10, 10));
    // The count is still the two renders from the loop, so the call with an unrelated global state
    // reached no host.
    EXPECT_EQ(host.rendered.size(), 2u);
}

}  // namespace
}  // namespace tv::render
