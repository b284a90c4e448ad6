// The main window as a user sees it: the toolbar and main layout layers
// laid out with the program's own text measurer at the window sizes the
// program supports, for each stage, each inspector (or none), both hands,
// the three languages and one viewport or two side by side. In every one
// of them no control lies outside the window, no two controls overlap, no
// label is cut short by its box or spills out of its control, and every
// button of the toolbar is in sight. What opens over the window (the
// modals, the popovers, the statistics list, a notification card) is held
// to the same at every size, scale, hand and language.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/app_hooks.h"
#include "base/notifications.h"
#include "formatio/export/document_fixtures.h"
#include "panels/control/internal/option_layout.h"
#include "panels/editors/resolution_selector.h"
#include "panels/editors/text_input_modal.h"
#include "panels/import_modal.h"
#include "panels/main_window/chrome.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/panel_texts.h"
#include "panels/settings/settings_modal.h"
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
    float scale = 1.0f;  // device pixels per logical pixel
};

std::string case_name(const WindowCase& c) {
    const char* inspector = c.inspector < kInspectorCount ? inspector_id(c.inspector) : "no inspector";
    const std::string scale = c.scale == 1.0f ? std::string() : fmt::format(" at scale {}", c.scale);
    return fmt::format("{}x{}{} {} {} {}-handed {} {}{}", c.width, c.height, scale, c.dark ? "dark" : "light", c.locale,
                       c.left_handed ? "left" : "right", c.stage_tab, inspector, c.split ? " split" : "");
}

// Every stage with every inspector and none, both hands, three languages,
// one viewport and two, both themes, from the smallest window the program
// supports to a 4K one, and a 4K screen at 200 % (1920 x 1080 logical
// pixels whose text is set at twice the pixels).
std::vector<WindowCase> window_cases() {
    std::vector<WindowCase> out;
    struct Size {
        int width, height;
        float scale;
    };
    const Size sizes[] = {{900, 600, 1},   {1280, 720, 1},  {1366, 768, 1},
                          {1920, 1080, 1}, {3840, 2160, 1}, {1920, 1080, 2}};
    for (const auto& [w, h, scale] : sizes) {
        for (const char* locale : {"en", "ja", "zh"}) {
            for (bool left : {false, true}) {
                for (const char* stage : {"Retopo", "Unwrap", "Bake"}) {
                    for (std::uint8_t inspector = 0; inspector <= kInspectorCount; ++inspector) {
                        for (bool split : {false, true}) {
                            for (bool dark : {true, false})
                                out.push_back({w, h, locale, left, stage, inspector, split, dark, scale});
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
        : text(c.scale),
          device({.width = c.width,
                  .height = c.height,
                  .dark = c.dark,
                  .route =
                      [this](appstate::AppState& state, toolkit::MessagePtr& message) {
                          return actions::handle_document_side_message(state, *message, &task_context);
                      },
                  .measurer = &text.drawer,
                  .display_scale = c.scale}) {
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

// ---- Every tool's options ------------------------------------------------

// One window of the size for each stage (the pack stage among them), hand,
// language, inspector (or none), one viewport or two, and an empty scene or
// one with an active object (which more tools show options for, and which
// changes the stage's notice), in which every tool of the stage is chosen
// in turn.
struct ToolWindowCase {
    WindowCase window;
    document::Stage stage;
    bool with_object;
};

const char* stage_tab_of(document::Stage stage) {
    switch (stage) {
        case document::Stage::Retopology: return "Retopo";
        case document::Stage::Unwrap:
        case document::Stage::Pack: return "Unwrap";
        case document::Stage::Bake: return "Bake";
    }
    return "";
}

std::vector<ToolWindowCase> tool_window_cases(int w, int h) {
    std::vector<ToolWindowCase> out;
    const document::Stage stages[] = {document::Stage::Retopology, document::Stage::Unwrap, document::Stage::Pack,
                                      document::Stage::Bake};
    for (const char* locale : {"en", "ja", "zh"}) {
        for (const bool left : {false, true}) {
            for (const document::Stage stage : stages) {
                for (std::uint8_t inspector = 0; inspector <= kInspectorCount; ++inspector) {
                    for (const bool split : {false, true}) {
                        for (const bool with_object : {false, true})
                            out.push_back(
                                {{w, h, locale, left, stage_tab_of(stage), inspector, split}, stage, with_object});
                    }
                }
            }
        }
    }
    return out;
}

// Every kind the stage names, those without a toolbar button among them.
std::vector<std::uint8_t> stage_tools(document::Stage stage) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t tool = 0; tools::tool_name(stage, tool); ++tool) out.push_back(tool);
    return out;
}

// The Unwrap tab shows the unwrap stage in one viewport and the pack stage
// in the other: the stage's tools are those of the active viewport.
void activate_stage(Window& window, document::Stage stage) {
    appstate::AppState& state = window.device.state();
    for (std::size_t i = 0; i < state.viewports.size(); ++i) {
        if (state.viewports[i].stage == document::stage_byte(stage)) state.active_viewport = i;
    }
    window.device.rebuild();
    window.device.frame();
}

void add_active_object(Window& window) {
    document::Model& model = window.device.state().model;
    model.objects.push_back(formatio::test::object("Quad"));
    model.active_object = model.objects.size() - 1;
}

void choose_tool(Window& window, document::Stage stage, std::uint8_t tool) {
    window.device.state().tool_selection.chosen[document::stage_index(stage)] = tool;
    window.device.rebuild();
    window.device.frame();
}

// The window's panels, each as one box: the stage tabs, the inspector bar,
// the open inspector, the tool palette, the navigation help, the stage's
// notice and the tool options panel (all of its frames together). A panel
// not shown is left out.
struct Region {
    std::string name;
    toolkit::Rect box;
};

constexpr const char* kFixedRegions[] = {"stagesel", "inspectorbar", "insp_panel", "toolbar"};

toolkit::Rect bounds(const toolkit::Rect& a, const toolkit::Rect& b) {
    const toolkit::Length x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const toolkit::Length x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<Region> window_regions(const testing::PanelDevice& device) {
    std::vector<Region> out;
    for (const char* id : kFixedRegions) {
        if (const std::optional<testing::ElementInfo> e = device.find(id)) out.push_back({id, e->rect});
    }
    for (const char* id : {"navigation_help", "warnings_container"}) {
        const std::optional<testing::ElementInfo> e = device.find(id);
        if (e && e->rect.w > 0 && e->rect.h > 0) out.push_back({id, e->rect});
    }
    std::optional<toolkit::Rect> options;
    for (const testing::ElementInfo& e : device.elements()) {
        if (e.id != toolkit::element_id(control::kPanelId) || e.rect.w <= 0 || e.rect.h <= 0) continue;
        options = options ? bounds(*options, e.rect) : e.rect;
    }
    if (options) out.push_back({"tool options", *options});
    return out;
}

std::string describe(const toolkit::Rect& r) {
    return fmt::format("{},{} {}x{}", r.x / toolkit::kPixel, r.y / toolkit::kPixel, r.w / toolkit::kPixel,
                       r.h / toolkit::kPixel);
}

// A region partly outside the window, two regions over one another (half
// a pixel of rounding allowed), and a fixed region that is not where the
// stage's default tool has it.
std::vector<std::string> region_faults(const testing::PanelDevice& device, const std::vector<Region>& reference) {
    constexpr toolkit::Length kSlack = toolkit::kPixel / 2;
    const toolkit::Length w = device.width() * toolkit::kPixel, h = device.height() * toolkit::kPixel;
    const std::vector<Region> regions = window_regions(device);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const toolkit::Rect& a = regions[i].box;
        if (a.x < -kSlack || a.y < -kSlack || a.x + a.w > w + kSlack || a.y + a.h > h + kSlack)
            out.push_back(fmt::format("the {} lies outside the window at {}", regions[i].name, describe(a)));
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            const toolkit::Rect& b = regions[j].box;
            const bool apart = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) <= kSlack ||
                               std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) <= kSlack;
            if (!apart) {
                out.push_back(fmt::format("the {} ({}) overlaps the {} ({})", regions[i].name, describe(a),
                                          regions[j].name, describe(b)));
            }
        }
    }
    for (const Region& fixed : reference) {
        const auto now = std::ranges::find(regions, fixed.name, &Region::name);
        if (now == regions.end() || std::ranges::find(kFixedRegions, fixed.name) == std::end(kFixedRegions)) continue;
        if (now->box != fixed.box)
            out.push_back(
                fmt::format("the {} moved from {} to {}", fixed.name, describe(fixed.box), describe(now->box)));
    }
    return out;
}

// Whatever tool is chosen, the options panel finds its room between the
// palette and the inspector (or the window's edge): every panel stays in
// the window, on none other, and the stage tabs, the inspector bar, the
// inspector and the palette stay where they are with the stage's first
// tool. A wide window split in two keeps the second viewport clear.
void expect_every_tools_options_fit(int width, int height) {
    const std::vector<ToolWindowCase> cases = tool_window_cases(width, height);
    std::size_t failing = 0, with_options = 0;
    std::string report;
    for (const ToolWindowCase& c : cases) {
        Window window(c.window);
        if (c.with_object) add_active_object(window);
        activate_stage(window, c.stage);
        ASSERT_EQ(chrome::active_stage(window.device.state()), c.stage) << case_name(c.window);
        const std::vector<Region> reference = window_regions(window.device);
        for (const std::uint8_t tool : stage_tools(c.stage)) {
            choose_tool(window, c.stage, tool);
            if (window.device.has(control::kPanelId)) ++with_options;
            std::vector<std::string> faults = region_faults(window.device, reference);
            for (std::string& f : testing::window_faults(window.device, window.text.drawer))
                faults.push_back(std::move(f));
            if (second_viewport_kept_clear(c.window)) {
                for (std::string& f : second_viewport_faults(window)) faults.push_back(std::move(f));
            }
            if (faults.empty()) continue;
            ++failing;
            if (report.size() < 12000) {
                report += fmt::format("{}{} {}:\n", case_name(c.window), c.with_object ? " with an object" : "",
                                      tools::tool_name(c.stage, tool)->name);
                for (const std::string& fault : faults) report += "  " + fault + "\n";
            }
        }
    }
    EXPECT_EQ(failing, 0u) << report;
    // Most tools show options, in an empty scene too: the check looked at
    // them.
    EXPECT_GT(with_options, cases.size() * 4);
}

TEST(WindowLayout, EveryToolsOptionsFitInTheSmallestWindow) { expect_every_tools_options_fit(900, 600); }

TEST(WindowLayout, EveryToolsOptionsFitInAFullHdWindow) { expect_every_tools_options_fit(1920, 1080); }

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

// A failure that says much, in the smallest window, beside the toolbar with
// and without an inspector open: its card stays in the window and its
// texts wrap within the card instead of running off as one line across
// the window.
TEST(WindowLayout, AFailureCardWrapsItsTextsWithinTheCardInTheSmallestWindow) {
    for (const char* locale : {"en", "ja"}) {
        for (std::uint8_t inspector : {std::uint8_t{0}, kInspectorCount}) {
            const WindowCase c{900, 600, locale, false, "Retopo", inspector};
            SCOPED_TRACE(case_name(c));
            Window window(c);
            testing::PanelDevice& device = window.device;
            base::Notification failure;
            failure.text = translated(device.state(), {"settings.notifications.store_failed",
                                                       "Could not save the settings: %{reason}"});
            failure.text.replace(failure.text.find("%{reason}"), 9,
                                 "/home/artist/.config/tavrilo/settings.toml: No space left on device");
            failure.detail = "errno 28 while writing 2113 bytes after 4096 were written";
            failure.kind = base::NotificationKind::Failure;
            const std::string id = std::to_string(base::notification_id(failure.text, std::nullopt, failure.kind));
            device.state().notifications.add(std::move(failure));
            device.wait(1.5);
            ASSERT_TRUE(device.has(id));
            const testing::ElementInfo card = device.get(id);
            const toolkit::Rect screen{0, 0, 900 * toolkit::kPixel, 600 * toolkit::kPixel};
            const auto within = [](const toolkit::Rect& inner, const toolkit::Rect& outer) {
                return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
                       inner.y + inner.h <= outer.y + outer.h;
            };
            EXPECT_TRUE(within(card.rect, screen)) << card.x() << "," << card.y() << " " << card.w();
            // As wide as the notice column it sits in, the stage's card below it.
            const testing::ElementInfo column = device.get("warnings_container");
            EXPECT_GE(card.x(), column.x());
            EXPECT_LE(card.x() + card.w(), column.x() + column.w()) << "the card is " << card.w() << " px wide";
            std::size_t texts = 0;
            for (const testing::ElementInfo& e : device.subtree(id)) {
                if (e.text.empty()) continue;
                ++texts;
                EXPECT_EQ(e.kind, "Paragraph") << e.text;
                EXPECT_TRUE(within(e.rect, card.rect)) << "'" << e.text << "' at " << e.x() << "+" << e.w()
                                                       << " in the card at " << card.x() << "+" << card.w();
                // Wrapped: more than one line high.
                EXPECT_GT(e.h(), 30) << e.text;
            }
            EXPECT_EQ(texts, 2u);
            // Nothing cut short or spilling out of its box.
            const std::vector<std::string> faults = testing::window_faults(device, window.text.drawer);
            EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
        }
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
// ---- What opens over the window -----------------------------------------

// One thing that opens over the main window. A modal or a popover layer
// is checked on its own layers, since it covers the window beneath on
// purpose; notification cards share the window with its panels and are
// checked with them.
struct Overlay {
    std::string name;
    bool has_own_layer;
    std::function<void(testing::PanelDevice&)> open;
    // Controls of the window beneath that the overlay's layers must leave
    // uncovered (a list that opens beside the control that opens it).
    std::vector<std::string> keep_clear = {};
};

bool overlap(const toolkit::Rect& a, const toolkit::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Each of `keep_clear` that a box of the layers from `first_layer` on
// covers, even by one pixel.
std::vector<std::string> covered_controls(const testing::PanelDevice& device, std::size_t first_layer,
                                          const std::vector<std::string>& keep_clear) {
    std::vector<std::string> out;
    const std::vector<testing::ElementInfo> elements = device.elements();
    for (const std::string& id : keep_clear) {
        const std::optional<testing::ElementInfo> control = device.find(id);
        if (!control || control->rect.w <= 0 || control->rect.h <= 0) continue;
        for (const testing::ElementInfo& e : elements) {
            if (e.layer < first_layer || e.depth != 1 || !overlap(e.rect, control->rect)) continue;
            out.push_back(fmt::format("covers the {} at {},{} {}x{} with its box at {},{} {}x{}", id, control->x(),
                                      control->y(), control->w(), control->h(), e.x(), e.y(), e.w(), e.h()));
            break;
        }
    }
    return out;
}

std::vector<Overlay> overlays() {
    std::vector<Overlay> out;
    for (std::uint64_t page = 0; page < 6; ++page) {
        out.push_back({fmt::format("the settings modal's page {}", page), true, [page](testing::PanelDevice& d) {
                           d.open_layer(settings_modal_layer(d.state().settings.shared_settings(), page));
                       }});
    }
    out.push_back({"the import modal", true, [](testing::PanelDevice& d) {
                       formatio::MeshArrays quad;
                       quad.name = "quad";
                       quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
                       quad.indices = {0, 1, 2, 3};
                       quad.face_sizes = {4};
                       {
                           auto queue = d.state().pending_imports->write();
                           ASSERT_TRUE(queue.has_value());
                           (**queue).push_back(formatio::PendingImport{"scanned head with a long name.glb",
                                                                       {quad, quad},
                                                                       formatio::ImportOptions::defaults()});
                       }
                       d.open_layer(import_modal_layer());
                   }});
    out.push_back({"the rename modal", true, [](testing::PanelDevice& d) {
                       const NameCallback confirm =
                           std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
                               [](const std::string&) { return toolkit::MessagePtr{}; });
                       d.open_layer(text_input_modal_layer("Object Name", "Retopology of the head", confirm));
                   }});
    out.push_back({"the navigation help", true, [](testing::PanelDevice& d) { d.tap("navigation_help"); }});
    out.push_back({"the statistics list",
                   true,
                   [](testing::PanelDevice& d) { d.tap("stats_panel"); },
                   {"stats_panel", "frame_scene", "frame_object", "stagesel", "inspectorbar", "toolbar"}});
    out.push_back({"a notification card", false, [](testing::PanelDevice& d) {
                       d.state().notifications.add({.text = "The bake was cancelled before its first tile finished.",
                                                    .kind = base::NotificationKind::Warning});
                       // The list looks for new notifications about once a second.
                       d.wait(1.5);
                   }});
    return out;
}

// Every modal, popover, the statistics list and a notification card, at
// each size, scale, hand and language of the main window's check.
TEST(WindowLayout, NothingThatOpensOverTheWindowLeavesItCoversAControlOrCutsText) {
    std::size_t failing_cases = 0;
    std::string report;
    for (const WindowCase& c : window_cases()) {
        if (std::string_view(c.stage_tab) != "Retopo" || c.inspector < kInspectorCount || c.split || !c.dark) continue;
        for (const Overlay& overlay : overlays()) {
            Window window(c);
            testing::PanelDevice& device = window.device;
            const std::size_t below = device.app().layers().size();
            overlay.open(device);
            device.rebuild();
            device.frame();
            std::vector<std::string> faults =
                testing::window_faults(device, window.text.drawer, overlay.has_own_layer ? below : 0);
            if (overlay.has_own_layer && device.app().layers().size() == below) faults.emplace_back("nothing opened");
            for (std::string& fault : covered_controls(device, below, overlay.keep_clear))
                faults.push_back(std::move(fault));
            if (faults.empty()) continue;
            ++failing_cases;
            if (report.size() < 12000) {
                report += overlay.name + " in " + case_name(c) + ":\n";
                for (const std::string& fault : faults) report += "  " + fault + "\n";
            }
        }
    }
    EXPECT_EQ(failing_cases, 0u) << report;
}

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
