// Streaming zstd decompression (libzstd ZSTD_decompressStream). The input
// comes chunk by chunk from the inner source and the output is handed out in
// pieces of at most ZSTD_DStreamOutSize() bytes, so memory stays bounded
// whatever the size of the file.

#include "codec/zstd_source.h"

#include <zstd.h>

namespace tv::codec {

struct ZstdSource::Context {
    ZSTD_DCtx* dctx = nullptr;
    std::vector<std::uint8_t> out;
    std::span<const std::uint8_t> in;  // unconsumed input of the current chunk
    bool inner_ended = false;
    std::size_t last_result = 0;   // 0: the last frame is complete
    bool output_was_full = false;  // more output may be pending without input

    ~Context() { ZSTD_freeDCtx(dctx); }
};

ZstdSource::ZstdSource(std::unique_ptr<ByteSource> inner, std::unique_ptr<Context> context)
    : inner_(std::move(inner)), context_(std::move(context)) {}

ZstdSource::~ZstdSource() = default;

std::expected<std::unique_ptr<ZstdSource>, IoError> ZstdSource::create(std::unique_ptr<ByteSource> inner) {
    auto context = std::make_unique<Context>();
    context->dctx = ZSTD_createDCtx();
    if (context->dctx == nullptr) {
        return std::unexpected(IoError{.kind = IoError::Kind::Other, .text = "zstd decompression context"});
    }
    context->out.resize(ZSTD_DStreamOutSize());
    return std::unique_ptr<ZstdSource>(new ZstdSource(std::move(inner), std::move(context)));
}

std::expected<std::span<const std::uint8_t>, IoError> ZstdSource::next_chunk() {
    Context& c = *context_;
    for (;;) {
        if (c.in.empty() && !c.inner_ended) {
            auto chunk = inner_->next_chunk();
            if (!chunk) {
                return std::unexpected(std::move(chunk.error()));
            }
            c.in = *chunk;
            c.inner_ended = chunk->empty();
        }
        if (c.in.empty() && c.inner_ended && !c.output_was_full) {
            if (c.last_result != 0) {
                return std::unexpected(IoError::incomplete_frame());
            }
            return std::span<const std::uint8_t>{};
        }
        ZSTD_inBuffer input{c.in.data(), c.in.size(), 0};
        ZSTD_outBuffer output{c.out.data(), c.out.size(), 0};
        std::size_t result = ZSTD_decompressStream(c.dctx, &output, &input);
        if (ZSTD_isError(result)) {
            return std::unexpected(IoError{.kind = IoError::Kind::Other, .text = ZSTD_getErrorName(result)});
        }
        c.in = c.in.subspan(input.pos);
        c.last_result = result;
        c.output_was_full = output.pos == output.size;
        if (output.pos > 0) {
            return std::span<const std::uint8_t>(c.out.data(), output.pos);
        }
    }
}

}  // namespace tv::codec
