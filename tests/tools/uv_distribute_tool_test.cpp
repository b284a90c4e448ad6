/*
 * Checks how the distribute tool picks and drags the array line and the region of a running
 * preview. grab_array_line is called directly with pixel positions, while the fixture's tests go
 * through send, which projects a UV point to a pixel and hands it to the tool as a pointer event.
 * The tool reaches the preview through a pointer in its context, so the tests read the result back
 * from the options of that shared snapshot. start has to store a snapshot before a press can grab
 * anything. In the events, phase 0 presses, 1 moves and 3 releases.
 */
#include "tools/internal/uv_distribute_tool.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "tools/tool_context.h"

namespace tv::tools {
namespace {

using base::Vec2;
using Drag = UvDistributeTool::Drag;

TEST(GrabArrayLine, HandlesFirstThenTheNearerEndOfTheBody) {
    const Vec2 a{0, 0}, b{100, 0};
    const struct {
        const char* name;
        Vec2 pointer;
        Drag drag;
        // The grabbed point's fraction of the way from the fixed end to the dragged end. At x = 75
        // the end is dragged and t is 75 / 100; at x = 20 the start is dragged, so t counts from
        // b: 80 / 100 = 0.8. A handle gives 1.
        float t;
    } rows[] = {
        {"start handle", {3, 4}, Drag::Start, 1.0f},           {"end handle", {95, -5}, Drag::End, 1.0f},
        {"body near the end", {75, 6}, Drag::End, 0.75f},      {"body near the start", {20, -6}, Drag::Start, 0.8f},
        {"middle is the start's", {50, 0}, Drag::Start, 0.5f}, {"off the line", {50, 11}, Drag::None, 1.0f},
        {"beyond the end", {115, 0}, Drag::None, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows bracket the pick distance: 6 pixels off the body still hits, 11 does not, and
        // neither does 15 past the end.
        const LineGrab grab = grab_array_line(a, b, row.pointer, UvDistributeTool::kPickPixels);
        EXPECT_EQ(grab.drag, row.drag);
        // A miss has no grabbed point, so t in the None rows is a filler.
        if (row.drag != Drag::None) {
            EXPECT_FLOAT_EQ(grab.t, row.t);
        }
    }
}

// A 200 × 200 view of the UV plane and a running preview without islands,
// so nothing but the region and the line constrain the drags.
class UvDistributeToolTest : public ::testing::Test {
protected:
    UvDistributeToolTest() {
        model.texture_sets.emplace_back();
        view->key.width = 200;
        view->key.height = 200;
        view->key.camera.position = {0.5f, 0.5f, 2.0f};
        context.view = view;
        // The context keeps the address of the member, so a snapshot stored later by start is seen
        // without setting up the context again.
        context.services.distribute = &distribute;
    }

    // Replaces the whole snapshot, which undoes earlier drags. Line and region are both filled in
    // and array_mode picks between them; the region is origin and size, so it spans 0.2 to 0.6 on
    // both axes.
    void start(bool array_mode) {
        uv::DistributeSnapshot snapshot;
        snapshot.options.array_mode = array_mode;
        snapshot.options.array_line = {0.2f, 0.5f, 0.8f, 0.5f};
        snapshot.options.region = {0.2f, 0.2f, 0.4f, 0.4f};
        distribute.snapshot = std::move(snapshot);
    }

    // The literal 200s must match the size the constructor gives the view key.
    Vec2 pixel(Vec2 uv) const {
        const auto& k = view->key;
        const auto p =
            document::project_to_pixel({uv.x, uv.y, 0.0f}, 200, 200, document::view_projection(k.camera, 200, 200));
        return {p.x, p.y};
    }

    bool send(std::uint8_t phase, Vec2 uv, std::uint8_t modifiers = 0) {
        const Vec2 p = pixel(uv);
        // cursor gets the context and no event, so the pointer is stored there as well as in the
        // event. The result is true while the interaction goes on.
        context.pointer = p;
        const PointerEvent event{.x = p.x, .y = p.y, .phase = phase, .modifiers = modifiers};
        return tool.handle_pointer(context, model, event).is_continue();
    }

    // Needs start first, as it dereferences the optional.
    const uv::DistributeOptions& options() const { return distribute.snapshot->options; }

    document::Model model;
    uv::DistributeState distribute;
    std::shared_ptr<view::ViewCache> view = std::make_shared<view::ViewCache>();
    ToolContext context;
    UvDistributeTool tool;
};

void expect_near(Vec2 got, Vec2 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
}

TEST_F(UvDistributeToolTest, WithoutAPreviewItClaimsNothingAndAReleaseEnds) {
    // The press keeps the interaction open although no drag begins.
    EXPECT_TRUE(send(0, {0.8f, 0.5f}));
    EXPECT_EQ(tool.drag(), Drag::None);
    EXPECT_EQ(tool.cursor(context, model), 0);
    view::CustomDraw draw;
    EXPECT_FALSE(tool.draw(draw, context, 1, model));
    EXPECT_FALSE(send(3, {0.8f, 0.5f})) << "the release finishes the interaction";
}

TEST_F(UvDistributeToolTest, AnEndpointFollowsThePointer) {
    start(true);
    EXPECT_EQ(tool.cursor(context, model), 0);
    send(0, {0.8f, 0.5f});
    EXPECT_EQ(tool.drag(), Drag::End);
    send(1, {0.7f, 0.8f});
    const auto& line = options().array_line;
    expect_near({line[0], line[1]}, {0.2f, 0.5f});
    expect_near({line[2], line[3]}, {0.7f, 0.8f});
    EXPECT_FALSE(send(3, {0.7f, 0.8f}));
    EXPECT_EQ(tool.drag(), Drag::None);
}

// With the angle-snap modifier held the line turns to the nearest multiple
// of 45° about the fixed endpoint and keeps its dragged length; other
// modifiers, or none, leave the direction free.
TEST_F(UvDistributeToolTest, TheSnapModifierTurnsTheLineToMultiplesOf45Degrees) {
    const struct {
        const char* name;
        float degrees;
        std::uint8_t modifiers;
        // The angle is rounded to the nearest step: -100 / 45 is about -2.2, which gives -2 steps
        // or -90. That row also shows that Ctrl beside Shift does not stop the snapping.
        float landed;
    } rows[] = {
        {"30 snaps to 45", 30, kModifierShift, 45},
        {"10 snaps to 0", 10, kModifierShift, 0},
        {"-100 snaps to -90", -100, kModifierShift | kModifierCtrl, -90},
        {"no modifier", 30, 0, 30},
        {"another modifier", 30, kModifierAlt, 30},
    };
    // Half the 0.6 of the starting line, so a tool that kept the old length would fail.
    constexpr float kLength = 0.3f;
    const Vec2 fixed{0.2f, 0.5f};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start(true);
        send(0, {0.8f, 0.5f});
        ASSERT_EQ(tool.drag(), Drag::End);
        const auto at = [&](float degrees) {
            const float r = degrees * std::numbers::pi_v<float> / 180.0f;
            return fixed + Vec2{std::cos(r), std::sin(r)} * kLength;
        };
        send(1, at(row.degrees), row.modifiers);
        const auto& line = options().array_line;
        expect_near({line[0], line[1]}, fixed);
        expect_near({line[2], line[3]}, at(row.landed));
        // Ends this row's drag, so the next row's press grabs the restored line afresh.
        send(3, at(row.degrees));
    }
}

TEST_F(UvDistributeToolTest, APressOnTheLineKeepsThePressedPointUnderThePointer) {
    start(true);
    send(0, {0.65f, 0.5f});  // three quarters of the way from the start
    ASSERT_EQ(tool.drag(), Drag::End);
    // The start stays and the end must land at (0.2, 0.5) + (0.45, 0.3) / 0.75 = (0.8, 0.9).
    send(1, {0.65f, 0.8f});
    const auto& line = options().array_line;
    const Vec2 start{line[0], line[1]}, end{line[2], line[3]};
    expect_near(start, {0.2f, 0.5f});
    expect_near(start + (end - start) * 0.75f, {0.65f, 0.8f});
}

TEST_F(UvDistributeToolTest, TheRegionMovesFromInsideAndResizesFromACorner) {
    start(false);
    send(0, {0.3f, 0.3f});
    ASSERT_EQ(tool.drag(), Drag::Region);
    // The pointer moves by (0.1, 0.05), which shifts the origin from (0.2, 0.2) to (0.3, 0.25) and
    // leaves the size alone.
    send(1, {0.4f, 0.35f});
    send(3, {0.4f, 0.35f});
    auto region = options().region;
    expect_near({region[0], region[1]}, {0.3f, 0.25f});
    expect_near({region[2], region[3]}, {0.4f, 0.4f});

    // The corner at (origin + width, origin + height) moves; the origin stays.
    context.pointer = pixel({0.1f, 0.1f});
    EXPECT_EQ(tool.cursor(context, model), 0);
    // The moved region's far corner: (0.3 + 0.4, 0.25 + 0.4).
    send(0, {0.7f, 0.65f});
    EXPECT_EQ(tool.cursor(context, model), 1);
    send(1, {0.9f, 0.75f});
    region = options().region;
    expect_near({region[0], region[1]}, {0.3f, 0.25f});
    // The size becomes the pointer minus the origin: (0.9 - 0.3, 0.75 - 0.25).
    expect_near({region[2], region[3]}, {0.6f, 0.5f});
    view::CustomDraw draw;
    EXPECT_TRUE(tool.draw(draw, context, 1, model));
}

}  // namespace
}  // namespace tv::tools
