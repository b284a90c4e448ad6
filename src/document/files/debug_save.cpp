// Debug save and load: array-form encoding into memory, zstd level 19, one
// buffered write through a temporary file; the load reads the whole file,
// decompresses it in memory and decodes it strictly (one-element settings
// must be arrays, as every writer writes them).

#include "document/files/debug_save.h"

#include <chrono>
#include <memory>
#include <vector>

#include "base/duration_text.h"
#include "base/log.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "codec/writer.h"
#include "codec/zstd_source.h"
#include "document/files/document_read.h"
#include "document/files/internal/atomic_save.h"
#include "document/files/records_codec.h"

namespace tv::document {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDebugCompressionLevel = 19;
// One 8 MiB buffer lets the already compressed bytes go out in a few large writes instead of many
// small ones.
constexpr std::size_t kFileBuffer = 8 * 1024 * 1024;

std::chrono::nanoseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
}

std::string short_text(std::chrono::nanoseconds d) { return base::duration_text(d, 2); }

// The middle member stays empty: it carries the found extension of InvalidFileExtension errors,
// which the debug load does not raise.
DocumentError failure(DocumentErrorKind kind, std::string detail = {}) { return {kind, {}, std::move(detail)}; }

}  // namespace

// Encoding and compression both finish in memory before anything is created on disk, so a failure
// in either returns false with the folder untouched. Keeping the stages apart is also what lets
// each one be timed alone.
bool write_debug_save(const Model& model, const std::filesystem::path& path) {
    const auto start = Clock::now();
    codec::VectorSink encoded;
    {
        codec::Writer writer(encoded, {.named_fields = false});
        // finish() runs only when the record was encoded completely. The inner block ends the
        // writer before the encoded bytes are read below.
        if (!records::write_document_record(writer, model) || !writer.finish()) return false;
    }
    const auto serialize_time = since(start);

    const auto compress_start = Clock::now();
    codec::VectorSink compressed;
    {
        auto zstd = codec::ZstdSink::create(compressed, kDebugCompressionLevel);
        // The calls depend on their order: write() needs a created stream, and finish() ends the
        // zstd frame. Without finish() the compressed bytes could stop short of the frame's end
        // and would not load again.
        if (!zstd || !(*zstd)->write(encoded.bytes()) || !(*zstd)->finish()) return false;
    }
    const auto compress_time = since(compress_start);

    const auto write_start = Clock::now();
    auto file = AtomicFileWriter::create(path);
    if (!file) return false;
    {
        codec::BufferedFileSink sink(file->fd(), kFileBuffer);
        // finish() hands on what is still in the sink's buffer. It has to come before commit(), or
        // the renamed file could lack its tail.
        if (!sink.write(compressed.bytes()) || !sink.finish()) return false;
    }
    // The old save is replaced only here; every earlier return leaves the writer uncommitted.
    if (!file->commit()) return false;
    const auto write_time = since(write_start);

    const double original = static_cast<double>(encoded.bytes().size());
    const double packed = static_cast<double>(compressed.bytes().size());
    base::log_info("Debug save completed in {} (serialize: {}, compress: {}, write: {})", short_text(since(start)),
                   short_text(serialize_time), short_text(compress_time), short_text(write_time));
    // The ratio is packed size over original size, so smaller is better: 1000 bytes packed into
    // 250 print as 25.0%. The test for zero avoids a division by zero.
    base::log_info("  Original size: {} bytes, Compressed size: {} bytes ({:.1f}% ratio)", encoded.bytes().size(),
                   compressed.bytes().size(), original > 0 ? packed / original * 100.0 : 0.0);
    return true;
}

std::expected<Model, DocumentError> load_debug_save(const std::filesystem::path& path) {
    const auto start = Clock::now();
    // Whatever the reason the open failed, the kind is FileNotFound; the actual reason travels in
    // the detail.
    auto file = codec::BufferedFileSource::open(path);
    if (!file) return std::unexpected(failure(DocumentErrorKind::FileNotFound, codec::message(file.error())));
    auto bytes = read_all(**file);
    if (!bytes) return std::unexpected(failure(DocumentErrorKind::FileCorrupted, codec::message(bytes.error())));
    const auto read_time = since(start);

    const auto decompress_start = Clock::now();
    // Compression is required here, whereas read_document also takes plain MessagePack.
    if (codec::sniff_compression(*bytes) != codec::Compression::Zstd) {
        return std::unexpected(failure(DocumentErrorKind::CompressionError, "not a zstd frame"));
    }
    auto stream = codec::ZstdSource::create(std::make_unique<codec::SliceSource>(*bytes));
    if (!stream) return std::unexpected(failure(DocumentErrorKind::CompressionError, codec::message(stream.error())));
    // The limit comes from the compressed size, so a small file that unpacks to far more than its
    // budget ends as a CompressionError instead of filling memory. Draining to the end also brings
    // out a frame that stops early.
    auto drained = read_all(**stream, codec::memory_budget_for(bytes->size()));
    if (!drained) {
        return std::unexpected(failure(DocumentErrorKind::CompressionError, codec::message(drained.error())));
    }
    const std::vector<std::uint8_t> plain = std::move(*drained);
    const auto decompress_time = since(decompress_start);

    const auto decode_start = Clock::now();
    // input_bytes is the compressed size, but this overload budgets for the larger of it and
    // plain.size(). A 1 MB file that unpacked to 10 MB is thus budgeted as 10 MB.
    auto model = decode_document(plain, {.scalar_form_allowed = false, .input_bytes = bytes->size()});
    if (!model) return std::unexpected(model.error());
    const auto decode_time = since(decode_start);

    base::log_info("Debug load completed in {} (read: {}, decompress: {}, deserialize: {})", short_text(since(start)),
                   short_text(read_time), short_text(decompress_time), short_text(decode_time));
    base::log_info("  Compressed size: {} bytes, Decompressed size: {} bytes", bytes->size(), plain.size());
    return model;
}

}  // namespace tv::document
