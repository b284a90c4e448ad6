#include "toolkit/shape_animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.h"

namespace tv::toolkit {
namespace {

constexpr double kTrimAfterIdle = 2.0;

// The finalizer of splitmix64: every input bit reaches every output bit.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double sanitize_duration(float d) { return std::isfinite(d) && d > 0.0f ? d : 0.0; }

std::uint8_t animated_diff(const Shape& a, const Shape& b) {
    std::uint8_t mask = 0;
    if (a.geom[0] != b.geom[0] || a.geom[1] != b.geom[1]) mask |= kAnimGeom;
    if (a.style_geom != b.style_geom) mask |= kAnimStyle;
    if (a.color_primary != b.color_primary) mask |= kAnimPrimary;
    if (a.color_secondary != b.color_secondary) mask |= kAnimSecondary;
    if (a.opacity() != b.opacity()) mask |= kAnimOpacity;
    return mask;
}

// `base` with its animated parts taken from `values`; a glyph keeps its own
// size, which never animates.
Shape with_animated_parts(const Shape& base, const Shape& values) {
    Shape out = base;
    out.geom[0] = values.geom[0];
    if (base.type() != ShapeType::Glyph) out.geom[1] = values.geom[1];
    out.style_geom = values.style_geom;
    out.color_primary = values.color_primary;
    out.color_secondary = values.color_secondary;
    out.set_opacity(values.opacity());
    return out;
}

Shape with_opacity(Shape s, std::uint8_t opacity) {
    s.set_opacity(opacity);
    return s;
}

std::uint8_t lerp_byte(std::uint8_t from, std::uint8_t to, double e) {
    return base::saturating_round<std::uint8_t>((1.0 - e) * from + e * to);
}

std::uint32_t lerp_bytes(std::uint32_t from, std::uint32_t to, double e) {
    std::uint32_t out = 0;
    for (int b = 0; b < 32; b += 8) {
        out |= static_cast<std::uint32_t>(
                   lerp_byte(static_cast<std::uint8_t>(from >> b), static_cast<std::uint8_t>(to >> b), e))
               << b;
    }
    return out;
}

std::uint32_t lerp_i16_pair(std::uint32_t from, std::uint32_t to, double e) {
    auto lerp = [e](std::int16_t a, std::int16_t b) {
        return base::saturating_round<std::int16_t>((1.0 - e) * a + e * b);
    };
    return pack_i16(lerp(low_i16(from), low_i16(to)), lerp(high_i16(from), high_i16(to)));
}

double ease_in_out(double t) {
    if (t < 0.4999999851) return 4.0 * t * t * t;
    const double u = 1.0 - t;
    return 1.0 - 4.0 * u * u * u;
}

Shape interpolate(const AnimationTrack& track, const Shape& current, const Shape& target, double t) {
    Shape out = current;
    if (track.kind != TrackKind::Change) {
        out.set_opacity(lerp_byte(track.from.opacity(), target.opacity(), t));
        return out;
    }
    const double e = ease_in_out(t);
    if (track.changed & kAnimGeom) {
        out.geom[0] = lerp_i16_pair(track.from.geom[0], target.geom[0], e);
        if (current.type() != ShapeType::Glyph) out.geom[1] = lerp_i16_pair(track.from.geom[1], target.geom[1], e);
    }
    if (track.changed & kAnimStyle) out.style_geom = lerp_bytes(track.from.style_geom, target.style_geom, e);
    if (track.changed & kAnimPrimary) out.color_primary = lerp_bytes(track.from.color_primary, target.color_primary, e);
    if (track.changed & kAnimSecondary) {
        out.color_secondary = lerp_bytes(track.from.color_secondary, target.color_secondary, e);
    }
    if (track.changed & kAnimOpacity) out.set_opacity(lerp_byte(track.from.opacity(), target.opacity(), e));
    return out;
}

}  // namespace

void DirtyRanges::insert(std::uint32_t i) {
    if (all_) return;
    const std::uint32_t end = i == std::numeric_limits<std::uint32_t>::max() ? i : i + 1;
    if (!ranges_.empty()) {
        auto& last = ranges_.back();
        if (i >= last.first && i <= last.second) {
            last.second = std::max(last.second, end);
            return;
        }
    }
    if (ranges_.empty() || i > ranges_.back().second) {
        if (ranges_.size() >= kMaxRanges) return set_all();
        ranges_.emplace_back(i, end);
        return;
    }
    // Before the last range: merge with every range that touches [i, end).
    auto first = std::find_if(ranges_.begin(), ranges_.end(), [i](const auto& r) { return r.second >= i; });
    std::pair<std::uint32_t, std::uint32_t> merged{i, end};
    auto last = first;
    while (last != ranges_.end() && last->first <= end) {
        merged.first = std::min(merged.first, last->first);
        merged.second = std::max(merged.second, last->second);
        ++last;
    }
    if (first == last && ranges_.size() >= kMaxRanges) return set_all();
    first = ranges_.erase(first, last);
    ranges_.insert(first, merged);
}

ShapeAnimator::ShapeAnimator(AnimationTimes times)
    : times_{static_cast<float>(sanitize_duration(times.incoming)),
             static_cast<float>(sanitize_duration(times.outgoing)),
             static_cast<float>(sanitize_duration(times.change))} {}

std::size_t ShapeAnimator::KeyHash::operator()(const Key& k) const {
    // Sibling shapes differ only in a few low bits of the ordinal or scope,
    // and the table keeps only the low bits of the hash: every field goes
    // through a full 64-bit mix, so a change in any bit moves all of them.
    std::uint64_t h = mix64(k.scope);
    h = mix64(h ^ (std::uint64_t{k.ordinal} | std::uint64_t{k.type} << 32 | std::uint64_t{k.event_tag} << 40));
    if (k.icon_extra != 0 || k.icon_uv != 0) h = mix64(h ^ (std::uint64_t{k.icon_extra} << 32 | k.icon_uv));
    return static_cast<std::size_t>(h);
}

ShapeAnimator::Key ShapeAnimator::key_of(const Shape& s, std::uint8_t tag, const ShapeIdentity& id) {
    Key key{static_cast<std::uint8_t>(s.type()), tag, id.scope, id.ordinal, 0, 0};
    // A different icon at the same identity is a different shape; a text
    // glyph keeps its identity when its character changes.
    if (s.type() == ShapeType::Glyph && s.atlas_index() != 0) {
        key.icon_extra = s.style_geom_extra_and_type & 0xFFFFFF;
        key.icon_uv = s.glyph_uv;
    }
    return key;
}

std::size_t ShapeAnimator::slot_of(const Key& key) {
    // At most half the slots are taken, so the probe always ends.
    const std::size_t mask = slot_key_.size() - 1;
    const std::size_t hash = KeyHash{}(key);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        ++match_probes_;
        const std::uint32_t holder = slot_key_[slot];
        if (holder == kNoIndex || previous_keys_[holder] == key) return slot;
    }
}

std::uint8_t ShapeAnimator::tag_of_painted(std::uint32_t j) const { return painted_tags_[j]; }

float ShapeAnimator::transition_of_painted(std::uint32_t j) const {
    return j < paint_->transitions.size() ? paint_->transitions[j] : -1.0f;
}

void ShapeAnimator::match(PaintOutput& paint, bool new_tracks) {
    paint_ = &paint;
    match_probes_ = 0;
    const auto n_prev = static_cast<std::uint32_t>(resolved_.size());
    const auto n_new = static_cast<std::uint32_t>(paint.shapes.size());
    painted_tags_.assign(n_new, 0);
    painted_event_.assign(n_new, -1);
    for (std::size_t e = 0; e < paint.events.size(); ++e) {
        const std::uint32_t j = paint.events[e].shape_index;
        if (j >= n_new) continue;
        painted_tags_[j] = static_cast<std::uint8_t>(paint.events[e].kind + 1);
        painted_event_[j] = static_cast<std::int64_t>(e);
    }
    // Heads are filled from the last previous shape to the first, so equal
    // keys are handed out in their previous order.
    std::size_t slots = 16;
    while (slots < 2 * static_cast<std::size_t>(n_prev)) slots *= 2;
    slot_key_.assign(slots, kNoIndex);
    slot_head_.assign(slots, kNoIndex);
    previous_keys_.resize(n_prev);
    chain_.assign(n_prev, kNoIndex);
    for (std::uint32_t i = n_prev; i-- > 0;) {
        previous_keys_[i] = key_of(resolved_[i], states_[i].event_tag, resolved_ids_[i]);
        const std::size_t slot = slot_of(previous_keys_[i]);
        if (slot_key_[slot] == kNoIndex) slot_key_[slot] = i;
        else chain_[i] = slot_head_[slot];
        slot_head_[slot] = i;
    }
    painted_to_previous_.assign(n_new, kNoIndex);
    previous_to_painted_.assign(n_prev, kNoIndex);
    for (std::uint32_t j = 0; j < n_new; ++j) {
        const std::size_t slot = slot_of(key_of(paint.shapes[j], painted_tags_[j], paint.identities[j]));
        if (slot_key_[slot] == kNoIndex || slot_head_[slot] == kNoIndex) continue;
        const std::uint32_t i = slot_head_[slot];
        slot_head_[slot] = chain_[i];
        painted_to_previous_[j] = i;
        previous_to_painted_[i] = j;
    }
    // A previous shape without a painted one fades out when tracks may start
    // for it, or goes on fading out.
    const auto fades_out = [&](std::uint32_t i) {
        return new_tracks || states_[i].painted_index == kNoIndex || states_[i].transition >= 0.0f;
    };
    bool keep_previous_order = false;
    for (std::uint32_t i = 0; i < n_prev && !keep_previous_order; ++i) {
        keep_previous_order = previous_to_painted_[i] == kNoIndex && fades_out(i);
    }
    if (keep_previous_order) {
        // New shapes go in just before the shape painted after them, so a
        // shape added between two kept ones is drawn between them, not on
        // top of everything.
        std::uint32_t next_new = 0;
        auto add_new_before = [&](std::uint32_t end) {
            for (; next_new < end; ++next_new) {
                if (painted_to_previous_[next_new] == kNoIndex) update_shape(std::nullopt, next_new, new_tracks);
            }
        };
        for (std::uint32_t i = 0; i < n_prev; ++i) {
            const std::uint32_t j = previous_to_painted_[i];
            if (j != kNoIndex) {
                add_new_before(j);
                update_shape(i, j, new_tracks);
            } else if (fades_out(i)) {
                update_shape(i, std::nullopt, new_tracks);
            }
        }
        add_new_before(n_new);
    } else {
        for (std::uint32_t j = 0; j < n_new; ++j) {
            const std::uint32_t i = painted_to_previous_[j];
            update_shape(i == kNoIndex ? std::nullopt : std::optional(i), j, new_tracks);
        }
    }
    finish_match();
}

void ShapeAnimator::update_shape(std::optional<std::uint32_t> previous, std::optional<std::uint32_t> painted,
                                 bool new_tracks) {
    if (!previous && !painted) base::panic("An outgoing shape must exist");
    if (next_resolved_.size() >= std::numeric_limits<std::uint32_t>::max()) base::panic("Too many shapes");
    const auto k = static_cast<std::uint32_t>(next_resolved_.size());
    ShapeState state;
    std::optional<AnimationTrack> track;
    Shape shown;
    ShapeIdentity identity;
    std::optional<DrawEvent> event;

    auto running_track = [&](std::uint32_t i) -> std::optional<AnimationTrack> {
        if (states_[i].track == 0) return std::nullopt;
        return tracks_[states_[i].track - 1];
    };
    auto previous_event = [&](std::uint32_t i) -> std::optional<DrawEvent> {
        auto it = std::lower_bound(resolved_events_.begin(), resolved_events_.end(), i,
                                   [](const DrawEvent& e, std::uint32_t v) { return e.shape_index < v; });
        if (it == resolved_events_.end() || it->shape_index != i) return std::nullopt;
        return *it;
    };

    if (!painted) {
        const std::uint32_t i = *previous;
        const ShapeState& ps = states_[i];
        shown = resolved_[i];
        state = {with_opacity(ps.target, 0), kNoIndex, 0, ps.event_tag, ps.transition};
        track = running_track(i);
        if (!track || track->kind != TrackKind::Outgoing) {
            const double duration = ps.transition >= 0.0f ? ps.transition : times_.outgoing;
            track = AnimationTrack{0.0, duration, shown, k, 0, TrackKind::Outgoing};
        }
        identity = resolved_ids_[i];
        event = previous_event(i);
    } else {
        const std::uint32_t j = *painted;
        const Shape& p = paint_->shapes[j];
        const float transition = transition_of_painted(j);
        const bool animate = new_tracks || transition >= 0.0f;
        const auto time_of = [&](float layer_time) -> double { return transition >= 0.0f ? transition : layer_time; };
        state = {p, j, 0, tag_of_painted(j), transition};
        identity = paint_->identities[j];
        if (painted_event_[j] >= 0) event = paint_->events[static_cast<std::size_t>(painted_event_[j])];
        if (!previous) {
            shown = p;
            if (animate) {
                shown.set_opacity(0);
                track = AnimationTrack{0.0, time_of(times_.incoming), shown, k, 0, TrackKind::Incoming};
            }
        } else {
            const std::uint32_t i = *previous;
            const Shape& displayed = resolved_[i];
            const bool leftover = states_[i].painted_index == kNoIndex;
            const std::optional<AnimationTrack> running = running_track(i);
            if (!leftover && animated_diff(p, states_[i].target) == 0) {
                track = running;
                shown = with_animated_parts(p, displayed);
            } else if (!leftover && running && running->kind == TrackKind::Incoming) {
                track = running;
                shown = with_opacity(p, displayed.opacity());
            } else if (animate) {
                const std::uint8_t diff = animated_diff(p, displayed);
                shown = p;
                if (diff != 0) {
                    track = AnimationTrack{0.0, time_of(times_.change), displayed, k, diff, TrackKind::Change};
                    shown = with_animated_parts(p, displayed);
                }
            } else {
                shown = p;
            }
        }
    }
    if (track) {
        if (next_tracks_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            base::panic("Too many animation tracks");
        track->shape_index = k;
        next_tracks_.push_back(*track);
        state.track = static_cast<std::uint32_t>(next_tracks_.size());
    }
    if (event) {
        event->shape_index = k;
        next_events_.push_back(std::move(*event));
    }
    next_states_.push_back(state);
    next_resolved_.push_back(shown);
    next_ids_.push_back(identity);
}

void ShapeAnimator::finish_match() {
    length_changed_ = next_resolved_.size() != resolved_.size();
    if (length_changed_) {
        dirty_.set_all();
    } else {
        for (std::size_t k = 0; k < next_resolved_.size(); ++k) {
            if (!(next_resolved_[k] == resolved_[k])) dirty_.insert(static_cast<std::uint32_t>(k));
        }
    }
    transitions_shown_ =
        std::any_of(next_states_.begin(), next_states_.end(), [](const ShapeState& s) { return s.transition >= 0.0f; });
    resolved_.swap(next_resolved_);
    resolved_ids_.swap(next_ids_);
    resolved_events_.swap(next_events_);
    states_.swap(next_states_);
    tracks_.swap(next_tracks_);
    next_resolved_.clear();
    next_ids_.clear();
    next_events_.clear();
    next_states_.clear();
    next_tracks_.clear();
    paint_ = nullptr;
    recompute_remaining();
}

void ShapeAnimator::snap(PaintOutput& paint) {
    paint_ = &paint;
    const auto n = static_cast<std::uint32_t>(paint.shapes.size());
    painted_tags_.assign(n, 0);
    for (const DrawEvent& e : paint.events) {
        if (e.shape_index < n) painted_tags_[e.shape_index] = static_cast<std::uint8_t>(e.kind + 1);
    }
    next_resolved_.assign(paint.shapes.begin(), paint.shapes.end());
    next_ids_.assign(paint.identities.begin(), paint.identities.end());
    next_events_.assign(paint.events.begin(), paint.events.end());
    for (std::uint32_t j = 0; j < n; ++j) {
        next_states_.push_back({paint.shapes[j], j, 0, painted_tags_[j], transition_of_painted(j)});
    }
    finish_match();
}

void ShapeAnimator::recompute_remaining() {
    remaining_ = {};
    for (const AnimationTrack& t : tracks_) {
        const auto kind = static_cast<std::size_t>(t.kind);
        if (kind > 2) continue;
        const double left = std::max(t.duration - t.elapsed, 0.0);
        remaining_[kind] = std::max(remaining_[kind].value_or(0.0), left);
    }
}

bool ShapeAnimator::evaluate_kind(TrackKind kind, double step, bool ends) {
    bool changed = false;
    for (AnimationTrack& track : tracks_) {
        if (track.kind != kind) continue;
        ShapeState& state = states_[track.shape_index];
        Shape& current = resolved_[track.shape_index];
        Shape next;
        track.elapsed = std::min(track.elapsed + step, track.duration);
        // A zero duration never reaches the division: elapsed >= duration.
        if (ends || track.elapsed >= track.duration) {
            next = with_animated_parts(current, state.target);
            track.kind = TrackKind::Finished;
            state.track = 0;
        } else {
            next = interpolate(track, current, state.target, track.elapsed / track.duration);
        }
        if (!(next == current)) {
            current = next;
            dirty_.insert(track.shape_index);
            changed = true;
        }
    }
    return changed;
}

void ShapeAnimator::compact_tracks() {
    std::size_t out = 0;
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        if (tracks_[t].kind == TrackKind::Finished) continue;
        tracks_[out] = tracks_[t];
        states_[tracks_[out].shape_index].track = static_cast<std::uint32_t>(out + 1);
        ++out;
    }
    tracks_.resize(out);
}

// Once the fade-outs have ended, the faded shapes leave the list.
void ShapeAnimator::drop_faded() {
    std::vector<std::uint32_t> new_index(states_.size(), kNoIndex);
    std::size_t out = 0;
    for (std::size_t k = 0; k < states_.size(); ++k) {
        if (states_[k].painted_index == kNoIndex && states_[k].track == 0) continue;
        new_index[k] = static_cast<std::uint32_t>(out);
        states_[out] = states_[k];
        resolved_[out] = resolved_[k];
        resolved_ids_[out] = resolved_ids_[k];
        ++out;
    }
    if (out == states_.size()) return;
    states_.resize(out);
    resolved_.resize(out);
    resolved_ids_.resize(out);
    std::erase_if(resolved_events_, [&](const DrawEvent& e) { return new_index[e.shape_index] == kNoIndex; });
    for (DrawEvent& e : resolved_events_) e.shape_index = new_index[e.shape_index];
    for (AnimationTrack& t : tracks_) t.shape_index = new_index[t.shape_index];
    dirty_.set_all();
    length_changed_ = true;
}

StepResult ShapeAnimator::advance(double dt) {
    StepResult result;
    double budget = std::isfinite(dt) && dt > 0.0 ? dt : 0.0;
    bool group_finished = false;
    bool outgoing_finished = false;
    for (std::size_t kind = 0; kind < 3; ++kind) {
        if (!remaining_[kind]) continue;
        const double r = *remaining_[kind];
        const double s = std::min(budget, r);
        if (r <= s) {
            result.shapes_changed |= evaluate_kind(static_cast<TrackKind>(kind), s, true);
            remaining_[kind].reset();
            budget = std::max(budget - s, 0.0);
            group_finished = true;
            outgoing_finished |= kind == 0;
            continue;
        }
        result.shapes_changed |= evaluate_kind(static_cast<TrackKind>(kind), s, false);
        remaining_[kind] = r - s;
        break;
    }
    compact_tracks();
    if (outgoing_finished) {
        const std::size_t before = states_.size();
        drop_faded();
        result.shapes_changed |= states_.size() != before;
    }
    result.came_to_rest = group_finished && tracks_.empty();
    if (!tracks_.empty() || group_finished) {
        idle_ = 0.0;
        trimmed_ = false;
    } else if (!trimmed_) {
        idle_ = std::min(idle_ + budget, std::numeric_limits<double>::max());
        if (idle_ >= kTrimAfterIdle) {
            trim();
            trimmed_ = true;
        }
    }
    if (states_.capacity() > 4 * std::max<std::size_t>(256, states_.size())) trim();
    return result;
}

void ShapeAnimator::trim() {
    resolved_.shrink_to_fit();
    resolved_ids_.shrink_to_fit();
    resolved_events_.shrink_to_fit();
    states_.shrink_to_fit();
    tracks_.shrink_to_fit();
    next_resolved_ = {};
    next_ids_ = {};
    next_events_ = {};
    next_states_ = {};
    next_tracks_ = {};
    previous_keys_ = {};
    slot_key_ = {};
    slot_head_ = {};
    chain_ = {};
    painted_to_previous_ = {};
    previous_to_painted_ = {};
    painted_tags_ = {};
    painted_event_ = {};
}

}  // namespace tv::toolkit
