// Uploads of the viewport GPU sync, read back from a headless device:
// texture-set arrays and UDIM map, target buffers, edit-mesh rewrites, the
// packing preview, the framebuffer limits and the frame uniforms.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bake/bake.h"
#include "document/inference_prediction.h"
#include "platform/gpu/gpu_test_support.h"
#include "render/headless_viewport.h"
#include "render/inference_overlay.h"
#include "render/scene_sync.h"
#include "render/viewport_frame.h"
#include "support/catalog_translate.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "target/visibility.h"

namespace tv::render {
namespace {

using gpu::test_support::read_values;
using gpu::test_support::rgba;

// Fixture for the tests below. GoogleTest builds a fresh instance for each test, so the belt, the
// budget and the notification list start empty, and counts of notifications in one test owe
// nothing to another.
class GpuSyncTest : public ::testing::Test {
protected:
    // A skip raised here also keeps the test body from running, so the tests use device_ without
    // checking it again.
    void SetUp() override {
        device_ = gpu::test_support::headless_device();
        if (!device_) GTEST_SKIP();
        // One zero word is enough content for the buffer that every GpuUpload built here carries
        // as its fallback.
        const std::uint32_t zero = 0;
        fallback_ = device_.create_buffer_init("fallback", gpu::BufferUsage::Storage | gpu::BufferUsage::Uniform,
                                               std::as_bytes(std::span(&zero, 1)));
    }

    // Runs `step` with an upload context, then submits the frame.
    template <class F>
    void frame(F&& step) {
        // The order matters. The step records copies through the belt, finish() closes the belt's
        // staging memory before the submit, because a buffer that is still mapped may not be used
        // by submitted work, and recall() comes after the submit so that the memory can serve
        // later frames.
        gpu::CommandEncoder encoder = device_.create_command_encoder("frame");
        const GpuUpload upload{device_, belt_, encoder, fallback_, &notifications_};
        // The budget is renewed before the step runs. A test that wants a smaller one has to set
        // it inside its step, since a value set before frame() would be overwritten here.
        budget_ = {};
        step(upload);
        belt_.finish();
        device_.queue().submit(encoder.finish());
        belt_.recall();
    }

    // Layer `layer` of a 4-byte-per-texel array texture.
    std::vector<std::uint32_t> layer_texels(const gpu::Texture& texture, std::uint32_t layer) {
        // The size is that of mip level 0. For a set's array that is the size shared by its
        // layers, or 1 x 1 where defaults stand in.
        const std::uint32_t w = texture.width(), h = texture.height();
        // Texture to buffer copies need a row pitch that is a multiple of 256 bytes, so the row is
        // rounded up. A width of 2 gives 8 bytes and a pitch of 256; a width of 128 gives 512,
        // which stays 512.
        const std::uint32_t row = (w * 4 + 255) / 256 * 256;
        // The buffer is the target of the texture copy and then the source for read_buffer, hence
        // both copy usages.
        gpu::Buffer buffer = device_.create_buffer({.label = "layer",
                                                    .size = std::uint64_t{row} * h,
                                                    .usage = gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
        gpu::CommandEncoder encoder = device_.create_command_encoder("read layer");
        encoder.copy_texture_to_buffer({.texture = texture, .origin = {0, 0, layer}},
                                       {.buffer = buffer, .layout = {.bytes_per_row = row}}, {w, h, 1});
        // The copy is submitted on its own encoder, so call this after frame() has submitted the
        // uploads it should see; inside a step it would read the texture as it was before them.
        device_.queue().submit(encoder.finish());
        const auto bytes = gpu::test_support::read_buffer(device_, buffer, std::uint64_t{row} * h);
        std::vector<std::uint32_t> texels(std::size_t{w} * h);
        // Drops the row padding: row y starts at y * pitch in the buffer but at y * w in the
        // result. A 2 x 1 layer takes 8 of the 256 bytes read.
        for (std::uint32_t y = 0; y < h; ++y) std::memcpy(&texels[std::size_t{y} * w], bytes.data() + y * row, w * 4);
        return texels;
    }

    // Counts listed notifications, not reports. The list hides repeats, so a test that must catch
    // the same message being sent again counts log lines instead.
    std::size_t failure_count() const { return notifications_.snapshot().size(); }

    // Replaces the device with one that allocates at most `bytes` at once;
    // false (the test is skipped) when none can be made.
    bool use_device_limited_to(std::uint64_t bytes) {
        // Both limits are lowered together, so a storage buffer meets the same ceiling when it is
        // created and when it is bound. The other limits keep the defaults of gpu::Limits.
        gpu::Limits limits;
        limits.max_buffer_size = bytes;
        limits.max_storage_buffer_binding_size = bytes;
        // Call this before the first frame() of a test: GPU objects belong to the device that made
        // them and cannot be used with the new one.
        device_ = gpu::test_support::headless_device({}, limits);
        if (!device_) return false;
        const std::uint32_t zero = 0;
        // The fallback from SetUp belongs to the replaced device, so it is made again here.
        fallback_ =
            device_.create_buffer_init("fallback", gpu::BufferUsage::Storage, std::as_bytes(std::span(&zero, 1)));
        return true;
    }

    // Declared before the buffer and the belt, so it is destroyed after them: members go in
    // reverse order of declaration.
    gpu::Device device_;
    gpu::Buffer fallback_;
    // Shared by all frames of a test, which is why frame() must recall it after each submit.
    gpu::StagingBelt belt_{1024};
    TargetUploadBudget budget_;  // a frame's, renewed by frame()
    base::Notifications notifications_;
};

// Two tiles with different maps filled in: the first has colour only, the second occlusion only.
// Each array still needs a layer for both tiles, so the gaps must be filled with that map's
// default.
TEST_F(GpuSyncTest, TextureSetArraysHoldTheMapsAndDefaultsPerLayer) {
    document::TextureSet set;
    document::CpuUdim first{.tile = {0, 0}};
    // 2 x 1 texels at four bytes each: the eight values are two RGBA texels.
    first.color = document::Texture{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    document::CpuUdim second{.tile = {1, 0}};
    // Occlusion has one byte per texel, so two values fill the same 2 x 1 size.
    second.occlusion = document::Texture{2, 1, {77, 200}};
    set.baked_udims = {first, second};
    TextureSetGpu gpu;
    frame([&](const GpuUpload& upload) { gpu = build_texture_set_gpu(set, upload); });
    EXPECT_FALSE(gpu.is_fallback);
    EXPECT_EQ(gpu.arrays[0].size().depth_or_array_layers, 2u);
    EXPECT_EQ(layer_texels(gpu.arrays[0], 0), (std::vector<std::uint32_t>{rgba(1, 2, 3, 4), rgba(5, 6, 7, 8)}));
    // The second tile has no colour map. Its layer is grey at the full 2 x 1 size, because the
    // layers of one array share their size.
    EXPECT_EQ(layer_texels(gpu.arrays[0], 1), (std::vector<std::uint32_t>(2, rgba(128, 128, 128, 255))));
    EXPECT_EQ(gpu.arrays[1].width(), 1u) << "no normal map anywhere: a 1 x 1 array";
    EXPECT_EQ(layer_texels(gpu.arrays[1], 0), (std::vector<std::uint32_t>{rgba(128, 128, 255, 255)}));
    EXPECT_EQ(layer_texels(gpu.arrays[2], 0), (std::vector<std::uint32_t>(2, rgba(255, 255, 255, 255))));
    // The single occlusion byte is spread over red, green and blue with an opaque alpha: 77
    // becomes (77, 77, 77, 255).
    EXPECT_EQ(layer_texels(gpu.arrays[2], 1),
              (std::vector<std::uint32_t>{rgba(77, 77, 77, 255), rgba(200, 200, 200, 255)}));
    // The tail of the map reads as a grid 2 tiles wide and 1 high, followed by one layer per tile:
    // 0 for tile (0, 0) and 1 for tile (1, 0).
    EXPECT_EQ(read_values<std::int32_t>(device_, gpu.udim_map, 6), (std::vector<std::int32_t>{0, 0, 2, 1, 0, 1}));
    EXPECT_EQ(failure_count(), 0u);
}

// The colour maps are 2 x 1 and 4 x 4. Layers of one array texture cannot differ in size, so the
// set as a whole falls back to defaults, and the message names the set so that the user can find
// it.
TEST_F(GpuSyncTest, UnusableTextureSetsFallBackWithANotification) {
    document::TextureSet set;
    set.name = "Skin";
    document::CpuUdim first{.tile = {0, 0}};
    first.color = document::Texture{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    document::CpuUdim second{.tile = {1, 0}};
    // 4 x 4 x 4 = 64 bytes: the map is well formed in itself, and just its size disagrees with the
    // first tile.
    second.color = document::Texture{4, 4, std::vector<std::uint8_t>(64, 9)};
    set.baked_udims = {first, second};
    TextureSetGpu gpu;
    frame([&](const GpuUpload& upload) { gpu = build_texture_set_gpu(set, upload); });
    EXPECT_TRUE(gpu.is_fallback);
    EXPECT_EQ(layer_texels(gpu.arrays[0], 0), (std::vector<std::uint32_t>{rgba(128, 128, 128, 255)}));
    // A map without tiles: the grid has no width or height, unlike the 2 x 1 grid of a usable set.
    EXPECT_EQ(read_values<std::int32_t>(device_, gpu.udim_map, 4), (std::vector<std::int32_t>{0, 0, 0, 0}));
    const auto listed = notifications_.snapshot();
    // Asserted rather than expected, because the next line indexes the list.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].text.find("\"Skin\""), std::string::npos) << listed[0].text;
}

// On a device that allocates at most 64 KiB at once, two 128 x 128 colour
// tiles (128 KiB in one array) are refused before any GPU call: the set is
// drawn with the default maps, the user is told once, and the device
// reports no error.
TEST_F(GpuSyncTest, TextureArraysBeyondTheAllocationLimitFallBackOnce) {
    // One tile is 128 * 128 * 4 = 65536 bytes, exactly the limit. It is the two layers together,
    // 131072 bytes, that go beyond it.
    if (!use_device_limited_to(64 * 1024)) GTEST_SKIP();
    document::Model model = document::default_model();
    document::TextureSet& set = model.texture_sets.emplace_back();
    set.name = "Large";
    for (const std::int32_t u : {0, 1}) {
        document::CpuUdim tile{.tile = {u, 0}};
        tile.color = document::Texture{128, 128, std::vector<std::uint8_t>(128 * 128 * 4, 50)};
        set.baked_udims.push_back(std::move(tile));
    }
    SceneGpu scene;
    // Error scopes form a stack, so the first pop below answers for validation errors and the
    // second for out of memory. An empty result means that nothing of that kind was raised in the
    // three frames.
    device_.push_error_scope(gpu::ErrorFilter::OutOfMemory);
    device_.push_error_scope(gpu::ErrorFilter::Validation);
    // The same scene is synced three times without a change to the model, so a refusal that was
    // not remembered would be attempted and reported again.
    for (int i = 0; i < 3; ++i) {
        frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, {}, upload); });
    }
    EXPECT_FALSE(device_.pop_error_scope().has_value());
    EXPECT_FALSE(device_.pop_error_scope().has_value());
    ASSERT_TRUE(scene.texture_sets.at(0).has_value());
    EXPECT_TRUE(scene.texture_sets[0]->is_fallback);
    // The default array is 1 x 1, so this width tells the fallback from a real 128 texel upload.
    EXPECT_EQ(scene.texture_sets[0]->arrays[0].width(), 1u);
    const auto listed = notifications_.snapshot();
    ASSERT_EQ(listed.size(), 1u) << "told once, not every frame";
    EXPECT_NE(listed[0].text.find("allocation limit of 65536 bytes"), std::string::npos) << listed[0].text;
}

// The user reads a refused buffer in the UI language.
TEST_F(GpuSyncTest, ARefusedBufferIsToldInTheUiLanguage) {
    // The upload context is built by hand because frame() passes no translation. The encoder is
    // never submitted: the test looks at the text of the report and needs no GPU work.
    gpu::CommandEncoder encoder = device_.create_command_encoder("frame");
    const GpuUpload upload{device_, belt_, encoder, fallback_, &notifications_, test_support::catalog_translate("ja")};
    // The two numbers and the label are put into the translated sentence as they are; the label
    // itself is not translated.
    upload.report(BufferTooLarge{"too big", 4800, 4096});
    const auto listed = notifications_.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text,
              "GPU バッファー too big に 4800 バイトが必要ですが、デバイスの割り当て上限 4096 バイトを超えています");
}

TEST_F(GpuSyncTest, TargetBuffersHoldColoursRegionsAndSizedCullingBuffers) {
    // Nine corners for three separate triangles, so that each can have its own cluster, region and
    // visibility.
    target::TargetGeometry piece = test_support::triangle_piece(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    piece.colors = target::SharedArray<target::Rgb8>(std::vector<target::Rgb8>(9, {10, 20, 30}));
    // One triangle per cluster, so a hidden triangle shows up as a cluster of size 0 and its
    // neighbours keep size 1.
    piece.clusters = target::SharedArray<target::TargetCluster>(
        std::vector<target::TargetCluster>{{.triangle_count = 1, .first_triangle = 0},
                                           {.triangle_count = 1, .first_triangle = 1},
                                           {.triangle_count = 1, .first_triangle = 2, .bounds_max = {3, 1, 0}}});
    piece.replace_regions_block({{5}, {6}, {7}});
    // The middle triangle hidden: its cluster has nothing to draw.
    piece.triangle_hidden.set(1, true);
    // Setting the hidden bit is not enough by itself: this step carries it into what the sync
    // uploads, so it has to run after the edit and before the frame.
    target::refresh_visibility(piece);
    TargetGpuSlot slot;
    gpu::BindGroupLayout culling;
    frame([&](const GpuUpload& upload) {
        culling = create_culling_layout(device_);
        // The slot and the layout are kept outside the frame, because the second sync below must
        // find the state of the first.
        sync_target_gpu(slot, piece, culling, upload, budget_);
    });
    ASSERT_TRUE(slot.gpu.has_value());
    const TargetGpu& gpu = *slot.gpu;
    ASSERT_TRUE(gpu.colors.has_value());
    EXPECT_EQ(read_values<std::uint32_t>(device_, gpu.colors->buffer(), 1)[0], rgba(10, 20, 30, 255));
    ASSERT_TRUE(gpu.regions.has_value());
    // Regions are packed two to a word, the even triangle in the low half: 5 and 6 give 5 + 6 *
    // 65536 = 393221. The third triangle is alone in its word, whose high half stays 0.
    EXPECT_EQ(read_values<std::uint32_t>(device_, gpu.regions->buffer(), 2),
              (std::vector<std::uint32_t>{5u | (6u << 16), 7u}));
    // An indexed indirect draw command is five u32 values, 20 bytes, so 80 bytes hold 4 commands.
    EXPECT_EQ(gpu.indirect.size(), 80u) << "3 clusters: room for 4 commands";
    EXPECT_EQ(gpu.stats.size(), 64u);
    const auto clusters = read_values<ClusterData>(device_, gpu.clusters, 3);
    // The cluster's first triangle, 2, arrives as its offset. It is not moved down by the hidden
    // triangle before it.
    EXPECT_EQ(clusters[2].offset, 2u);
    EXPECT_EQ(clusters[2].aabb_max.x, 3.0f);
    EXPECT_EQ((std::array{clusters[0].size, clusters[1].size, clusters[2].size}), (std::array{1u, 0u, 1u}))
        << "a cluster draws its visible triangles only";

    // A region edit is uploaded on the next sync.
    {
        // The inner block ends the life of the write handle before the sync reads the regions.
        auto regions = piece.write_regions();
        (*regions)[2] = {9};
    }
    frame([&](const GpuUpload& upload) { sync_target_gpu(slot, piece, culling, upload, budget_); });
    // Triangle 2 is the low half of the second word, so the edit from 7 to 9 changes word 1 alone.
    EXPECT_EQ(read_values<std::uint32_t>(device_, slot.gpu->regions->buffer(), 2)[1], 9u);
}

// Every buffer of a piece's first upload, as u32 words.
std::vector<std::vector<std::uint32_t>> target_words(const gpu::Device& device, const TargetGpu& gpu) {
    // Reads the whole allocation, not just the used length, so two uploads compare equal only if
    // their buffer sizes agree as well.
    const auto words = [&](const gpu::Buffer& buffer) {
        return read_values<std::uint32_t>(device, buffer, buffer.size() / 4);
    };
    // Colours and regions are optional in a TargetGpu and are dereferenced unchecked, so the piece
    // must have been uploaded with both.
    return {words(gpu.vertices.buffer()), words(gpu.colors->buffer()), words(gpu.regions->buffer()),
            words(gpu.indices.buffer()), words(gpu.clusters)};
}

// A first upload spread over frames by a small budget leaves the piece
// undrawn until it is whole, then holds what a one-frame upload holds;
// region edits made while it runs are in its buffers by the first draw,
// and a piece that changed under it is uploaded again as it is now.
TEST_F(GpuSyncTest, ATargetUploadedOverFramesHoldsWhatOneFrameUploads) {
    auto sphere = target::Target::from_mesh_arrays(test_support::closed_sphere_arrays(24, 48));
    ASSERT_TRUE(sphere.has_value());
    // A reference into the sphere's own piece: the edits made in the loop below carry over from
    // one budget to the next, and both uploads of a round read the same piece.
    target::TargetGeometry& piece = sphere->pieces()->front();
    std::vector<target::Rgb8> colors;
    for (std::size_t v = 0; v < piece.positions.size(); ++v) {
        // The colour spells the vertex index, low byte in red and next byte in green. Vertex 300
        // becomes (44, 1, 7), so a chunk written at the wrong offset does not pass unnoticed.
        colors.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 7});
    }
    piece.colors = target::SharedArray<target::Rgb8>(std::move(colors));
    target::Regions regions;
    // Regions start as 0 to 4. The edits below write values from 10 up, so an edited triangle can
    // be told from an untouched one.
    for (std::uint64_t t = 0; t < piece.triangle_count(); ++t) regions.push_back({static_cast<std::uint16_t>(t % 5)});
    piece.replace_regions_block(std::move(regions));
    gpu::BindGroupLayout culling;
    frame([&](const GpuUpload&) { culling = create_culling_layout(device_); });
    // From a single word per frame to just over 4 KiB, so chunk ends fall at many different places
    // in the arrays.
    for (const std::uint64_t budget : {std::uint64_t{4}, std::uint64_t{1000}, std::uint64_t{4096 + 8}}) {
        SCOPED_TRACE(budget);
        TargetGpuSlot chunked;
        int frames = 0;
        do {
            frame([&](const GpuUpload& upload) {
                // Set inside the step because frame() has just put the default budget back.
                budget_.bytes_left = budget;
                sync_target_gpu(chunked, piece, culling, upload, budget_);
                // The two must agree on each frame: work is pending exactly as long as the slot
                // has nothing to draw.
                EXPECT_EQ(budget_.pending, !chunked.gpu.has_value()) << "undrawn while its upload runs";
            });
            // Done once per budget, after the third frame, while the upload is still under way.
            if (++frames == 3) {
                // Hiding a triangle gives the piece new arrays: the upload
                // under way is of arrays it no longer has.
                piece.triangle_hidden.set(budget % 97, true);
                target::refresh_visibility(piece);
            }
            // Runs after each frame that leaves the upload unfinished. It edits the first and the
            // last triangle, one near the start of the region buffer and one at its end, with
            // values that change from frame to frame: after frame 3 they are 13 and 23. Once the
            // upload is whole no edit follows, so the piece is what the buffers should hold.
            if (!chunked.gpu) {
                auto written = piece.write_regions();
                (*written)[0] = {static_cast<std::uint16_t>(10 + frames % 7)};
                (*written)[piece.triangle_count() - 1] = {static_cast<std::uint16_t>(20 + frames % 5)};
            }
        } while (!chunked.gpu && frames < 100000);
        // The loop also ends at 100000 frames, so an upload that never completes fails here
        // instead of hanging the test.
        ASSERT_TRUE(chunked.gpu.has_value());
        EXPECT_GT(frames, 2);
        TargetGpuSlot whole;
        // The reference copy: a fresh slot and the budget as frame() renews it, taking the piece
        // in its present state.
        frame([&](const GpuUpload& upload) { sync_target_gpu(whole, piece, culling, upload, budget_); });
        ASSERT_TRUE(whole.gpu.has_value()) << "one frame's default budget holds the small sphere";
        // Makes sure that the comparison covers coarse levels too, rather than passing on a piece
        // that has none.
        ASSERT_FALSE(whole.gpu->coarse_sources.empty()) << "the sphere has coarse levels";
        EXPECT_EQ(target_words(device_, *chunked.gpu), target_words(device_, *whole.gpu));
    }
}

// Two degrees of bad data. Missing colours cost just the colours, while indices or clusters that
// would make a draw read past the arrays keep the whole piece from being drawn.
TEST_F(GpuSyncTest, TargetPartsThatCannotBeDrawnRightAreHandledSoundly) {
    // Colours for fewer vertices than the part has: drawn without colours,
    // and the object's flag does not claim them.
    document::Model model = document::default_model();
    model.objects.emplace_back();
    target::TargetGeometry piece = test_support::square_piece(0.0f, 1.0f);
    // Two colours for a piece of six vertices.
    piece.colors = target::SharedArray<target::Rgb8>(std::vector<target::Rgb8>(2, {1, 2, 3}));
    model.objects[0].target = test_support::mesh_target({piece});
    // The object flag is computed on the CPU, apart from the upload. Both have to reject the
    // colours, or the flag would announce a buffer that was never made.
    EXPECT_EQ(compute_object_data(model, 0, {}).object_flags & view::kObjectTargetColors, 0u);
    TargetGpuSlot slot;
    frame([&](const GpuUpload& upload) {
        sync_target_gpu(slot, model.objects[0].target->pieces()->front(), create_culling_layout(device_), upload,
                        budget_);
    });
    ASSERT_TRUE(slot.gpu.has_value());
    EXPECT_FALSE(slot.gpu->colors.has_value());

    // Indices or clusters beyond the arrays: not drawn, the user is told once.
    struct Row {
        // One kind of out-of-range data per row; the name appears in the trace of a failure.
        const char* name;
        std::vector<std::uint32_t> indices;
        std::vector<target::TargetCluster> clusters;
    };
    // The last row is there for the overflow: a start of 2^64 - 1 plus a count of 2 wraps to 1,
    // which a check of start + count against the one triangle would accept.
    const std::vector<Row> rows = {
        {"index past the vertices", {0, 1, 99}, {}},
        {"cluster past the triangles", {0, 1, 2}, {{.triangle_count = 2, .first_triangle = 0}}},
        {"cluster start wraps", {0, 1, 2}, {{.triangle_count = 2, .first_triangle = ~std::uint64_t{0}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        target::TargetGeometry bad = test_support::square_piece(0.0f, 1.0f);
        bad.indices = target::SharedArray<std::uint32_t>(row.indices);
        bad.clusters = target::SharedArray<target::TargetCluster>(row.clusters);
        TargetGpuSlot refused;
        // Notifications pile up over the rows, so each row compares with the count before it.
        const std::size_t before = failure_count();
        // The second sync has the same data and must stay silent.
        for (int i = 0; i < 2; ++i) {
            frame([&](const GpuUpload& upload) {
                sync_target_gpu(refused, bad, create_culling_layout(device_), upload, budget_);
            });
        }
        EXPECT_FALSE(refused.gpu.has_value());
        EXPECT_EQ(failure_count(), before + 1);
    }
}

TEST_F(GpuSyncTest, EditMeshRewritesInPlaceAndRebuildsOnlyGrownBindGroups) {
    // 21 x 21 vertices and 2 * 20 * 21 = 840 edges, hence 1680 half-edges. There is one vertex
    // record for each half-edge, those on the border included.
    editmesh::Mesh mesh = test_support::grid(20, 20);
    const editmesh::Mesh empty;
    EditMeshGpuSlot slot;
    // In and out: the caller sets it after an edit, and the sync clears it once it has taken the
    // edit.
    bool dirty = true;
    frame([&](const GpuUpload& upload) { sync_editmesh_gpu(slot, mesh, empty, false, dirty, upload); });
    ASSERT_TRUE(slot.gpu.has_value());
    EXPECT_FALSE(dirty);

    // One vertex moves: only the records that changed are re-uploaded.
    const std::uint32_t vertex = 21 * 10 + 10;  // an inner vertex, corner of four quads
    mesh.vdata.positions[vertex].z = 2.5f;
    dirty = true;
    frame([&](const GpuUpload& upload) { sync_editmesh_gpu(slot, mesh, empty, false, dirty, upload); });
    EXPECT_FALSE(dirty);
    EXPECT_EQ(slot.rebuilt_bind_groups, 0u);
    EXPECT_GT(slot.uploaded_bytes, 0u);
    // Less than a quarter of the vertex records. The bound is loose because the neighbours'
    // records may change as well.
    EXPECT_LT(slot.uploaded_bytes, mesh.halfedge_count() * sizeof(StorageVertex) / 4);
    const auto& vertices = slot.gpu->buffer(EditMeshBuffer::SourceVertices);
    const auto records = read_values<StorageVertex>(device_, vertices.buffer(), mesh.halfedge_count());
    int moved = 0;
    // 2.5 is exact in a float and is written to no other vertex, so an exact comparison finds the
    // moved corners. The bool adds 0 or 1.
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) moved += records[h].position.z == 2.5f;
    EXPECT_EQ(moved, 4) << "four corners of the moved vertex";
    // Nothing changed: nothing is written.
    dirty = true;
    frame([&](const GpuUpload& upload) { sync_editmesh_gpu(slot, mesh, empty, false, dirty, upload); });
    // A dirty flag asks for a comparison, not for an upload: with equal data the byte count of
    // this sync is zero.
    EXPECT_EQ(slot.uploaded_bytes, 0u);

    // Marking a seam grows the seam list from empty: only the seam group and
    // the groups over buffers that outgrew their capacity are rebuilt.
    mesh.edata.flags[test_support::edge(mesh, 1, 22)] |= editmesh::kEdgeSeam;
    dirty = true;
    frame([&](const GpuUpload& upload) { sync_editmesh_gpu(slot, mesh, empty, false, dirty, upload); });
    EXPECT_GE(slot.rebuilt_bind_groups, 1u);
    // Fewer than all of them: groups whose buffers kept their place must survive.
    EXPECT_LT(slot.rebuilt_bind_groups, kEditMeshBindGroupCount);

    // Showing a bake viewport rebuilds once.
    frame([&](const GpuUpload& upload) { sync_editmesh_gpu(slot, mesh, empty, true, dirty, upload); });
    // The flag was left clear by the sync before, so switching the tangents on is by itself enough
    // to rebuild.
    EXPECT_TRUE(slot.gpu->tangents_shown);
}

// After topology edits the buffers hold what a whole build gives, byte for
// byte, under a copy and a subdivided preview, and an edit of a few faces
// of the copy uploads a small part of the arrays.
TEST_F(GpuSyncTest, EditMeshBuffersMatchAWholeBuildAfterTopologyEdits) {
    // 0 compares a plain copy, 1 a preview subdivided once.
    for (const std::uint32_t levels : {0u, 1u}) {
        SCOPED_TRACE(levels);
        editmesh::Mesh source = test_support::grid(24, 20);
        source.compute_corner_normals();
        editmesh::Mesh preview;
        EditMeshGpuSlot slot;
        // A fixed seed for each level, so a failing step can be repeated. The distribution's
        // algorithm is left open by the standard, so another standard library may pick other
        // edits.
        std::mt19937 random(levels + 3);
        // Returns an index from 0 to count - 1. The count must not be zero, as count - 1 would
        // wrap to the largest value.
        const auto pick = [&](std::uint32_t count) {
            return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random);
        };
        // Step 0 uploads the unedited grid; the 11 steps after it each edit the mesh that the
        // previous one left.
        for (int step = 0; step < 12; ++step) {
            if (step > 0) {
                const editmesh::FaceId f = pick(source.face_count());
                const std::vector<editmesh::VertexId> corners = test_support::face_vertices(source, f);
                // Steps 4 and 8 insert a loop, 1, 5 and 9 merge the ends of an edge, 2, 6 and 10
                // mark a seam, and 3, 7 and 11 split a face. The results are discarded: an edit
                // that is turned down leaves a mesh for which the comparison below must hold all
                // the same.
                switch (step % 4) {
                    case 0: (void)source.insert_edge_loop(2 * pick(source.edge_count()), 0.3f); break;
                    case 1: {
                        // The two half-edges of an edge are neighbours in the numbering, so twice
                        // an edge index is its first half and h ^ 1 the other: edge 7 has 14 and
                        // 15. Their two vertices are the ends of the edge.
                        const editmesh::HalfEdgeId h = 2 * pick(source.edge_count());
                        const editmesh::VertexPair pair{source.topology.hcon[h ^ 1].vertex,
                                                        source.topology.hcon[h].vertex};
                        (void)source.merge_vertex_pairs(std::span(&pair, 1), true);
                        break;
                    }
                    case 2: source.edata.flags[pick(source.edge_count())] |= editmesh::kEdgeSeam; break;
                    default:
                        // Corners 0 and 2 face each other from four corners up; in a triangle they
                        // are already joined by an edge.
                        if (corners.size() >= 4) (void)source.split_face(f, corners[0], corners[2]);
                        break;
                }
                // Direct writes such as the seam flag are not announced by themselves, so the
                // change is noted here for all the edits alike before anything is derived from the
                // mesh.
                source.note_change();
                source.compute_corner_normals();
            }
            // The preview is made anew at each step, so the sync has to find what changed by
            // itself and cannot rely on the preview being the same object content as before.
            preview = source.clone();
            if (levels > 0) {
                ASSERT_TRUE(preview.subdivide(editmesh::RtEditmeshSubdivScheme::CatmullClark, levels));
            }
            // After the subdivision, which replaces the corners that the normals belong to.
            preview.compute_corner_normals();
            bool dirty = true;
            frame([&](const GpuUpload& upload) { sync_editmesh_gpu(slot, source, preview, false, dirty, upload); });
            ASSERT_TRUE(slot.gpu.has_value());
            // The reference is built on the CPU from the same two meshes, without any state from
            // earlier steps.
            EditMeshRenderArrays whole;
            build_render_arrays(source, preview, false, whole);
            // The comparison goes by index, so this list must keep the order of the slot's
            // buffers. A new buffer needs its entry at the matching place: entries left out at the
            // end would become empty spans. The spans point into `whole`, which has to outlive
            // them.
            const std::array<std::span<const std::byte>, kEditMeshBufferCount> expected = {
                std::as_bytes(std::span(whole.source_vertices)),    std::as_bytes(std::span(whole.eval_vertices)),
                std::as_bytes(std::span(whole.source_triangles)),   std::as_bytes(std::span(whole.eval_triangles)),
                std::as_bytes(std::span(whole.source_wires)),       std::as_bytes(std::span(whole.eval_wires)),
                std::as_bytes(std::span(whole.seam_wires)),         std::as_bytes(std::span(whole.sharp_wires)),
                std::as_bytes(std::span(whole.cage_wires)),         std::as_bytes(std::span(whole.vertex_selection)),
                std::as_bytes(std::span(whole.edge_selection)),     std::as_bytes(std::span(whole.uv_vertex_selection)),
                std::as_bytes(std::span(whole.uv_boundary))};
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < kEditMeshBufferCount; ++i) {
                const GpuByteArray& buffer = slot.gpu->buffers[i];
                // Checked first and fatally, since the read below takes the expected size from a
                // buffer that has to be that long.
                ASSERT_EQ(buffer.length() * buffer.element_size(), expected[i].size()) << "buffer " << i;
                total += expected[i].size();
                if (expected[i].empty()) continue;
                const auto held = gpu::test_support::read_buffer(device_, buffer.buffer(), expected[i].size());
                EXPECT_EQ(std::memcmp(held.data(), expected[i].data(), expected[i].size()), 0)
                    << "buffer " << i << ", step " << step;
            }
            // Step 0 uploads everything, and the merges of steps 1, 5 and 9 are exempt from the
            // bound. The other edits must send less than a quarter of the bytes.
            if (levels == 0 && step > 0 && step % 4 != 1) {
                EXPECT_LT(slot.uploaded_bytes * 4, total) << "step " << step;
            }
            // A seam or a cut under the preview rewrites its neighbourhood
            // and whatever the cage's lists shift.
            if (levels == 1 && step > 0 && step % 4 >= 2) {
                EXPECT_LT(slot.uploaded_bytes * 4, total) << "step " << step;
            }
        }
    }
}

TEST_F(GpuSyncTest, PackingPreviewRecreatesItsSlotTableWhenTheSlotCountChanges) {
    std::optional<PackingPreviewGpu> state;
    // Refusals are remembered between syncs in a variable of the caller, next to the state itself.
    std::optional<PackingPreviewRefusal> refused;
    gpu::BindGroupLayout layout;
    std::vector<PackTransform> transforms(2);
    std::vector<std::uint32_t> sources = {7, 8};
    frame([&](const GpuUpload& upload) {
        const auto storage = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage};
        layout = device_.create_bind_group_layout(
            {.entries = {{.binding = 0, .visibility = gpu::ShaderStage::Vertex, .type = storage},
                         {.binding = 1, .visibility = gpu::ShaderStage::Vertex, .type = storage}}});
        sync_packing_preview(state, refused, {transforms, sources}, layout, upload);
    });
    // A handle, not a copy of the contents: comparing it later tells whether the buffer object is
    // still the same one.
    const gpu::Buffer first_table = state->slot_sources;
    // Changes a transform but not the number of slots, so there is no need for a new table.
    transforms[1].columns[2][0] = 0.5f;
    frame([&](const GpuUpload& upload) {
        sync_packing_preview(state, refused, {transforms, sources}, layout, upload);
    });
    EXPECT_EQ(state->slot_sources, first_table) << "same slot count: rewritten in place";

    transforms.resize(5);
    sources = {1, 2, 3, 4, 5};
    frame([&](const GpuUpload& upload) {
        sync_packing_preview(state, refused, {transforms, sources}, layout, upload);
    });
    EXPECT_EQ(state->slot_count, 5u);
    // Five sources of 4 bytes each. The size is exact, with no spare room left from growing.
    EXPECT_EQ(state->slot_sources.size(), 20u);
}

// Each refusal is told once (one log line; the notification list would
// hide repeats) and tried again only after its data changed: an edit mesh,
// build points and the packing preview, each beyond a 64 KiB allocation
// limit.
TEST_F(GpuSyncTest, RefusedSizesAreToldOnceAndTriedAgainAfterAChange) {
    if (!use_device_limited_to(64 * 1024)) GTEST_SKIP();
    document::Model model = document::default_model();
    document::Object& object = model.objects.emplace_back();
    object.editmesh.source_mesh = test_support::grid(40, 40);       // 6560 corner records of 48 bytes
    object.editmesh.build_points.assign(5000, {0.0f, 0.0f, 0.0f});  // 16 bytes each
    const std::vector<PackTransform> transforms(2000);              // 48 bytes each
    // 2000 sources are just 8000 bytes and would fit; it is the transforms, 96000 bytes against a
    // limit of 65536, that are refused.
    const std::vector<std::uint32_t> sources(2000, 0);
    SceneGpu scene;
    // Runs `frames` syncs and returns how many refusals they logged.
    const auto refusals_logged = [&](int frames) {
        // The inputs are rebuilt for each call but view the same two vectors, so the preview
        // counts as unchanged throughout the test.
        const SceneSyncInputs inputs{.retopology_shown = true,
                                     .packing_preview = PackingPreviewView{transforms, sources, {}, {}, {}, 1}};
        // The capture spans all the frames of one call, and it has to be closed below before the
        // next call can open another.
        testing::internal::CaptureStderr();
        for (int i = 0; i < frames; ++i) {
            frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, inputs, upload); });
        }
        const std::string log = testing::internal::GetCapturedStderr();
        int count = 0;
        // Counts the lines by their common beginning; searching on from at + 1 finds the next
        // occurrence and not the same one again.
        for (std::size_t at = log.find("GPU buffer "); at != std::string::npos; at = log.find("GPU buffer ", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(refusals_logged(3), 3) << "edit mesh, build points and preview, once each";
    EXPECT_FALSE(scene.objects.at(0).editmesh.gpu.has_value());
    EXPECT_FALSE(scene.objects[0].build_points.has_value());
    EXPECT_FALSE(scene.packing_preview.has_value());

    // An edit that keeps the sizes is tried again, and not told again.
    model.objects[0].changes.render_data_stale = true;
    // The mesh still needs 6560 * 48 = 314880 bytes, so this attempt fails like the first, but the
    // refusal is already known.
    EXPECT_EQ(refusals_logged(1), 0);
    // Taken even though the upload failed. If the mark stayed, each following frame would build
    // and refuse the same arrays again.
    EXPECT_FALSE(model.objects[0].changes.render_data_stale) << "the attempt took the mark";

    // Smaller data fits.
    model.objects[0].editmesh.source_mesh = test_support::grid(4, 4);
    // Each shrunken part needs its own mark; without it the refusal on record would still stand
    // for that data.
    model.objects[0].changes.render_data_stale = true;
    model.objects[0].editmesh.build_points.resize(10);
    model.objects[0].changes.build_points_stale = true;
    // The packing preview is still too large here, but it did not change, so it stays refused in
    // silence.
    EXPECT_EQ(refusals_logged(1), 0);
    EXPECT_TRUE(scene.objects[0].editmesh.gpu.has_value());
    ASSERT_TRUE(scene.objects[0].build_points.has_value());
    EXPECT_EQ(scene.objects[0].build_points->length(), 10u);
}

TEST_F(GpuSyncTest, OversizedFramebufferIsRefusedWithANotification) {
    std::optional<ViewportFramebuffer> framebuffer;
    std::optional<FramebufferSize> refused;
    EXPECT_TRUE(ensure_framebuffer(framebuffer, refused, device_, {150, 75}, &notifications_));
    ASSERT_TRUE(framebuffer.has_value());
    // Kept to show further down that neither an unchanged size nor a refused one replaces the
    // texture.
    const gpu::Texture first = framebuffer->color;
    EXPECT_TRUE(ensure_framebuffer(framebuffer, refused, device_, {150, 75}, &notifications_));
    EXPECT_EQ(framebuffer->color, first) << "an unchanged size keeps the framebuffer";

    const std::uint32_t limit = device_.limits().max_texture_dimension_2d;
    // Sizes are capped at 65535 per side, so a device with that limit has nothing to refuse. The
    // expectations above have been checked by then.
    if (limit >= 65535) GTEST_SKIP() << "the device takes every framebuffer size";
    // 50000 * 2 = 100000 is capped to 65535, and 100 * 2 gives 200, so the size asked for is 65535
    // x 200.
    const FramebufferSize huge = framebuffer_pixel_size(50000, 100, 2.0f);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ensure_framebuffer(framebuffer, refused, device_, huge, &notifications_));
    EXPECT_EQ(framebuffer->color, first) << "the last good framebuffer stays";
    EXPECT_EQ(failure_count(), 1u) << "told once, not every frame";

    // In the UI language.
    const FramebufferSize other = framebuffer_pixel_size(50000, 50, 2.0f);
    EXPECT_FALSE(ensure_framebuffer(framebuffer, refused, device_, other, &notifications_,
                                    test_support::catalog_translate("ja")));
    const auto listed = notifications_.snapshot();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[1].text.starts_with("ビューポートには 65535x100 ピクセルが必要ですが")) << listed[1].text;
}

// One object with a mesh and a target goes through the whole scene sync, twice and without
// changes, to tell the work done per frame from the work done once.
TEST_F(GpuSyncTest, SceneSyncWritesUniformsAndReuploadsTheGroundOnlyWhenItMoves) {
    document::Model model = document::default_model();
    model.objects.emplace_back();
    model.objects[0].editmesh.source_mesh = test_support::grid(1, 1);
    model.objects[0].target = test_support::mesh_target({test_support::square_piece(0.0f, 1.0f)});
    SceneGpu scene;
    const SceneSyncInputs inputs{.retopology_shown = true, .ground_color_value = 0.25f};
    // The second pass should advance the frame counter to 2 but leave the ground quad at its first
    // upload.
    for (int i = 0; i < 2; ++i) {
        frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, inputs, upload); });
    }
    ASSERT_TRUE(scene.ground.has_value());
    EXPECT_EQ(scene.ground->quad_uploads, 1u);
    EXPECT_EQ(scene.frame_counter, 2u);
    const auto uniforms = read_values<SceneGroundUniforms>(device_, scene.ground->uniforms, 1)[0];
    EXPECT_EQ(uniforms.uv_pattern_size, (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_EQ(uniforms.color_value, 0.25f);
    // Asserted before the object is indexed, as the piece list is further down.
    ASSERT_EQ(scene.objects.size(), 1u);
    const auto object = read_values<view::ObjectData>(device_, scene.objects[0].object_data, 1)[0];
    EXPECT_EQ(object.object_flags, 0u) << "a target without colours or regions";
    EXPECT_TRUE(scene.objects[0].editmesh.gpu.has_value());
    EXPECT_TRUE(scene.objects[0].build_points.has_value());
    ASSERT_EQ(scene.objects[0].target_pieces.size(), 1u);
    EXPECT_TRUE(scene.objects[0].target_pieces[0].gpu.has_value());
}

// The state starts out with default uniforms, which gives the later checks a known value for what
// was not written.
TEST_F(GpuSyncTest, FrameUniformsAndAnUnchangedDepthProjectionIsWrittenOnce) {
    ViewportGpuState state = ViewportGpuState::create(device_);
    EXPECT_EQ(read_values<view::FrameData>(device_, state.frame_data, 1)[0], view::default_frame_data());
    FrameInputs in;
    in.logical_width = 100;
    in.logical_height = 50;
    const view::FrameData frame_data = compute_frame_data(in);
    const view::Projection projection =
        view::draw_list_projection(document::projection_matrix(in.camera, 100, 50), in.display_scale);
    // The depth write reports whether it wrote, so the sum over two frames with the same
    // projection shows that the second was skipped.
    int writes = 0;
    for (int i = 0; i < 2; ++i) {
        frame([&](const GpuUpload& upload) {
            // No previous frame is given, so prev_frame_data must keep the default it was created
            // with.
            write_frame_uniforms(state, device_, upload.belt, upload.encoder, frame_data, std::nullopt);
            writes += write_depth_projection(state, device_, upload.belt, upload.encoder, projection);
        });
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(read_values<view::FrameData>(device_, state.frame_data, 1)[0], frame_data);
    EXPECT_EQ(read_values<view::FrameData>(device_, state.prev_frame_data, 1)[0], view::default_frame_data())
        << "no fade: the previous frame is not written";
    EXPECT_EQ(read_values<view::Projection>(device_, state.depth_projection, 1)[0], projection);
}

// Covers a bad index and the two ways a cell can be busy. They do not weigh the same: a busy
// framebuffer is logged and the setup goes on, while busy uniforms make it fail.
TEST_F(GpuSyncTest, FrameSetupSkipsBusyCellsAndUnknownViewports) {
    std::array<ViewportGpuSlots, 2> slots;
    FrameInputs in;
    in.logical_width = 100;
    in.logical_height = 50;
    in.display_scale = 1.5f;
    const DrawListCamera draw{.width = 100, .height = 50};
    // The whole of stderr is compared below, so any further line logged by the setup would fail
    // the test as well.
    testing::internal::CaptureStderr();
    frame([&](const GpuUpload& upload) {
        // There are two slots, so index 2 is just past the end.
        EXPECT_FALSE(viewport_frame_setup(slots, 2, in, draw, upload.belt, upload.encoder, device_, nullptr));
        slots[1].framebuffer_in_use = true;
        // True although no framebuffer could be sized: the uniforms of slot 1 are still written,
        // as the last check confirms.
        EXPECT_TRUE(viewport_frame_setup(slots, 1, in, draw, upload.belt, upload.encoder, device_, nullptr));
        slots[0].state_in_use = true;
        // The framebuffer is handled before the uniforms, so slot 0 ends up with one even though
        // the call fails.
        EXPECT_FALSE(viewport_frame_setup(slots, 0, in, draw, upload.belt, upload.encoder, device_, nullptr));
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to get viewport at index 2\nFailed to borrow framebuffer resources\n"
              "Failed to borrow uniform resources\n");
    EXPECT_FALSE(slots[1].framebuffer.has_value());
    ASSERT_TRUE(slots[0].framebuffer.has_value());
    // 100 x 50 logical pixels at a display scale of 1.5 are 150 x 75.
    EXPECT_EQ(slots[0].framebuffer->color.width(), 150u);
    EXPECT_EQ(slots[0].framebuffer->color.height(), 75u);
    ASSERT_TRUE(slots[1].state.has_value());
    EXPECT_EQ(read_values<view::FrameData>(device_, slots[1].state->frame_data, 1)[0], compute_frame_data(in));
}

// An overlay has two independent parts, a fill and guide lines. With nothing in either there is no
// GPU object at all, and with one of them the other's buffer and bind group stay unset.
TEST_F(GpuSyncTest, InferenceOverlayBuffersExistOnlyForWhatIsDrawn) {
    frame([&](const GpuUpload& upload) {
        EXPECT_FALSE(create_inference_overlay_gpu({}, upload).has_value()) << "nothing to draw";
    });
    const std::vector<base::Vec3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const std::vector<GuidePolyline> guides = {points};
    // No prediction is passed, so the guide is the only content.
    const InferenceOverlayArrays arrays = build_inference_overlay(nullptr, guides);
    std::optional<InferenceOverlayGpu> gpu;
    frame([&](const GpuUpload& upload) { gpu = create_inference_overlay_gpu(arrays, upload); });
    ASSERT_TRUE(gpu.has_value());
    EXPECT_FALSE(gpu->fill_vertices) << "no fill: no buffer and no render group";
    EXPECT_FALSE(gpu->render_bind_group);
    EXPECT_TRUE(gpu->guide_bind_group);
    // Three points make two segments, at two indices each.
    EXPECT_EQ(gpu->guide_index_count, 4u);
    const auto vertices = read_values<GuideVertex>(device_, gpu->guide_vertices, 3);
    EXPECT_EQ(vertices[1].flags, 3u);
    // The middle point carries the position of the third one, so each vertex record describes the
    // way its line goes on.
    EXPECT_EQ(vertices[1].next_position, (base::Vec3{1, 1, 0}));
}

// The pair of numbers passed with each sync is the key: as long as it stays the same the built
// vertices are kept, and a new key replaces or drops them.
TEST_F(GpuSyncTest, SeamPredictionRebuildsOnlyForANewRevision) {
    editmesh::Mesh quad = test_support::grid(1, 1);
    // One prediction per edge, and a 1 x 1 grid has four edges.
    const std::vector<SeamPrediction> prediction(quad.edge_count(), SeamPrediction{1, 4});
    SeamPredictionGpu state;
    frame([&](const GpuUpload& upload) { sync_seam_prediction(state, {1, 1}, quad, &prediction, upload); });
    EXPECT_EQ(state.segments, 4u);
    // Four segments with two ends each make eight vertices.
    const auto vertices = read_values<SeamVertex>(device_, state.vertices, 8);
    EXPECT_EQ(vertices[0].loop_id, 4u);
    const gpu::Buffer built = state.vertices;
    frame([&](const GpuUpload& upload) { sync_seam_prediction(state, {1, 1}, quad, &prediction, upload); });
    EXPECT_EQ(state.vertices, built) << "same revision: kept";
    // A new revision without a prediction: the old lines must go rather than stay on screen.
    frame([&](const GpuUpload& upload) { sync_seam_prediction(state, {2, 1}, quad, nullptr, upload); });
    EXPECT_EQ(state.segments, 0u);
    EXPECT_FALSE(state.vertices);
}

// --- GPU state follows what it mirrors ---------------------------------------

// A 1 x 1 colour map of one texel.
document::CpuUdim color_tile(std::array<std::uint8_t, 4> texel) {
    document::CpuUdim tile{.tile = {0, 0}};
    // The inner braces pass two pointers, which the vector takes as a range, so the map gets the
    // four channel bytes.
    tile.color = document::Texture{1, 1, {texel.begin(), texel.end()}};
    return tile;
}

TEST_F(GpuSyncTest, TargetCopiesFollowTheTargetsArrays) {
    document::Model model = document::default_model();
    model.objects.emplace_back().target = test_support::mesh_target({test_support::square_piece(0.0f, 1.0f)});
    SceneGpu scene;
    const auto sync = [&] {
        frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, {}, upload); });
    };
    // Returns 0 unless exactly one piece is there and uploaded, so a missing copy fails a
    // comparison instead of ending the test with a bad access.
    const auto uploaded_vertices = [&]() -> std::uint64_t {
        const auto& pieces = scene.objects.at(0).target_pieces;
        return pieces.size() == 1 && pieces[0].gpu ? pieces[0].gpu->vertices.length() : 0;
    };
    sync();
    EXPECT_EQ(uploaded_vertices(), 6u);

    // Replaced by a larger target: uploaded again.
    model.objects[0].target = test_support::mesh_target({test::wavy_target(5)});
    // Read from the new target, so the check does not depend on how many vertices wavy_target
    // makes.
    const std::uint64_t replaced = model.objects[0].target->pieces()->front().positions.size();
    sync();
    EXPECT_EQ(uploaded_vertices(), replaced);

    // One vertex edited (its array copied on write): uploaded again.
    target::TargetGeometry& piece = model.objects[0].target->pieces()->front();
    piece.positions.make_mutable()[0].z = 7.0f;
    sync();
    // The count is the same before and after this edit; it is the value read back below that
    // proves the new upload.
    ASSERT_EQ(uploaded_vertices(), replaced);
    const auto& vertices = scene.objects[0].target_pieces[0].gpu->vertices.buffer();
    EXPECT_EQ(read_values<base::Vec3>(device_, vertices, 1)[0].z, 7.0f);

    // Gone: so is its copy.
    model.objects[0].target.reset();
    sync();
    EXPECT_TRUE(scene.objects[0].target_pieces.empty());
}

// The unwrap view's predicted seams come from the object's inference slot
// and follow it and the edit mesh: a seam marked by hand leaves the
// drawing, a dropped prediction takes it all.
TEST_F(GpuSyncTest, PredictedSeamsFollowTheObjectsPredictionAndMesh) {
    document::Model model = document::default_model();
    document::Object& object = model.objects.emplace_back();
    object.editmesh.source_mesh = test_support::grid(1, 1);
    // Four for a 1 x 1 grid, so the drawing has four segments at first and three after one edge is
    // marked.
    const std::size_t edges = object.editmesh.source_mesh.edge_count();
    // The prediction is immutable and shared: the pending state holds a pointer to it, and it
    // holds a pointer to one SeamPrediction per edge.
    object.inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
        document::InferencePrediction{document::InferenceKind::Seam,
                                      std::make_shared<const std::vector<SeamPrediction>>(edges, SeamPrediction{1, 3})})};
    object.inference.generation = 1;
    SceneGpu scene;
    const auto sync = [&] {
        frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, {}, upload); });
    };
    sync();
    EXPECT_EQ(scene.objects.at(0).seam_prediction.segments, edges);

    editmesh::Mesh& mesh = model.objects[0].editmesh.source_mesh;
    mesh.edata.flags[0] |= editmesh::kEdgeSeam;
    // Flags are plain data, and writing one leaves no trace, so the mesh has to be told that it
    // changed.
    mesh.note_change();
    sync();
    EXPECT_EQ(scene.objects[0].seam_prediction.segments, edges - 1) << "the marked edge is a seam now";

    model.objects[0].inference.preview = std::monostate{};
    // The generation goes up together with the dropped preview, as it did when the preview was
    // set.
    model.objects[0].inference.generation += 1;
    sync();
    EXPECT_EQ(scene.objects[0].seam_prediction.segments, 0u);
    EXPECT_FALSE(scene.objects[0].seam_prediction.vertices);
}

TEST_F(GpuSyncTest, TextureSetMapsFollowTheirSetByIdAndRevision) {
    document::Model model = document::default_model();
    model.texture_sets.resize(2);
    model.texture_sets[0].baked_udims = {color_tile({200, 0, 0, 255})};
    model.texture_sets[1].baked_udims = {color_tile({0, 0, 200, 255})};
    SceneGpu scene;
    const auto sync = [&] {
        frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, {}, upload); });
    };
    // Both at() and value() throw when the set has no copy, so a missing upload is reported as a
    // failure of the test.
    const auto shown_texel = [&](std::size_t set) {
        return layer_texels(scene.texture_sets.at(set).value().arrays[0], 0).at(0);
    };
    sync();
    EXPECT_EQ(shown_texel(1), rgba(0, 0, 200, 255));

    // The first set is removed: the second moves to index 0 with its maps.
    model.texture_sets.erase(model.texture_sets.begin());
    sync();
    ASSERT_EQ(scene.texture_sets.size(), 1u);
    EXPECT_EQ(shown_texel(0), rgba(0, 0, 200, 255));

    // Its maps change in place under a new revision: uploaded again.
    model.texture_sets[0].baked_udims = {color_tile({0, 200, 0, 255})};
    // The new map has the size of the old one, so the revision is what marks the change.
    ++model.texture_sets[0].maps_revision;
    sync();
    EXPECT_EQ(shown_texel(0), rgba(0, 200, 0, 255));
}

// A bake finished into a set the viewport already shows replaces what it
// shows.
TEST_F(GpuSyncTest, FinishedBakeIsShown) {
    document::Model model = document::default_model();
    document::TextureSet& set = model.texture_sets.emplace_back();
    set.resolution = {4, 4};
    // Leaves the normal map out of the bake; the test looks at colour alone.
    set.bake_settings.bake_normal = false;
    SceneGpu scene;
    const auto sync = [&] {
        frame([&](const GpuUpload& upload) { scene_ground_state_update(scene, model, {}, upload); });
    };
    // Synced once before the bake, so that the later sync has to replace an existing copy and not
    // merely make the first.
    sync();
    ASSERT_EQ(scene.texture_sets.size(), 1u);
    EXPECT_EQ(scene.texture_sets[0]->arrays[0].width(), 1u) << "nothing baked yet";

    editmesh::Mesh sheet = test_support::grid(1, 1);
    // Each corner takes its UV from the x and y of its vertex, which lays the quad out in UV space
    // just as it lies in the plane.
    for (editmesh::HalfEdgeId h = 0; h < sheet.halfedge_count(); ++h) {
        const base::Vec3 p = sheet.vdata.positions[sheet.topology.hcon[h].vertex];
        sheet.hdata.uvs[h] = {p.x, p.y};
    }
    target::TargetGeometry colored = test_support::square_piece(0.0f, 2.0f);
    // The same colour on all six vertices, so the baked texel does not depend on where a sample
    // meets the target.
    colored.colors = target::SharedArray<target::Rgb8>(std::vector<target::Rgb8>(6, {10, 200, 30}));
    std::vector<bake::BakeObjectInput> objects;
    objects.push_back({.targets = {colored}, .mesh = std::move(sheet)});
    auto task = bake::bake_texture_set(std::move(objects), model.texture_sets[0], 0);
    ASSERT_TRUE(task.has_value());
    testing::internal::CaptureStdout();
    // Runs the bake to its end on this thread. step() returns true while there is more to do, and
    // the result is handed to the model by finish() after that.
    while ((*task)->step(std::atomic<bool>{false})) {
    }
    (*task)->finish(model);
    testing::internal::GetCapturedStdout();
    // The test itself marks nothing as changed: the bake's finish() must leave the set in a state
    // that the sync recognises as new.
    sync();
    const gpu::Texture& colors = scene.texture_sets[0]->arrays[0];
    ASSERT_EQ(colors.width(), 4u);
    // Texel 5 of a 4 x 4 map is x = 1, y = 1, an inner texel away from the edges of the tile.
    EXPECT_EQ(layer_texels(colors, 0).at(5), rgba(10, 200, 30, 255));
}

}  // namespace
}  // namespace tv::render
