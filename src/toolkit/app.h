#pragma once

// The toolkit's application frame: the layer stack, the input state and the
// shared message queue, driven by the shell through update_frame() once a
// frame and handle_input() once per platform event. The application's own
// state stays behind AppHost, so the toolkit knows no document or window.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/effects.h"
#include "toolkit/input.h"
#include "toolkit/layer.h"
#include "toolkit/message_queue.h"
#include "toolkit/text_services.h"
#include "toolkit/theme.h"

namespace tv::toolkit {

// What the frame update and the input handler need of the application.
class AppHost {
public:
    virtual ~AppHost() = default;
    virtual GlobalState& global_state() = 0;
    // Polls the application's services; true when something changed.
    virtual bool update(double /*dt*/, InputState&) { return false; }
    // Appends messages of the application's own, under the queue's lock.
    virtual void collect_messages(std::vector<MessagePtr>&) {}
    // Handles an application message; true when every layer must rebuild.
    virtual bool handle_message(MessagePtr message) = 0;
    // Turns an event no widget consumed into commands (key and mouse
    // bindings), appended to the queue's list under its lock.
    virtual void dispatch_bindings(const PlatformEvent&, std::vector<MessagePtr>& /*queue*/) {}
    // Refreshes and returns the theme in force.
    virtual std::shared_ptr<Theme> refresh_theme() = 0;
    virtual void set_cursor(std::uint8_t /*kind*/) {}
    virtual void request_redraw() {}
    virtual void run_platform_requests(std::vector<PlatformRequest>&) {}
    virtual void drop_layer(std::unique_ptr<Layer>) {}
    virtual const TextMeasurer* text_measurer() const { return nullptr; }
    // Clipboard and text input of the platform; null where there is none.
    virtual TextServices* text_services() { return nullptr; }
};

class App;

class EventContext {
public:
    EventContext(App& app, ElementAddress address, const PointerTrack* track = nullptr)
        : app_(app), address_(address), track_(track) {}

    GlobalState& state();
    // Queues messages, addressed messages and follow-ups; a close of the
    // widget's own layer becomes a close of `address().layer_key`.
    void apply_effects(Effects effects);
    const ElementAddress& address() const { return address_; }
    void set_cursor(std::uint8_t kind);
    // The handling element's layer flags (null when the layer is gone).
    LayerFlags* layer_flags();
    InputState& input();
    const PointerTrack* track() const { return track_; }
    TextServices* text_services();
    const TextMeasurer* text_measurer() const;
    const Theme* theme() const;

private:
    // The handling element's box in the window; none when it is gone.
    std::optional<Anchor> source_box();

    App& app_;
    ElementAddress address_;
    const PointerTrack* track_;
};

class App {
public:
    explicit App(AppHost& host);

    // Opens a layer at start-up (above the existing ones); returns its key.
    std::uint64_t open_layer(const LayerDesc& desc);
    void set_window_size(std::optional<Size> size);
    void set_display_scale(float scale);

    void update_frame(double now);
    void handle_input(const PlatformEvent& event, double now);

    MessageQueue& queue() { return *queue_; }
    std::shared_ptr<MessageQueue> shared_queue() { return queue_; }
    InputState& input() { return input_; }
    AppHost& host() { return host_; }
    std::vector<std::unique_ptr<Layer>>& layers() { return layers_; }
    Layer* find_layer(std::uint64_t key);
    // Whether a live layer holds a modal element. While one does, key and
    // button presses reach no binding (releases still do).
    bool has_open_modal() const;
    const std::shared_ptr<Theme>& theme() const { return theme_; }
    std::vector<FollowUp>& pending_follow_ups() { return follow_ups_; }
    float display_scale() const { return scale_; }

    // Delivery helpers, public for the input and dispatch code.
    bool set_focus(std::optional<ElementAddress> target);
    void dispatch_gestures(const std::vector<GestureEvent>& gestures);
    bool dispatch_pointer(const PointerInput& event, std::size_t slot);
    void build_overlay();

private:
    friend class EventContext;

    void fire_timed_gestures(double now);
    bool drain_messages();
    bool deliver_element_message(ElementMessage& message, std::vector<MessagePtr>& front);
    bool apply_follow_ups();
    bool refresh_theme();
    void update_layer(Layer& layer, double dt, bool& overlay_flag);
    void paint_layer(Layer& layer, bool rebuilt, bool laid_out);
    void remove_closed_layers(bool& changed, bool overlay_flag);
    void finish_frame(bool changed);

    void handle_pointer(const PointerInput& event, double now);
    void handle_wheel(const WheelInput& event);
    void handle_broadcast(const BroadcastInput& event);
    bool handle_key(const KeyInput& event);
    bool handle_button(const ButtonInput& event);
    void handle_text(const TextInput& event);
    void route_press(const PointerInput& event, std::size_t slot, bool& overlay_dirty);
    void route_hover(const PointerInput& event, bool& overlay_dirty);
    void pass_to_bindings(const PlatformEvent& event);
    // Whether a modal element in a layer above the element's keeps key and
    // text input from it.
    bool masked_by_modal(const ElementAddress& address) const;

    AppHost& host_;
    std::optional<Size> window_;
    float scale_ = 1.0f;
    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<FollowUp> follow_ups_;
    std::shared_ptr<MessageQueue> queue_ = std::make_shared<MessageQueue>();
    std::shared_ptr<Theme> theme_;
    std::optional<bool> dark_;
    bool relayout_all_ = false;
    std::optional<double> previous_frame_;
    std::optional<double> previous_update_;
    InputState input_;
    std::uint64_t next_layer_key_ = 1;
    Painter overlay_painter_;
};

}  // namespace tv::toolkit
