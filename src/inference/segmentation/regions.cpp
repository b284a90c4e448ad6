// Region labelling, growth and clean-up: cores far from every barrier become
// regions, grow over the bands next to the barriers, and lose their slivers.

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "inference/segmentation/internal/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

// Marks a pixel no search has reached yet. It compares greater than every real step count, so the
// first path to arrive wins the comparison.
constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();

struct PixelXY {
    std::int64_t x, y;
};
// Inverts the row-major index: with width 640, index 1283 gives x = 3, y = 2. The coordinates are
// signed so that callers can step to -1 and let fb.inside reject it.
PixelXY pixel_of(const FeatureFramebuffer& fb, std::size_t i) {
    return {static_cast<std::int64_t>(i % static_cast<std::size_t>(fb.width)),
            static_cast<std::int64_t>(i / static_cast<std::size_t>(fb.width))};
}

// Calls visit(q) for the 4-neighbours left, right, up, down inside the view.
void for_each_4_neighbour(const FeatureFramebuffer& fb, std::size_t i, auto&& visit) {
    const PixelXY p = pixel_of(fb, i);
    const std::int64_t nx[4] = {p.x - 1, p.x + 1, p.x, p.x};
    const std::int64_t ny[4] = {p.y, p.y, p.y - 1, p.y + 1};
    for (int k = 0; k < 4; ++k)
        if (fb.inside(nx[k], ny[k])) visit(fb.index(nx[k], ny[k]));
}

void for_each_8_neighbour(const FeatureFramebuffer& fb, std::size_t i, auto&& visit) {
    const PixelXY p = pixel_of(fb, i);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && fb.inside(p.x + dx, p.y + dy)) visit(fb.index(p.x + dx, p.y + dy));
}

// Chessboard distance of every open pixel to the nearest barrier, with the
// barriers first grown by `dilation` rings.
std::vector<std::uint64_t> barrier_distance(const FeatureFramebuffer& fb, std::uint64_t dilation) {
    // A view without any barrier keeps kUnreached everywhere, which later counts as far enough for
    // a core. The view's own edge is not a barrier either.
    std::vector<std::uint64_t> distance(fb.size(), kUnreached);
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < fb.size(); ++i)
        if (!fb.open(i) || fb.barrier[i] || fb.learned_border[i]) {
            distance[i] = 0;
            queue.push_back(i);
        }
    // The rings grow from a copy because the queue must keep every zero pixel, original and added,
    // as a source of the search below.
    std::vector<std::size_t> front(queue.begin(), queue.end());
    for (std::uint64_t ring = 0; ring < dilation && !front.empty(); ++ring) {
        std::vector<std::size_t> next;
        for (std::size_t p : front)
            for_each_8_neighbour(fb, p, [&](std::size_t q) {
                // Testing for a non-zero distance keeps a pixel from being queued twice when
                // several front pixels touch it.
                if (fb.open(q) && distance[q] != 0) {
                    distance[q] = 0;
                    queue.push_back(q);
                    next.push_back(q);
                }
            });
        front = std::move(next);
    }
    // All queued pixels start at distance 0, so the first-in, first-out order visits distances in
    // rising order and the first value a pixel gets is final. Only pixels with a real distance are
    // queued, so adding 1 cannot wrap kUnreached round to 0.
    while (!queue.empty()) {
        const std::size_t p = queue.front();
        queue.pop_front();
        for_each_8_neighbour(fb, p, [&](std::size_t q) {
            if (fb.open(q) && distance[q] > distance[p] + 1) {
                distance[q] = distance[p] + 1;
                queue.push_back(q);
            }
        });
    }
    return distance;
}

// Breadth-first fills of the pixels `joins` accepts, one id per area.
bool label_cores(FeatureFramebuffer& fb, auto&& joins) {
    // The counter is wider than the 16-bit ids, so it can pass kMaxRegionId and be caught before
    // the cast would cut it down.
    std::uint32_t next_id = 1;
    std::deque<std::size_t> queue;
    for (std::size_t seed = 0; seed < fb.size(); ++seed) {
        if (!joins(seed)) continue;
        if (next_id > kMaxRegionId) return false;
        const auto id = static_cast<std::uint16_t>(next_id++);
        // `joins` has to turn false once fb.raw is set, because there is no separate visited
        // array. That is why the id is written before a pixel enters the queue; otherwise pixels
        // would be queued again and again.
        fb.raw[seed] = id;
        queue.assign(1, seed);
        while (!queue.empty()) {
            const std::size_t p = queue.front();
            queue.pop_front();
            for_each_4_neighbour(fb, p, [&](std::size_t q) {
                if (joins(q)) {
                    fb.raw[q] = id;
                    queue.push_back(q);
                }
            });
        }
    }
    return true;
}

// Excludes 0 (no region) as well as kNoSurfaceRegion and kFaceRegion, so face pixels are never
// merged, dropped or counted as regions.
bool is_region_id(std::uint16_t id) { return id >= 1 && id <= 0xFFFD; }

// The 4-connected pieces of equal region id among open pixels, in scan order.
std::vector<std::vector<std::size_t>> find_pieces(const FeatureFramebuffer& fb, const std::vector<std::uint16_t>& ids,
                                                   bool open_only) {
    std::vector<std::vector<std::size_t>> pieces;
    std::vector<std::uint8_t> visited(fb.size(), 0);
    for (std::size_t seed = 0; seed < fb.size(); ++seed) {
        if (visited[seed] || !is_region_id(ids[seed]) || (open_only && !fb.open(seed))) continue;
        std::vector<std::size_t> piece{seed};
        visited[seed] = 1;
        // The piece is its own queue: it grows while k walks it, so the loop needs an index, as
        // iterators would not survive a reallocation. The seed stays at the front, and no piece is
        // empty.
        for (std::size_t k = 0; k < piece.size(); ++k)
            for_each_4_neighbour(fb, piece[k], [&](std::size_t q) {
                if (!visited[q] && ids[q] == ids[seed] && (!open_only || fb.open(q))) {
                    visited[q] = 1;
                    piece.push_back(q);
                }
            });
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace

// Fills fb.raw with region ids and resets fb.final_ids, which stays zero until merge_small_regions
// copies the labels over. Returns false when the ids run out, leaving fb.raw partly labelled.
bool label_regions(FeatureFramebuffer& fb, std::uint64_t seed_distance, std::uint64_t dilation) {
    for (std::size_t i = 0; i < fb.size(); ++i) {
        fb.final_ids[i] = 0;
        fb.raw[i] = fb.on_face[i] ? kFaceRegion : 0;
    }
    const std::vector<std::uint64_t> distance = barrier_distance(fb, dilation);
    const std::uint64_t t = std::max<std::uint64_t>(seed_distance, 1);
    // Reads fb.raw live, so a pixel stops being free as soon as label_cores gives it an id.
    auto free_pixel = [&](std::size_t i) { return fb.open(i) && !fb.barrier[i] && fb.raw[i] == 0; };
    // With seed distance 1 and dilation 1, a barrier at x = 10 puts x = 11 at distance 0, x = 12
    // at 1 and x = 13 at 2, so the core starts three pixels from the barrier.
    if (!label_cores(fb, [&](std::size_t i) { return free_pixel(i) && distance[i] > t; })) return false;
    const bool any_core = std::any_of(fb.raw.begin(), fb.raw.end(), [](std::uint16_t id) { return is_region_id(id); });
    // Where every passage is too narrow for a core, all free pixels are labelled regardless of
    // distance. Ids can start at 1 again, since the first pass assigned none.
    if (!any_core && !label_cores(fb, free_pixel)) return false;
    grow_regions(fb, fb.raw);
    return true;
}

// Dijkstra's search from all labelled pixels at once, ordered by distance and then by id.
// Unlabelled open pixels take the nearest region, barrier pixels among them if they are open;
// existing labels never change. In a row with id 1 at x = 0 and id 2 at x = 4, the pixel x = 2 is
// two steps from both and goes to id 1.
void grow_regions(FeatureFramebuffer& fb, std::vector<std::uint16_t>& ids) {
    using Entry = std::tuple<std::uint64_t, std::uint16_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    std::vector<std::uint64_t> best_distance(fb.size(), kUnreached);
    std::vector<std::uint16_t> best_id(fb.size(), 0);
    for (std::size_t i = 0; i < fb.size(); ++i)
        if (ids[i] >= 1 && ids[i] <= 0xFFFE) {
            best_distance[i] = 0;
            best_id[i] = ids[i];
            heap.emplace(0, ids[i], i);
        }
    while (!heap.empty()) {
        const auto [d, id, p] = heap.top();
        heap.pop();
        // An entry is stale once its pixel has found a shorter path or a smaller id; the better
        // entry is in the heap as well.
        if (d != best_distance[p] || id != best_id[p]) continue;
        for_each_4_neighbour(fb, p, [&](std::size_t q) {
            if (!fb.open(q) || (ids[q] != 0 && ids[q] != id)) return;
            const std::uint64_t nd = d + 1;
            if (best_distance[q] > nd || (best_distance[q] == nd && best_id[q] > id)) {
                best_distance[q] = nd;
                best_id[q] = id;
                heap.emplace(nd, id, q);
            }
        });
    }
    // The labels are written only after the search, since the test above relies on ids[q] still
    // telling original labels from empty pixels.
    for (std::size_t i = 0; i < fb.size(); ++i)
        if (ids[i] == 0 && best_id[i] != 0) ids[i] = best_id[i];
}

void merge_small_regions(FeatureFramebuffer& fb, float fraction) {
    // The copy comes before the early returns, because the later stages work on final_ids even
    // when nothing is merged.
    fb.final_ids = fb.raw;
    if (!std::isfinite(fraction) || !(fraction > 0.0f)) return;
    // The smallest size a piece may keep: a fraction of 0.005 on a 512 x 512 view gives 1310.72,
    // rounded up to 1311 pixels. At 1 or less no piece could be too small.
    const float m = std::ceil(fraction * static_cast<float>(fb.width) * static_cast<float>(fb.height));
    if (!(m > 1.0f)) return;
    std::vector<std::vector<std::size_t>> small;
    for (auto& piece : find_pieces(fb, fb.final_ids, true))
        if (static_cast<float>(piece.size()) < m) small.push_back(std::move(piece));
    if (small.empty()) return;
    std::unordered_map<std::uint16_t, std::size_t> sizes;
    // Sizes are counted per id over the whole view, not per connected piece.
    for (std::uint16_t id : fb.final_ids)
        if (is_region_id(id)) ++sizes[id];
    bool cleared = false;
    std::vector<std::uint8_t> in_piece(fb.size(), 0);
    for (const auto& piece : small) {
        for (std::size_t p : piece) in_piece[p] = 1;
        std::uint16_t target = 0;
        std::size_t target_size = 0;
        bool found = false;
        for (std::size_t p : piece)
            for_each_4_neighbour(fb, p, [&](std::size_t q) {
                const std::uint16_t id = fb.final_ids[q];
                if (in_piece[q] || !is_region_id(id)) return;
                const std::size_t size = sizes.contains(id) ? sizes[id] : 0;
                // The neighbour with the largest total size wins, and the smaller id on a tie, so
                // the result does not depend on the order of the visits.
                if (!found || size > target_size || (size == target_size && id < target)) {
                    found = true;
                    target = id;
                    target_size = size;
                }
            });
        for (std::size_t p : piece) in_piece[p] = 0;
        // A piece without a neighbouring region is cleared to 0. Otherwise the target's size grows
        // at once, so pieces handled later compare against the updated total.
        if (!found) cleared = true;
        else sizes[target] += piece.size();
        for (std::size_t p : piece) fb.final_ids[p] = target;
    }
    if (cleared) grow_regions(fb, fb.final_ids);
}

void absorb_face_artifacts(FeatureFramebuffer& fb, std::uint64_t radius) {
    if (radius == 0 || fb.size() == 0) return;
    // Limiting the radius to the longer side loses nothing, since the window is clipped to the
    // view anyway, and it keeps the window arithmetic from overflowing.
    const std::int64_t r = static_cast<std::int64_t>(
        std::min<std::uint64_t>({radius, 2147483647u, static_cast<std::uint64_t>(std::max(fb.width, fb.height) - 1)}));
    std::vector<std::int64_t> nearest_face(fb.size(), -1);
    for (std::size_t i = 0; i < fb.size(); ++i) {
        if (!is_region_id(fb.final_ids[i])) continue;
        const PixelXY p = pixel_of(fb, i);
        std::int64_t best = -1, best_d2 = 0;
        for (std::int64_t y = std::max<std::int64_t>(p.y - r, 0); y <= std::min<std::int64_t>(p.y + r, fb.height - 1); ++y)
            for (std::int64_t x = std::max<std::int64_t>(p.x - r, 0); x <= std::min<std::int64_t>(p.x + r, fb.width - 1); ++x) {
                const std::size_t q = fb.index(x, y);
                if (!fb.on_face[q]) continue;
                const std::int64_t d2 = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
                // The window is square but the nearest face pixel is chosen by squared
                // straight-line distance; the lower face value breaks ties.
                if (best < 0 || d2 < best_d2 || (d2 == best_d2 && fb.face[q] < fb.face[static_cast<std::size_t>(best)])) {
                    best = static_cast<std::int64_t>(q);
                    best_d2 = d2;
                }
            }
        nearest_face[i] = best;
    }
    // A piece counts as solid when it holds a full square of radius + 1 pixels a side, 3 x 3 for
    // radius 2.
    const std::int64_t s = static_cast<std::int64_t>(radius) + 1;
    auto has_solid_block = [&](const std::vector<std::size_t>& piece, std::uint16_t id) {
        if (fb.width < s || fb.height < s) return false;
        std::int64_t x0 = fb.width, y0 = fb.height, x1 = -1, y1 = -1;
        for (std::size_t p : piece) {
            const PixelXY xy = pixel_of(fb, p);
            x0 = std::min(x0, xy.x), y0 = std::min(y0, xy.y), x1 = std::max(x1, xy.x), y1 = std::max(y1, xy.y);
        }
        for (std::int64_t y = y0; y + s - 1 <= y1; ++y)
            for (std::int64_t x = x0; x + s - 1 <= x1; ++x) {
                bool solid = true;
                for (std::int64_t yy = y; yy < y + s && solid; ++yy)
                    for (std::int64_t xx = x; xx < x + s && solid; ++xx) solid = fb.final_ids[fb.index(xx, yy)] == id;
                if (solid) return true;
            }
        return false;
    };
    // A piece is absorbed only if every pixel has a face pixel in its window and no solid square
    // fits inside. The nearest faces were found beforehand, so one absorbed piece cannot bring the
    // next one within reach.
    for (const auto& piece : find_pieces(fb, fb.final_ids, false)) {
        const std::uint16_t id = fb.final_ids[piece.front()];
        const bool near_faces = std::all_of(piece.begin(), piece.end(), [&](std::size_t p) { return nearest_face[p] >= 0; });
        if (!near_faces || has_solid_block(piece, id)) continue;
        for (std::size_t p : piece) {
            fb.final_ids[p] = kFaceRegion;
            fb.on_face[p] = 1;
            fb.face[p] = fb.face[static_cast<std::size_t>(nearest_face[p])];
        }
    }
}

void drop_border_regions(FeatureFramebuffer& fb) {
    // One slot for each 16-bit value, so any label can index it directly. Only region ids are
    // marked, which leaves face and no-surface pixels alone.
    std::vector<std::uint8_t> touches(0x10000, 0);
    for (std::size_t i = 0; i < fb.size(); ++i) {
        const PixelXY p = pixel_of(fb, i);
        const bool band = p.y < 3 || p.y >= fb.height - 3 || p.x < 3 || p.x >= fb.width - 3;
        if (band && is_region_id(fb.final_ids[i])) touches[fb.final_ids[i]] = 1;
    }
    // The whole id goes, including parts of it far from the edge.
    for (std::uint16_t& id : fb.final_ids)
        if (touches[id]) id = 0;
}

void clear_view_frame(FeatureFramebuffer& fb) {
    for (std::size_t i = 0; i < fb.size(); ++i) {
        const PixelXY p = pixel_of(fb, i);
        // Unlike drop_border_regions, this clears every label in the two outer rings, face pixels
        // included.
        if (p.y < 2 || p.y >= fb.height - 2 || p.x < 2 || p.x >= fb.width - 2) fb.final_ids[i] = 0;
    }
}

}  // namespace tv::inference::segmentation
