/*
 * Drives an App on a test host with hand-fed times and checks which highlight colours the layer's
 * overlay holds after a press, after the release and once the fade-in has ended. The second test
 * builds one Effects object with a message, a layer to open and a platform request, clones it and
 * compares both sides. Owned objects must come out at new addresses with equal contents, while the
 * request's shared pointer must still be the same one.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/app.h"
#include "toolkit/layer.h"

namespace tv::toolkit {
namespace {

using namespace testing;

std::vector<std::uint32_t> fills(const std::vector<Shape>& shapes) {
    std::vector<std::uint32_t> out;
    for (const Shape& s : shapes) out.push_back(s.color_primary);
    return out;
}

TEST(Overlay, PressAndFocusHighlightsFollowTheInput) {
    Host host;
    App app(host);
    app.set_window_size(Size{px(400), px(300)});
    LayerDesc desc = layer_of([] {
        std::vector<Element> out;
        out.push_back(probe("button", nullptr, {px(100), px(40)}));
        Probe& p = probe_of(out[0]);
        p.settings.interaction = 1;
        p.settings.focusable = true;
        return out;
    });
    desc.times = {0.125f, 0.125f, 0.25f};
    desc.animate_rebuilds = true;
    const std::uint64_t key = app.open_layer(desc);
    app.update_frame(0.0);
    Layer& layer = *app.find_layer(key);
    EXPECT_TRUE(layer.overlay.empty());

    app.handle_input(PointerInput{10, 10, 0, PointerPhase::Down, PointerDevice::Mouse}, 1.0);
    // The layer is still fading in: the focus highlight waits, the press shows.
    EXPECT_EQ(fills(layer.overlay), std::vector<std::uint32_t>{to_shape_rgba(opaque_grey(200))});
    app.handle_input(PointerInput{10, 10, 0, PointerPhase::Up, PointerDevice::Mouse}, 1.05);
    EXPECT_TRUE(layer.overlay.empty());

    app.update_frame(1.0);  // the fade-in has ended
    // The release has ended the press, so once this flag is set and another frame runs, the focus
    // highlight in grey 150 is the one shape expected.
    layer.flags.overlay = true;
    app.update_frame(1.01);
    EXPECT_EQ(fills(layer.overlay), std::vector<std::uint32_t>{to_shape_rgba(opaque_grey(150))});
}

TEST(Effects, CloneCopiesMessagesAndLayersAndSharesCallbacks) {
    Effects prototype = Effects::message(std::make_unique<TextMessage>("go"));
    LayerDesc menu = layer_of([] { return std::vector<Element>{}; }, "contextual");
    menu.times = {0.05f, 0.05f, 0.15f};
    Effects opening = Effects::push_layer(menu);
    // A second Effects supplies the layer; moving its follow-ups over lets a single clone call
    // cover messages, layers and platform requests together.
    prototype.follow_ups = std::move(opening.follow_ups);
    auto callback = std::make_shared<int>(42);
    prototype.platform_requests.push_back(
        {.kind = PlatformRequest::Kind::SaveFile, .texts = {"export.obj"}, .shared = callback});

    Effects copy = prototype.clone();
    ASSERT_EQ(copy.messages.size(), 1u);
    EXPECT_NE(copy.messages[0].get(), prototype.messages[0].get());
    EXPECT_EQ(static_cast<TextMessage&>(*copy.messages[0]).text, "go");
    ASSERT_EQ(copy.follow_ups.size(), 1u);
    EXPECT_NE(copy.follow_ups[0].layer.get(), prototype.follow_ups[0].layer.get());
    EXPECT_NE(copy.follow_ups[0].layer->root.get(), prototype.follow_ups[0].layer->root.get());
    EXPECT_EQ(copy.follow_ups[0].layer->name, "contextual");
    EXPECT_EQ(copy.follow_ups[0].layer->times.change, 0.15f);
    ASSERT_EQ(copy.platform_requests.size(), 1u);
    EXPECT_EQ(copy.platform_requests[0].texts, std::vector<std::string>{"export.obj"});
    // Comparing shared pointers compares addresses, so a fresh int holding 42 would fail here.
    EXPECT_EQ(copy.platform_requests[0].shared, callback);
}

}  // namespace
}  // namespace tv::toolkit
