#pragma once

// A pool of host-visible buffers through which many small uploads reach GPU
// buffers without creating a buffer per write: each write takes space in an
// open chunk (mapped, MAP_WRITE | COPY_SRC) and records a buffer-to-buffer
// copy on the caller's encoder.
//
// Per frame: write_buffer() any number of times, finish() (unmaps the open
// chunks) before the encoder is submitted, recall() after the submission
// (maps the closed chunks again; they return to the free pool when their
// mapping completes, at a later Device::poll or Queue::submit).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gpu/gpu.h"

namespace tv::gpu {

class StagingBelt {
public:
    // Chunks hold at least chunk_size bytes; larger writes get a chunk of
    // their own size, let go once submitted.
    explicit StagingBelt(std::uint64_t chunk_size);

    // Space for `size` bytes (a multiple of 4) that will be copied to
    // `target` at `offset` when `encoder` runs. Valid until finish().
    std::span<std::byte> write_buffer(CommandEncoder& encoder, const Buffer& target, std::uint64_t offset,
                                      std::uint64_t size, const Device& device);
    void finish();
    void recall();

    std::uint64_t chunk_size() const { return chunk_size_; }
    // Chunks created so far (each of chunk_size is kept and reused), and
    // the bytes of those held now, for tests and statistics.
    std::size_t allocated_chunk_count() const { return allocated_; }
    std::uint64_t held_bytes() const;

private:
    struct Chunk {
        Buffer buffer;
        std::uint64_t offset = 0;  // first unused byte
    };

    void take_returned_chunks();

    std::uint64_t chunk_size_;
    std::size_t allocated_ = 0;
    std::vector<Chunk> active_;
    std::vector<Chunk> closed_;
    std::vector<Chunk> free_;
    std::vector<Chunk> mapping_;  // recalled, waiting for their mapping
    // Buffers of `mapping_` whose mapping completed, filled by the map
    // callbacks. The callbacks hold no chunk: the device keeps them, and a
    // chunk that the device kept would keep the device alive in turn.
    std::shared_ptr<std::vector<const void*>> returned_ = std::make_shared<std::vector<const void*>>();
};

}  // namespace tv::gpu
