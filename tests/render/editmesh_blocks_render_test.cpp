// The retopology view of a subdivided preview laid out in blocks: after a
// topology edit synced from the update passes' log the picture is the one
// a first sync of the edited object draws, and the one the plain preview
// draws (dead slots and the wires' empty sides draw nothing).

#include <gtest/gtest.h>

#include <optional>

#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"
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

Mesh mirrored(const Mesh& cage) {
    Mesh base = cage.clone();
    editmesh::Symmetry symmetry;
    symmetry.axis_enabled = {true, false, false};
    symmetry.snap_threshold = 0.01f;
    EXPECT_TRUE(base.apply_symmetry(symmetry, true));
    return base;
}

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
    test_support::Image render(DocumentView& view) {
        const FrameInputs inputs{.camera = test::looking_down(5.0f),
                                 .stage = 2,
                                 .face_opacity = 0.6f,
                                 .wire_width = 2.0f};
        return test::render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
    }
};

TEST_F(EditMeshBlocksRenderTest, ALocalSyncAfterAnEditDrawsWhatAFirstSyncDraws) {
    Mesh source = cage();
    auto preview = editmesh::BlockPreview::build(mirrored(source), source.face_count(), kScheme, kLevels);
    ASSERT_TRUE(preview.has_value());
    document::PreviewRewriteLog log;
    log.in_blocks = true;
    log.append(preview->rewritten());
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
    ASSERT_TRUE(preview->update(mirrored(source), source.face_count()));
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

    Mesh plain = mirrored(source);
    ASSERT_TRUE(plain.subdivide(kScheme, kLevels));
    DocumentView plain_view = view_of(source, plain, {});
    const test_support::Image plain_image = render(plain_view);
    EXPECT_TRUE(first_sync.data == plain_image.data);
    EXPECT_TRUE(viewport_->report.failed_labels.empty());
}

}  // namespace editmesh_blocks_render_test
}  // namespace tv::render
