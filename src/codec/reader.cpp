// MessagePack reading mechanics: markers, big-endian numbers, payloads that
// straddle source chunks, skipping, and the rejection of values a target does
// not take. The marker table is the MessagePack format's.

#include "codec/reader.h"

#include "codec/internal/try.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tv::codec {

// Describes a scalar already read, for an "invalid type" message. A 32-bit float is widened to
// double, which is exact. The default case stands for the 64-bit float, so only scalar forms may
// come in here.
Found found_of(const Scalar& s) {
    switch (s.form) {
        case Form::Nil: return Found::of(Found::Kind::Unit);
        case Form::Bool: return Found::of_bool(s.boolean);
        case Form::UInt: return Found::of_unsigned(s.u);
        case Form::SInt: return Found::of_signed(s.s);
        case Form::Float32: return Found::of_float(static_cast<double>(s.f32));
        default: return Found::of_float(s.f64);
    }
}

// The budget starts two separate counters: budget_left_ for memory held, which can grow again when
// the source frees some, and input_left_ for chunk bytes delivered, which only falls.
Reader::Reader(ByteSource& source, ReadOptions options)
    : source_(&source), options_(options), budget_left_(options.memory_budget), input_left_(options.memory_budget) {
    scratch_.reserve(128);
    // The scratch is charged from the start. The min stops the unsigned counter at 0 when the
    // budget is smaller than this first charge.
    budget_left_ -= std::min(budget_left_, heap_cost(scratch_.capacity()));
}

// The whole input is one chunk and there is no source, so refill() reports the end as soon as
// these bytes are used up.
Reader::Reader(std::span<const std::uint8_t> bytes, ReadOptions options)
    : cur_(bytes.data()), end_(bytes.data() + bytes.size()), options_(options), budget_left_(options.memory_budget) {}

// Replaces the current chunk; true means at least one byte is ready, false the end of the input.
// Call it only when cur_ has reached end_, since unread bytes of the old chunk would be lost. An
// empty chunk counts as the end.
std::expected<bool, IoError> Reader::refill() {
    if (source_ == nullptr) {
        return false;
    }
    for (;;) {
        auto chunk = next_chunk_within_budget();
        if (!chunk) {
            if (chunk.error().kind == IoError::Kind::Interrupted) {
                continue;
            }
            return std::unexpected(std::move(chunk.error()));
        }
        cur_ = chunk->data();
        end_ = chunk->data() + chunk->size();
        return !chunk->empty();
    }
}

// Fetches a chunk and settles what the source holds before and after the call. With 100 bytes left
// and 30 already charged, a source now holding 50 is charged 20 more, leaving 80, and may grow to
// 130. If it then holds 70, 60 are left; if it shrinks to 20 instead, 110 are.
std::expected<std::span<const std::uint8_t>, IoError> Reader::next_chunk_within_budget() {
    const IoError over = IoError::over_budget(options_.memory_budget);
    // What the source took since the last chunk is charged first; it may
    // take no more than what is left.
    const std::uint64_t held = source_->held_bytes();
    if (held > source_held_) {
        if (held - source_held_ > budget_left_) return std::unexpected(over);
        budget_left_ -= held - source_held_;
        source_held_ = held;
    }
    source_->limit_held_bytes(source_held_ + budget_left_);
    auto chunk = source_->next_chunk();
    const std::uint64_t now = source_->held_bytes();
    if (now >= source_held_) {
        // Clamped, so a source that went over its limit empties the budget and does not wrap the
        // counter.
        budget_left_ -= std::min(now - source_held_, budget_left_);
    } else {
        budget_left_ += source_held_ - now;  // freed
    }
    source_held_ = now;
    if (!chunk) {
        // A source that runs out of memory is reported as over budget, in the same words as the
        // checks made here.
        if (chunk.error().kind == IoError::Kind::OutOfMemory) return std::unexpected(over);
        return chunk;
    }
    // Bounds the sum of all chunk sizes by the budget, even when the source holds little memory at
    // a time.
    if (chunk->size() > input_left_) return std::unexpected(over);
    input_left_ -= chunk->size();
    return chunk;
}

// Gets the next marker from a fresh chunk, so the current one must be used up. A clean end of
// input is an error here too: a value was due.
Result<std::uint8_t> Reader::next_marker_slow() {
    auto more = refill();
    if (!more) {
        // Past the budget is the fault of the data read so far, not of
        // the marker that would come next.
        if (more.error().kind == IoError::Kind::OutOfMemory) {
            return std::unexpected(DecodeError::data_read(std::move(more.error())));
        }
        return std::unexpected(DecodeError::marker_read(std::move(more.error())));
    }
    if (!*more) {
        return std::unexpected(DecodeError::marker_read(IoError::end_of_input()));
    }
    return *cur_++;
}

// Copies exactly n bytes, across as many chunks as it takes: a 4-byte number with 1 byte left in
// the chunk takes that byte, refills, then takes 3. After a failure the bytes copied so far stay
// consumed. Callers wrap the IoError as data_read.
std::expected<void, IoError> Reader::read_fixed(std::uint8_t* dst, std::size_t n) {
    while (n > 0) {
        if (cur_ == end_) {
            auto more = refill();
            if (!more) {
                return std::unexpected(std::move(more.error()));
            }
            if (!*more) {
                return std::unexpected(IoError::end_of_input());
            }
        }
        std::size_t take = std::min(n, static_cast<std::size_t>(end_ - cur_));
        std::memcpy(dst, cur_, take);
        cur_ += take;
        dst += take;
        n -= take;
    }
    return {};
}

namespace {

// Big-endian, first byte highest: 0x01 0x02 gives 1 * 256 + 2 = 258. More than 8 bytes would push
// the first ones out of the result.
std::uint64_t load_be(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

// Bytes that follow a number's marker. 0 means the marker has no number after it, which
// read_scalar refuses once it has dealt with the one-byte scalars.
std::size_t payload_width(std::uint8_t m) {
    switch (m) {
        case 0xcc:
        case 0xd0: return 1;
        case 0xcd:
        case 0xd1: return 2;
        case 0xca:
        case 0xce:
        case 0xd2: return 4;
        case 0xcb:
        case 0xcf:
        case 0xd3: return 8;
        default: return 0;
    }
}

}  // namespace

// Reads the rest of a scalar whose marker m is already consumed. Values held in the marker itself
// return early; the others load a big-endian number. Only the field that belongs to `form` is set
// from the input.
Result<Scalar> Reader::read_scalar(std::uint8_t m) {
    Scalar s{.form = form_of(m)};
    if (m <= 0x7f) {
        s.u = m;
        return s;
    }
    // The marker is the value in two's complement: 0xe0 is -32 and 0xff is -1.
    if (m >= 0xe0) {
        s.s = static_cast<std::int8_t>(m);
        return s;
    }
    if (m == 0xc2 || m == 0xc3) {
        s.boolean = m == 0xc3;
        return s;
    }
    if (m == 0xc0) {
        return s;
    }
    std::size_t width = payload_width(m);
    if (width == 0) {
        return std::unexpected(DecodeError::unexpected_marker(m));
    }
    std::uint8_t bytes[8];
    std::uint64_t raw;
    // Usually the number lies whole in the chunk and is loaded in place; the buffer is needed only
    // when it crosses into the next chunk.
    if (static_cast<std::size_t>(end_ - cur_) >= width) [[likely]] {
        raw = load_be(cur_, width);
        cur_ += width;
    } else {
        if (auto ok = read_fixed(bytes, width); !ok) {
            return std::unexpected(DecodeError::data_read(std::move(ok.error())));
        }
        raw = load_be(bytes, width);
    }
    switch (m) {
        case 0xca: s.f32 = std::bit_cast<float>(static_cast<std::uint32_t>(raw)); break;
        case 0xcb: s.f64 = std::bit_cast<double>(raw); break;
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf: s.u = raw; break;
        // Narrowing to the number's own width first makes the sign extend: raw 0xff becomes -1,
        // where a direct cast to 64 bits would give 255.
        case 0xd0: s.s = static_cast<std::int8_t>(raw); break;
        case 0xd1: s.s = static_cast<std::int16_t>(raw); break;
        case 0xd2: s.s = static_cast<std::int32_t>(raw); break;
        default: s.s = static_cast<std::int64_t>(raw); break;
    }
    return s;
}

// The length or count that belongs to marker m, either held in its low bits (0x93 is an array of
// 3, 0xa5 a str of 5), fixed by the marker, or in 1, 2 or 4 bytes after it. A map's count is in
// entries, so it has twice as many values. An ext's length leaves out its type byte.
Result<std::uint32_t> Reader::read_length(std::uint8_t m) {
    if (m >= 0x80 && m <= 0x8f) return m & 0x0fu;
    if (m >= 0x90 && m <= 0x9f) return m & 0x0fu;
    if (m >= 0xa0 && m <= 0xbf) return m & 0x1fu;
    std::size_t width = 0;
    switch (m) {
        case 0xd4: return 1u;
        case 0xd5: return 2u;
        case 0xd6: return 4u;
        case 0xd7: return 8u;
        case 0xd8: return 16u;
        case 0xc4:
        case 0xc7:
        case 0xd9: width = 1; break;
        case 0xc5:
        case 0xc8:
        case 0xda:
        case 0xdc:
        case 0xde: width = 2; break;
        case 0xc6:
        case 0xc9:
        case 0xdb:
        case 0xdd:
        case 0xdf: width = 4; break;
        default: return std::unexpected(DecodeError::unexpected_marker(m));
    }
    std::uint8_t bytes[4];
    if (auto ok = read_fixed(bytes, width); !ok) {
        return std::unexpected(DecodeError::data_read(std::move(ok.error())));
    }
    return static_cast<std::uint32_t>(load_be(bytes, width));
}

// The type byte stands between an ext's length and its payload, so call this after read_length and
// before read_payload.
Result<std::uint8_t> Reader::read_ext_type() {
    std::uint8_t type;
    if (auto ok = read_fixed(&type, 1); !ok) {
        return std::unexpected(DecodeError::data_read(std::move(ok.error())));
    }
    return type;
}

Status Reader::grow_scratch(std::size_t needed, std::size_t most) {
    const std::size_t capacity = scratch_.capacity();
    if (needed <= capacity) return {};
    // Doubles to keep regrowth rare, but stops at `most` unless `needed` is larger. From a
    // capacity of 600 with 700 needed and at most 1000, doubling gives 1200 and the cap 1000.
    const std::size_t grown = std::min(std::max(needed, 2 * capacity), std::max(most, needed));
    return reserve_charged(scratch_, grown);
}

// Returns a view, not a copy: it points into the current chunk or the scratch, so use it before
// reading on. A length of 0 takes the first branch even at the end of the input and gives an empty
// view.
Result<std::span<const std::uint8_t>> Reader::read_payload(std::uint32_t n) {
    // Charged as the block a decoded value copies the payload into.
    if (static_cast<std::size_t>(end_ - cur_) >= n) [[likely]] {
        TV_CODEC_CHECK(charge(heap_cost(n)));
        std::span<const std::uint8_t> view(cur_, n);
        cur_ += n;
        return view;
    }
    // The payload straddles chunks (or runs past the end): gather it in the
    // scratch. Its whole length is charged first, so a length past the budget
    // is refused before a decompressing source inflates any of its bytes. The
    // scratch grows only with the bytes that really arrive, never past the
    // payload, and its growth is charged too: the payload is then held twice,
    // here and in the value decoded from it.
    TV_CODEC_CHECK(charge(heap_cost(n)));
    // Clearing keeps the capacity, so room charged for an earlier payload is used again without a
    // new charge.
    scratch_.clear();
    std::size_t missing = n;
    for (;;) {
        std::size_t take = std::min(missing, static_cast<std::size_t>(end_ - cur_));
        TV_CODEC_CHECK(grow_scratch(scratch_.size() + take, n));
        scratch_.insert(scratch_.end(), cur_, cur_ + take);
        cur_ += take;
        missing -= take;
        // Tested before refilling, so a payload that ends with its chunk does not ask the source
        // for more.
        if (missing == 0) {
            break;
        }
        auto more = refill();
        if (!more) {
            return std::unexpected(DecodeError::data_read(std::move(more.error())));
        }
        if (!*more) {
            return std::unexpected(DecodeError::data_read(IoError::payload_end()));
        }
    }
    return std::span<const std::uint8_t>(scratch_);
}

// Skips one whole value, nested ones included, by recursion with skip_after(). Each container
// passes enter() on the way down, which is what bounds the recursion.
Status Reader::skip_value() {
    auto m = next_marker();
    if (!m) {
        return std::unexpected(std::move(m.error()));
    }
    return skip_after(*m);
}

// Skips the rest of a value whose marker is already consumed.
Status Reader::skip_after(std::uint8_t m) {
    Form form = form_of(m);
    if (is_scalar(form)) {
        auto s = read_scalar(m);
        if (!s) {
            return std::unexpected(std::move(s.error()));
        }
        return {};
    }
    if (form == Form::Reserved) {
        return std::unexpected(DecodeError::unexpected_marker(m));
    }
    auto len = read_length(m);
    if (!len) {
        return std::unexpected(std::move(len.error()));
    }
    switch (form) {
        case Form::Str:
        // Skipped text and bytes go through read_payload, so they are charged to the budget like
        // kept ones. The text is not checked for UTF-8.
        case Form::Bin: {
            auto p = read_payload(*len);
            if (!p) {
                return std::unexpected(std::move(p.error()));
            }
            return {};
        }
        case Form::Ext: {
            // An ext takes a level of depth like an array or map, though nothing is nested in it.
            if (auto ok = enter(); !ok) {
                return ok;
            }
            auto type = read_ext_type();
            if (!type) {
                return std::unexpected(std::move(type.error()));
            }
            auto p = read_payload(*len);
            if (!p) {
                return std::unexpected(std::move(p.error()));
            }
            leave();
            return {};
        }
        default: {  // Array, Map
            if (auto ok = enter(); !ok) {
                return ok;
            }
            // A map entry is a key and a value. The product needs 64 bits: a count of 2^32 - 1
            // gives 8589934590 values, which would wrap in 32.
            std::uint64_t items = form == Form::Map ? std::uint64_t{*len} * 2 : *len;
            for (std::uint64_t i = 0; i < items; ++i) {
                if (auto ok = skip_value(); !ok) {
                    return ok;
                }
            }
            leave();
            return {};
        }
    }
}

// Builds the error for a value the target does not take; marker m is already consumed. The value
// is read as far as the message needs, and a failure on the way (input cut short, budget, depth)
// is returned in place of "invalid type".
DecodeError Reader::reject(std::uint8_t m, std::string_view expecting) {
    Form form = form_of(m);
    if (is_scalar(form)) {
        auto s = read_scalar(m);
        if (!s) {
            return std::move(s.error());
        }
        return invalid_type(found_of(*s), expecting);
    }
    if (form == Form::Reserved) {
        return DecodeError::unexpected_marker(m);
    }
    auto len = read_length(m);
    if (!len) {
        return std::move(len.error());
    }
    switch (form) {
        case Form::Str: {
            auto p = read_payload(*len);
            if (!p) {
                return std::move(p.error());
            }
            // The message quotes the text, so it must be valid UTF-8 first; otherwise that fault
            // is the error reported. A missing error_len, for text that ends inside a sequence,
            // becomes 0.
            if (auto fault = check_utf8(*p)) {
                return DecodeError::invalid_utf8(fault->valid_up_to, fault->error_len.value_or(0));
            }
            std::string_view text(reinterpret_cast<const char*>(p->data()), p->size());
            return invalid_type(Found::of_str(text), expecting);
        }
        case Form::Bin: {
            auto p = read_payload(*len);
            if (!p) {
                return std::move(p.error());
            }
            return invalid_type(Found::of(Found::Kind::Bytes), expecting);
        }
        // Array, map and ext are named by kind alone, so their content stays unread and the reader
        // is left just after the length. Taking a level first means that at the depth limit the
        // error from enter() is the one returned.
        default: {
            if (auto ok = enter(); !ok) {
                return std::move(ok.error());
            }
            Found::Kind kind = form == Form::Array ? Found::Kind::Sequence
                               : form == Form::Map ? Found::Kind::Map
                                                   : Found::Kind::Newtype;
            return invalid_type(Found::of(kind), expecting);
        }
    }
}

}  // namespace tv::codec
