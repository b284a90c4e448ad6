#pragma once

// The MessagePack writer of every encoder. Integers and lengths take their
// smallest form, floats are always float 32, records are maps keyed by field
// name (named_fields) or arrays in field order. Lengths of 2^32 or more are
// refused with EncodeErrorKind::TooLong instead of being truncated.
//
// Bytes are staged in the writer and handed to the sink in large pieces
// (a VectorSink is appended to directly, a CountingSink only counts them);
// call finish() at the end.

#include <cstdint>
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
    WriteStatus uint(std::uint64_t v);
    WriteStatus sint(std::int64_t v);
    WriteStatus f32(float v);
    WriteStatus str(std::string_view text);
    WriteStatus bin(std::span<const std::uint8_t> bytes);
    WriteStatus bin_header(std::uint64_t length);
    WriteStatus array_header(std::uint64_t count);
    WriteStatus map_header(std::uint64_t count);
    // Small pieces are most of a document, so the two common cases (a
    // measuring sink, a vector with room) are decided here without a call.
    WriteStatus raw(std::span<const std::uint8_t> bytes) {
        if (count_ != nullptr) {
            *count_ += bytes.size();
            return {};
        }
        if (direct_ && bytes.size() <= out_->capacity() - out_->size()) {
            out_->insert(out_->end(), bytes.begin(), bytes.end());
            return {};
        }
        return raw_general(bytes);
    }

    // Hands the staged bytes to the sink and finishes it.
    WriteStatus finish();

private:
    WriteStatus put(std::uint8_t byte) {
        std::uint8_t b[1] = {byte};
        return raw(b);
    }
    WriteStatus header(std::uint8_t fix_base, std::uint8_t fix_limit, std::uint8_t m8, std::uint8_t m16,
                       std::uint8_t m32, std::uint64_t n);
    WriteStatus raw_general(std::span<const std::uint8_t> bytes);
    WriteStatus flush_stage();

    Sink& sink_;
    WriteOptions options_;
    std::vector<std::uint8_t>* out_;  // the sink's vector, or stage_
    std::uint64_t* count_;            // the sink's byte count when it only measures
    bool direct_ = false;             // out_ is the sink's vector
    std::vector<std::uint8_t> stage_;
};

}  // namespace tv::codec
