/*
 * Routes pointer and gesture input to widgets and carries what they ask for back to the
 * application. Dispatch resolves the path stored in a pointer's capture against its layer, then
 * calls widgets from the innermost element outwards, handing each an EventContext with its
 * address. Effects given to that context go to the message queue, the pending follow-ups or the
 * host. Layers are looked up by key and elements by path at the time of use, so an address may
 * outlive what it names and lookups can come back empty. The overlay pass paints focus and press
 * highlights from the same input state.
 */
#include "toolkit/app.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "base/assert.h"
#include "base/log.h"
#include "toolkit/layout.h"

namespace tv::toolkit {

// --- event context ---

GlobalState& EventContext::state() { return app_.host().global_state(); }

// Plain messages are posted first, then the addressed ones. Follow-ups wait in the app's list,
// while platform requests go to the host before this returns.
void EventContext::apply_effects(Effects effects) {
    app_.queue().post_all(std::move(effects.messages));
    for (ElementMessage& m : effects.element_messages) {
        // Layer key 0 is never a real key: it names the handler's own layer,
        // for widgets that address a parent before their layer exists.
        if (m.address().layer_key == 0) {
            // A handler in layer 7 that addresses {0, path} thus reaches {7, path}.
            m = ElementMessage(std::move(m.payload()), {address_.layer_key, m.address().path});
        }
        app_.queue().post(std::make_unique<ElementMessage>(std::move(m)));
    }
    for (FollowUp& f : effects.follow_ups) {
        // The handler's layer is known only here, so its key is written into the follow-up before
        // it is stored. The whole follow-up is replaced, and its other fields return to their
        // defaults.
        if (f.kind == FollowUp::Kind::CloseOwnLayer) {
            f = FollowUp{.kind = FollowUp::Kind::LayerEvent, .event = 1, .target_key = address_.layer_key};
        }
        // An anchor the widget set itself wins. The box is taken now, while the handler's address
        // still belongs to the current tree; if it does not resolve, the anchor stays unset.
        if (f.kind == FollowUp::Kind::OpenLayer && f.anchor_at_source && !f.anchor) f.anchor = source_box();
        app_.pending_follow_ups().push_back(std::move(f));
    }
    if (!effects.platform_requests.empty()) app_.host().run_platform_requests(effects.platform_requests);
}

// Adds the layer's position to the element's box: a layer at (100, 50) with a box at (8, 20) gives
// an anchor at (108, 70).
std::optional<Anchor> EventContext::source_box() {
    Layer* layer = app_.find_layer(address_.layer_key);
    if (!layer || !layer->root) return std::nullopt;
    Element* source = resolve(*layer->root, address_.path);
    if (!source) return std::nullopt;
    const Rect box = source->rect();
    return Anchor{{layer->position.x + box.x, layer->position.y + box.y}, {box.w, box.h}};
}

void EventContext::set_cursor(std::uint8_t kind) { app_.host().set_cursor(kind); }

// The pointer leads into the layer itself, so it must not be kept beyond the layer's life.
LayerFlags* EventContext::layer_flags() {
    Layer* layer = app_.find_layer(address_.layer_key);
    return layer ? &layer->flags : nullptr;
}

InputState& EventContext::input() { return app_.input(); }

TextServices* EventContext::text_services() { return app_.host().text_services(); }

const TextMeasurer* EventContext::text_measurer() const { return app_.host().text_measurer(); }

const Theme* EventContext::theme() const { return app_.theme().get(); }

// --- app ---

App::App(AppHost& host) : host_(host) {}

// Keys count up from 1, which leaves 0 free to mean the handler's own layer. The new layer goes to
// the end of the list, which is the top of the stack.
std::uint64_t App::open_layer(const LayerDesc& desc) {
    const std::uint64_t key = next_layer_key_++;
    layers_.push_back(Layer::from_template(desc, key));
    return key;
}

void App::set_window_size(std::optional<Size> size) {
    if (size == window_) return;
    relayout_all_ = true;
    window_ = size;
    // Views read the window's size (a panel that fits its window's height
    // by arranging its buttons otherwise): each is built again.
    for (auto& layer : layers_) {
        layer->flags.set_rebuild();
        if (layer->root) layer->root->view_state = 0;
    }
}

void App::set_display_scale(float scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // the second test refuses infinity. The previous scale then stays in force.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    if (scale != scale_) relayout_all_ = true;
    scale_ = scale;
}

// Layers are held by unique_ptr, so the returned pointer survives growth of the list, but not
// removal of its layer.
Layer* App::find_layer(std::uint64_t key) {
    for (auto& layer : layers_) {
        if (layer->key == key) return layer.get();
    }
    return nullptr;
}

// Returns whether the focus changed. A target that does not resolve or is disabled counts as no
// target, so asking for one clears the present focus.
bool App::set_focus(std::optional<ElementAddress> target) {
    auto element_at = [&](const ElementAddress& a) -> std::pair<Layer*, Element*> {
        Layer* layer = find_layer(a.layer_key);
        if (!layer || !layer->root) return {nullptr, nullptr};
        return {layer, resolve(*layer->root, a.path)};
    };
    if (target) {
        auto [layer, e] = element_at(*target);
        if (!e || e->is_disabled()) target.reset();
    }
    if (target == input_.focus) return false;
    if (input_.focus) {
        // The old focus may name an element that is gone; then there is no widget to tell. A found
        // element implies a found layer, so the layer needs no test of its own.
        auto [layer, e] = element_at(*input_.focus);
        if (e && e->widget) {
            EventContext ctx(*this, *input_.focus);
            e->widget->focus_lost(ctx);
            layer->flags.paint = layer->flags.redraw = true;
        }
    }
    // Assigned between the two notifications: focus_lost still sees the old focus in the input
    // state, and focus_gained sees the new one.
    input_.focus = target;
    if (target) {
        auto [layer, e] = element_at(*target);
        if (e->widget) {
            EventContext ctx(*this, *target);
            e->widget->focus_gained(ctx);
        }
        layer->flags.paint = layer->flags.redraw = true;
    }
    return true;
}

namespace {

// Lists the elements a pointer reaches, outermost first. A capture narrows the list to the
// capturing element alone, and an empty result means the path no longer resolves.
std::vector<Element*> chain_for(Layer& layer, const PointerCapture& capture) {
    if (!layer.root) return {};
    if (capture.state == PointerCapture::State::Captured) {
        Element* e = resolve(*layer.root, capture.address.path);
        return e ? std::vector<Element*>{e} : std::vector<Element*>{};
    }
    return resolve_chain(*layer.root, capture.address.path);
}

}  // namespace

// Returns whether a widget handled the event. Each widget's response decides if the walk outwards
// goes on, stops, or stops with the pointer captured.
bool App::dispatch_pointer(const PointerInput& event, std::size_t slot) {
    if (slot >= input_.captures.size() || input_.captures[slot].state == PointerCapture::State::Free) return false;
    PointerCapture& capture = input_.captures[slot];
    Layer* layer = find_layer(capture.address.layer_key);
    if (!layer) return false;
    const std::vector<Element*> chain = chain_for(*layer, capture);
    if (chain.empty()) {
        base::log_error("[toolkit] pointer path no longer resolves in layer \"{}\"; event dropped", layer->desc.name);
        return false;
    }
    if (slot >= input_.tracks.size() || !input_.tracks[slot]) return false;
    const PointerTrack* track = &*input_.tracks[slot];
    const bool captured = capture.state == PointerCapture::State::Captured;
    // Entry k of a full chain is reached by the first k steps of the path, so entry 0 is the root.
    // A captured chain has one entry, at k = 0, that needs the whole path: with a path of length 3
    // its prefix is 3, not 0.
    const std::size_t base_length = captured ? capture.address.path.length : 0;
    auto address_of = [&](std::size_t k) {
        return ElementAddress{layer->key, capture.address.path.prefix(captured ? base_length : k)};
    };
    // Element positions are in layout units and event positions in pixels, hence the division. An
    // event at x = 25 over an element at 10 * kPixel arrives as x = 15.
    auto relative = [&](const Element& e, bool cancel) {
        return PointerEvent{event.x - static_cast<float>(e.position.x) / kPixel,
                            event.y - static_cast<float>(e.position.y) / kPixel,
                            event.id,
                            event.phase,
                            event.device,
                            cancel,
                            event.time};
    };
    // Over a disabled innermost element, ancestors with interaction 1 are passed over too, while
    // other enabled ancestors still get the event.
    const bool innermost_disabled = chain.back()->is_disabled();
    bool handled = false;
    for (std::size_t k = chain.size(); k-- > 0;) {
        Element& e = *chain[k];
        if (e.is_disabled() || (innermost_disabled && e.settings.interaction == 1) || !e.widget) continue;
        EventContext ctx(*this, address_of(k), track);
        const PointerResponse response = e.widget->pointer(ctx, relative(e, false));
        if (response == PointerResponse::HandledContinue || response == PointerResponse::HandledContinueAlt) {
            handled = true;
        }
        if (response == PointerResponse::HandledStop) return true;
        // Relies on the order of the enum: Capture and every value after it take the pointer.
        if (response >= PointerResponse::Capture) {
            // Shortens the stored path to the capturing element, so later events for this slot go
            // straight to it.
            capture.address.path = address_of(k).path;
            capture.state = PointerCapture::State::Captured;
            // The elements inside the capturing one lose this pointer.
            for (std::size_t inner = chain.size(); inner-- > k + 1;) {
                Element& in = *chain[inner];
                if (!in.widget) continue;
                EventContext inner_ctx(*this, address_of(inner), track);
                // Sends the same event with cancel set, in the element's own coordinates; the
                // response is ignored.
                in.widget->pointer(inner_ctx, relative(in, true));
            }
            return true;
        }
    }
    return handled;
}

// Offers each gesture from the innermost element outwards until a tap returns true. Unlike pointer
// events, a gesture over a disabled innermost element is dropped for the whole chain.
void App::dispatch_gestures(const std::vector<GestureEvent>& gestures) {
    for (const GestureEvent& g : gestures) {
        const auto slot = static_cast<std::size_t>(g.slot);
        if (slot >= input_.captures.size() || input_.captures[slot].state == PointerCapture::State::Free) continue;
        const PointerCapture& capture = input_.captures[slot];
        Layer* layer = find_layer(capture.address.layer_key);
        if (!layer) continue;
        const std::vector<Element*> chain = chain_for(*layer, capture);
        if (chain.empty() || chain.back()->is_disabled()) continue;
        const bool captured = capture.state == PointerCapture::State::Captured;
        for (std::size_t k = chain.size(); k-- > 0;) {
            Element& e = *chain[k];
            if (e.is_disabled() || !e.widget) continue;
            EventContext ctx(*this,
                             {layer->key, capture.address.path.prefix(captured ? capture.address.path.length : k)});
            // Copied afresh for each element, so that offsets are taken from the original position
            // and do not add up along the chain.
            GestureEvent relative = g;
            relative.x -= static_cast<float>(e.position.x) / kPixel;
            relative.y -= static_cast<float>(e.position.y) / kPixel;
            if (e.widget->tap(ctx, relative)) break;
        }
    }
}

// Rebuilds each layer's overlay with one shared painter, and flags a redraw only for layers whose
// shapes differ from the stored ones.
void App::build_overlay() {
    for (auto& layer_ptr : layers_) {
        Layer& layer = *layer_ptr;
        Painter& p = overlay_painter_;
        // The focus target is repainted here on top of its layer's paint, so
        // it must know it has the focus (a text field's caret and outline).
        std::optional<ElementPath> focus;
        if (input_.focus && input_.focus->layer_key == layer.key) focus = input_.focus->path;
        p.begin(theme_.get(), scale_, focus);
        p.set_text(host_.text_measurer());
        if (layer.root) {
            if (focus && !layer.shapes.running()) {
                paint_highlight(p, *layer.root, input_.focus->path, DrawState::Hover);
            }
            // Several pointers may be down in one layer, and each gets its own highlight.
            for (const PointerCapture& c : input_.captures) {
                if (c.state != PointerCapture::State::Free && c.address.layer_key == layer.key) {
                    paint_highlight(p, *layer.root, c.address.path, DrawState::Pressed);
                }
            }
            // An overlay cannot host custom drawing: placeholders go with
            // their events.
            PaintOutput& out = p.output();
            // Goes from the last event to the first because each erase shifts the shapes behind
            // it. With events at shapes 2 and 5, erasing 5 first leaves 2 in place; the other way
            // round, 5 would have become 4. Identities run parallel to shapes and lose the same
            // entry.
            for (auto it = out.events.rbegin(); it != out.events.rend(); ++it) {
                out.shapes.erase(out.shapes.begin() + it->shape_index);
                out.identities.erase(out.identities.begin() + it->shape_index);
            }
            // Emptied before the widget overlays are painted, so that an event found afterwards
            // can only come from them.
            out.events.clear();
            paint_widget_overlays(p, *layer.root);
            if (!out.events.empty()) base::panic("Overlay shapes cannot contain draw events");
        }
        PaintOutput& out = p.output();
        out.clip_count = 0;
        // Overlay shapes refer to the clips of the layer's current bank; a layer without banks has
        // none to refer to. This is settled before the comparison, so that what is compared is
        // what gets stored.
        for (Shape& s : out.shapes) {
            if (layer.banks.empty()) s.clip_bitmask = 0;
            s.clip_bank = layer.banks.empty() ? 0 : layer.current_bank;
        }
        if (out.shapes != layer.overlay) {
            layer.overlay.assign(out.shapes.begin(), out.shapes.end());
            layer.overlay_changed = true;
            layer.flags.redraw = true;
        }
    }
}

}  // namespace tv::toolkit
