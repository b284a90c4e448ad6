/*
 * Turns platform events into pointer tracks, gestures, hover, focus and captures, and offers them
 * to widgets before the host's bindings. The handlers share input_ and walk layers_ from its end,
 * the front, until a layer takes the event or bars the way. A pointer event first updates its
 * track and collects gestures, then is routed and dispatched, so widgets are called with the track
 * already up to date. Text goes to the focused element alone, while keys are also offered to the
 * layers; a modal in front of the focus masks it.
 */
#include "toolkit/input.h"

#include <algorithm>
#include <cmath>

#include "base/assert.h"
#include "base/log.h"
#include "toolkit/app.h"
#include "toolkit/internal/hit_test.h"

namespace tv::toolkit {

float distance(Vec2f a, Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::size_t pointer_slot(PointerDevice device, std::uint8_t id) {
    switch (device) {
        case PointerDevice::Mouse: return std::min<std::size_t>(id, 2);
        case PointerDevice::Pen: return id == 0 ? kPenSlot : kPenSlot + 1;
        // Finger 2 gets slot 7; handle_pointer grows the tracks to fit whatever slot comes out
        // here.
        case PointerDevice::Touch: return kTouchSlot + id;
    }
    return 0;
}

// Divides the summed displacement by the summed time. Samples at 1.00, 1.04 and 1.08 s with x at
// 0, 8 and 20 give 20 / 0.08 = 250 px/s.
Vec2f PointerTrack::recent_velocity(double now) const {
    // Only move_press raises the count, so the press by itself never yields a velocity.
    if (sample_count < 2) return {};
    const double cutoff = now - 0.1;
    std::array<TrackSample, 5> recent{};
    std::size_t n = 0;
    for (const TrackSample& s : samples) {
        if (s.present && s.time >= cutoff) recent[n++] = s;
    }
    if (n < 2) return {};
    // The samples form a ring: once write_index has wrapped, array order is no longer time order,
    // and the differences below need neighbours in time.
    std::stable_sort(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(n),
                     [](const TrackSample& a, const TrackSample& b) { return a.time < b.time; });
    double sx = 0.0, sy = 0.0, total = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        const double dt = std::max(recent[k].time - recent[k - 1].time, 0.0);
        // A pair with equal times adds neither distance nor time, which keeps the divisor to real
        // intervals.
        if (dt <= 0.0) continue;
        sx += recent[k].position.x - recent[k - 1].position.x;
        sy += recent[k].position.y - recent[k - 1].position.y;
        total += dt;
    }
    if (total <= 0.0) return {};
    return {static_cast<float>(sx / total), static_cast<float>(sy / total)};
}

std::size_t InputState::pressed_count() const {
    return static_cast<std::size_t>(
        std::count_if(tracks.begin(), tracks.end(), [](const auto& t) { return t && t->pressing; }));
}

// Focus, tracks and held keys stay as they are, and captures keeps its length so slots remain
// valid indexes.
void InputState::clear_captures_and_hover() {
    for (PointerCapture& c : captures) c.state = PointerCapture::State::Free;
    hover.reset();
}

// Each touch slot gives at most one position, that of its latest finished press; a finger that is
// down again is left out.
std::vector<Vec2f> released_tap_positions(const InputState& input, double now) {
    std::vector<Vec2f> out;
    for (std::size_t slot = kTouchSlot; slot < input.tracks.size(); ++slot) {
        const auto& track = input.tracks[slot];
        if (!track || track->pressing || !track->last_press) continue;
        const PressRecord& p = *track->last_press;
        // last_press outlives its gesture, so age has to be checked: with the default 0.6 s, a
        // release at 10.0 counts up to 10.6.
        if (now - p.release_time > input.timings.double_tap_interval) continue;
        if (p.release_time - p.press_time > input.timings.tap_duration) continue;
        if (p.travelled > input.timings.tap_slop) continue;
        out.push_back(p.release_position);
    }
    return out;
}

namespace {

// Resets what belongs to a single press. last_press and last_tap are kept on purpose, since double
// taps are recognised by comparing the new press with the previous tap.
void start_press(PointerTrack& t, Vec2f at, double now) {
    t.pressing = true;
    t.press_position = t.current = t.previous = at;
    t.press_time = t.current_time = t.previous_time = now;
    t.samples = {};
    t.samples[0] = {at, now, true};
    // The press sample holds index 0 only until the first move, which writes to the same place.
    t.write_index = 0;
    t.sample_count = 0;
    t.hold_anchor.reset();
    t.long_press_fired = t.still_hold_fired = false;
    t.press_value = 0.0;
    t.travelled = 0.0f;
}

void move_press(PointerTrack& t, Vec2f at, double now) {
    // Adds up the path length, not the distance from the press, and so must run before current is
    // overwritten. Going 20 px out and 20 px back makes 40, which is over the default tap slop of
    // 30.
    t.travelled += distance(t.current, at);
    t.previous = t.current;
    t.previous_time = t.current_time;
    t.current = at;
    t.current_time = now;
    t.samples[t.write_index] = {at, now, true};
    t.write_index = (t.write_index + 1) % t.samples.size();
    t.sample_count = std::min<std::size_t>(t.sample_count + 1, t.samples.size());
}

}  // namespace

void App::handle_input(const PlatformEvent& event, double now) {
    bool consumed = false;
    if (const auto* p = std::get_if<PointerInput>(&event)) {
        // handle_pointer calls pass_to_bindings itself, because it alone knows the phase and
        // whether a widget took the event.
        handle_pointer(*p, now);
        return;
    }
    if (const auto* w = std::get_if<WheelInput>(&event)) return handle_wheel(*w);
    if (const auto* b = std::get_if<BroadcastInput>(&event)) return handle_broadcast(*b);
    if (const auto* k = std::get_if<KeyInput>(&event)) consumed = handle_key(*k);
    if (const auto* s = std::get_if<ButtonInput>(&event)) consumed = handle_button(*s);
    if (const auto* t = std::get_if<TextInput>(&event)) {
        handle_text(*t);
        return;
    }
    // Only keys and buttons get this far; wheel, broadcast and text events have returned above and
    // never reach the bindings.
    if (!consumed) pass_to_bindings(event);
}

// A layer without a root does not count as open, even if it has a modal path.
bool App::has_open_modal() const {
    return std::any_of(layers_.begin(), layers_.end(),
                       [](const std::unique_ptr<Layer>& layer) { return layer->root && layer->modal_path; });
}

namespace {

// Presses start commands; releases only end what a press started, which
// may have been before a modal opened (a held tool must not stick).
bool is_press(const PlatformEvent& event) {
    if (const auto* k = std::get_if<KeyInput>(&event)) return !k->released;
    if (const auto* b = std::get_if<ButtonInput>(&event)) return b->state == 0;
    return false;
}

}  // namespace

void App::pass_to_bindings(const PlatformEvent& event) {
    // A modal masks the bindings as it masks what lies under it: a shortcut
    // must not act on the document behind an open dialog.
    if (is_press(event) && has_open_modal()) return;
    // Waits for the lock: skipping would lose the user's key or button.
    queue_->with_lock([&](std::vector<MessagePtr>& list) { host_.dispatch_bindings(event, list); });
}

// Runs in two stages: the first switch updates the track and collects gestures, the second routes
// and dispatches. An event that the first stage ignores, such as a release without a press, still
// goes through the second.
void App::handle_pointer(const PointerInput& event, double now) {
    const std::size_t slot = pointer_slot(event.device, event.id);
    if (input_.tracks.size() <= slot) input_.tracks.resize(slot + 1);
    // Taken after the resize, which may move the elements and would leave an earlier reference
    // dangling.
    std::optional<PointerTrack>& entry = input_.tracks[slot];
    const Vec2f at{event.x, event.y};
    if (!entry) {
        entry.emplace();
        entry->slot = static_cast<std::uint8_t>(slot);
        entry->device = event.device;
        entry->last_known = at;
    }
    if (!entry) base::panic(fmt::format("Incoherent InputState. Input event has not associated track for id {}", slot));
    PointerTrack& track = *entry;
    track.last_known = at;
    const GestureTimings& g = input_.timings;
    std::vector<GestureEvent> gestures;
    // The pressed count is read when the gesture is recorded: a press includes its own pointer,
    // whereas a release no longer does, so the tap of a lone finger carries 0.
    auto gesture = [&](GestureKind kind, Vec2f pos, std::uint64_t payload = 0) {
        gestures.push_back({kind, payload, slot, input_.pressed_count(), pos.x, pos.y});
    };
    switch (event.phase) {
        case PointerPhase::Down:
            start_press(track, at, now);
            // Measured from the release of the last tap to this press: released at 5.0 and pressed
            // at 5.5 is within the default 0.6 s.
            if (track.last_tap && now - track.last_tap->time <= g.double_tap_interval &&
                distance(at, track.last_tap->position) <= g.tap_slop) {
                gesture(GestureKind::DoubleTapDown, at);
            }
            break;
        case PointerPhase::MovePressed:
            if (track.pressing) move_press(track, at, now);
            break;
        case PointerPhase::Up: {
            if (!track.pressing) break;
            // The release point is entered as a last move, so that travelled covers the whole path
            // before it is copied into the record.
            move_press(track, at, now);
            track.last_press = PressRecord{track.press_position, track.press_time, at, now, track.travelled};
            track.pressing = false;
            const PressRecord& p = *track.last_press;
            const bool tap = p.release_time - p.press_time <= g.tap_duration && p.travelled <= g.tap_slop;
            // A double tap leaves last_tap at the first tap. With that one released at 0.0,
            // presses at 0.3 and 0.5 both complete a double tap, while one at 0.7 counts as a new
            // single tap.
            if (tap && track.last_tap && p.press_time - track.last_tap->time <= g.double_tap_interval &&
                distance(at, track.last_tap->position) <= g.tap_slop) {
                gesture(GestureKind::DoubleTapClick, at);
            } else if (tap) {
                track.last_tap = TrackSample{at, now, true};
                gesture(GestureKind::TapClick, at);
            }
            // Compares only the end points, not duration or path, so a long press or a finger that
            // wandered and came back still clicks. A plain tap sends both TapClick and Click.
            if (distance(at, p.press_position) <= g.tap_slop) gesture(GestureKind::Click, at);
            if (event.device == PointerDevice::Touch) {
                bool touch_pressed = false;
                // A multi-touch tap is judged only when the last finger lifts; until then the list
                // of taps stays empty.
                for (std::size_t s = kTouchSlot; s < input_.tracks.size(); ++s) {
                    touch_pressed |= input_.tracks[s] && input_.tracks[s]->pressing;
                }
                const std::vector<Vec2f> taps =
                    touch_pressed ? std::vector<Vec2f>{} : released_tap_positions(input_, now);
                if (taps.size() >= 2) {
                    Vec2f c;
                    for (Vec2f t : taps) {
                        c.x += t.x;
                        c.y += t.y;
                    }
                    // The gesture is placed at the mean of the taps: x values of 100, 200 and 300
                    // give 200, with 3 as the payload.
                    c.x /= static_cast<float>(taps.size());
                    c.y /= static_cast<float>(taps.size());
                    gesture(GestureKind::MultiTouchTap, c, taps.size());
                }
            }
            break;
        }
        case PointerPhase::Hover: break;
    }
    // The routing steps only set this flag, so one event rebuilds the overlay at most once, after
    // the widgets have run.
    bool overlay_dirty = false;
    bool consumed = false;
    switch (event.phase) {
        case PointerPhase::Down:
            // Focus and capture must be settled before the dispatch, or the press would be
            // delivered under the state left by the previous one.
            route_press(event, slot, overlay_dirty);
            consumed = dispatch_pointer(event, slot);
            dispatch_gestures(gestures);
            break;
        case PointerPhase::MovePressed:
            consumed = dispatch_pointer(event, slot);
            dispatch_gestures(gestures);
            break;
        case PointerPhase::Up:
            consumed = dispatch_pointer(event, slot);
            dispatch_gestures(gestures);
            // Freed only after the dispatch, so the slot keeps its address while the release is
            // delivered. The size check is needed because captures grows on a press, and a release
            // can arrive without one.
            if (slot < input_.captures.size() && input_.captures[slot].state != PointerCapture::State::Free) {
                input_.captures[slot].state = PointerCapture::State::Free;
                overlay_dirty = true;
            }
            break;
        case PointerPhase::Hover: route_hover(event, overlay_dirty); break;
    }
    if (overlay_dirty) build_overlay();
    if (!consumed && event.phase != PointerPhase::Hover) pass_to_bindings(event);
}

// Walks the layers twice, as focus and pointer accept different elements: the first walk picks the
// focus, the second the capture or an outside press.
void App::route_press(const PointerInput& event, std::size_t slot, bool& overlay_dirty) {
    const Length x = to_length(event.x), y = to_length(event.y);
    std::optional<ElementAddress> focus_target;
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        Layer& layer = **it;
        if (!layer.root) continue;
        if (auto hit = hit_path(*layer.root, x, y, HitTarget::Focus)) {
            Element* e = resolve(*layer.root, *hit);
            if (e && !e->is_disabled() && !layer.masks_hit(*hit, x, y)) focus_target = ElementAddress{layer.key, *hit};
            // The first layer with a hit decides, even if its element is disabled or masked; the
            // focus does not fall through to a layer behind.
            break;
        }
        if (layer.desc.blocking != PointerBlocking::PassThrough || layer.modal_path) break;
    }
    // With no target this clears the focus, so a press on something that cannot take focus removes
    // it from the old element.
    set_focus(focus_target);

    if (input_.captures.size() <= slot) input_.captures.resize(slot + 1);
    // Freed before the walk, so a press that hits nothing leaves no capture from an earlier one.
    input_.captures[slot].state = PointerCapture::State::Free;
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        Layer& layer = **it;
        if (!layer.root) continue;
        auto hit = hit_path(*layer.root, x, y, HitTarget::Pointer);
        if (hit && !layer.masks_hit(*hit, x, y)) {
            input_.captures[slot] = {{layer.key, *hit}, PointerCapture::State::Tracking};
            overlay_dirty = true;
            break;
        }
        // The press is used up by asking for the close: the event is queued in follow_ups_ rather
        // than handled during the walk, and the layers behind see nothing of it.
        if (!hit && layer.desc.blocking == PointerBlocking::CloseOnOutsidePress) {
            follow_ups_.push_back({.kind = FollowUp::Kind::LayerEvent, .event = 1, .target_key = layer.key});
            overlay_dirty = true;
            break;
        }
        // A hit that gets here is a masked one; it stops the walk like a blocking layer, since the
        // point did lie on this layer.
        if (hit || layer.desc.blocking == PointerBlocking::Swallow || layer.modal_path) break;
    }
}

void App::route_hover(const PointerInput& event, bool& overlay_dirty) {
    const bool hovering_device =
        event.device == PointerDevice::Mouse || (event.device == PointerDevice::Pen && event.id == 0);
    // Fingers and the other pen tools leave the current hover untouched.
    if (!hovering_device) return;
    const Length x = to_length(event.x), y = to_length(event.y);
    std::optional<ElementAddress> target;
    Element* element = nullptr;
    Layer* target_layer = nullptr;
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        Layer& layer = **it;
        if (!layer.root) continue;
        if (auto hit = hit_path(*layer.root, x, y, HitTarget::Pointer)) {
            Element* e = resolve(*layer.root, *hit);
            if (e && !e->is_disabled() && e->settings.interaction == 1 && !layer.masks_hit(*hit, x, y)) {
                target = ElementAddress{layer.key, *hit};
                element = e;
                target_layer = &layer;
            }
            // An element that was hit but does not qualify for hover still hides the layers behind
            // it, so the hover becomes empty.
            break;
        }
        if (layer.desc.blocking != PointerBlocking::PassThrough || layer.modal_path) break;
    }
    // The cursor is set only on a change: reset once when the hover is lost, and asked of the
    // widget when the target differs from the last one.
    if (!target && input_.hover) {
        host_.set_cursor(0);
    } else if (target && target != input_.hover && element->widget) {
        host_.set_cursor(element->widget->cursor());
    }
    if (target != input_.hover) overlay_dirty = true;
    input_.hover = target;
    if (target && element->widget) {
        EventContext ctx(*this, *target);
        // Element positions are in Length units and the event in logical px, hence the division:
        // an element at 40 px and a pointer at 55 give 15.
        PointerEvent relative{event.x - static_cast<float>(element->position.x) / kPixel,
                              event.y - static_cast<float>(element->position.y) / kPixel,
                              event.id,
                              event.phase,
                              event.device,
                              false};
        element->widget->positional(ctx, relative);
        target_layer->flags.redraw = true;
    }
}

// Offers the wheel to the element that was hit and then to its ancestors, innermost first, until a
// widget takes it.
void App::handle_wheel(const WheelInput& event) {
    const Length x = to_length(event.x), y = to_length(event.y);
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        Layer& layer = **it;
        if (!layer.root) continue;
        auto hit = hit_path(*layer.root, x, y, HitTarget::Pointer);
        if (hit && layer.masks_hit(*hit, x, y)) return;
        if (!hit) {
            // On a miss only a modal stops the wheel; the layer's blocking mode is not consulted
            // here, unlike for presses and hover.
            if (layer.modal_path) return;
            continue;
        }
        const std::vector<Element*> chain = resolve_chain(*layer.root, *hit);
        if (chain.empty()) continue;
        const bool innermost_disabled = chain.back()->is_disabled();
        for (std::size_t k = chain.size(); k-- > 0;) {
            Element& e = *chain[k];
            // Under a disabled innermost element, ancestors with interaction 1 are passed over as
            // well, but others, if enabled, may still take the wheel.
            if (e.is_disabled() || (innermost_disabled && e.settings.interaction == 1) || !e.widget) continue;
            // Names the ancestor by the first k steps of the hit path, so the context refers to
            // the widget being called, not to the innermost one.
            EventContext ctx(*this, {layer.key, hit->prefix(k)});
            WheelEvent relative{event.dx, event.dy, event.x - static_cast<float>(e.position.x) / kPixel,
                                event.y - static_cast<float>(e.position.y) / kPixel};
            if (e.widget->wheel(ctx, relative)) {
                layer.flags.placement = layer.flags.paint = layer.flags.redraw = true;
                return;
            }
        }
        if (innermost_disabled) return;
    }
}

void App::handle_broadcast(const BroadcastInput& event) {
    BroadcastEvent payload{{event.words[0], event.words[1]}};
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        Layer& layer = **it;
        if (layer.root) {
            TV_ASSERT_MSG(!layer.borrowed, "a layer was reached again while it was being walked");
            // Marks the layer for the length of the walk, so a nested broadcast from a widget
            // trips the assert. It has to be cleared before the return for a consumed event.
            layer.borrowed = true;
            bool consumed = false;
            visit_preorder(*layer.root, [&](Element& e) {
                // The visitor returns nothing and so cannot end the walk; once the event is
                // consumed, the remaining elements are skipped here.
                if (consumed || e.is_disabled() || !e.widget) return;
                EventContext ctx(*this, {layer.key, e.path});
                consumed = e.widget->broadcast(ctx, payload);
            });
            layer.borrowed = false;
            if (consumed) return;
        }
        // Stands outside the root check: a blocking layer stops the broadcast even when it has no
        // root.
        if (layer.desc.blocking != PointerBlocking::PassThrough) return;
    }
}

// The address's own layer is tested first, so a modal never masks itself. With layers A, B and C
// from back to front and B modal, A is masked, while B and C are not.
bool App::masked_by_modal(const ElementAddress& address) const {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        const Layer& layer = **it;
        if (layer.key == address.layer_key) return false;
        if (layer.root && layer.modal_path) return true;
    }
    return false;
}

// Delivers the key in two rounds: a walk through the layers, parents before children, then the
// focused element. The second round runs even if the first consumed the key, so a focused widget
// can get it twice and tells the rounds apart by delivery.
bool App::handle_key(const KeyInput& event) {
    KeyEvent key{event.code, event.released, event.shift, event.command, event.alt, KeyEvent::Delivery::Walk};
    bool consumed = false;
    for (auto it = layers_.rbegin(); it != layers_.rend() && !consumed; ++it) {
        Layer& layer = **it;
        if (!layer.root) continue;
        visit_preorder(*layer.root, [&](Element& e) {
            if (consumed || e.is_disabled() || !e.widget) return;
            EventContext ctx(*this, {layer.key, e.path});
            consumed = e.widget->key(ctx, key);
        });
        if (consumed) layer.flags.placement = layer.flags.paint = layer.flags.redraw = true;
        // Layers behind a modal get no keys, whether or not the modal used this one.
        if (layer.modal_path) break;
    }
    if (input_.focus && !masked_by_modal(*input_.focus)) {
        Layer* layer = find_layer(input_.focus->layer_key);
        Element* e = layer && layer->root ? resolve(*layer->root, input_.focus->path) : nullptr;
        if (e && !e->is_disabled() && e->widget) {
            EventContext ctx(*this, *input_.focus);
            key.delivery = KeyEvent::Delivery::Focus;
            const bool focus_consumed = e->widget->key(ctx, key);
            if (consumed || focus_consumed) layer->flags.paint = layer->flags.redraw = true;
            consumed |= focus_consumed;
        }
    }
    return consumed;
}

// Returns true when the event must be kept from the bindings. A press goes to the focused widget
// only, and a release is matched against held_keys without asking any widget.
bool App::handle_button(const ButtonInput& event) {
    if (!event.is_key) return false;
    if (event.state == 0) {
        if (!input_.focus || masked_by_modal(*input_.focus)) return false;
        Layer* layer = find_layer(input_.focus->layer_key);
        Element* e = layer && layer->root ? resolve(*layer->root, input_.focus->path) : nullptr;
        if (!e || e->is_disabled() || !e->widget) return false;
        EventContext ctx(*this, *input_.focus);
        if (!e->widget->key(ctx, KeyEvent{.code = event.code, .delivery = KeyEvent::Delivery::KeyDown})) return false;
        // A key whose press a widget took must not reach the bindings with
        // its release either.
        if (std::find(input_.held_keys.begin(), input_.held_keys.end(), event.code) == input_.held_keys.end()) {
            input_.held_keys.push_back(event.code);
        }
        return true;
    }
    if (event.state == 1) {
        // Focus is not consulted, so the release is still held back if the focus moved or a modal
        // opened since the press. Order in held_keys has no meaning, which allows removal by
        // moving the last code into the gap.
        auto it = std::find(input_.held_keys.begin(), input_.held_keys.end(), event.code);
        if (it == input_.held_keys.end()) return false;
        *it = input_.held_keys.back();
        input_.held_keys.pop_back();
        return true;
    }
    // Other states are not consumed and go on to the bindings.
    return false;
}

void App::handle_text(const TextInput& event) {
    // Text without a reachable focus is dropped, as handle_input does not offer it to the
    // bindings.
    if (!input_.focus || masked_by_modal(*input_.focus)) return;
    Layer* layer = find_layer(input_.focus->layer_key);
    Element* e = layer && layer->root ? resolve(*layer->root, input_.focus->path) : nullptr;
    if (!e || e->is_disabled() || !e->widget) return;
    EventContext ctx(*this, *input_.focus);
    TextEvent text{event.text, event.composition};
    e->widget->text_input(ctx, text);
}

}  // namespace tv::toolkit
