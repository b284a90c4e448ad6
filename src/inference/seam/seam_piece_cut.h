#pragma once

// The cut a seam request keeps for one piece: the network's walk's, or the
// normal-chart fallback's (seam_charts.h) where the walk's cuts nothing,
// leaves a chart that does not flatten or whose unwrap folds, or makes many
// more charts than the fallback at no better distortion. Whichever cuts, a
// chart whose unwrap distorts angles or areas by more than 1.3 is split
// until none does (seam_piece_cut.cpp).

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "inference/seam/seam_charts.h"

namespace tv::inference::seam {

// `walked`: the walk's kept edges, one byte per piece edge, and `group`
// their seam group labels. Returns the cut kept; `group` is replaced by the
// fallback's labels when it is the fallback's. No cut when the walk's cuts
// nothing or over-cuts and the piece is one disk chart already that unwraps
// flat with little distortion (seam_piece_cut.cpp).
// A cancelled run returns no cut. `after_round`, when given, is called
// after each round of chart splitting with the round's number (from 0),
// before the cancel flag is read again.
using SplitRoundHook = std::function<void(int round)>;
EdgeCut piece_cut(const SeamMesh& mesh, EdgeCut walked, std::vector<std::uint32_t>& group,
                  const std::atomic<bool>& cancel, const SplitRoundHook& after_round = {});

}  // namespace tv::inference::seam
