#pragma once

// A zstd decompression stream as a byte source: frames back to back form one
// continuous stream, skippable frames contribute nothing, and an input that
// ends inside a frame fails with "incomplete frame".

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

private:
    struct Context;
    explicit ZstdSource(std::unique_ptr<ByteSource> inner, std::unique_ptr<Context> context);

    std::unique_ptr<ByteSource> inner_;
    std::unique_ptr<Context> context_;
};

}  // namespace tv::codec
