/*
 * Runs the shape buffer and the text atlas against a headless GPU device and compares the exact
 * byte ranges and regions they send with those expected. LayerState plays the CPU side: a test
 * changes its shapes, overlay or clip banks and marks them dirty, and upload() writes what is
 * marked and clears the marks. Steps within a test therefore build on one another, as each upload
 * is judged against what the previous one left on the GPU. The capacity rules and the handling of
 * surface states are checked without a device.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../platform/gpu/gpu_test_support.h"
#include "toolkit/draw/renderer.h"

namespace tv::toolkit::draw {
namespace {

// Stores the index in a colour field so that each shape can be told apart when read back.
Shape numbered(std::uint32_t i) {
    Shape s;
    s.color_primary = i;
    return s;
}

// One layer's state as the frame update leaves it.
struct LayerState {
    std::vector<Shape> shapes;
    std::vector<Shape> overlay;
    // Starts empty even though shapes exist: the first upload writes them all because the buffer
    // is new, not because they are marked.
    DirtyRanges dirty;
    bool overlay_changed = false;
    std::vector<ClipBank> banks;

    explicit LayerState(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) shapes.push_back(numbered(i));
    }
    // Passes pointers to the dirty state so that upload() can clear it in place. Make a new Input
    // for each upload, as adding shapes may move the vector's storage.
    ShapeBuffer::Input input() { return {shapes, overlay, &dirty, &overlay_changed, &banks}; }
};

class ShapeUpload : public testing::Test {
protected:
    gpu::Device device = gpu::test_support::headless_device();
    // Built from the device, so it has to be declared after it.
    GpuFrame frame{device, device.queue(), nullptr, {}, gpu::TextureFormat::Rgba8Unorm};
    ShapeBuffer buffer;
};

TEST_F(ShapeUpload, AnEmptyLayerGetsOnlyItsClipBuffer) {
    LayerState layer(0);
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    EXPECT_EQ(buffer.clip_capacity(), 32u);
    EXPECT_EQ(buffer.shape_capacity(), 0u);
    EXPECT_FALSE(buffer.shape_buffer());
    // The bind group waits for a shape buffer, so a layer without shapes has neither.
    EXPECT_FALSE(buffer.bind_group());
}

TEST_F(ShapeUpload, WritesOnlyWhatChanged) {
    LayerState layer(1000);
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    EXPECT_EQ(buffer.shape_capacity(), 1024u);
    // Writes are {byte offset, byte size} at 40 bytes a shape: 1000 shapes make 40000. The spare
    // room up to 1024 is not written.
    EXPECT_EQ(buffer.shape_writes(), (std::vector<BufferWrite>{{0, 40000}}));
    EXPECT_TRUE(buffer.bind_group());

    struct Step {
        const char* what;
        std::vector<std::uint32_t> changed;
        std::vector<BufferWrite> writes;
    };
    // Shapes 0 to 599 are one unbroken run of 24000 bytes, yet the expected write is all 40000:
    // once this many have changed, the whole array is sent instead of ranges.
    std::vector<std::uint32_t> six_hundred;
    for (std::uint32_t i = 0; i < 600; ++i) six_hundred.push_back(i * 1);
    const std::vector<Step> steps = {
        {"nothing", {}, {}},
        {"one shape", {17}, {{17 * 40, 40}}},
        {"two ranges", {3, 4, 900}, {{120, 80}, {36000, 40}}},
        {"600 of 1000: one write of everything", six_hundred, {{0, 40000}}},
    };
    for (const Step& s : steps) {
        for (const std::uint32_t i : s.changed) {
            // Changes the data as well as the mark, so a write that went missing would show up in
            // the read-back below.
            layer.shapes[i].color_secondary += 1;
            layer.dirty.insert(i);
        }
        ASSERT_TRUE(buffer.upload(frame, layer.input()));
        EXPECT_EQ(buffer.shape_writes(), s.writes) << s.what;
        EXPECT_TRUE(layer.dirty.empty());
    }
    const auto on_gpu = gpu::test_support::read_values<Shape>(device, buffer.shape_buffer(), 1000);
    EXPECT_TRUE(on_gpu == layer.shapes);
}

TEST_F(ShapeUpload, GrowingMakesANewBufferAndTheOverlayFollowsTheShapes) {
    LayerState layer(1000);
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    const gpu::BindGroup first_group = buffer.bind_group();
    for (std::uint32_t i = 1000; i < 1100; ++i) layer.shapes.push_back(numbered(i));
    layer.overlay = {numbered(5000), numbered(5001)};
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    // 1100 shapes and 2 overlay shapes share one buffer; 1102 is past 1024, so the next power of
    // two is taken.
    EXPECT_EQ(buffer.shape_capacity(), 2048u);
    // The overlay starts right after the main shapes, at 1100 * 40 = 44000. Nothing was marked
    // dirty here; a new buffer gets everything.
    EXPECT_EQ(buffer.shape_writes(), (std::vector<BufferWrite>{{0, 44000}, {44000, 80}}));
    EXPECT_FALSE(buffer.bind_group() == first_group);
    EXPECT_EQ(buffer.main_count(), 1100u);
    EXPECT_EQ(buffer.count(), 1102u);

    // An overlay that changes alone writes only the overlay.
    layer.overlay[1].color_primary = 77;
    layer.overlay_changed = true;
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    EXPECT_EQ(buffer.shape_writes(), (std::vector<BufferWrite>{{44000, 80}}));
    const auto on_gpu = gpu::test_support::read_values<Shape>(device, buffer.shape_buffer(), 1102);
    EXPECT_TRUE(on_gpu.back() == layer.overlay[1]);
}

TEST_F(ShapeUpload, ClipBanksAreWrittenWhenInUseAndDirty) {
    LayerState layer(1);
    layer.banks.resize(3);
    layer.banks[0] = {.in_use = true, .dirty = false};
    layer.banks[1] = {.in_use = true, .dirty = true};
    layer.banks[2] = {.in_use = false, .dirty = true};
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    EXPECT_EQ(buffer.clip_capacity(), 128u);  // 96 rounded up to a power of two
    // A new buffer takes every bank in use.
    EXPECT_EQ(buffer.clip_writes(), (std::vector<BufferWrite>{{0, 512}, {512, 512}}));
    layer.banks[0].dirty = true;
    ASSERT_TRUE(buffer.upload(frame, layer.input()));
    // Bank 1 was cleaned by the first upload, so bank 0 goes alone. A bank is 32 clips of 16
    // bytes, which puts bank i at byte i * 512.
    EXPECT_EQ(buffer.clip_writes(), (std::vector<BufferWrite>{{0, 512}}));
    EXPECT_FALSE(layer.banks[0].dirty);
}

TEST(UploadCapacity, PowersOfTwoBelowTheBindingLimitButNeverBelowTheNeed) {
    EXPECT_EQ(shape_capacity(1, 1 << 27), 1u);
    EXPECT_EQ(shape_capacity(1000, 1 << 27), 1024u);
    // 1024 shapes would need 40960 bytes, over the limit of 40400, so the capacity stops at the
    // 1010 that fit. On the next line even the 1000 needed don't fit, and the need is returned all
    // the same, leaving the refusal to the upload.
    EXPECT_EQ(shape_capacity(1000, 40 * 1010), 1010u);
    EXPECT_EQ(shape_capacity(1000, 40 * 500), 1000u);
    EXPECT_EQ(clip_capacity(0, 1 << 27), 32u);
    // 5 banks of 32 clips are 160, rounded up to 256; the next line caps that at the 200 that fit
    // the binding.
    EXPECT_EQ(clip_capacity(5, 1 << 27), 256u);
    EXPECT_EQ(clip_capacity(5, 16 * 200), 200u);
}

// A device too small for what is asked: a clear error, no abort, and the
// layer keeps its dirty state for a later try.
TEST(UploadLimits, BuffersAndAtlasesBeyondTheDeviceAreRefusedWithAMessage) {
    gpu::Limits limits;
    limits.max_buffer_size = 16384;
    limits.max_storage_buffer_binding_size = 16384;
    limits.max_texture_dimension_2d = 256;
    const gpu::Device device = gpu::test_support::headless_device({}, limits);
    ASSERT_TRUE(device);
    const GpuFrame frame{device, device.queue(), nullptr, {}, gpu::TextureFormat::Rgba8Unorm};

    ShapeBuffer buffer;
    LayerState layer(1000);
    layer.dirty.set_all();
    const auto refused = buffer.upload(frame, layer.input());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "GPU buffer toolkit::draw::renderer::shape_buffer::storage_buffer needs 40000 bytes, exceeding the "
              "device allocation limit of 16384 bytes");
    // The marks have to survive a refusal, or a later upload would take the shapes as already
    // sent.
    EXPECT_TRUE(layer.dirty.all());
    EXPECT_FALSE(buffer.shape_buffer());

    // An atlas that grew under looser limits (another device) cannot be
    // made into a texture here.
    TextAtlas atlas;
    // Allows sides of up to 4096, so the loop can grow the atlas to 512 wide, past the 256 this
    // device accepts for a texture.
    atlas.apply_device_limits(4096, 1ull << 30);
    while (atlas.width() < 512) atlas.allocate(64, 64);
    const auto atlas_refused = atlas.prepare(frame);
    ASSERT_FALSE(atlas_refused);
    EXPECT_EQ(atlas_refused.error(), "text atlas exceeds enabled device limits");
    EXPECT_FALSE(atlas.texture());
}

TEST(TextAtlasUpload, SendsTheWholeAtlasOnceThenOnlyDirtyShelfSpans) {
    const gpu::Device device = gpu::test_support::headless_device();
    const GpuFrame frame{device, device.queue(), nullptr, {}, gpu::TextureFormat::Rgba8Unorm};
    TextAtlas atlas;
    // True means the texture was made anew, false that the existing one was kept.
    ASSERT_EQ(atlas.prepare(frame), true);
    EXPECT_EQ(atlas.last_uploads(), (std::vector<AtlasRegion>{{0, 0, 256, 256}}));
    ASSERT_EQ(atlas.prepare(frame), false);
    EXPECT_TRUE(atlas.last_uploads().empty());
    atlas.allocate(10, 12);  // first shelf, after the missing-glyph box
    atlas.allocate(5, 12);
    atlas.allocate(30, 40);  // a new shelf
    ASSERT_EQ(atlas.prepare(frame), false);
    // Regions are {x, y, width, height}, one per changed shelf. The 10 and 5 px boxes merge into
    // one span of 15 starting at x 8, after the missing-glyph box that went up with the first
    // upload.
    EXPECT_EQ(atlas.last_uploads(), (std::vector<AtlasRegion>{{8, 0, 15, 12}, {0, 12, 30, 40}}));
    // Growing remakes the texture.
    while (atlas.height() == 256) atlas.allocate(200, 100);
    ASSERT_EQ(atlas.prepare(frame), true);
    EXPECT_EQ(atlas.texture().width(), atlas.width());
    EXPECT_EQ(atlas.texture().height(), atlas.height());
}

TEST(SurfaceRecovery, OutdatedAndLostSurfacesAreConfiguredAgainNextFrame) {
    struct Case {
        gpu::SurfaceStatus status;
        bool draws;
        bool reconfigure;
        const char* message;
    };
    const std::vector<Case> cases = {
        {gpu::SurfaceStatus::Success, true, false, ""},
        {gpu::SurfaceStatus::Suboptimal, true, false, ""},
        {gpu::SurfaceStatus::Timeout, false, false, "Failed to get surface texture: Timeout\n"},
        {gpu::SurfaceStatus::Occluded, false, false, "Failed to get surface texture: Occluded\n"},
        {gpu::SurfaceStatus::Outdated, false, true, "Failed to get surface texture: Outdated\n"},
        {gpu::SurfaceStatus::Lost, false, true, "Failed to get surface texture: Lost\n"},
    };
    for (const Case& c : cases) {
        // A fresh object per case, as a pending reconfigure would otherwise carry over into the
        // next one.
        SurfaceRecovery recovery;
        testing::internal::CaptureStderr();
        EXPECT_EQ(recovery.accept(c.status), c.draws);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Timeout and Occluded skip the frame but keep the configuration; Outdated and Lost also
        // ask for the surface to be configured again.
        EXPECT_EQ(recovery.reconfigure_pending(), c.reconfigure);
    }
}

}  // namespace
}  // namespace tv::toolkit::draw
