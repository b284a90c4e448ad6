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
//           LZ4 block that decompresses to N bytes (codec/lz4.h). Readers
//           refuse a length the block could not produce before allocating
//           anything.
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

}  // namespace tv::document
