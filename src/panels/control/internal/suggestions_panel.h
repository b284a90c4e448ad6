#pragma once

// The Pencil's option panel: the learned predictions of the inference
// service. In the retopology stage it shows that a patch prediction is
// being computed and how many guide strokes it uses, with a button that
// clears them; in the unwrap stage the seam suggestions' cut density and
// "Apply all seams" (or a notice for meshes too large for them); nothing in
// the other stages.
//
// The panel remembers the inference request generation it was built for
// and rebuilds itself (not the whole layer) when that generation changes.
// While it shows the spinner it rebuilds itself every frame: a request
// that ends between two frames, outside any message, would otherwise keep
// its spinner for a frame longer. So a finished, replaced or cancelled
// prediction changes the panel at the next frame.

#include <cstdint>
#include <memory>
#include <span>

#include "document/object.h"
#include "toolkit/widget.h"

namespace tv::panels::control {

// The most faces seam suggestions are computed for.
inline constexpr std::uint64_t kMaxSeamSuggestionFaces = 10'000;

// The guides that count: at least two points, two consecutive ones apart by
// more than the single-precision epsilon (squared distance).
std::uint64_t usable_guide_count(std::span<const document::Guide> guides);

class SuggestionsPanel final : public toolkit::Widget {
public:
    std::uint64_t generation() const { return generation_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<SuggestionsPanel>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Each frame: a changed generation, or a shown spinner, asks for a
    // rebuild of this panel.
    void tick(toolkit::EventContext& ctx, double dt) override;

private:
    std::uint64_t generation_ = 0;
    bool spinning_ = false;
};

}  // namespace tv::panels::control
