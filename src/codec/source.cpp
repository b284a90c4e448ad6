// Plain byte sources and the compression sniff of document files.

#include "codec/source.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/regular_file.h"
#include "codec/zstd_source.h"

namespace tv::codec {

// The source is not asked for anything when `out` is empty, and an empty chunk ends the loop early
// with a short count.
std::expected<std::size_t, IoError> read_some(ByteSource& source, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto chunk = source.next_chunk();
        if (!chunk) {
            if (chunk.error().kind == IoError::Kind::Interrupted) {
                continue;
            }
            return std::unexpected(std::move(chunk.error()));
        }
        if (chunk->empty()) {
            break;
        }
        // Limits the copy to the room left. With 10 bytes wanted and two chunks of 6, the first
        // gives 6 and the second 4; its other 2 are dropped.
        std::size_t n = std::min(chunk->size(), out.size() - done);
        std::memcpy(out.data() + done, chunk->data(), n);
        done += n;
    }
    return done;
}

// The exchange leaves an empty span behind, so the first call returns the whole slice and the next
// one reports the end of the input.
std::expected<std::span<const std::uint8_t>, IoError> SliceSource::next_chunk() { return std::exchange(bytes_, {}); }

// The buffer is given its full size, not just reserved, because read() stores straight into it and
// begin_ and end_ mark the part that holds data.
BufferedFileSource::BufferedFileSource(int fd) : fd_(fd), buffer_(kCapacity) {}

BufferedFileSource::~BufferedFileSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<std::unique_ptr<BufferedFileSource>, IoError> BufferedFileSource::open(
    const std::filesystem::path& path) {
    auto file = base::open_regular_file(path);
    if (!file) {
        if (file.error().not_regular()) return std::unexpected(IoError::not_a_file());
        return std::unexpected(IoError::from_errno(file.error().error_number, "open", path.native()));
    }
    const std::uint64_t size = file->size();
    const int fd = file->release();
    auto source = std::make_unique<BufferedFileSource>(fd);
    source->size_ = size;
    return source;
}

// A result of 0 is a success that means end of file; both callers rely on it to stop.
std::expected<std::size_t, IoError> BufferedFileSource::read_into(std::uint8_t* dst, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd_, dst, capacity);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return std::unexpected(IoError::from_descriptor_errno(errno, "read", fd_));
        }
    }
}

// May move or refill the buffer, so a span from an earlier peek() or next_chunk() must not be used
// after this call.
std::expected<std::span<const std::uint8_t>, IoError> BufferedFileSource::peek(std::size_t n) {
    n = std::min(n, kCapacity);
    // Moves the unread bytes to the front to make room. With begin_ at 65534, end_ at 65536 and n
    // at 4, the read below would otherwise have a capacity of 0, and its result of 0 would pass
    // for the end of the file. The two ranges may overlap, hence memmove.
    if (end_ - begin_ < n && begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A read may return less than asked for, so one call is not enough to tell a short read from a
    // short file.
    while (end_ - begin_ < n) {
        auto got = read_into(buffer_.data() + end_, kCapacity - end_);
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        if (*got == 0) {
            break;
        }
        end_ += *got;
    }
    return std::span<const std::uint8_t>(buffer_.data() + begin_, std::min(n, end_ - begin_));
}

std::expected<std::span<const std::uint8_t>, IoError> BufferedFileSource::next_chunk() {
    // Bytes left by peek() are handed out before the file is read again, so peeking loses nothing.
    // At the end of the file both indexes become 0 and the returned chunk is empty.
    if (begin_ == end_) {
        auto got = read_into(buffer_.data(), kCapacity);
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        begin_ = 0;
        end_ = *got;
    }
    std::span<const std::uint8_t> chunk(buffer_.data() + begin_, end_ - begin_);
    begin_ = end_;
    return chunk;
}

Compression sniff_compression(std::span<const std::uint8_t> first_bytes) {
    if (first_bytes.size() < 4) {
        return Compression::Plain;
    }
    // Assembled byte by byte, so the result does not depend on the host's byte order: 28 B5 2F FD
    // gives 0xFD2FB528.
    std::uint32_t magic = std::uint32_t{first_bytes[0]} | std::uint32_t{first_bytes[1]} << 8 |
                          std::uint32_t{first_bytes[2]} << 16 | std::uint32_t{first_bytes[3]} << 24;
    bool zstd = magic == 0xFD2FB528u || (magic >= 0x184D2A50u && magic <= 0x184D2A5Fu);
    return zstd ? Compression::Zstd : Compression::Plain;
}

std::expected<DocumentSource, IoError> open_document_source(const std::filesystem::path& path) {
    auto file = BufferedFileSource::open(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // Peeking leaves the four bytes unread, so whichever source is returned still starts at the
    // first byte of the file. An empty or very short file yields fewer bytes and is taken as
    // plain, whereas a read error fails the open.
    auto head = (*file)->peek(4);
    if (!head) {
        return std::unexpected(std::move(head.error()));
    }
    if (sniff_compression(*head) == Compression::Plain) {
        return DocumentSource{.source = std::move(*file), .compression = Compression::Plain};
    }
    auto zstd = ZstdSource::create(std::move(*file));
    if (!zstd) {
        return std::unexpected(std::move(zstd.error()));
    }
    return DocumentSource{.source = std::move(*zstd), .compression = Compression::Zstd};
}

}  // namespace tv::codec
