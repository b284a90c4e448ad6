#pragma once

// Byte sinks of the document writer: a byte vector, a buffered file, and the
// two compressing streams (zstd at the caller's level, an LZ4 frame), each of
// which writes its compressed bytes into another sink. The first refused
// write stops the encode; nothing already written is taken back.
//
// Thread safety: a sink belongs to one writer on one thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "codec/error.h"

namespace tv::codec {

class Sink {
public:
    virtual ~Sink() = default;
    virtual WriteStatus write(std::span<const std::uint8_t> bytes) = 0;
    // Bytes that stay alive and unchanged until the sink's output is taken
    // (a value's own bulk buffer during its encode): a sink may keep a
    // reference to them instead of a copy.
    virtual WriteStatus write_stable(std::span<const std::uint8_t> bytes) { return write(bytes); }
    // Ends the stream: flushes buffers, closes a compressed frame. Call once,
    // after the last write.
    virtual WriteStatus finish() { return {}; }
    // The vector a writer may append to directly, when the sink is one.
    virtual std::vector<std::uint8_t>* direct_vector() { return nullptr; }
    // The total a writer adds its byte counts to instead of writing, when
    // the sink only measures.
    virtual std::uint64_t* byte_count() { return nullptr; }
};

// Keeps no bytes, only their number: an encode into it measures the output
// (a buffer sized before the real encode, a size to report).
class CountingSink final : public Sink {
public:
    WriteStatus write(std::span<const std::uint8_t> bytes) override {
        count_ += bytes.size();
        return {};
    }
    std::uint64_t* byte_count() override { return &count_; }
    std::uint64_t count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

class VectorSink final : public Sink {
public:
    WriteStatus write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t>* direct_vector() override { return &bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Room for `count` bytes in all, so that appending up to that size never
    // moves what is already written.
    void reserve(std::size_t count) { bytes_.reserve(count); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Gathers an encode for one vector of exactly its size: small pieces are
// copied into a stage as they come, large stable buffers are only referenced,
// and take() copies both into the output once. So a document's bulk buffers
// are copied once, without measuring the encode first.
class GatheringSink final : public Sink {
public:
    WriteStatus write(std::span<const std::uint8_t> bytes) override;
    WriteStatus write_stable(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t>* direct_vector() override { return &stage_; }
    // The bytes written, in order, in a vector whose capacity is its size.
    std::vector<std::uint8_t> take();

private:
    // A referenced buffer, due after the first `stage_end` staged bytes.
    struct Borrowed {
        std::size_t stage_end;
        std::span<const std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> stage_;
    std::vector<Borrowed> borrowed_;
    std::size_t borrowed_size_ = 0;
};

// Writes to a file descriptor (not owned) through a buffer: small writes are
// copied into it, writes of the buffer's size or more go straight through.
// Interrupted and partial system writes are continued.
class BufferedFileSink final : public Sink {
public:
    explicit BufferedFileSink(int fd, std::size_t capacity = 8 * 1024);
    WriteStatus write(std::span<const std::uint8_t> bytes) override;
    WriteStatus finish() override;

private:
    WriteStatus write_all(std::span<const std::uint8_t> bytes);
    int fd_;
    std::size_t capacity_;
    std::vector<std::uint8_t> buffer_;
};

// zstd streaming compression (no dictionary, default parameters plus the
// content checksum) into `inner`; finish() ends the frame and finishes
// `inner`.
class ZstdSink final : public Sink {
public:
    static std::expected<std::unique_ptr<ZstdSink>, EncodeError> create(Sink& inner, int level);
    ~ZstdSink() override;
    WriteStatus write(std::span<const std::uint8_t> bytes) override;
    WriteStatus finish() override;

private:
    struct Context;
    ZstdSink(Sink& inner, std::unique_ptr<Context> context);
    Sink& inner_;
    std::unique_ptr<Context> context_;
};

// An LZ4 frame (liblz4 LZ4F_*: independent 64 KiB blocks, no checksums, no
// content size, so the header is always 04 22 4D 18 60 40 and its checksum)
// into `inner`; finish() writes the end mark and finishes `inner`.
class Lz4FrameSink final : public Sink {
public:
    static std::expected<std::unique_ptr<Lz4FrameSink>, EncodeError> create(Sink& inner);
    ~Lz4FrameSink() override;
    WriteStatus write(std::span<const std::uint8_t> bytes) override;
    WriteStatus finish() override;

private:
    struct Context;
    Lz4FrameSink(Sink& inner, std::unique_ptr<Context> context);
    WriteStatus begin();
    Sink& inner_;
    std::unique_ptr<Context> context_;
};

}  // namespace tv::codec
