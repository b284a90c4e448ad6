// Value classes that are not templates.

#include "codec/values.h"

namespace tv::codec {

// A str or array where a number or bool belongs stops here at its marker, while a scalar of the
// wrong kind, such as nil for a bool, passes and is refused by the caller with an invalid type
// message.
Result<Scalar> read_scalar_only(Reader& r) {
    TV_CODEC_TRY(m, r.next_marker());
    if (!is_scalar(form_of(m))) {
        return std::unexpected(DecodeError::unexpected_marker(m));
    }
    return r.read_scalar(m);
}

Result<float> F32::from_scalar(const Scalar& s) {
    switch (s.form) {
        case Form::Float32: return s.f32;
        case Form::Float64:
            // The narrowing rounds to nearest and overflows to infinity; the sign
            // is copied explicitly so that a NaN keeps it too.
            return std::copysign(static_cast<float>(s.f64), std::signbit(s.f64) ? -1.0f : 1.0f);
        // Converting the 64-bit integer straight to float rounds once; going through double could
        // round twice. 16777217 becomes 16777216.
        case Form::UInt: return static_cast<float>(s.u);
        case Form::SInt: return static_cast<float>(s.s);
        // Nil and bool are scalars too, so they get this far and are refused as the wrong type.
        default: return std::unexpected(invalid_type(found_of(s), kExpecting));
    }
}

Result<bool> Bool::read(Reader& r) {
    TV_CODEC_TRY(s, read_scalar_only(r));
    if (s.form == Form::Bool) {
        return s.boolean;
    }
    return std::unexpected(invalid_type(found_of(s), kExpecting));
}

Result<std::string> String::read(Reader& r) {
    TV_CODEC_TRY(m, r.next_marker());
    Form form = form_of(m);
    if (form == Form::Str || form == Form::Bin) {
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_TRY(bytes, r.read_payload(n));
        // check_utf8 returns a value only on a fault. For the bytes 61 c3 the input ends inside a
        // sequence, so the error carries position 1 and length 0.
        if (auto fault = check_utf8(bytes)) {
            if (form == Form::Str) {
                return std::unexpected(DecodeError::invalid_utf8(fault->valid_up_to, fault->error_len.value_or(0)));
            }
            return std::unexpected(invalid_value(Found::of(Found::Kind::Bytes), kExpecting));
        }
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return std::unexpected(r.reject(m, kExpecting));
}

Result<std::span<const std::uint8_t>> read_byte_buffer(Reader& r, std::string_view expecting) {
    TV_CODEC_TRY(m, r.next_marker());
    Form form = form_of(m);
    if (form == Form::Bin) {
        TV_CODEC_TRY(n, r.read_length(m));
        return r.read_payload(n);
    }
    if (form == Form::Str) {
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_TRY(bytes, r.read_payload(n));
        // The test is the reverse of String::read: a fault is what lets a str count as bytes, and
        // valid text is refused with its content quoted in the message.
        if (check_utf8(bytes)) {
            return bytes;
        }
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::unexpected(invalid_type(Found::of_str(text), expecting));
    }
    return std::unexpected(r.reject(m, expecting));
}

Result<Bytes::Value> Bytes::read(Reader& r) {
    // The view from read_byte_buffer ends with the next read, so the bytes are copied out here.
    TV_CODEC_TRY(bytes, read_byte_buffer(r, kExpecting));
    return Value(bytes.begin(), bytes.end());
}

namespace {

// The byte count must be a multiple of 4: 6 bytes would size one word and then copy past its end,
// so both callers check first. Bytes 01 00 00 00 become the word 1. Empty input skips the copy
// because data() may then be null.
BitWords::Value words_of(std::span<const std::uint8_t> bytes) {
    BitWords::Value words(bytes.size() / 4);
    if (!bytes.empty()) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    return words;
}

}  // namespace

Result<BitWords::Value> BitWords::read(Reader& r) {
    TV_CODEC_TRY(m, r.next_marker());
    Form form = form_of(m);
    if (form == Form::Bin) {
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_TRY(bytes, r.read_payload(n));
        if (bytes.size() % 4 != 0) {
            return std::unexpected(DecodeError::custom(std::string(kBitWordBytes)));
        }
        return words_of(bytes);
    }
    if (form == Form::Str) {
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_TRY(bytes, r.read_payload(n));
        auto fault = check_utf8(bytes);
        if (!fault) {
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return std::unexpected(invalid_type(Found::of_str(text), kExpecting));
        }
        // Offered as bytes first; when the words refuse them too, the string's
        // own fault is what gets reported.
        if (bytes.size() % 4 != 0) {
            return std::unexpected(DecodeError::invalid_utf8(fault->valid_up_to, fault->error_len.value_or(0)));
        }
        return words_of(bytes);
    }
    if (form == Form::Array) {
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_CHECK(r.enter());
        Value out;
        TV_CODEC_CHECK(r.reserve_charged(out, Reader::reserve_cap(n, sizeof(std::uint32_t))));
        for (std::uint32_t i = 0; i < n; ++i) {
            // Elements go through U32, so a negative number or a float fails the whole read.
            TV_CODEC_TRY(word, U32::read(r));
            TV_CODEC_CHECK(r.push_charged(out, word));
        }
        r.leave();
        return out;
    }
    return std::unexpected(r.reject(m, kExpecting));
}

}  // namespace tv::codec
