#pragma once

// The MessagePack writer of every encoder. Integers and lengths take their
// smallest form, floats are always float 32, records are maps keyed by field
// name (named_fields) or arrays in field order. Lengths of 2^32 or more are
// refused with EncodeErrorKind::TooLong instead of being truncated.
//
// Bytes are batched in the writer and handed to the sink in large pieces
// (a VectorSink is appended to directly, a CountingSink only counts them);
// call finish() at the end.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "codec/error.h"
#include "codec/sink.h"

namespace tv::codec {

struct WriteOptions {
    bool named_fields = false;  // records as maps (document save) or arrays (snapshots)
};

class Writer {
public:
    explicit Writer(Sink& sink, WriteOptions options = {});

    bool named_fields() const { return options_.named_fields; }

    WriteStatus nil() { return put(0xc0); }
    WriteStatus boolean(bool v) { return put(v ? 0xc3 : 0xc2); }
    // The one-byte forms (fixint, fixstr, fixarray, fixmap) and float 32
    // are most of a document's values, so they are written here without a
    // call; longer forms take the general path.
    WriteStatus uint(std::uint64_t v) { return v <= 0x7f ? put(static_cast<std::uint8_t>(v)) : uint_wide(v); }
    WriteStatus sint(std::int64_t v);
    WriteStatus f32(float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        const std::uint8_t b[5] = {0xca, static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
        return raw(b);
    }
    [[gnu::always_inline]] WriteStatus str(std::string_view text) {
        if (text.size() >= 32) {
            return str_long(text);
        }
        if (auto ok = put(static_cast<std::uint8_t>(0xa0 + text.size())); !ok) [[unlikely]] {
            return ok;
        }
        return raw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    WriteStatus bin(std::span<const std::uint8_t> bytes);
    // A bin whose bytes stay alive and unchanged until the sink's output is
    // taken (a value's own buffer): a sink that writes into its own vector
    // may reference them instead of copying (Sink::write_stable).
    WriteStatus bin_stable(std::span<const std::uint8_t> bytes);
    WriteStatus bin_header(std::uint64_t length);
    WriteStatus array_header(std::uint64_t count) {
        return count < 16 ? put(static_cast<std::uint8_t>(0x90 + count)) : header(0x90, 16, 0, 0xdc, 0xdd, count);
    }
    WriteStatus map_header(std::uint64_t count) {
        return count < 16 ? put(static_cast<std::uint8_t>(0x80 + count)) : header(0x80, 16, 0, 0xde, 0xdf, count);
    }
    // Small pieces are most of a document, so they are gathered in a
    // fixed batch without a call (or only counted, for a measuring sink)
    // and reach the vector or the stage a batch at a time.
    [[gnu::always_inline]] WriteStatus raw(std::span<const std::uint8_t> bytes) {
        if (count_ != nullptr) {
            *count_ += bytes.size();
            return {};
        }
        if (bytes.size() <= kBatch - batched_) {
            copy_into_batch(bytes);
            batched_ += bytes.size();
            return {};
        }
        return raw_general(bytes);
    }
    // A piece of at most kBlock bytes held at the start of a kBlock-byte
    // block (a precomputed field key): the whole block is copied, a fixed
    // size that needs no call, and only `size` bytes count.
    static constexpr std::size_t kBlock = 32;
    [[gnu::always_inline]] WriteStatus raw_block(const std::array<std::uint8_t, kBlock>& block, std::size_t size) {
        if (count_ == nullptr && kBatch - batched_ >= kBlock) {
            std::memcpy(batch_.data() + batched_, block.data(), kBlock);
            batched_ += size;
            return {};
        }
        return raw({block.data(), size});
    }

    // Hands the batched and staged bytes to the sink and finishes it; until
    // then the sink may lack the last bytes written.
    WriteStatus finish();

private:
    // Short pieces (texts, keys, numbers) are copied with fixed-size moves
    // that overlap instead of a call to memcpy.
    [[gnu::always_inline]] void copy_into_batch(std::span<const std::uint8_t> bytes) {
        std::uint8_t* to = batch_.data() + batched_;
        const std::uint8_t* from = bytes.data();
        const std::size_t n = bytes.size();
        if (n > kBlock) {
            std::memcpy(to, from, n);
        } else if (n >= 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                to[i] = from[i];
            }
        }
    }
    [[gnu::always_inline]] WriteStatus put(std::uint8_t byte) {
        std::uint8_t b[1] = {byte};
        return raw(b);
    }
    WriteStatus header(std::uint8_t fix_base, std::uint8_t fix_limit, std::uint8_t m8, std::uint8_t m16,
                       std::uint8_t m32, std::uint64_t n);
    WriteStatus raw_general(std::span<const std::uint8_t> bytes);
    WriteStatus flush_batch();
    WriteStatus put_out(std::span<const std::uint8_t> bytes);
    // One fixed-size piece per form, so that each copy into the batch is
    // inline.
    WriteStatus uint_wide(std::uint64_t v) {
        const auto at = [v](int shift) { return static_cast<std::uint8_t>(v >> shift); };
        if (v <= 0xff) {
            const std::uint8_t b[2] = {0xcc, at(0)};
            return raw(b);
        }
        if (v <= 0xffff) {
            const std::uint8_t b[3] = {0xcd, at(8), at(0)};
            return raw(b);
        }
        if (v <= 0xffffffffu) {
            const std::uint8_t b[5] = {0xce, at(24), at(16), at(8), at(0)};
            return raw(b);
        }
        const std::uint8_t b[9] = {0xcf, at(56), at(48), at(40), at(32), at(24), at(16), at(8), at(0)};
        return raw(b);
    }
    WriteStatus str_long(std::string_view text);
    WriteStatus flush_stage();

    Sink& sink_;
    WriteOptions options_;
    std::vector<std::uint8_t>* out_;  // the sink's vector, or stage_
    std::uint64_t* count_;            // the sink's byte count when it only measures
    std::vector<std::uint8_t> stage_;
    static constexpr std::size_t kBatch = 4096;
    std::size_t batched_ = 0;
    std::array<std::uint8_t, kBatch> batch_;  // the first batched_ bytes are due next
};

}  // namespace tv::codec
