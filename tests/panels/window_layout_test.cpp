// The main window as a user sees it: the toolbar and main layout layers
// laid out with the program's own text measurer at the window sizes the
// program supports, for each stage, each inspector (or none), both hands,
// the three languages and one viewport or two side by side. In every one
// of them no control lies outside the window, no two controls overlap, no
// label is cut short by its box or spills out of its control, and every
// button of the toolbar is in sight.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "actions/app_hooks.h"
#include "panels/editors/resolution_selector.h"
#include "panels/main_window/chrome.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/panel_texts.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "panels/support/window_check.h"
#include "shell/i18n.h"
#include "toolkit/draw/icon_table.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/icon.h"
#include "tools/tool_names.h"

namespace tv::panels::window_layout_test {
namespace {

struct WindowCase {
    int width;
    int height;
    const char* locale;
    bool left_handed;
    const char* stage_tab;
    std::uint8_t inspector;  // kInspectorCount: none open
    bool split = false;      // two viewports side by side
    bool dark = true;
};

std::string case_name(const WindowCase& c) {
    const char* inspector = c.inspector < kInspectorCount ? inspector_id(c.inspector) : "no inspector";
    return fmt::format("{}x{} {} {} {}-handed {} {}{}", c.width, c.height, c.dark ? "dark" : "light", c.locale,
                       c.left_handed ? "left" : "right", c.stage_tab, inspector, c.split ? " split" : "");
}

// Every stage with every inspector and none, both hands, three languages,
// one viewport and two, both themes, from the smallest window the program
// supports to a 4K one.
std::vector<WindowCase> window_cases() {
    std::vector<WindowCase> out;
    const std::pair<int, int> sizes[] = {{900, 600}, {1280, 720}, {1366, 768}, {1920, 1080}, {3840, 2160}};
    for (const auto& [w, h] : sizes) {
        for (const char* locale : {"en", "ja", "zh"}) {
            for (bool left : {false, true}) {
                for (const char* stage : {"Retopo", "Unwrap", "Bake"}) {
                    for (std::uint8_t inspector = 0; inspector <= kInspectorCount; ++inspector) {
                        for (bool split : {false, true}) {
                            for (bool dark : {true, false})
                                out.push_back({w, h, locale, left, stage, inspector, split, dark});
                        }
                    }
                }
            }
        }
    }
    return out;
}

struct Window {
    testing::ProgramText text;
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    testing::PanelDevice device;

    explicit Window(const WindowCase& c)
        : device({.width = c.width,
                  .height = c.height,
                  .dark = c.dark,
                  .route =
                      [this](appstate::AppState& state, toolkit::MessagePtr& message) {
                          return actions::handle_document_side_message(state, *message, &task_context);
                      },
                  .measurer = &text.drawer}) {
        const std::string locale = c.locale;
        device.state().controller.translate = [locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
        {
            auto settings = device.state().settings.settings().try_borrow_mut();
            (**settings).system.layout_handeness.value =
                c.left_handed ? settings::LayoutHandedness::Left : settings::LayoutHandedness::Right;
        }
        if (c.split) {
            for (document::ViewportDistribution& d : device.state().model.viewport_layout.distributions)
                d.layout = document::ViewportDistributionLayout::HorizontalSplit;
        }
        device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
        device.open("Main Layout", std::make_unique<MainLayout>());
        // One step to undo, so that the history buttons are laid out too.
        device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
        device.frame();
        device.tap(c.stage_tab);
        device.state().document_side.panels.panel_choice = c.inspector < kInspectorCount ? c.inspector : 255;
        device.rebuild();
        device.frame();
    }
};

// In a split layout the second viewport, the right half of the window, is
// kept clear of every panel but the top bar, which spans the window, where
// the first viewport's half holds the panels side by side: in a wide
// window, and with no inspector open from 1280 px on. (Narrower, the
// panels take what they need of the second viewport, and no more.)
bool second_viewport_kept_clear(const WindowCase& c) {
    return c.split && (c.width >= 1920 || (c.width >= 1280 && c.inspector >= kInspectorCount));
}

std::vector<std::string> second_viewport_faults(Window& window) {
    testing::PanelDevice& device = window.device;
    const int w = device.width(), h = device.height();
    const toolkit::Rect second{w / 2 * toolkit::kPixel, 0, (w - w / 2) * toolkit::kPixel, h * toolkit::kPixel};
    const testing::ElementInfo bar = device.get("topbar");
    const toolkit::Rect top{0, 0, w * toolkit::kPixel, bar.rect.y + bar.rect.h};
    return testing::controls_over(device, window.text.drawer, second, top);
}

// Every button of the toolbar lies wholly within its frame: none waits out
// of sight below the fold for a user to scroll to it.
std::vector<std::string> toolbar_buttons_out_of_sight(testing::PanelDevice& device) {
    const appstate::AppState& app = device.state();
    const tools::ToolStage stage = chrome::active_stage(app);
    std::vector<std::string> ids;
    if (!app.history.undo_steps().empty()) ids.emplace_back(texts::kUndo.english);
    for (const auto tools : {shared_toolbar_tools(), stage_toolbar_tools(stage)}) {
        for (const ToolbarTool& t : tools) ids.emplace_back(tools::tool_name(stage, t.tool)->name);
    }
    const testing::ElementInfo frame = device.get("toolbar");
    const toolkit::Rect window{0, 0, device.width() * toolkit::kPixel, device.height() * toolkit::kPixel};
    const auto within = [](const toolkit::Rect& inner, const toolkit::Rect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
    };
    std::vector<std::string> out;
    for (const std::string& id : ids) {
        const testing::ElementInfo button = device.get(id);
        if (!within(button.rect, frame.rect) || !within(button.rect, window))
            out.push_back(fmt::format("the toolbar's '{}' is out of sight at {},{}", id, button.x(), button.y()));
    }
    return out;
}

TEST(WindowLayout, NoControlIsOutsideTheWindowOrOverAnotherAndNoTextIsCut) {
    std::size_t failing_cases = 0;
    std::string report;
    for (const WindowCase& c : window_cases()) {
        Window window(c);
        std::vector<std::string> faults = testing::window_faults(window.device, window.text.drawer);
        for (std::string& fault : toolbar_buttons_out_of_sight(window.device)) faults.push_back(std::move(fault));
        if (second_viewport_kept_clear(c)) {
            for (std::string& fault : second_viewport_faults(window)) faults.push_back(std::move(fault));
        }
        if (faults.empty()) continue;
        ++failing_cases;
        if (report.size() < 12000) {
            report += case_name(c) + ":\n";
            for (const std::string& fault : faults) report += "  " + fault + "\n";
        }
    }
    EXPECT_EQ(failing_cases, 0u) << report;
}

// With the viewports swapped the first viewport shows at the right: the
// panels follow it there and leave the left half, now the second
// viewport's, clear; in both hands and with each inspector.
TEST(WindowLayout, SwappedViewportsTakeThePanelsToTheRightHalf) {
    for (bool left : {false, true}) {
        for (std::uint8_t inspector = 0; inspector <= kInspectorCount; ++inspector) {
            const WindowCase c{1920, 1080, "en", left, "Retopo", inspector, true};
            SCOPED_TRACE(case_name(c));
            Window window(c);
            window.device.state().document_side.panels.stage_swap = true;
            window.device.rebuild();
            window.device.frame();
            testing::PanelDevice& device = window.device;
            const toolkit::Rect second{0, 0, 960 * toolkit::kPixel, 1080 * toolkit::kPixel};
            const testing::ElementInfo bar = device.get("topbar");
            const toolkit::Rect top{0, 0, 1920 * toolkit::kPixel, bar.rect.y + bar.rect.h};
            std::vector<std::string> faults = testing::controls_over(device, window.text.drawer, second, top);
            for (std::string& f : testing::window_faults(device, window.text.drawer)) faults.push_back(std::move(f));
            EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
            EXPECT_GE(device.get("toolbar").x(), 960);
        }
    }
}

// The resolution selector's Custom tab: the labels beside the number fields
// and a five-digit size are shown whole.
TEST(WindowLayout, TheCustomResolutionRowsShowTheirLabelsAndNumbersWhole) {
    for (const char* locale : {"en", "ja", "zh"}) {
        SCOPED_TRACE(locale);
        testing::ProgramText text;
        testing::PanelDevice device({.width = 900, .height = 600, .measurer = &text.drawer});
        const std::string language = locale;
        device.state().controller.translate = [language](std::string_view key) {
            return std::string(shell::I18n::translate(language, key).value_or(key));
        };
        device.open_layer(resolution_selector_layer({.current = {10000, 10000}, .maximum = {16384, 16384}}));
        device.tap("Custom");
        ASSERT_TRUE(device.has("custom")) << device.dump();
        const std::vector<std::string> faults = testing::window_faults(device, text.drawer);
        EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
    }
}

// A command has one name across the program: the toolbar's history buttons
// say what the keymap page calls the same commands, in every language.
TEST(WindowLayout, TheHistoryButtonsNameTheirCommandsAsTheKeymapPageDoes) {
    const std::pair<PanelText, const char*> commands[] = {{texts::kUndo, "keymap_entry.document_undo"},
                                                          {texts::kRedo, "keymap_entry.document_redo"}};
    for (const char* locale : {"en", "ja", "zh"}) {
        for (const auto& [button, keymap_key] : commands) {
            SCOPED_TRACE(fmt::format("{} {}", locale, button.english));
            const std::optional<std::string_view> shown = shell::I18n::translate(locale, button.key);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown, shell::I18n::translate(locale, keymap_key));
            // The history list's empty text names both commands too.
            const std::optional<std::string_view> empty_history =
                shell::I18n::translate(locale, "document.history.empty");
            ASSERT_TRUE(empty_history);
            EXPECT_NE(empty_history->find(*shown), std::string_view::npos) << *empty_history;
        }
    }
}

// WCAG's contrast ratio of two opaque colours (0xAARRGGBB).
double contrast(toolkit::Color a, toolkit::Color b) {
    const auto luminance = [](toolkit::Color c) {
        const auto linear = [](std::uint32_t channel) {
            const double v = channel / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear((c >> 16) & 0xFF) + 0.7152 * linear((c >> 8) & 0xFF) + 0.0722 * linear(c & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each inspector's button shows its icon from the icon font (no text), and
// the open one's mark stands out from the bar in both themes (3:1, what
// user interface components ask for).
TEST(WindowLayout, TheInspectorBarShowsEachIconAndMarksTheOpenInspector) {
    const char* const icons[] = {"inspector::mesh", "inspector::viewport", "inspector::scene", "inspector::document"};
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testing::PanelDevice device({.dark = dark});
        const std::shared_ptr<toolkit::Theme> theme = device.refresh_theme();
        const toolkit::Color bar = theme->color({1, 0, {}}, toolkit::VisualState::Normal).fill | 0xFF000000u;
        for (std::uint8_t i = 0; i < kInspectorCount; ++i) {
            SCOPED_TRACE(icons[i]);
            device.state().document_side.panels.panel_choice = i;
            const toolkit::Element button = inspector_button(device.state(), theme.get(), i);
            ASSERT_EQ(button.children.size(), 1u);
            const auto* icon = dynamic_cast<const toolkit::widgets::Icon*>(button.children[0].widget.get());
            ASSERT_NE(icon, nullptr) << "the button shows an icon only";
            EXPECT_EQ(icon->name(), icons[i]);
            EXPECT_TRUE(toolkit::draw::icon_code_point(icon->name())) << "not in the icon table";
            ASSERT_EQ(button.hooks[0].size(), 1u);
            const auto* mark = dynamic_cast<const toolkit::widgets::StyleDecoration*>(button.hooks[0][0].get());
            ASSERT_NE(mark, nullptr);
            EXPECT_GE(mark->style().border_width, 2 * toolkit::kPixel);
            EXPECT_GE(contrast(mark->style().border | 0xFF000000u, bar), 3.0)
                << std::hex << mark->style().border << " on " << bar;

            device.state().document_side.panels.panel_choice = 255;
            EXPECT_TRUE(inspector_button(device.state(), theme.get(), i).hooks[0].empty());
        }
    }
}

// The check itself: a fault of each kind is found.
TEST(WindowLayout, TheCheckFindsEachKindOfFault) {
    testing::ProgramText text;
    testing::PanelDevice device({.width = 900, .height = 600, .measurer = &text.drawer});
    device.open_elements("Faulty", [](appstate::AppState&) {
        std::vector<toolkit::Element> out;
        // A button wider than the window, two buttons stacked in one frame
        // and a label fitted into a box narrower than its text.
        toolkit::Element column = toolkit::Element::container(toolkit::ContainerKind::Column);
        column.children.push_back(chrome::sized(toolkit::widgets::text_button("Far away", {}), 1000, 30));
        toolkit::Element stacked = chrome::frame(1, 0);
        stacked.children.push_back(toolkit::widgets::text_button("One", {}));
        stacked.children.push_back(toolkit::widgets::text_button("Two", {}));
        column.children.push_back(std::move(stacked));
        toolkit::Element narrow = chrome::sized(toolkit::Element::container(toolkit::ContainerKind::Row), 30, 20);
        auto fitted = std::make_unique<toolkit::widgets::Label>("A rather long label");
        fitted->fit_to_width(true);
        toolkit::Element fitted_label(std::move(fitted));
        fitted_label.expand[0] = true;
        narrow.children.push_back(std::move(fitted_label));
        column.children.push_back(std::move(narrow));
        out.push_back(std::move(column));
        return out;
    });
    const std::vector<std::string> faults = testing::window_faults(device, text.drawer);
    const auto found = [&](std::string_view needle) {
        return std::ranges::any_of(faults, [&](const std::string& f) { return f.find(needle) != std::string::npos; });
    };
    EXPECT_TRUE(found("outside the window: 'Far away'"));
    EXPECT_TRUE(found("'One' overlaps 'Two'"));
    EXPECT_TRUE(found("'A rather long label' is cut"));
}

}  // namespace
}  // namespace tv::panels::window_layout_test
