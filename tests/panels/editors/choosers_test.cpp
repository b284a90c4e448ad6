// The enum selector's bar and pop-up list, and the resolution selector's
// tabs, presets, custom size, Confirm and Escape, driven through the panel
// device.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "appstate/messages.h"
#include "panels/editors/internal/enum_selector.h"
#include "panels/editors/resolution_selector.h"
#include "panels/support/panel_device.h"

namespace tv::panels::choosers_test {
namespace {

using testing::PanelDevice;

// These codes use the same numbering as the digits typed into the keypad below, where 30 is the
// key 1 and 39 is the key 0.
constexpr std::uint32_t kEscape = 41;
constexpr std::uint32_t kReturn = 40;
constexpr std::uint32_t kDelete = 76;

enum class Effort : std::uint8_t { Fast = 0, Normal = 1, Thorough = 2, Extra = 3 };

// ---- shared device helpers -------------------------------------------------

std::optional<testing::ElementInfo> with_text(const PanelDevice& device, std::string_view text) {
    // The whole text must match, and the first match wins. A text shown twice therefore finds
    // whichever element the device lists first.
    for (const testing::ElementInfo& e : device.elements()) {
        if (e.text == text) return e;
    }
    return std::nullopt;
}

// Presses the middle of the element showing the text, for options that are known by their label
// and not by an id. The closing frame lets the result of the click appear. A failed assertion here
// leaves only this helper, so the calling test goes on.
void click_text(PanelDevice& device, std::string_view text) {
    const auto e = with_text(device, text);
    ASSERT_TRUE(e) << "no element shows " << text << "\n" << device.dump();
    const float x = static_cast<float>(e->x()) + static_cast<float>(e->w()) / 2.0F;
    const float y = static_cast<float>(e->y()) + static_cast<float>(e->h()) / 2.0F;
    device.pointer(toolkit::PointerPhase::Down, x, y);
    device.pointer(toolkit::PointerPhase::Up, x, y);
    device.frame();
}

// The labels under `id` whose option carries a mark, joined by "|".
std::string marked_labels(const PanelDevice& device, std::string_view id) {
    // A mark is an element with decorations and no text, and it belongs to the next element that
    // has text. A mark followed by "4K Square" and then a plain "8K Square" gives "4K Square".
    // This relies on an option's mark being listed before its label.
    std::string out;
    bool pending = false;
    for (const testing::ElementInfo& e : device.subtree(id)) {
        if (e.decorations > 0 && e.text.empty()) pending = true;
        if (pending && !e.text.empty()) {
            out += (out.empty() ? "" : "|") + e.text;
            pending = false;
        }
    }
    return out;
}

// Counts the layers instead of stopping at the first, so a list opened twice would show up as 2.
std::size_t layers_named(PanelDevice& device, std::string_view name) {
    std::size_t n = 0;
    for (const auto& layer : device.app().layers()) n += layer->desc.name == name ? 1 : 0;
    return n;
}

// ---- enum selector ---------------------------------------------------------

std::vector<OptionItem<Effort>> effort_entries() {
    // The four entries cover the four forms an option can take: a static text, an owned text, an
    // element and an empty cell. The bar has a different way of showing each.
    std::vector<OptionItem<Effort>> entries;
    entries.push_back(OptionItem<Effort>::text("Fast", Effort::Fast));
    entries.push_back(OptionItem<Effort>::owned("Normal", Effort::Normal));
    entries.push_back(OptionItem<Effort>::element(toolkit::Element(), Effort::Thorough));
    entries.push_back(OptionItem<Effort>::empty(Effort::Extra));
    return entries;
}

AppBinding<Effort> effort_binding(Effort current) {
    // The id 77 comes back in the posted PropertyChange, which is how the tests recognise the
    // edited setting.
    AppBinding<Effort> binding;
    binding.descriptor.cell = {77, current};
    binding.descriptor.key = "texture_set.pack_effort";
    return binding;
}

std::uint64_t open_effort_panel(PanelDevice& device, std::vector<OptionItem<Effort>> entries, Effort current) {
    // The entries are kept in a shared list and cloned for each selector, so the builder can be
    // called again without using them up. The current value is captured too, so a pick does not
    // change what this panel's bar shows.
    auto shared = std::make_shared<std::vector<OptionItem<Effort>>>(std::move(entries));
    return device.open_elements("panel", [shared, current](appstate::AppState&) {
        std::vector<toolkit::Element> out;
        out.emplace_back(std::make_unique<EnumSelector<Effort>>(clone_widget_items<Effort>(*shared),
                                                                effort_binding(current)));
        out.back().with_id("effort");
        out.back().min_size = toolkit::Size{120 * toolkit::kPixel, 0};
        return out;
    });
}

TEST(EnumSelector, TheBarShowsWhatTheCurrentEntryIs) {
    const struct {
        Effort current;
        std::string_view label;
    } cases[] = {
        {Effort::Fast, "Fast"},      // a static text
        {Effort::Normal, "Normal"},  // an owned text
        {Effort::Thorough, "..."},   // an element
        {Effort::Extra, "---"},      // an empty cell
    };
    for (const auto& c : cases) {
        EnumSelector<Effort> selector(effort_entries(), effort_binding(c.current));
        EXPECT_EQ(selector.label(), c.label);
    }
    // The list has no entry for Extra, so the bar has no label to take and falls back to "?".
    std::vector<OptionItem<Effort>> short_list;
    short_list.push_back(OptionItem<Effort>::text("Fast", Effort::Fast));
    EXPECT_EQ(EnumSelector<Effort>(std::move(short_list), effort_binding(Effort::Extra)).label(), "?");
}

TEST(EnumSelector, ATapOpensTheListWhereAPickSendsTheValueAndCloses) {
    PanelDevice device;
    open_effort_panel(device, effort_entries(), Effort::Normal);
    EXPECT_EQ(layers_named(device, "enum_selector"), 0u);

    device.tap("effort");
    ASSERT_EQ(layers_named(device, "enum_selector"), 1u);
    EXPECT_TRUE(with_text(device, "Fast"));
    // Messages posted while opening the list are dropped, so the change counted below comes from
    // the pick.
    device.clear_posted();

    click_text(device, "Fast");
    const auto changes = device.posted_of<appstate::PropertyChange>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->id, 77u);
    // A pick is a finished edit, so it arrives as one change in the End phase with no earlier
    // phases before it.
    EXPECT_EQ(changes[0]->phase, static_cast<std::uint8_t>(ChangePhase::End));
    EXPECT_EQ(std::any_cast<Effort>(changes[0]->value), Effort::Fast);
    // The list is given time to close before its layer is expected to be gone.
    device.wait(1.0);
    EXPECT_EQ(layers_named(device, "enum_selector"), 0u);
}

TEST(EnumSelector, AValueWithNoEntryOpensTheListWithNothingMarked) {
    PanelDevice device;
    std::vector<OptionItem<Effort>> entries;
    entries.push_back(OptionItem<Effort>::text("Fast", Effort::Fast));
    entries.push_back(OptionItem<Effort>::text("Normal", Effort::Normal));
    // Extra is the current value but has no entry, so there is no option for the mark to sit on.
    open_effort_panel(device, std::move(entries), Effort::Extra);
    device.tap("effort");
    ASSERT_EQ(layers_named(device, "enum_selector"), 1u);
    std::size_t marks = 0;
    // Only layers numbered above 0 are added up, so decorations in the bottom layer do not count
    // as marks.
    for (const testing::ElementInfo& e : device.elements()) marks += e.layer > 0 ? e.decorations : 0;
    EXPECT_EQ(marks, 0u);
}

TEST(EnumSelector, OnlyASingleTapOpensTheList) {
    const struct {
        toolkit::GestureKind kind;
        bool opens;
    } cases[] = {
        {toolkit::GestureKind::TapClick, true},
        {toolkit::GestureKind::DoubleTapClick, false},
        {toolkit::GestureKind::LongPress, false},
        {toolkit::GestureKind::Click, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // A new device for each gesture keeps a list opened by one case out of the next.
        PanelDevice device;
        EnumSelector<Effort> selector(effort_entries(), effort_binding(Effort::Fast));
        toolkit::EventContext ctx(device.app(), {});
        // The selector is called directly, without a panel around it. The result of tap() tells
        // whether the gesture was taken, and it must agree with the follow-up queued on the
        // application.
        EXPECT_EQ(selector.tap(ctx, toolkit::GestureEvent{.kind = c.kind}), c.opens);
        EXPECT_EQ(device.app().pending_follow_ups().size(), c.opens ? 1u : 0u);
        // tap() only queues the opening. The layer exists once a frame has carried out the
        // follow-up.
        device.frame();
        EXPECT_EQ(layers_named(device, "enum_selector"), c.opens ? 1u : 0u);
    }
}

TEST(EnumSelector, EscapeClosesTheListWithoutAPick) {
    PanelDevice device;
    open_effort_panel(device, effort_entries(), Effort::Normal);
    device.tap("effort");
    ASSERT_EQ(layers_named(device, "enum_selector"), 1u);
    device.clear_posted();

    device.key(kEscape);
    device.wait(1.0);
    EXPECT_EQ(layers_named(device, "enum_selector"), 0u);
    // Closing with Escape must leave the setting alone, so not even a change back to the current
    // value is allowed.
    EXPECT_TRUE(device.posted_of<appstate::PropertyChange>().empty());
}

// ---- resolution selector ---------------------------------------------------

// What the caller's confirm callback turns a size into.
struct ResizeProbe final : toolkit::Message {
    // A message type of the tests' own, so that counting it finds nothing but confirmed sizes. The
    // clone carries the size along.
    explicit ResizeProbe(Resolution size) : size(size) {}
    Resolution size;
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<ResizeProbe>(size); }
};

// Without a caller address the confirmed size goes to the application, where posted_of can find
// it. The default maximum of 8192 on both sides is above the sizes most tests use.
ResolutionRequest texture_set_request(Resolution current, Resolution maximum = {8192, 8192}) {
    return {.current = current,
            .maximum = maximum,
            .caller = std::nullopt,
            .on_confirm = std::make_shared<const std::function<toolkit::MessagePtr(Resolution)>>(
                [](Resolution r) { return std::make_unique<ResizeProbe>(r); })};
}

void open_selector(PanelDevice& device, ResolutionRequest request) {
    device.open_layer(resolution_selector_layer(std::move(request)));
}

// The selector at the root of its open layer.
const ResolutionSelector& open_selector_of(PanelDevice& device) {
    // The returned reference points into the widget of the open layer. Use it at once, and ask
    // again after anything that may close or rebuild the layer.
    for (const auto& layer : device.app().layers()) {
        if (layer->desc.name != "resolution_selector" || !layer->root) continue;
        if (const auto* s = dynamic_cast<const ResolutionSelector*>(layer->root->widget.get())) return *s;
    }
    ADD_FAILURE() << "no resolution selector is open";
    // ADD_FAILURE records the failure but does not return, so an empty selector with static
    // lifetime is handed out to keep the reference valid.
    static const ResolutionSelector none(ResolutionRequest{});
    return none;
}

std::vector<Resolution> confirmed_sizes(const PanelDevice& device) {
    // The sizes are copied out, so the result no longer depends on the messages the device holds.
    std::vector<Resolution> out;
    for (const ResizeProbe* probe : device.posted_of<ResizeProbe>()) out.push_back(probe->size);
    return out;
}

// Presets are square, so the shorter side of the maximum decides and a preset equal to it is still
// offered. A maximum of 1024 x 600 leaves 256 and 512, because 1024 is more than 600. With 255 as
// the shorter side no preset is left.
TEST(ResolutionSelector, PresetsStopAtTheSmallerMaximum) {
    const struct {
        Resolution maximum;
        std::string presets;
    } cases[] = {
        {{8192, 8192}, "256 x 256|512 x 512|1K Square|2K Square|4K Square|8K Square"},
        {{16384, 8192}, "256 x 256|512 x 512|1K Square|2K Square|4K Square|8K Square"},
        {{24576, 24576},
         "256 x 256|512 x 512|1K Square|2K Square|4K Square|8K Square|16K Square|24K Square"},
        {{1024, 600}, "256 x 256|512 x 512"},
        {{255, 8192}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presets);
        // Every maximum gets its own device, so the presets read below come from a single open
        // selector.
        PanelDevice device;
        open_selector(device, texture_set_request({1024, 1024}, c.maximum));
        EXPECT_EQ(device.texts("preset"), c.presets);
    }
}

TEST(ResolutionSelector, OpensAtTheCurrentSizeAndAPresetPickChangesIt) {
    PanelDevice device;
    open_selector(device, texture_set_request({2048, 1024}));
    // 2048 x 1024 is not square, so no preset matches it and none is marked, yet the selector
    // still opens with that size.
    EXPECT_EQ(marked_labels(device, "preset"), "");
    // The button is found by its label, which contains the size. Looking it up therefore checks
    // the size too, and the space before the closing bracket is part of the label.
    EXPECT_TRUE(device.has("Confirm (2048 x 1024 )"));

    click_text(device, "4K Square");
    EXPECT_EQ(marked_labels(device, "preset"), "4K Square");
    EXPECT_TRUE(device.has("Confirm (4096 x 4096 )"));
    // 4096 is within the maximum of 8192, so there is no note about a cut size.
    EXPECT_FALSE(device.has("limited"));
}

TEST(ResolutionSelector, ConfirmSendsTheSizeOnceAndCloses) {
    PanelDevice device;
    open_selector(device, texture_set_request({2048, 1024}));
    device.clear_posted();

    device.tap("Confirm (2048 x 1024 )");
    device.wait(1.0);
    EXPECT_EQ(layers_named(device, "resolution_selector"), 0u);
    EXPECT_FALSE(device.has("Confirm (2048 x 1024 )"));
    const std::vector<Resolution> sent = confirmed_sizes(device);
    // A single tap must send one message, and the closing of the layer must not send another.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Resolution{2048, 1024}));
}

// A caller's root that keeps the sizes addressed to it.
class CallerRoot final : public toolkit::Widget {
public:
    // The list is shared with the test, so sizes stay readable there even if the widget is cloned,
    // as a clone points to the same list.
    explicit CallerRoot(std::shared_ptr<std::vector<Resolution>> received) : received_(std::move(received)) {}
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<CallerRoot>(*this); }
    toolkit::Effects handle_message(toolkit::Message& m) override {
        // Other messages are ignored, so the list holds confirmed sizes alone.
        if (const auto* probe = dynamic_cast<const ResizeProbe*>(&m)) received_->push_back(probe->size);
        return {};
    }

private:
    std::shared_ptr<std::vector<Resolution>> received_;
};

// Each row settles where the size ends up and whether the selector closes. A callback that returns
// no message still closes it, while a missing callback leaves it open with nothing sent.
TEST(ResolutionSelector, ConfirmGoesWhereTheCallerSaysAndClosesOnlyWithACallback) {
    const struct {
        const char* what;
        bool routed;
        bool has_callback;
        bool callback_sends;
        std::size_t to_application;
        std::size_t to_caller;
        bool stays_open;
    } cases[] = {
        {"to the application", false, true, true, 1, 0, false},
        {"to the caller's element", true, true, true, 0, 1, false},
        {"a callback that sends nothing still closes", false, true, false, 0, 0, false},
        {"without a callback the button does nothing", false, false, false, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelDevice device;
        auto received = std::make_shared<std::vector<Resolution>>();
        const std::uint64_t caller_layer = device.open("caller", std::make_unique<CallerRoot>(received));
        ResolutionRequest request = texture_set_request({512, 512});
        // The empty second part of the address stands for the root of the caller's layer, which is
        // where CallerRoot sits.
        if (c.routed) request.caller = toolkit::ElementAddress{caller_layer, {}};
        if (!c.has_callback) request.on_confirm.reset();
        // Both rows that send nothing pass through here. One gets a callback that returns a null
        // message, and the other keeps a null callback.
        if (!c.callback_sends) {
            request.on_confirm = c.has_callback ? std::make_shared<const std::function<toolkit::MessagePtr(Resolution)>>(
                                                      [](Resolution) { return toolkit::MessagePtr{}; })
                                                : nullptr;
        }
        open_selector(device, std::move(request));
        device.clear_posted();

        device.tap("Confirm (512 x 512 )");
        device.wait(1.0);
        // The two counts are checked together because a routed size must reach the caller and not
        // the application as well.
        EXPECT_EQ(confirmed_sizes(device).size(), c.to_application);
        EXPECT_EQ(received->size(), c.to_caller);
        EXPECT_EQ(layers_named(device, "resolution_selector"), c.stays_open ? 1u : 0u);
    }
}

// Follows a typed width of 10000 against a maximum of 8192. The selector keeps the 10000, the note
// and the button show 8192, and 8192 is what gets sent. The height of 1024 is within the limit and
// stays as it is throughout.
TEST(ResolutionSelector, ATypedSizeAboveTheMaximumConfirmsTheMaximumAndSaysSo) {
    PanelDevice device;
    open_selector(device, texture_set_request({2048, 1024}));
    click_text(device, "Custom");
    ASSERT_TRUE(device.has("custom"));
    EXPECT_EQ(device.texts("custom"), "Width|Height");

    // The width field's keypad: a double tap opens it; clear, type, confirm.
    std::optional<testing::ElementInfo> width_field;
    // The labels were just checked to read Width and then Height, so the first number field in the
    // subtree is taken as the width.
    for (const testing::ElementInfo& e : device.subtree("custom")) {
        if (e.kind == "NumberField" && !width_field) width_field = e;
    }
    ASSERT_TRUE(width_field);
    const float x = static_cast<float>(width_field->x() + width_field->w() - 4);
    const float y = static_cast<float>(width_field->y() + width_field->h() / 2);
    // Two presses at the same point with no wait between them make up the double tap.
    for (int i = 0; i < 2; ++i) {
        device.pointer(toolkit::PointerPhase::Down, x, y);
        device.pointer(toolkit::PointerPhase::Up, x, y);
        device.frame();
    }
    ASSERT_EQ(layers_named(device, "keypad"), 1u) << device.dump();
    device.key(kDelete);
    for (std::uint32_t digit : {30u, 39u, 39u, 39u, 39u}) device.key(digit);  // 1 0 0 0 0
    device.key(kReturn);
    device.wait(1.0);

    EXPECT_EQ(layers_named(device, "keypad"), 0u);
    // The typed size is kept uncut here, which is what lets the selector know that a note is
    // needed.
    EXPECT_EQ(open_selector_of(device).size(), (Resolution{10000, 1024}));
    ASSERT_TRUE(device.has("limited"));
    EXPECT_EQ(device.get("limited").text, "Limited to 8192 x 1024");
    device.clear_posted();
    device.tap("Confirm (8192 x 1024 )");
    const std::vector<Resolution> sent = confirmed_sizes(device);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Resolution{8192, 1024}));
}

TEST(ResolutionSelector, TheNoteOnACutSizeIsInTheUiLanguage) {
    PanelDevice device;
    // The pattern differs from the built-in wording on purpose: "max 8192/1024" can appear only if
    // the note uses this text and fills both placeholders with the cut size.
    device.state().controller.translate = [](std::string_view key) -> std::string {
        return key == "editors.resolution_selector.limited" ? "max %{width}/%{height}" : "";
    };
    // The size is already too large when the selector opens, so the note must show without
    // anything being typed.
    open_selector(device, texture_set_request({16384, 1024}));
    ASSERT_TRUE(device.has("limited"));
    EXPECT_EQ(device.get("limited").text, "max 8192/1024");
    EXPECT_TRUE(device.has("Confirm (8192 x 1024 )"));
}

// The size belongs to the selector and not to a tab. The 512 x 512 picked under Preset is still
// held under Custom, and its preset is marked again on the way back.
TEST(ResolutionSelector, TheTabsKeepTheChosenSize) {
    PanelDevice device;
    open_selector(device, texture_set_request({2048, 1024}));
    click_text(device, "512 x 512");
    click_text(device, "Custom");
    EXPECT_EQ(open_selector_of(device).size(), (Resolution{512, 512}));
    EXPECT_EQ(open_selector_of(device).tab(), ResolutionSelector::Custom);
    // Only the chosen tab's content is in the tree, so the presets are gone while Custom is shown.
    EXPECT_FALSE(device.has("preset"));
    click_text(device, "Preset");
    EXPECT_EQ(marked_labels(device, "preset"), "512 x 512");
    EXPECT_TRUE(device.has("Confirm (512 x 512 )"));
}

TEST(ResolutionSelector, EscapeClosesWithoutConfirming) {
    PanelDevice device;
    open_selector(device, texture_set_request({2048, 1024}));
    device.clear_posted();
    device.key(kEscape);
    device.wait(1.0);
    EXPECT_EQ(layers_named(device, "resolution_selector"), 0u);
    EXPECT_TRUE(confirmed_sizes(device).empty());
}

// A preset pick is fitted as it arrives, one side at a time. With a maximum of 8192 x 4096, a pick
// of 16384 x 24576 becomes 8192 x 4096, and zeros become 1 x 1. A typed size differs, as it is
// kept and cut on confirming.
TEST(ResolutionSelector, PresetPicksAreCutToTheMaximumAndRaisedToOne) {
    const struct {
        Resolution pick;
        Resolution size;
    } cases[] = {
        {{4096, 4096}, {4096, 4096}},
        {{16384, 24576}, {8192, 4096}},
        {{0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        ResolutionSelector selector(texture_set_request({2048, 1024}, {8192, 4096}));
        ResolutionPick pick(c.pick);
        // The pick is handed straight to the selector, so sizes that no preset offers can be tried
        // as well.
        selector.handle_message(pick);
        EXPECT_EQ(selector.size(), c.size);
        // The stored size has already been cut, so even the oversized pick does not count as
        // exceeding the maximum.
        EXPECT_FALSE(selector.exceeds_maximum());
    }
}

TEST(ResolutionSelector, TheFieldEndMessageIsAWholePositiveSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double typed;
        std::optional<std::uint32_t> sent;
    } cases[] = {
        {300.0, 300u}, {299.6, 300u}, {0.0, 1u}, {-5.0, 1u}, {1e12, 4294967295u}, {nan, std::nullopt},
        {inf, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        toolkit::widgets::ValueRecord record;
        record.value = c.typed;
        record.id = 91;
        const toolkit::MessagePtr message = resolution_field_end_message(record);
        // Without an expected value the message must be null, and the row ends here because the
        // checks below read both of them.
        if (!c.sent) {
            EXPECT_EQ(message, nullptr);
            continue;
        }
        const auto* change = dynamic_cast<const appstate::PropertyChange*>(message.get());
        ASSERT_NE(change, nullptr);
        // The id of the field's record must come through unchanged, since it tells the receiver
        // which value was edited.
        EXPECT_EQ(change->id, 91u);
        EXPECT_EQ(change->phase, static_cast<std::uint8_t>(ChangePhase::End));
        // any_cast needs the exact type, so this also checks that the size is sent as a 32-bit
        // unsigned integer and not as the double that was typed.
        EXPECT_EQ(std::any_cast<std::uint32_t>(change->value), *c.sent);
    }
}

}  // namespace
}  // namespace tv::panels::choosers_test
