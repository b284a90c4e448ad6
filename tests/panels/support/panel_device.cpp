/*
 * Drives toolkit layers without a real window or clock and reads back the resulting element tree.
 * PanelDevice is the App's host: it supplies state, theme and text measuring, and the App returns
 * messages to it through handle_message. Input aimed at an id goes through get() and centre_of()
 * to pointer(), which passes it on with the device's time. That time, now_us_, moves only in
 * frame(), wait() and tap(). Rectangles are those of the latest layout, so a change to the state
 * needs a rebuild before elements are aimed at.
 */
#include "panels/support/panel_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <fmt/format.h>

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/text_block.h"

namespace tv::panels::testing {
namespace {

using toolkit::Element;
using toolkit::PointerPhase;

// One sixtieth of a second, rounded to whole microseconds.
constexpr std::int64_t kFrameUs = 16'667;

// Rounds to the nearest microsecond, so 0.05 s is 50,000 even if the product falls a hair short.
std::int64_t microseconds(double seconds) { return std::llround(seconds * 1e6); }

// Other widgets give an empty string, which texts() and dump() skip.
std::string text_of(const toolkit::Widget& widget) {
    if (const auto* label = dynamic_cast<const toolkit::widgets::Label*>(&widget)) return label->text();
    if (const auto* paragraph = dynamic_cast<const toolkit::widgets::Paragraph*>(&widget)) return paragraph->text();
    return {};
}

// The disabled flag is passed in because it depends on the parents, which the element alone does
// not show.
ElementInfo describe(const Element& e, std::size_t layer, std::size_t depth, bool disabled) {
    return {.id = e.id,
            .kind = e.widget ? widget_kind(typeid(*e.widget)) : std::string("(none)"),
            .text = e.widget ? text_of(*e.widget) : std::string(),
            .rect = e.rect(),
            .disabled = disabled,
            .decorations = e.hooks[0].size(),
            .layer = layer,
            .depth = depth};
}

// Lists a parent before its children, one level deeper each time; subtree() relies on this order.
void collect(const Element& e, std::size_t layer, std::size_t depth, bool parent_disabled,
             std::vector<ElementInfo>& out) {
    const bool disabled = parent_disabled || e.is_disabled();
    out.push_back(describe(e, layer, depth, disabled));
    for (const Element& child : e.children) collect(child, layer, depth + 1, disabled, out);
}

// The first element with the id in pre-order, described as collect() does.
std::optional<ElementInfo> find_in(const Element& e, std::uint64_t key, std::size_t layer, std::size_t depth,
                                   bool parent_disabled) {
    const bool disabled = parent_disabled || e.is_disabled();
    if (e.id == key) return describe(e, layer, depth, disabled);
    for (const Element& child : e.children) {
        if (auto found = find_in(child, key, layer, depth + 1, disabled)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::string widget_kind(const std::type_info& type) {
    int status = 0;
    // The returned buffer is allocated with malloc and belongs to the caller. On failure the
    // mangled name is used instead.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Keeps what follows the last "::", so "toolkit::widgets::Label" becomes "Label".
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// Later initialisers read options_, since the parameter has been moved from. app_ is declared
// last, so the state and measurers exist before it receives *this, and it is destroyed before
// them.
PanelDevice::PanelDevice(DeviceOptions options)
    : options_(std::move(options)),
      state_(options_.make_state ? options_.make_state() : appstate::AppState::create({})),
      dark_(options_.dark),
      app_(*this) {
    state_->apply_theme_colors();
    // Tool-button presses are timed by the device's clock, as the frames are.
    state_->tool_selection.now = [this] {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(now_us_));
    };
    // The App takes sizes in 1/256 px, while the options hold logical pixels.
    app_.set_window_size(toolkit::Size{options_.width * toolkit::kPixel, options_.height * toolkit::kPixel});
    app_.set_display_scale(options_.display_scale);
}

PanelDevice::~PanelDevice() = default;

std::uint64_t PanelDevice::open_layer(const toolkit::LayerDesc& desc) {
    const std::uint64_t key = app_.open_layer(desc);
    // Builds the new layer's tree, so that its ids can be found as soon as this returns.
    frame();
    return key;
}

std::uint64_t PanelDevice::open(std::string name, std::unique_ptr<toolkit::Widget> root) {
    toolkit::LayerDesc desc;
    desc.name = std::move(name);
    desc.root = std::move(root);
    return open_layer(desc);
}

std::uint64_t PanelDevice::open_elements(std::string name,
                                         std::function<std::vector<Element>(appstate::AppState&)> build) {
    // The lambda owns the build function and passes the live state to it at each call.
    return open_layer(toolkit::testing::layer_of([this, build = std::move(build)] { return build(*state_); },
                                                 std::move(name)));
}

void PanelDevice::resize(int width, int height) {
    options_.width = width;
    options_.height = height;
    app_.set_window_size(toolkit::Size{width * toolkit::kPixel, height * toolkit::kPixel});
    frame();
}

void PanelDevice::set_dark(bool dark) {
    dark_ = dark;
    rebuild();
}

void PanelDevice::rebuild() {
    for (auto& layer : app_.layers()) {
        layer->flags.set_all();
        if (layer->root) layer->root->view_state = 0;  // the root's view runs again
    }
    frame();
}

void PanelDevice::frame() {
    // The clock moves first, so that each frame has a later time than the one before.
    now_us_ += kFrameUs;
    app_.update_frame(now());
}

// Runs whole frames, then a shorter one that ends exactly on time: 0.05 s is two frames (33,334
// µs) and a last one of 16,666 µs. Zero or less runs none.
void PanelDevice::wait(double seconds) {
    const std::int64_t end = now_us_ + microseconds(seconds);
    while (now_us_ + kFrameUs <= end) frame();
    if (now_us_ < end) {
        now_us_ = end;
        app_.update_frame(now());
    }
}

toolkit::Point PanelDevice::centre_of(std::string_view id) const {
    const ElementInfo e = get(id);
    return {e.rect.x + e.rect.w / 2, e.rect.y + e.rect.h / 2};
}

// Runs no frame; callers that need the effect in the tree must run one.
void PanelDevice::pointer(PointerPhase phase, float x, float y) {
    app_.handle_input(toolkit::PointerInput{.x = x, .y = y, .id = 0, .phase = phase}, now());
}

void PanelDevice::press(std::string_view id) {
    const toolkit::Point c = centre_of(id);
    // Divided as floats, so that a centre between two pixels keeps its fraction.
    pointer(PointerPhase::Down, static_cast<float>(c.x) / toolkit::kPixel, static_cast<float>(c.y) / toolkit::kPixel);
}

void PanelDevice::release(std::string_view id) {
    // The centre is looked up again, so the release follows an element that has moved since the
    // press, and the test fails if it has gone.
    const toolkit::Point c = centre_of(id);
    pointer(PointerPhase::Up, static_cast<float>(c.x) / toolkit::kPixel, static_cast<float>(c.y) / toolkit::kPixel);
    frame();
}

void PanelDevice::tap(std::string_view id) {
    press(id);
    // Moves the clock without a frame, so the release follows the press with no rebuild between
    // them.
    now_us_ += microseconds(0.05);
    release(id);
}

void PanelDevice::hold(std::string_view id, double seconds) {
    press(id);
    // Frames run while the pointer is down, so time-based reactions can happen before the release.
    wait(seconds);
    release(id);
}

void PanelDevice::drag(std::string_view id, float dx, float dy, int steps) {
    // Taken once, so the path stays fixed even if the element moves with the pointer.
    const toolkit::Point c = centre_of(id);
    const float x0 = static_cast<float>(c.x) / toolkit::kPixel;
    const float y0 = static_cast<float>(c.y) / toolkit::kPixel;
    pointer(PointerPhase::Down, x0, y0);
    for (int i = 1; i <= steps; ++i) {
        frame();
        // The part of the way covered: with dx = 40 and four steps the moves land at 10, 20, 30
        // and 40.
        const float f = static_cast<float>(i) / static_cast<float>(steps);
        pointer(PointerPhase::MovePressed, x0 + dx * f, y0 + dy * f);
    }
    // Lets the last move take effect before the release at the same point.
    frame();
    pointer(PointerPhase::Up, x0 + dx, y0 + dy);
    frame();
}

void PanelDevice::key(std::uint32_t code, bool shift, bool command, bool alt) {
    app_.handle_input(toolkit::KeyInput{.code = code, .released = false, .shift = shift, .command = command, .alt = alt},
                      now());
    app_.handle_input(toolkit::KeyInput{.code = code, .released = true, .shift = shift, .command = command, .alt = alt},
                      now());
    frame();
}

std::vector<ElementInfo> PanelDevice::elements() const {
    std::vector<ElementInfo> out;
    auto& layers = const_cast<toolkit::App&>(app_).layers();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i]->root) collect(*layers[i]->root, i, 0, false, out);
    }
    return out;
}

std::optional<ElementInfo> PanelDevice::find(std::string_view id) const {
    const std::uint64_t key = toolkit::element_id(id);
    // The top layer first: what lies above is what a tap reaches. Only the
    // element found is described (elements() describes every one, names
    // its widget's class and copies its text: most of a layout test's time
    // when it looks up a few ids per frame).
    auto& layers = const_cast<toolkit::App&>(app_).layers();
    // Tests before it decrements, so the unsigned index counts down to 0 without wrapping, and an
    // empty stack is skipped.
    for (std::size_t i = layers.size(); i-- > 0;) {
        if (!layers[i]->root) continue;
        if (auto found = find_in(*layers[i]->root, key, i, 0, false)) return found;
    }
    return std::nullopt;
}

ElementInfo PanelDevice::get(std::string_view id) const {
    std::optional<ElementInfo> e = find(id);
    if (!e) {
        // Records a failure but does not stop the test; the caller goes on with an empty
        // ElementInfo.
        ADD_FAILURE() << "no element '" << id << "' in\n" << dump();
        return {};
    }
    return *e;
}

std::vector<ElementInfo> PanelDevice::subtree(std::string_view id) const {
    const std::uint64_t key = toolkit::element_id(id);
    const std::vector<ElementInfo> all = elements();
    std::vector<ElementInfo> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].id != key) continue;
        out.push_back(all[i]);
        // In pre-order a subtree is the unbroken run of deeper elements after its root. With
        // depths 1, 2, 3, 2, 1 the first element's subtree is the first four.
        for (std::size_t j = i + 1; j < all.size() && all[j].layer == all[i].layer && all[j].depth > all[i].depth; ++j)
            out.push_back(all[j]);
        break;
    }
    return out;
}

std::string PanelDevice::texts(std::string_view id) const {
    std::string out;
    for (const ElementInfo& e : subtree(id)) {
        if (e.text.empty()) continue;
        if (!out.empty()) out += "|";
        out += e.text;
    }
    return out;
}

std::string PanelDevice::dump() const {
    std::string out;
    for (const ElementInfo& e : elements()) {
        // Pads an empty string to twice the depth, so depth 3 is indented by six spaces.
        out += fmt::format("{:{}}{}", "", e.depth * 2, e.kind);
        if (e.id) out += fmt::format(" #{:016x}", e.id);
        if (!e.text.empty()) out += fmt::format(" '{}'", e.text);
        out += fmt::format(" {},{} {}x{}{}\n", e.x(), e.y(), e.w(), e.h(), e.disabled ? " disabled" : "");
    }
    return out;
}

bool PanelDevice::update(double dt, toolkit::InputState&) {
    return state_->update(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(dt)));
}

bool PanelDevice::handle_message(toolkit::MessagePtr message) {
    if (!message) return false;
    // Copied before anything handles it, so messages that nobody handles are recorded too. The
    // state is offered the message first, and the route sees only what the state declines.
    posted_.push_back(message->clone());
    if (state_->handle_message(*message)) return true;
    return options_.route && options_.route(*state_, message);
}

void PanelDevice::dispatch_bindings(const toolkit::PlatformEvent& event, std::vector<toolkit::MessagePtr>& queue) {
    state_->dispatch_bindings(event, queue);
}

std::shared_ptr<toolkit::Theme> PanelDevice::refresh_theme() {
    toolkit::ThemeInputs inputs = state_->theme_inputs();
    // The device's own dark flag replaces the variant from the state, which is how set_dark()
    // takes effect.
    inputs.variant = dark_ ? toolkit::ThemeVariant::Dark : toolkit::ThemeVariant::Light;
    return toolkit::themed_accent_style(state_->theme, inputs);
}

const toolkit::TextMeasurer* PanelDevice::text_measurer() const {
    return options_.measurer ? options_.measurer : &fixed_measurer_;
}

const base::Product& test_product() {
    // A function-local static is initialised once, so later calls skip set_product and return the
    // same record.
    static const bool set = [] {
        base::Product product = base::tavrilo_product();
        product.build_date = "2026-12-18";
        base::set_product(product);
        return true;
    }();
    (void)set;
    return base::product();
}

}  // namespace tv::panels::testing
