// Streaming zstd decompression (libzstd ZSTD_decompressStream). The input
// comes chunk by chunk from the inner source and the output is handed out in
// pieces of at most ZSTD_DStreamOutSize() bytes, so memory stays bounded
// whatever the size of the file.

#include "codec/zstd_source.h"

#include <new>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDCtx_advanced and ZSTD_customMem
#include <zstd.h>

#include "codec/reader.h"

namespace tv::codec {

struct ZstdSource::Context {
    ZSTD_DCtx* dctx = nullptr;
    std::uint64_t held = 0;                    // heap cost of the context's blocks
    std::uint64_t most = kNoMemoryBudget;      // what it may hold
    bool refused = false;                      // a block was refused
    std::vector<std::uint8_t> out;
    std::span<const std::uint8_t> in;  // unconsumed input of the current chunk
    bool inner_ended = false;
    std::size_t last_result = 0;   // 0: the last frame is complete
    bool output_was_full = false;  // more output may be pending without input

    ~Context() { ZSTD_freeDCtx(dctx); }
};

namespace {

// Each block carries its size in front, so that the free can give back
// what the allocation took.
constexpr std::size_t kBlockHeader = 16;

void* allocate(void* opaque, std::size_t size) {
    auto& c = *static_cast<ZstdSource::Context*>(opaque);
    const std::uint64_t cost = Reader::heap_cost(size + kBlockHeader);
    if (cost > c.most || c.held > c.most - cost) {
        c.refused = true;
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(::operator new(size + kBlockHeader, std::nothrow));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    c.held += cost;
    return block + kBlockHeader;
}

void release(void* opaque, void* address) {
    if (address == nullptr) return;
    auto& c = *static_cast<ZstdSource::Context*>(opaque);
    std::uint8_t* block = static_cast<std::uint8_t*>(address) - kBlockHeader;
    c.held -= Reader::heap_cost(*reinterpret_cast<std::size_t*>(block) + kBlockHeader);
    ::operator delete(block);
}

}  // namespace

ZstdSource::ZstdSource(std::unique_ptr<ByteSource> inner, std::unique_ptr<Context> context)
    : inner_(std::move(inner)), context_(std::move(context)) {}

ZstdSource::~ZstdSource() = default;

std::expected<std::unique_ptr<ZstdSource>, IoError> ZstdSource::create(std::unique_ptr<ByteSource> inner) {
    auto context = std::make_unique<Context>();
    context->dctx = ZSTD_createDCtx_advanced(ZSTD_customMem{allocate, release, context.get()});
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
            if (c.refused) return std::unexpected(IoError{.kind = IoError::Kind::OutOfMemory});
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

std::uint64_t ZstdSource::held_bytes() const { return context_->held; }

void ZstdSource::limit_held_bytes(std::uint64_t most) { context_->most = most; }

}  // namespace tv::codec
