// The scratch blocks that MeshBvh builds lend one another
// (internal/bvh_storage.h).

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "editmesh/internal/bvh_storage.h"

namespace tv::editmesh::internal {

namespace {

constexpr std::size_t kCachedBlocks = 6;

void free_block(ScratchBlock block) { ::operator delete(block.data, storage_alignment(block.bytes)); }

class ScratchCache {
public:
    ScratchBlock take(std::size_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            // The smallest block that holds the request, so that a small build
            // leaves the large blocks to the large builds.
            auto best = blocks_.end();
            for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
                if (it->bytes >= bytes && (best == blocks_.end() || it->bytes < best->bytes)) best = it;
            }
            if (best != blocks_.end()) {
                const ScratchBlock block = *best;
                blocks_.erase(best);
                held_ -= block.bytes;
                return block;
            }
        }
        const std::size_t size = storage_bytes(bytes);
        return ScratchBlock{::operator new(size, storage_alignment(size)), size};
    }

    void give_back(ScratchBlock block) {
        {
            const std::lock_guard lock(mutex_);
            if (held_ + block.bytes <= kScratchCacheBytes && blocks_.size() < kCachedBlocks) {
                blocks_.push_back(block);
                held_ += block.bytes;
                return;
            }
        }
        free_block(block);
    }

private:
    std::mutex mutex_;
    std::vector<ScratchBlock> blocks_;
    std::size_t held_ = 0;
};

// Never destroyed: builds on other threads may give blocks back while the
// program exits.
ScratchCache& cache() {
    static ScratchCache* const instance = new ScratchCache;
    return *instance;
}

}  // namespace

ScratchBlock take_scratch(std::size_t bytes) { return cache().take(bytes); }

void give_back_scratch(ScratchBlock block) {
    if (block.data != nullptr) cache().give_back(block);
}

}  // namespace tv::editmesh::internal
