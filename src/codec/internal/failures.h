#pragma once

// The write errors that every encoder of this library reports the same way.

#include <expected>
#include <utility>

#include "codec/error.h"

namespace tv::codec::internal {

inline WriteStatus io_failure(IoError io) {
    return std::unexpected(EncodeError{.kind = EncodeErrorKind::Io, .io = std::move(io)});
}

// A failure that a compression or hashing library reports by its own text.
inline WriteStatus library_failure(const char* text) {
    return io_failure(IoError{.kind = IoError::Kind::Other, .text = text});
}

}  // namespace tv::codec::internal
