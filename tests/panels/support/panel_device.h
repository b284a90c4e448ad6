#pragma once

// A headless device for panel tests: one application state (as the program
// makes it at start-up, settings in memory), the toolkit's App with the
// layers under test, a window of a chosen size, and a clock that only moves
// when the test moves it. Input is aimed at elements by their text ids;
// the element tree of every layer and every message posted can be read
// back. The state's tool-button presses are timed by the device's clock.
// Text is measured by a fixed-advance measurer (8 px a character,
// 16 px a line) unless the test gives a real one.
//
//   PanelDevice device;                       // 1280 x 800, dark theme
//   device.open("Main Layout", make_root());  // or open_layer(desc)
//   device.tap("undo_button");
//   EXPECT_EQ(device.posted<appstate::HistoryMessage>().size(), 1u);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "appstate/app_state.h"
#include "base/product.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widgets/harness.h"

namespace tv::panels::testing {

// One element as the device reads it back.
struct ElementInfo {
    std::uint64_t id = 0;   // 0 when the element has none
    std::string kind;       // the widget's class name without namespaces
    std::string text;       // a label's or paragraph's text, else empty
    toolkit::Rect rect;     // window coordinates, 1/256 px
    bool disabled = false;  // itself or through a parent
    std::size_t decorations = 0;  // painting hooks (highlights, marks)
    std::size_t layer = 0;  // index in the layer stack
    std::size_t depth = 0;  // 0 for a layer's root

    // The rectangle in whole pixels: x, y, w, h.
    int x() const { return rect.x / toolkit::kPixel; }
    int y() const { return rect.y / toolkit::kPixel; }
    int w() const { return rect.w / toolkit::kPixel; }
    int h() const { return rect.h / toolkit::kPixel; }
};

struct DeviceOptions {
    int width = 1280;  // logical pixels
    int height = 800;
    bool dark = true;
    // Messages the application state does not handle go through this
    // (e.g. actions::handle_document_side_message); empty records them only.
    std::function<bool(appstate::AppState&, toolkit::MessagePtr&)> route;
    // A real text measurer for rendering tests; null uses the fixed one.
    const toolkit::TextMeasurer* measurer = nullptr;
    // Makes the state; empty: AppState::create with no configuration folder.
    std::function<std::unique_ptr<appstate::AppState>()> make_state;
    // Device pixels per logical pixel: a 3840 x 2160 screen at 200 % is a
    // 1920 x 1080 window at 2.
    float display_scale = 1.0f;
};

class PanelDevice final : public toolkit::AppHost {
public:
    explicit PanelDevice(DeviceOptions options = {});
    ~PanelDevice() override;
    PanelDevice(const PanelDevice&) = delete;
    PanelDevice& operator=(const PanelDevice&) = delete;

    appstate::AppState& state() { return *state_; }
    toolkit::App& app() { return app_; }
    // The device's clock in seconds; it counts whole microseconds, so that
    // durations between its instants are exact.
    double now() const { return static_cast<double>(now_us_) * 1e-6; }

    // Opens a layer above the others and runs one frame; returns its key.
    std::uint64_t open_layer(const toolkit::LayerDesc& desc);
    std::uint64_t open(std::string name, std::unique_ptr<toolkit::Widget> root);
    // A layer whose root's children are built from the state each rebuild.
    std::uint64_t open_elements(std::string name,
                                std::function<std::vector<toolkit::Element>(appstate::AppState&)> build);

    void resize(int width, int height);
    // The window's size in logical pixels.
    int width() const { return options_.width; }
    int height() const { return options_.height; }
    void set_dark(bool dark);
    // Marks every layer for a rebuild (after the test changed the state).
    void rebuild();

    // One frame 1/60 s after the previous one.
    void frame();
    // Frames until `seconds` have passed.
    void wait(double seconds);

    // ---- Input aimed at elements (the first element with the id, top
    // layer first; a test fails when there is none) ----------------------------

    // A press and a release at the element's centre, 50 ms apart, then a frame.
    void tap(std::string_view id);
    // A press at the centre held for `seconds` (frames run meanwhile), then
    // a release and a frame.
    void hold(std::string_view id, double seconds);
    void press(std::string_view id);
    void release(std::string_view id);
    // A press at the centre, `steps` moves to centre + (dx, dy), a release.
    void drag(std::string_view id, float dx, float dy, int steps = 4);
    // Pointer input at a window position (logical px).
    void pointer(toolkit::PointerPhase phase, float x, float y);
    // A key press and release (with modifiers), then a frame.
    void key(std::uint32_t code, bool shift = false, bool command = false, bool alt = false);

    // ---- Reading back ------------------------------------------------------

    // Every element of every layer, pre-order, bottom layer first.
    std::vector<ElementInfo> elements() const;
    std::optional<ElementInfo> find(std::string_view id) const;
    // The first element with the id; fails the test when there is none.
    ElementInfo get(std::string_view id) const;
    bool has(std::string_view id) const { return find(id).has_value(); }
    // The elements with the id's subtree, pre-order (the element first).
    std::vector<ElementInfo> subtree(std::string_view id) const;
    // The texts under the element, in order, joined by "|".
    std::string texts(std::string_view id) const;
    // An indented listing of every layer's tree: "kind #id 'text' x,y wxh".
    std::string dump() const;

    // Every message that reached the frame's handling since the last clear,
    // as copies.
    const std::vector<toolkit::MessagePtr>& posted() const { return posted_; }
    template <class M>
    std::vector<const M*> posted_of() const {
        std::vector<const M*> out;
        for (const auto& m : posted_) {
            if (const auto* typed = dynamic_cast<const M*>(m.get())) out.push_back(typed);
        }
        return out;
    }
    void clear_posted() { posted_.clear(); }

    // ---- toolkit::AppHost --------------------------------------------------
    toolkit::GlobalState& global_state() override { return *state_; }
    bool update(double dt, toolkit::InputState&) override;
    bool handle_message(toolkit::MessagePtr message) override;
    void dispatch_bindings(const toolkit::PlatformEvent& event, std::vector<toolkit::MessagePtr>& queue) override;
    std::shared_ptr<toolkit::Theme> refresh_theme() override;
    const toolkit::TextMeasurer* text_measurer() const override;
    toolkit::TextServices* text_services() override { return &services_; }

private:
    toolkit::Point centre_of(std::string_view id) const;

    DeviceOptions options_;
    std::unique_ptr<appstate::AppState> state_;
    toolkit::widgets::testing::FakeMeasurer fixed_measurer_;
    toolkit::widgets::testing::FakeTextServices services_;
    std::vector<toolkit::MessagePtr> posted_;
    bool dark_ = true;
    std::int64_t now_us_ = 1'000'000;
    toolkit::App app_;
};

// The class name of a widget type without its namespaces ("Label").
std::string widget_kind(const std::type_info& type);

// The process-wide product record that panel tests show, set on first use
// with a fixed build date, so that pictures stay the same from build to
// build. Every test that needs the record takes it from here: one process
// may run many tests, in any order, and the record can be set only once.
const base::Product& test_product();

}  // namespace tv::panels::testing
