// MessagePack encoding of single values, in the forms of the MessagePack
// format, always the shortest one for integers and lengths.

#include "codec/writer.h"

namespace tv::codec {

namespace {

constexpr std::size_t kStageFlush = 64 * 1024;

WriteStatus too_long(std::uint64_t n) {
    return std::unexpected(EncodeError{.kind = EncodeErrorKind::TooLong, .length = n});
}

}  // namespace

// out_ is either the sink's own vector or stage_; comparing it with &stage_ is how the other
// methods tell that bytes still have to be pushed to the sink.
Writer::Writer(Sink& sink, WriteOptions options) : sink_(sink), options_(options) {
    count_ = sink.byte_count();
    out_ = sink.direct_vector();
    if (out_ == nullptr) {
        out_ = &stage_;
    }
}

WriteStatus Writer::raw_general(std::span<const std::uint8_t> bytes) {
    // Batched bytes were written earlier, so they must leave first to keep the output in order.
    if (auto ok = flush_batch(); !ok) {
        return ok;
    }
    if (bytes.size() <= kBatch) {
        return raw(bytes);
    }
    return put_out(bytes);
}

WriteStatus Writer::flush_batch() {
    if (batched_ == 0) {
        return {};
    }
    auto ok = put_out({batch_.data(), batched_});
    // The batch is emptied even when put_out failed, so a later flush does not send those bytes
    // again.
    batched_ = 0;
    return ok;
}

WriteStatus Writer::put_out(std::span<const std::uint8_t> bytes) {
    // A piece of 64 KiB or more goes to the sink without being staged, after the stage is flushed
    // so that older bytes stay ahead. Smaller pieces collect: 60000 staged bytes plus 10000 make
    // 70000, which passes the limit of 65536 and is written as one piece.
    if (out_ == &stage_ && bytes.size() >= kStageFlush) {
        if (auto ok = flush_stage(); !ok) {
            return ok;
        }
        return sink_.write(bytes);
    }
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    if (out_ == &stage_ && stage_.size() >= kStageFlush) {
        return flush_stage();
    }
    return {};
}

WriteStatus Writer::flush_stage() {
    if (stage_.empty()) {
        return {};
    }
    auto ok = sink_.write(stage_);
    stage_.clear();
    return ok;
}

// The order matters: the batch may land in the stage, and the stage has to reach the sink before
// the sink is finished.
WriteStatus Writer::finish() {
    if (auto ok = flush_batch(); !ok) {
        return ok;
    }
    if (auto ok = flush_stage(); !ok) {
        return ok;
    }
    return sink_.finish();
}

WriteStatus Writer::sint(std::int64_t v) {
    if (v >= 0) {
        return uint(static_cast<std::uint64_t>(v));
    }
    std::uint8_t b[9];
    std::size_t n;
    if (v >= -32) {
        b[0] = static_cast<std::uint8_t>(v);
        n = 1;
    } else if (v >= INT8_MIN) {
        b[0] = 0xd0;
        n = 2;
    } else if (v >= INT16_MIN) {
        b[0] = 0xd1;
        n = 3;
    } else if (v >= INT32_MIN) {
        b[0] = 0xd2;
        n = 5;
    } else {
        b[0] = 0xd3;
        n = 9;
    }
    // The two's complement bytes follow in big-endian order: -200 gives d1 ff 38. For -32 to -1
    // the low byte is already the whole encoding and the loop does not run.
    auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 1; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(u >> (8 * (n - 1 - i)));
    }
    return raw({b, n});
}

// fix_limit is exclusive and 0 turns the one-byte form off, as an m8 of 0 does for the 8-bit
// length. For a str, 31 gives bf, 32 gives d9 20 and 300 gives da 01 2c.
WriteStatus Writer::header(std::uint8_t fix_base, std::uint8_t fix_limit, std::uint8_t m8, std::uint8_t m16,
                           std::uint8_t m32, std::uint64_t n) {
    if (n > 0xffffffffu) {
        return too_long(n);
    }
    std::uint8_t b[5];
    std::size_t len;
    if (n < fix_limit) {
        b[0] = static_cast<std::uint8_t>(fix_base + n);
        len = 1;
    } else if (m8 != 0 && n <= 0xff) {
        b[0] = m8;
        b[1] = static_cast<std::uint8_t>(n);
        len = 2;
    } else if (n <= 0xffff) {
        b[0] = m16;
        b[1] = static_cast<std::uint8_t>(n >> 8);
        b[2] = static_cast<std::uint8_t>(n);
        len = 3;
    } else {
        b[0] = m32;
        for (int i = 0; i < 4; ++i) {
            b[1 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        }
        len = 5;
    }
    return raw({b, len});
}

WriteStatus Writer::str_long(std::string_view text) {
    if (auto ok = header(0xa0, 32, 0xd9, 0xda, 0xdb, text.size()); !ok) {
        return ok;
    }
    return raw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

WriteStatus Writer::bin_header(std::uint64_t length) { return header(0, 0, 0xc4, 0xc5, 0xc6, length); }

WriteStatus Writer::bin_stable(std::span<const std::uint8_t> bytes) {
    if (auto ok = bin_header(bytes.size()); !ok) {
        return ok;
    }
    // Through the stage (a stream) the pieces keep their sizes, so that a
    // compressing sink sees the same writes as for any other bin.
    if (count_ != nullptr || out_ == &stage_ || bytes.size() <= kBatch) {
        return raw(bytes);
    }
    // The header just written may still sit in the batch and must precede the payload.
    if (auto ok = flush_batch(); !ok) {
        return ok;
    }
    return sink_.write_stable(bytes);
}

WriteStatus Writer::bin(std::span<const std::uint8_t> bytes) {
    if (auto ok = bin_header(bytes.size()); !ok) {
        return ok;
    }
    return raw(bytes);
}

}  // namespace tv::codec
