#pragma once

// Shape matching and animation tracks. After each repaint a layer's fresh
// shapes are matched with the shapes it showed so far, by identity: a shape
// whose values changed may glide to them, one that disappeared fades out,
// a new one fades in. Every frame the tracks advance: first all fade-outs,
// then the glides, then the fade-ins, each kind waiting for the one before.
// The result is the resolved shape list that the renderer uploads, with the
// ranges of indices that changed since the last upload.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/painter.h"
#include "toolkit/shape.h"

namespace tv::toolkit {

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// At most 16 sorted, disjoint, half-open ranges; beyond that everything
// counts as changed.
class DirtyRanges {
public:
    static constexpr std::size_t kMaxRanges = 16;

    void insert(std::uint32_t index);
    void set_all() {
        all_ = true;
        ranges_.clear();
    }
    void clear() {
        all_ = false;
        ranges_.clear();
    }
    bool all() const { return all_; }
    bool empty() const { return !all_ && ranges_.empty(); }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
    bool all_ = false;
};

struct ShapeState {
    Shape target;                            // as last painted (opacity 0 while fading out)
    std::uint32_t painted_index = kNoIndex;  // kNoIndex: no longer painted, fading out
    std::uint32_t track = 0;                 // track index + 1; 0 = none
    std::uint8_t event_tag = 0;              // 0 = no draw event, else its kind + 1
    float transition = -1.0f;                // the painting element's transition (s); negative: none
};

enum class TrackKind : std::uint8_t { Outgoing = 0, Change = 1, Incoming = 2, Finished = 255 };

// Bits of AnimationTrack::changed.
enum : std::uint8_t {
    kAnimGeom = 1,
    kAnimStyle = 2,
    kAnimPrimary = 4,
    kAnimSecondary = 8,
    kAnimOpacity = 16,
};

struct AnimationTrack {
    double elapsed = 0.0;
    double duration = 0.0;
    Shape from;
    std::uint32_t shape_index = 0;
    std::uint8_t changed = 0;
    TrackKind kind = TrackKind::Finished;
};

struct AnimationTimes {
    float incoming = 0.0f;
    float outgoing = 0.0f;
    float change = 0.0f;
};

struct StepResult {
    bool shapes_changed = false;
    bool came_to_rest = false;
};

class ShapeAnimator {
public:
    explicit ShapeAnimator(AnimationTimes times = {});

    // Matches a fresh paint with the shapes shown so far. Without new tracks
    // running tracks continue but nothing new starts, except for shapes
    // painted inside an element transition, which always animate, over its
    // time instead of the layer's.
    void match(PaintOutput& paint, bool new_tracks);
    // Whether a shape shown now was painted inside an element transition.
    bool transitions_shown() const { return transitions_shown_; }
    // Takes the paint as shown, without matching or tracks.
    void snap(PaintOutput& paint);
    // Advances the tracks by `dt` seconds.
    StepResult advance(double dt);
    // Releases spare capacity; keeps everything shown.
    void trim();

    const std::vector<Shape>& shapes() const { return resolved_; }
    const std::vector<ShapeIdentity>& identities() const { return resolved_ids_; }
    const std::vector<DrawEvent>& events() const { return resolved_events_; }
    const std::vector<ShapeState>& states() const { return states_; }
    const std::vector<AnimationTrack>& tracks() const { return tracks_; }
    bool running() const { return !tracks_.empty(); }
    DirtyRanges& dirty() { return dirty_; }
    bool length_changed() const { return length_changed_; }
    bool trimmed() const { return trimmed_; }
    std::size_t state_capacity() const { return states_.capacity(); }
    // Key-table slots the last match looked at: its work, counted the same
    // on every machine, so a test can see how matching grows with the shapes.
    std::size_t match_probes() const { return match_probes_; }

private:
    struct Key {
        std::uint8_t type;
        std::uint8_t event_tag;
        std::uint64_t scope;
        std::uint32_t ordinal;
        std::uint32_t icon_extra;
        std::uint32_t icon_uv;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    static Key key_of(const Shape& s, std::uint8_t tag, const ShapeIdentity& id);
    // The slot holding `key`, or the empty slot where it would go.
    std::size_t slot_of(const Key& key);

    void update_shape(std::optional<std::uint32_t> previous, std::optional<std::uint32_t> painted, bool new_tracks);
    void finish_match();
    void recompute_remaining();
    void end_track(AnimationTrack& track);
    bool evaluate_kind(TrackKind kind, double step, bool ends);
    void compact_tracks();
    void drop_faded();
    std::uint8_t tag_of_painted(std::uint32_t j) const;
    float transition_of_painted(std::uint32_t j) const;

    AnimationTimes times_;
    // Shown state, parallel lists.
    std::vector<Shape> resolved_;
    std::vector<ShapeIdentity> resolved_ids_;
    std::vector<DrawEvent> resolved_events_;
    std::vector<ShapeState> states_;
    std::vector<AnimationTrack> tracks_;
    // Next state, built by a match and swapped in.
    std::vector<Shape> next_resolved_;
    std::vector<ShapeIdentity> next_ids_;
    std::vector<DrawEvent> next_events_;
    std::vector<ShapeState> next_states_;
    std::vector<AnimationTrack> next_tracks_;
    // Matching scratch, reused so that a repaint allocates nothing once the
    // lists have grown. The key table is open-addressed: per slot the
    // previous shape whose key it holds (kNoIndex when empty) and the head
    // of that key's chain.
    std::vector<Key> previous_keys_;
    std::vector<std::uint32_t> slot_key_;
    std::vector<std::uint32_t> slot_head_;
    std::vector<std::uint32_t> chain_;
    std::vector<std::uint32_t> painted_to_previous_;
    std::vector<std::uint32_t> previous_to_painted_;
    std::vector<std::uint8_t> painted_tags_;
    std::vector<std::int64_t> painted_event_;  // index into the paint's events, -1 none
    std::size_t match_probes_ = 0;
    PaintOutput* paint_ = nullptr;
    // Remaining time per kind, absent when the kind is not running.
    std::array<std::optional<double>, 3> remaining_{};
    DirtyRanges dirty_;
    bool length_changed_ = false;
    double idle_ = 0.0;
    bool trimmed_ = false;
    bool transitions_shown_ = false;
};

}  // namespace tv::toolkit
