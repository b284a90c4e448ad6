#pragma once

// A viewport rendered on a headless device and read back as an image: the
// frame uniforms, an offscreen framebuffer and a staging belt, for the
// rendering tests and the frame benchmark.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/staging_belt.h"
#include "render/draw_list_gpu.h"
#include "render/gpu_upload.h"
#include "render/scene_sync.h"
#include "render/viewport_frame.h"
#include "render/viewport_render.h"
#include "support/png_image.h"

namespace tv::render::test {

#ifdef TV_RENDER_REFERENCES
// The reference images of the render tests (the benchmark has none).
inline const std::filesystem::path kReferences = TV_RENDER_REFERENCES;
#endif

class HeadlessViewport {
public:
    // Nothing (and a test failure) when no headless device can be made;
    // `limits` are those the device must at least give (a smaller buffer
    // limit, say).
    static std::optional<HeadlessViewport> create(std::uint32_t width, std::uint32_t height,
                                                  const gpu::Limits& limits = {});

    // Runs `record` with the frame's encoder and upload context, then submits.
    template <class Record>
    void frame(Record&& record) {
        gpu::CommandEncoder encoder = device.create_command_encoder("headless frame");
        const GpuUpload upload{device, belt, encoder, fallback, nullptr};
        record(encoder, upload);
        belt.finish();
        device.queue().submit(encoder.finish());
        belt.recall();
    }

    // Writes the frame uniforms for `inputs` (sized to this viewport).
    void write_frame(gpu::CommandEncoder& encoder, FrameInputs inputs);

    // Clears the colour to `grey` (opaque) and the depth to 0.
    void clear(gpu::CommandEncoder& encoder, float grey);

    // Draws the lists over the colour texture, the whole viewport being the
    // window.
    void draw_lists(view::CustomDraw& lists);

    test_support::Image read_color() const;

    // The draw-list resources draw_lists() uses, created on first use.
    ShapeCanvas& canvas();

    gpu::Device device;
    gpu::StagingBelt belt{1 << 16};
    gpu::Buffer fallback;
    ViewportGpuState state;
    ViewportFramebuffer framebuffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PipelineReport report;

private:
    std::optional<ShapeCanvas> canvas_;
    gpu::Buffer draw_uniform_;
    gpu::BindGroup draw_uniform_group_;
};

// A wavy n × n sheet over [-3, 3]² at z ≈ 0 (2n² triangles), split into
// four clusters by rows, with one region id per cluster.
target::TargetGeometry wavy_target(int n);

// A 160 × 120 headless viewport per test; the test is skipped when no
// headless device can be made.
class HeadlessViewportTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewport_ = HeadlessViewport::create(160, 120);
        if (!viewport_) GTEST_SKIP();
    }
    std::optional<HeadlessViewport> viewport_;
};

// A perspective camera at `height` above the origin, tilted a little
// towards +y.
document::Camera looking_down(float height);

// A document as the viewport draws it: the model, its GPU copy and the
// pipeline set (built on first use).
struct DocumentView {
    document::Model model = document::default_model();
    SceneGpu scene;
    std::optional<ViewportPipelines> pipelines;
    ViewportShaderTexts shader_texts = ViewportShaderTexts::built_in();
    std::array<std::uint8_t, 4> background = {40, 40, 44, 255};
    ViewportOverlays overlays;
    std::optional<PackingPreviewView> packing_preview;
    std::vector<ObjectDisplay> displays;  // per object; defaults when short
    bool debug_target = false;            // the target's display modes (bake preview)
    TargetPicture* picture = nullptr;     // the kept background and target, if any
    std::optional<view::ViewportRole> fading_from;  // a stage fade's outgoing role
};

// Renders one frame of `view` in `role` with the display values `inputs`
// (sized to the viewport) and reads the picture back: the GPU sync, the
// frame uniforms, then the viewport's passes.
test_support::Image render_document(HeadlessViewport& viewport, DocumentView& view, view::ViewportRole role,
                                    const FrameInputs& inputs);

}  // namespace tv::render::test
