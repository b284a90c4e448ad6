/*
 * Draws a hand-built scene on the headless device and compares it with a reference picture. Scene
 * fills one layer through its Painter with a rectangle, lines, a circle, text, icons and a chart,
 * and leaves the drawing of the chart to a ChartEvent. The test checks a few chosen pixels first,
 * then the whole picture, and then releases the GPU objects and draws again to show that they are
 * rebuilt with the same result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "../../platform/gpu/gpu_test_support.h"
#include "support/png_image.h"
#include "toolkit/draw/glyph_run.h"
#include "toolkit/draw/renderer.h"

namespace tv::toolkit::draw {
namespace {

using gpu::test_support::rgba;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 160;

// The renderer needs a GlobalState to hand to the draw callbacks; ChartEvent ignores it, so an
// empty one will do.
class NoState : public GlobalState {};

// Draws a chart through a custom draw event, with the layer's own shape
// bind group, as the colour editors do.
class ChartEvent final : public GpuDrawCallback {
public:
    // Keeps a reference, so the renderer must outlive the event.
    ChartEvent(const ToolkitRenderer& renderer, std::uint64_t layer) : renderer_(renderer), layer_(layer) {}
    void frame_update(GlobalState&, const Shape&, float) override {}
    void prepare(GlobalState&, ToolkitResources&, const GpuFrame&, const Shape&) override { ++prepared; }
    void paint(GlobalState&, ToolkitResources& resources, gpu::RenderPass& pass, std::uint32_t index) override {
        pass.set_pipeline(resources.charts.pipeline("hsv_square"));
        pass.set_bind_group(0, resources.chart_viewport_bind_group);
        // The buffer is looked up by layer key at paint time, not stored: the scene is built
        // before the first draw, and a release drops the GPU objects.
        pass.set_bind_group(1, renderer_.buffer_of(layer_)->bind_group());
        // Six vertices make the two triangles of a square. The shape's index goes in as the first
        // instance, which tells the shader which record to read.
        pass.draw(6, 1, 0, index);
        ++painted;
    }
    // Both counters must be 1 after the first frame: one chart, prepared and painted once.
    int prepared = 0;
    int painted = 0;

private:
    const ToolkitRenderer& renderer_;
    std::uint64_t layer_;
};

gpu::Buffer viewport_definition(const gpu::Device& device, float width, float height) {
    // Size and reciprocal size, twice, then four zeros. For 320 by 160 the first four are 320,
    // 160, 0.003125 and 0.00625.
    const std::array<float, 12> values = {width,     height,     1 / width, 1 / height, width, height,
                                          1 / width, 1 / height, 0,         0,          0,     0};
    return device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                                     std::as_bytes(std::span(values)));
}

// Builds a line record by hand, in device pixels: the two end points in geom, the width in the
// lowest byte of style_geom and the type in the top byte of the last word. Coordinates must fit in
// 16 signed bits and the width in 8 bits.
Shape line(int x0, int y0, int x1, int y1, int width, std::uint32_t colour) {
    Shape s;
    s.geom[0] = pack_i16(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0));
    s.geom[1] = pack_i16(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
    s.color_primary = colour;
    s.style_geom = static_cast<std::uint32_t>(width);
    s.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Line) << 24;
    return s;
}

// x and y are the top left corner of the circle's box, not its centre: at (150, 16) with size 40
// the centre is (170, 36), the pixel the test reads. The border width goes in the second byte of
// style_geom, so 2 is stored as 512.
Shape circle(int x, int y, int size, int border, std::uint32_t fill, std::uint32_t edge) {
    Shape s;
    s.geom[0] = pack_i16(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    s.geom[1] = pack_u16(static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size));
    s.color_primary = fill;
    s.color_secondary = edge;
    s.style_geom = static_cast<std::uint32_t>(border) << 8;
    s.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Circle) << 24;
    return s;
}

Shape chart(int x, int y, int w, int h) {
    Shape s;
    s.geom[0] = pack_i16(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    s.geom[1] = pack_i16(static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
    s.color_primary = rgba(200, 60, 60, 255);
    s.color_secondary = 0 | (200u << 8) | (230u << 16) | (180u << 24);  // hue, saturation, value, lightness
    s.style_geom = 6 | (1u << 8) | (200u << 16) | (2u << 24);           // radius, outline, grey, border
    s.style_geom_extra_and_type = 7u << 24;                             // not a shape the shape pipeline draws
    return s;
}

// The event refers to this object's renderer and the painter is given the address of its theme, so
// a Scene must stay where it was built. The theme and renderer are declared before the layers and
// the event and are thus destroyed after them.
struct Scene {
    Theme theme{dark_theme_data()};
    text::StyleTable styles = text::default_style_table(1.0f);
    ToolkitResources resources{1.0f};
    ToolkitRenderer renderer;
    std::vector<std::unique_ptr<Layer>> layers;
    std::shared_ptr<ChartEvent> chart_event;

    Scene() {
        auto layer = std::make_unique<Layer>();
        layer->key = 7;
        // The event must get the layer's own key, because it finds the shape buffer by it.
        chart_event = std::make_shared<ChartEvent>(renderer, layer->key);
        Painter& p = layer->painter;
        // At scale 1 the kPixel lengths below are also texel positions in the picture.
        p.begin(&theme, 1.0f, std::nullopt);
        // Covers x 16 to 136 and y 16 to 76, so (76, 46) is its centre. Colours here are
        // 0xAARRGGBB, whereas the shape records take rgba() words: the fill 0xFF3C78C8 reads back
        // as rgba(0x3C, 0x78, 0xC8, 255).
        p.push_rect({16 * kPixel, 16 * kPixel, 120 * kPixel, 60 * kPixel}, {.fill = 0xFF3C78C8u,
                                                                            .border = 0xFFF0F0F0u,
                                                                            .corner_radius = 12 * kPixel,
                                                                            .border_width = 2 * kPixel,
                                                                            .shadow_size = 8 * kPixel,
                                                                            .shadow_offset = 3 * kPixel});
        p.push_shape(line(16, 100, 136, 100, 1, rgba(255, 255, 255, 255)));
        p.push_shape(line(16, 112, 136, 136, 2, rgba(255, 200, 0, 255)));
        p.push_shape(circle(150, 16, 40, 2, rgba(40, 160, 90, 255), rgba(255, 255, 255, 255)));
        draw_text(p, resources.text_atlas, styles, 150 * kPixel, 66 * kPixel, "Hello, 世界 こんにちは", 1,
                  rgba(255, 255, 255, 255));
        draw_icon(p, resources.icon_atlas(kLargeIcons), kLargeIcons, "app::contextual", 200 * kPixel, 16 * kPixel,
                  rgba(255, 255, 255, 255));
        draw_icon(p, resources.icon_atlas(kSmallIcons), kSmallIcons, "tool::knife", 232 * kPixel, 20 * kPixel,
                  rgba(255, 220, 120, 255));
        draw_icon(p, resources.icon_atlas(kDoubleIcons), kDoubleIcons, "no::such_icon", 260 * kPixel, 16 * kPixel,
                  rgba(255, 0, 0, 255));  // transparent: draws nothing
        p.push_shape(chart(190, 100, 110, 46));
        // The shape pipeline does not draw the chart's type, so the chart depends on this event to
        // show up.
        p.attach_draw_event(kCustomDrawEvent, chart_event);
        // Taken after the last push, so that the layer holds the whole scene.
        layer->shapes.snap(p.output());
        layers.push_back(std::move(layer));
    }
};

test_support::Image to_image(const std::vector<std::uint32_t>& texels) {
    test_support::Image image{kWidth, kHeight, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    return image;
}

std::uint32_t at(const std::vector<std::uint32_t>& texels, std::uint32_t x, std::uint32_t y) {
    // Rows follow one another without padding: (76, 46) is texel 46 * 320 + 76 = 14796. x must be
    // below kWidth and y below kHeight.
    return texels[y * kWidth + x];
}

TEST(FrameRender, DrawsShapesTextIconsAndChartsLikeTheReference) {
    const gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    const gpu::Texture target =
        device.create_texture({.label = "frame",
                               .size = {kWidth, kHeight, 1},
                               .format = gpu::TextureFormat::Rgba8Unorm,
                               .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const gpu::Buffer viewport = viewport_definition(device, kWidth, kHeight);
    Scene scene;
    NoState state;
    device.push_error_scope(gpu::ErrorFilter::Validation);
    scene.renderer.draw(device, viewport, target, scene.layers, scene.resources, scene.theme, state);
    const auto error = device.pop_error_scope();
    EXPECT_FALSE(error) << error->message;
    EXPECT_EQ(scene.chart_event->prepared, 1);
    EXPECT_EQ(scene.chart_event->painted, 1);

    const std::vector<std::uint32_t> texels = gpu::test_support::read_texels(device, target);
    // A few pixels that must hold whatever the rasteriser's rounding: the
    // rectangle's fill, the background and the circle's fill.
    EXPECT_EQ(at(texels, 76, 46), rgba(0x3C, 0x78, 0xC8, 255));
    EXPECT_EQ(at(texels, 170, 36), rgba(40, 160, 90, 255));
    // The mask leaves out alpha, so two far corners of the background are compared by colour
    // alone.
    EXPECT_EQ(at(texels, 5, 150) & 0xFFFFFF, at(texels, 310, 5) & 0xFFFFFF);
    // The drop shadow darkens the background just below the rectangle.
    EXPECT_LT(at(texels, 76, 80) & 0xFF, at(texels, 5, 150) & 0xFF);
    test_support::expect_matches_reference(to_image(texels), TV_DRAW_REFERENCES "/toolkit_frame.png");

    // After the GPU objects are dropped the next frame makes them again and
    // draws the same picture.
    scene.renderer.release(scene.layers, scene.resources);
    EXPECT_FALSE(scene.renderer.has_shape_pipeline());
    scene.renderer.draw(device, viewport, target, scene.layers, scene.resources, scene.theme, state);
    EXPECT_TRUE(scene.renderer.has_shape_pipeline());
    const auto again = gpu::test_support::read_texels(device, target);
    std::size_t differing = 0;
    // Counts the differing texels instead of stopping at the first, so a failure shows how far the
    // pictures are apart.
    for (std::size_t i = 0; i < texels.size(); ++i) differing += texels[i] != again[i];
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace tv::toolkit::draw
