// Framing boxes, stage switching, the view cache key and its log lines,
// and the thickness estimate.

#include "view/viewport_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/update/fill_preview.h"
#include "support/target_shapes.h"
#include "view/camera_test_support.h"

namespace tv::view {
namespace {

using document::ProjectionKind;

// The cluster's box is set without regard to the square's own vertices, so the two may disagree.
// The framing tests rely on this: the boxes they expect are the clusters' boxes, which shows that
// framing reads those and not the positions.
target::TargetGeometry piece_with_cluster(Vec3 min, Vec3 max) {
    target::TargetGeometry piece = test_support::square_piece(0.0f, 1.0f);
    piece.clusters = target::SharedArray<target::TargetCluster>(
        std::vector<target::TargetCluster>{{.triangle_count = 2, .bounds_min = min, .bounds_max = max}});
    return piece;
}

document::Object object_with_target(std::vector<target::TargetGeometry> pieces) {
    document::Object object;
    object.target = test_support::mesh_target(std::move(pieces));
    return object;
}

TEST(Framing, TargetBoundsSkipObjectsWithAnUnusableCluster) {
    std::vector<document::Object> objects;
    objects.push_back(object_with_target({piece_with_cluster({-5.0f, 0.0f, -1.0f}, {5.0f, 3.0f, 1.0f})}));
    // One NaN in the second piece rules out the whole object, its good first piece included.
    objects.push_back(object_with_target({piece_with_cluster({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}),
                                          piece_with_cluster({50.0f, 0.0f, 0.0f}, {NAN, 1.0f, 1.0f})}));
    objects.emplace_back();  // no target
    const auto box = target_bounds(objects);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, (BoundingBox{{-5.0f, 0.0f, -1.0f}, {5.0f, 3.0f, 1.0f}}));
    // The box above cannot show that the good piece was dropped, since [0, 1] on each axis lies
    // within the first object's box anyway. Without the first object nothing usable is left, and a
    // piece still counted would give a box here.
    EXPECT_FALSE(target_bounds(std::span(objects).subspan(1)).has_value());
}

TEST(Framing, SceneBoundsStandOnAGroundSquare) {
    document::Model model = document::default_model();
    EXPECT_EQ(scene_bounds(model, 2), (BoundingBox{})) << "an empty model gives the zero square";
    model.objects.push_back(object_with_target({piece_with_cluster({-5.0f, 1.0f, -1.0f}, {5.0f, 3.0f, 1.0f})}));
    // 10 wide and 2 deep: a 20 x 20 square at the lowest height.
    EXPECT_EQ(scene_bounds(model, 2), (BoundingBox{{-10.0f, 1.0f, -10.0f}, {10.0f, 3.0f, 10.0f}}));
    // The UV stage frames the unit square whatever the model holds.
    EXPECT_EQ(framing_bounds(model, 1), (BoundingBox{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}));
    EXPECT_FALSE(framing_bounds(model, 0).has_value()) << "the unwrap 3D view frames edit meshes only";
}

TEST(Framing, ObjectSetsFollowTheActiveObjectsTextureSet) {
    document::Model model = document::default_model();
    for (int i = 0; i < 4; ++i) model.objects.emplace_back();
    model.texture_sets.emplace_back();
    model.objects[1].texture_set_index = 0;
    model.objects[3].texture_set_index = 0;
    // With no active object nothing is being edited, so all four objects count as shown.
    EXPECT_TRUE(editing_object_indices(model, true).empty());
    EXPECT_EQ(shown_object_indices(model, true).size(), 4u);
    model.active_object = 1;
    // Object 3 has the same texture set, but sharing a set is not enough: the set's mode must also
    // ask for group editing, as it does from the next step on.
    EXPECT_EQ(editing_object_indices(model, true), (std::vector<std::uint64_t>{1}));
    model.texture_sets[0].multi_object_mode = document::MultiObjectMode::TextureSetGroup;
    EXPECT_EQ(editing_object_indices(model, true), (std::vector<std::uint64_t>{1, 3}));
    // With the flag off the group is ignored and the active object stands alone.
    EXPECT_EQ(editing_object_indices(model, false), (std::vector<std::uint64_t>{1}));
    // The shown objects are those left over from the editing set {1, 3}. The copy into a vector
    // below is for the comparison only.
    const auto shown = shown_object_indices(model, true);
    EXPECT_EQ(std::vector<std::uint64_t>(shown.begin(), shown.end()), (std::vector<std::uint64_t>{0, 2}));
}

TEST(ViewCacheKey, ChangesWithEveryInputThatMatters) {
    const document::Camera camera;
    const std::uint64_t base = view_cache_key(camera, 200, 100, 2, 0.01f);
    struct Row {
        std::string name;
        std::uint64_t key;
    };
    document::Camera moved = camera;
    // The smallest float above zero. A key that rounded the position, or compared it with a
    // tolerance, would miss this and keep a cache made for another view.
    moved.position.x = std::nextafter(0.0f, 1.0f);
    document::Camera ortho = camera;
    // Only the kind changes and the value stays, so the same number read as an angle or as a width
    // must still give two keys.
    ortho.projection.kind = ProjectionKind::Orthographic;
    document::Camera far = camera;
    far.far = 101.0f;
    const std::vector<Row> rows = {{"position", view_cache_key(moved, 200, 100, 2, 0.01f)},
                                   {"projection kind", view_cache_key(ortho, 200, 100, 2, 0.01f)},
                                   {"far plane", view_cache_key(far, 200, 100, 2, 0.01f)},
                                   {"one pixel wider", view_cache_key(camera, 201, 100, 2, 0.01f)},
                                   {"depth threshold", view_cache_key(camera, 200, 100, 2, 0.02f)},
                                   {"stage", view_cache_key(camera, 200, 100, 4, 0.01f)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.key, base);
    }
    // The threshold is 0 on both sides, so the stage alone has to make the difference.
    EXPECT_NE(view_cache_key(camera, 200, 100, 0, 0.0f), view_cache_key(camera, 200, 100, 1, 0.0f))
        << "the unwrap view flag counts";
    EXPECT_EQ(view_cache_key(camera, 200, 100, 2, 0.01f), base) << "the key is a pure function";
}

TEST(ViewportStages, SwitchingLogsOnceAndKeepsTheOutgoingFrame) {
    ViewportPair pair;
    pair[0].gpu_frame_data = default_frame_data();
    // An index that marks this frame, so that the snapshot checked below is known to be the
    // outgoing frame and not a default one.
    pair[0].gpu_frame_data->frame_index = 77;
    pair[0].view_cache = std::make_shared<ViewCache>();
    testing::internal::CaptureStdout();
    set_viewport_stage_pair(pair, 3, 0);
    // Stage 3 has already put the two viewports on stages 0 and 1, and stage 1 asks for the same
    // pair. A second switch would log two more lines and overwrite the snapshots and previous
    // roles.
    set_viewport_stage_pair(pair, 1, 0);  // the same stage: nothing
    const std::string out = testing::internal::GetCapturedStdout();
    // One line for each viewport, though only the first had a cache to drop.
    EXPECT_EQ(out, "Invalidate view cache: set_stage_with_fade - \nInvalidate view cache: set_stage_with_fade - \n");
    EXPECT_EQ(pair[0].stage, 0);
    EXPECT_EQ(pair[0].role, ViewportRole::Unwrap3D);
    EXPECT_EQ(pair[0].previous_role, ViewportRole::RetopoPrimary);
    EXPECT_EQ(pair[0].fade_snapshot.frame_index, 77u);
    EXPECT_EQ(pair[1].stage, 1);
    EXPECT_EQ(pair[1].fade_snapshot, default_frame_data()) << "no GPU state: the default frame";
    EXPECT_EQ(pair[0].view_cache, nullptr);
}

TEST(ViewportStages, InvalidationLogsBothViewportsAndSkipsABorrowedSlot) {
    ViewportPair pair;
    // Only the second slot holds a cache, and it is borrowed: the call logs a line for it but must
    // leave the pointer in place. The empty first slot logs its line too.
    pair[1].view_cache = std::make_shared<ViewCache>();
    pair[1].view_cache_borrowed = true;
    testing::internal::CaptureStdout();
    invalidate_view_cache(pair, "history_message");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalidate view cache: history_message - \nInvalidate view cache: history_message - \n");
    EXPECT_NE(pair[1].view_cache, nullptr);
}

TEST(ViewCache, BuildsLazilyAndRebuildsWhenStale) {
    document::Model model = document::default_model();
    ViewportState viewport;
    viewport.width = 64;
    viewport.height = 32;
    int builds = 0;
    // The builder ignores the key it is given and returns a cache without one, so the key values
    // checked below must have been filled in by view_cache itself.
    const ViewCacheBuilder build = [&](const document::Model&, std::uint8_t, const ViewKey&) {
        ++builds;
        return std::make_shared<ViewCache>();
    };
    auto first = view_cache(viewport, model, {}, build);
    auto again = view_cache(viewport, model, {}, build);
    // Nothing changed between the calls, so the second returns the same object and the builder has
    // run once.
    EXPECT_EQ(first, again);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(first->key.depth_threshold, 0.0f) << "no editing object";
    EXPECT_EQ(first->key.key, view_cache_key(viewport.frame_camera, 64, 32, 2, 0.0f));

    // `first` and the viewport share one cache, so the flag set here is seen by the next call. The
    // view is the same, which leaves the flag as the only reason to rebuild.
    first->stale = 1;
    testing::internal::CaptureStdout();
    auto rebuilt = view_cache(viewport, model, {}, build);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Rebuild invalidated view cache\n");
    // `first` still keeps the old cache alive, so its address cannot be reused and different
    // pointers do mean different caches.
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(builds, 2);
    viewport.view_cache_borrowed = true;
    // A borrowed slot yields no cache, even though the view has not changed since the last build.
    EXPECT_EQ(view_cache(viewport, model, {}, build), nullptr);
}

// A front square at z = 0 over [-9, 9]², and behind it a back face at
// z = -step_depth where y >= step_y and at z = -0.5 below.
document::Object stepped_slab(float step_y, float step_depth) {
    document::Object object;
    const float d = step_depth;
    // Three squares of four corners each, all wound counterclockwise seen from +z, the back ones
    // too. No wall joins the two back parts at the step, so a ray along z meets the front and
    // exactly one back face, except right on an edge.
    auto positions = std::make_shared<std::vector<Vec3>>(std::vector<Vec3>{{-9, -9, 0},
                                                                           {9, -9, 0},
                                                                           {9, 9, 0},
                                                                           {-9, 9, 0},  // front
                                                                           {-9, -9, -0.5f},
                                                                           {9, -9, -0.5f},
                                                                           {9, step_y, -0.5f},
                                                                           {-9, step_y, -0.5f},  // back, low
                                                                           {-9, step_y, -d},
                                                                           {9, step_y, -d},
                                                                           {9, 9, -d},
                                                                           {-9, 9, -d}});  // back, high
    // Each square is split into two triangles from its first corner. When step_y is 9 the high
    // back square shrinks to a line without area, and the low one covers the whole back; `slab`
    // uses this.
    auto indices = std::make_shared<std::vector<std::uint32_t>>(
        std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11});
    document::TargetPieceBvh piece;
    piece.bvh = editmesh::MeshBvh::build({.positions = positions, .indices = indices});
    // Only the search tree is filled in and the object's target stays empty: the estimate works
    // from the trees alone.
    object.target_bvhs.push_back(std::move(piece));
    return object;
}

// Two parallel squares half a unit apart in front of the camera.
document::Object slab() { return stepped_slab(9.0f, 0.5f); }

TEST(ThicknessEstimate, MeasuresTheSlabForEveryViewportShape) {
    const document::Object object = slab();
    struct Row {
        std::string name;
        std::uint32_t width, height;
    };
    // At 40 x 400 a view 4 units wide is 40 units high, more than the slab's 18, so the top and
    // bottom of the picture miss it. The estimate has to stay at half a unit all the same.
    const std::vector<Row> rows = {{"square", 400, 400},
                                   {"three times as wide", 900, 300},
                                   {"ten times as high", 40, 400},
                                   {"one pixel high", 640, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Parallel rays cross the slab square on: exactly half a unit.
        ViewKey key{.width = row.width, .height = row.height};
        key.camera.projection = {ProjectionKind::Orthographic, 4.0f};
        const auto thickness = estimate_target_thickness(object, key);
        ASSERT_TRUE(thickness.has_value());
        EXPECT_NEAR(*thickness, 0.5f, 1e-3f);
    }
    // A viewport without pixels and an object without trees both give no estimate, which callers
    // must tell apart from a thickness of zero.
    EXPECT_FALSE(estimate_target_thickness(object, ViewKey{.width = 0, .height = 10}).has_value());
    EXPECT_FALSE(estimate_target_thickness(document::Object{}, ViewKey{.width = 10, .height = 10}).has_value());
}

// On 800 x 600 the grid keeps the long side's margin of 200 pixels on all
// four edges: rows at y = 212.5 + 25 r. A back face twice as deep above
// pixel row 250 is seen by rows 0 and 1 only, so the estimate is the
// Gaussian row weights' mean of 2 (rows 0, 1) and 0.5 (rows 2 to 7).
TEST(ThicknessEstimate, SamplesTheLongSidesMarginOnANonSquareViewport) {
    ViewKey key{.width = 800, .height = 600};
    key.camera.projection = {ProjectionKind::Orthographic, 4.0f};
    // The step is placed by pixel and not by a fixed height. Row 1 is at 237.5 and row 2 at 262.5,
    // so 250 falls midway between them and rounding cannot move a row across.
    const float step_y = document::ray_origin(key.camera, 800, 600, 400.0f, 250.0f).y;
    // Pixel rows count downwards while y points up, so a smaller pixel y must give a larger
    // height.
    ASSERT_GT(document::ray_origin(key.camera, 800, 600, 400.0f, 212.5f).y, step_y) << "row 0 lies above the step";
    const document::Object object = stepped_slab(step_y, 2.0f);
    double sum = 0.0, weights = 0.0;
    for (int r = 0; r < 8; ++r) {
        // The bell is centred on row 4, not between rows 3 and 4, so it is lopsided: row 0 weighs
        // about 0.32 and row 7 about 0.53. Depth does not change along x, so the columns' weights
        // cancel and the rows suffice.
        const double weight = std::exp(-0.5 * std::pow((r - 4) * 3.0 / 8.0, 2.0));
        sum += weight * (r < 2 ? 2.0 : 0.5);
        weights += weight;
    }
    const auto thickness = estimate_target_thickness(object, key);
    ASSERT_TRUE(thickness.has_value());
    // The mean is about 0.723. With a margin of a quarter of each side, 150 pixels at the top, the
    // rows would lie at 168.75 + 37.5 r; three of them would see the deep face and the result
    // would be about 0.92.
    EXPECT_NEAR(*thickness, sum / weights, 1e-3);
}

TEST(CameraContext, NavigationEndMarksObjectsForANewEstimate) {
    test::CameraFixture f(0);
    f.model.objects.emplace_back();
    f.model.active_object = 0;
    auto context = f.context();
    f.runtime.objects[0].thickness = 0.5f;
    testing::internal::CaptureStdout();
    context.notify_camera_event(CameraEvent::Ended);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalidate view cache: notify_camera_event - \n");
    // The old value has to go as well as the flag being set, or it would still pass for an
    // estimate of the new view.
    EXPECT_FALSE(f.runtime.objects[0].thickness.has_value()) << "the estimate is made again at the next rest";
    EXPECT_TRUE(f.runtime.objects[0].refresh_wanted);
    EXPECT_TRUE(f.runtime.view_settled);
}


// Navigation in the retopology stage drops a proposal still being prepared
// for the old view but keeps the guides the user drew.
TEST(CameraContext, NavigationStartKeepsTheGuides) {
    test::CameraFixture f(2);
    f.model.objects.emplace_back();
    f.model.active_object = 0;
    document::Object& object = f.model.objects[0];
    object.inference_guides.push_back(document::Guide{{{{0, 0, 0}}, {{1, 0, 0}}}});
    // Read before the event, because what the test checks is the step of exactly one and not a
    // fixed number.
    const std::uint64_t generation = object.inference.generation;
    auto context = f.context();
    testing::internal::CaptureStdout();
    context.notify_camera_event(CameraEvent::Started);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(object.inference.generation, generation + 1) << "the old view's request is dropped";
    EXPECT_EQ(object.inference_guides.size(), 1u);
}

// Where the view settles in the retopology stage with no proposal shown,
// the active object asks for one again; a proposal on show is kept and
// asks nothing.
TEST(CameraContext, NavigationEndWithoutAProposalAsksForOne) {
    const auto preview_of = [](std::size_t faces) {
        document::InferencePreview preview;
        // The entries' values do not matter; their number makes the proposal empty or not.
        for (std::size_t i = 0; i < faces; ++i) preview.topology.fcon.push_back(editmesh::kNone);
        return std::make_shared<const document::InferencePreview>(std::move(preview));
    };
    const struct {
        const char* name;
        // No proposal and a proposal of 0 faces are different rows: the first leaves the pointer
        // null, the second sets it to a preview with nothing in it.
        std::optional<std::size_t> proposal_faces;  // none: no proposal
        std::uint8_t stage;
        bool asks;
    } rows[] = {
        {"nothing asked yet or nothing came", std::nullopt, 2, true},
        {"an empty proposal", 0, 2, true},
        {"a proposal on show", 3, 2, false},
        {"the unwrap stage", std::nullopt, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::CameraFixture f(row.stage);
        f.model.objects.emplace_back();
        f.model.active_object = 0;
        document::Object& object = f.model.objects[0];
        if (row.proposal_faces) object.inference.preview = preview_of(*row.proposal_faces);
        // Starts the count at zero, so that 1 afterwards means exactly one request.
        object.inference.inputs_changed = 0;
        auto context = f.context();
        testing::internal::CaptureStdout();
        context.notify_camera_event(CameraEvent::Ended);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(object.inference.inputs_changed, row.asks ? 1 : 0);
        const bool shown = document::ready_preview(object.inference.preview) != nullptr;
        // Of the four rows only the one with 3 faces still shows a proposal. The row with 0 faces
        // had one before the event and must have none after it.
        EXPECT_EQ(shown, row.proposal_faces && (*row.proposal_faces > 0 || !row.asks)) << "an empty one is dropped";
    }
}

}  // namespace
}  // namespace tv::view
