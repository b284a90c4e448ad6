// Document save: encode the Document in map form into a temporary file
// beside the destination (through zstd at level 3, or plain through an 8 KiB
// buffer, or built in memory first), then flush and rename it over the
// destination (atomic_save.h).

#include "document/files/document_save.h"

#include <cerrno>
#include <chrono>
#include <optional>

#include "base/duration_text.h"
#include "base/log.h"
#include "base/system_error.h"
#include "codec/writer.h"
#include "document/files/internal/atomic_save.h"
#include "document/files/records_codec.h"

namespace tv::document {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCompressionLevel = 3;
constexpr std::size_t kPlainBuffer = 8 * 1024;
// When compressing, this buffer collects zstd output, not the encoder's many small writes.
constexpr std::size_t kCompressedBuffer = 32 * 1024;

DocumentError error_of(DocumentErrorKind kind, std::string detail = {}) { return {kind, {}, std::move(detail)}; }

// A used-up quota counts as a full disk, since the user has to free space in both cases.
bool is_full(int os_code) { return os_code == ENOSPC || os_code == EDQUOT; }

// A failure to write is named as a full disk when that is what it was,
// whichever step met it (encoding, compressing, flushing); else `kind`.
DocumentError write_error_of(DocumentErrorKind kind, const codec::EncodeError& error) {
    // The system code is consulted only for I/O errors; other kinds, such as a poisoned lock, keep
    // the kind the caller passed.
    const bool full = error.kind == codec::EncodeErrorKind::Io && is_full(error.io.os_code);
    return error_of(full ? DocumentErrorKind::NoSpaceLeft : kind, codec::message(error));
}

std::string elapsed(Clock::time_point since) {
    return base::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since));
}

// The temporary file and the sink chain that ends in it.
struct FileTarget {
    // The member order matters. The file is built first because file_sink takes its descriptor,
    // and it is destroyed last, after both sinks that lead to it.
    AtomicFileWriter file;
    codec::BufferedFileSink file_sink;
    // Null unless a wrapper was supplied; sink() then falls back to file_sink.
    std::unique_ptr<codec::Sink> wrapped;

    // The descriptor is read from the member and not from f, which has been moved from by then.
    FileTarget(AtomicFileWriter f, std::size_t capacity, const SaveSwitches& switches)
        : file(std::move(f)), file_sink(file.fd(), capacity) {
        if (switches.wrap_file_sink) wrapped = switches.wrap_file_sink(file_sink);
    }
    codec::Sink& sink() { return wrapped ? *wrapped : file_sink; }
};

// The target lives on the heap because a wrapper is given a reference to file_sink; moving the
// struct would leave that reference pointing at the old place.
std::expected<std::unique_ptr<FileTarget>, DocumentError> open_target(const std::filesystem::path& destination,
                                                                      std::size_t capacity,
                                                                      const SaveSwitches& switches) {
    auto file = AtomicFileWriter::create(destination);
    if (!file) {
        return std::unexpected(
            error_of(is_full(file.error()) ? DocumentErrorKind::NoSpaceLeft : DocumentErrorKind::FileWriteFailed,
                     base::system_error_text("create a temporary file beside", destination.native(), file.error())));
    }
    return std::make_unique<FileTarget>(std::move(*file), capacity, switches);
}

// Call this only after the sink chain has been finished, since it deals with the file alone and
// knows nothing of bytes still buffered above it.
std::expected<void, DocumentError> commit(FileTarget& target) {
    if (auto done = target.file.commit(); !done) {
        return std::unexpected(
            error_of(is_full(done.error()) ? DocumentErrorKind::NoSpaceLeft : DocumentErrorKind::FileWriteFailed,
                     base::system_error_text("flush and rename", target.file.temporary_path().native(), done.error())));
    }
    return {};
}

// Data runs from the writer through zstd, if on, then the optional wrapper and the file sink into
// the temporary file. An early return drops the target uncommitted, so the destination keeps its
// old content.
std::expected<void, DocumentError> save_streamed(const std::filesystem::path& destination, const Model& model,
                                                 const SaveSwitches& switches) {
    auto target = open_target(destination, switches.compress ? kCompressedBuffer : kPlainBuffer, switches);
    if (!target) return std::unexpected(target.error());
    codec::Sink* sink = &(*target)->sink();
    // Declared after target so that it is destroyed first, while the sink it writes into still
    // exists.
    std::unique_ptr<codec::ZstdSink> zstd;
    if (switches.compress) {
        auto made = codec::ZstdSink::create(*sink, kCompressionLevel);
        if (!made) return std::unexpected(error_of(DocumentErrorKind::CompressionError, codec::message(made.error())));
        zstd = std::move(*made);
        // From here the writer feeds the compressor, which in turn feeds the file's sink.
        sink = zstd.get();
    }

    auto start = Clock::now();
    codec::Writer writer(*sink, {.named_fields = true});
    if (auto done = records::write_document_record(writer, model); !done) {
        return std::unexpected(write_error_of(DocumentErrorKind::SerializationError, done.error()));
    }
    // With compression the time is split: the first figure covers encoding together with any
    // compressing done along the way, the second covers ending the stream and the commit. Plain
    // saves print one figure for everything.
    if (switches.compress) {
        base::log_info("  Serialize: {}", elapsed(start));
        start = Clock::now();
    }
    // Finishing pushes out what the chain still holds, so a disk that fills up may show only now.
    // write_error_of then reports NoSpaceLeft instead of the kind chosen here.
    if (auto done = writer.finish(); !done) {
        return std::unexpected(write_error_of(
            switches.compress ? DocumentErrorKind::CompressionError : DocumentErrorKind::FileWriteFailed, done.error()));
    }
    // Renaming before finish() could put a file without its tail in the place of the old one.
    TV_CODEC_CHECK(commit(**target));
    if (switches.compress) {
        base::log_info("  Compress + flush: {}", elapsed(start));
    } else {
        base::log_info("  Serialize + write: {}", elapsed(start));
    }
    return {};
}

// The whole document is encoded before a temporary file exists, so an encoding failure never
// touches the disk. The price is holding all encoded bytes in memory.
std::expected<void, DocumentError> save_in_memory(const std::filesystem::path& destination, const Model& model,
                                                  const SaveSwitches& switches) {
    auto start = Clock::now();
    codec::VectorSink bytes;
    {
        codec::Writer writer(bytes, {.named_fields = true});
        if (auto done = records::write_document_record(writer, model); !done) {
            // No disk is involved yet, so the test for a full one is not needed and the kind is
            // fixed.
            return std::unexpected(error_of(DocumentErrorKind::SerializationError, codec::message(done.error())));
        }
        if (auto done = writer.finish(); !done) {
            return std::unexpected(error_of(DocumentErrorKind::SerializationError, codec::message(done.error())));
        }
    }
    base::log_info("  Serialize: {} ({} bytes)", elapsed(start), bytes.bytes().size());

    start = Clock::now();
    auto target = open_target(destination, kPlainBuffer, switches);
    if (!target) return std::unexpected(target.error());
    codec::Sink& sink = (*target)->sink();
    if (auto done = sink.write(bytes.bytes()); !done) {
        return std::unexpected(write_error_of(DocumentErrorKind::FileWriteFailed, done.error()));
    }
    // A write that succeeded may still sit in the buffer; only finish() shows whether the file
    // took it.
    if (auto done = sink.finish(); !done) {
        return std::unexpected(write_error_of(DocumentErrorKind::FileWriteFailed, done.error()));
    }
    TV_CODEC_CHECK(commit(**target));
    base::log_info("  Write: {}", elapsed(start));
    return {};
}

}  // namespace

std::expected<void, DocumentError> write_document(const std::filesystem::path& destination, const Model& model,
                                                  const SaveSwitches& switches) {
    // Compression overrides stream_to_file. The in-memory way is taken only when both are false;
    // the default switches stream through zstd.
    if (switches.compress || switches.stream_to_file) return save_streamed(destination, model, switches);
    return save_in_memory(destination, model, switches);
}

}  // namespace tv::document
