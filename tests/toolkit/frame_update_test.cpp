/*
 * Drives whole frames of an App through a test Host and checks messages, layers, focus, ticks,
 * themes, transitions and the cost of matching shapes. Time is passed in by hand, so intervals and
 * fades are exact and need no waiting. A typical test posts a message or changes some shared
 * state, calls update_frame with a later time and then reads the host's records or the layer
 * itself. The Frame fixture starts from a settled layer with one probe; tests that need another
 * start build their own Host and App.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/app.h"

namespace tv::toolkit {
namespace {

using namespace testing;

MessagePtr text(std::string t) { return std::make_unique<TextMessage>(std::move(t)); }

std::vector<Element> one_probe(std::shared_ptr<Journal> journal, std::string name = "probe") {
    std::vector<Element> out;
    out.push_back(probe(std::move(name), std::move(journal), {px(100), px(40)}));
    return out;
}

struct Frame : ::testing::Test {
    Host host;
    App app{host};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::uint64_t main_key = 0;

    void SetUp() override {
        app.set_window_size(Size{px(800), px(600)});
        // The function captures the fixture and reads journal at each rebuild, so the probes write
        // to the log that the tests inspect.
        main_key = app.open_layer(layer_of([this] { return one_probe(journal); }));
        app.update_frame(0.0);
        app.update_frame(0.01);  // settled: nothing dirty any more
    }
};

TEST(FrameUpdate, NothingHappensBeforeTheWindowHasASize) {
    Host host;
    App app{host};
    app.open_layer(layer_of([] { return std::vector<Element>{}; }));
    app.queue().post(text("early"));
    // No window size has been set, so this frame must leave the message unhandled and the layer in
    // its New phase.
    app.update_frame(0.0);
    EXPECT_EQ(host.redraws, 0);
    EXPECT_TRUE(host.handled.empty());
    EXPECT_EQ(app.layers().front()->phase, LayerPhase::New);
}

TEST_F(Frame, MessageThatChangesNothingRequestsNoRedraw) {
    // The frames run in SetUp may already have asked for redraws, so the test compares against
    // this count and not against zero.
    const int before = host.redraws;
    app.queue().post(text("quiet"));
    app.update_frame(0.02);
    EXPECT_EQ(host.handled, std::vector<std::string>{"quiet"});
    EXPECT_EQ(host.redraws, before);

    // From here on the host answers that its state changed, and that answer alone makes the
    // difference between no redraw and exactly one.
    host.rebuild_on_message = true;
    app.queue().post(text("loud"));
    app.update_frame(0.03);
    EXPECT_EQ(host.redraws, before + 1);
}

TEST_F(Frame, ElementMessageFollowOnsRunFirstAndItsCloseAppliesThisFrame) {
    auto menu = layer_of([this] {
        std::vector<Element> out = one_probe(journal, "item");
        probe_of(out[0]).on_message = [](Message&) {
            Effects e = Effects::message(text("follow-on"));
            // The effects now hold two things: a message for the host and a request to close the
            // layer that the element belongs to.
            e.follow_ups.push_back({.kind = FollowUp::Kind::CloseOwnLayer});
            return e;
        };
        return out;
    });
    const std::uint64_t key = app.open_layer(menu);
    // The layer has to be built before an address into it can be resolved.
    app.update_frame(0.02);
    ElementPath path;
    // Index 0 is the root's first child, the "item" probe.
    path.push(0);
    app.queue().post(std::make_unique<ElementMessage>(text("payload"), ElementAddress{key, path}));
    app.queue().post(text("waiting"));
    app.update_frame(0.03);
    // "payload" is absent because the probe's on_message took it. "follow-on" comes before
    // "waiting" although it was created later, so follow-on messages go ahead of those already in
    // the queue.
    EXPECT_EQ(host.handled, (std::vector<std::string>{"follow-on", "waiting"}));
    // No fade-out time: the closed layer is gone in the same frame.
    EXPECT_EQ(app.find_layer(key), nullptr);
}

TEST_F(Frame, ElementMessageForAStalePathIsDropped) {
    ElementPath path;
    // The root has one child, so index 7 leads nowhere.
    path.push(7);
    app.queue().post(std::make_unique<ElementMessage>(text("lost"), ElementAddress{main_key, path}));
    app.queue().post(text("after"));
    app.update_frame(0.02);
    // The lost message is not handed to the host instead, and the message behind it is still
    // handled in the same frame.
    EXPECT_EQ(host.handled, std::vector<std::string>{"after"});
}

TEST_F(Frame, DrainWaitsForAQueueLockHeldByAnotherThread) {
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        app.queue().with_lock([&](std::vector<MessagePtr>& list) {
            // Set inside the lock, so once the main thread sees it the lock is certainly held, and
            // update_frame below has to contend for it.
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Added only after the pause: a drain that skipped a busy queue would finish its frame
            // without seeing this message.
            list.push_back(text("posted while held"));
        });
    });
    while (!locked) std::this_thread::yield();
    app.update_frame(0.02);
    holder.join();
    EXPECT_EQ(host.handled, std::vector<std::string>{"posted while held"});
}

TEST_F(Frame, BindingsWaitForAQueueLockHeldByAnotherThread) {
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        app.queue().with_lock([&](std::vector<MessagePtr>&) {
            locked = true;
            // Keeps the lock long enough for handle_input to meet it while busy; the binding must
            // still be dispatched and not skipped.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
    });
    while (!locked) std::this_thread::yield();
    app.handle_input(KeyInput{.code = 9}, 0.02);
    holder.join();
    // Host stores the event's variant index, and 2 is that of KeyInput.
    EXPECT_EQ(host.bindings, std::vector<std::string>{"2"});
}

TEST_F(Frame, QueueGoesOnAfterAHolderFailed) {
    std::thread failing([&] {
        try {
            app.queue().with_lock([&](std::vector<MessagePtr>& list) {
                list.push_back(text("before the failure"));
                // Thrown after the message was added, so the test covers both the release of the
                // lock and the survival of what was already in the list. It is caught inside the
                // thread, since an exception leaving a thread function ends the program.
                throw std::runtime_error("holder failed");
            });
        } catch (const std::runtime_error&) {
        }
    });
    // Joining first fixes the order: the failed holder's message is in the queue before "later" is
    // posted.
    failing.join();
    app.queue().post(text("later"));
    app.update_frame(0.02);
    app.queue().post(text("much later"));
    app.update_frame(0.03);
    EXPECT_EQ(host.handled, (std::vector<std::string>{"before the failure", "later", "much later"}));
}

TEST_F(Frame, OpenedLayersStackInOrderOnTopAndClearCaptures) {
    // A mouse press with id 0 uses slot 0, which is why captures[0] is checked before and after
    // the layers open.
    app.handle_input(PointerInput{10, 10, 0, PointerPhase::Down, PointerDevice::Mouse}, 0.015);
    ASSERT_EQ(app.input().captures[0].state, PointerCapture::State::Tracking);
    Effects effects = Effects::push_layer(layer_of([] { return std::vector<Element>{}; }, "first"));
    // The second layer's request is moved into the first's follow_ups, so one call to
    // apply_effects carries both and their order can be checked.
    effects.follow_ups.push_back(
        Effects::push_layer(layer_of([] { return std::vector<Element>{}; }, "second")).follow_ups[0]);
    EventContext ctx(app, {main_key, {}});
    ctx.apply_effects(std::move(effects));
    app.update_frame(0.02);
    // The layer from SetUp stays at index 0, with the new ones above it in the order of their
    // requests.
    ASSERT_EQ(app.layers().size(), 3u);
    EXPECT_EQ(app.layers()[1]->desc.name, "first");
    EXPECT_EQ(app.layers()[2]->desc.name, "second");
    EXPECT_EQ(app.input().captures[0].state, PointerCapture::State::Free);
}

TEST_F(Frame, PeriodicTickFiresWhenItsIntervalIsReached) {
    auto ticking = layer_of([this] {
        std::vector<Element> out = one_probe(journal, "ticker");
        // The interval is 0.5 s, while the frames below are 0.2 s apart and never hit it exactly.
        probe_of(out[0]).settings.tick = {TickSchedule::Kind::Interval, 0.5};
        return out;
    });
    app.open_layer(ticking);
    app.update_frame(0.01);  // built with no time passed
    // Clears what building the layer logged, so that a non-empty journal below means a tick in
    // that very frame.
    journal->lines.clear();
    std::vector<int> fired;
    for (int frame = 1; frame <= 6; ++frame) {
        app.update_frame(0.01 + 0.2 * frame);
        if (!journal->lines.empty()) fired.push_back(frame);
        journal->lines.clear();
    }
    // The elapsed time is 0.2, 0.4, then 0.6 s, so frame 3 is the first to reach 0.5 s. The count
    // then starts again from zero: were the extra 0.1 s carried over, the second tick would come
    // in frame 5, not 6.
    EXPECT_EQ(fired, (std::vector<int>{3, 6}));
}

TEST_F(Frame, UpperNewLayerTakesTheAutoFocus) {
    auto focusing = [this](std::string name) {
        return layer_of([this, name] {
            std::vector<Element> out = one_probe(journal, name);
            probe_of(out[0]).settings.auto_focus = true;
            probe_of(out[0]).settings.focusable = true;
            probe_of(out[0]).settings.interaction = 1;
            return out;
        });
    };
    app.open_layer(focusing("lower"));
    // Both layers are opened before the next frame, so both ask for the focus in the same update
    // and the upper one must win.
    const std::uint64_t upper = app.open_layer(focusing("upper"));
    app.update_frame(0.02);
    ASSERT_TRUE(app.input().focus.has_value());
    EXPECT_EQ(app.input().focus->layer_key, upper);
}

TEST_F(Frame, SwitchingDarkToLightRebuildsEveryLayer) {
    int views = 0;
    app.open_layer(layer_of([&] {
        ++views;
        return std::vector<Element>{};
    }));
    app.update_frame(0.02);
    const int before = views;
    app.update_frame(0.03);
    // A frame with an unchanged theme must not rebuild; this makes the single extra view after the
    // switch meaningful.
    EXPECT_EQ(views, before);
    host.theme_inputs.variant = ThemeVariant::Light;
    app.update_frame(0.04);
    EXPECT_EQ(views, before + 1);
}

// A view that records the window size it was built for.
class SizeProbe final : public Widget {
public:
    explicit SizeProbe(std::shared_ptr<std::vector<Size>> seen) : seen_(std::move(seen)) {}
    // The copy shares the vector, so sizes seen by any copy of the widget end up in the list the
    // test holds.
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<SizeProbe>(seen_); }
    std::optional<std::vector<Element>> view(const UpdateContext& ctx) override {
        seen_->push_back(ctx.window);
        return std::vector<Element>{};
    }

private:
    std::shared_ptr<std::vector<Size>> seen_;
};

// Views may arrange themselves by the window's size: a new size builds each
// layer again with it, the same size builds nothing.
TEST_F(Frame, ANewWindowSizeRebuildsEveryLayerWithTheSize) {
    auto seen = std::make_shared<std::vector<Size>>();
    LayerDesc desc;
    desc.name = "sized";
    desc.root = std::make_unique<SizeProbe>(seen);
    app.open_layer(desc);
    app.update_frame(0.02);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->back(), (Size{px(800), px(600)}));

    // Setting the size it already has must not count as a change, so the next frame adds no entry.
    app.set_window_size(Size{px(800), px(600)});
    app.update_frame(0.03);
    EXPECT_EQ(seen->size(), 1u);
    app.set_window_size(Size{px(900), px(500)});
    app.update_frame(0.04);
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ(seen->back(), (Size{px(900), px(500)}));
}

}  // namespace
}  // namespace tv::toolkit

namespace tv::toolkit {
namespace {

using namespace testing;

// Two boxes side by side whose fill follows `grey`; the first sits in an
// element with a transition of 1/4 s. The layer shows its rebuilds at once.
TEST(ElementTransition, ShapesInsideATransitionAnimateWhereTheLayerWouldNot) {
    Host host;
    App app{host};
    // Both values are shared with the build function, so the test changes the next rebuild by
    // writing through these pointers.
    auto grey = std::make_shared<int>(10);
    auto present = std::make_shared<bool>(true);
    app.set_window_size(Size{px(800), px(600)});
    app.open_layer(layer_of([grey, present] {
        Element row = Element::container(ContainerKind::Row);
        Element animated = probe("animated", nullptr, {px(40), px(40)}).with_id("animated");
        probe_of(animated).fill = opaque_grey(static_cast<std::uint8_t>(*grey));
        probe_of(animated).settings.transition = 0.25f;
        Element plain = probe("plain", nullptr, {px(40), px(40)}).with_id("plain");
        probe_of(plain).fill = opaque_grey(static_cast<std::uint8_t>(*grey));
        // Without the animated box the plain one moves up to first place; its text id keeps its
        // identity independent of that position.
        if (*present) row.children.push_back(std::move(animated));
        row.children.push_back(std::move(plain));
        std::vector<Element> out;
        out.push_back(std::move(row));
        return out;
    }));
    double now = 0.0;
    const auto frame = [&](double dt) {
        now += dt;
        app.update_frame(now);
    };
    const auto rebuild = [&] {
        // Tests that change what a view returns must ask for the rebuild: the flag marks the layer
        // and the zero view_state marks the root element, so its view runs again.
        app.layers().front()->flags.set_rebuild();
        app.layers().front()->root->view_state = 0;
        frame(0.01);
    };
    frame(0.0);
    frame(0.01);
    // A reference into the open layer, so it shows the current shapes after each frame without
    // being fetched again.
    const ShapeAnimator& shapes = app.layers().front()->shapes;
    // Stops the test here if the count is wrong, since the lines below index both shapes.
    ASSERT_EQ(shapes.shapes().size(), 2u);
    EXPECT_LT(shapes.shapes()[0].opacity(), 255) << "the transition's box fades in";
    EXPECT_EQ(shapes.shapes()[1].opacity(), 255) << "the other shows at once";
    frame(0.25);
    EXPECT_FALSE(shapes.running());

    *grey = 250;
    rebuild();
    // With the 0.01 s frame inside rebuild this makes 0.125 s, half of the 0.25 s transition. The
    // 0.125 s frame further down completes it.
    frame(0.115);  // halfway
    // Takes the lowest 8 bits of the colour, enough to tell whether the box is still between grey
    // 10 and grey 250.
    const auto red = [](const Shape& s) { return s.color_primary & 0xFF; };
    EXPECT_GT(red(shapes.shapes()[0]), 10u);
    EXPECT_LT(red(shapes.shapes()[0]), 250u) << "gliding";
    EXPECT_EQ(shapes.shapes()[1].color_primary, to_shape_rgba(opaque_grey(250))) << "no transition: at once";
    frame(0.125);
    EXPECT_EQ(shapes.shapes()[0].color_primary, to_shape_rgba(opaque_grey(250)));
    EXPECT_FALSE(shapes.running());

    // Removed, the transition's box fades out over its time too.
    *present = false;
    rebuild();
    // The removed box is still listed while it fades, so two shapes remain although the view now
    // returns only one box.
    ASSERT_EQ(shapes.shapes().size(), 2u);
    EXPECT_GT(shapes.shapes()[0].opacity(), 0);
    frame(0.25);
    frame(0.01);
    // After the full 0.25 s and one more frame the faded shape is dropped and only the plain box
    // is left.
    EXPECT_EQ(shapes.shapes().size(), 1u);
}

// How rows get their identities: all in the column's scope with consecutive
// ordinals, or each in its own scope keyed by text or by a running number
// (scopes that differ only in their low bits).
enum class RowKeys { None, Text, Number };

// Key-table slots a repaint of a list of `rows` looks at when it matches the
// fresh shapes with the shown ones.
std::size_t repaint_probes(int rows, RowKeys keys) {
    Host host;
    App app{host};
    app.set_window_size(Size{px(1920), px(1080)});
    app.open_layer(layer_of([rows, keys] {
        Element column = Element::container(ContainerKind::Column);
        for (int i = 0; i < rows; ++i) {
            Element row = probe("row", nullptr, {px(300), px(20)});
            // With RowKeys::None neither line applies and the row keeps the id it was created
            // with.
            if (keys == RowKeys::Text) row.with_id("row " + std::to_string(i));
            // Numbering starts at 1, so no row is given the id 0.
            if (keys == RowKeys::Number) row.id = static_cast<std::uint64_t>(i) + 1;
            column.children.push_back(std::move(row));
        }
        std::vector<Element> out;
        out.push_back(std::move(column));
        return out;
    }));
    app.update_frame(0.0);
    app.update_frame(0.01);
    Layer& layer = *app.layers().front();
    layer.flags.paint = true;
    app.update_frame(0.02);
    // Makes sure the measurement covers the whole list: one shape per row, even though 10,000 rows
    // of 20 px are 200,000 px high and the window only 1,080 px.
    EXPECT_EQ(layer.shapes.shapes().size(), static_cast<std::size_t>(rows));
    return layer.shapes.match_probes();
}

TEST(ListRepaint, MatchingWorkGrowsLinearlyWithTheRows) {
    for (const RowKeys keys : {RowKeys::None, RowKeys::Text, RowKeys::Number}) {
        // Adds the kind of key to a failure message, as the same checks run for all three.
        SCOPED_TRACE(static_cast<int>(keys));
        const std::size_t small = repaint_probes(1'000, keys);
        const std::size_t large = repaint_probes(10'000, keys);
        // Each shown and each painted row is looked up once: a few slots per
        // lookup, not a walk along the rows that share a slot.
        EXPECT_LE(small, 4u * 2'000u);
        EXPECT_LE(large, 4u * 20'000u);
        // Linear work would grow tenfold, and 12 leaves some room; work growing with the square of
        // the rows would be a hundred times as much. The std::max in the message avoids a division
        // by zero.
        EXPECT_LE(large, 12u * small) << "ten times the rows, " << large / std::max<std::size_t>(small, 1)
                                      << " times the work";
    }
}

}  // namespace
}  // namespace tv::toolkit
