// LZ4 block compression (LZ4_compress_default) and the decoders of blocks
// (LZ4_decompress_safe) and frames (LZ4F_decompress).

#include "codec/lz4.h"

#include <algorithm>

#include <lz4.h>
#include <lz4frame.h>

#include "codec/internal/failures.h"

namespace tv::codec {

namespace {

constexpr std::size_t kFrameChunk = 64 * 1024;

// LZ4 can expand a byte into at most 255 output bytes (a run-length byte of
// 255); anything claiming more than that is damaged.
constexpr std::uint64_t kMaxExpansion = 255;

}  // namespace

// ---------------------------------------------------------------------------
// [Encoders]

std::expected<std::vector<std::uint8_t>, EncodeError> encode_lz4_sized_block(std::span<const std::uint8_t> content) {
    if (content.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
        return std::unexpected(EncodeError{.kind = EncodeErrorKind::TooLong, .length = content.size()});
    }
    const int n = static_cast<int>(content.size());
    std::vector<std::uint8_t> out;
    out.resize(4 + static_cast<std::size_t>(LZ4_compressBound(n)));
    const auto length = static_cast<std::uint32_t>(content.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(content.data()),
                                             reinterpret_cast<char*>(out.data() + 4), n, LZ4_compressBound(n));
    if (written <= 0) return std::unexpected(internal::library_failure("lz4 block compression").error());
    out.resize(4 + static_cast<std::size_t>(written));
    return out;
}

// ---------------------------------------------------------------------------
// [Decoders]

std::expected<std::vector<std::uint8_t>, Lz4ReadError> decode_lz4_sized_block(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::unexpected(Lz4ReadError::TooShort);
    const std::uint32_t length = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                 static_cast<std::uint32_t>(bytes[2]) << 16 |
                                 static_cast<std::uint32_t>(bytes[3]) << 24;
    const std::span<const std::uint8_t> block = bytes.subspan(4);
    // Both checks come before the buffer is made: a damaged length must not
    // make us allocate up to 4 GiB.
    if (length > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) ||
        block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
        return std::unexpected(Lz4ReadError::BadLength);
    }
    if (length > block.size() * kMaxExpansion) return std::unexpected(Lz4ReadError::BadLength);
    std::vector<std::uint8_t> out;
    out.resize(length);
    const int produced =
        LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                            static_cast<int>(block.size()), static_cast<int>(length));
    if (produced < 0) return std::unexpected(Lz4ReadError::Corrupt);
    // A block that stops short of its announced length is damaged too; its
    // prefix is not handed on as if it were the record.
    if (static_cast<std::uint32_t>(produced) != length) return std::unexpected(Lz4ReadError::BadLength);
    return out;
}

std::expected<std::vector<std::uint8_t>, Lz4ReadError> decode_lz4_frames(std::span<const std::uint8_t> bytes,
                                                                         std::uint64_t max_bytes) {
    LZ4F_dctx* dctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION))) {
        return std::unexpected(Lz4ReadError::OutOfMemory);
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
    while (!bytes.empty()) {
        std::size_t dst_size = chunk.size();
        std::size_t src_size = bytes.size();
        hint = LZ4F_decompress(dctx, chunk.data(), &dst_size, bytes.data(), &src_size, nullptr);
        if (LZ4F_isError(hint)) return std::unexpected(Lz4ReadError::Corrupt);
        any_frame = true;
        if (dst_size > max_bytes - std::min<std::uint64_t>(max_bytes, out.size())) {
            return std::unexpected(Lz4ReadError::TooLarge);
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(dst_size));
        bytes = bytes.subspan(src_size);
        if (src_size == 0 && dst_size == 0) break;
    }
    // Output may still sit in the context once all input is consumed.
    while (hint != 0) {
        std::size_t dst_size = chunk.size();
        std::size_t src_size = 0;
        hint = LZ4F_decompress(dctx, chunk.data(), &dst_size, nullptr, &src_size, nullptr);
        if (LZ4F_isError(hint) || dst_size == 0) break;
        if (dst_size > max_bytes - std::min<std::uint64_t>(max_bytes, out.size())) {
            return std::unexpected(Lz4ReadError::TooLarge);
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(dst_size));
    }
    if (!any_frame || hint != 0) return std::unexpected(Lz4ReadError::Corrupt);
    return out;
}

}  // namespace tv::codec
