// MeshBvh::build: the whole-tree driver.
//
// The tree is defined level by level (every node of a level split by
// MeshBvh::split_node, children numbered in level order), but it is not
// built that way. Each node's outcome depends only on the records of its own
// range, so the ranges are refined depth-first here, large subtrees as
// separate TBB tasks, and the level-order numbering is assigned afterwards in
// one breadth-first pass (mesh_bvh_level_order.cpp). The large partitions'
// pooled form is in mesh_bvh_partition.cpp. What this file adds over split_node is speed only:
//
//   - one 32-byte work record per triangle carries the box, whose corner
//     sum is the centroid the splits see, so binning streams memory
//     instead of gathering boxes by triangle index;
//   - a child's box comes from its parent's bins and its centroid box from
//     the parent's partition pass, so no node scans its range just for
//     bounds;
//   - large ranges bin on the pool (chunk bins merged in chunk order);
//     every partition leaves the records in the order of the serial swap
//     partition of split_node, the large ones reaching it on the pool;
//   - the leaves copy their triangles' corners in triangle order for the
//     queries while the records are at hand;
//   - the arrays the queries keep are backed by huge pages where the kernel
//     allows it.
//
// Bit-exactness notes. Unions ignore NaN and keep the earlier of two equal
// values, so a union is order-free except for the sign of a zero bound:
// +0 and -0 tie, and the one met first in the range stays. A box built from
// bins (or in partition order) whose bound is a zero is therefore rescanned
// in the range's final order (only as far as the first record whose bound
// is a zero, which sets the sign). Centroid boxes only feed comparisons and
// differences in which a zero's sign cannot show, so they are never
// rescanned. The surface-area sweep runs serially over merged bins, in the
// same operation order as split_node.

#include "editmesh/mesh_bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include "base/assert.h"
#include "base/small_vector.h"
#include "editmesh/internal/bvh_bins.h"
#include "editmesh/internal/bvh_build_records.h"
#include "editmesh/internal/bvh_corners.h"
#include "editmesh/internal/bvh_storage.h"
#include "editmesh/internal/bvh_walk_layouts.h"

namespace tv::editmesh {

namespace {

using namespace internal::bvh_build;

// From this many indices on (16384 triangles) the per-triangle pass runs on
// the pool in the automatic mode.
constexpr std::size_t kParallelIndexCount = 0xbfff;
// Ranges at least this large bin (and rescan boxes) on the pool.
constexpr std::uint32_t kParallelRange = 1u << 15;
// Ranges at least this large partition on the pool.
constexpr std::uint32_t kParallelPartition = 1u << 17;
// Subtrees at least this large become their own task.
constexpr std::uint32_t kTaskRange = 1u << 12;
// Ranges up to this many records (one bit each in a 64-bit word) partition
// without a branch on each record's side.
constexpr std::uint32_t kBitPartitionRange = 64;

// The surface areas of three boxes, lane a for box a, each lane with the
// operations of surface_area in its order.
V4 surface_areas(const Box (&boxes)[3]) {
    const V4 d0 = boxes[0].hi - boxes[0].lo;
    const V4 d1 = boxes[1].hi - boxes[1].lo;
    const V4 d2 = boxes[2].hi - boxes[2].lo;
    const V4 dx = {d0[0], d1[0], d2[0], 0.0f};
    const V4 dy = {d0[1], d1[1], d2[1], 0.0f};
    const V4 dz = {d0[2], d1[2], d2[2], 0.0f};
    const V4 two = {2.0f, 2.0f, 2.0f, 2.0f};
    return two * (dx * dy + dx * dz + dy * dz);
}

struct BestBin {
    float cost = kInfinity;
    std::uint32_t axis = 0;
    std::uint32_t bin = 0;
    bool found = false;
};

// The surface-area sweep over the bins of the used axes: the cheapest cut
// after bin j on axis a, the lowest axis and then the highest bin winning
// a tie. The three axes sweep side by side in the lanes of one vector, as
// the sweep's fixed cost per node outweighs the binning of small ranges: the
// right sides first, then the left sides, each cut costed as its left side
// is reached and kept per lane when no dearer than the lane's best so far
// (a later, higher bin wins a tie). A cut with an empty side costs
// infinity, which never wins.
template <std::uint32_t B>
BestBin best_bin_of(const Bins<B>& bins, const bool (&used)[3]) {
    V4 right_area[B];
    V4i right_count[B];
    Box box[3];
    V4i count = {0, 0, 0, 0};
    for (std::uint32_t j = B; j-- > 1;) {
        for (int a = 0; a < 3; ++a) box[a].grow(bins.boxes[a][j]);
        count += bins.counts[j];
        right_count[j] = count;
        right_area[j] = surface_areas(box);
    }
    const V4 infinity = {kInfinity, kInfinity, kInfinity, kInfinity};
    const V4i zero = {0, 0, 0, 0};
    for (Box& b : box) b = Box{};
    count = zero;
    V4 lowest = infinity;
    V4i lowest_bin = zero;
    for (std::uint32_t j = 0; j + 1 < B; ++j) {
        for (int a = 0; a < 3; ++a) box[a].grow(bins.boxes[a][j]);
        count += bins.counts[j];
        const V4 c = surface_areas(box) * __builtin_convertvector(count, V4) +
                     right_area[j + 1] * __builtin_convertvector(right_count[j + 1], V4);
        const V4 cost = (count == zero) | (right_count[j + 1] == zero) ? infinity : c;
        const V4i cheaper = cost <= lowest;
        lowest = cheaper ? cost : lowest;
        const auto bin = static_cast<std::int32_t>(j);
        lowest_bin = cheaper ? V4i{bin, bin, bin, bin} : lowest_bin;
    }
    BestBin best;
    for (std::uint32_t a = 0; a < 3; ++a) {
        if (used[a] && lowest[a] < best.cost)
            best = {lowest[a], a, static_cast<std::uint32_t>(lowest_bin[a]), true};
    }
    return best;
}

// Runs `visit(acc, begin, end)` over fixed chunks of [0, n), on the pool when
// asked, and merges the chunk results in chunk order.
template <class Acc, class Visit>
Acc reduce_chunks(std::uint32_t n, bool parallel, Visit visit) {
    if (!parallel || n < kParallelRange) {
        Acc acc;
        visit(acc, 0u, n);
        return acc;
    }
    const std::uint32_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<Acc> partial(chunks);
    // Isolated: while it waits for its chunks, this thread takes none of
    // the other subtrees' tasks, which would hold up the range's split and
    // so everything below it.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, chunks, 1),
                          [&](const tbb::blocked_range<std::uint32_t>& r) {
                              for (std::uint32_t c = r.begin(); c < r.end(); ++c)
                                  visit(partial[c], c * kChunk, std::min(n, (c + 1) * kChunk));
                          });
    });
    Acc acc = std::move(partial[0]);
    for (std::uint32_t c = 1; c < chunks; ++c) acc.merge(partial[c]);
    return acc;
}

struct RangeBoxes {
    Box node;
    Box centroids;
    void merge(const RangeBoxes& o) {
        node.grow(o.node);
        centroids.grow(o.centroids.lo, o.centroids.hi);
    }
};

Box scan_node_box(const Record* records, std::uint32_t n, bool parallel) {
    struct Acc {
        Box box;
        void merge(const Acc& o) { box.grow(o.box); }
    };
    return reduce_chunks<Acc>(n, parallel,
                              [&](Acc& acc, std::uint32_t b, std::uint32_t e) {
                                  for (std::uint32_t i = b; i < e; ++i) acc.box.grow(records[i].lo, records[i].hi);
                              })
        .box;
}

// The smallest range whose binning or partition runs on the pool: a range
// below one thread's share of the n triangles has siblings enough to keep
// the threads busy side by side, and on the pool it would only add the
// chunks' passes and merges to its subtree's time. The root's two children
// are above it: alone they would keep only two threads busy.
std::uint32_t pooled_range_of(std::uint32_t n, std::uint32_t least) {
    const auto threads = static_cast<std::uint32_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    return std::max(least, n / threads);
}

// Storage for an array the hierarchy keeps (the triangle order and the
// corner copy), in a block of the scratch cache that goes back to it with
// the hierarchy: a hierarchy is mostly rebuilt while, or soon after, the one
// it replaces goes away, and a block given back keeps its pages, where each
// page of fresh storage costs a fault in which the kernel zeroes it (about a
// tenth of a large build's time). Advised for huge pages like fresh_array's
// arrays, which the queries read.
template <class T>
std::shared_ptr<T[]> kept_array(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    const internal::ScratchBlock block = internal::take_scratch(std::max<std::size_t>(count * sizeof(T), 1));
#if defined(MADV_HUGEPAGE)
    if (block.bytes >= internal::kHugePage) madvise(block.data, block.bytes, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<T[]>(static_cast<T*>(block.data), [block](T*) { internal::give_back_scratch(block); });
}

// Hands out pairs of TempNode slots from a shared pool, a block at a time so
// that tasks rarely touch the shared counter.
class NodeAllocator {
public:
    NodeAllocator(TempNode* pool, std::atomic<std::size_t>* next, std::atomic<std::size_t>* reserved,
                  std::size_t capacity)
        : pool_(pool), next_(next), reserved_(reserved), capacity_(capacity) {}
    NodeAllocator(const NodeAllocator&) = delete;
    NodeAllocator& operator=(const NodeAllocator&) = delete;
    ~NodeAllocator() { reserved_->fetch_add(reserved_here_, std::memory_order_relaxed); }

    // A range over F triangles: it takes two node numbers for its children,
    // split or not.
    void count_reserved_pair() { ++reserved_here_; }

    std::uint32_t pair() {
        if (cursor_ + 2 > end_) {
            cursor_ = next_->fetch_add(kBlock, std::memory_order_relaxed);
            end_ = cursor_ + kBlock;
            TV_ASSERT(end_ <= capacity_);
        }
        const auto index = static_cast<std::uint32_t>(cursor_);
        cursor_ += 2;
        return index;
    }
    TempNode& operator[](std::uint32_t i) const { return pool_[i]; }

    static constexpr std::size_t kBlock = 512;

private:
    friend struct Builder;
    TempNode* pool_;
    std::atomic<std::size_t>* next_;
    std::atomic<std::size_t>* reserved_;
    std::size_t capacity_;
    std::size_t reserved_here_ = 0;
    std::size_t cursor_ = 0;
    std::size_t end_ = 0;
};

struct Builder {
    Record* records;
    std::uint32_t* order;
    float* corners;
    std::span<const Vec3> positions;
    std::span<const std::uint32_t> indices;
    std::uint32_t leaf_size;
    bool coarse;
    bool parallel;
    // Ranges at least this large bin and partition on the pool (see
    // pooled_range_of).
    std::uint32_t pooled_bins;
    std::uint32_t pooled_partition;

    // A child range as its parent hands it over: the exact node box and the
    // centroid box.
    struct Range {
        std::uint32_t start;
        std::uint32_t end;
        Box node;
        Box centroids;
    };

    static void set_box(TempNode& out, const Box& box) {
        for (int a = 0; a < 3; ++a) {
            out.min[a] = box.lo[a];
            out.max[a] = box.hi[a];
        }
    }

    void make_leaf(const Range& r, TempNode& out) const {
        for (std::uint32_t k = r.start; k < r.end; ++k) {
            const std::uint32_t e = 3 * records[k].triangle();
            order[k] = e;
            for (std::uint32_t j = 0; j < 3; ++j) {
                const Vec3 p = positions[indices[e + j]];
                corners[internal::corner_index(k, 3 * j)] = p.x;
                corners[internal::corner_index(k, 3 * j + 1)] = p.y;
                corners[internal::corner_index(k, 3 * j + 2)] = p.z;
            }
            const std::uint32_t triangle = records[k].triangle();
            std::memcpy(&corners[internal::corner_index(k, internal::kCornerTriangle)], &triangle, sizeof triangle);
        }
        set_box(out, r.node);
        out.split = 0;
        out.children = 0;
    }

    // The box of [start, end) as a scan in range order gives it, from a box
    // that holds the same values. Only a zero bound can differ, in its sign:
    // a scan keeps the first zero it meets (every value on that side of the
    // bound is no smaller, or no larger), so the first record in range order
    // whose bound is a zero gives the sign. That record is usually near the
    // front, where a whole rescan would read the range again.
    Box exact_box(std::uint32_t start, std::uint32_t end, const Box& box) const {
        if (!box.has_zero_bound()) return box;
        Box exact = box;
        for (int a = 0; a < 3; ++a) {
            if (box.lo[a] == 0.0f) {
                std::uint32_t k = start;
                while (k < end && records[k].lo[a] != 0.0f) ++k;
                TV_ASSERT(k < end);
                exact.lo[a] = records[k].lo[a];
            }
            if (box.hi[a] == 0.0f) {
                std::uint32_t k = start;
                while (k < end && records[k].hi[a] != 0.0f) ++k;
                TV_ASSERT(k < end);
                exact.hi[a] = records[k].hi[a];
            }
        }
        return exact;
    }

    // The in-place swap partition of the per-node split: each record that
    // goes back is swapped with the last unexamined one. Also collects the
    // centroid box of each side.
    template <class GoesBack>
    std::uint32_t partition(std::uint32_t start, std::uint32_t end, GoesBack goes_back, Box& front_centroids,
                            Box& back_centroids) const {
        Record* r = records + start;
        std::size_t front = 0;
        std::size_t back = end - start;
        while (front < back) {
            if (goes_back(r[front])) {
                back_centroids.grow(r[front].c(), r[front].c());
                std::swap(r[front], r[back - 1]);
                --back;
            } else {
                front_centroids.grow(r[front].c(), r[front].c());
                ++front;
            }
        }
        return static_cast<std::uint32_t>(front);
    }

    // The same swap partition, in the same order, for a range of at most
    // kBitPartitionRange records, without a branch on each record's side: in
    // a small range the sides look random to the predictor, which missed
    // about every other record. The sides are tested first, one bit a
    // record, each test independent of the others; the arrangement the swap
    // partition leaves then follows from the bits (see parallel_partition in
    // mesh_bvh_partition.cpp): with m records staying in front, the k-th
    // record that goes back from [0, m) trades places with the k-th from the
    // end of those that stay in [m, n), and then [m, n), cut at m and before
    // every record that stayed there, turns left by one piece by piece. The
    // centroid boxes are taken afterwards from the two sides, as their
    // unions are order-free (see the notes at the top).
    std::uint32_t partition_small(std::uint32_t start, std::uint32_t end, const BinCut& cut, Box& front_centroids,
                                  Box& back_centroids) const {
        Record* r = records + start;
        const std::uint32_t n = end - start;
        TV_ASSERT(n > 0 && n <= kBitPartitionRange && cut.bin + 1 < kBinCount);
        // The test of BinCut::goes_back.
        const float first_back = static_cast<float>(cut.bin + 1);
        std::uint64_t back_bits = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float f = cut.scale * (r[i].c(cut.axis) - cut.low);
            back_bits |= std::uint64_t{f >= first_back} << i;
        }
        const auto below = [](std::uint32_t k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; };
        const std::uint64_t stays = ~back_bits & below(n);
        const auto front = static_cast<std::uint32_t>(__builtin_popcountll(stays));
        std::uint64_t leaving = back_bits & below(front);
        std::uint64_t arriving = stays & ~below(front);
        const std::uint64_t pieces = front < n ? arriving | (std::uint64_t{1} << front) : 0;
        while (leaving != 0) {
            const auto i = static_cast<std::uint32_t>(__builtin_ctzll(leaving));
            const auto j = static_cast<std::uint32_t>(63 - __builtin_clzll(arriving));
            std::swap(r[i], r[j]);
            leaving &= leaving - 1;
            arriving &= ~(std::uint64_t{1} << j);
        }
        for (std::uint64_t rest = pieces; rest != 0;) {
            const auto first = static_cast<std::uint32_t>(__builtin_ctzll(rest));
            rest &= rest - 1;
            const std::uint32_t past = rest != 0 ? static_cast<std::uint32_t>(__builtin_ctzll(rest)) : n;
            const Record turned = r[first];
            for (std::uint32_t x = first; x + 1 < past; ++x) r[x] = r[x + 1];
            r[past - 1] = turned;
        }
        for (std::uint32_t i = 0; i < front; ++i) front_centroids.grow(r[i].c(), r[i].c());
        for (std::uint32_t i = front; i < n; ++i) back_centroids.grow(r[i].c(), r[i].c());
        return front;
    }

    // Children boxes gathered during a partition: node boxes are rebuilt
    // exactly where a zero bound makes the scan order matter.
    template <class GoesBack>
    std::uint32_t partition_with_boxes(const Range& r, GoesBack goes_back, Range& left, Range& right) const {
        Record* rec = records + r.start;
        std::size_t front = 0;
        std::size_t back = r.end - r.start;
        while (front < back) {
            if (goes_back(rec[front])) {
                right.centroids.grow(rec[front].c(), rec[front].c());
                right.node.grow(rec[front].lo, rec[front].hi);
                std::swap(rec[front], rec[back - 1]);
                --back;
            } else {
                left.centroids.grow(rec[front].c(), rec[front].c());
                left.node.grow(rec[front].lo, rec[front].hi);
                ++front;
            }
        }
        return static_cast<std::uint32_t>(front);
    }

    // Middle of the widest centroid extent (ties x, y, z); false when every
    // centroid coincides.
    bool middle_split(const Range& r, std::uint32_t& m, Range& left, Range& right) const {
        std::uint32_t axis = 0;
        float widest = r.centroids.hi[0] - r.centroids.lo[0];
        for (std::uint32_t a = 1; a < 3; ++a) {
            const float extent = r.centroids.hi[a] - r.centroids.lo[a];
            if (extent > widest) {
                widest = extent;
                axis = a;
            }
        }
        if (!(widest > 0.0f)) return false;
        const float middle = (r.centroids.lo[axis] + r.centroids.hi[axis]) / 2.0f;
        left = Range{};
        right = Range{};
        m = r.start + partition_with_boxes(
                          r, [&](const Record& x) { return !(x.c(axis) < middle); }, left, right);
        return true;
    }

    // The cheapest cut of range r by the surface-area sweep over B bins per
    // axis, with the scale of its axis and the boxes of the two sides it
    // makes (the unions of their bins, taken in bin order as the sweep did).
    struct BinnedChoice {
        BestBin best;
        float scale = 0.0f;
        Box front;
        Box back;
    };
    template <std::uint32_t B>
    BinnedChoice binned_choice(const Range& r) const {
        const std::uint32_t n = r.end - r.start;
        V4 low = r.centroids.lo;
        V4 scale = {0.0f, 0.0f, 0.0f, 0.0f};
        bool used[3];
        for (int a = 0; a < 3; ++a) {
            const float extent = r.centroids.hi[a] - low[a];
            used[a] = extent > 0.0f;
            scale[a] = used[a] ? static_cast<float>(B) / extent : 0.0f;
        }
        low[3] = 0.0f;
        const Record* rec = records + r.start;
        const Bins<B> bins = reduce_chunks<Bins<B>>(n, parallel && n >= pooled_bins,
                                                    [&](Bins<B>& acc, std::uint32_t b, std::uint32_t e) {
                                                        add_records(acc, rec + b, e - b, low, scale);
                                                    });
        BinnedChoice choice;
        choice.best = best_bin_of(bins, used);
        if (!choice.best.found) return choice;
        const std::uint32_t axis = choice.best.axis;
        choice.scale = scale[axis];
        for (std::uint32_t j = 0; j <= choice.best.bin; ++j) choice.front.grow(bins.boxes[axis][j]);
        for (std::uint32_t j = B; j-- > choice.best.bin + 1;) choice.back.grow(bins.boxes[axis][j]);
        return choice;
    }

    // The split of a range over F triangles: its absolute position, with
    // both children's boxes, or 0 when the range stays a leaf. Kept out of
    // line so that the recursion's frames stay small.
    [[gnu::noinline]] std::uint32_t choose_split(const Range& r, Range& left, Range& right) const {
        const std::uint32_t n = r.end - r.start;
        std::uint32_t m = 0;
        bool is_split = false;
        if (coarse) {
            is_split = middle_split(r, m, left, right);
        } else {
            const std::uint32_t bin_count = sah_bin_count(n);
            const BinnedChoice choice = bin_count == 4   ? binned_choice<4>(r)
                                        : bin_count == 8 ? binned_choice<8>(r)
                                                         : binned_choice<kBinCount>(r);
            const float best_cost = choice.best.cost;
            const std::uint32_t best_axis = choice.best.axis;

            if (!choice.best.found) {
                // Every centroid coincides: only a very large range is worth
                // a (geometrically arbitrary) cut.
                if (n > 4 * leaf_size) is_split = middle_split(r, m, left, right);
            } else {
                const float node_area = surface_area(r.node);
                const float leaf_cost = node_area * static_cast<float>(n);
                if (n <= 2 * leaf_size && leaf_cost <= node_area + best_cost) return 0;
                const BinCut cut{best_axis, r.centroids.lo[best_axis], choice.scale, choice.best.bin};
                left = Range{};
                right = Range{};
                std::uint32_t front = 0;
                if (parallel && n >= pooled_partition) {
                    front = parallel_partition(records + r.start, n, cut, left.centroids, right.centroids);
                } else if (n <= kBitPartitionRange) {
                    front = partition_small(r.start, r.end, cut, left.centroids, right.centroids);
                } else {
                    front = partition(
                        r.start, r.end, [&](const Record& x) { return cut.goes_back(x); }, left.centroids,
                        right.centroids);
                }
                left.node = choice.front;
                right.node = choice.back;
                if (front == 0 || front == n) {
                    // Cannot happen with the binning above; kept, as in the
                    // per-node split, so that a cut is always made.
                    const std::uint32_t axis = best_axis;
                    std::nth_element(records + r.start, records + r.start + n / 2, records + r.end,
                                     [axis](const Record& a, const Record& b) {
                                         const float x = a.c(axis);
                                         const float y = b.c(axis);
                                         if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
                                         return x < y;
                                     });
                    m = r.start + n / 2;
                    left = Range{};
                    right = Range{};
                    for (std::uint32_t k = r.start; k < m; ++k) left.centroids.grow(records[k].c(), records[k].c());
                    for (std::uint32_t k = m; k < r.end; ++k) right.centroids.grow(records[k].c(), records[k].c());
                    left.node = scan_node_box(records + r.start, m - r.start, false);
                    right.node = scan_node_box(records + m, r.end - m, false);
                } else {
                    m = r.start + front;
                }
                is_split = true;
            }
        }
        if (!is_split || m == r.start || m >= r.end) return 0;
        return m;
    }

    // Finishes the node of range r in pool slot `slot`: a leaf, or a split
    // whose children get the next pool pair. Returns that pair's first slot,
    // or 0 for a leaf (slot 0 is the root's and never a child's).
    std::uint32_t finish(const Range& r, std::uint32_t slot, NodeAllocator& nodes, Range& left, Range& right) const {
        TempNode& out = nodes[slot];
        const std::uint32_t n = r.end - r.start;
        if (n <= leaf_size) {
            make_leaf(r, out);
            return 0;
        }
        nodes.count_reserved_pair();
        const std::uint32_t m = choose_split(r, left, right);
        if (m == 0) {
            make_leaf(r, out);
            return 0;
        }
        left.start = r.start;
        left.end = m;
        right.start = m;
        right.end = r.end;
        left.node = exact_box(left.start, left.end, left.node);
        right.node = exact_box(right.start, right.end, right.node);

        const std::uint32_t children = nodes.pair();
        set_box(out, r.node);
        out.split = m;
        out.children = children;
        return children;
    }

    // A subtree on this thread, with an explicit stack: however deep the
    // tree, the call stack does not grow with it.
    void build_serial(const Range& root, std::uint32_t root_slot, NodeAllocator& nodes) const {
        struct Pending {
            Range range;
            std::uint32_t slot;
        };
        SmallVector<Pending, 32> stack;
        stack.push_back({root, root_slot});
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            Range left;
            Range right;
            const std::uint32_t children = finish(p.range, p.slot, nodes, left, right);
            if (children == 0) continue;
            stack.push_back({right, children + 1});
            stack.push_back({left, children});
        }
    }

    // The whole tree. Ranges split into two large halves run as two tasks;
    // a small half is finished here and the large one continues in the
    // loop, so the call stack only grows where the work really forks.
    void build(Range r, std::uint32_t slot, NodeAllocator& nodes) const {
        for (;;) {
            if (!parallel || r.end - r.start < kTaskRange) return build_serial(r, slot, nodes);
            Range left;
            Range right;
            const std::uint32_t children = finish(r, slot, nodes, left, right);
            if (children == 0) return;
            const bool left_large = left.end - left.start >= kTaskRange;
            const bool right_large = right.end - right.start >= kTaskRange;
            if (left_large && right_large) {
                tbb::parallel_invoke(
                    [&] {
                        NodeAllocator own(nodes.pool_, nodes.next_, nodes.reserved_, nodes.capacity_);
                        build(left, children, own);
                    },
                    [&] {
                        NodeAllocator own(nodes.pool_, nodes.next_, nodes.reserved_, nodes.capacity_);
                        build(right, children + 1, own);
                    });
                return;
            }
            if (left_large) {
                build_serial(right, children + 1, nodes);
                r = left;
                slot = children;
            } else {
                build_serial(left, children, nodes);
                r = right;
                slot = children + 1;
            }
        }
    }
};

}  // namespace

MeshBvh MeshBvh::build(MeshBvhInput input, base::Execution execution) {
    MeshBvh bvh;
    bvh.positions_ = input.positions ? std::move(input.positions) : std::make_shared<const std::vector<Vec3>>();
    bvh.indices_ = input.indices ? std::move(input.indices) : std::make_shared<const std::vector<std::uint32_t>>();
    bvh.coarse_leaves_ = input.coarse_leaves;
    const std::uint64_t leaf_size = input.leaf_size ? *input.leaf_size : (input.coarse_leaves ? 24u : 8u);
    bvh.leaf_size_ =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(leaf_size, 1, std::numeric_limits<std::uint32_t>::max()));
    const std::uint32_t f = bvh.leaf_size_;

    const std::span<const Vec3> positions = *bvh.positions_;
    const std::span<const std::uint32_t> indices = *bvh.indices_;
    // Order entries hold 3 · t in 32 bits.
    TV_ASSERT(indices.size() / 3 <= std::numeric_limits<std::uint32_t>::max() / 3);
    const auto n = static_cast<std::uint32_t>(indices.size() / 3);

    const bool parallel_levels = execution != base::Execution::Serial;
    const bool parallel_pass =
        base::resolve(execution, indices.size() > kParallelIndexCount) == base::Execution::Parallel;

    if (n > 0) {
        // Every entry is written by its leaf.
        const std::shared_ptr<std::uint32_t[]> order = kept_array<std::uint32_t>(n);
        // --- Per-triangle records, and the root's boxes ---
        const internal::ScratchArray<Record> records(n);
        std::atomic<bool> index_out_of_range{false};
        const auto records_of = [&](RangeBoxes& acc, std::uint32_t begin, std::uint32_t end) {
            bool bad = false;
            const std::size_t count = positions.size();
            for (std::uint32_t t = begin; t < end; ++t) {
                const std::uint32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
                if (i0 >= count || i1 >= count || i2 >= count) {
                    bad = true;
                    records[t] = Record{};
                    continue;
                }
                const Vec3 a = positions[i0], b = positions[i1], c = positions[i2];
                const V4 va = {a.x, a.y, a.z, 0.0f}, vb = {b.x, b.y, b.z, 0.0f}, vc = {c.x, c.y, c.z, 0.0f};
                Box box;
                box.grow(va, va);
                box.grow(vb, vb);
                box.grow(vc, vc);
                Record& r = records[t];
                r.lo = box.lo;
                float tf;
                std::memcpy(&tf, &t, sizeof tf);
                r.lo[3] = tf;
                r.hi = box.hi;
                r.hi[3] = 0.0f;
                acc.node.grow(box);
                acc.centroids.grow(r.c(), r.c());
            }
            if (bad) index_out_of_range.store(true, std::memory_order_relaxed);
        };
        const RangeBoxes root = reduce_chunks<RangeBoxes>(n, parallel_pass, records_of);
        // Callers index positions they own; an index beyond them is their bug.
        TV_ASSERT(!index_out_of_range.load());

        // --- Depth-first refinement ---
        // At most 2n - 1 nodes, plus one partly used block per task.
        const std::size_t capacity = 2 * std::size_t{n} + (2 * std::size_t{n} / kTaskRange + 2) * NodeAllocator::kBlock;
        const internal::ScratchArray<TempNode> pool(capacity);
        // The leaves fill in the corners as they write their order entries:
        // every float is written once, with no zero fill first but for the
        // unused lanes of the last block.
        const std::size_t corner_floats = internal::corner_floats(n);
        std::shared_ptr<float[]> corners = kept_array<float>(corner_floats);
        for (std::size_t k = n; k % internal::kCornerBlockEntries != 0; ++k)
            for (std::size_t c = 0; c <= internal::kCornerTriangle; ++c) corners[internal::corner_index(k, c)] = 0.0f;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> reserved_pairs{0};
        std::uint32_t root_slot = 0;
        {
            NodeAllocator allocator(pool.get(), &next, &reserved_pairs, capacity);
            root_slot = allocator.pair();
            Builder builder{records.get(),
                            order.get(),
                            corners.get(),
                            positions,
                            indices,
                            f,
                            bvh.coarse_leaves_,
                            parallel_levels,
                            pooled_range_of(n, kParallelRange),
                            pooled_range_of(n, kParallelPartition)};
            builder.build(Builder::Range{0, n, root.node, root.centroids}, root_slot, allocator);
        }
        const std::size_t node_count = 1 + 2 * reserved_pairs.load();
        bvh.corners_ = std::move(corners);
        bvh.corner_count_ = n;

        // --- Level-order numbering ---
        internal::NodeStorage storage(node_count);
        BvhNode* const nodes = storage.nodes();
        number_in_level_order(pool.get(), root_slot, n, f, {nodes, node_count}, parallel_levels);
        // The two walk layouts only read the nodes: side by side.
        const std::span<const BvhNode> tree{nodes, node_count};
        const std::size_t wide_bound = internal::wide_node_bound(tree, parallel_levels);
        std::shared_ptr<internal::WideNode[]> wide = internal::fresh_array<internal::WideNode>(wide_bound);
        const auto walk_copy = [&] {
            bvh.walk_nodes_ = internal::depth_first_copy(tree, bvh.walk_node_count_, parallel_levels);
        };
        const auto wide_copy = [&] {
            bvh.wide_node_count_ = internal::collapse_to_wide(tree, {wide.get(), wide_bound}, parallel_levels);
        };
        if (parallel_levels) {
            tbb::parallel_invoke(walk_copy, wide_copy);
        } else {
            walk_copy();
            wide_copy();
        }
        bvh.wide_nodes_ = std::move(wide);
        bvh.nodes_ = std::move(storage).release();
        bvh.node_count_ = node_count;
        bvh.order_ = order;
        bvh.order_count_ = n;
    }
    if (input.triangle_normals) {
        bvh.normals_ = std::make_shared<const std::vector<Vec3>>(compute_triangle_normals(positions, indices));
    }
    return bvh;
}

}  // namespace tv::editmesh
