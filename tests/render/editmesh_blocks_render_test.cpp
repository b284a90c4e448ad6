// The retopology view of a subdivided preview laid out in blocks: after a
// topology edit synced from the update passes' log the picture is the one
// a first sync of the edited object draws, and the one the plain preview
// draws (dead slots and the wires' empty sides draw nothing).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision.h"
#include "render/block_preview_support.h"
#include "render/headless_viewport.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace editmesh_blocks_render_test {

using editmesh::Mesh;
using test::DocumentView;

constexpr auto kScheme = editmesh::RtEditmeshSubdivScheme::CatmullClark;
constexpr std::uint32_t kLevels = 2;

// A curved grid from the plane x = 0, large enough that an edit of two
// faces stays local to its blocks, with a seam and a selected face, and
// the base the mirror across that plane makes of it.
Mesh cage() {
    Mesh mesh = test_support::grid(10, 6);
    for (editmesh::Vec3& p : mesh.vdata.positions) p = {0.4f * p.x, 0.4f * p.y, 0.05f * p.x * p.y - 0.1f * p.y};
    mesh.edata.flags[7] |= editmesh::kEdgeSeam;
    mesh.fdata.flags[3] |= editmesh::kFaceSelected;
    mesh.note_change();
    return mesh;
}

using test::mirrored_across_x;

// A document whose one object shows `preview` as its subdivision.
DocumentView view_of(const Mesh& source, const Mesh& preview, const document::PreviewRewriteLog& log) {
    DocumentView view;
    document::Object& object = view.model.objects.emplace_back();
    object.editmesh.source_mesh = source.clone();
    object.editmesh.settings.rt_subdiv_enabled.value = true;
    object.preview_mesh = preview.clone();
    object.preview_rewrites = log;
    view.model.active_object = 0;
    return view;
}

class EditMeshBlocksRenderTest : public test::HeadlessViewportTest {
protected:
    test_support::Image render(DocumentView& view) { return render_on(*viewport_, view); }
    static test_support::Image render_on(test::HeadlessViewport& viewport, DocumentView& view) {
        const FrameInputs inputs{.camera = test::looking_down(5.0f),
                                 .stage = 2,
                                 .face_opacity = 0.6f,
                                 .wire_width = 2.0f};
        return test::render_document(viewport, view, view::ViewportRole::RetopoPrimary, inputs);
    }
};

TEST_F(EditMeshBlocksRenderTest, ALocalSyncAfterAnEditDrawsWhatAFirstSyncDraws) {
    Mesh source = cage();
    auto preview = editmesh::BlockPreview::build(mirrored_across_x(source), source.face_count(), kScheme, kLevels);
    ASSERT_TRUE(preview.has_value());
    document::PreviewRewriteLog log = test::log_of_build(*preview);
    DocumentView synced = view_of(source, preview->mesh(), log);
    (void)render(synced);

    // A face removed away from the mirror plane (its blocks die) and
    // another split.
    editmesh::RemovalSet set = test_support::set_for(source);
    ASSERT_TRUE(source.topology.remove_face(source.face_count() - 3, set));
    ASSERT_TRUE(source.apply_removals(std::move(set)));
    const auto loop = source.topology.face_halfedges(source.topology.fcon[8]);
    ASSERT_TRUE(source.split_face(8, source.topology.hcon[loop[0]].vertex, source.topology.hcon[loop[2]].vertex));
    source.note_change();
    ASSERT_TRUE(preview->update(mirrored_across_x(source), source.face_count()));
    log.append(preview->rewritten());
    document::Object& object = synced.model.objects[0];
    object.editmesh.source_mesh = source.clone();
    object.preview_mesh = preview->mesh().clone();
    object.preview_mesh.note_change();
    object.preview_rewrites = log;
    object.changes.render_data_stale = true;
    const test_support::Image after_edit = render(synced);
    EXPECT_FALSE(synced.scene.objects[0].editmesh.rewrites.preview_made_whole) << "synced from the log";

    DocumentView first = view_of(source, preview->mesh(), log);
    const test_support::Image first_sync = render(first);
    EXPECT_TRUE(after_edit.data == first_sync.data);
    DocumentView empty;
    const test_support::Image background = render(empty);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < first_sync.data.size(); ++i) drawn += first_sync.data[i] != background.data[i];
    EXPECT_GT(drawn, first_sync.data.size() / 8) << "the preview covers much of the picture";

    Mesh plain = mirrored_across_x(source);
    ASSERT_TRUE(plain.subdivide(kScheme, kLevels));
    DocumentView plain_view = view_of(source, plain, {});
    const test_support::Image plain_image = render(plain_view);
    EXPECT_TRUE(first_sync.data == plain_image.data);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
}

// A preview whose records exceed the largest buffer of the device is
// drawn from pieces of its faces: on a device limited to 128 KiB (the
// preview's records take 368 KiB) the picture is the one a device that
// holds them in one buffer draws, after an edit synced from the log too.
TEST_F(EditMeshBlocksRenderTest, APreviewBeyondOneBufferIsDrawnInPieces) {
    gpu::Limits limits;
    limits.max_buffer_size = 128 * 1024;
    limits.max_storage_buffer_binding_size = limits.max_buffer_size;
    std::optional<test::HeadlessViewport> limited = test::HeadlessViewport::create(160, 120, limits);
    ASSERT_TRUE(limited.has_value());
    Mesh source = cage();
    auto preview = editmesh::BlockPreview::build(mirrored_across_x(source), source.face_count(), kScheme, kLevels);
    ASSERT_TRUE(preview.has_value());
    document::PreviewRewriteLog log = test::log_of_build(*preview);
    DocumentView in_pieces = view_of(source, preview->mesh(), log);
    DocumentView whole = view_of(source, preview->mesh(), log);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        if (step == 1) {
            const auto loop = source.topology.face_halfedges(source.topology.fcon[20]);
            ASSERT_TRUE(
                source.split_face(20, source.topology.hcon[loop[0]].vertex, source.topology.hcon[loop[2]].vertex));
            source.note_change();
            ASSERT_TRUE(preview->update(mirrored_across_x(source), source.face_count()));
            log.append(preview->rewritten());
            for (DocumentView* view : {&in_pieces, &whole}) {
                document::Object& object = view->model.objects[0];
                object.editmesh.source_mesh = source.clone();
                object.preview_mesh = preview->mesh().clone();
                object.preview_mesh.note_change();
                object.preview_rewrites = log;
                object.changes.render_data_stale = true;
            }
        }
        const test_support::Image pieces_image = render_on(*limited, in_pieces);
        const EditMeshGpuSlot& slot = in_pieces.scene.objects[0].editmesh;
        ASSERT_TRUE(slot.gpu.has_value());
        EXPECT_GE(slot.gpu->eval_pieces.size(), 3u);
        EXPECT_EQ(slot.rewrites.preview_made_whole, step == 0) << "synced from the log after the edit";
        const test_support::Image whole_image = render(whole);
        ASSERT_TRUE(whole.scene.objects[0].editmesh.gpu.has_value());
        EXPECT_TRUE(whole.scene.objects[0].editmesh.gpu->eval_pieces.empty());
        // The pieces draw the wires face by face, the whole list edge by
        // edge: where two translucent lines cross a pixel the order shows,
        // and there alone.
        ASSERT_EQ(pieces_image.data.size(), whole_image.data.size());
        std::size_t differing = 0;
        int most = 0;
        for (std::size_t i = 0; i < whole_image.data.size(); ++i) {
            const int by = std::abs(int{whole_image.data[i]} - int{pieces_image.data[i]});
            differing += by != 0;
            most = std::max(most, by);
        }
        EXPECT_LT(differing, whole_image.data.size() / 400);
        EXPECT_LE(most, 24);
        if (const char* out = std::getenv("TV_TEST_SHOTS"))
            (void)test_support::write_png(std::string(out) + "/preview_whole_" + std::to_string(step) + ".png",
                                          whole_image);
        if (const char* out = std::getenv("TV_TEST_SHOTS"))
            (void)test_support::write_png(std::string(out) + "/preview_in_pieces_" + std::to_string(step) + ".png",
                                    pieces_image);
    }
    EXPECT_TRUE(limited->report.failed_labels.empty());
}

}  // namespace editmesh_blocks_render_test
}  // namespace tv::render
