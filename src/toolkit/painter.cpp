#include "toolkit/painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "base/log.h"
#include "toolkit/internal/scratch_stack.h"

namespace tv::toolkit {
namespace {

std::uint8_t byte_pixels(Length length, float scale) {
    return base::saturating_round<std::uint8_t>(static_cast<double>(length) * scale / 256.0);
}

Length non_negative(Length v) { return std::max<Length>(v, 0); }

}  // namespace

void PaintOutput::clear() {
    shapes.clear();
    identities.clear();
    events.clear();
    transitions.clear();
    has_transitions = false;
    for (ClipRect& c : clips) c = {};
    clip_count = 0;
}

void Painter::begin(const Theme* theme, float display_scale, std::optional<ElementPath> focus_path) {
    theme_ = theme;
    scale_ = display_scale;
    out_.clear();
    scope_key_ = 0;
    counters_.clear();
    counters_.push_back({});
    translation_ = {};
    clip_mask_ = 0;
    regions_.clear();
    saved_masks_.clear();
    transition_stack_.clear();
    focus_path_ = focus_path;
    focused_ = false;
    element_rect_ = {};
    clip_overflow_logged_ = false;
}

void Painter::split_scope() {
    // Any odd constant gives a key that the plain sums of element keys are
    // as unlikely to meet as any two of them are to meet each other.
    constexpr std::uint64_t kSplitKey = 0x9E3779B97F4A7C15ull;
    Scope& scope = counters_.back();
    scope_key_ += kSplitKey;
    scope.split_key += kSplitKey;
    scope.counter = 0;
}

void Painter::push_shape(Shape shape) {
    if (counters_.empty()) base::panic("Missing painter scope");
    if (counters_.back().counter == std::numeric_limits<std::uint32_t>::max()) split_scope();
    shape.clip_bitmask = clip_mask_;
    out_.shapes.push_back(shape);
    out_.transitions.push_back(transition_stack_.empty() ? -1.0f : transition_stack_.back());
    out_.identities.push_back({scope_key_, counters_.back().counter});
    ++counters_.back().counter;
}

std::uint32_t Painter::reserve_identities(std::uint64_t count) {
    if (counters_.empty()) base::panic("Missing painter scope");
    if (count > std::numeric_limits<std::uint32_t>::max()) base::panic("Too many shapes in one identity scope");
    if (count > std::numeric_limits<std::uint32_t>::max() - counters_.back().counter) split_scope();
    std::uint32_t& counter = counters_.back().counter;
    const std::uint32_t first = counter;
    counter += static_cast<std::uint32_t>(count);
    return first;
}

void Painter::push_shape_as(Shape shape, ShapeIdentity identity) {
    shape.clip_bitmask = clip_mask_;
    out_.shapes.push_back(shape);
    out_.transitions.push_back(transition_stack_.empty() ? -1.0f : transition_stack_.back());
    out_.identities.push_back(identity);
}

void Painter::push_rect(const Rect& r, const SurfaceStyle& style) {
    const Length x = element_rect_.x + translation_.x + r.x;
    const Length y = element_rect_.y + translation_.y + r.y;
    Shape s;
    s.geom[0] = pack_i16(device_pixels_i16(x, scale_), device_pixels_i16(y, scale_));
    s.geom[1] = pack_u16(device_pixels_u16(r.w, scale_), device_pixels_u16(r.h, scale_));
    s.color_primary = to_shape_rgba(style.fill);
    s.color_secondary = to_shape_rgba(style.border);
    s.style_geom = byte_pixels(style.corner_radius, scale_) |
                   (static_cast<std::uint32_t>(byte_pixels(style.border_width, scale_)) << 8) |
                   (static_cast<std::uint32_t>(byte_pixels(style.shadow_size, scale_)) << 16) |
                   (static_cast<std::uint32_t>(byte_pixels(style.shadow_offset, scale_)) << 24);
    s.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Rect) << 24;
    push_shape(s);
}

void Painter::attach_draw_event(std::uint8_t kind, std::shared_ptr<DrawCallback> callback) {
    TV_ASSERT_MSG(!out_.shapes.empty(), "push the placeholder shape before attaching its draw event");
    out_.events.push_back({kind, std::move(callback), static_cast<std::uint32_t>(out_.shapes.size() - 1)});
}

void Painter::push_transition(float seconds) {
    // Not finite or negative means no time: the change shows at once.
    transition_stack_.push_back(std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f);
    out_.has_transitions = true;
}

void Painter::pop_transition() {
    if (!transition_stack_.empty()) transition_stack_.pop_back();
}

void Painter::push_scope(std::uint64_t key) {
    scope_key_ += key;
    counters_.push_back({});
}

void Painter::pop_scope(std::uint64_t key) {
    scope_key_ -= key;
    if (counters_.size() > 1) {
        scope_key_ -= counters_.back().split_key;
        counters_.pop_back();
    }
}

bool Painter::culled(const Element& e) const {
    if (regions_.empty()) return false;
    const Region& top = regions_.back();
    const Length mx = non_negative(e.settings.overflow_margin.x);
    const Length my = non_negative(e.settings.overflow_margin.y);
    const std::int64_t x0 = std::int64_t{e.position.x} + translation_.x - mx;
    const std::int64_t y0 = std::int64_t{e.position.y} + translation_.y - my;
    const std::int64_t x1 = x0 + e.size.w + 2 * std::int64_t{mx};
    const std::int64_t y1 = y0 + e.size.h + 2 * std::int64_t{my};
    return std::max<std::int64_t>(x0, top.min.x) >= std::min<std::int64_t>(x1, top.max.x) ||
           std::max<std::int64_t>(y0, top.min.y) >= std::min<std::int64_t>(y1, top.max.y);
}

void Painter::enter_element(const Element& e) {
    element_rect_ = e.rect();
    focused_ = focus_path_ && *focus_path_ == e.path;
}

bool Painter::push_clip(const Element& e, const ClipRequest& request) {
    const Length mx = non_negative(e.settings.overflow_margin.x);
    const Length my = non_negative(e.settings.overflow_margin.y);
    const Length ox = e.position.x + translation_.x;
    const Length oy = e.position.y + translation_.y;
    Region region{{ox + request.min.x - mx, oy + request.min.y - my},
                  {ox + request.max.x + mx, oy + request.max.y + my}};
    if (!regions_.empty()) {
        const Region& top = regions_.back();
        region.min = {std::max(region.min.x, top.min.x), std::max(region.min.y, top.min.y)};
        region.max = {std::min(region.max.x, top.max.x), std::min(region.max.y, top.max.y)};
    }
    if (region.max.x <= region.min.x || region.max.y <= region.min.y) return false;
    regions_.push_back(region);
    saved_masks_.push_back(clip_mask_);
    if (out_.clip_count < kClipsPerBank) {
        ClipRect& rect = out_.clips[out_.clip_count];
        rect.geom[0] =
            pack_i16(device_pixels_i16(ox + request.min.x, scale_), device_pixels_i16(oy + request.min.y, scale_));
        rect.geom[1] = pack_u16(device_pixels_u16(request.max.x - request.min.x, scale_),
                                device_pixels_u16(request.max.y - request.min.y, scale_));
        rect.fade_distance[0] =
            pack_u16(device_pixels_u16(request.fade_right, scale_), device_pixels_u16(request.fade_left, scale_));
        rect.fade_distance[1] =
            pack_u16(device_pixels_u16(request.fade_bottom, scale_), device_pixels_u16(request.fade_top, scale_));
        clip_mask_ |= 1u << out_.clip_count;
        ++out_.clip_count;
    } else if (!clip_overflow_logged_) {
        // The GPU record has room for 32 rectangles per bank; further clips
        // still cull what lies wholly outside them.
        base::log_error("[toolkit] more than {} clip rectangles in one layer; the rest only cull", kClipsPerBank);
        clip_overflow_logged_ = true;
    }
    return true;
}

void Painter::pop_clip() {
    if (!regions_.empty()) regions_.pop_back();
    if (saved_masks_.empty()) base::panic("Unbalanced clip stack");
    clip_mask_ = saved_masks_.back();
    saved_masks_.pop_back();
}

namespace {

enum class Step : std::uint8_t { Enter, Leave, PopClip };

DrawState state_for(const Element& e, const Highlight& h) {
    if (e.is_disabled()) return DrawState::Disabled;
    return &e == h.target ? h.state : DrawState::Normal;
}

void paint_decorations(Painter& painter, const Element& e) {
    internal::ScratchStack<Rect> scratch;
    std::vector<Rect>& children = scratch.get();
    for (const Element& c : e.children) {
        children.push_back({c.position.x - e.position.x, c.position.y - e.position.y, c.size.w, c.size.h});
    }
    painter.push_scope(1);
    for (const auto& hook : e.hooks[0]) {
        if (hook) hook->paint_with_children(painter, children);
    }
    painter.pop_scope(1);
}

void traverse(Painter& painter, Element& start, const Highlight& highlight) {
    internal::ScratchStack<std::pair<Step, Element*>> scratch;
    std::vector<std::pair<Step, Element*>>& stack = scratch.get();
    stack.emplace_back(Step::Enter, &start);
    while (!stack.empty()) {
        auto [step, e] = stack.back();
        stack.pop_back();
        if (step == Step::PopClip) {
            painter.pop_clip();
            continue;
        }
        if (step == Step::Leave) {
            if (e->settings.draws && !painter.culled(*e)) {
                painter.enter_element(*e);
                e->widget->draw_over(painter, state_for(*e, highlight));
            }
            if (e->id != 0) painter.pop_scope(e->id);
            if (e->settings.transition) painter.pop_transition();
            continue;
        }
        if (painter.culled(*e)) continue;
        painter.enter_element(*e);
        if (e->settings.transition) painter.push_transition(*e->settings.transition);
        if (e->id != 0) painter.push_scope(e->id);
        stack.emplace_back(Step::Leave, e);
        e->paint_translation = painter.translation();
        e->paint_clip_mask = painter.clip_mask();
        e->paint_clip_count = painter.output().clip_count;
        if (e->settings.draws && e->widget) e->widget->draw(painter, state_for(*e, highlight));
        if (!e->hooks[0].empty()) paint_decorations(painter, *e);
        if (e->widget) {
            if (auto clip = e->widget->clip_rect(painter); clip && painter.push_clip(*e, *clip)) {
                stack.emplace_back(Step::PopClip, nullptr);
            }
        }
        if (e->settings.paints_children) {
            for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.emplace_back(Step::Enter, &*it);
        }
    }
}

}  // namespace

void paint_tree(Painter& painter, Element& root, Highlight highlight) { traverse(painter, root, highlight); }

void paint_highlight(Painter& painter, Element& root, const ElementPath& path, DrawState state) {
    const std::vector<Element*> chain = resolve_chain(root, path);
    if (chain.empty()) return;
    Element& target = *chain.back();
    if (target.is_disabled() || !target.settings.draws || !target.settings.feedback ||
        target.settings.interaction == 0 || !target.widget) {
        return;
    }
    // The ancestors' clips narrow the culling region only: the slot count
    // and mask are then set to what the target had in its layer's paint, so
    // the highlight's mask bits name the same bank slots.
    int pushed = 0;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!chain[i]->widget) continue;
        if (auto clip = chain[i]->widget->clip_rect(painter); clip && painter.push_clip(*chain[i], *clip)) ++pushed;
    }
    painter.set_clip_state(target.paint_clip_count, target.paint_clip_mask);
    traverse(painter, target, Highlight{&target, state});
    for (int i = 0; i < pushed; ++i) painter.pop_clip();
}

void paint_widget_overlays(Painter& painter, Element& root) {
    visit_preorder(root, [&](Element& e) {
        if (!e.settings.draws || !e.widget) return;
        painter.enter_element(e);
        painter.set_clip_state(e.paint_clip_count, e.paint_clip_mask);
        painter.push_scope(e.id);
        e.widget->draw_late(painter, e.is_disabled() ? DrawState::Disabled : DrawState::Normal);
        painter.pop_scope(e.id);
    });
}

}  // namespace tv::toolkit
