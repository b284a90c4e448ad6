#pragma once

// The error value of everything that reads model files and the template
// library: a kind that callers and tests compare, and a sentence that names
// the file or tensor and the values involved.

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::models {

enum class ModelErrorKind : std::uint8_t {
    NotEmbedded,     // no file of that name was compiled into the program
    SizeMismatch,    // the bytes differ in length from the manifest's size
    DigestMismatch,  // the SHA-256 digest differs from the manifest's
    Inflate,         // the deflate stream is broken, short or too long
    Malformed,       // a safetensors image that does not parse
    TensorMissing,   // no tensor of that name
    WrongDtype,      // a tensor of another element type
    WrongShape,      // a tensor of another shape
    TemplateStream,  // the inflated template bytes break their layout
};

struct ModelError {
    ModelErrorKind kind = ModelErrorKind::Malformed;
    std::string message;
};

std::string_view name(ModelErrorKind kind);

}  // namespace tv::models
