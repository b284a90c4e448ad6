#include "inference/segmentation/segmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <set>

#include "inference/segmentation/internal/framebuffer.h"
#include "segmentation_fixtures.h"
#include "solver/region_preparation.h"
#include "solver/search.h"
#include "solver/solution_topology.h"
#include "solver/template_fixture.h"

namespace tv::inference::segmentation {
namespace segmentation_test {

using fixtures::Solid;

bool is_region(std::uint16_t id) { return id >= 1 && id <= kMaxRegionId; }

// Per region id, how many of its pixels show each fixture face.
std::map<std::uint16_t, std::map<std::int32_t, std::size_t>> faces_per_region(const RegionSegmentation& seg,
                                                                              const fixtures::RenderedView& rendered) {
    std::map<std::uint16_t, std::map<std::int32_t, std::size_t>> out;
    for (std::size_t i = 0; i < seg.regions.size(); ++i)
        if (is_region(seg.regions[i])) ++out[seg.regions[i]][rendered.faces[i]];
    return out;
}

struct SolidCase {
    const char* name;
    Solid solid;
    std::size_t regions;
};

TEST(SegmentationFixtureTest, EachVisibleFaceOfASolidBecomesOneRegion) {
    const SolidCase cases[] = {{"box", Solid::Box, 3}, {"cylinder", Solid::Cylinder, 2}, {"L prism", Solid::LPrism, 5}};
    for (const SolidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::RenderedView rendered = fixtures::render_solid(c.solid, 256, 256);
        std::atomic<bool> cancel{false};
        auto seg = segment_regions(rendered.view, {}, fixtures::face_borders(rendered), cancel);
        ASSERT_TRUE(seg);
        const auto regions = faces_per_region(*seg, rendered);
        EXPECT_EQ(regions.size(), c.regions);
        std::set<std::int32_t> dominant_faces;
        for (const auto& [id, faces] : regions) {
            std::size_t total = 0, best = 0;
            std::int32_t best_face = -1;
            for (const auto& [face, count] : faces) {
                total += count;
                if (count > best) best = count, best_face = face;
            }
            EXPECT_GE(best * 10, total * 9) << "region " << id << " mixes faces";
            dominant_faces.insert(best_face);
        }
        EXPECT_EQ(dominant_faces.size(), regions.size());
    }
}


TEST(SegmentationFixtureTest, WithoutLearnedFieldsTheBoxStaysOneRegion) {
    const fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 128, 128);
    std::atomic<bool> cancel{false};
    SegmentationParams params;
    params.skip_learned_fields = true;
    auto seg = segment_regions(rendered.view, params, fixtures::face_borders(rendered), cancel);
    ASSERT_TRUE(seg);
    EXPECT_EQ(faces_per_region(*seg, rendered).size(), 1u);
}

TEST(SegmentationFixtureTest, FailuresAreErrorValues) {
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 64, 64);
    std::atomic<bool> cancel{true};
    auto cancelled = segment_view(rendered.view, {}, std::nullopt, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), PatchSolverError::cancelled());
    cancel = false;
    rendered.view.depth.pop_back();
    auto short_depth = segment_regions(rendered.view, {}, std::nullopt, cancel);
    ASSERT_FALSE(short_depth);
    EXPECT_EQ(short_depth.error(), PatchSolverError::invalid_input());
}

TEST(SegmentationFixtureTest, NoSurfacePixelsGetTheirOwnMark) {
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 64, 64);
    rendered.view.depth[5] = -std::numeric_limits<float>::infinity();
    std::atomic<bool> cancel{false};
    auto seg = segment_regions(rendered.view, {}, std::nullopt, cancel);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->regions[5], kNoSurfaceRegion);
}

TEST(SegmentationFixtureTest, MapCornersAnchorAtTheEditMeshCornersOnTheBox) {
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256);
    fixtures::add_top_quad(rendered.view);
    std::atomic<bool> cancel{false};
    const SegmentationParams params;
    auto seg = segment_regions(rendered.view, params, fixtures::face_borders(rendered), cancel);
    ASSERT_TRUE(seg);
    // The top face is covered by the quad; the two side faces stay regions.
    EXPECT_EQ(faces_per_region(*seg, rendered).size(), 2u);
    auto traced = build_planar_map(seg->regions, seg->width, seg->height);
    ASSERT_TRUE(traced);
    auto merged = merge_close_corners(*traced, 9.0, seg->width, seg->height);
    ASSERT_TRUE(merged);
    auto anchoring = anchor_corners(*merged, *seg, params);
    ASSERT_TRUE(anchoring);
    // The near top corner (vertex 2) and the two side corners (1 and 3) are
    // where the side regions meet the quad; each takes one map corner, which
    // moves onto the vertex's projected point.
    std::set<std::uint32_t> anchored;
    for (std::uint32_t c = 0; c < merged->vertices.size(); ++c) {
        if (!anchoring->corners[c].anchored) continue;
        const std::uint32_t v = anchoring->corners[c].mesh_vertex;
        EXPECT_TRUE(anchored.insert(v).second) << "vertex " << v << " anchored twice";
        const base::Vec2 at = seg->projection.points[v];
        EXPECT_FLOAT_EQ(merged->vertices[c].position.x, at.x / 256.0f);
        EXPECT_FLOAT_EQ(merged->vertices[c].position.y, at.y / 256.0f);
    }
    EXPECT_EQ(anchored, (std::set<std::uint32_t>{1, 2, 3}));
    // The edges along the quad follow its boundary vertices.
    std::size_t paths = 0;
    for (const auto& path : anchoring->edge_paths) paths += path.has_value() ? 1 : 0;
    EXPECT_GE(paths, 2u);
}

TEST(SegmentationFixtureTest, WholeChainEndsInFillableRegionsOfTheMap) {
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256);
    fixtures::add_top_quad(rendered.view);
    std::atomic<bool> cancel{false};
    auto result = segment_view(rendered.view, {}, fixtures::face_borders(rendered), cancel);
    ASSERT_TRUE(result) << solver::debug_text(result.error());
    const solver::LayoutInput& layout = result->layout;
    ASSERT_EQ(layout.regions.size(), layout.map.faces.size());
    std::size_t fillable = 0;
    for (std::size_t f = 0; f < layout.map.faces.size(); ++f)
        if (layout.regions[f].fill) {
            ++fillable;
            EXPECT_TRUE(is_region(layout.map.faces[f].region));
        }
    EXPECT_EQ(fillable, 2u);
    // Routing samples the target through the layout's pixels.
    ASSERT_EQ(layout.pixels.size(), 256u * 256u);
    const std::size_t centre = 128 * 256 + 150;
    EXPECT_TRUE(layout.pixels[centre].valid);
    EXPECT_NEAR(layout.pixels[centre].world.x, rendered.points[centre].x, 1e-4f);
    EXPECT_EQ(layout.vertex_classes.size(), 4u);
    ASSERT_EQ(layout.boundary_loops.size(), 1u);
    EXPECT_EQ(layout.boundary_loops[0].vertices.size(), 4u);
}

TEST(SegmentationFixtureTest, WithAMirrorOnlyTheMainSideIsSegmented) {
    // The X mirror plane cuts the top and front faces of the box; more of
    // the box lies at x >= 0, so that side stays, one pixel ring off the plane.
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256);
    rendered.view.mirror_axes = {true, false, false};
    std::atomic<bool> cancel{false};
    auto seg = segment_regions(rendered.view, {}, fixtures::face_borders(rendered), cancel);
    ASSERT_TRUE(seg);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < seg->regions.size(); ++i) {
        if (!is_region(seg->regions[i])) continue;
        ++kept;
        EXPECT_GE(rendered.points[i].x, 0.0f);
    }
    EXPECT_GT(kept, 5000u);
    EXPECT_EQ(faces_per_region(*seg, rendered).size(), 3u);
}

TEST(SegmentationFixtureTest, EditMeshFacingAwayIsNeitherDrawnNorAnchored) {
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 128, 128);
    fixtures::add_top_quad(rendered.view);
    std::reverse(rendered.view.mesh_positions.begin(), rendered.view.mesh_positions.end());
    std::atomic<bool> cancel{false};
    auto seg = segment_regions(rendered.view, {}, fixtures::face_borders(rendered), cancel);
    ASSERT_TRUE(seg);
    for (ProjectedClass c : seg->projection.classes) EXPECT_EQ(c, ProjectedClass::Hidden);
    EXPECT_EQ(std::count(seg->regions.begin(), seg->regions.end(), kFaceRegion), 0);
}

TEST(SegmentationFixtureTest, VisibleGuideStrokesCutInsteadOfTheLearnedBorders) {
    struct Case {
        const char* name;
        std::vector<base::Vec3> stroke;
        std::size_t regions;
    };
    const Case cases[] = {
        // Up the front face and across the top at x = 0: two halves.
        {"over the front and top", {{0, -1, 1}, {0, 1, 1}, {0, 1, -1}}, 2},
        // Across the back face, hidden behind the box: nothing is drawn.
        {"behind the box", {{-1, 0, -1}, {1, 0, -1}}, 1},
        // A single point draws nothing either.
        {"one point", {{0, 1, 0}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256);
        rendered.view.guides = {c.stroke};
        std::atomic<bool> cancel{false};
        auto seg = segment_regions(rendered.view, {}, fixtures::face_borders(rendered), cancel);
        ASSERT_TRUE(seg);
        std::set<std::uint16_t> ids;
        for (std::uint16_t id : seg->regions)
            if (is_region(id)) ids.insert(id);
        EXPECT_EQ(ids.size(), c.regions);
    }
}

TEST(SegmentationFixtureTest, CornerRaysOfAQuadCutTheFaceAroundIt) {
    // Seen head-on, the quad's corners are right angles and the flat face
    // keeps the rays straight: two rays a corner cut the rest of the face
    // into four side and four corner pieces.
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256, base::Vec3{0.0f, 0.0f, 4.5f});
    fixtures::add_front_quad(rendered.view);
    std::atomic<bool> cancel{false};
    auto seg = segment_regions(rendered.view, {}, std::nullopt, cancel);
    ASSERT_TRUE(seg);
    EXPECT_EQ(std::count(seg->cut_lines.begin(), seg->cut_lines.end(), 1) > 0, true);
    std::set<std::uint16_t> ids;
    for (std::uint16_t id : seg->regions)
        if (is_region(id)) ids.insert(id);
    EXPECT_EQ(ids.size(), 8u);
    // Through to the region map: the quad's four corners anchor the map.
    auto chain = segment_view(rendered.view, {}, std::nullopt, cancel);
    ASSERT_TRUE(chain) << solver::debug_text(chain.error());
    std::set<std::uint32_t> anchored;
    for (const solver::MapVertex& v : chain->layout.map.vertices)
        if (v.anchored) anchored.insert(v.mesh_vertex);
    EXPECT_EQ(anchored, (std::set<std::uint32_t>{0, 1, 2, 3}));
    // Routing takes the layout input as it is.
    const solver::PatchLayout routed = solver::route_patch_edge_paths(std::move(chain->layout), {});
    std::size_t fill_regions = 0;
    for (const solver::FillRegion& region : routed.regions) fill_regions += region.kind != 2 ? 1 : 0;
    EXPECT_GT(fill_regions, 0u);
    SegmentationParams no_learning;
    no_learning.skip_learned_fields = true;
    auto plain = segment_regions(rendered.view, no_learning, std::nullopt, cancel);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::count(plain->cut_lines.begin(), plain->cut_lines.end(), 1), 0);
}

TEST(SegmentationFixtureTest, SmallEnclosedPieceMergesAndALargerOneStays) {
    // A square outline of learned border drawn inside one face of the box
    // encloses a piece; below 0.005 of the view (328 pixels) it joins the
    // face around it, above it stays a region of its own.
    const fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256);
    const std::int32_t face = rendered.faces[128 * 256 + 150];
    std::size_t count = 0, sum_x = 0, sum_y = 0;
    for (std::size_t i = 0; i < rendered.faces.size(); ++i)
        if (rendered.faces[i] == face) ++count, sum_x += i % 256, sum_y += i / 256;
    const auto cx = static_cast<std::int32_t>(sum_x / count), cy = static_cast<std::int32_t>(sum_y / count);
    struct Case {
        std::int32_t half_side;
        std::size_t regions;
    };
    for (const Case& c : {Case{6, 3}, Case{15, 4}}) {
        SCOPED_TRACE(c.half_side);
        LearnedBorders borders = fixtures::face_borders(rendered);
        for (std::int32_t d = -c.half_side; d <= c.half_side; ++d)
            for (auto [x, y] : {std::pair{cx + d, cy - c.half_side}, std::pair{cx + d, cy + c.half_side},
                                std::pair{cx - c.half_side, cy + d}, std::pair{cx + c.half_side, cy + d}})
                borders[static_cast<std::size_t>(y * 256 + x)] = 1;
        std::atomic<bool> cancel{false};
        auto seg = segment_regions(rendered.view, {}, borders, cancel);
        ASSERT_TRUE(seg);
        EXPECT_EQ(faces_per_region(*seg, rendered).size(), c.regions);
    }
}

TEST(SegmentationFixtureTest, RegionsAroundAQuadAreFilledByGreedyCompletion) {
    // The eight regions that the corner rays cut around the front quad go
    // through routing and greedy completion with the test templates into
    // new faces of the edit mesh.
    fixtures::RenderedView rendered = fixtures::render_solid(Solid::Box, 256, 256, base::Vec3{0.0f, 0.0f, 4.5f});
    fixtures::add_front_quad(rendered.view);
    std::atomic<bool> cancel{false};
    auto chain = segment_view(rendered.view, {}, std::nullopt, cancel);
    ASSERT_TRUE(chain) << solver::debug_text(chain.error());
    solver::PatchInferenceParams params;
    solver::PatchLayout layout = solver::route_patch_edge_paths(std::move(chain->layout), params);
    ASSERT_TRUE(solver::greedy_completion(layout, solver::test::template_solver(), nullptr, params, cancel));
    std::size_t filled = 0;
    for (const solver::RegionSlot& slot : layout.state.slots) filled += slot.kind == solver::SlotKind::Filled ? 1 : 0;
    EXPECT_EQ(filled, 8u);
    // The four corner regions lean on the side regions on both sides: ahead
    // of the quad with no guides, all eight stay.
    ASSERT_TRUE(solver::drop_fills_off_mesh_corners(layout.input.map, layout.state.slots));
    EXPECT_EQ(std::ranges::count(layout.state.slots, solver::SlotKind::Filled, &solver::RegionSlot::kind), 8);
    auto topology = solver::build_solution_topology(layout, params, std::make_shared<solver::CancelFlag>(false));
    ASSERT_TRUE(topology) << solver::debug_text(topology.error());
    ASSERT_TRUE(topology->faces);
    EXPECT_GT(topology->faces->size(), 0u);
}

TEST(PlanarMapTest, LabelImagesGiveTheirFacesEdgesAndCorners) {
    {  // all background: face 0 alone
        auto map = build_planar_map(std::vector<std::uint16_t>(16, 0), 4, 4);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->faces.size(), 1u);
        EXPECT_EQ(map->edge_count(), 0u);
    }
    {  // a blob: one closed edge with its vertex at the blob's top-left corner
        std::vector<std::uint16_t> ids(8 * 6, 0);
        for (int y = 2; y < 4; ++y)
            for (int x = 3; x < 6; ++x) ids[static_cast<std::size_t>(y * 8 + x)] = 5;
        auto map = build_planar_map(ids, 8, 6);
        ASSERT_TRUE(map);
        ASSERT_EQ(map->faces.size(), 2u);
        EXPECT_EQ(map->faces[1].region, 5);
        ASSERT_EQ(map->edge_count(), 1u);
        ASSERT_EQ(map->vertices.size(), 1u);
        EXPECT_EQ(map->vertices[0].position, (base::Vec2{3.0f / 8.0f, 2.0f / 6.0f}));
        EXPECT_EQ(map->faces[0].loops.size(), 1u);
        EXPECT_EQ(map->faces[1].loops.size(), 1u);
    }
    {  // two regions split vertically: two vertices, the line and two border chains
        std::vector<std::uint16_t> ids(6 * 4, 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 3; x < 6; ++x) ids[static_cast<std::size_t>(y * 6 + x)] = 2;
        auto map = build_planar_map(ids, 6, 4);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->faces.size(), 3u);
        EXPECT_EQ(map->faces[0].loops.size(), 1u);  // no pixels, only the outside of the image border
        EXPECT_EQ(map->vertices.size(), 2u);
        EXPECT_EQ(map->edge_count(), 3u);
    }
    {  // a hole of background inside a region is a face of its own
        std::vector<std::uint16_t> ids(7 * 7, 0);
        for (int y = 1; y < 6; ++y)
            for (int x = 1; x < 6; ++x) ids[static_cast<std::size_t>(y * 7 + x)] = (x == 3 && y == 3) ? 0 : 4;
        auto map = build_planar_map(ids, 7, 7);
        ASSERT_TRUE(map);
        ASSERT_EQ(map->faces.size(), 3u);
        EXPECT_EQ(map->faces[2].region, 0);
    }
    EXPECT_EQ(build_planar_map({}, 0, 3).error().planar_map.kind, solver::PlanarMapErrorKind::InvalidSize);
}

TEST(PlanarMapTest, CloseCornersMergeAtTheirMidpoint) {
    // Three vertical bands 1 | 2 | 1: the middle band is 4 pixels wide, so
    // its two top junctions lie 4 pixels apart and merge at r = 9.
    std::vector<std::uint16_t> ids(20 * 20, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 8; x < 12; ++x) ids[static_cast<std::size_t>(y * 20 + x)] = 2;
    auto map = build_planar_map(ids, 20, 20);
    ASSERT_TRUE(map);
    auto merged = merge_close_corners(*map, 9.0, 20, 20);
    ASSERT_TRUE(merged);
    EXPECT_LT(merged->vertices.size(), map->vertices.size());
    EXPECT_LT(merged->edge_count(), map->edge_count());
    bool midpoint = false;
    for (const auto& v : merged->vertices) midpoint = midpoint || (v.position == base::Vec2{0.5f, 0.0f});
    EXPECT_TRUE(midpoint);
    auto unmerged = merge_close_corners(*map, 3.0, 20, 20);
    ASSERT_TRUE(unmerged);
    EXPECT_EQ(unmerged->vertices.size(), map->vertices.size());
    EXPECT_FALSE(merge_close_corners(*map, -1.0, 20, 20));
}

}  // namespace segmentation_test
}  // namespace tv::inference::segmentation
