// Learned borders: the region-field network's border and distance fields
// on the 256 x 256 grid become regions (peaks of the distance field seed a
// flood over an elevation made from both fields; small regions go, weak
// borders merge), and the borders between those regions, carried to the
// view's resolution, are what the segmentation uses as learned borders.

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <tuple>

#include <tbb/parallel_invoke.h>

#include "inference/segmentation/segmentation.h"

namespace tv::inference::segmentation {
namespace {

constexpr std::int32_t kGrid = kFieldGrid;
constexpr std::size_t kCells = static_cast<std::size_t>(kGrid) * kGrid;
using Grid = std::vector<float>;
using Labels = std::vector<std::int32_t>;

// Mirrors an index at the borders with the edge cell repeated: for n = 4, -1 becomes 0 and 5
// becomes 2. It loops because a kernel can be wider than the data; for n = 1, index 3 goes to -2,
// 1 and then 0. n must be at least 1.
std::int64_t reflect(std::int64_t i, std::int64_t n) {
    while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - i - 1;
    return i;
}

}  // namespace

// Runs one vertical and one horizontal pass, which together equal the two-dimensional kernel at
// far lower cost. Values are row by row, width * height of them.
std::vector<float> gaussian_blur(const std::vector<float>& values, std::int32_t width, std::int32_t height, float sigma) {
    // Zero, negative and NaN sigmas all end here and leave the values unblurred.
    if (!(sigma > 0.0f)) return values;
    // The kernel reaches four sigmas to each side, rounded: sigma 0.8 gives 3 cells and sigma 1.2
    // gives 5.
    const auto r = static_cast<std::int64_t>(4.0f * sigma + 0.5f);
    std::vector<double> taps;
    double sum = 0.0;
    for (std::int64_t k = -r; k <= r; ++k) {
        taps.push_back(std::exp(-0.5 * (static_cast<double>(k) / sigma) * (static_cast<double>(k) / sigma)));
        sum += taps.back();
    }
    // The weights then sum to one, so flat areas keep their value, also at the borders where
    // samples are mirrored.
    for (double& t : taps) t /= sum;
    auto pass = [&](const std::vector<float>& in, bool vertical) {
        std::vector<float> out(in.size());
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x) {
                double acc = 0.0;
                for (std::int64_t k = -r; k <= r; ++k) {
                    const std::int64_t sx = vertical ? x : reflect(x + k, width), sy = vertical ? reflect(y + k, height) : y;
                    acc += taps[static_cast<std::size_t>(k + r)] * in[static_cast<std::size_t>(sy * width + sx)];
                }
                out[static_cast<std::size_t>(y * width + x)] = static_cast<float>(acc);
            }
        return out;
    };
    return pass(pass(values, true), false);
}

namespace {

// Visits the neighbours row by row and skips those off the grid, so callers can index with the
// result directly.
void for_each_grid_neighbour(std::size_t p, bool eight, auto&& visit) {
    const std::int64_t x = static_cast<std::int64_t>(p % kGrid), y = static_cast<std::int64_t>(p / kGrid);
    for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
            if (x + dx < 0 || y + dy < 0 || x + dx >= kGrid || y + dy >= kGrid) continue;
            visit(static_cast<std::size_t>((y + dy) * kGrid + x + dx));
        }
}

// 4-connected components of a mask, numbered from 1 in scan order.
Labels label_components(const std::vector<std::uint8_t>& mask, std::int32_t& count) {
    Labels labels(kCells, 0);
    count = 0;
    std::vector<std::size_t> queue;
    for (std::size_t s = 0; s < kCells; ++s) {
        if (!mask[s] || labels[s]) continue;
        labels[s] = ++count;
        // The vector serves as a queue read by a moving index. A cell gets its label when it is
        // queued, not when it is read, so it can't be queued twice.
        queue.assign(1, s);
        for (std::size_t k = 0; k < queue.size(); ++k)
            for_each_grid_neighbour(queue[k], false, [&](std::size_t q) {
                if (mask[q] && !labels[q]) {
                    labels[q] = count;
                    queue.push_back(q);
                }
            });
    }
    return labels;
}

// The neighbours of p (8-connected) that a raster scan reaches before p
// (forward) or after it (backward).
void for_each_scanned_neighbour(std::size_t p, bool forward, auto&& visit) {
    const std::int64_t x = static_cast<std::int64_t>(p % kGrid), y = static_cast<std::int64_t>(p / kGrid);
    const std::int64_t s = forward ? -1 : 1;
    // Forward gives left and the three cells above; backward gives right and the three below.
    const std::int64_t offsets[4][2] = {{s, 0}, {-1, s}, {0, s}, {1, s}};  // (dx, dy)
    for (const auto& [dx, dy] : offsets) {
        if (x + dx < 0 || y + dy < 0 || x + dx >= kGrid || y + dy >= kGrid) continue;
        visit(static_cast<std::size_t>((y + dy) * kGrid + x + dx));
    }
}

// The h-maxima of d: reconstruction by dilation of d - h under d. Every
// cell ends at the largest value any path from a cell c brings it,
// min(marker(c), d along the path); a forward and a backward raster scan
// carry most of it and a queue the rest. Only minima and maxima are taken,
// so the values are those of any order of propagation.
std::vector<std::uint8_t> peak_markers(const Grid& d, float h) {
    std::vector<std::uint8_t> markers(kCells, 0);
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    // A field with less than h between its extremes has no peak that high. The empty result is
    // fine for the caller, since seed_labels gives components without a marker a seed of their
    // own.
    if (*hi - *lo < h) return markers;
    Grid j(kCells);
    // The start lies slightly more than h below d, so that rounding doesn't make the closing test
    // d - j >= h fail at a true peak.
    for (std::size_t i = 0; i < kCells; ++i) j[i] = d[i] - h - 2e-6f * std::fabs(d[i]);
    // Lifts j[p] towards v but not above d[p], and tells whether it changed. As values only rise,
    // the propagation comes to an end.
    const auto raise = [&](std::size_t p, float v) {
        const float w = std::min(v, d[p]);
        if (!(w > j[p])) return false;
        j[p] = w;
        return true;
    };
    for (std::size_t p = 0; p < kCells; ++p) for_each_scanned_neighbour(p, true, [&](std::size_t q) { raise(p, j[q]); });
    std::vector<std::size_t> queue;
    for (std::size_t p = kCells; p-- > 0;) {
        for_each_scanned_neighbour(p, false, [&](std::size_t q) { raise(p, j[q]); });
        bool lifts = false;
        // Finds cells that could still lift a neighbour this backward scan has already passed;
        // those alone need the queue.
        for_each_scanned_neighbour(p, false, [&](std::size_t q) { lifts = lifts || std::min(j[p], d[q]) > j[q]; });
        if (lifts) queue.push_back(p);
    }
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const std::size_t p = queue[k];
        for_each_grid_neighbour(p, true, [&](std::size_t q) {
            if (raise(q, j[p])) queue.push_back(q);
        });
    }
    // A cell is marked if nothing lifted it. Take h = 0.04 and heights 0.50, 0.47, 0.60: the 0.60
    // peak starts at 0.56, brings 0.47 across the dip and lifts the 0.50 cell from 0.46 to 0.47.
    // That leaves 0.03, so only 0.60 is marked. With a dip of 0.45 both would be.
    for (std::size_t i = 0; i < kCells; ++i) markers[i] = d[i] - j[i] >= h ? 1 : 0;
    return markers;
}

// Grows the seeds over the foreground, lowest elevation first, until they meet. The weight f adds
// the distance from the seed cell where a path began, which favours compact regions. Cells outside
// the foreground are not entered.
Labels flood_regions(const Grid& e, const Labels& seeds, const std::vector<std::uint8_t>& foreground, double f) {
    Labels labels = seeds;
    using Entry = std::tuple<double, std::uint64_t, std::size_t, std::size_t>;
    // Entries are priority, sequence number, cell and origin seed. The sequence number settles
    // equal priorities in order of queueing, which makes the result repeatable.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (std::size_t s = 0; s < kCells; ++s)
        if (seeds[s] > 0) queue.emplace(e[s], 0, s, s);
    std::uint64_t counter = 1;
    while (!queue.empty()) {
        const auto [priority, seq, p, origin] = queue.top();
        queue.pop();
        // With a distance weight the cost depends on the origin, so a cell may be queued from
        // several seeds and the cheapest entry popped first labels it. Later entries are dropped;
        // a seed passes because it is its own origin.
        if (f > 0.0) {
            if (labels[p] > 0 && p != origin) continue;
            labels[p] = labels[origin];
        }
        const std::int64_t px = static_cast<std::int64_t>(p % kGrid), py = static_cast<std::int64_t>(p / kGrid);
        const std::int64_t nx[4] = {px, px - 1, px + 1, px}, ny[4] = {py - 1, py, py, py + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= kGrid || ny[k] >= kGrid) continue;
            const auto q = static_cast<std::size_t>(ny[k] * kGrid + nx[k]);
            if (!foreground[q] || labels[q] >= 1) continue;
            ++counter;
            // Without the weight the origin doesn't affect the cost, so the label is set on
            // queueing and the cell enters the queue once.
            if (f == 0.0) labels[q] = labels[p];
            const double dx = static_cast<double>(nx[k]) - static_cast<double>(origin % kGrid);
            const double dy = static_cast<double>(ny[k]) - static_cast<double>(origin / kGrid);
            // The priority can't fall below that of the cell it came from: after 0.30, a neighbour
            // at 0.10 that is 5 cells from its seed with f = 0.001 gets 0.30, not 0.105. Basins
            // behind a ridge thus fill at the ridge's level.
            queue.emplace(std::max(e[q] + f * std::sqrt(dx * dx + dy * dy), priority), counter, q, origin);
        }
    }
    return labels;
}

// Renumbers the labels in use to 1, 2, 3 and so on, keeping their order, and returns how many
// there are: 2, 5, 9 become 1, 2, 3. Zero stays zero.
std::int32_t make_compact(Labels& labels) {
    std::map<std::int32_t, std::int32_t> renumber;
    for (std::int32_t l : labels)
        if (l > 0) renumber[l] = 0;
    std::int32_t next = 0;
    for (auto& [old, now] : renumber) now = ++next;
    for (std::int32_t& l : labels)
        if (l > 0) l = renumber[l];
    return next;
}

// Merges neighbouring regions whose shared border is weaker than the
// threshold, weakest first.
void merge_weak_borders(Labels& labels, std::int32_t count, const Grid& raw_border, float threshold) {
    // Strength is the largest raw border value in the 3 x 3 cells around, so a predicted line that
    // runs one cell beside the flooded border still counts.
    Grid strength(kCells);
    for (std::size_t p = 0; p < kCells; ++p) {
        float m = raw_border[p];
        for_each_grid_neighbour(p, true, [&](std::size_t q) { m = std::max(m, raw_border[q]); });
        strength[p] = m;
    }
    // For each region, its neighbours with the sum and number of border pairs. Both directions are
    // stored and must stay equal. Slot 0 is unused.
    std::vector<std::map<std::int32_t, std::pair<double, std::uint64_t>>> graph(static_cast<std::size_t>(count) + 1);
    auto add = [&](std::size_t p, std::size_t q) {
        const std::int32_t a = labels[p], b = labels[q];
        if (a == b || a == 0 || b == 0) return;
        const double s = std::max(strength[p], strength[q]);
        for (auto [u, v] : {std::pair{a, b}, std::pair{b, a}}) {
            auto& pair = graph[static_cast<std::size_t>(u)][v];
            pair.first += s;
            pair.second += 1;
        }
    };
    // Looking only right and down meets each pair of adjacent cells once.
    for (std::size_t p = 0; p < kCells; ++p) {
        if (p % kGrid + 1 < kGrid) add(p, p + 1);
        if (p / kGrid + 1 < kGrid) add(p, p + kGrid);
    }
    std::vector<std::int32_t> parent(graph.size());
    // Queued candidates can't be removed, so they carry the versions of both regions, and a raised
    // version makes them stale.
    std::vector<std::uint64_t> version(graph.size(), 0);
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<std::int32_t>(i);
    using Candidate = std::tuple<double, std::int32_t, std::int32_t, std::uint64_t, std::uint64_t>;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    for (std::int32_t a = 1; a <= count; ++a)
        for (const auto& [b, pair] : graph[static_cast<std::size_t>(a)])
            if (a < b) queue.emplace(pair.first / static_cast<double>(pair.second), a, b, 0, 0);
    while (!queue.empty()) {
        const auto [mean, a, b, va, vb] = queue.top();
        queue.pop();
        const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
        // Skips a candidate if either region has been merged away or has changed since it was
        // queued.
        if (parent[ua] != a || parent[ub] != b || version[ua] != va || version[ub] != vb) continue;
        // The queue gives the weakest mean first, so once a valid one reaches the threshold
        // nothing below it is left.
        if (mean >= threshold) break;
        // The pair is ordered with a below b, so the lower label survives and parent links run
        // downwards without cycles.
        parent[ub] = a;
        ++version[ua];
        graph[ua].erase(b);
        for (const auto& [c, pair] : graph[ub]) {
            if (c == a) continue;
            auto& to_c = graph[ua][c];
            // Adding sums and counts keeps the mean weighted by border length: 4 pairs summing to
            // 0.8 and 6 summing to 3.6 give 4.4 / 10 = 0.44, not the 0.4 midway between the means.
            to_c.first += pair.first;
            to_c.second += pair.second;
            auto& from_c = graph[static_cast<std::size_t>(c)];
            from_c.erase(b);
            from_c[a] = to_c;
        }
        graph[ub].clear();
        // The version raised above made all of a's old candidates stale, including borders whose
        // sums didn't change, so all of them are queued again.
        for (const auto& [c, pair] : graph[ua])
            queue.emplace(pair.first / static_cast<double>(pair.second), std::min(a, c), std::max(a, c),
                          version[static_cast<std::size_t>(std::min(a, c))], version[static_cast<std::size_t>(std::max(a, c))]);
    }
    for (std::int32_t& l : labels) {
        std::size_t steps = 0;
        while (l > 0 && parent[static_cast<std::size_t>(l)] != l && steps++ < parent.size()) l = parent[static_cast<std::size_t>(l)];
    }
    // Merging leaves gaps in the numbering. Closing them lets the caller read the new count from
    // the largest label.
    make_compact(labels);
}

}  // namespace

namespace {

struct SanitisedParams {
    float field_sigma, peak_height;
    double distance_weight;
    std::uint64_t min_region_area;
    float merge_threshold, label_sigma;
};

// Finite values are clamped and non-finite ones replaced; the finite test is needed because clamp
// lets NaN through. The merge threshold passes as it is, since learned_borders tests it before
// use.
SanitisedParams sanitise(const LearnedRegionParams& p) {
    return {std::isfinite(p.field_sigma) ? std::clamp(p.field_sigma, 0.0f, 4.0f) : 0.8f,
            std::isfinite(p.peak_height) ? std::clamp(p.peak_height, 1e-4f, 1.0f) : 0.04f,
            std::isfinite(p.distance_weight) ? std::clamp(p.distance_weight, 0.0, 1.0) : 0.001,
            std::max<std::uint64_t>(p.min_region_area, 1),
            p.merge_threshold,
            std::isfinite(p.label_sigma) ? std::clamp(p.label_sigma, 0.0f, 3.0f) : 1.2f};
}

// Seeds: the markers' components, plus one seed at the distance peak of
// every foreground component without a marker.
Labels seed_labels(const std::vector<std::uint8_t>& markers, const std::vector<std::uint8_t>& foreground, const Grid& d,
                   const Labels& components, std::int32_t component_count) {
    std::int32_t n = 0;
    // n continues from the last marker label, so the extra seeds below get labels of their own.
    Labels seeds = label_components(markers, n);
    std::vector<std::uint8_t> has_marker(static_cast<std::size_t>(component_count) + 1, 0);
    std::vector<std::int64_t> peak(static_cast<std::size_t>(component_count) + 1, -1);
    for (std::size_t i = 0; i < kCells; ++i) {
        if (!foreground[i]) continue;
        const auto c = static_cast<std::size_t>(components[i]);
        if (markers[i]) has_marker[c] = 1;
        // The strict comparison keeps the first cell in scan order among equal peaks; -1 means
        // that none was found yet.
        if (peak[c] < 0 || d[i] > d[static_cast<std::size_t>(peak[c])]) peak[c] = static_cast<std::int64_t>(i);
    }
    for (std::size_t c = 1; c < peak.size(); ++c)
        if (!has_marker[c] && peak[c] >= 0) seeds[static_cast<std::size_t>(peak[c])] = ++n;
    return seeds;
}

// Drops the seeds of regions below the minimum area, keeping the largest
// region of every foreground component that would otherwise lose all.
void drop_small_seeds(Labels& seeds, const Labels& labels, const Labels& components, std::int32_t component_count,
                      std::uint64_t min_area) {
    std::map<std::int32_t, std::uint64_t> area;
    for (std::int32_t l : labels)
        if (l > 0) ++area[l];
    std::map<std::int32_t, bool> survives;
    for (const auto& [l, a] : area) survives[l] = a >= min_area;
    std::vector<std::int32_t> best(static_cast<std::size_t>(component_count) + 1, 0);
    std::vector<std::uint8_t> kept(best.size(), 0);
    for (std::size_t i = 0; i < kCells; ++i) {
        const std::int32_t l = labels[i];
        if (l <= 0 || components[i] <= 0) continue;
        const auto c = static_cast<std::size_t>(components[i]);
        if (survives[l]) kept[c] = 1;
        // Equal areas go to the lower label, so the choice doesn't depend on the scan.
        if (best[c] == 0 || area[l] > area[best[c]] || (area[l] == area[best[c]] && l < best[c])) best[c] = l;
    }
    for (std::size_t c = 1; c < best.size(); ++c)
        if (!kept[c] && best[c] > 0) survives[best[c]] = true;
    // The seeds are cleared, not the labels, so that the next flood can hand the freed cells to
    // the surviving neighbours.
    for (std::int32_t& s : seeds)
        if (s > 0 && !survives[s]) s = 0;
}

// Carries grid labels to the view. Each pixel starts with the label of its grid cell; with a
// positive sigma the labels then compete with blurred masks of their regions, which rounds off the
// grid's stair steps.
Labels view_labels(const Labels& grid, std::int32_t count, std::int32_t w, std::int32_t h, float sigma) {
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    Labels nearest(n);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            nearest[static_cast<std::size_t>(y * w + x)] = grid[static_cast<std::size_t>((y * kGrid / h) * kGrid + x * kGrid / w)];
    if (!(sigma > 0.0f)) return nearest;
    Labels out = nearest;
    std::vector<float> best(n, 0.0f);
    // One cell more than the blur radius. Where the box ends inside the grid, mirrored samples
    // then fall on zeros, and blurring the box gives what blurring the whole grid would.
    const auto r = static_cast<std::int64_t>(4.0f * sigma + 0.5f) + 1;
    for (std::int32_t j = 1; j <= count; ++j) {
        std::int64_t left = kGrid, top = kGrid, right = -1, bottom = -1;
        for (std::size_t i = 0; i < kCells; ++i)
            if (grid[i] == j) {
                const std::int64_t x = static_cast<std::int64_t>(i % kGrid), y = static_cast<std::int64_t>(i / kGrid);
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
            }
        if (right < 0) continue;
        // From here on right and bottom are exclusive.
        left = std::max<std::int64_t>(left - r, 0), top = std::max<std::int64_t>(top - r, 0);
        right = std::min<std::int64_t>(right + r + 1, kGrid), bottom = std::min<std::int64_t>(bottom + r + 1, kGrid);
        const auto bw = static_cast<std::int32_t>(right - left), bh = static_cast<std::int32_t>(bottom - top);
        std::vector<float> indicator(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh));
        for (std::int64_t y = 0; y < bh; ++y)
            for (std::int64_t x = 0; x < bw; ++x)
                indicator[static_cast<std::size_t>(y * bw + x)] = grid[static_cast<std::size_t>((y + top) * kGrid + x + left)] == j ? 1.0f : 0.0f;
        const std::vector<float> blurred = gaussian_blur(indicator, bw, bh, sigma);
        // Scores are divided by the region's own highest blurred value, or thin regions would
        // vanish. A long strip one cell wide peaks near 0.33 at sigma 1.2, while a region on both
        // its sides reads about 0.67 there; divided by 0.33 the strip scores 1 and keeps its
        // centre. The tiny start value keeps the divisor above zero.
        float peak = 1.1754944e-38f;
        for (std::size_t i = 0; i < indicator.size(); ++i)
            if (indicator[i] == 1.0f) peak = std::max(peak, blurred[i]);
        // The box in view pixels, rounded outwards and limited to the view.
        const auto y0 = static_cast<std::int64_t>(std::floor(static_cast<double>(top) * h / kGrid));
        const auto y1 = std::min<std::int64_t>(h, static_cast<std::int64_t>(std::ceil(static_cast<double>(bottom) * h / kGrid)));
        const auto x0 = static_cast<std::int64_t>(std::floor(static_cast<double>(left) * w / kGrid));
        const auto x1 = std::min<std::int64_t>(w, static_cast<std::int64_t>(std::ceil(static_cast<double>(right) * w / kGrid)));
        for (std::int64_t y = y0; y < y1; ++y)
            for (std::int64_t x = x0; x < x1; ++x) {
                const auto i = static_cast<std::size_t>(y * w + x);
                // Background pixels stay background, and others only trade one region for another,
                // so smoothing doesn't move the outline.
                if (nearest[i] == 0) continue;
                // Maps pixel centres to cell centres: with h = 512, row 100 lies at 100.5 / 2 -
                // 0.5 = 49.75 on the grid, before the box offset. The clamp keeps the four samples
                // inside the box.
                const float gy = std::clamp((static_cast<float>(y) + 0.5f) * kGrid / static_cast<float>(h) - 0.5f - static_cast<float>(top), 0.0f, static_cast<float>(bh - 1));
                const float gx = std::clamp((static_cast<float>(x) + 0.5f) * kGrid / static_cast<float>(w) - 0.5f - static_cast<float>(left), 0.0f, static_cast<float>(bw - 1));
                const auto r0 = static_cast<std::int64_t>(gy), c0 = static_cast<std::int64_t>(gx);
                const std::int64_t r1 = std::min<std::int64_t>(r0 + 1, bh - 1), c1 = std::min<std::int64_t>(c0 + 1, bw - 1);
                const float fy = gy - static_cast<float>(r0), fx = gx - static_cast<float>(c0);
                auto at = [&](std::int64_t rr, std::int64_t cc) { return blurred[static_cast<std::size_t>(rr * bw + cc)]; };
                const float sample = (at(r0, c0) * (1 - fx) + at(r0, c1) * fx) * (1 - fy) + (at(r1, c0) * (1 - fx) + at(r1, c1) * fx) * fy;
                const float score = std::min(sample / peak, 1.0f);
                // On a tie the pixel keeps its nearest label if that is one of the two; otherwise
                // the lower label, tried first, stays.
                if (score > best[i] || (score == best[i] && j == nearest[i])) {
                    best[i] = score;
                    out[i] = j;
                }
            }
    }
    return out;
}

}  // namespace

LearnedBorders learned_borders(const FieldGrids& fields, const std::vector<float>& depth, std::int32_t width,
                               std::int32_t height, const LearnedRegionParams& params) {
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    LearnedBorders borders(n, 0);
    // Fields or depth of the wrong size give a mask without borders, as an empty view gives an
    // empty one.
    if (n == 0 || depth.size() != n || fields.border.size() != kCells || fields.distance.size() != kCells ||
        fields.background.size() != kCells)
        return borders;
    std::vector<std::uint8_t> foreground(kCells);
    for (std::size_t i = 0; i < kCells; ++i) foreground[i] = fields.background[i] ? 0 : 1;
    Labels labels(kCells, 0);
    std::int32_t count = 0;
    if (std::any_of(foreground.begin(), foreground.end(), [](std::uint8_t f) { return f != 0; })) {
        const SanitisedParams p = sanitise(params);
        const Grid raw_border(fields.border.begin(), fields.border.end());
        Grid b, d;
        tbb::parallel_invoke([&] { b = gaussian_blur(raw_border, kGrid, kGrid, p.field_sigma); },
                             [&] {
                                 d = gaussian_blur(Grid(fields.distance.begin(), fields.distance.end()), kGrid, kGrid,
                                                   p.field_sigma);
                             });
        // The blur carries distance across the outline, so the background is set back to zero
        // before peaks are sought.
        for (std::size_t i = 0; i < kCells; ++i)
            if (!foreground[i]) d[i] = 0.0f;
        std::vector<std::uint8_t> markers = peak_markers(d, p.peak_height);
        // Keeps markers off the background, so that all seeds lie in a foreground component.
        for (std::size_t i = 0; i < kCells; ++i) markers[i] = markers[i] && foreground[i];
        std::int32_t component_count = 0;
        const Labels components = label_components(foreground, component_count);
        Labels seeds = seed_labels(markers, foreground, d, components, component_count);
        Grid elevation(kCells);
        // Low inside regions and high on borders: b = 0.1 and d = 0.8 give -0.18, while b = 0.9
        // and d = 0.05 give about 0.88. Floods therefore start in the interiors and meet on the
        // borders.
        for (std::size_t i = 0; i < kCells; ++i) elevation[i] = b[i] - 0.35f * d[i];
        labels = flood_regions(elevation, seeds, foreground, p.distance_weight);
        drop_small_seeds(seeds, labels, components, component_count, p.min_region_area);
        // Floods again from the remaining seeds. drop_small_seeds left at least one in each
        // foreground component, so no foreground cell ends without a label.
        labels = flood_regions(elevation, seeds, foreground, p.distance_weight);
        count = make_compact(labels);
        // A zero, negative or non-finite threshold turns merging off.
        if (std::isfinite(p.merge_threshold) && p.merge_threshold > 0.0f && count >= 2) {
            merge_weak_borders(labels, count, raw_border, p.merge_threshold);
            count = *std::max_element(labels.begin(), labels.end());
        }
        // From here the labels are per view pixel, no longer per grid cell.
        labels = view_labels(labels, count, width, height, p.label_sigma);
    } else {
        labels.assign(n, 0);
    }
    // Pixels without depth get label 0, so a region also has a border where it meets them.
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(depth[i])) labels[i] = 0;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(y * width + x);
            if (!std::isfinite(depth[i])) continue;
            // Comparing with the left and upper pixels only keeps borders one pixel thick, on the
            // right or lower side: a row of 1 1 2 2 gives 0 0 1 0.
            const bool differs = (x > 0 && labels[i - 1] != labels[i]) || (y > 0 && labels[i - static_cast<std::size_t>(width)] != labels[i]);
            borders[i] = differs ? 1 : 0;
        }
    return borders;
}

}  // namespace tv::inference::segmentation
