#pragma once

// LZ4 apart from the streaming frame encoder (Lz4FrameSink in codec/sink.h):
// the size-prefixed block form, both ways, and the decoding of frames.
//
//   size-prefixed block   u32 little-endian N = the length of the content,
//                         then one raw LZ4 block that decompresses to N
//                         bytes.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "codec/error.h"

namespace tv::codec {

// Why LZ4 data could not be decoded.
enum class Lz4ReadError : std::uint8_t {
    TooShort,   // a block shorter than its 4-byte length
    BadLength,  // a block length the block cannot produce (or above the cap)
    Corrupt,    // the compressed data do not decompress (or a frame ends early)
    TooLarge,   // frames that decompress to more than the caller allows
    OutOfMemory,
};

// The size-prefixed block of `content`. TooLong when the content does not
// fit one LZ4 block.
std::expected<std::vector<std::uint8_t>, EncodeError> encode_lz4_sized_block(std::span<const std::uint8_t> content);

// The content of a size-prefixed block: exactly N bytes. A length the block
// cannot reach (or could not reach at LZ4's largest expansion) is refused
// with BadLength, the latter before any buffer is made.
std::expected<std::vector<std::uint8_t>, Lz4ReadError> decode_lz4_sized_block(std::span<const std::uint8_t> bytes);

// The whole content of the LZ4 frames in `bytes` (frames back to back),
// checking whatever checksums they declare; at most `max_bytes`.
std::expected<std::vector<std::uint8_t>, Lz4ReadError> decode_lz4_frames(std::span<const std::uint8_t> bytes,
                                                                         std::uint64_t max_bytes);

}  // namespace tv::codec
