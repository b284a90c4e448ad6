#pragma once

// A zstd decompression stream as a byte source: frames back to back form one
// continuous stream, skippable frames contribute nothing, and an input that
// ends inside a frame fails with "incomplete frame". The context allocates
// through the source, which counts every block and refuses one past its
// limit: a frame that asks for a large window cannot take it behind the
// reader's budget.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "codec/source.h"

namespace tv::codec {

class ZstdSource final : public ByteSource {
public:
    // Fails when the decompression context cannot be created.
    static std::expected<std::unique_ptr<ZstdSource>, IoError> create(std::unique_ptr<ByteSource> inner);
    ~ZstdSource() override;
    ZstdSource(const ZstdSource&) = delete;
    ZstdSource& operator=(const ZstdSource&) = delete;

    std::expected<std::span<const std::uint8_t>, IoError> next_chunk() override;
    // Everything the decompression context allocates, its window included.
    std::uint64_t held_bytes() const override;
    void limit_held_bytes(std::uint64_t most) override;

    // The decompression state (zstd_source.cpp).
    struct Context;

private:
    explicit ZstdSource(std::unique_ptr<ByteSource> inner, std::unique_ptr<Context> context);

    std::unique_ptr<ByteSource> inner_;
    std::unique_ptr<Context> context_;
};

}  // namespace tv::codec
