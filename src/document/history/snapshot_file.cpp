// Snapshot file forms over liblz4: LZ4 frames (codec::Lz4FrameSink) for
// streamed records, and the raw block API
// (LZ4_compress_default / LZ4_decompress_safe) behind a 4-byte length.

#include "document/history/snapshot_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <lz4.h>
#include <lz4frame.h>
#include <xxhash.h>

namespace tv::document {

namespace {

constexpr std::size_t kFileBuffer = 8 * 1024;
constexpr std::size_t kFrameChunk = 64 * 1024;

codec::WriteStatus library_failure(const char* text) {
    return std::unexpected(codec::EncodeError{.kind = codec::EncodeErrorKind::Io,
                                              .io = {.kind = codec::IoError::Kind::Other, .text = text}});
}

DocumentError write_failed(std::string detail) {
    return DocumentError{DocumentErrorKind::FileWriteFailed, {}, std::move(detail)};
}

base::Status<DocumentError> close_written(UniqueFd& file) {
    if (!file.close()) return std::unexpected(write_failed("close failed"));
    return {};
}

// LZ4 can expand a byte into at most 255 output bytes (a run-length byte of
// 255); anything claiming more than that is damaged.
constexpr std::uint64_t kMaxExpansion = 255;

}  // namespace

// ---------------------------------------------------------------------------
// [Writers]

std::expected<std::vector<std::uint8_t>, codec::EncodeError> encode_block(std::span<const std::uint8_t> msgpack) {
    if (msgpack.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
        return std::unexpected(codec::EncodeError{.kind = codec::EncodeErrorKind::TooLong, .length = msgpack.size()});
    }
    const int n = static_cast<int>(msgpack.size());
    std::vector<std::uint8_t> out;
    out.resize(4 + static_cast<std::size_t>(LZ4_compressBound(n)));
    const auto length = static_cast<std::uint32_t>(msgpack.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(msgpack.data()),
                                             reinterpret_cast<char*>(out.data() + 4), n, LZ4_compressBound(n));
    if (written <= 0) return std::unexpected(library_failure("lz4 block compression").error());
    out.resize(4 + static_cast<std::size_t>(written));
    return out;
}

namespace {

// Passes bytes on and keeps the XXH3-64 digest of everything passed.
class DigestSink final : public codec::Sink {
public:
    explicit DigestSink(codec::Sink& inner) : inner_(inner), state_(XXH3_createState()) {
        if (state_ == nullptr) throw std::bad_alloc();
        XXH3_64bits_reset(state_);
    }
    ~DigestSink() override { XXH3_freeState(state_); }
    DigestSink(const DigestSink&) = delete;
    DigestSink& operator=(const DigestSink&) = delete;

    codec::WriteStatus write(std::span<const std::uint8_t> bytes) override {
        XXH3_64bits_update(state_, bytes.data(), bytes.size());
        return inner_.write(bytes);
    }
    codec::WriteStatus finish() override { return inner_.finish(); }
    std::uint64_t digest() const { return XXH3_64bits_digest(state_); }

private:
    codec::Sink& inner_;
    XXH3_state_t* state_;
};

codec::WriteStatus encode_into(codec::Sink& sink, const SnapshotEncoder& encode) {
    codec::Writer writer(sink, {.named_fields = false});
    if (auto ok = encode(writer); !ok) return ok;
    return writer.finish();
}

}  // namespace

base::Status<DocumentError> write_snapshot(HistoryEntry& entry, std::string_view name, SnapshotForm form,
                                           const SnapshotEncoder& encode) {
    if (!entry.store()) return std::unexpected(write_failed("no snapshot store"));
    auto file = entry.store()->create_file(entry.id(), name);
    if (!file) return std::unexpected(file.error());
    std::uint64_t digest = 0;
    codec::BufferedFileSink file_sink(file->get(), form == SnapshotForm::Block ? 0 : kFileBuffer);
    DigestSink digest_sink(file_sink);
    codec::WriteStatus written;
    switch (form) {
        case SnapshotForm::Frame: {
            auto frame = codec::Lz4FrameSink::create(digest_sink);
            written = frame ? encode_into(**frame, encode) : codec::WriteStatus(std::unexpected(frame.error()));
            break;
        }
        case SnapshotForm::Block: {
            // Encoded in memory and compressed as one block; the file is
            // written in one call (continued after a partial write).
            codec::VectorSink memory;
            written = encode_into(memory, encode);
            if (written) {
                auto block = encode_block(memory.bytes());
                written = block ? digest_sink.write(*block) : codec::WriteStatus(std::unexpected(block.error()));
                if (written) written = digest_sink.finish();
            }
            break;
        }
        case SnapshotForm::Plain: written = encode_into(digest_sink, encode); break;
    }
    if (!written) return std::unexpected(write_failed(codec::message(written.error())));
    digest = digest_sink.digest();
    if (auto ok = close_written(*file); !ok) return ok;
    entry.store()->seal_file(entry.id(), name, digest);
    return {};
}

// ---------------------------------------------------------------------------
// [Readers]

std::expected<std::vector<std::uint8_t>, SnapshotReadError> decode_block(std::span<const std::uint8_t> file) {
    if (file.size() < 4) return std::unexpected(SnapshotReadError::TooShort);
    const std::uint32_t length = static_cast<std::uint32_t>(file[0]) | static_cast<std::uint32_t>(file[1]) << 8 |
                                 static_cast<std::uint32_t>(file[2]) << 16 | static_cast<std::uint32_t>(file[3]) << 24;
    const std::span<const std::uint8_t> block = file.subspan(4);
    // Both checks come before the buffer is made: a damaged length must not
    // make us allocate up to 4 GiB.
    if (length > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) ||
        block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
        return std::unexpected(SnapshotReadError::BadLength);
    }
    if (length > block.size() * kMaxExpansion) return std::unexpected(SnapshotReadError::BadLength);
    std::vector<std::uint8_t> out;
    out.resize(length);
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                             reinterpret_cast<char*>(out.data()), static_cast<int>(block.size()),
                                             static_cast<int>(length));
    if (produced < 0) return std::unexpected(SnapshotReadError::Corrupt);
    // A block that stops short of its announced length is damaged too; its
    // prefix is not handed on as if it were the record.
    if (static_cast<std::uint32_t>(produced) != length) return std::unexpected(SnapshotReadError::BadLength);
    return out;
}

std::expected<std::vector<std::uint8_t>, SnapshotReadError> decode_frame(std::span<const std::uint8_t> file,
                                                                         std::uint64_t max_bytes) {
    LZ4F_dctx* dctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION))) {
        return std::unexpected(SnapshotReadError::OutOfMemory);
    }
    struct Free {
        LZ4F_dctx* d;
        ~Free() { LZ4F_freeDecompressionContext(d); }
    } free_context{dctx};

    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk;
    chunk.resize(kFrameChunk);
    std::size_t hint = 1;  // non-zero while a frame is open or none started
    bool any_frame = false;
    while (!file.empty()) {
        std::size_t dst_size = chunk.size();
        std::size_t src_size = file.size();
        hint = LZ4F_decompress(dctx, chunk.data(), &dst_size, file.data(), &src_size, nullptr);
        if (LZ4F_isError(hint)) return std::unexpected(SnapshotReadError::Corrupt);
        any_frame = true;
        if (dst_size > max_bytes - std::min<std::uint64_t>(max_bytes, out.size())) {
            return std::unexpected(SnapshotReadError::TooLarge);
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(dst_size));
        file = file.subspan(src_size);
        if (src_size == 0 && dst_size == 0) break;
    }
    // Output may still sit in the context once all input is consumed.
    while (hint != 0) {
        std::size_t dst_size = chunk.size();
        std::size_t src_size = 0;
        hint = LZ4F_decompress(dctx, chunk.data(), &dst_size, nullptr, &src_size, nullptr);
        if (LZ4F_isError(hint) || dst_size == 0) break;
        if (dst_size > max_bytes - std::min<std::uint64_t>(max_bytes, out.size())) {
            return std::unexpected(SnapshotReadError::TooLarge);
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(dst_size));
    }
    if (!any_frame || hint != 0) return std::unexpected(SnapshotReadError::Corrupt);
    return out;
}

}  // namespace tv::document
