// Triangle BVH node splits: the rule that finishes one node of a level
// (leaf, or a split by a binned surface area heuristic or at the middle of
// the widest centroid extent). MeshBvh::build (mesh_bvh_build_tree.cpp)
// produces the tree these splits define, level by level.
//
// Based on:
//   Wald, "On fast Construction of SAH-based Bounding Volume Hierarchies",
//   IEEE Symposium on Interactive Ray Tracing 2007 (binned SAH sweep: 16
//   bins, 8 for ranges under 128 triangles and 4 under 16).
//
// Determinism: a node's outcome depends only on its own slice of centroid
// records and on the read-only bounds. Boxes are unions that ignore NaN and
// keep the earlier of equal values; parallel scans merge their pieces in
// range order, so they give the same bytes as a serial scan.

#include "editmesh/mesh_bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "base/assert.h"
#include "editmesh/internal/bvh_build_records.h"

namespace tv::editmesh {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Most bins per axis; a small range sweeps fewer (sah_bin_count).
constexpr std::uint32_t kBinCount = internal::bvh_build::kBinCount;
// From this many indices on (16384 triangles) the per-triangle pass runs on
// the pool.
constexpr std::size_t kParallelIndexCount = 0xbfff;

// min/max into an accumulator `a` that never holds NaN (it starts at ±∞):
// a NaN `b` fails the comparison and is passed over, so one broken position
// cannot poison a whole subtree's box.
inline float min_ignoring_nan(float a, float b) { return b < a ? b : a; }
inline float max_ignoring_nan(float a, float b) { return b > a ? b : a; }

inline float axis_of(Vec3 v, std::uint32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

inline void grow(BoundsRecord& box, const BoundsRecord& other) {
    box.min = {min_ignoring_nan(box.min.x, other.min.x), min_ignoring_nan(box.min.y, other.min.y),
               min_ignoring_nan(box.min.z, other.min.z)};
    box.max = {max_ignoring_nan(box.max.x, other.max.x), max_ignoring_nan(box.max.y, other.max.y),
               max_ignoring_nan(box.max.z, other.max.z)};
}

inline void grow(BoundsRecord& box, Vec3 p) { grow(box, BoundsRecord{p, p}); }

constexpr BoundsRecord kEmptyBox{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};

inline float surface_area(const BoundsRecord& box) {
    const float dx = box.max.x - box.min.x;
    const float dy = box.max.y - box.min.y;
    const float dz = box.max.z - box.min.z;
    return 2.0f * (dx * dy + dx * dz + dy * dz);
}

inline BvhNode node_of(const BoundsRecord& box) { return BvhNode{box.min, box.max, 0, 0}; }

struct RangeBounds {
    BoundsRecord node = kEmptyBox;       // union of the triangles' boxes
    BoundsRecord centroids = kEmptyBox;  // box of the centroids
};

// Ranges this large are scanned on the pool when the task allows it. Every
// scan only counts and takes unions, which give the same bits in any
// grouping, so this does not change the tree.
constexpr std::size_t kParallelRangeSize = std::size_t{1} << 15;

template <class Acc, class Visit, class Merge>
Acc reduce_records(std::span<const CentroidRecord> records, bool parallel, Visit visit, Merge merge) {
    if (!parallel || records.size() < kParallelRangeSize) {
        Acc acc;
        for (const CentroidRecord& r : records) visit(acc, r);
        return acc;
    }
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, records.size(), 8192), Acc{},
        [&](const tbb::blocked_range<std::size_t>& range, Acc acc) {
            for (std::size_t i = range.begin(); i < range.end(); ++i) visit(acc, records[i]);
            return acc;
        },
        [&](Acc a, const Acc& b) {
            merge(a, b);
            return a;
        });
}

RangeBounds range_bounds(std::span<const CentroidRecord> records, std::span<const BoundsRecord> bounds,
                         bool parallel = false) {
    return reduce_records<RangeBounds>(
        records, parallel,
        [&](RangeBounds& acc, const CentroidRecord& r) {
            grow(acc.node, bounds[r.triangle]);
            grow(acc.centroids, r.centroid);
        },
        [](RangeBounds& a, const RangeBounds& b) {
            grow(a.node, b.node);
            grow(a.centroids, b.centroids);
        });
}

// The bin of a centroid offset d on an axis of `bins` bins, each 1 / scale
// wide: min(max(trunc(scale · d), 0), bins - 1). NaN goes to bin 0.
inline std::uint32_t bin_of(float scale, float d, std::uint32_t bins) {
    const float f = scale * d;
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(bins - 1)) return bins - 1;
    return static_cast<std::uint32_t>(f);
}

// Moves the records for which `goes_back` holds to the back, each swapped
// with the last unexamined record. Returns the count left in front.
template <class GoesBack>
std::uint32_t partition_in_place(std::span<CentroidRecord> records, GoesBack goes_back) {
    std::size_t front = 0;
    std::size_t end = records.size();
    while (front < end) {
        if (goes_back(records[front])) {
            std::swap(records[front], records[end - 1]);
            --end;
        } else {
            ++front;
        }
    }
    return static_cast<std::uint32_t>(front);
}

struct SahCandidate {
    float cost = kInfinity;
    std::uint32_t axis = 0;
    std::uint32_t bin = 0;  // split between bin and bin + 1
    float scale = 0.0f;
    std::uint32_t bin_count = kBinCount;
    bool found = false;
};

// Record counts and boxes of up to 16 bins of each axis, filled in one pass.
struct Bins {
    std::array<std::array<std::uint32_t, kBinCount>, 3> counts{};
    std::array<std::array<BoundsRecord, kBinCount>, 3> boxes;

    Bins() {
        for (auto& axis : boxes) axis.fill(kEmptyBox);
    }
    void merge(const Bins& other) {
        for (std::uint32_t a = 0; a < 3; ++a) {
            for (std::uint32_t k = 0; k < kBinCount; ++k) {
                counts[a][k] += other.counts[a][k];
                grow(boxes[a][k], other.boxes[a][k]);
            }
        }
    }
};

SahCandidate best_sah_split(std::span<const CentroidRecord> records, std::span<const BoundsRecord> bounds,
                            const BoundsRecord& centroid_box, bool parallel) {
    const std::uint32_t bin_count = internal::bvh_build::sah_bin_count(records.size());
    std::array<float, 3> low{};
    std::array<float, 3> scale{};
    std::array<bool, 3> used{};
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        low[axis] = axis_of(centroid_box.min, axis);
        const float extent = axis_of(centroid_box.max, axis) - low[axis];
        used[axis] = extent > 0.0f;
        scale[axis] = used[axis] ? static_cast<float>(bin_count) / extent : 0.0f;
    }
    const Bins bins = reduce_records<Bins>(
        records, parallel,
        [&](Bins& acc, const CentroidRecord& r) {
            const BoundsRecord& box = bounds[r.triangle];
            for (std::uint32_t axis = 0; axis < 3; ++axis) {
                const std::uint32_t k = bin_of(scale[axis], axis_of(r.centroid, axis) - low[axis], bin_count);
                ++acc.counts[axis][k];
                grow(acc.boxes[axis][k], box);
            }
        },
        [](Bins& a, const Bins& b) { a.merge(b); });

    SahCandidate best;
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        if (!used[axis]) continue;
        const auto& counts = bins.counts[axis];
        const auto& boxes = bins.boxes[axis];

        // left_*[j]: bins 0 .. j; right_*[j]: bins j .. bin_count - 1.
        std::array<std::uint32_t, kBinCount> left_count{};
        std::array<float, kBinCount> left_area{};
        BoundsRecord box = kEmptyBox;
        std::uint32_t count = 0;
        for (std::uint32_t j = 0; j < bin_count; ++j) {
            count += counts[j];
            grow(box, boxes[j]);
            left_count[j] = count;
            left_area[j] = surface_area(box);
        }
        std::array<std::uint32_t, kBinCount> right_count{};
        std::array<float, kBinCount> right_area{};
        box = kEmptyBox;
        count = 0;
        for (std::uint32_t j = bin_count; j-- > 0;) {
            count += counts[j];
            grow(box, boxes[j]);
            right_count[j] = count;
            right_area[j] = surface_area(box);
        }

        for (std::uint32_t j = bin_count - 1; j-- > 0;) {
            if (left_count[j] == 0 || right_count[j + 1] == 0) continue;
            const float cost = left_area[j] * static_cast<float>(left_count[j]) +
                               right_area[j + 1] * static_cast<float>(right_count[j + 1]);
            if (cost < best.cost) best = SahCandidate{cost, axis, j, scale[axis], bin_count, true};
        }
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Node splits
// ---------------------------------------------------------------------------

MiddleSplit MeshBvh::middle_split(std::span<CentroidRecord> centroids, std::span<const BoundsRecord> bounds) {
    const RangeBounds rb = range_bounds(centroids, bounds);
    MiddleSplit out;
    out.bounds = node_of(rb.node);
    float widest = axis_of(rb.centroids.max, 0) - axis_of(rb.centroids.min, 0);
    for (std::uint32_t axis = 1; axis < 3; ++axis) {
        const float extent = axis_of(rb.centroids.max, axis) - axis_of(rb.centroids.min, axis);
        if (extent > widest) {
            widest = extent;
            out.axis = axis;
        }
    }
    if (!(widest > 0.0f)) return out;
    const std::uint32_t axis = out.axis;
    const float middle = (axis_of(rb.centroids.min, axis) + axis_of(rb.centroids.max, axis)) / 2.0f;
    out.split =
        partition_in_place(centroids, [&](const CentroidRecord& r) { return !(axis_of(r.centroid, axis) < middle); });
    return out;
}

SplitResult MeshBvh::split_node(const SplitTask& task, std::span<const BoundsRecord> bounds, std::uint32_t leaf_size,
                                bool coarse_leaves) {
    TV_ASSERT(task.centroids.size() == task.order.size());
    TV_ASSERT(leaf_size > 0);
    const std::span<CentroidRecord> records = task.centroids;
    const auto n = static_cast<std::uint32_t>(records.size());
    const RangeBounds rb = range_bounds(records, bounds, task.may_run_in_parallel);
    BvhNode node = node_of(rb.node);

    const auto make_leaf = [&]() -> SplitResult {
        for (std::uint32_t k = 0; k < n; ++k) task.order[k] = 3 * records[k].triangle;
        node.first = task.start;
        node.count = n;
        return SplitResult{node, std::nullopt};
    };
    if (!task.is_split || n == 0) return make_leaf();

    std::optional<std::uint32_t> split;
    if (coarse_leaves) {
        split = middle_split(records, bounds).split;
    } else {
        const SahCandidate best = best_sah_split(records, bounds, rb.centroids, task.may_run_in_parallel);
        if (!best.found) {
            // Every centroid coincides: only a very large range is worth a
            // (geometrically arbitrary) cut.
            if (n > 4 * leaf_size) split = middle_split(records, bounds).split;
        } else {
            const float node_area = surface_area(rb.node);
            const float leaf_cost = node_area * static_cast<float>(n);
            if (n <= 2 * leaf_size && leaf_cost <= node_area + best.cost) return make_leaf();
            const float low = axis_of(rb.centroids.min, best.axis);
            std::uint32_t m = partition_in_place(records, [&](const CentroidRecord& r) {
                return bin_of(best.scale, axis_of(r.centroid, best.axis) - low, best.bin_count) > best.bin;
            });
            if (m == 0 || m == n) {
                // Cannot happen with the binning above, which is the same
                // arithmetic; kept so that a cut is always made. NaN sorts
                // last, keeping the comparison a strict weak order.
                const std::uint32_t axis = best.axis;
                std::nth_element(records.begin(), records.begin() + n / 2, records.end(),
                                 [axis](const CentroidRecord& a, const CentroidRecord& b) {
                                     const float x = axis_of(a.centroid, axis);
                                     const float y = axis_of(b.centroid, axis);
                                     if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
                                     return x < y;
                                 });
                m = n / 2;
            }
            split = m;
        }
    }
    if (!split || *split == 0 || *split >= n) return make_leaf();
    node.first = task.first_child;
    node.count = 0;
    return SplitResult{node, task.start + *split};
}

// ---------------------------------------------------------------------------
// Triangle normals and the target-part builder (MeshBvh::build itself is in
// mesh_bvh_build_tree.cpp)
// ---------------------------------------------------------------------------

std::vector<Vec3> compute_triangle_normals(std::span<const Vec3> positions, std::span<const std::uint32_t> indices) {
    const std::size_t n = indices.size() / 3;
    std::vector<Vec3> normals(n);
    const auto one = [&](std::size_t t) {
        const std::uint32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        TV_ASSERT_MSG(i0 < positions.size() && i1 < positions.size() && i2 < positions.size(),
                      "pass indices below the position count");
        const Vec3 nn = cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
        const float r = 1.0f / std::sqrt(nn.x * nn.x + nn.y * nn.y + nn.z * nn.z);
        normals[t] = (std::isfinite(r) && r > 0.0f) ? nn * r : Vec3{};
    };
    if (indices.size() > kParallelIndexCount) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t t = r.begin(); t < r.end(); ++t) one(t);
        });
    } else {
        for (std::size_t t = 0; t < n; ++t) one(t);
    }
    return normals;
}

TriangleMeshBuilder TriangleMeshBuilder::create(std::shared_ptr<const std::vector<Vec3>> positions,
                                                std::shared_ptr<const std::vector<std::uint32_t>> indices) {
    TriangleMeshBuilder builder;
    builder.input_.leaf_size = 8;
    builder.input_.positions = std::move(positions);
    builder.input_.indices = std::move(indices);
    return builder;
}

MeshBvh TriangleMeshBuilder::build(base::Execution execution) && {
    return MeshBvh::build(std::move(input_), execution);
}

}  // namespace tv::editmesh
