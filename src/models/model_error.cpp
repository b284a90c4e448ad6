/*
 * Turns an error kind into its enumerator's spelling for messages and tests. The views refer to
 * string literals, so they stay valid for the whole process.
 */
#include "models/model_error.h"

namespace tv::models {

std::string_view name(ModelErrorKind kind) {
    switch (kind) {
        case ModelErrorKind::NotEmbedded: return "NotEmbedded";
        case ModelErrorKind::SizeMismatch: return "SizeMismatch";
        case ModelErrorKind::DigestMismatch: return "DigestMismatch";
        case ModelErrorKind::Inflate: return "Inflate";
        case ModelErrorKind::Malformed: return "Malformed";
        case ModelErrorKind::TensorMissing: return "TensorMissing";
        case ModelErrorKind::WrongDtype: return "WrongDtype";
        case ModelErrorKind::WrongShape: return "WrongShape";
        case ModelErrorKind::TemplateStream: return "TemplateStream";
    }
    // Reached only by a value outside the enumerators, such as an integer cast.
    return "?";
}

}  // namespace tv::models
