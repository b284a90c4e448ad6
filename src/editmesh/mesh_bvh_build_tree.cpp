// MeshBvh::build: the whole-tree driver.
//
// The tree is defined level by level (every node of a level split by
// MeshBvh::split_node, children numbered in level order), but it is not
// built that way. Each node's outcome depends only on the records of its own
// range, so the ranges are refined depth-first here, large subtrees as
// separate TBB tasks, and the level-order numbering is assigned afterwards in
// one breadth-first pass. What this file adds over split_node is speed only:
//
//   - one 48-byte work record per triangle carries the box next to the
//     centroid, so binning streams memory instead of gathering boxes by
//     triangle index;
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

#include "base/assert.h"
#include "base/small_vector.h"
#include "editmesh/internal/bvh_corners.h"
#include "editmesh/internal/bvh_storage.h"
#include "editmesh/internal/bvh_walk_layouts.h"

namespace tv::editmesh {

namespace {

using V4 = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kBinCount = 16;
// From this many indices on (16384 triangles) the per-triangle pass runs on
// the pool in the automatic mode.
constexpr std::size_t kParallelIndexCount = 0xbfff;
// Ranges at least this large bin (and rescan boxes) on the pool.
constexpr std::uint32_t kParallelRange = 1u << 15;
// Records per chunk of a pooled pass; chunk results merge in chunk order.
constexpr std::uint32_t kChunk = 1u << 13;
// Ranges at least this large partition on the pool.
constexpr std::uint32_t kParallelPartition = 1u << 17;
// Subtrees at least this large become their own task.
constexpr std::uint32_t kTaskRange = 1u << 12;
// Ranges at least this large bin into two interleaved sets of bins.
constexpr std::uint32_t kTwoBinSetRange = 64;
// Levels of at least this many nodes are numbered on the pool, in chunks of
// kLevelChunk.
constexpr std::size_t kParallelLevel = std::size_t{1} << 14;
constexpr std::size_t kLevelChunk = std::size_t{1} << 12;

constexpr BvhNode kEmptyNode{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}, 0, 0};

// min/max into an accumulator that never holds NaN: a NaN operand fails the
// comparison and is passed over; on a tie the accumulator (the earlier
// value) stays.
inline V4 vmin(V4 acc, V4 x) { return x < acc ? x : acc; }
inline V4 vmax(V4 acc, V4 x) { return x > acc ? x : acc; }

struct Box {
    V4 lo = {kInfinity, kInfinity, kInfinity, kInfinity};
    V4 hi = {-kInfinity, -kInfinity, -kInfinity, -kInfinity};

    void grow(V4 l, V4 h) {
        lo = vmin(lo, l);
        hi = vmax(hi, h);
    }
    void grow(const Box& b) { grow(b.lo, b.hi); }
    bool has_zero_bound() const {
        return lo[0] == 0.0f || lo[1] == 0.0f || lo[2] == 0.0f || hi[0] == 0.0f || hi[1] == 0.0f || hi[2] == 0.0f;
    }
};

// Same arithmetic, in the same order, as the per-node split.
inline float surface_area(const Box& box) {
    const float dx = box.hi[0] - box.lo[0];
    const float dy = box.hi[1] - box.lo[1];
    const float dz = box.hi[2] - box.lo[2];
    return 2.0f * (dx * dy + dx * dz + dy * dz);
}

// One triangle: its box (lane 3 of lo holds the bits of the triangle index;
// min/max carry it along harmlessly, and no result reads lane 3) and its
// centroid (lane 3 zero).
struct alignas(16) Record {
    V4 lo;
    V4 hi;
    V4 c;

    std::uint32_t triangle() const {
        std::uint32_t t;
        const float f = lo[3];
        std::memcpy(&t, &f, sizeof t);
        return t;
    }
};
static_assert(sizeof(Record) == 48);

// The bin rule of the per-node split, min(max(trunc(scale · d), 0), 15) with
// NaN in bin 0, for three axes at once.
inline V4i bins_of(V4 c, V4 low, V4 scale) {
    V4 f = scale * (c - low);
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const V4 last = {15.0f, 15.0f, 15.0f, 15.0f};
    f = f > zero ? f : zero;  // NaN goes to 0 as well
    f = f < last ? f : last;
    return __builtin_convertvector(f, V4i);
}

inline std::uint32_t bin_of(float scale, float d) {
    const float f = scale * d;
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(kBinCount - 1)) return kBinCount - 1;
    return static_cast<std::uint32_t>(f);
}

struct Bins {
    std::uint32_t counts[3][kBinCount];
    Box boxes[3][kBinCount];

    Bins() { std::memset(counts, 0, sizeof counts); }
    void add(const Record& r, V4 low, V4 scale) {
        const V4i k = bins_of(r.c, low, scale);
        for (int a = 0; a < 3; ++a) {
            ++counts[a][k[a]];
            boxes[a][k[a]].grow(r.lo, r.hi);
        }
    }
    void merge(const Bins& o) {
        for (int a = 0; a < 3; ++a) {
            for (std::uint32_t k = 0; k < kBinCount; ++k) {
                counts[a][k] += o.counts[a][k];
                boxes[a][k].grow(o.boxes[a][k]);
            }
        }
    }
};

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
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, chunks, 1), [&](const tbb::blocked_range<std::uint32_t>& r) {
        for (std::uint32_t c = r.begin(); c < r.end(); ++c)
            visit(partial[c], c * kChunk, std::min(n, (c + 1) * kChunk));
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

// Node records of the depth-first build, numbered in level order at the end.
// Plain data without initialisers: the pool is allocated untouched, and only
// the slots in use are ever written.
struct TempNode {
    float min[3];
    std::uint32_t split;  // absolute split position; 0 = leaf
    float max[3];
    std::uint32_t children;  // pool index of the left child; the right one follows
};
static_assert(sizeof(TempNode) == 32 && std::is_trivially_default_constructible_v<TempNode>);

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
                back_centroids.grow(r[front].c, r[front].c);
                std::swap(r[front], r[back - 1]);
                --back;
            } else {
                front_centroids.grow(r[front].c, r[front].c);
                ++front;
            }
        }
        return static_cast<std::uint32_t>(front);
    }

    // The same arrangement as partition(), made on the pool. The swap
    // partition sends the first record that goes back to the end, pulls the
    // last unexamined one into its place and examines that one next, so its
    // outcome is fixed by which records go back: with m records staying in
    // front, the k-th record that goes back from [0, m) trades places with
    // the k-th from the end of those that stay in [m, n); then [m, n) is
    // cut before every record that stays there (and at m), and each piece
    // turns left by one, its first record moving to its end. Each step runs
    // in chunks that touch disjoint records; the centroid boxes merge in
    // chunk order (their zero signs never matter, see the notes at the top).
    template <class GoesBack>
    std::uint32_t parallel_partition(std::uint32_t start, std::uint32_t end, GoesBack goes_back,
                                     Box& front_centroids, Box& back_centroids) const {
        Record* const a = records + start;
        const std::uint32_t n = end - start;
        const auto chunks_of = [](std::uint32_t length) { return (length + kChunk - 1) / kChunk; };
        const auto pool_for = [](std::uint32_t count, auto&& body) {
            tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, 1),
                              [&](const tbb::blocked_range<std::uint32_t>& r) {
                                  for (std::uint32_t c = r.begin(); c < r.end(); ++c) body(c);
                              });
        };
        const auto back = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        struct Scan {
            std::uint32_t fronts = 0;
            Box front;
            Box back;
        };
        std::vector<Scan> scans(chunks_of(n));
        pool_for(chunks_of(n), [&](std::uint32_t c) {
            Scan& scan = scans[c];
            for (std::uint32_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
                const bool b = goes_back(a[i]);
                back[i] = b;
                if (b) {
                    scan.back.grow(a[i].c, a[i].c);
                } else {
                    scan.front.grow(a[i].c, a[i].c);
                    ++scan.fronts;
                }
            }
        });
        std::uint32_t m = 0;
        for (const Scan& scan : scans) {
            front_centroids.grow(scan.front.lo, scan.front.hi);
            back_centroids.grow(scan.back.lo, scan.back.hi);
            m += scan.fronts;
        }

        // Trades: chunks of [0, m) from the front, of [m, n) from the end,
        // each with the number of its traders before it.
        const std::uint32_t left_chunks = chunks_of(m);
        const std::uint32_t right_chunks = chunks_of(n - m);
        std::vector<std::uint32_t> left_rank(left_chunks + 1, 0);
        std::vector<std::uint32_t> right_rank(right_chunks + 1, 0);
        const auto right_low = [&](std::uint32_t j) { return n - m > (j + 1) * kChunk ? n - (j + 1) * kChunk : m; };
        pool_for(left_chunks + right_chunks, [&](std::uint32_t c) {
            std::uint32_t count = 0;
            if (c < left_chunks) {
                for (std::uint32_t i = c * kChunk; i < std::min(m, (c + 1) * kChunk); ++i) count += back[i];
                left_rank[c + 1] = count;
            } else {
                const std::uint32_t j = c - left_chunks;
                for (std::uint32_t x = right_low(j); x < n - j * kChunk; ++x) count += !back[x];
                right_rank[j + 1] = count;
            }
        });
        for (std::uint32_t c = 0; c < left_chunks; ++c) left_rank[c + 1] += left_rank[c];
        for (std::uint32_t j = 0; j < right_chunks; ++j) right_rank[j + 1] += right_rank[j];
        TV_ASSERT(left_rank[left_chunks] == right_rank[right_chunks]);
        pool_for(left_chunks, [&](std::uint32_t c) {
            std::uint32_t rank = left_rank[c];
            if (left_rank[c + 1] == rank) return;
            const auto j = static_cast<std::uint32_t>(
                std::upper_bound(right_rank.begin(), right_rank.end(), rank) - right_rank.begin() - 1);
            std::uint32_t x = n - j * kChunk - 1;
            for (std::uint32_t skip = rank - right_rank[j];; --x) {
                if (back[x]) continue;
                if (skip == 0) break;
                --skip;
            }
            for (std::uint32_t i = c * kChunk; i < std::min(m, (c + 1) * kChunk); ++i) {
                if (!back[i]) continue;
                while (back[x]) --x;
                std::swap(a[i], a[x]);
                --x;
            }
        });

        // Turns: each chunk of [m, n) needs the record after its end and,
        // when it begins inside a piece, that piece's first record, both
        // read before any chunk writes.
        const auto starts_piece = [&](std::uint32_t x) { return x == m || !back[x]; };
        const std::uint32_t turn_chunks = chunks_of(n - m);
        std::vector<std::uint32_t> last_start(turn_chunks, n);
        std::vector<Record> after(turn_chunks);
        std::vector<Record> carried(turn_chunks);
        pool_for(turn_chunks, [&](std::uint32_t c) {
            const std::uint32_t c0 = m + c * kChunk, c1 = std::min(n, c0 + kChunk);
            for (std::uint32_t x = c0; x < c1; ++x)
                if (starts_piece(x)) last_start[c] = x;
            if (c1 < n) after[c] = a[c1];
        });
        std::uint32_t open = n;
        for (std::uint32_t c = 0; c < turn_chunks; ++c) {
            if (!starts_piece(m + c * kChunk)) carried[c] = a[open];
            if (last_start[c] != n) open = last_start[c];
        }
        pool_for(turn_chunks, [&](std::uint32_t c) {
            const std::uint32_t c0 = m + c * kChunk, c1 = std::min(n, c0 + kChunk);
            Record first = carried[c];
            for (std::uint32_t x = c0; x < c1; ++x) {
                if (starts_piece(x)) first = a[x];
                const std::uint32_t next = x + 1;
                a[x] = next == n || starts_piece(next) ? first : next < c1 ? a[next] : after[c];
            }
        });
        return m;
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
                right.centroids.grow(rec[front].c, rec[front].c);
                right.node.grow(rec[front].lo, rec[front].hi);
                std::swap(rec[front], rec[back - 1]);
                --back;
            } else {
                left.centroids.grow(rec[front].c, rec[front].c);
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
                          r, [&](const Record& x) { return !(x.c[axis] < middle); }, left, right);
        return true;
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
            V4 low = r.centroids.lo;
            V4 scale = {0.0f, 0.0f, 0.0f, 0.0f};
            bool used[3];
            for (int a = 0; a < 3; ++a) {
                const float extent = r.centroids.hi[a] - low[a];
                used[a] = extent > 0.0f;
                scale[a] = used[a] ? static_cast<float>(kBinCount) / extent : 0.0f;
            }
            low[3] = 0.0f;
            const Record* rec = records + r.start;
            const Bins bins = reduce_chunks<Bins>(n, parallel, [&](Bins& acc, std::uint32_t b, std::uint32_t e) {
                if (e - b < kTwoBinSetRange) {
                    for (std::uint32_t i = b; i < e; ++i) acc.add(rec[i], low, scale);
                    return;
                }
                // Neighbouring records mostly fall into the same bins: with
                // one set each update would wait for the previous one.
                // Merging changes no value (see the notes at the top).
                Bins odd;
                std::uint32_t i = b;
                for (; i + 1 < e; i += 2) {
                    acc.add(rec[i], low, scale);
                    odd.add(rec[i + 1], low, scale);
                }
                if (i < e) acc.add(rec[i], low, scale);
                acc.merge(odd);
            });

            float best_cost = kInfinity;
            std::uint32_t best_axis = 0;
            std::uint32_t best_bin = 0;
            bool found = false;
            for (std::uint32_t a = 0; a < 3; ++a) {
                if (!used[a]) continue;
                const auto& counts = bins.counts[a];
                const auto& boxes = bins.boxes[a];
                std::uint32_t left_count[kBinCount];
                float left_area[kBinCount];
                Box box;
                std::uint32_t count = 0;
                for (std::uint32_t j = 0; j < kBinCount; ++j) {
                    count += counts[j];
                    box.grow(boxes[j]);
                    left_count[j] = count;
                    left_area[j] = surface_area(box);
                }
                std::uint32_t right_count[kBinCount];
                float right_area[kBinCount];
                box = Box{};
                count = 0;
                for (std::uint32_t j = kBinCount; j-- > 0;) {
                    count += counts[j];
                    box.grow(boxes[j]);
                    right_count[j] = count;
                    right_area[j] = surface_area(box);
                }
                for (std::uint32_t j = kBinCount - 1; j-- > 0;) {
                    if (left_count[j] == 0 || right_count[j + 1] == 0) continue;
                    const float cost = left_area[j] * static_cast<float>(left_count[j]) +
                                       right_area[j + 1] * static_cast<float>(right_count[j + 1]);
                    if (cost < best_cost) {
                        best_cost = cost;
                        best_axis = a;
                        best_bin = j;
                        found = true;
                    }
                }
            }

            if (!found) {
                // Every centroid coincides: only a very large range is worth
                // a (geometrically arbitrary) cut.
                if (n > 4 * leaf_size) is_split = middle_split(r, m, left, right);
            } else {
                const float node_area = surface_area(r.node);
                const float leaf_cost = node_area * static_cast<float>(n);
                if (n <= 2 * leaf_size && leaf_cost <= node_area + best_cost) return 0;
                const float axis_low = low[best_axis];
                const float axis_scale = scale[best_axis];
                left = Range{};
                right = Range{};
                const auto goes_back = [&](const Record& x) {
                    return bin_of(axis_scale, x.c[best_axis] - axis_low) > best_bin;
                };
                const std::uint32_t front =
                    parallel && n >= kParallelPartition
                        ? parallel_partition(r.start, r.end, goes_back, left.centroids, right.centroids)
                        : partition(r.start, r.end, goes_back, left.centroids, right.centroids);
                // The children's boxes are the unions of their bins, taken in
                // bin order as the sweep did.
                for (std::uint32_t j = 0; j <= best_bin; ++j) left.node.grow(bins.boxes[best_axis][j]);
                for (std::uint32_t j = kBinCount; j-- > best_bin + 1;) right.node.grow(bins.boxes[best_axis][j]);
                if (front == 0 || front == n) {
                    // Cannot happen with the binning above; kept, as in the
                    // per-node split, so that a cut is always made.
                    const std::uint32_t axis = best_axis;
                    std::nth_element(records + r.start, records + r.start + n / 2, records + r.end,
                                     [axis](const Record& a, const Record& b) {
                                         const float x = a.c[axis];
                                         const float y = b.c[axis];
                                         if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
                                         return x < y;
                                     });
                    m = r.start + n / 2;
                    left = Range{};
                    right = Range{};
                    for (std::uint32_t k = r.start; k < m; ++k) left.centroids.grow(records[k].c, records[k].c);
                    for (std::uint32_t k = m; k < r.end; ++k) right.centroids.grow(records[k].c, records[k].c);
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

// Writes the depth-first build's nodes (`pool`, root in `root_slot`) into
// `nodes` in level order, level by level: a level's items lie together in
// the queue in node order, and each item's children take the next two free
// node numbers in that order. A range over F triangles takes them even when
// it ends as a leaf; those slots stay empty boxes. Large levels run on the
// pool in chunks, each starting from the counts of the chunks before it.
void number_in_level_order(const TempNode* pool, std::uint32_t root_slot, std::uint32_t n, std::uint32_t leaf_size,
                           std::span<BvhNode> nodes, bool parallel) {
    struct Item {
        std::uint32_t slot;
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t node;
    };
    // Where a run of a level's items puts its children: the first free node
    // number and the first free queue place.
    struct Cursor {
        std::size_t node;
        std::size_t queued;
    };
    const internal::ScratchArray<Item> queue(nodes.size());
    const auto takes_slots = [&](const Item& item) { return item.end - item.start > leaf_size; };
    const auto number = [&](std::size_t begin, std::size_t end, Cursor at) -> Cursor {
        for (std::size_t i = begin; i < end; ++i) {
            const Item item = queue[i];
            const TempNode& t = pool[item.slot];
            BvhNode node{{t.min[0], t.min[1], t.min[2]},
                         {t.max[0], t.max[1], t.max[2]},
                         item.start,
                         item.end - item.start};
            if (takes_slots(item)) {
                const auto c = static_cast<std::uint32_t>(at.node);
                TV_ASSERT(at.node + 2 <= nodes.size());
                at.node += 2;
                if (t.split != 0) {
                    TV_ASSERT(at.queued + 2 <= nodes.size());
                    node.first = c;
                    node.count = 0;
                    queue[at.queued++] = {t.children, item.start, t.split, c};
                    queue[at.queued++] = {t.children + 1, t.split, item.end, c + 1};
                } else {
                    nodes[c] = kEmptyNode;
                    nodes[c + 1] = kEmptyNode;
                }
            }
            nodes[item.node] = node;
        }
        return at;
    };
    queue[0] = {root_slot, 0, n, 0};
    std::size_t begin = 0;
    Cursor at{1, 1};
    while (begin < at.queued) {
        const std::size_t end = at.queued;
        if (!parallel || end - begin < kParallelLevel) {
            at = number(begin, end, at);
        } else {
            const std::size_t chunks = (end - begin + kLevelChunk - 1) / kLevelChunk;
            std::vector<Cursor> starts(chunks + 1);
            const auto chunk_end = [&](std::size_t c) { return std::min(end, begin + (c + 1) * kLevelChunk); };
            tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
                Cursor used{0, 0};
                for (std::size_t i = begin + c * kLevelChunk; i < chunk_end(c); ++i) {
                    if (!takes_slots(queue[i])) continue;
                    used.node += 2;
                    used.queued += pool[queue[i].slot].split != 0 ? 2 : 0;
                }
                starts[c + 1] = used;
            });
            starts[0] = at;
            for (std::size_t c = 1; c <= chunks; ++c) {
                starts[c].node += starts[c - 1].node;
                starts[c].queued += starts[c - 1].queued;
            }
            tbb::parallel_for(std::size_t{0}, chunks,
                              [&](std::size_t c) { number(begin + c * kLevelChunk, chunk_end(c), starts[c]); });
            at = starts[chunks];
        }
        begin = end;
    }
    TV_ASSERT(at.node == nodes.size());
}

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
        const std::shared_ptr<std::uint32_t[]> order = internal::fresh_array<std::uint32_t>(n);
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
                const V4 third = {3.0f, 3.0f, 3.0f, 1.0f};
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
                r.c = ((va + vb) + vc) / third;
                acc.node.grow(box);
                acc.centroids.grow(r.c, r.c);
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
        std::shared_ptr<float[]> corners = internal::fresh_array<float>(corner_floats);
        for (std::size_t k = n; k % internal::kCornerBlockEntries != 0; ++k)
            for (std::size_t c = 0; c <= internal::kCornerTriangle; ++c) corners[internal::corner_index(k, c)] = 0.0f;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> reserved_pairs{0};
        std::uint32_t root_slot = 0;
        {
            NodeAllocator allocator(pool.get(), &next, &reserved_pairs, capacity);
            root_slot = allocator.pair();
            Builder builder{records.get(), order.get(), corners.get(),      positions,
                            indices,       f,           bvh.coarse_leaves_, parallel_levels};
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
        const std::size_t wide_bound = internal::wide_node_bound(tree);
        std::shared_ptr<internal::WideNode[]> wide = internal::fresh_array<internal::WideNode>(wide_bound);
        const auto walk_copy = [&] { bvh.walk_nodes_ = internal::depth_first_copy(tree, bvh.walk_node_count_); };
        const auto wide_copy = [&] {
            bvh.wide_node_count_ = internal::collapse_to_wide(tree, {wide.get(), wide_bound});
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
