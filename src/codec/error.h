#pragma once

// Errors of the MessagePack document codec.
//
// Decoding has one error type, DecodeError. Its kind says what failed; only
// Message carries a text of its own (the "invalid type: ..." family built by
// texts.h). The other kinds carry data (the I/O error, the marker, a count,
// the UTF-8 position) and message() renders a fixed text for them.
//
// Glossary:
//   marker     the first byte of a MessagePack value (its family and, for the
//              fix forms, the count or value embedded in it)
//   expecting  the text a decode target writes after "expected" in a message
//              ("struct Rect", "a sequence", "u32", ...)

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tv::codec {

// An I/O failure of a byte source or sink.
struct IoError {
    enum class Kind : std::uint8_t {
        UnexpectedEof,  // the input ended before the bytes due
        Interrupted,    // retried by the reader, never reported
        OutOfMemory,
        Other,  // an operating-system or compression-library error
    };
    Kind kind = Kind::Other;
    int os_code = 0;   // errno for operating-system errors, else 0
    std::string text;  // fixed text, the library's text, or empty

    // "failed to fill whole buffer": a marker, length or number cut short.
    static IoError end_of_input();
    // A str/bin/ext payload longer than the rest of the input: no text.
    static IoError payload_end();
    // "incomplete frame": a compressed file that ends inside a zstd frame.
    static IoError incomplete_frame();
    // An operating-system error. With an operation its text is
    // "cannot <operation> <path>: <reason>"; without, the reason alone.
    static IoError from_errno(int code, std::string_view operation = {}, std::string_view path = {});
    // The same for a call on descriptor `fd`, naming the file it is open on.
    static IoError from_descriptor_errno(int code, std::string_view operation, int fd);
    static IoError out_of_memory();
    // "not a regular file": a FIFO, device or folder where a file was named.
    static IoError not_a_file();
    // A decode whose values would take more than `budget` bytes.
    static IoError over_budget(std::uint64_t budget);
};

std::string message(const IoError& error);

enum class ErrorKind : std::uint8_t {
    MarkerReadFailed,  // a value's first byte could not be read
    DataReadFailed,    // a length, number or payload could not be read in full
    UnexpectedMarker,  // a marker that cannot stand where it stands (0xc1 anywhere)
    LengthMismatch,    // more elements than the target took; enum map with != 1 entry
    Message,           // a text: "invalid type: ...", "missing field `x`", ...
    InvalidUtf8,       // a str that is not UTF-8 where bytes are not taken either
    DepthLimit,        // the nesting budget is used up
};

struct DecodeError {
    ErrorKind kind = ErrorKind::Message;
    IoError io;                        // MarkerReadFailed, DataReadFailed
    std::uint8_t marker = 0;           // UnexpectedMarker: the marker byte
    std::uint32_t count = 0;           // LengthMismatch
    std::string text;                  // Message
    std::size_t utf8_valid_up_to = 0;  // InvalidUtf8: length of the valid prefix
    std::uint8_t utf8_error_len = 0;   // InvalidUtf8: 1..3, or 0 when the text ends inside a sequence

    static DecodeError marker_read(IoError io);
    static DecodeError data_read(IoError io);
    static DecodeError unexpected_marker(std::uint8_t marker);
    static DecodeError length_mismatch(std::uint32_t count);
    static DecodeError custom(std::string text);
    static DecodeError invalid_utf8(std::size_t valid_up_to, std::uint8_t error_len);
    static DecodeError depth_limit();

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

std::string message(const DecodeError& error);

template <class T>
using Result = std::expected<T, DecodeError>;
using Status = std::expected<void, DecodeError>;

enum class EncodeErrorKind : std::uint8_t {
    Io,              // the sink refused a write
    TooLong,         // a string, bin or sequence of 2^32 or more elements
    LockPoisoned,    // a field guarded by a poisoned lock
    UnknownVariant,  // an enum value outside its named variants
};

struct EncodeError {
    EncodeErrorKind kind = EncodeErrorKind::Io;
    IoError io;
    std::uint64_t length = 0;    // TooLong; UnknownVariant: the value
    std::string_view enum_name;  // UnknownVariant

    static EncodeError lock_poisoned() { return {.kind = EncodeErrorKind::LockPoisoned}; }
    static EncodeError unknown_variant(std::string_view enum_name, std::uint64_t value) {
        return {.kind = EncodeErrorKind::UnknownVariant, .length = value, .enum_name = enum_name};
    }
};

std::string message(const EncodeError& error);

using WriteStatus = std::expected<void, EncodeError>;

}  // namespace tv::codec
