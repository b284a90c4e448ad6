#pragma once

// InputTracks shows the same input state to the cameras as pointer tracks:
// which pointers are down, where they are and how fast they moved, so that
// a release can hand its speed on to inertia and a lifted finger ends a
// touch gesture.

#include <functional>

#include "toolkit/input.h"
#include "view/navigation.h"

namespace tv::actions {

class InputTracks final : public view::PointerTracks {
public:
    // `now` reads the clock of the input's time stamps (seconds).
    InputTracks(const toolkit::InputState& input, std::function<double()> now)
        : input_(&input), now_(std::move(now)) {}

    // A pointer is live while it presses, and for a short while after its
    // release: the release is handled a frame later, and its speed must
    // still be readable then.
    bool is_live(view::PointerSlot slot) const override;
    std::optional<base::Vec2> last_position(view::PointerSlot slot) const override;
    // The speed over the last 100 ms of the press, measured up to the
    // release for a released pointer.
    base::Vec2 velocity(view::PointerSlot slot) const override;
    bool is_key_held(const view::NavigationKey& key) const override;

    // How long a released pointer stays live.
    static constexpr double kReleaseGrace = 0.5;

private:
    const toolkit::PointerTrack* track(view::PointerSlot slot) const;

    const toolkit::InputState* input_;
    std::function<double()> now_;
};

}  // namespace tv::actions
