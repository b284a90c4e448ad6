// Sinks: plain vector and file, and the zstd (ZSTD_compressStream2) and LZ4
// frame (LZ4F_compressUpdate) streams.

#include "codec/sink.h"

#include <cerrno>

#include <lz4frame.h>
#include <unistd.h>
#include <zstd.h>

#include "codec/internal/failures.h"

namespace tv::codec {

using internal::io_failure;
using internal::library_failure;

// Appends at the end of the same vector that direct_vector() hands out, so bytes a writer appended
// there directly and bytes passed here stay in call order.
WriteStatus VectorSink::write(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

namespace {
// Below this a copy into the stage costs less than keeping a reference.
constexpr std::size_t kBorrowMin = 16 * 1024;
}  // namespace

WriteStatus GatheringSink::write(std::span<const std::uint8_t> bytes) {
    stage_.insert(stage_.end(), bytes.begin(), bytes.end());
    return {};
}

// A buffer of 16384 bytes or more is recorded by reference, while one of 16383 bytes is copied
// through write(). The caller must keep a referenced buffer alive and unchanged until take(),
// because its contents are first read there.
WriteStatus GatheringSink::write_stable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBorrowMin) {
        return write(bytes);
    }
    // The current stage size marks where the buffer belongs in the output. It also counts bytes
    // that a writer appended straight to the vector from direct_vector(), so those keep their
    // place too.
    borrowed_.push_back({stage_.size(), bytes});
    borrowed_size_ += bytes.size();
    return {};
}

// Rebuilds the write order by alternating stretches of the stage with the referenced buffers. With
// 10 bytes staged, 20000 borrowed and 5 more staged, the record holds stage_end 10, and the output
// is stage bytes 0 to 10, the 20000 bytes, then stage bytes 10 to 15. Two buffers borrowed back to
// back share a stage_end, so the stretch between them is empty.
std::vector<std::uint8_t> GatheringSink::take() {
    std::vector<std::uint8_t> out;
    // Reserving the full sum up front means the inserts below never reallocate, so each byte is
    // copied into the output once.
    out.reserve(stage_.size() + borrowed_size_);
    std::size_t staged = 0;
    for (const Borrowed& b : borrowed_) {
        out.insert(out.end(), stage_.begin() + static_cast<std::ptrdiff_t>(staged),
                   stage_.begin() + static_cast<std::ptrdiff_t>(b.stage_end));
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
        staged = b.stage_end;
    }
    out.insert(out.end(), stage_.begin() + static_cast<std::ptrdiff_t>(staged), stage_.end());
    // Everything is reset together, since a leftover record would point into a stage that no
    // longer holds its bytes. The sink can then gather another encode from empty.
    stage_.clear();
    borrowed_.clear();
    borrowed_size_ = 0;
    return out;
}

BufferedFileSink::BufferedFileSink(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {
    buffer_.reserve(capacity);
}

// Loops until the kernel has taken every byte. A partial write drops the accepted prefix from the
// span and goes round again with the rest, and EINTR repeats the call with the span unchanged.
WriteStatus BufferedFileSink::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return io_failure(IoError::from_descriptor_errno(errno, "write", fd_));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// Keeps the bytes in order on both routes. With a capacity of 8192 and 8000 bytes buffered, a
// write of 200 would make 8200, so the buffer is flushed first and the 200 bytes then start a new
// one. A total of exactly 8192 still fits.
WriteStatus BufferedFileSink::write(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto ok = write_all(buffer_); !ok) {
            return ok;
        }
        buffer_.clear();
    }
    // The buffer is empty whenever this branch is taken: any buffered byte plus a write this large
    // exceeds the capacity, so the flush above has already run. Without that, the direct write
    // would overtake older bytes.
    if (bytes.size() >= capacity_) {
        return write_all(bytes);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

// Pushes out what is still buffered and leaves the descriptor open, as the sink does not own it.
// The buffer is emptied even when the write fails.
WriteStatus BufferedFileSink::finish() {
    auto ok = write_all(buffer_);
    buffer_.clear();
    return ok;
}

// Owns the compression state and the scratch buffer that compressed bytes pass through on their
// way to the inner sink. The destructor also runs when create() fails halfway, and ZSTD_freeCCtx
// accepts null.
struct ZstdSink::Context {
    ZSTD_CCtx* cctx = nullptr;
    std::vector<std::uint8_t> out;
    ~Context() { ZSTD_freeCCtx(cctx); }
};

ZstdSink::ZstdSink(Sink& inner, std::unique_ptr<Context> context) : inner_(inner), context_(std::move(context)) {}
// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Context type.
ZstdSink::~ZstdSink() = default;

std::expected<std::unique_ptr<ZstdSink>, EncodeError> ZstdSink::create(Sink& inner, int level) {
    auto context = std::make_unique<Context>();
    context->cctx = ZSTD_createCCtx();
    // The content checksum lets the reader (which verifies it whenever a
    // frame carries one) refuse a damaged file instead of loading altered
    // content.
    if (context->cctx == nullptr ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context->cctx, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context->cctx, ZSTD_c_checksumFlag, 1))) {
        return std::unexpected(EncodeError{.io = {.kind = IoError::Kind::Other, .text = "zstd compression context"}});
    }
    context->out.resize(32 * 1024);
    return std::unique_ptr<ZstdSink>(new ZstdSink(inner, std::move(context)));
}

WriteStatus ZstdSink::write(std::span<const std::uint8_t> bytes) {
    Context& c = *context_;
    ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
    while (input.pos < input.size) {
        ZSTD_outBuffer output{c.out.data(), c.out.size(), 0};
        std::size_t r = ZSTD_compressStream2(c.cctx, &output, &input, ZSTD_e_continue);
        if (ZSTD_isError(r)) {
            return library_failure(ZSTD_getErrorName(r));
        }
        if (output.pos > 0) {
            if (auto ok = inner_.write({c.out.data(), output.pos}); !ok) {
                return ok;
            }
        }
    }
    return {};
}

// ZSTD_e_end returns how much is still to be flushed, so the call is repeated with an emptied
// scratch buffer until it returns 0. Stopping earlier would leave a truncated frame. The inner
// sink is finished last, after it has received the end of the frame.
WriteStatus ZstdSink::finish() {
    Context& c = *context_;
    ZSTD_inBuffer input{nullptr, 0, 0};
    for (;;) {
        ZSTD_outBuffer output{c.out.data(), c.out.size(), 0};
        std::size_t remaining = ZSTD_compressStream2(c.cctx, &output, &input, ZSTD_e_end);
        if (ZSTD_isError(remaining)) {
            return library_failure(ZSTD_getErrorName(remaining));
        }
        if (output.pos > 0) {
            if (auto ok = inner_.write({c.out.data(), output.pos}); !ok) {
                return ok;
            }
        }
        if (remaining == 0) {
            break;
        }
    }
    return inner_.finish();
}

struct Lz4FrameSink::Context {
    LZ4F_cctx* cctx = nullptr;
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    std::vector<std::uint8_t> out;
    bool begun = false;
    ~Context() { LZ4F_freeCompressionContext(cctx); }
};

Lz4FrameSink::Lz4FrameSink(Sink& inner, std::unique_ptr<Context> context)
    : inner_(inner), context_(std::move(context)) {}
Lz4FrameSink::~Lz4FrameSink() = default;

namespace {
constexpr std::size_t kLz4Chunk = 64 * 1024;
}

std::expected<std::unique_ptr<Lz4FrameSink>, EncodeError> Lz4FrameSink::create(Sink& inner) {
    auto context = std::make_unique<Context>();
    if (LZ4F_isError(LZ4F_createCompressionContext(&context->cctx, LZ4F_VERSION))) {
        return std::unexpected(EncodeError{.io = {.kind = IoError::Kind::Other, .text = "lz4 compression context"}});
    }
    // FLG 0x60 and BD 0x40: independent 64 KiB blocks, nothing optional, so
    // the frame header is always the same bytes.
    context->prefs.frameInfo.blockSizeID = LZ4F_max64KB;
    context->prefs.frameInfo.blockMode = LZ4F_blockIndependent;
    context->prefs.frameInfo.contentChecksumFlag = LZ4F_noContentChecksum;
    context->prefs.frameInfo.blockChecksumFlag = LZ4F_noBlockChecksum;
    // This one buffer serves the header, each update and the end mark. The bound for a 64 KiB
    // input also allows for data that liblz4 still holds from earlier updates, and the maximum
    // with LZ4F_HEADER_SIZE_MAX covers the header.
    context->out.resize(std::max<std::size_t>(LZ4F_compressBound(kLz4Chunk, &context->prefs), LZ4F_HEADER_SIZE_MAX));
    return std::unique_ptr<Lz4FrameSink>(new Lz4FrameSink(inner, std::move(context)));
}

// Writes the frame header once, on the first write() or finish(). Because finish() calls it too, a
// stream without any data still becomes a complete, empty frame.
WriteStatus Lz4FrameSink::begin() {
    Context& c = *context_;
    if (c.begun) {
        return {};
    }
    c.begun = true;
    std::size_t n = LZ4F_compressBegin(c.cctx, c.out.data(), c.out.size(), &c.prefs);
    if (LZ4F_isError(n)) {
        return library_failure(LZ4F_getErrorName(n));
    }
    return inner_.write({c.out.data(), n});
}

WriteStatus Lz4FrameSink::write(std::span<const std::uint8_t> bytes) {
    if (auto ok = begin(); !ok) {
        return ok;
    }
    Context& c = *context_;
    while (!bytes.empty()) {
        // Input is cut to the size that the output buffer was computed for. A write of 150000
        // bytes goes in as 65536, 65536 and 18928.
        std::size_t take = std::min(bytes.size(), kLz4Chunk);
        std::size_t n = LZ4F_compressUpdate(c.cctx, c.out.data(), c.out.size(), bytes.data(), take, nullptr);
        if (LZ4F_isError(n)) {
            return library_failure(LZ4F_getErrorName(n));
        }
        // liblz4 may hold back a block that is not yet full and return 0, which is no error.
        if (n > 0) {
            if (auto ok = inner_.write({c.out.data(), n}); !ok) {
                return ok;
            }
        }
        bytes = bytes.subspan(take);
    }
    return {};
}

WriteStatus Lz4FrameSink::finish() {
    if (auto ok = begin(); !ok) {
        return ok;
    }
    Context& c = *context_;
    std::size_t n = LZ4F_compressEnd(c.cctx, c.out.data(), c.out.size(), nullptr);
    if (LZ4F_isError(n)) {
        return library_failure(LZ4F_getErrorName(n));
    }
    if (auto ok = inner_.write({c.out.data(), n}); !ok) {
        return ok;
    }
    return inner_.finish();
}

}  // namespace tv::codec
