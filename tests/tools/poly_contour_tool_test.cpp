#include "tools/internal/poly_contour_tool.h"

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "actions/viewport_tools.h"
#include "support/mesh_builders.h"
#include "tools/internal/poly_loop_tool.h"
#include "tools/internal/screen_queries.h"
#include "tools/poly_contour_ring.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools::poly_contour_tool_test {
namespace {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

constexpr std::uint8_t kPolyContourKind = 7;
constexpr float kTubeRadius = 0.5f;

float distance_from_y_axis(Vec3 p) { return std::hypot(p.x, p.z); }

// tan of the lean a ring may have: up to two cube-map cells.
constexpr float kLeanAllowance = 0.25f;
constexpr Vec3 kEye{0.0f, 0.0f, 8.0f};

float mean_height(std::span<const Vec3> points) {
    float sum = 0.0f;
    for (const Vec3 p : points) sum += p.y;
    return sum / static_cast<float>(points.size());
}

// The height at the middle of the chord the ray from the eye through
// `through` cuts from the tube.
float middle_height_of_view_ray(Vec3 through) {
    const Vec3 d = through - kEye;
    const float t = -(kEye.x * d.x + kEye.z * d.z) / (d.x * d.x + d.z * d.z);
    return kEye.y + t * d.y;
}

// Newell's normal of the patch face starting at corner `first`.
Vec3 face_normal(const editmesh::PreviewPatch& patch, std::size_t first, std::size_t size) {
    Vec3 n{};
    for (std::size_t i = 0; i < size; ++i) {
        const auto corner = [&](std::size_t k) {
            return std::get<editmesh::NewVertex>((*patch.vertices)[(*patch.corners)[first + k % size]]).position;
        };
        const Vec3 p = corner(i), q = corner(i + 1);
        n = n + Vec3{(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)};
    }
    return n;
}

Vec3 patch_point(const editmesh::PreviewPatch& patch, std::size_t i) {
    return std::get<editmesh::NewVertex>((*patch.vertices)[i]).position;
}

// n points on the circle of radius 0.5 around the y axis at height y,
// counter-clockwise seen from +y, starting at angle `start`.
std::vector<Vec3> circle(std::size_t n, float y, float start, bool reversed) {
    std::vector<Vec3> points;
    for (std::size_t i = 0; i < n; ++i) {
        const float step = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
        const float angle = start + (reversed ? step : -step);
        points.push_back({kTubeRadius * std::cos(angle), y, kTubeRadius * std::sin(angle)});
    }
    return points;
}

class PolyContourToolTest : public ::testing::Test {
protected:
    PolyContourToolTest() {
        h.object().editmesh.source_mesh = editmesh::Mesh{};
        h.object().target = harness::tube_target(kTubeRadius, 2.0f, 32, 8);  // a limb
        h.model().viewport_layout.shared_camera.camera_scene_shared.camera =
            harness::camera_looking_at_origin(kEye);
        h.refresh();
        h.choose(ToolStage::Retopology, kPolyContourKind);
    }

    const editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }

    // The pixel of a point, in a fresh frame's view.
    Vec2 pixel(Vec3 p) {
        if (!h.view_cache()) h.run_frame();
        const view::ViewKey& key = h.view_cache()->key;
        return project_point_clamped(key.camera, key.width, key.height, p);
    }

    std::optional<std::vector<Vec3>> ring_at(Vec2 at) {
        if (!h.view_cache()) h.run_frame();
        const view::ViewKey& key = h.view_cache()->key;
        return contour_ring_at(h.object(), key.camera, key.width, key.height, at.x, at.y);
    }

    ToolHarness h;
};

// The ring lies around the limb where the view ray through the pointer
// runs through its middle. The axis is read from a coarse cube map of
// distances, so on a straight tube it may lean by a cell or two (7 to 14
// degrees) from the tube's axis.
TEST_F(PolyContourToolTest, TheRingUnderThePointerGoesRoundTheLimbAtThatHeight) {
    const struct {
        const char* name;
        Vec3 under;
        bool found;
    } rows[] = {
        {"the tube's front", {0.0f, 0.3f, kTubeRadius}, true},
        {"higher up", {0.0f, 0.6f, kTubeRadius}, true},
        {"off to the side", {0.2f, -1.1f, kTubeRadius}, true},
        {"beside the tube", {1.5f, 0.0f, 0.0f}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto ring = ring_at(pixel(row.under));
        ASSERT_EQ(ring.has_value(), row.found);
        if (!ring) continue;
        ASSERT_EQ(ring->size(), kContourRingPoints);
        const float height = mean_height(*ring);
        EXPECT_NEAR(height, middle_height_of_view_ray(row.under), 2e-2f);
        for (const Vec3 p : *ring) {
            EXPECT_NEAR(p.y, height, kTubeRadius * kLeanAllowance);
            EXPECT_NEAR(distance_from_y_axis(p), kTubeRadius, 5e-3f);
        }
    }
}

TEST(PolyContourRing, ResamplingSpacesPointsEvenlyByArcLength) {
    const std::vector<Vec3> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<Vec3> eight = resample_closed_ring(square, 8);
    const std::vector<Vec3> expected = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0},
                                        {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}};
    ASSERT_EQ(eight.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(eight[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(eight[i].y, expected[i].y, 1e-5f) << i;
    }
    EXPECT_EQ(resample_closed_ring(square, 4), square);
    EXPECT_EQ(resample_closed_ring(square, 1), square);
    EXPECT_TRUE(resample_closed_ring({}, 5).empty());
    EXPECT_GT(ring_area_vector(square).z, 0.0f) << "counter-clockwise seen from +z";
}

// However either ring runs, wherever the second starts and on whichever side
// of the first it lies, the band joins each point of the first ring to the
// nearest of the second, and its quads face outwards.
TEST(PolyContourRing, BandsAlignTheSecondRingAndKeepTheirWinding) {
    constexpr std::size_t n = 12;
    for (const auto& [first_reversed, height, reversed, start] :
         {std::tuple{false, 1.0f, false, 0.0f}, std::tuple{false, 1.0f, true, 1.3f}, std::tuple{false, 1.0f, true, 4.0f},
          std::tuple{true, 1.0f, false, 1.3f}, std::tuple{true, -1.0f, true, 0.0f}, std::tuple{false, -1.0f, false, 4.0f}}) {
        {
            SCOPED_TRACE(testing::Message() << "first reversed " << first_reversed << " second at " << height
                                            << " reversed " << reversed << " start " << start);
            const std::vector<Vec3> first = circle(n, 0.0f, 0.0f, first_reversed);
            const editmesh::PreviewPatch band = contour_band(first, circle(n, height, start, reversed));
            ASSERT_TRUE(band.face_sizes);
            ASSERT_EQ(*band.face_sizes, std::vector<std::uint8_t>(n, 4));
            for (std::size_t j = 0; j < n; ++j) {
                const Vec3 a = patch_point(band, j), b = patch_point(band, n + j);
                const float nearest = std::hypot(a.x - b.x, a.z - b.z);
                for (std::size_t k = 0; k < n; ++k) {
                    const Vec3 other = patch_point(band, n + k);
                    EXPECT_LE(nearest, std::hypot(a.x - other.x, a.z - other.z) + 1e-4f) << j;
                }
            }
            for (std::size_t f = 0; f < n; ++f) {
                const Vec3 normal = face_normal(band, 4 * f, 4);
                const Vec3 corner = patch_point(band, (*band.corners)[4 * f]);
                const float outward = normal.x * corner.x + normal.z * corner.z;
                ASSERT_GT(std::fabs(outward), 1e-4f);
                EXPECT_GT(outward, 0.0f) << "quad " << f;
            }
        }
    }
}

TEST_F(PolyContourToolTest, ADragAlongTheLimbAddsABandOfTheChosenCount) {
    for (const std::uint32_t count : {12u, 3u}) {
        SCOPED_TRACE(count);
        h.state().tool_settings.polycontour_vertex_count.value = count;
        const Vec2 from = pixel({0.0f, -0.6f, kTubeRadius}), to = pixel({0.0f, 0.6f, kTubeRadius});
        h.press(from.x, from.y);
        h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        h.move(to.x, to.y);
        h.release(to.x, to.y);
        EXPECT_EQ(mesh().vertex_count(), 2 * count);
        EXPECT_EQ(mesh().face_count(), count);
        for (const Vec3 p : mesh().vdata.positions) EXPECT_NEAR(distance_from_y_axis(p), kTubeRadius, 5e-3f);
        const std::span<const Vec3> positions = mesh().vdata.positions;
        EXPECT_NEAR(mean_height(positions.first(count)), middle_height_of_view_ray({0.0f, -0.6f, kTubeRadius}), 2e-2f);
        EXPECT_NEAR(mean_height(positions.last(count)), middle_height_of_view_ray({0.0f, 0.6f, kTubeRadius}), 2e-2f);
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Contour"});
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(mesh().vertex_count(), 0u);
        h.state().history.clear();
        h.refresh();
    }
}

// A click (a press and a release within a few pixels) makes the ring under
// it: one row of quads round the limb, as long as they are wide, centred on
// the ring's height.
TEST_F(PolyContourToolTest, AClickOnTheLimbMakesARingOfQuadsRoundIt) {
    constexpr std::uint32_t count = 12;
    h.state().tool_settings.polycontour_vertex_count.value = count;
    const Vec3 under{0.0f, 0.3f, kTubeRadius};
    const Vec2 at = pixel(under);
    h.press(at.x, at.y);
    h.move(at.x + 1.0f, at.y + 1.0f);  // a hand's jitter
    h.release(at.x + 1.0f, at.y + 1.0f);
    ASSERT_EQ(mesh().face_count(), count);
    ASSERT_EQ(mesh().vertex_count(), 2 * count);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Contour"});
    const std::span<const Vec3> positions = mesh().vdata.positions;
    for (const Vec3 p : positions) EXPECT_NEAR(distance_from_y_axis(p), kTubeRadius, 5e-3f);
    const float side = 2.0f * std::numbers::pi_v<float> * kTubeRadius / count;
    const float low = mean_height(positions.first(count)), high = mean_height(positions.last(count));
    EXPECT_NEAR(std::fabs(high - low), side, 0.2f * side) << "quads about as long as wide";
    EXPECT_NEAR((low + high) / 2, middle_height_of_view_ray(under), 2e-2f);
    const editmesh::Topology& t = mesh().topology;
    std::size_t boundary = 0;
    for (editmesh::HalfEdgeId e = 0; e < t.hcon.size(); ++e) boundary += t.halfedge_is_boundary(e) ? 1 : 0;
    EXPECT_EQ(boundary, 2 * count) << "a closed band: two boundary rings, no seam";
    EXPECT_FALSE(h.interaction_open());
}

TEST_F(PolyContourToolTest, APressOrReleaseWithoutTwoRingsAddsNothingAndRecordsNoStep) {
    const Vec2 on = pixel({0.0f, 0.0f, kTubeRadius}), off = pixel({1.5f, 0.0f, 0.0f});
    const struct {
        const char* name;
        Vec2 press;
        std::optional<Vec2> moved_to;
        Vec2 release;
    } rows[] = {
        {"a drag off the target", on, off, off},
        {"a press beside the target", off, on, on},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        h.press(row.press.x, row.press.y);
        if (row.moved_to) h.move(row.moved_to->x, row.moved_to->y);
        h.release(row.release.x, row.release.y);
        EXPECT_EQ(mesh().vertex_count(), 0u);
        EXPECT_TRUE(h.undo_steps().empty());
        EXPECT_FALSE(h.interaction_open());
    }
}

// A flat edit mesh seen from the front over a flat target: presses near
// its topology are handed over to the tools that extend or slide it.
class PolyContourHandOverTest : public ::testing::Test {
protected:
    void show(editmesh::Mesh mesh, Vec3 eye) {
        h.show_flat(std::move(mesh), eye);
        h.object().target = harness::flat_square_target(8.0f);
        h.refresh();
        h.choose(ToolStage::Retopology, kPolyContourKind);
    }
    const editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }
    void drag(Vec2 from, Vec2 to) {
        h.press(from.x, from.y);
        h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        h.move(to.x, to.y);
        h.release(to.x, to.y);
    }
    ToolHarness h;
};

// The tube of eight segments, four rows long, around y over a limb of the
// same radius, its middle ring at y = 0 (a closed edge loop), seen from
// the side.
void show_tube_over_limb(ToolHarness& h) {
    editmesh::Mesh tube = test_support::cylinder(8, 4);
    for (Vec3& p : tube.vdata.positions) p = {p.x, p.z - 2.0f, -p.y};
    h.object().editmesh.source_mesh = std::move(tube);
    h.object().target = harness::tube_target(1.0f, 3.0f, 32, 8);
    h.model().viewport_layout.shared_camera.camera_scene_shared.camera =
        harness::camera_looking_at_origin({0.0f, 0.5f, 4.0f});
    h.refresh();
    h.choose(ToolStage::Retopology, kPolyContourKind);
}

constexpr std::uint32_t kContourHover = view::pack_rgba(255, 210, 60, 255);

// What the idle tool draws with the pointer at `at`: the scene items'
// colours and vertex counts.
std::vector<std::pair<std::uint32_t, std::size_t>> idle_drawing(ToolHarness& h, Vec2 at) {
    h.move(at.x, at.y);
    view::CustomDraw lists;
    actions::draw_idle_tool(h.state(), 0, lists);
    std::vector<std::pair<std::uint32_t, std::size_t>> items;
    for (const view::ParamsData& c : lists.scene_commands()) items.emplace_back(c.color, c.vertex_count);
    return items;
}

// The drawing of the open interaction.
std::vector<std::pair<std::uint32_t, std::size_t>> pending_drawing(ToolHarness& h) {
    ToolContext& context = *h.state().active_tool;
    view::CustomDraw lists;
    context.tool->draw(lists, context, static_cast<std::uint8_t>(context.phase), h.model());
    std::vector<std::pair<std::uint32_t, std::size_t>> items;
    for (const view::ParamsData& c : lists.scene_commands()) items.emplace_back(c.color, c.vertex_count);
    return items;
}

using Items = std::vector<std::pair<std::uint32_t, std::size_t>>;

// Idle, the tool shows what a press would take: the boundary run near the
// pointer, the loop an open edge would get, the closed loop it would
// slide; a press near topology keeps showing what it will hand over.
TEST_F(PolyContourHandOverTest, IdleAndPressedNearTopologyItShowsWhatThePressTakes) {
    const std::uint32_t accent = viewport_accent_colour(2);
    show(test_support::grid(2, 1), {1.0f, 0.5f, 6.0f});
    const Vec2 bottom = h.pixel_of({0.5f, 0.05f, 0.0f});
    EXPECT_EQ(idle_drawing(h, bottom), (Items{{kContourHover, 3}})) << "the bottom run, corner to corner";
    h.press(bottom.x, bottom.y);
    ASSERT_TRUE(h.interaction_open());
    EXPECT_EQ(pending_drawing(h), (Items{{kContourHover, 3}})) << "the run the drag will extend";
    h.release(bottom.x, bottom.y);

    show(test_support::grid(4, 4), {2.0f, 2.0f, 2.5f});
    EXPECT_EQ(idle_drawing(h, h.pixel_of({2.0f, 2.5f, 0.0f})), (Items{{kContourHover, 5}}))
        << "the new loop through the five edges of a ring of four quads";

    show_tube_over_limb(h);
    const auto& positions = mesh().vdata.positions;
    const Vec2 ring = h.pixel_of((positions[21] + positions[22]) * 0.5f);
    EXPECT_EQ(idle_drawing(h, ring), (Items{{accent, 9}})) << "the middle ring, closed";
    h.press(ring.x, ring.y);
    ASSERT_TRUE(h.interaction_open());
    EXPECT_EQ(pending_drawing(h), (Items{{accent, 9}})) << "the ring the drag will slide";
    h.release(ring.x, ring.y);
}

TEST_F(PolyContourHandOverTest, ADragFromABoundaryEdgeExtendsItsRunAndOffersItsVertexCount) {
    // Two unit quads side by side at (0..2, 0..1): the bottom run between
    // the corners has three vertices.
    show(test_support::grid(2, 1), {1.0f, 0.5f, 6.0f});
    const Vec2 from = h.pixel_of({0.5f, 0.05f, 0.0f}), to = h.pixel_of({0.5f, -1.0f, 0.0f});
    h.press(from.x, from.y);
    EXPECT_EQ(h.state().tool_settings.polycontour_vertex_count.value, 3u) << "offered at the press";
    h.move(to.x, (from.y + to.y) / 2);
    h.move(to.x, to.y);
    h.release(to.x, to.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Extend"});
    EXPECT_EQ(mesh().face_count(), 4u) << "one row under the two quads";
    EXPECT_FALSE(h.interaction_open());
}

TEST_F(PolyContourHandOverTest, APressOnAnOpenLoopEdgeInsertsALoop) {
    // A 4 x 4 grid seen close: its middle vertical edge belongs to an open
    // loop; a press there, well away from the boundary, inserts a loop
    // whatever Poly Loop's own operation is.
    show(test_support::grid(4, 4), {2.0f, 2.0f, 2.5f});
    h.state().tool_settings.polyloop_mode.value = static_cast<std::uint8_t>(PolyLoopMode::Dissolve);
    const Vec2 on_open = h.pixel_of({2.0f, 2.5f, 0.0f});
    h.press(on_open.x, on_open.y);
    h.release(on_open.x, on_open.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    EXPECT_EQ(mesh().face_count(), 20u) << "a loop cut across the four quads of a ring";
}

TEST_F(PolyContourHandOverTest, ADragOnAClosedLoopEdgeSlidesThatLoop) {
    show_tube_over_limb(h);
    const auto& positions = mesh().vdata.positions;
    const Vec3 middle = (positions[21] + positions[22]) * 0.5f;  // a front edge of the middle ring
    const Vec2 from = h.pixel_of(middle), to = h.pixel_of(middle + Vec3{0.0f, 0.4f, 0.0f});
    h.press(from.x, from.y);
    EXPECT_EQ(h.state().tool_settings.polycontour_vertex_count.value, 8u) << "the ring's edge count is offered";
    h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    h.move(to.x, to.y);
    h.release(to.x, to.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    for (std::size_t v = 16; v < 24; ++v) EXPECT_GT(mesh().vdata.positions[v].y, 0.05f) << "vertex " << v;
    EXPECT_EQ(mesh().face_count(), 32u);
}

}  // namespace
}  // namespace tv::tools::poly_contour_tool_test
