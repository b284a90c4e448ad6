#pragma once

// The block table of a BlockPreview (editmesh/preview_blocks.h): which slots
// each base element's block holds, the free lists, and the subdivision that
// records which base element owns every last-level element.
//
// Owners are numbered densely over the base mesh: vertex v is owner v, edge
// e is owner V + e, face f is owner V + E + f.

#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/subdivision.h"

namespace tv::editmesh::internal {

struct BlockSize {
    std::uint32_t vertices = 0;
    std::uint32_t edges = 0;
    std::uint32_t faces = 0;
};

BlockSize vertex_block_size();
BlockSize edge_block_size(std::uint32_t levels);
BlockSize face_block_size(std::uint32_t levels, std::uint32_t corners);

// Contiguous runs of slots in one array; a released run is kept on a list
// of its length and handed out again before the array grows.
class SlotAllocator {
public:
    // kNone for n = 0.
    std::uint32_t allocate(std::uint32_t n);
    void release(std::uint32_t first, std::uint32_t n);
    std::uint32_t end() const { return end_; }
    // Slots on the free lists (dead until a block takes them).
    std::uint32_t free_slots() const { return free_slots_; }

private:
    std::uint32_t end_ = 0;
    std::uint32_t free_slots_ = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> free_;
};

struct BlockTable {
    std::uint32_t levels = 0;
    std::uint32_t base_vertices = 0;
    std::uint32_t base_edges = 0;
    std::uint32_t base_faces = 0;
    std::vector<PreviewBlock> blocks;         // per owner
    std::vector<std::uint32_t> face_corners;  // per base face, its corner count
    SlotAllocator vertex_slots, edge_slots, face_slots;

    std::uint32_t owner_count() const { return base_vertices + base_edges + base_faces; }
    std::uint32_t edge_owner(EdgeId e) const { return base_vertices + e; }
    std::uint32_t face_owner(FaceId f) const { return base_vertices + base_edges + f; }
    BlockSize size_of(std::uint32_t owner) const;

    PreviewBlock allocate(BlockSize size);
    void release(const PreviewBlock& block, BlockSize size);
};

// The corner count of every face (the length of its loop).
std::vector<std::uint32_t> face_corner_counts(const Mesh& mesh);

// The owner of every element of the last of `levels` levels, numbered as
// editmesh/subdivision.h says, and its rank among the owner's elements of
// its kind (its place in the block). The numbering follows from the counts
// alone, so no level needs to be computed.
struct PlainOwners {
    std::vector<std::uint32_t> vertex_owner;
    std::vector<std::uint32_t> edge_owner;
    std::vector<std::uint32_t> face_owner;
    std::vector<std::uint32_t> vertex_rank;
    std::vector<std::uint32_t> edge_rank;
    std::vector<std::uint32_t> face_rank;
};
PlainOwners plain_owners(std::uint32_t base_vertices, std::uint32_t base_edges,
                         std::span<const std::uint32_t> base_corners, std::uint32_t levels);

// The last level of `levels` levels of `scheme` over `base` with the owners
// and ranks of its elements.
struct OwnedSubdivision : PlainOwners {
    Mesh mesh;
    std::uint32_t owner_count = 0;
};
std::expected<OwnedSubdivision, MeshError> subdivide_owned(const Mesh& base, RtEditmeshSubdivScheme scheme,
                                                           std::uint32_t levels);

// Grows the preview's arrays to the table's slot counts; new slots are dead.
void size_to_table(const BlockTable& table, Mesh& preview);
// Writes dead values over the slots of `block`.
void clear_block(const PreviewBlock& block, BlockSize size, Mesh& preview);

// Writes the elements of `owned` into their blocks of `preview`: an element
// of owner o (in owned's base) goes to the block of table owner
// to_table[o] (o itself when to_table is empty), and only when write is
// empty or write[to_table[o]] is set. Links are translated to slots.
void scatter_blocks(const OwnedSubdivision& owned, std::span<const std::uint32_t> to_table, const BlockTable& table,
                    std::span<const std::uint8_t> write, Mesh& preview);

}  // namespace tv::editmesh::internal
