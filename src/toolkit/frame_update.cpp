// The once-per-frame step: timed gestures, the application's poll, the
// message drain, follow-ups, the theme, then per layer the tree update,
// layout, ticks, placement, paint and animation, and last the clean-up.

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "base/assert.h"
#include "base/log.h"
#include "toolkit/app.h"
#include "toolkit/layout.h"

namespace tv::toolkit {

// Messages, follow-ups and the theme are handled before any layer is updated, so a layer opened by
// a message is already in the list when the layer loop runs. `changed` gathers every reason to
// redraw that does not belong to a single layer; finish_frame() adds the layers' own redraw flags.
void App::update_frame(double now) {
    if (!window_) return;
    // The first frame has no predecessor and gets 0, and a clock that steps back is clamped to 0,
    // so timers and animations never receive a negative step.
    const double dt = previous_frame_ ? std::max(now - *previous_frame_, 0.0) : 0.0;
    previous_frame_ = now;

    fire_timed_gestures(now);

    const double update_dt = previous_update_ ? std::max(now - *previous_update_, 0.0) : 0.0;
    previous_update_ = now;
    bool changed = host_.update(update_dt, input_);

    changed |= drain_messages();
    // The host's poll and the message handlers have run since the test at the top, and the steps
    // below dereference window_ unconditionally.
    if (!window_) base::panic("Missing window size");
    changed |= apply_follow_ups();
    changed |= refresh_theme();

    if (layers_.empty()) {
        build_overlay();
        finish_frame(changed);
        return;
    }
    bool overlay_flag = false;
    for (std::size_t i = 0; i < layers_.size(); ++i) update_layer(*layers_[i], dt, overlay_flag);
    remove_closed_layers(changed, overlay_flag);

    for (auto& layer : layers_) {
        const auto& shapes = layer->shapes.shapes();
        for (const DrawEvent& e : layer->shapes.events()) {
            // The event refers to its shape by index, so the index is checked against the current
            // shape list before use.
            if (e.callback && e.shape_index < shapes.size()) {
                e.callback->frame_update(host_.global_state(), shapes[e.shape_index], scale_);
            }
        }
    }
    // Searched from the back, so if several layers ask for focus in one frame, the one latest in
    // the list wins. This has to happen before finish_frame(), which clears the candidates.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if ((*it)->focus_candidate) {
            set_focus((*it)->focus_candidate);
            break;
        }
    }
    finish_frame(changed);
}

void App::finish_frame(bool changed) {
    relayout_all_ = false;
    bool redraw = changed;
    for (auto& layer : layers_) {
        // The flag is collected before the flags are reset; in the other order a layer's request
        // for a redraw would be lost.
        redraw |= layer->flags.redraw;
        layer->flags = {};
        layer->animate_next_change = false;
        layer->focus_candidate.reset();
    }
    if (redraw) host_.request_redraw();
}

// Raises the gestures that come from time passing rather than from pointer events, so it must run
// each frame. Events are gathered first and dispatched after the loop, which keeps handlers from
// running while the tracks are being iterated.
void App::fire_timed_gestures(double now) {
    const GestureTimings& g = input_.timings;
    std::vector<GestureEvent> events;
    for (auto& entry : input_.tracks) {
        if (!entry || !entry->pressing) continue;
        PointerTrack& t = *entry;
        const Vec2f at = t.last_known;
        auto emit = [&](GestureKind kind) { events.push_back({kind, 0, t.slot, input_.pressed_count(), at.x, at.y}); };
        // Fires once per press, measured from where and when the press began. With a duration of
        // 0.5 and a press at 10.0, the first frame at 10.5 or later fires it, provided the pointer
        // is then within the slop.
        if (!t.long_press_fired && now - t.press_time >= g.long_press_duration &&
            distance(at, t.press_position) <= g.long_press_slop) {
            t.long_press_fired = true;
            emit(GestureKind::LongPress);
        }
        // Still-hold is measured from a moving anchor instead of the press position. Leaving the
        // slop around the anchor restarts the clock there and re-arms the gesture, so one press
        // can fire it several times, once at each resting place.
        if (!t.hold_anchor) {
            t.hold_anchor = TrackSample{at, now, true};
        } else if (distance(at, t.hold_anchor->position) > g.long_press_slop) {
            t.hold_anchor = TrackSample{at, now, true};
            t.still_hold_fired = false;
        } else if (!t.still_hold_fired && now - t.hold_anchor->time >= g.long_press_duration) {
            t.still_hold_fired = true;
            emit(GestureKind::StillHold);
        }
    }
    if (!events.empty()) dispatch_gestures(events);
}

// Returns true only if the host asked for a full rebuild. Element messages mark their own layer
// and element instead, and the layer update then reports the redraw.
bool App::drain_messages() {
    // Waits for the queue's lock: it is held only while a message is
    // appended, and skipping the drain would hold user input back a frame
    // (or, with a failed holder, for good).
    std::vector<MessagePtr> taken =
        queue_->take_all([&](std::vector<MessagePtr>& list) { host_.collect_messages(list); });
    if (taken.empty()) return false;
    std::deque<MessagePtr> work(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    bool rebuild_all = false;
    std::vector<MessagePtr> front;
    while (!work.empty()) {
        MessagePtr message = std::move(work.front());
        work.pop_front();
        if (!message) continue;
        if (auto* em = dynamic_cast<ElementMessage*>(message.get())) {
            front.clear();
            deliver_element_message(*em, front);
            // Follow-on messages run before the ones already waiting.
            for (auto it = front.rbegin(); it != front.rend(); ++it) work.push_front(std::move(*it));
            continue;
        }
        rebuild_all |= host_.handle_message(std::move(message));
    }
    if (!rebuild_all) return false;
    for (auto& layer : layers_) {
        layer->flags.set_rebuild();
        // The layer flag alone is not enough: update_tree() evaluates a view only in state 0, so
        // the root is marked as well.
        if (layer->root) layer->root->view_state = 0;
    }
    return true;
}

bool App::deliver_element_message(ElementMessage& message, std::vector<MessagePtr>& front) {
    Layer* layer = find_layer(message.address().layer_key);
    if (!layer || !layer->root) return false;
    layer->flags.set_rebuild();
    Element* e = resolve(*layer->root, message.address().path);
    if (!e) {
        base::log_error("[toolkit] element message for a path that no longer resolves in layer \"{}\"; dropped",
                        layer->desc.name);
        return false;
    }
    if (!e->widget || !message.payload()) return false;
    Effects effects = e->widget->handle_message(*message.payload());
    // Marks just the receiving element, after its widget has handled the message, so that its view
    // is evaluated again from the new state.
    e->view_state = 0;
    for (MessagePtr& m : effects.messages) front.push_back(std::move(m));
    for (ElementMessage& m : effects.element_messages) front.push_back(std::make_unique<ElementMessage>(std::move(m)));
    // Both lists were moved into `front`; they are emptied so that apply_effects() below sees only
    // the follow-ups and platform requests and delivers nothing twice.
    effects.messages.clear();
    effects.element_messages.clear();
    if (!effects.follow_ups.empty() || !effects.platform_requests.empty()) {
        EventContext ctx(*this, message.address());
        ctx.apply_effects(std::move(effects));
    }
    return true;
}

namespace {

bool is_anchored(Placement placement) {
    return placement == Placement::AnchoredFlip || placement == Placement::AnchoredVertical ||
           placement == Placement::AnchoredBeside;
}

// The last place of the pointer that moved last; none without any.
std::optional<Anchor> pointer_anchor(const InputState& input) {
    const PointerTrack* latest = nullptr;
    for (const auto& track : input.tracks) {
        // On equal times the earlier track stays, because the comparison is strict.
        if (track && (!latest || track->current_time > latest->current_time)) latest = &*track;
    }
    if (!latest) return std::nullopt;
    const auto length = [](float v) { return static_cast<Length>(std::lround(v * static_cast<float>(kPixel))); };
    return Anchor{{length(latest->current.x), length(latest->current.y)}, {0, 0}};
}

}  // namespace

// Opens and closes layers between message handling and the layer updates, so the layer list does
// not change under a running update. Returns true whenever something was pending, even if no layer
// was opened or found.
bool App::apply_follow_ups() {
    if (follow_ups_.empty()) return false;
    std::vector<FollowUp> pending;
    // The queue is taken whole, so the loop works on a list of its own and follow_ups_ is empty
    // again for new entries.
    pending.swap(follow_ups_);
    const Size window = *window_;
    for (FollowUp& f : pending) {
        if (f.kind == FollowUp::Kind::OpenLayer) {
            if (!f.layer) continue;
            auto layer = Layer::from_template(*f.layer, next_layer_key_++);
            // An anchored layer opened without an anchor (a menu from its
            // button) opens at the pointer that opened it.
            if (!f.anchor && is_anchored(f.layer->placement)) f.anchor = pointer_anchor(input_);
            if (f.anchor) {
                // The anchor point is stored as a fraction of the window: x 200 in a window 800
                // wide becomes 0.25. An extent of 0 or less yields 0 instead of a division by
                // zero. The anchor's size stays a length.
                auto fraction = [](Length v, Length size) {
                    if (size <= 0) return 0.0f;
                    return static_cast<float>(static_cast<double>(v) / static_cast<double>(size));
                };
                layer->anchor = LayerAnchor{fraction(f.anchor->point.x, window.w),
                                            fraction(f.anchor->point.y, window.h), f.anchor->size};
            }
            layers_.push_back(std::move(layer));
        } else if (f.event == 1) {
            if (Layer* layer = find_layer(f.target_key)) {
                // Closing only drops the element tree. The layer stays in the list while its
                // shapes are still animating, and remove_closed_layers() takes it out afterwards.
                layer->root.reset();
                layer->phase = LayerPhase::Closing;
                layer->flags.set_rebuild();
            }
        }
    }
    // Captures and hover refer to layers by key and path, which may no longer suit the changed set
    // of layers.
    input_.clear_captures_and_hover();
    return true;
}

bool App::refresh_theme() {
    theme_ = host_.refresh_theme();
    TV_ASSERT_MSG(theme_ != nullptr, "AppHost::refresh_theme must return the theme in force");
    const bool dark = theme_->is_dark();
    // The first theme is not a switch, since dark_ has no earlier value to compare with. After
    // that, only a change between dark and light marks the layers; theme_ itself is replaced every
    // frame.
    const bool switched = dark_ && *dark_ != dark;
    dark_ = dark;
    if (!switched) return false;
    for (auto& layer : layers_) {
        layer->flags.set_all();
        if (layer->root) layer->root->view_state = 0;
    }
    return true;
}

namespace {

// Runs in every frame, whether or not the layer changed. Each element gets a context with its own
// address, and the order per element is tick, notify, then the frame step of the hooks in both
// lists.
void run_ticks(App& app, Layer& layer, double dt) {
    if (!layer.root) return;
    visit_preorder(*layer.root, [&](Element& e) {
        EventContext ctx(app, {layer.key, e.path});
        const TickSchedule& tick = e.settings.tick;
        if (e.widget && tick.kind == TickSchedule::Kind::EveryFrame) {
            e.widget->tick(ctx, dt);
        } else if (e.widget && tick.kind == TickSchedule::Kind::Interval) {
            // The timer restarts at 0 and any overshoot is dropped. With an interval of 0.5 and
            // frames of 0.2 it reaches 0.2, 0.4, 0.6 and ticks in the third frame; the widget is
            // passed that frame's dt, 0.2, not the time since its last tick.
            e.tick_timer += dt;
            if (e.tick_timer >= tick.interval) {
                e.tick_timer = 0.0;
                e.widget->tick(ctx, dt);
            }
        }
        if (e.widget && e.settings.notify) e.widget->notify(ctx, e);
        for (const auto& list : e.hooks) {
            for (const auto& hook : list) {
                if (hook) hook->frame(ctx, dt);
            }
        }
    });
}

std::optional<ElementPath> first_path_where(Element& root, bool ElementSettings::*flag) {
    std::optional<ElementPath> found;
    visit_preorder(root, [&](Element& e) {
        // The first match in pre-order wins, so a parent goes before its children and an earlier
        // sibling before a later one. Disabled elements are passed over.
        if (!found && e.settings.*flag && !e.is_disabled()) found = e.path;
    });
    return found;
}

}  // namespace

// Takes one layer through rebuild, layout, ticks, placement, paint and animation. Each stage
// raises the flags of the later stages it affects, so the order matters: a rebuild that evaluated
// a view leads to layout, placement and paint in the same frame, while an unchanged layer only
// ticks and advances its animation.
void App::update_layer(Layer& layer, double dt, bool& overlay_flag) {
    TV_ASSERT_MSG(!layer.borrowed, "a layer was reached again while it was being updated");
    // Set until the end of the function, so a handler that leads back into updating the same layer
    // trips the assertion instead of altering the tree in mid-walk.
    layer.borrowed = true;
    const Size window = *window_;
    const UpdateContext uctx{&host_.global_state(), theme_.get(), host_.text_measurer(), window};
    const LayoutContext lctx{theme_.get(), host_.text_measurer()};
    if (relayout_all_) layer.flags.layout = layer.flags.placement = layer.flags.paint = layer.flags.redraw = true;

    const bool was_new = layer.phase == LayerPhase::New;
    if (was_new) {
        Element root(layer.desc.root ? layer.desc.root->clone_box() : std::make_unique<EmptyWidget>());
        // The tree update reads settings for children only, so the root's are read here, once,
        // when it is created.
        root.settings = root.widget->element_settings(uctx).value_or(ElementSettings{});
        layer.root = std::move(root);
        layer.phase = LayerPhase::Live;
    }
    const bool rebuilt = layer.flags.rebuild;
    if (layer.flags.rebuild && layer.root) {
        if (update_tree(*layer.root, uctx)) {
            layer.flags.layout = layer.flags.placement = layer.flags.paint = layer.flags.redraw = true;
        }
        if (was_new) {
            // Only the first build looks for auto-focus, so later rebuilds do not pull focus away
            // from the user. The candidate is applied after all layers are updated.
            if (auto path = first_path_where(*layer.root, &ElementSettings::auto_focus)) {
                layer.focus_candidate = ElementAddress{layer.key, *path};
            }
        }
        layer.modal_path = first_path_where(*layer.root, &ElementSettings::modal);
        auto disabled_at = [&](const std::optional<ElementAddress>& a) {
            if (!a || a->layer_key != layer.key) return false;
            // A path that no longer resolves counts as not disabled, so focus and hover are left
            // alone in that case.
            Element* e = resolve(*layer.root, a->path);
            return e != nullptr && e->is_disabled();
        };
        if (disabled_at(input_.focus)) {
            Element* e = resolve(*layer.root, input_.focus->path);
            EventContext ctx(*this, *input_.focus);
            // The widget is told while input_.focus is still set, since the context is built from
            // that address; the reset follows.
            if (e->widget) e->widget->focus_lost(ctx);
            input_.focus.reset();
            layer.flags.paint = layer.flags.redraw = true;
        }
        if (disabled_at(input_.hover)) {
            input_.hover.reset();
            host_.set_cursor(0);
            layer.flags.overlay = layer.flags.redraw = true;
        }
    }
    // Remembered for paint_layer(), which uses it to choose between matching and snapping shapes.
    const bool laid_out = layer.flags.layout;
    if (layer.flags.layout && layer.root) {
        layout_tree(*layer.root, lctx, window, layer.desc.placement == Placement::Origin);
        layer.root_size = layer.root->size;
        layer.flags.paint = layer.flags.redraw = true;
    }
    // Comes after layout, so widgets see current sizes, and before the placement and paint flags
    // are tested, so a tick that raises either one takes effect in this frame.
    run_ticks(*this, layer, dt);
    if (layer.flags.placement && layer.root) {
        layer.position = place_layer(layer, window);
        place_tree(*layer.root, lctx, layer.position);
        layer.flags.paint = layer.flags.redraw = true;
    }
    const bool painted = layer.flags.paint;
    if (painted) paint_layer(layer, rebuilt, laid_out);
    const StepResult step = layer.shapes.advance(dt);
    // Here the paint flag feeds overlay_flag below: new, moved or settled shapes call for a new
    // overlay. It does not cause a repaint in the next frame, because finish_frame() clears it.
    if (painted || step.shapes_changed || step.came_to_rest) layer.flags.paint = layer.flags.redraw = true;
    // Asks for another frame as long as an animation runs; without this it would stop until
    // something else caused a redraw.
    if (layer.shapes.running()) layer.flags.redraw = true;
    if (step.came_to_rest && layer.root) {
        visit_preorder(*layer.root, [&](Element& e) {
            if (!e.settings.after_animation || !e.widget) return;
            EventContext ctx(*this, {layer.key, e.path});
            e.widget->after_animation(ctx);
        });
    }
    // Accumulated over all layers, so the overlay is rebuilt once after the loop and not once per
    // layer.
    overlay_flag |= layer.flags.paint || layer.flags.overlay;
    layer.borrowed = false;
}

// Paints the tree into a fresh output and hands it to the layer's shapes, which take it over at
// once or animate towards it. A layer whose root is gone yields an empty output, from which a
// closing layer animates its remaining shapes away.
void App::paint_layer(Layer& layer, bool rebuilt, bool laid_out) {
    std::optional<ElementPath> focus;
    if (input_.focus && input_.focus->layer_key == layer.key) focus = input_.focus->path;
    Painter& painter = layer.painter;
    painter.begin(theme_.get(), scale_, focus);
    painter.set_text(host_.text_measurer());
    if (layer.root) {
        // Pushed before the tree so that it lies beneath the layer's content. A root without
        // children gets no backdrop, so an empty layer does not cover the window.
        if (layer.desc.backdrop && !layer.root->children.empty()) {
            Shape backdrop;
            backdrop.geom[1] = pack_u16(device_pixels_u16(window_->w, scale_), device_pixels_u16(window_->h, scale_));
            backdrop.color_primary = to_shape_rgba(layer.desc.backdrop_color);
            painter.push_shape(backdrop);
        }
        paint_tree(painter, *layer.root);
    }
    PaintOutput& paint = painter.output();
    // Shapes and identities are parallel lists, and matching relies on entry i of one belonging to
    // entry i of the other.
    if (paint.shapes.size() != paint.identities.size()) base::panic("Missing shape identities");
    if (paint.shapes.size() >= std::numeric_limits<std::uint32_t>::max()) base::panic("Too many shapes");
    assign_clip_bank(layer, paint);
    // Shapes of elements with a transition animate even where the layer
    // shows its changes at once.
    const bool transitions = paint.has_transitions || layer.shapes.transitions_shown();
    // The cases are tested in order of precedence. An explicit request or a closing layer goes
    // first, then a rebuild, then a mere layout, such as after a resize, and last a plain repaint.
    // For example, a rebuilt layer without animate_rebuilds snaps if no transitions are involved,
    // but is matched with false if there are some.
    if (layer.animate_next_change || layer.phase == LayerPhase::Closing) {
        layer.shapes.match(paint, true);
    } else if (rebuilt) {
        if (layer.desc.animate_rebuilds) layer.shapes.match(paint, true);
        else if (transitions) layer.shapes.match(paint, false);
        else layer.shapes.snap(paint);
    } else if (laid_out) {
        if (transitions) layer.shapes.match(paint, false);
        else layer.shapes.snap(paint);
    } else {
        layer.shapes.match(paint, false);
    }
    update_bank_liveness(layer);
}

// Runs after the layer updates, so a layer whose closing animation has just ended leaves in the
// same frame. A layer still in phase New is kept, because it has no root until its first update.
void App::remove_closed_layers(bool& changed, bool overlay_flag) {
    bool removed = false;
    for (std::size_t i = 0; i < layers_.size();) {
        Layer& layer = *layers_[i];
        if (layer.phase != LayerPhase::New && !layer.root && !layer.shapes.running()) {
            // Ownership passes to the host first, and the empty slot is then erased. The index
            // stays put after that, since the next layer has moved into it.
            host_.drop_layer(std::move(layers_[i]));
            layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            continue;
        }
        ++i;
    }
    if (removed) {
        // Input may still point into a removed layer. The overlay is rebuilt as well, even if no
        // remaining layer asked for it, so that it no longer includes the removed one.
        input_.clear_captures_and_hover();
        build_overlay();
        changed = true;
    } else if (overlay_flag) {
        build_overlay();
    }
}

}  // namespace tv::toolkit
