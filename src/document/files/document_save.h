#pragma once

// Writing a document file: the Document holding the model, as MessagePack in
// map form (field names as keys), either plain or inside one zstd stream
// (level 3). No header or version of our own.
//
// The old file is never put at risk: the bytes go to a temporary file in
// the destination's folder, which is flushed to disk and renamed over the
// destination only after everything was written. Any failure removes the
// temporary file and leaves the destination byte for byte as it was.
//
// Runs on the calling thread; reads the model only (the target regions under
// their read locks).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "codec/sink.h"
#include "document/document_error.h"
#include "document/model.h"

namespace tv::document {

struct SaveSwitches {
    bool compress = true;         // one zstd stream at level 3
    bool stream_to_file = false;  // encode straight into the file (always so when compressing)
    // Fault injection for tests: wraps the sink that writes the file.
    std::function<std::unique_ptr<codec::Sink>(codec::Sink& file)> wrap_file_sink;
};

// Writes `model` to `destination`. Errors: FileWriteFailed (the file cannot
// be created, written, flushed or renamed), CompressionError (the zstd
// stream cannot be set up or finished), SerializationError (encoding failed,
// e.g. a poisoned regions lock), NoSpaceLeft (any of those writes failed
// because the file system is full or the quota used up). Logs the
// step timings on standard output ("  Serialize: 1.2ms", ...).
std::expected<void, DocumentError> write_document(const std::filesystem::path& destination, const Model& model,
                                                  const SaveSwitches& switches = {});

}  // namespace tv::document
