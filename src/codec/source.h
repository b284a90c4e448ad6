#pragma once

// Byte sources of the document reader.
//
// A source hands out its input in chunks; the reader works through a chunk
// and asks for the next one. Three sources exist: a memory slice, a buffered
// file (64 KiB) and a zstd decompression stream over another source, so a
// compressed file is never held in memory as a whole. `open_document_source`
// picks plain or zstd by the first four bytes of the file.
//
// Thread safety: a source belongs to one reader on one thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "codec/error.h"

namespace tv::codec {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The next bytes of the input, valid until the next call. An empty span
    // means the input has ended. A source may report an interrupted read
    // (IoError::Kind::Interrupted); callers retry it.
    virtual std::expected<std::span<const std::uint8_t>, IoError> next_chunk() = 0;

    // The heap the source takes while reading, beyond its fixed buffers (a
    // decompressor's window and tables), and the most it may take: a read
    // that would need more fails with an OutOfMemory error instead. The
    // reader keeps both within its memory budget. Sources that allocate
    // nothing while reading hold 0.
    virtual std::uint64_t held_bytes() const { return 0; }
    virtual void limit_held_bytes(std::uint64_t most) { (void)most; }
};

// Reads up to out.size() bytes, gathering partial chunks and retrying
// interrupted reads; fewer bytes are returned only at the end of the input.
// Bytes of a chunk beyond `out` are lost, so mix this with a reader only at
// chunk boundaries (one-shot uses: tests, sniffing).
std::expected<std::size_t, IoError> read_some(ByteSource& source, std::span<std::uint8_t> out);

// A borrowed memory slice, handed out as one chunk.
class SliceSource final : public ByteSource {
public:
    explicit SliceSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::expected<std::span<const std::uint8_t>, IoError> next_chunk() override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A file descriptor read through a 64 KiB buffer. Interrupted system calls
// are retried here, so they never reach the reader.
class BufferedFileSource final : public ByteSource {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    // Takes ownership of `fd` (closed by the destructor).
    explicit BufferedFileSource(int fd);
    ~BufferedFileSource() override;
    BufferedFileSource(const BufferedFileSource&) = delete;
    BufferedFileSource& operator=(const BufferedFileSource&) = delete;

    // Opens a regular file; anything else (a FIFO, a device, a folder)
    // fails at once with IoError::not_a_file.
    static std::expected<std::unique_ptr<BufferedFileSource>, IoError> open(const std::filesystem::path& path);

    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }

    // The first `n` (<= kCapacity) unread bytes without consuming them; fewer
    // when the file is shorter.
    std::expected<std::span<const std::uint8_t>, IoError> peek(std::size_t n);

    std::expected<std::span<const std::uint8_t>, IoError> next_chunk() override;

private:
    std::expected<std::size_t, IoError> read_into(std::uint8_t* dst, std::size_t capacity);

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
    std::uint64_t size_ = 0;
};

enum class Compression : std::uint8_t { Plain, Zstd };

// Zstd when the first four bytes, read little-endian, are 0xFD2FB528 (a
// frame) or lie in 0x184D2A50..0x184D2A5F (a skippable frame); fewer than
// four bytes are plain.
Compression sniff_compression(std::span<const std::uint8_t> first_bytes);

struct DocumentSource {
    std::unique_ptr<ByteSource> source;
    Compression compression = Compression::Plain;
};

// Opens a document file: the buffered file, wrapped in a zstd stream when
// the file starts with a zstd frame.
std::expected<DocumentSource, IoError> open_document_source(const std::filesystem::path& path);

}  // namespace tv::codec
