/*
 * Builds the codec's error values and renders them as text. A factory sets the kind and the fields
 * that belong to it and leaves the others at their defaults; message() switches on the kind and
 * reads the same fields back, so the two must agree. Errors that wrap an IoError get its text
 * through message(const IoError&). A new kind needs a case in the matching switch, or it renders
 * as an empty string.
 */
#include "codec/error.h"

#include <cerrno>

#include <fmt/format.h>

#include "base/system_error.h"

namespace tv::codec {

IoError IoError::end_of_input() { return {.kind = Kind::UnexpectedEof, .text = "failed to fill whole buffer"}; }

// Without a text, message() falls back on the kind and gives "unexpected end of file", which tells
// a payload cut short from the marker or number reported by end_of_input().
IoError IoError::payload_end() { return {.kind = Kind::UnexpectedEof}; }

IoError IoError::incomplete_frame() { return {.kind = Kind::UnexpectedEof, .text = "incomplete frame"}; }

IoError IoError::from_errno(int code, std::string_view operation, std::string_view path) {
    std::string text =
        operation.empty() ? base::system_error_reason(code) : base::system_error_text(operation, path, code);
    // EINTR gets a kind of its own because Reader::refill() tries again on Interrupted and reports
    // the other kinds.
    return {.kind = code == EINTR ? Kind::Interrupted : Kind::Other, .os_code = code, .text = std::move(text)};
}

IoError IoError::from_descriptor_errno(int code, std::string_view operation, int fd) {
    return {.kind = code == EINTR ? Kind::Interrupted : Kind::Other,
            .os_code = code,
            .text = base::descriptor_error_text(operation, fd, code)};
}

IoError IoError::out_of_memory() { return {.kind = Kind::OutOfMemory, .text = "out of memory"}; }

IoError IoError::not_a_file() { return {.kind = Kind::Other, .text = "not a regular file"}; }

IoError IoError::over_budget(std::uint64_t budget) {
    return {.kind = Kind::OutOfMemory,
            .text = fmt::format("the decoded values need more than the {} bytes allowed for this input", budget)};
}

std::string message(const IoError& error) {
    // A stored text wins over the kind; the switch below serves errors built without one.
    if (!error.text.empty()) {
        return error.text;
    }
    switch (error.kind) {
        case IoError::Kind::UnexpectedEof: return "unexpected end of file";
        case IoError::Kind::Interrupted: return "operation interrupted";
        case IoError::Kind::OutOfMemory: return "out of memory";
        case IoError::Kind::Other: break;
    }
    // Reached for Other without a text, where the number is all there is to show: os_code 5 gives
    // "I/O error 5".
    return fmt::format("I/O error {}", error.os_code);
}

DecodeError DecodeError::marker_read(IoError io) { return {.kind = ErrorKind::MarkerReadFailed, .io = std::move(io)}; }

DecodeError DecodeError::data_read(IoError io) { return {.kind = ErrorKind::DataReadFailed, .io = std::move(io)}; }

DecodeError DecodeError::unexpected_marker(std::uint8_t marker) {
    return {.kind = ErrorKind::UnexpectedMarker, .marker = marker};
}

DecodeError DecodeError::length_mismatch(std::uint32_t count) {
    return {.kind = ErrorKind::LengthMismatch, .count = count};
}

DecodeError DecodeError::custom(std::string text) { return {.kind = ErrorKind::Message, .text = std::move(text)}; }

DecodeError DecodeError::invalid_utf8(std::size_t valid_up_to, std::uint8_t error_len) {
    return {.kind = ErrorKind::InvalidUtf8, .utf8_valid_up_to = valid_up_to, .utf8_error_len = error_len};
}

DecodeError DecodeError::depth_limit() { return {.kind = ErrorKind::DepthLimit}; }

std::string message(const DecodeError& error) {
    switch (error.kind) {
        case ErrorKind::MarkerReadFailed: return fmt::format("error while reading marker byte: {}", message(error.io));
        case ErrorKind::DataReadFailed: return fmt::format("error while reading data: {}", message(error.io));
        case ErrorKind::UnexpectedMarker: return fmt::format("unexpected marker 0x{:02x}", error.marker);
        case ErrorKind::LengthMismatch: return fmt::format("length mismatch: expected {} elements", error.count);
        case ErrorKind::Message: return error.text;
        case ErrorKind::InvalidUtf8:
            // A length of 0 means the text ended inside a sequence, so there is no count of bad
            // bytes to print. "ab" followed by a lone 0xc3 has 2 valid bytes and takes this
            // branch.
            if (error.utf8_error_len == 0) {
                return fmt::format("invalid utf-8: incomplete sequence after {} valid bytes", error.utf8_valid_up_to);
            }
            return fmt::format("invalid utf-8 sequence of {} bytes after {} valid bytes", error.utf8_error_len,
                               error.utf8_valid_up_to);
        case ErrorKind::DepthLimit: return "nesting too deep";
    }
    return {};
}

std::string message(const EncodeError& error) {
    switch (error.kind) {
        case EncodeErrorKind::Io: return message(error.io);
        case EncodeErrorKind::TooLong:
            return fmt::format("length {} does not fit in a 32-bit MessagePack header", error.length);
        case EncodeErrorKind::LockPoisoned: return "lock poison error while serializing";
        case EncodeErrorKind::UnknownVariant:
            // For this kind `length` holds the refused enum value, not a length.
            return fmt::format("enum {} has no variant {}", error.enum_name, error.length);
    }
    return {};
}

}  // namespace tv::codec
