// Draw-list commands as the draw-list shaders read them.

#include "view/custom_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tv::view {
namespace {

using Vertex4 = std::array<float, 4>;

// One builder call and the command it must produce. `scene` selects which of the two lists
// receives it; `vertices_appended` is separate from `vertex_count` because circles are drawn from
// vertices that are not stored.
struct BuilderRow {
    const char* name;
    std::function<void(CustomDraw&)> build;
    bool scene;
    DrawMode mode;
    std::uint32_t vertex_count;
    std::uint32_t triangles;
    std::size_t vertices_appended;
    std::uint32_t snap;
};

TEST(CustomDraw, EachBuilderFillsItsCommand) {
    const std::vector<Vertex4> three = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}};
    const std::vector<Vertex4> four = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    const std::vector<base::Vec2> pairs = {{0, 0}, {10, 0}, {0, 5}, {5, 5}};
    // Triangles per mode: each line segment, disc or quad takes two. Four vertices as Segments are
    // two separate lines, so 4 triangles; three as Strip are two lines, so 4; three as Loop are
    // three lines, so 6. A Loop of one vertex still counts one line, so 2. Triangles divides by
    // three and drops the rest, so four vertices give 1.
    const BuilderRow rows[] = {
        // One turn of the 128-segment circle: two triangles per segment.
        {"arc",
         [](CustomDraw& d) {
             // 128 segments × 2 triangles × 3 corners = 768 vertices. The vertex list does not
             // grow, hence 0 in the appended column.
             d.push_arc({}, {0, 0, 1}, 2.0f, 2, 1, -1.0f, 0);
         },
         true, DrawMode::Circle, 768, 256, 0, 1},
        {"polyline ring", [](CustomDraw& d) { d.push_polyline(10, 10, 5, 2, 1, 0); }, false, DrawMode::Circle, 768, 256,
         0, 1},
        {"circle segments", [&](CustomDraw& d) { d.push_circle(four, kIdentityModel, 1, 0, 0.0f, 0); }, true,
         DrawMode::Segments, 4, 4, 4, 1},
        {"open lines", [&](CustomDraw& d) { d.push_lines(kIdentityModel, three, 1, 0, 0.0f, 0, false, false); }, true,
         DrawMode::Strip, 3, 4, 3, 0},
        {"closed lines", [&](CustomDraw& d) { d.push_lines(kIdentityModel, three, 1, 0, 0.0f, 0, true, true); }, true,
         DrawMode::Loop, 3, 6, 3, 1},
        {"closed lines of one vertex",
         [&](CustomDraw& d) { d.push_lines(kIdentityModel, std::span(three).first(1), 1, 0, 0.0f, 0, true, true); },
         true, DrawMode::Loop, 1, 2, 1, 1},
        {"points", [&](CustomDraw& d) { d.push_points(three, kIdentityModel, 6, 2, -1.0f, 0); }, true, DrawMode::Discs,
         3, 6, 3, 1},
        {"triangles, count not a multiple of 3",
         [&](CustomDraw& d) { d.push_triangles(four, kIdentityModel, -2.0f, 0); }, true, DrawMode::Triangles, 4, 1, 4,
         1},
        {"triangles, none", [&](CustomDraw& d) { d.push_triangles({}, kIdentityModel, -2.0f, 0); }, true,
         DrawMode::Triangles, 0, 0, 0, 1},
        {"marker", [](CustomDraw& d) { d.push_marker(3, 4, 8, 2, 0); }, false, DrawMode::Discs, 1, 2, 1, 1},
        {"screen rect", [&](CustomDraw& d) { d.push_screen_rect(pairs, 2, 1, 0); }, false, DrawMode::Segments, 4, 4, 4,
         1},
        {"screen shape open", [&](CustomDraw& d) { d.push_screen_shape(pairs, 2, 1, 0, false, false); }, false,
         DrawMode::Strip, 4, 6, 4, 0},
        {"gizmo ring", [](CustomDraw& d) { d.push_gizmo_ring(1, 2, 30, 40, 2, 1, 0); }, false, DrawMode::Loop, 4, 8, 4,
         1},
        {"gizmo handle", [](CustomDraw& d) { d.push_gizmo_handle(1, 2, 30, 40, 0); }, false, DrawMode::Quad, 4, 2, 4,
         1},
    };
    for (const BuilderRow& row : rows) {
        SCOPED_TRACE(row.name);
        CustomDraw draw;
        draw.draw_camera = {.width = 100, .height = 50};
        // The marker puts one vertex in the viewport list and the two points below put two in the
        // scene list, so a correct base_vertex is 1 or 2 depending on the list. A count shared by
        // both lists would give 3.
        draw.push_marker(0, 0, 1, 0, 0);  // something before, so base_vertex must count it
        draw.push_points(std::span(three).first(2), kIdentityModel, 1, 0, 0.0f, 0);
        // The two preceding pushes set these flags, so they are reset to make the flag checks
        // below speak for the row's builder alone.
        draw.scene_changed = draw.viewport_changed = false;
        row.build(draw);
        const auto& commands = row.scene ? draw.scene_commands() : draw.viewport_commands();
        // One command comes from the setup and one from the row. The row without triangles also
        // adds its command, with a vertex count of 0.
        ASSERT_EQ(commands.size(), 2u);
        const ParamsData& c = commands.back();
        EXPECT_EQ(c.draw_mode, static_cast<std::uint32_t>(row.mode));
        EXPECT_EQ(c.vertex_count, row.vertex_count);
        EXPECT_EQ(c.triangle_count, row.triangles);
        EXPECT_EQ(c.base_vertex, row.scene ? 2u : 1u);
        EXPECT_EQ(c.pixel_snap_enabled, row.snap);
        const std::size_t vertices = row.scene ? draw.scene_vertices().size() : draw.viewport_vertices().size();
        // For "open lines" this is 2 + 3 = 5 scene vertices; for "arc" it stays at 2.
        EXPECT_EQ(vertices, (row.scene ? 2 : 1) + row.vertices_appended);
        EXPECT_EQ(row.scene ? draw.scene_changed : draw.viewport_changed, true);
        // A builder must mark just the list it wrote to; the other list keeps its flag clear.
        EXPECT_EQ(row.scene ? draw.viewport_changed : draw.scene_changed, false);
        if (!row.scene) {
            EXPECT_EQ(c.depth_bias_pixels, 0.0f);
        }
    }
}

TEST(CustomDraw, PolylinesOfTooFewVerticesAddNothing) {
    CustomDraw draw;
    const std::vector<base::Vec2> one = {{1, 1}};
    const std::vector<Vertex4> one4 = {{1, 1, 1, 1}};
    // The minimum depends on the builder. A screen shape of one vertex is refused even when
    // closed, while push_lines refuses one vertex when open but accepts it when closed, as the
    // table above shows. An empty span is refused even when closed.
    draw.push_screen_shape(one, 2, 1, 0, true, true);
    draw.push_lines(kIdentityModel, one4, 2, 1, 0.0f, 0, false, true);
    draw.push_lines(kIdentityModel, {}, 2, 1, 0.0f, 0, true, true);
    EXPECT_TRUE(draw.viewport_commands().empty());
    EXPECT_TRUE(draw.scene_commands().empty());
    // A refused call must leave the flags alone too, not just the command lists.
    EXPECT_FALSE(draw.viewport_changed);
    EXPECT_FALSE(draw.scene_changed);
}

TEST(CustomDraw, WidthsAreScaledToPhysicalPixelsRoundingHalfAway) {
    struct Row {
        float scale;
        std::uint32_t width, expected;
    };
    // 1.5 × 3 = 4.5 gives 5 and 1.25 × 2 = 2.5 gives 3, where rounding half to even would give 4
    // and 2. A width of 0 stays 0 and is not raised to one pixel.
    for (const Row row : {Row{2.0f, 1, 2}, Row{1.5f, 3, 5}, Row{1.25f, 2, 3}, Row{1.0f, 0, 0}}) {
        CustomDraw draw;
        draw.draw_camera.display_scale = row.scale;
        // The same number is passed as size and as outline width, so one row checks the scaling of
        // both.
        draw.push_marker(0, 0, row.width, row.width, 0);
        EXPECT_EQ(draw.viewport_commands()[0].width, row.expected) << row.scale << " × " << row.width;
        EXPECT_EQ(draw.viewport_commands()[0].outline_width, row.expected);
    }
}

// Returns the homogeneous result without dividing by w, so a test can check w itself. The ring
// test reads x, y and z directly, which works because a ring model is an affine matrix with w = 1.
document::Vec4 apply(const document::Mat4& m, float x, float y, float z) {
    return document::transform_homogeneous(m, {x, y, z});
}

TEST(CustomDraw, PixelTransformMapsLogicalPixelsOntoClipSpace) {
    CustomDraw draw;
    // The display scale of 2 must not enter the transform: pixel (200, 100) is still the far
    // corner. For (50, 25), x = 2 · 50 / 200 - 1 = -0.5 and y = 1 - 2 · 25 / 100 = 0.5, since
    // pixel y runs down and clip y runs up.
    draw.draw_camera = {.width = 200, .height = 100, .display_scale = 2.0f};
    draw.push_marker(0, 0, 1, 0, 0);
    const auto& m = draw.viewport_commands()[0].xform_projection;
    const auto corner = apply(m, 0, 0, 0);
    const auto far = apply(m, 200, 100, 0);
    const auto middle = apply(m, 50, 25, 0);
    EXPECT_FLOAT_EQ(corner.x, -1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    EXPECT_FLOAT_EQ(far.x, 1.0f);
    EXPECT_FLOAT_EQ(far.y, -1.0f);
    EXPECT_FLOAT_EQ(middle.x, -0.5f);
    EXPECT_FLOAT_EQ(middle.y, 0.5f);
    EXPECT_FLOAT_EQ(corner.w, 1.0f);
}

TEST(CustomDraw, RingFrameSpansThePlaneOfItsNormal) {
    struct Row {
        base::Vec3 normal;
    };
    for (const base::Vec3 n : {base::Vec3{0, 0, 1}, base::Vec3{1, 0, 0}, base::Vec3{0, 1, 0}, base::Vec3{0, -1, 0},
                               base::Vec3{0.6f, 0.0f, 0.8f}}) {
        // The ring has its centre at (1, 2, 3) and a radius of 2. An angle of 0 gives the circle
        // point (0, 1, 0), which picks out the second column plus the centre.
        const auto m = ring_model({1, 2, 3}, n, 2.0f);
        for (float a : {0.0f, 1.0f, 2.5f}) {
            // The shader's circle point (sin a, cos a, 0) must land on the
            // ring: at the radius from the centre, in the normal's plane.
            const auto p = apply(m, std::sin(a), std::cos(a), 0.0f);
            // The centre is subtracted first, so the length of d is the radius and its dot product
            // with n is the height above the ring's plane.
            const base::Vec3 d{p.x - 1, p.y - 2, p.z - 3};
            EXPECT_NEAR(std::sqrt(base::dot(d, d)), 2.0f, 1e-5f);
            EXPECT_NEAR(base::dot(d, n), 0.0f, 1e-5f);
        }
    }
    // Matrices are indexed by column and then row: the first column is the tangent (1, 0, 0) and
    // the second is (0, 0, 1). At radius 1 they are unscaled, so they can be compared exactly.
    const auto fixed = ring_model({}, {0, 1, 0}, 1.0f);
    EXPECT_EQ(fixed[0][0], 1.0f);  // the fixed tangents (1, 0, 0) and (0, 0, 1)
    EXPECT_EQ(fixed[1][2], 1.0f);
}

TEST(CustomDraw, ClearKeepsStorageAndMarksEveryListChanged) {
    CustomDraw draw;
    for (int i = 0; i < 10; ++i) draw.push_marker(0, 0, 1, 0, 0);
    // Taken while the list is full. An equal capacity after clear() means the next frame can
    // refill the list up to this size without allocating.
    const auto capacity = draw.viewport_commands().capacity();
    draw.scene_changed = draw.viewport_changed = false;
    draw.clear();
    EXPECT_TRUE(draw.viewport_commands().empty());
    EXPECT_EQ(draw.viewport_commands().capacity(), capacity);
    // The scene list was empty all along, yet its flag must be set as well: clear() marks both
    // lists without looking at what they held.
    EXPECT_TRUE(draw.scene_changed && draw.viewport_changed);
}

TEST(CustomDraw, ZeroHeightGivesAspectOne) {
    CustomDraw zero;
    // Width divided by a height of 0 would be infinite and spoil the projection. The aspect falls
    // back to 1, so the transform equals that of a 100 × 100 view exactly.
    zero.draw_camera = {.width = 100, .height = 0};
    CustomDraw square;
    square.draw_camera = {.width = 100, .height = 100};
    EXPECT_EQ(zero.scene_transform(), square.scene_transform());
}

}  // namespace
}  // namespace tv::view
