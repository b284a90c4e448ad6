/*
 * Tests the option selector at two levels. Some tests call its view and choice_effects directly
 * and inspect the elements or effects that come back; others put it in a BlocksHarness, click its
 * options and read what the host or an owning widget received. Throughout, the current value comes
 * from the binding, and a choice is sent out through that same binding. The remaining tests cover
 * copying of items and selectors, and the background drawn behind the options.
 */
#include "panels/blocks/internal/option_selector.h"

#include <gtest/gtest.h>

#include "blocks_harness.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::option_selector_test {
namespace {

using namespace blocks_testing;
using toolkit::ContainerKind;
using toolkit::Element;
using toolkit::Theme;
using toolkit::testing::px;

// Occlusion is left out of shade_items, so it can stand for a current value that no option has.
enum class Shade : std::uint8_t { Shaded = 0, Flat = 1, Normal = 2, Occlusion = 3 };

// Mixes static and owned texts so that the tests using this list run through both kinds of
// content. The values sit at the index equal to their number, so option 2 is Shade::Normal.
std::vector<OptionItem<Shade>> shade_items() {
    std::vector<OptionItem<Shade>> items;
    items.push_back(OptionItem<Shade>::text("Shaded", Shade::Shaded));
    items.push_back(OptionItem<Shade>::text("Flat Color", Shade::Flat));
    items.push_back(OptionItem<Shade>::owned("World Normal", Shade::Normal));
    return items;
}

// The id given here comes back as PropertyChange::id, which lets a test tell whose change it
// received.
AppBinding<Shade> app_binding(std::uint64_t id, Shade current) {
    AppBinding<Shade> b;
    b.descriptor.cell = {id, current};
    b.descriptor.key = "viewport_settings.bake_display_mode";
    return b;
}

// The options of the selector's view (the buttons), after a view with the
// dark theme.
std::vector<Element> options_of(OptionSelector<Shade>& selector) {
    const Theme theme(toolkit::dark_theme_data());
    auto out = selector.view(toolkit::UpdateContext{.theme = &theme});
    EXPECT_TRUE(out && out->size() == 1);
    // The single child alone does not prove a background, since a list with one option has one
    // child too; the widget's type settles it.
    Element& root = out->at(0);
    // With a background the options sit inside it.
    Element options = root.children.size() == 1 && dynamic_cast<toolkit::widgets::Frame*>(root.widget.get())
                          ? std::move(root.children[0])
                          : std::move(root);
    // A member of a local is not moved from implicitly on return, so the explicit move is what
    // avoids copying the elements.
    return std::move(options.children);
}

// One character per option in display order: 'x' where the option's first hook is set, '.'
// elsewhere. With the second of three options current the result is ".x.".
std::string marks(OptionSelector<Shade>& selector) {
    std::string out;
    for (const Element& option : options_of(selector)) out += option.hooks[0].empty() ? '.' : 'x';
    return out;
}

TEST(OptionSelector, MarksTheFirstOptionWhoseValueIsCurrent) {
    struct Case {
        const char* what;
        std::vector<Shade> values;
        Shade current;
        const char* expected;
    };
    // With the values Flat, Normal, Normal and Normal as current, the search stops at index 1,
    // which gives ".x." and not ".xx". An empty list still yields a view with one container, just
    // without options.
    const Case cases[] = {
        {"first", {Shade::Shaded, Shade::Flat, Shade::Normal}, Shade::Shaded, "x.."},
        {"last", {Shade::Shaded, Shade::Flat, Shade::Normal}, Shade::Normal, "..x"},
        {"absent value marks nothing", {Shade::Shaded, Shade::Flat, Shade::Normal}, Shade::Occlusion, "..."},
        {"duplicate values mark the first", {Shade::Flat, Shade::Normal, Shade::Normal}, Shade::Normal, ".x."},
        {"empty list", {}, Shade::Shaded, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OptionItem<Shade>> items;
        // All options share the text "x", so a mark can come from the value alone.
        for (Shade v : c.values) items.push_back(OptionItem<Shade>::text("x", v));
        OptionSelector<Shade> selector(ContainerKind::Column, std::move(items), app_binding(7, c.current));
        EXPECT_EQ(marks(selector), c.expected);
    }
}

TEST(OptionSelector, EachBindingSendsTheChosenValueWhereItsValueLives) {
    // App: one PropertyChange of the value's own type, as an end.
    OptionSelector<Shade> to_app(ContainerKind::Column, shade_items(), app_binding(41, Shade::Shaded));
    toolkit::Effects app = to_app.choice_effects(Shade::Normal);
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_TRUE(app.element_messages.empty() && app.follow_ups.empty());
    // The reference form of dynamic_cast throws on another message type, so a wrong payload fails
    // the test here.
    const auto& change = dynamic_cast<const appstate::PropertyChange&>(*app.messages[0]);
    EXPECT_EQ(change.id, 41u);
    EXPECT_EQ(change.phase, static_cast<std::uint8_t>(ChangePhase::End));
    ASSERT_NE(std::any_cast<Shade>(&change.value), nullptr) << "the value keeps its enumeration type";
    EXPECT_EQ(std::any_cast<Shade>(change.value), Shade::Normal);
    // any_cast matches the exact type held. Asking for the underlying std::uint8_t gives null, so
    // a receiver has to ask for Shade itself.
    EXPECT_EQ(std::any_cast<std::uint8_t>(&change.value), nullptr);

    // Layer: the same message, addressed to the owning element.
    LayerBinding<Shade> layer;
    // The current value is Flat and Flat is chosen below: choosing the value already set still
    // produces a message.
    layer.descriptor.cell = {42, Shade::Flat};
    layer.target = {9, toolkit::ElementPath{}};
    OptionSelector<Shade> to_layer(ContainerKind::Row, shade_items(), layer);
    toolkit::Effects addressed = to_layer.choice_effects(Shade::Flat);
    // The change must travel as an element message only; a copy in `messages` would reach the
    // application as well.
    EXPECT_TRUE(addressed.messages.empty());
    ASSERT_EQ(addressed.element_messages.size(), 1u);
    EXPECT_EQ(addressed.element_messages[0].address(), layer.target);
    const auto& inner = dynamic_cast<const appstate::PropertyChange&>(*addressed.element_messages[0].payload());
    EXPECT_EQ(inner.id, 42u);
    EXPECT_EQ(std::any_cast<Shade>(inner.value), Shade::Flat);

    // Callback: whatever the callback makes of the value.
    std::vector<Shade> called;
    // Records the value and returns an effect that is easy to recognise, the closing of the layer.
    // Finding that one follow-up below shows that the selector passes the callback's own effects
    // on.
    CallbackBinding<Shade> callback{std::make_shared<const std::function<toolkit::Effects(Shade)>>([&called](Shade v) {
                                        called.push_back(v);
                                        return toolkit::Effects::close_own_layer();
                                    }),
                                    Shade::Shaded};
    OptionSelector<Shade> to_callback(ContainerKind::Row, shade_items(), callback);
    toolkit::Effects from_callback = to_callback.choice_effects(Shade::Flat);
    EXPECT_EQ(called, std::vector<Shade>{Shade::Flat});
    EXPECT_EQ(from_callback.follow_ups.size(), 1u);
    // With a callback binding the selector adds no PropertyChange of its own.
    EXPECT_TRUE(from_callback.messages.empty());
}

TEST(OptionSelector, CloseAfterChoiceAlsoClosesTheOwnLayer) {
    // The value is sent in both rounds; the flag just adds a follow-up to it.
    for (const bool close : {false, true}) {
        OptionSelector<Shade> selector(ContainerKind::Column, shade_items(), app_binding(3, Shade::Shaded));
        selector.close_after_choice = close;
        const toolkit::Effects e = selector.choice_effects(Shade::Flat);
        EXPECT_EQ(e.messages.size(), 1u);
        // Has to be an ASSERT, because the next check indexes the first follow-up.
        ASSERT_EQ(e.follow_ups.size(), close ? 1u : 0u);
        if (close) {
            EXPECT_EQ(e.follow_ups[0].kind, toolkit::FollowUp::Kind::CloseOwnLayer);
        }
    }
}

TEST(OptionSelector, ClickingAnOptionPostsItsValueEvenWhenAlreadyChosen) {
    std::vector<OptionItem<Shade>> items = shade_items();
    // A fourth option without content that repeats the value Flat. It must still be clickable and
    // post its own value.
    items.push_back(OptionItem<Shade>::empty(Shade::Flat));
    // The builder clones the items rather than moving them, so the source list stays complete if
    // the layer is built again.
    BlocksHarness h([&items] {
        auto selector = std::make_unique<OptionSelector<Shade>>(ContainerKind::Row, clone_widget_items<Shade>(items),
                                                                app_binding(77, Shade::Flat));
        std::vector<Element> out;
        out.emplace_back(std::move(selector));
        return out;
    });
    // root > selector element > option container > options
    const auto option = [&](std::uint16_t i) -> const Element& { return h.element({0, 0, i}); };
    ASSERT_EQ(h.element({0, 0}).children.size(), 4u);
    // Option 2 is a real change, option 1 is already current and option 3 is the empty one. The
    // host just records, so the binding stays at Flat throughout and the recorded values are
    // Normal, Flat, Flat.
    for (std::uint16_t i : {std::uint16_t{2}, std::uint16_t{1}, std::uint16_t{3}}) h.click(option(i));
    ASSERT_EQ(h.host.changes.size(), 3u);
    const Shade expected[] = {Shade::Normal, Shade::Flat, Shade::Flat};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.host.changes[i].id, 77u);
        EXPECT_EQ(std::any_cast<Shade>(h.host.changes[i].value), expected[i]) << i;
        // The phase is that of a finished change: a press and its release give one end and no
        // intermediate steps.
        EXPECT_EQ(h.host.changes[i].phase, 2u);
    }
}

TEST(OptionSelector, ALayerBindingDeliversTheChoiceToTheOwningWidget) {
    // The owner is the layer root's first child; the selector sits inside it.
    std::vector<std::string> received;
    BlocksHarness h([&received] {
        auto owner = std::make_unique<toolkit::testing::Probe>();
        owner->on_message = [&received](toolkit::Message& m) {
            if (const auto* change = dynamic_cast<const appstate::PropertyChange*>(&m)) {
                // Written as id=value, so one string comparison checks both. The value is
                // converted through int because std::to_string has no overload for a scoped
                // enumeration.
                received.push_back(std::to_string(change->id) + "=" +
                                   std::to_string(static_cast<int>(std::any_cast<Shade>(change->value))));
            }
            return toolkit::Effects{};
        };
        owner->children = [] {
            LayerBinding<Shade> binding;
            binding.descriptor.cell = {12, Shade::Shaded};
            // The path names the owner, child 0 of the root, and not the selector that sends the
            // message.
            binding.target.path.push(0);
            std::vector<Element> out;
            out.emplace_back(
                std::make_unique<OptionSelector<Shade>>(ContainerKind::Row, shade_items(), std::move(binding)));
            return out;
        };
        std::vector<Element> out;
        out.emplace_back(std::move(owner));
        return out;
    });
    // root > owner > selector element > option container > options
    h.click(h.element({0, 0, 0, 2}));
    EXPECT_EQ(received, std::vector<std::string>{"12=2"});
    EXPECT_TRUE(h.host.changes.empty()) << "nothing reaches the application";
}

TEST(OptionSelector, OptionsAreLaidOutAsAskedAndShowTheFirstLineOfTheirText) {
    std::vector<OptionItem<Shade>> items;
    items.push_back(OptionItem<Shade>::text("Geo\nNormal", Shade::Shaded));
    items.push_back(OptionItem<Shade>::text("Flat", Shade::Flat));
    items.push_back(OptionItem<Shade>::text("Tangent", Shade::Normal));
    // Three options in two columns: 0 and 1 share the first row and 2 wraps to the next, which the
    // position checks below rely on.
    BlocksHarness h([&items] {
        auto selector =
            std::make_unique<OptionSelector<Shade>>(ContainerKind::GridColumns, clone_widget_items<Shade>(items),
                                                    app_binding(1, Shade::Shaded));
        selector->columns = 2;
        std::vector<Element> out;
        out.emplace_back(std::move(selector));
        return out;
    });
    const Element& grid = h.element({0, 0});
    ASSERT_EQ(grid.children.size(), 3u);
    // Two columns: the third option starts a second row under the first.
    EXPECT_EQ(grid.children[2].position.x, grid.children[0].position.x);
    EXPECT_GT(grid.children[2].position.y, grid.children[0].position.y);
    EXPECT_GT(grid.children[1].position.x, grid.children[0].position.x);
    const auto& first = dynamic_cast<const toolkit::widgets::Label&>(*grid.children[0].children.at(0).widget);
    EXPECT_EQ(first.text(), "Geo");
    // The id is made from the full text although the label shows just "Geo", so options whose
    // first lines agree can still have different ids.
    EXPECT_EQ(grid.children[0].children[0].id, toolkit::element_id("Geo\nNormal"));
}

TEST(OptionSelector, CloneWidgetItemsSharesStaticTextsAndDeepCopiesElements) {
    std::vector<OptionItem<Shade>> items;
    // A static text refers to its characters without owning them, so they need storage that
    // outlives the items.
    static constexpr std::string_view kShaded = "Shaded";
    items.push_back(OptionItem<Shade>::text(kShaded, Shade::Shaded));
    items.push_back(OptionItem<Shade>::owned("Owned", Shade::Flat));
    items.push_back(OptionItem<Shade>::element(toolkit::widgets::label("Custom").with_id("custom"), Shade::Normal));
    items.push_back(OptionItem<Shade>::empty(Shade::Occlusion));

    const std::vector<OptionItem<Shade>> copy = clone_widget_items<Shade>(items);
    ASSERT_EQ(copy.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(copy[i].value, items[i].value) << i;
    using Item = OptionItem<Shade>;
    // Compares addresses and not contents: the copy must point at the very same characters.
    EXPECT_EQ(std::get<Item::StaticText>(copy[0].content).text.data(), kShaded.data());
    const auto& owned = std::get<std::string>(copy[1].content);
    EXPECT_EQ(owned, "Owned");
    EXPECT_NE(owned.data(), std::get<std::string>(items[1].content).data());
    const auto& element = std::get<Element>(copy[2].content);
    const auto& original = std::get<Element>(items[2].content);
    // The widget must be a new object, while its text and the element's id carry over.
    EXPECT_NE(element.widget.get(), original.widget.get());
    EXPECT_EQ(dynamic_cast<const toolkit::widgets::Label&>(*element.widget).text(), "Custom");
    EXPECT_EQ(element.id, original.id);
    EXPECT_TRUE(std::holds_alternative<Item::Empty>(copy[3].content));
    EXPECT_TRUE(clone_widget_items<Shade>({}).empty());
}

TEST(OptionSelector, ACloneSharesTheCallbackAndKeepsEveryOption) {
    auto callback =
        std::make_shared<const std::function<toolkit::Effects(Shade)>>([](Shade) { return toolkit::Effects{}; });
    OptionSelector<Shade> selector(ContainerKind::Row, shade_items(), CallbackBinding<Shade>{callback, Shade::Flat});
    // Read after the selector is built, so the baseline already includes the selector's own
    // reference. The clone must add exactly one; copying the function object instead would leave
    // the count unchanged.
    const long before = callback.use_count();
    const std::unique_ptr<toolkit::Widget> copy = selector.clone_box();
    EXPECT_EQ(callback.use_count(), before + 1);
    auto& cloned = dynamic_cast<OptionSelector<Shade>&>(*copy);
    // Index 1 is Flat in shade_items, found from the value stored in the cloned binding.
    EXPECT_EQ(cloned.selected(), std::optional<std::size_t>(1));
    EXPECT_EQ(marks(cloned), ".x.");
}

TEST(OptionSelector, BackgroundRoleAndSizeHint) {
    const Theme dark(toolkit::dark_theme_data());
    const Theme light(toolkit::light_theme_data());
    // Runs the same steps for both kinds; 2 is the bordered panel, and 3 stands for the roles with
    // fixed colours.
    for (const std::uint8_t kind : {std::uint8_t{2}, std::uint8_t{3}}) {
        SCOPED_TRACE(int(kind));
        OptionSelector<Shade> selector(ContainerKind::Column, shade_items(), app_binding(1, Shade::Shaded));
        selector.frame_role = toolkit::SurfaceRole{kind, 0, {}};
        // Sizes are given with a fraction of a pixel on top. The background's minimum size drops
        // it: 100 px plus 200 units becomes 100 px.
        selector.size_hint = {px(100) + 200, px(20) + 1};
        // The view is built under the dark theme and painted under the light one below, so the
        // resulting colour tells which of the two was used.
        auto out = selector.view(toolkit::UpdateContext{.theme = &dark});
        Element& background = out->at(0);
        ASSERT_NE(dynamic_cast<toolkit::widgets::Frame*>(background.widget.get()), nullptr);
        EXPECT_EQ(background.min_size, (toolkit::Size{px(100), px(20)}));
        // Painted under another theme: the bordered panel follows it, any
        // other role keeps the colours it was built with.
        const auto shapes = painted(*background.widget, light, {px(50), px(50)});
        ASSERT_EQ(shapes.size(), 1u);
        const toolkit::SurfaceRole role{kind, 0, {}};
        // Kind 2 looks its colour up when painted and so gives the light fill; kind 3 gives the
        // dark one from when it was built.
        const Theme& expected = kind == 2 ? light : dark;
        EXPECT_EQ(shapes[0].color_primary,
                  toolkit::to_shape_rgba(expected.color(role, toolkit::VisualState::Normal).fill));
    }
}

}  // namespace
}  // namespace tv::panels::option_selector_test
