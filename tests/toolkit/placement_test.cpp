#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/layer.h"

namespace tv::toolkit {
namespace {

using testing::px;

// A window of 1024 x 512 px, so that an anchor fraction k / 256 lies at
// 4k px across and 2k px down.
constexpr Size kWindow{px(1024), px(512)};

struct Case {
    const char* name;
    Placement placement;
    std::optional<LayerAnchor> anchor;
    Size size;
    Length gap;
    Point expected;
};

LayerAnchor anchor(int kx, int ky, int w, int h) {
    return {static_cast<float>(kx) / 256.0f, static_cast<float>(ky) / 256.0f, {px(w), px(h)}};
}

TEST(LayerPlacement, KindsNearTheWindowEdges) {
    const Case cases[] = {
        {"origin", Placement::Origin, std::nullopt, {px(100), px(50)}, 0, {0, 0}},
        {"centred", Placement::Centred, std::nullopt, {px(101), px(51)}, 0, {px(923) / 2, px(461) / 2}},
        {"centred larger than the window",
         Placement::Centred,
         std::nullopt,
         {px(1025), px(50)},
         0,
         {-px(1) / 2, px(231)}},
        // Near the bottom-right corner the menu opens above, right edges
        // aligned; the left, bottom-aligned candidate shows as much but
        // comes later.
        {"menu near bottom right",
         Placement::AnchoredFlip,
         anchor(250, 252, 10, 4),
         {px(100), px(50)},
         0,
         {px(910), px(454)}},
        {"menu near top left", Placement::AnchoredFlip, anchor(1, 2, 10, 4), {px(100), px(50)}, 0, {px(4), px(8)}},
        {"menu larger than the window",
         Placement::AnchoredFlip,
         anchor(128, 128, 10, 4),
         {px(2000), px(50)},
         0,
         {px(-976), px(260)}},
        // Beside only: near the top right the layer opens to the left, top
        // edges aligned, though below would show it whole as well.
        {"beside near top right goes left",
         Placement::AnchoredBeside,
         anchor(230, 4, 40, 8),
         {px(100), px(200)},
         0,
         {px(820), px(8)}},
        {"beside near top left goes right",
         Placement::AnchoredBeside,
         anchor(1, 4, 40, 8),
         {px(100), px(200)},
         0,
         {px(44), px(8)}},
        {"vertical tie goes above",
         Placement::AnchoredVertical,
         anchor(0, 128, 0, 0),
         {px(100), px(100)},
         px(10),
         {px(462), px(146)}},
        {"vertical near top goes below",
         Placement::AnchoredVertical,
         anchor(0, 4, 0, 0),
         {px(100), px(100)},
         px(10),
         {px(462), px(18)}},
        {"vertical near bottom goes above",
         Placement::AnchoredVertical,
         anchor(0, 250, 0, 0),
         {px(100), px(100)},
         px(10),
         {px(462), px(390)}},
        {"centre point", Placement::AnchoredCentre, anchor(0, 0, 0, 0), {px(100), px(50)}, 0, {px(462), px(231)}},
        {"centre point clamped",
         Placement::AnchoredCentre,
         anchor(128, -128, 0, 0),
         {px(100), px(50)},
         0,
         {px(924), 0}},
        {"anchored without anchor keeps its place",
         Placement::AnchoredFlip,
         std::nullopt,
         {px(10), px(10)},
         0,
         {px(7), px(9)}},
    };
    for (const Case& c : cases) {
        Layer layer;
        layer.desc.placement = c.placement;
        layer.desc.gap = c.gap;
        layer.anchor = c.anchor;
        layer.root_size = c.size;
        layer.position = {px(7), px(9)};
        EXPECT_EQ(place_layer(layer, kWindow), c.expected) << c.name;
    }
}

// A layer beside its anchor meets the anchor's edge to the unit wherever
// the anchor lies (not only on a 1/256 grid of the window), and opens on
// the side its opener asks first unless the other shows more of it.
TEST(LayerPlacement, BesideMeetsTheAnchorOnTheSideAskedFirst) {
    struct BesideCase {
        const char* name;
        bool left_first;
        Length anchor_x;
        Length expected_x;
    };
    const Length anchor_w = px(97) + 3;
    const BesideCase cases[] = {
        {"right first, room on both sides", false, px(401) + 77, px(401) + 77 + anchor_w},
        {"left first, room on both sides", true, px(401) + 77, px(401) + 77 - px(250)},
        {"left first, no room on the left", true, px(174), px(174) + anchor_w},
    };
    for (const BesideCase& c : cases) {
        Layer layer;
        layer.desc.placement = Placement::AnchoredBeside;
        layer.desc.left_first = c.left_first;
        layer.anchor = LayerAnchor{static_cast<float>(static_cast<double>(c.anchor_x) / kWindow.w),
                                   static_cast<float>(static_cast<double>(px(58) + 5) / kWindow.h),
                                   {anchor_w, px(29)}};
        layer.root_size = {px(250), px(400)};
        EXPECT_EQ(place_layer(layer, kWindow), (Point{c.expected_x, px(58) + 5})) << c.name;
    }
}

}  // namespace
}  // namespace tv::toolkit
