/*
 * Proves that frames of a settled list of 1,000 rows allocate no heap memory, whether idle,
 * repainted or laid out again. The fixture opens the layer and runs a few frames, then
 * allocations_of counts what further frames allocate.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/allocation_counter.h"
#include "toolkit/app.h"

namespace tv::toolkit {
namespace {

using namespace testing;

std::vector<Element> frame_allocation_rows(int rows) {
    Element column = Element::container(ContainerKind::Column);
    for (int i = 0; i < rows; ++i) {
        column.children.push_back(probe("row", nullptr, {px(300), px(20)}).with_id("row" + std::to_string(i)));
    }
    std::vector<Element> out;
    out.push_back(std::move(column));
    return out;
}

// A settled layer of 1,000 rows, big enough to show all of them.
struct SteadyList : ::testing::Test {
    Host host;
    App app{host};
    double now = 0.0;

    void SetUp() override {
        // The rows take 1,000 times 20 px, so 20,000 px of the 30,000 px height, and none falls
        // outside the window.
        app.set_window_size(Size{px(800), px(30'000)});
        app.open_layer(layer_of([] { return frame_allocation_rows(1000); }));
        for (int i = 0; i < 4; ++i) step();
    }
    void step() {
        now += 1.0 / 60.0;
        app.update_frame(now);
    }
    std::size_t allocations_of(const std::function<void()>& frame) {
        // The first run may still grow buffers to their steady size.
        frame();
        // The counter is created after the warm-up run, so it covers just the three runs below.
        test_support::AllocationCounter counter;
        for (int i = 0; i < 3; ++i) frame();
        return counter.count();
    }
};

TEST_F(SteadyList, FramesWithoutChangesAllocateNothing) {
    EXPECT_EQ(allocations_of([&] { step(); }), 0u) << "idle frame";
    Layer& layer = *app.layers().front();
    EXPECT_EQ(allocations_of([&] {
                  layer.flags.paint = true;
                  step();
              }),
              0u)
        << "repaint";
    EXPECT_EQ(allocations_of([&] {
                  // Set inside the counted function because an earlier frame may have cleared the
                  // flags; each run must do the work again.
                  layer.flags.layout = layer.flags.placement = true;
                  step();
              }),
              0u)
        << "layout and repaint";
}

}  // namespace
}  // namespace tv::toolkit
