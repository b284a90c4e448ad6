#pragma once

// Whether an unwrapped chart lies flat in UV without covering itself: the
// share of its UV area in mirrored triangles (those whose signed UV area
// has the opposite sign to most of the chart's area) and the share covered
// more than once by triangles of the same chart.

#include "editmesh/uv_islands.h"

namespace tv::uv {

struct ChartFolds {
    double area = 0.0;         // UV area of all triangles, unsigned
    double folded_area = 0.0;  // of the mirrored triangles
    double overlap_share = 0.0;  // of the chart's UV area covered twice or more (sampled)

    double folded_share() const { return area > 0.0 ? folded_area / area : 0.0; }
};

// Reads the island's faces as fans from their first corner. The overlap is
// sampled on a grid over the chart's UV box (up to `samples` per side), so
// it sees overlaps of about a cell and more.
ChartFolds check_chart_folds(const editmesh::PackIsland& island, int samples = 256);

}  // namespace tv::uv
