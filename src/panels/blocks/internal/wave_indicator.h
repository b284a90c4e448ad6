#pragma once

// The wave activity indicator: a sine wave running across its element six
// periods a second while something is pending. It repaints every frame.

#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels {

class WaveIndicator final : public toolkit::Widget {
public:
    float phase() const { return phase_; }
    // Segments of the wave per draw.
    static constexpr int kSegments = 32;

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<WaveIndicator>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    // Twelve phase units a second, kept in [0, 2).
    void tick(toolkit::EventContext& ctx, double dt) override;
    void draw(toolkit::Painter& p, toolkit::DrawState state) override;

    // The phase after `dt` seconds, computed in floats as the tick does.
    static float advanced(float phase, double dt);

private:
    float phase_ = 0.0f;
};

// An indicator 160 x 18 px; callers may change the sizes.
toolkit::Element wave_indicator_element();

}  // namespace tv::panels
