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
    WriteStatus f32(float v) { return marker_and_big_endian(0xca, std::bit_cast<std::uint32_t>(v)); }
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
    WriteStatus uint_wide(std::uint64_t v) {
        if (v <= 0xff) {
            return marker_and_big_endian(0xcc, static_cast<std::uint8_t>(v));
        }
        if (v <= 0xffff) {
            return marker_and_big_endian(0xcd, static_cast<std::uint16_t>(v));
        }
        if (v <= 0xffffffffu) {
            return marker_and_big_endian(0xce, static_cast<std::uint32_t>(v));
        }
        return marker_and_big_endian(0xcf, v);
    }
    // A marker and its big-endian payload, stored as one byte and one
    // swapped word: a piece built byte by byte on the stack and copied as
    // a whole would stall on store forwarding.
    template <class U>
    [[gnu::always_inline]] WriteStatus marker_and_big_endian(std::uint8_t marker, U value) {
        if (count_ == nullptr && kBatch - batched_ >= 1 + sizeof(U)) {
            U swapped = value;
            if constexpr (sizeof(U) == 2) swapped = __builtin_bswap16(value);
            if constexpr (sizeof(U) == 4) swapped = __builtin_bswap32(value);
            if constexpr (sizeof(U) == 8) swapped = __builtin_bswap64(value);
            std::uint8_t* to = batch_.data() + batched_;
            to[0] = marker;
            std::memcpy(to + 1, &swapped, sizeof(U));
            batched_ += 1 + sizeof(U);
            return {};
        }
        std::uint8_t b[1 + sizeof(U)];
        b[0] = marker;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            b[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (sizeof(U) - 1 - i)));
        }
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
