#pragma once

// The three forms of a snapshot file.
//
//   frame   an LZ4 frame (format version 01) that the writer always starts
//           with 04 22 4D 18, FLG 0x60 (independent blocks, no checksums,
//           no content size), BD 0x40 (64 KiB blocks) and the header
//           checksum; then blocks (bit 31 of the size set = stored) and the
//           4-byte end mark. MessagePack is streamed into it through an
//           8 KiB buffered file writer. Readers accept any valid frame.
//   block   u32 little-endian N = length of the MessagePack, then one raw
//           LZ4 block that decompresses to N bytes. Readers refuse a length
//           the block could not produce before allocating anything.
//   plain   the MessagePack as it is, through an 8 KiB buffered writer.
//
// Every record is written in array form.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/error.h"
#include "codec/sink.h"
#include "codec/writer.h"
#include "document/document_error.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_store.h"

namespace tv::document {

// Writes one value (array form) with `encode`.
using SnapshotEncoder = std::function<codec::WriteStatus(codec::Writer&)>;

enum class SnapshotForm : std::uint8_t { Frame, Block, Plain };

// Writes file `name` of the entry (whose folder must exist) in `form`,
// replacing an earlier file of that name, and seals it with the digest of
// its bytes once it is complete. FileWriteFailed when creating, encoding,
// writing, the final flush or the close fails; the file then stays unsealed
// and reads as missing.
base::Status<DocumentError> write_snapshot(HistoryEntry& entry, std::string_view name, SnapshotForm form,
                                           const SnapshotEncoder& encode);

// Why a snapshot's bytes could not be recovered.
enum class SnapshotReadError : std::uint8_t {
    TooShort,     // a block file shorter than its 4-byte length
    BadLength,    // a block length the block cannot produce (or above the cap)
    Corrupt,      // the compressed data do not decompress (or a frame ends early)
    TooLarge,     // a frame that decompresses to more than the caller allows
    OutOfMemory,
};

// The size-prefixed block form of `msgpack`. Fails (TooLong) when the
// content does not fit one LZ4 block.
std::expected<std::vector<std::uint8_t>, codec::EncodeError> encode_block(std::span<const std::uint8_t> msgpack);

// The MessagePack of a block file: exactly N bytes. A length the block
// cannot reach (or could not reach at LZ4's largest expansion) is refused
// with BadLength, the latter before any buffer is made.
std::expected<std::vector<std::uint8_t>, SnapshotReadError> decode_block(std::span<const std::uint8_t> file);

// The whole content of the LZ4 frames in `file` (frames back to back),
// checking whatever checksums they declare; at most `max_bytes`.
std::expected<std::vector<std::uint8_t>, SnapshotReadError> decode_frame(std::span<const std::uint8_t> file,
                                                                         std::uint64_t max_bytes);

}  // namespace tv::document
