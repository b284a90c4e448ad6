/*
 * Sub-allocates upload space from mapped chunks and moves the chunks through four lists. A write
 * takes space from active_, refilled from free_ or by a new buffer; finish() moves chunks to
 * closed_, recall() to mapping_, and take_returned_chunks() back to free_ once the map callback
 * has listed their key in returned_. The callbacks touch nothing but that list, so the chunk lists
 * change inside the belt's own calls.
 */
#include "platform/gpu/staging_belt.h"

#include <algorithm>

#include "base/assert.h"

namespace tv::gpu {
namespace {

// Offsets inside a chunk keep the mapping alignment of WebGPU.
constexpr std::uint64_t kChunkAlignment = 8;

// Rounds up by integer division: 13 with alignment 8 gives 20 / 8 * 8 = 16, while 16 stays 16.
std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

StagingBelt::StagingBelt(std::uint64_t chunk_size) : chunk_size_(chunk_size) {}

void StagingBelt::take_returned_chunks() {
    if (returned_->empty()) return;
    for (auto chunk = mapping_.begin(); chunk != mapping_.end();) {
        const void* key = chunk->buffer.state().get();
        if (std::find(returned_->begin(), returned_->end(), key) == returned_->end()) {
            ++chunk;
            continue;
        }
        // The buffer is mapped again, so its earlier copies are done and the whole chunk can be
        // handed out from the start.
        chunk->offset = 0;
        free_.push_back(std::move(*chunk));
        chunk = mapping_.erase(chunk);
    }
    // A key left here would match the same buffer in a later round, before its new mapping had
    // completed.
    returned_->clear();
}

std::span<std::byte> StagingBelt::write_buffer(CommandEncoder& encoder, const Buffer& target, std::uint64_t offset,
                                               std::uint64_t size, const Device& device) {
    TV_ASSERT(size % 4 == 0);  // round the write up to the copy alignment first
    take_returned_chunks();
    auto fits = [size](const Chunk& chunk) {
        const std::uint64_t start = align_up(chunk.offset, kChunkAlignment);
        // Comparing start first keeps the unsigned subtraction from wrapping. With 64 bytes and
        // offset 52, start is 56, so 8 more bytes fit and 12 do not.
        return start <= chunk.buffer.size() && size <= chunk.buffer.size() - start;
    };
    auto chunk = std::find_if(active_.begin(), active_.end(), fits);
    if (chunk == active_.end()) {
        auto free_chunk = std::find_if(free_.begin(), free_.end(), fits);
        if (free_chunk != free_.end()) {
            active_.push_back(std::move(*free_chunk));
            free_.erase(free_chunk);
        } else {
            ++allocated_;
            const std::uint64_t chunk_bytes = align_up(std::max(chunk_size_, size), kChunkAlignment);
            active_.push_back({device.create_buffer({.label = "staging belt chunk",
                                                     .size = chunk_bytes,
                                                     .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                                     .mapped_at_creation = true}),
                               0});
        }
        // push_back may have moved the vector's storage, so the iterator is taken afresh; the new
        // chunk is the last one.
        chunk = active_.end() - 1;
    }
    const std::uint64_t start = align_up(chunk->offset, kChunkAlignment);
    chunk->offset = start + size;
    encoder.copy_buffer_to_buffer(chunk->buffer, start, target, offset, size);
    return chunk->buffer.get_mapped_range(start, size);
}

std::uint64_t StagingBelt::held_bytes() const {
    std::uint64_t bytes = 0;
    for (const auto* chunks : {&active_, &closed_, &free_, &mapping_})
        for (const Chunk& chunk : *chunks) bytes += chunk.buffer.size();
    return bytes;
}

void StagingBelt::finish() {
    for (Chunk& chunk : active_) {
        // WebGPU refuses a submission that uses a mapped buffer, and unmapping ends the spans
        // handed out from this chunk.
        chunk.buffer.unmap();
        closed_.push_back(std::move(chunk));
    }
    active_.clear();
}

void StagingBelt::recall() {
    take_returned_chunks();
    for (Chunk& chunk : closed_) {
        // A chunk made for one large write goes with its copy: kept, it
        // would hold its memory, and small writes would take it and map and
        // unmap all of it every frame.
        if (chunk.buffer.size() > align_up(chunk_size_, kChunkAlignment)) continue;
        // The key is the address of the buffer's state, not of the Chunk, which changes place as
        // it moves between vectors.
        const void* key = chunk.buffer.state().get();
        // The weak pointer lets a callback that runs after the belt is gone do nothing.
        chunk.buffer.map_async(MapMode::Write, 0, std::nullopt,
                               [returned = std::weak_ptr(returned_), key](MapAsyncStatus status) {
                                   auto list = returned.lock();
                                   if (list && status == MapAsyncStatus::Success) list->push_back(key);
                               });
        mapping_.push_back(std::move(chunk));
    }
    closed_.clear();
}

}  // namespace tv::gpu
