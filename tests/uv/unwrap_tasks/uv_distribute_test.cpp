/*
 * Takes UV Distribute through whole sessions on small documents: start lays the selected islands
 * out as a live preview, option changes and drags lay them out again, and apply or cancel ends the
 * session. The preview is written into the mesh's own UVs, so the tests compare uvs_of around a
 * call to see what it wrote. DistributeState carries the session between calls; its snapshot
 * exists from a successful start until apply succeeds or the session is cancelled, and tests edit
 * snapshot->options directly. Results outside the mesh are read from the undo history and the
 * notification list.
 */
#include "uv/unwrap_tasks/uv_distribute.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/catalog_translate.h"
#include "uv_document.h"

namespace tv::uv {
namespace {

using editmesh::Mesh;
using editmesh::Vec2;
using test::quad_row;
using test::UvDocument;
using test_support::catalog_translate;

class DistributeTest : public UvDocument {
protected:
    DistributeState state;
    // Indices into model.objects. The first add_object returns 0, so an object has to be added
    // before start is called with this list.
    std::vector<std::uint64_t> editing{0};

    // One object of three one-quad islands, all selected.
    std::uint64_t three_islands() {
        const std::uint64_t i = add_object(quad_row(3));
        // The unit quads shrink to 0.1 squares that still touch, covering (0, 0) to (0.3, 0.1).
        // The size checks in the fitting and drag tests depend on this 0.1.
        for (Vec2& uv : uvs_of(i)) uv = {uv.x * 0.1f, uv.y * 0.1f};
        select_islands(i, {1, 1, 1});
        return i;
    }
};

TEST_F(DistributeTest, StartingRegionFramesTheIslandsWithPaddingAndMargin) {
    // One island whose UVs span 0.2 × 0.1 from (0.5, 0.5); 1024 texels and
    // a padding of 8.
    const std::uint64_t i = add_object(quad_row(1));
    for (Vec2& uv : uvs_of(i)) uv = {0.5f + uv.x * 0.2f, 0.5f + uv.y * 0.1f};
    select_islands(i, {1});
    model.texture_sets[0].resolution = {1024, 1024};
    model.texture_sets[0].padding = 8;
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    ASSERT_TRUE(state.snapshot.has_value());
    const auto& r = state.snapshot->options.region;
    // The region is x, y, width, height. Every side moves out by two paddings, 16 / 1024 =
    // 0.015625, plus a tenth of the island's size on that axis. Along u: 0.5 - 0.015625 - 0.02 =
    // 0.464375, and the width is 0.2 + 2 × 0.035625 = 0.27125. Along v: 0.5 - 0.015625 - 0.01 =
    // 0.474375, and the height is 0.1 + 2 × 0.025625 = 0.15125.
    EXPECT_NEAR(r[0], 0.464375f, 1e-6f);
    EXPECT_NEAR(r[1], 0.474375f, 1e-6f);
    EXPECT_NEAR(r[2], 0.27125f, 1e-6f);
    EXPECT_NEAR(r[3], 0.15125f, 1e-6f);
    const auto& line = state.snapshot->options.array_line;
    // The first array line runs level through the region's middle, 0.474375 + 0.075625 = 0.55,
    // which is also the island's centre. Both ends must hold the very same v, hence the exact
    // comparison below.
    EXPECT_NEAR(line[1], 0.474375f + 0.15125f / 2, 1e-6f);
    EXPECT_EQ(line[1], line[3]);
    // Start runs the first layout itself; no run call comes before this check.
    EXPECT_TRUE(state.snapshot->last_succeeded);
}

// The refusals read in the UI language.
TEST_F(DistributeTest, StartRefusals) {
    struct Row {
        const char* name;
        // Spoils a valid document in one way, so that a single precondition of start fails per
        // row.
        void (*setup)(document::Model&);
        const char* text;
        const char* ja;
    } rows[] = {
        {"no texture set", [](document::Model& m) { m.objects[0].texture_set_index.reset(); },
         "Assign the active object to a texture set before using Distribute.",
         "配置を使う前に、アクティブなオブジェクトをテクスチャセットに割り当ててください。"},
        {"texture set gone", [](document::Model& m) { m.texture_sets.clear(); },
         "The active texture set is no longer available.", "アクティブなテクスチャセットはもう存在しません。"},
        {"nothing selected", [](document::Model& m) { m.objects[0].editmesh.source_mesh.fdata.islands.assign(3, 0); },
         "Select at least one UV island before using Distribute.",
         "配置を使う前に、UV アイランドを 1 つ以上選択してください。"},
        {"selection beyond the islands",
         [](document::Model& m) {
             // Four bytes for three islands: the only selected byte, index 3, has no island behind
             // it.
             m.objects[0].editmesh.source_mesh.fdata.islands = {0, 0, 0, 1};
         },
         "Failed to read the selected UV islands", "選択した UV アイランドを読み取れませんでした"},
    };
    for (const Row& row : rows) {
        for (const char* locale : {"en", "ja"}) {
            SCOPED_TRACE(std::string(row.name) + " " + locale);
            // Each round rebuilds the document, as the previous setup left it broken. Clearing the
            // objects first makes three_islands add at index 0 again, which editing and uvs_of(0)
            // expect.
            model.objects.clear();
            model.texture_sets.assign(1, document::TextureSet{});
            model.active_object.reset();
            notes = base::Notifications();
            // The context needs the new list as well: the action posts through ctx, while texts()
            // reads notes.
            ctx.notifications = notes;
            ctx.translate = catalog_translate(locale);
            three_islands();
            row.setup(model);
            // Taken after the setup, so the comparison below sees only what start itself might
            // write.
            const std::vector<Vec2> before = uvs_of(0);
            EXPECT_FALSE(start_uv_distribute(ctx, state, editing));
            EXPECT_FALSE(state.snapshot.has_value());
            // Comparing the whole list also proves that a refusal gives exactly one notice. The
            // string_view makes the locale test compare characters instead of pointers.
            EXPECT_EQ(texts(), std::vector<std::string>{locale == std::string_view("ja") ? row.ja : row.text});
            EXPECT_EQ(uvs_of(0), before);
        }
    }
}

TEST_F(DistributeTest, ApplyMakesOneStepWhoseUndoRestoresTheOriginalUvs) {
    three_islands();
    const std::vector<Vec2> original = uvs_of(0);
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    const std::vector<Vec2> preview = uvs_of(0);  // the first layout, shown at the start
    EXPECT_NE(preview, original);
    EXPECT_TRUE(history.undo_steps().empty());  // a preview is no step

    ASSERT_TRUE(apply_uv_distribute(ctx, state));
    EXPECT_FALSE(state.snapshot.has_value());
    // Applying keeps the UVs already on show; the step's undo must still lead back to the UVs from
    // before start, not to the preview.
    EXPECT_EQ(uvs_of(0), preview);
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_EQ(history.undo_steps()[0]->description(), "UV Distribute");
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(uvs_of(0), original);
}

TEST_F(DistributeTest, LeavingWithoutApplyingRestoresTheOriginalUvs) {
    three_islands();
    const std::vector<Vec2> original = uvs_of(0);
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    // Layout 1 is the array along a line and 0 is the grid in the region. The setter runs the
    // layout at once, so cancel has several previews to undo.
    set_distribute_layout(model, state, 1);
    set_distribute_keep_rotation(model, state, 1);
    EXPECT_NE(uvs_of(0), original);
    cancel_uv_distribute(model, state);
    EXPECT_EQ(uvs_of(0), original);
    EXPECT_FALSE(state.snapshot.has_value());
    EXPECT_TRUE(history.undo_steps().empty());
}

TEST_F(DistributeTest, StartingAgainKeepsTheTrueOriginals) {
    three_islands();
    const std::vector<Vec2> original = uvs_of(0);
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    set_distribute_layout(model, state, 1);
    ASSERT_NE(uvs_of(0), original);
    // A second start while a preview is showing must not take the previewed UVs for originals; if
    // it did, cancel would bring back the array layout.
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    cancel_uv_distribute(model, state);
    EXPECT_EQ(uvs_of(0), original);
}

TEST_F(DistributeTest, FailedRunShowsTheOriginalsAndTheNextSuccessClearsTheError) {
    three_islands();
    model.texture_sets[0].padding = 16;  // 1/64 of the texture on every side
    const std::vector<Vec2> original = uvs_of(0);
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    ASSERT_TRUE(run_uv_distribute(model, state).has_value());
    ASSERT_NE(uvs_of(0), original);
    // Editing the options alone leaves the UVs as they are until the next run. Padding takes 2 /
    // 64 = 0.03125 of the width, more than the 0.02 given here, so no room is left for islands.
    state.snapshot->options.region = {0.0f, 0.0f, 0.02f, 1.0f};
    const auto failed = run_uv_distribute(model, state);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "The grid region is too small for the required padding");
    EXPECT_EQ(state.snapshot->last_error, failed.error());
    EXPECT_FALSE(state.snapshot->last_succeeded);
    // A failed run puts the originals back, so the earlier successful preview does not stay on
    // screen beside an error.
    EXPECT_EQ(uvs_of(0), original);

    // Applying now fails with the same text, keeps the originals and the
    // preview, and records nothing.
    EXPECT_FALSE(apply_uv_distribute(ctx, state));
    EXPECT_EQ(texts(), std::vector<std::string>{failed.error()});
    // The session survives a failed apply, so the options can be corrected and run again, as
    // happens next.
    EXPECT_TRUE(state.snapshot.has_value());
    EXPECT_TRUE(history.undo_steps().empty());
    EXPECT_EQ(uvs_of(0), original);

    state.snapshot->options.region = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_TRUE(run_uv_distribute(model, state).has_value());
    EXPECT_FALSE(state.snapshot->last_error.has_value());
    EXPECT_TRUE(state.snapshot->last_succeeded);
}

// Why a layout failed reads in the UI language, in the notice and in the
// text the tool panel shows beside the failed preview.
TEST_F(DistributeTest, LayoutFailuresReadInTheUiLanguage) {
    struct Row {
        const char* name;
        void (*setup)(DistributeOptions&);
        const char* ja;
    } rows[] = {
        {"grid too small", [](DistributeOptions& o) { o.region = {0.0f, 0.0f, 0.02f, 1.0f}; },
         "グリッドの領域が、必要なパディングに対して小さすぎます"},
        {"array without span",
         [](DistributeOptions& o) {
             o.array_mode = true;
             o.array_line = {0.5f, 0.5f, 0.5f, 0.5f};
         },
         "配列での配置には長さのある線が必要です"},
    };
    ctx.translate = catalog_translate("ja");
    three_islands();
    model.texture_sets[0].padding = 16;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notes = base::Notifications();
        ctx.notifications = notes;
        ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
        // No run follows this edit, so the failure shows that apply lays out with the current
        // options and doesn't rely on the preview from start.
        row.setup(state.snapshot->options);
        EXPECT_FALSE(apply_uv_distribute(ctx, state));
        EXPECT_EQ(texts(), std::vector<std::string>{row.ja});
        ASSERT_TRUE(state.snapshot->last_error.has_value());
        // last_error holds the English text; distribute_error_text makes it translatable for the
        // panel, which must read the same as the notice.
        EXPECT_EQ(base::translated_or_english(ctx.translate, distribute_error_text(*state.snapshot->last_error)),
                  row.ja);
        // Ends the session with the originals back in place, so the next row starts from the same
        // UVs.
        cancel_uv_distribute(model, state);
    }
    // A text that is none of the layout errors is shown as it is.
    EXPECT_EQ(base::translated_or_english(ctx.translate, distribute_error_text("something else")), "something else");
}

TEST_F(DistributeTest, ObjectsWhoseTopologyChangedAreNotWritten) {
    three_islands();
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    // Toggling one seam counts as a topology change, since seams decide how the mesh is cut into
    // islands.
    mesh_of(0).edata.flags[0] ^= editmesh::kEdgeSeam;
    // These are the preview UVs, not the originals. The last check therefore means that even
    // cancel leaves a changed object alone and does not restore it.
    const std::vector<Vec2> before = uvs_of(0);
    set_distribute_keep_scale(model, state, 1);
    EXPECT_EQ(uvs_of(0), before);
    cancel_uv_distribute(model, state);
    EXPECT_EQ(uvs_of(0), before);
}

TEST_F(DistributeTest, FittingStretchesTheLineAndGrowsTheRegionAboutTheirCentres) {
    three_islands();
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    // A line of no length, which the array layout refuses when applied as it is;
    // set_distribute_layout has to stretch it before it runs.
    state.snapshot->options.array_line = {0.5f, 0.5f, 0.5f, 0.5f};
    // With the scale kept, islands cannot shrink to fit, so the line and the region have to grow
    // instead.
    state.snapshot->options.keep_scale = true;
    set_distribute_layout(model, state, 1);
    const auto& line = state.snapshot->options.array_line;
    // The span needed along +u. The line should reach half of it to either side of 0.5, with v
    // untouched.
    const float need = *minimum_array_span(model, *state.snapshot, {1, 0});
    EXPECT_NEAR(line[2] - line[0], need, 1e-6f);  // along u
    EXPECT_NEAR((line[0] + line[2]) / 2, 0.5f, 1e-6f);
    EXPECT_EQ(line[1], 0.5f);
    EXPECT_TRUE(state.snapshot->last_succeeded);

    state.snapshot->options.region = {0.4f, 0.4f, 0.01f, 0.01f};
    set_distribute_layout(model, state, 0);
    const auto& r = state.snapshot->options.region;
    // The small region's centre is 0.4 + 0.01 / 2 = 0.405 on both axes and must stay there while
    // the size grows past one 0.1 island.
    EXPECT_NEAR(r[0] + r[2] / 2, 0.405f, 1e-6f);
    EXPECT_NEAR(r[1] + r[3] / 2, 0.405f, 1e-6f);
    EXPECT_GT(r[2], 0.1f);
    EXPECT_TRUE(state.snapshot->last_succeeded);

    // A region that is large enough stays.
    state.snapshot->options.region = {0.0f, 0.0f, 2.0f, 2.0f};
    fit_distribute_region(model, state);
    EXPECT_EQ(state.snapshot->options.region, (std::array<float, 4>{0.0f, 0.0f, 2.0f, 2.0f}));
}

TEST_F(DistributeTest, RegionDragGrowsFromTheDraggedEdge) {
    three_islands();
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    state.snapshot->options.keep_scale = true;
    const std::array<float, 4> start{0.0f, 0.0f, 1.0f, 1.0f};
    // The right edge is dragged in to 0.05: too narrow for a 0.1 island,
    // so the region grows back out to the right, the left edge staying.
    ASSERT_TRUE(drag_distribute_region(model, state, {0.0f, 0.0f, 0.05f, 1.0f}, start).has_value());
    const auto& r = state.snapshot->options.region;
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_GE(r[2], 0.1f);
    EXPECT_EQ(r[3], 1.0f);
}

TEST_F(DistributeTest, EndpointDragKeepsTheGrabbedPointUnderThePointer) {
    three_islands();
    ASSERT_TRUE(start_uv_distribute(ctx, state, editing));
    state.snapshot->options.array_mode = true;
    state.snapshot->options.array_line = {0.0f, 0.0f, 1.0f, 0.0f};
    // Grabbed at the line's middle (t = 0.5 from the start) and moved to
    // (0.8, 0): the end goes to 1.6.
    ASSERT_TRUE(drag_distribute_endpoint(model, state, true, {0.8f, 0.0f}, 0.5f, false).has_value());
    EXPECT_NEAR(state.snapshot->options.array_line[2], 1.6f, 1e-6f);
    EXPECT_NEAR(state.snapshot->options.array_line[3], 0.0f, 1e-6f);
}

}  // namespace
}  // namespace tv::uv
