// MeshBvh::build's level-order numbering of the nodes of its depth-first
// build.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tbb/parallel_for.h>

#include "base/assert.h"
#include "editmesh/internal/bvh_build_records.h"
#include "editmesh/internal/bvh_storage.h"

namespace tv::editmesh::internal::bvh_build {

namespace {

// Levels of at least this many nodes are numbered on the pool, in chunks of
// kLevelChunk.
constexpr std::size_t kParallelLevel = std::size_t{1} << 14;
constexpr std::size_t kLevelChunk = std::size_t{1} << 12;

constexpr BvhNode kEmptyNode{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}, 0, 0};

}  // namespace

// Level by level: a level's items lie together in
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
    const ScratchArray<Item> queue(nodes.size());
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

}  // namespace tv::editmesh::internal::bvh_build
