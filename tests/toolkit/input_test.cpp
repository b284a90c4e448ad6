#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "toolkit/app.h"

namespace tv::toolkit {
namespace {

using namespace testing;

PointerInput mouse(PointerPhase phase, float x, float y, std::uint8_t button = 0) {
    return {x, y, button, phase, PointerDevice::Mouse};
}

// panel (200 x 200) > button (100 x 50, focusable) > label (50 x 20), all at
// the window's origin, over a window of 800 x 600.
struct Ui : ::testing::Test {
    Host host;
    App app{host};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // What the panel builds; tests change it before a rebuild.
    std::shared_ptr<int> label_count = std::make_shared<int>(1);
    std::shared_ptr<Probe> button_template;

    void SetUp() override {
        button_template = std::make_shared<Probe>();
        button_template->name = "button";
        button_template->journal = journal;
        button_template->preferred = {px(100), px(50)};
        button_template->settings.interaction = 1;
        button_template->settings.focusable = true;
        app.set_window_size(Size{px(800), px(600)});
        app.open_layer(layer_of([this] { return build(); }));
        app.update_frame(0.0);
    }

    std::vector<Element> build() {
        Element panel = probe("panel", journal, {px(200), px(200)});
        Element button(button_template->clone_box());
        for (int i = 0; i < *label_count; ++i) button.children.push_back(probe("label", journal, {px(50), px(20)}));
        panel.children.push_back(std::move(button));
        std::vector<Element> out;
        out.push_back(std::move(panel));
        return out;
    }

    void rebuild() {
        app.layers().front()->flags.set_rebuild();
        app.layers().front()->root->view_state = 0;
        app.update_frame(1.0);
    }

    // Key and key-state events that reached the bindings.
    int key_bindings() const {
        return static_cast<int>(std::count_if(host.bindings.begin(), host.bindings.end(),
                                              [](const std::string& b) { return b == "1" || b == "2"; }));
    }

    std::vector<std::string> take() {
        std::vector<std::string> lines;
        lines.swap(journal->lines);
        return lines;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Ui, PointerBubblesOutwardUntilStopped) {
    button_template->on_pointer = PointerResponse::HandledContinue;
    rebuild();
    take();
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    EXPECT_EQ(take(), (Lines{"button: focus gained", "label: pointer 0", "button: pointer 0", "panel: pointer 0"}));

    button_template->on_pointer = PointerResponse::HandledStop;
    rebuild();
    take();
    app.handle_input(mouse(PointerPhase::Down, 10, 10, 1), 3.0);
    EXPECT_EQ(take(), (Lines{"label: pointer 0", "button: pointer 0"}));
}

TEST_F(Ui, CaptureKeepsThePointerAndCancelsTheInnerElements) {
    button_template->on_pointer = PointerResponse::Capture;
    rebuild();
    take();
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    EXPECT_EQ(take(), (Lines{"button: focus gained", "label: pointer 0", "button: pointer 0", "label: cancel 0"}));
    app.handle_input(mouse(PointerPhase::MovePressed, 500, 500), 2.1);
    app.handle_input(mouse(PointerPhase::Up, 500, 500), 2.2);
    EXPECT_EQ(take(), (Lines{"button: pointer 1", "button: pointer 3"}));
    // The slot is free after the release.
    app.handle_input(mouse(PointerPhase::MovePressed, 10, 10), 2.3);
    EXPECT_EQ(take(), Lines{});
}

TEST_F(Ui, DisabledInnermostElementSkipsEnclosingButtons) {
    // A disabled label inside the button: the button (interaction 1) is
    // passed over, the panel (interaction 2) still hears the press.
    rebuild();
    Element& label = app.layers().front()->root->children[0].children[0].children[0];
    label.disabled = true;
    take();
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    EXPECT_EQ(take(), (Lines{"panel: pointer 0"}));
}

TEST_F(Ui, PathThatNoLongerResolvesDropsTheEvent) {
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    take();
    *label_count = 0;
    rebuild();
    app.handle_input(mouse(PointerPhase::MovePressed, 12, 10), 2.1);
    EXPECT_EQ(take(), Lines{});
}

TEST_F(Ui, PressMovesTheFocus) {
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    app.handle_input(mouse(PointerPhase::Up, 10, 10), 2.05);
    ASSERT_TRUE(app.input().focus.has_value());
    take();
    app.handle_input(mouse(PointerPhase::Down, 700, 500), 3.0);
    EXPECT_EQ(take(), (Lines{"button: focus lost"}));
    EXPECT_FALSE(app.input().focus.has_value());
}

TEST_F(Ui, ConsumedKeyPressesHoldTheKeyAndSwallowItsRelease) {
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    button_template->consume_keys = true;  // affects new copies only
    Element& button = app.layers().front()->root->children[0].children[0];
    probe_of(button).consume_keys = true;
    for (int i = 0; i < 3; ++i) app.handle_input(ButtonInput{.code = 4, .is_key = true, .state = 0}, 3.0);
    EXPECT_EQ(app.input().held_keys, std::vector<std::uint32_t>{4});
    app.handle_input(ButtonInput{.code = 4, .is_key = true, .state = 1}, 3.1);
    EXPECT_TRUE(app.input().held_keys.empty());
    EXPECT_EQ(key_bindings(), 0);
    // Nobody takes key 5: press and release reach the bindings.
    probe_of(button).consume_keys = false;
    app.handle_input(ButtonInput{.code = 5, .is_key = true, .state = 0}, 3.2);
    app.handle_input(ButtonInput{.code = 5, .is_key = true, .state = 1}, 3.3);
    EXPECT_EQ(key_bindings(), 2);
}

TEST_F(Ui, KeyTakenInTheWalkStillReachesTheFocusAndNotTheBindings) {
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    Element& panel = app.layers().front()->root->children[0];
    probe_of(panel).consume_keys = true;
    take();
    app.handle_input(KeyInput{.code = 40}, 3.0);
    EXPECT_EQ(take(), (Lines{"panel: key 40 walk", "button: key 40 focus"}));
    EXPECT_EQ(key_bindings(), 0);
}

TEST_F(Ui, PressOutsideAClosingLayerClosesItAndStopsThere) {
    LayerDesc menu = layer_of([this] {
        std::vector<Element> out;
        out.push_back(probe("menu", journal, {px(50), px(50)}));
        return out;
    });
    menu.placement = Placement::Centred;
    menu.blocking = PointerBlocking::CloseOnOutsidePress;
    menu.times = {0.125f, 0.125f, 0.25f};
    const std::uint64_t key = app.open_layer(menu);
    app.update_frame(1.0);
    take();
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 1.0);
    EXPECT_EQ(take(), Lines{});  // the button below hears nothing
    app.update_frame(1.05);
    Layer* closing = app.find_layer(key);
    ASSERT_NE(closing, nullptr);  // kept while its shapes fade out
    EXPECT_EQ(closing->phase, LayerPhase::Closing);
    app.update_frame(1.3);
    EXPECT_EQ(app.find_layer(key), nullptr);
}

// An upper layer (passing the pointer through) holding a sheet (400 x 300)
// and, on it, a modal dialog (200 x 100, taking no pointer itself) with a
// button (50 x 20) in its corner, all centred in the window.
TEST_F(Ui, NothingUnderAModalElementTakesInput) {
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);
    app.handle_input(mouse(PointerPhase::Up, 10, 10), 2.01);
    LayerDesc sheet = layer_of([this] {
        Element under = probe("sheet", journal, {px(400), px(300)});
        under.align[0] = under.align[1] = 1;
        Element dialog = probe("dialog", journal, {px(200), px(100)});
        probe_of(dialog).settings.modal = true;
        probe_of(dialog).settings.interaction = 0;
        dialog.align[0] = dialog.align[1] = 1;
        Element ok = probe("ok", journal, {px(50), px(20)});
        probe_of(ok).settings.interaction = 1;
        probe_of(ok).settings.focusable = true;
        dialog.children.push_back(std::move(ok));
        std::vector<Element> out;
        out.push_back(std::move(under));
        out.push_back(std::move(dialog));
        return out;
    });
    app.open_layer(sheet);
    app.update_frame(3.0);
    ASSERT_TRUE(app.layers().back()->modal_path);
    take();

    // The button in the layer below keeps its focus but hears no key.
    app.handle_input(KeyInput{.code = 40}, 3.1);
    app.handle_input(ButtonInput{.code = 4, .is_key = true, .state = 0}, 3.1);
    EXPECT_EQ(take(), (Lines{"sheet: key 40 walk", "dialog: key 40 walk", "ok: key 40 walk"}));
    EXPECT_EQ(key_bindings(), 0) << "no key press passes a modal element to reach the bindings";

    struct Case {
        const char* name;
        float x, y;
        Lines heard;
    } cases[] = {
        {"the sheet through the dialog's free space", 450, 330, {"button: focus lost"}},
        {"the button in the layer below", 10, 10, {}},
        {"the sheet beside the dialog",
         250,
         200,
         {"sheet: pointer 0", "sheet: tap 1 n0 at 50,50", "sheet: tap 0 n0 at 50,50"}},
        {"the dialog's own button",
         310,
         255,
         {"ok: focus gained", "ok: pointer 0", "dialog: pointer 0", "ok: tap 1 n0 at 10,5", "dialog: tap 1 n0 at 10,5",
          "ok: tap 0 n0 at 10,5", "dialog: tap 0 n0 at 10,5"}},
    };
    double now = 4.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.handle_input(mouse(PointerPhase::Down, c.x, c.y), now);
        app.handle_input(mouse(PointerPhase::Up, c.x, c.y), now + 0.01);
        Lines heard = take();
        std::erase_if(heard, [](const std::string& line) { return line.find("pointer 3") != std::string::npos; });
        EXPECT_EQ(heard, c.heard);
        now += 1.0;
    }
    // Hover follows the same mask.
    app.handle_input(mouse(PointerPhase::Hover, 450, 330), now);
    EXPECT_FALSE(app.input().hover);
    app.handle_input(mouse(PointerPhase::Hover, 310, 255), now);
    EXPECT_TRUE(app.input().hover);
}

// Whether each event that reached the bindings was a press (true) or a
// release, in order.
std::vector<bool> presses(const std::vector<PlatformEvent>& events) {
    std::vector<bool> out;
    for (const PlatformEvent& event : events) {
        if (const auto* k = std::get_if<KeyInput>(&event)) out.push_back(!k->released);
        if (const auto* b = std::get_if<ButtonInput>(&event)) out.push_back(b->state == 0);
    }
    return out;
}

// A key press as the platform sends it: the key's state, then the key.
void press_key(App& app, std::uint32_t code, double now) {
    app.handle_input(ButtonInput{.code = code, .is_key = true, .state = 0}, now);
    app.handle_input(KeyInput{.code = code}, now);
}

void release_key(App& app, std::uint32_t code, double now) {
    app.handle_input(ButtonInput{.code = code, .is_key = true, .state = 1}, now);
    app.handle_input(KeyInput{.code = code, .released = true}, now);
}

// Over the panel, a layer with a modal dialog whose field takes the focus
// when it opens, and above it a key picker: a modal layer of its own that
// takes every key it is offered. Each shows while its flag is set.
TEST_F(Ui, WhileAModalIsOpenKeyPressesReachTheModalAlone) {
    app.handle_input(mouse(PointerPhase::Down, 10, 10), 2.0);  // the button below has the focus
    press_key(app, 20, 2.1);                                   // held from before the dialog opened
    auto dialog_shown = std::make_shared<bool>(true);
    auto picker_shown = std::make_shared<bool>(false);
    app.open_layer(layer_of([this, dialog_shown] {
        std::vector<Element> out;
        if (!*dialog_shown) return out;
        Element dialog = probe("dialog", journal, {px(200), px(100)});
        probe_of(dialog).settings.modal = true;
        Element field = probe("field", journal, {px(50), px(20)});
        probe_of(field).settings.focusable = probe_of(field).settings.auto_focus = true;
        dialog.children.push_back(std::move(field));
        out.push_back(std::move(dialog));
        return out;
    }));
    app.open_layer(layer_of([this, picker_shown] {
        std::vector<Element> out;
        if (!*picker_shown) return out;
        Element picker = probe("picker", journal, {px(100), px(50)});
        probe_of(picker).settings.modal = true;
        probe_of(picker).consume_keys = true;
        out.push_back(std::move(picker));
        return out;
    }));
    app.update_frame(3.0);
    host.binding_events.clear();
    take();
    auto show = [&](double now) {
        for (auto& layer : app.layers()) {
            layer->flags.set_rebuild();
            layer->root->view_state = 0;
        }
        app.update_frame(now);
        take();
    };

    press_key(app, 21, 3.1);
    app.handle_input(ButtonInput{.code = 3, .is_key = false, .state = 0}, 3.1);  // a mouse button
    EXPECT_EQ(take(), (Lines{"field: key 21 focus", "dialog: key 21 walk", "field: key 21 walk", "field: key 21 focus"}))
        << "the dialog and its focused field hear the key; the button below does not";
    EXPECT_TRUE(host.binding_events.empty()) << "no press reaches the bindings";

    // Releases still go through, so that a key held before the dialog
    // opened (a held tool) ends.
    release_key(app, 20, 3.2);
    app.handle_input(ButtonInput{.code = 3, .is_key = false, .state = 1}, 3.2);
    EXPECT_EQ(presses(host.binding_events), (std::vector<bool>{false, false, false}));
    host.binding_events.clear();

    // The picker over the dialog takes the key itself; nothing under it
    // hears it, the bindings neither.
    *picker_shown = true;
    show(4.0);
    press_key(app, 22, 4.1);
    EXPECT_EQ(take(), (Lines{"picker: key 22 walk"}));
    EXPECT_TRUE(host.binding_events.empty());

    // With both closed, presses reach the bindings again.
    *picker_shown = *dialog_shown = false;
    show(5.0);
    host.binding_events.clear();
    press_key(app, 23, 5.1);
    EXPECT_EQ(presses(host.binding_events), (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace tv::toolkit
