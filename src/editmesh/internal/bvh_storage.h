#pragma once

// Storage of the BVH build's large arrays, scratch and results alike.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "editmesh/mesh_bvh.h"

namespace tv::editmesh::internal {

// Build arrays are large, written once and short-lived, and a fresh 4 KiB
// page costs a fault on first touch, which can cost more than the writes
// themselves (tens of times more under a hypervisor). Arrays of at least one
// huge page therefore get whole 2 MiB pages, aligned and advised before
// their first write; smaller ones are plain 64-byte aligned storage. Scratch
// arrays are not advised: on a machine whose memory is fragmented, the fault
// of an advised page waits for the kernel to compact memory into a free huge
// page (seconds of a large build on a busy machine), which only the arrays
// the queries keep are worth.
inline constexpr std::size_t kHugePage = std::size_t{1} << 21;

inline std::size_t storage_bytes(std::size_t bytes) {
    return bytes >= kHugePage ? (bytes + kHugePage - 1) & ~(kHugePage - 1) : bytes;
}
inline std::align_val_t storage_alignment(std::size_t bytes) {
    return std::align_val_t{bytes >= kHugePage ? kHugePage : 64};
}

// Uninitialised storage for `count` values of T, freed by its deleter;
// backed by huge pages when `huge_pages` and the kernel allows it.
template <class T>
std::shared_ptr<T[]> fresh_array(std::size_t count, bool huge_pages = true) {
    // Implicit-lifetime types only: they come to exist in the storage as
    // they are written.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= 64);
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
    void* data = ::operator new(storage_bytes(bytes), storage_alignment(bytes));
#if defined(MADV_HUGEPAGE)
    if (huge_pages && bytes >= kHugePage) madvise(data, storage_bytes(bytes), MADV_HUGEPAGE);
#else
    (void)huge_pages;
#endif
    return std::shared_ptr<T[]>(static_cast<T*>(data),
                                [bytes](T* p) { ::operator delete(p, storage_alignment(bytes)); });
}

// The nodes behind one pad node in 64-byte aligned storage: node 2i + 1
// then starts a cache line, so that each pair of siblings, which a ray
// always tests together, shares one line.
class NodeStorage {
public:
    explicit NodeStorage(std::size_t count) : storage_(fresh_array<BvhNode>(count + 1)) {}

    BvhNode* nodes() const { return storage_.get() + 1; }

    // The nodes, owning the storage.
    std::shared_ptr<const BvhNode[]> release() && {
        BvhNode* const first = nodes();
        return std::shared_ptr<const BvhNode[]>(std::move(storage_), first);
    }

private:
    std::shared_ptr<BvhNode[]> storage_;
};

// Scratch storage of at least `bytes`, taken from the blocks earlier builds
// gave back where one is large enough. Builds follow one another (a
// hierarchy rebuilt after every topology edit, a benchmark's repeats), and
// the faults of a fresh scratch array's pages cost as much as the pass that
// writes it; a block given back keeps its pages. At most a few blocks and
// kScratchCacheBytes are kept; a larger block is freed as before.
inline constexpr std::size_t kScratchCacheBytes = std::size_t{256} << 20;

struct ScratchBlock {
    void* data = nullptr;
    std::size_t bytes = 0;
};

ScratchBlock take_scratch(std::size_t bytes);
void give_back_scratch(ScratchBlock block);

// An uninitialised scratch array of trivially constructible T; what it
// holds is whatever the block's last user left.
template <class T>
class ScratchArray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= 64);

public:
    explicit ScratchArray(std::size_t count) : block_(take_scratch(std::max<std::size_t>(count * sizeof(T), 1))) {}
    ~ScratchArray() { give_back_scratch(block_); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T* get() const { return static_cast<T*>(block_.data); }
    T& operator[](std::size_t i) const { return get()[i]; }

private:
    ScratchBlock block_;
};

}  // namespace tv::editmesh::internal
