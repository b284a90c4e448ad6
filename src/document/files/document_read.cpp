// Document read: extension check, first-bytes sniffing (zstd frame or
// skippable frame magic, else plain MessagePack), a streamed decode of the
// Document record (records_codec.h) and the cross-record validation.

#include "document/files/document_read.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/debug_text.h"
#include "base/duration_text.h"
#include "base/log.h"
#include "codec/record.h"
#include "codec/zstd_source.h"
#include "document/files/records_codec.h"
#include "document/validate.h"

namespace tv::document {
namespace {

using Clock = std::chrono::steady_clock;

// An input with no bytes at all.
class EmptySource final : public codec::ByteSource {
public:
    // An empty chunk is the end-of-input mark that read_all and read_to_end look for, so this
    // source ends on the first call.
    std::expected<std::span<const std::uint8_t>, codec::IoError> next_chunk() override {
        return std::span<const std::uint8_t>{};
    }
};

// Settings a file may hold beyond what the program offers are brought into
// range: a padding of 2^31 texels would keep a bake busy for hours.
void clamp_settings(Model& model) {
    // Only the upper end is cut; paddings at or below the maximum stay as the file has them.
    for (TextureSet& set : model.texture_sets) set.padding = std::min(set.padding, kMaxTexturePadding);
}

// Both decode_document overloads end here, so streamed and in-memory input get the same checks and
// the same error kind for a failed decode. Only the model leaves; the rest of the Document is
// dropped.
std::expected<Model, DocumentError> checked(codec::Result<Document> decoded) {
    if (!decoded) return std::unexpected(DocumentError::deserialization(codec::message(decoded.error())));
    Document document = std::move(*decoded);
    // Validation comes before clamping, so it judges the values as the file holds them, and a
    // rejected document is never adjusted.
    if (auto valid = validate_document(document); !valid) return std::unexpected(valid.error());
    clamp_settings(document.model);
    return std::move(document.model);
}

}  // namespace

// Collects chunks until the source hands out an empty one. At the top of each round out.size() is
// at most limit, which the subtraction below relies on.
std::expected<std::vector<std::uint8_t>, codec::IoError> read_all(codec::ByteSource& source, std::uint64_t limit) {
    std::vector<std::uint8_t> out;
    // A decompressor's window is held to the limit too.
    source.limit_held_bytes(limit);
    for (;;) {
        auto chunk = source.next_chunk();
        if (!chunk) {
            // An interrupted read delivered nothing and is not an end, so the loop simply asks
            // again.
            if (chunk.error().kind == codec::IoError::Kind::Interrupted) continue;
            // A source that hits the limit itself, for example with its window, reports the same
            // over_budget error as the size check below, so callers see one error for both cases.
            if (chunk.error().kind == codec::IoError::Kind::OutOfMemory) {
                return std::unexpected(codec::IoError::over_budget(limit));
            }
            return std::unexpected(chunk.error());
        }
        if (chunk->empty()) return out;
        // Comparing with the room left avoids a sum that could overflow when the limit is near the
        // top of 64 bits. With a limit of 100 and 90 bytes held, a chunk of 10 fits and one of 11
        // fails before it is copied.
        if (chunk->size() > limit - out.size()) return std::unexpected(codec::IoError::over_budget(limit));
        out.insert(out.end(), chunk->begin(), chunk->end());
    }
}

// "scene.tv3" gives "tv3" and "a.tar.gz" gives "gz". ".tv3" gives nothing because its only dot
// comes first, while "scene." gives an empty string, which is not the same as nothing.
std::optional<std::string> file_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Without its own test ".." would pass the dot check below, its last dot being at index 1, and
    // count as having an empty extension.
    if (name.empty() || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool same_extension(std::string_view a, std::string_view b) {
    // Equal lengths are also what make b[i] valid in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, by hand, so the result does not depend on the locale and the
        // bytes of non-ASCII characters must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool has_extension(const std::filesystem::path& path, std::string_view extension) {
    const auto found = file_extension(path);
    // A path without an extension does not match even when the wanted extension is empty.
    return found && same_extension(*found, extension);
}

namespace {

// Reads what follows the document to the end of the input, dropping at most
// `limit` bytes. A compressed stream finds out only there that its frame
// stopped early or that its content checksum differs.
std::expected<void, codec::IoError> read_to_end(codec::ByteSource& source, std::uint64_t limit) {
    std::uint64_t dropped = 0;
    for (;;) {
        auto chunk = source.next_chunk();
        if (!chunk) {
            if (chunk.error().kind == codec::IoError::Kind::Interrupted) continue;
            return std::unexpected(chunk.error());
        }
        if (chunk->empty()) return {};
        // dropped never exceeds limit, so the subtraction cannot wrap. The bound stops a tiny
        // compressed file from unpacking endless data after its document.
        if (chunk->size() > limit - dropped) return std::unexpected(codec::IoError::over_budget(limit));
        dropped += chunk->size();
    }
}

}  // namespace

std::expected<Model, DocumentError> decode_document(codec::ByteSource& source, DecodeOptions options) {
    // The same budget bounds the decoded values and, separately, the bytes dropped after them. It
    // follows the stored size, so callers have to pass input_bytes; the default of 0 gets the
    // budget of an empty input.
    const std::uint64_t budget = codec::memory_budget_for(options.input_bytes);
    auto decoded = codec::decode<codec::Record<Document>>(source, {.scalar_form_allowed = options.scalar_form_allowed,
                                                                   .memory_budget = budget});
    // The rest is read only after a successful decode, so a decode failure keeps its own, more
    // exact reason.
    if (decoded) {
        if (auto ended = read_to_end(source, budget); !ended) {
            // A fully decoded document is given up when its stream turns out damaged at the end.
            // checked() then reports it as a DeserializationError.
            decoded = std::unexpected(codec::DecodeError::data_read(std::move(ended.error())));
        }
    }
    return checked(std::move(decoded));
}

// The bytes are already in memory, so there is no stream whose end has to be verified. Taking the
// larger size keeps unpacked data from being budgeted by its smaller compressed size.
std::expected<Model, DocumentError> decode_document(std::span<const std::uint8_t> bytes, DecodeOptions options) {
    return checked(codec::decode<codec::Record<Document>>(
        bytes,
        {.scalar_form_allowed = options.scalar_form_allowed,
         .memory_budget = codec::memory_budget_for(std::max<std::uint64_t>(options.input_bytes, bytes.size()))}));
}

std::expected<Model, DocumentError> read_document(const std::filesystem::path& source,
                                                  std::string_view document_extension) {
    // The extension is judged from the name alone, before the disk is touched, so a wrong one
    // fails without any clean-up or read.
    const auto extension = file_extension(source);
    if (!extension) {
        base::log_error("Error: File has no extension, expected '{}'", document_extension);
        return std::unexpected(DocumentError{DocumentErrorKind::InvalidFileExtension, {}, {}});
    }
    if (!same_extension(*extension, document_extension)) {
        base::log_error("Error: File extension '{}' does not match expected extension '{}'", *extension,
                        document_extension);
        return std::unexpected(DocumentError{DocumentErrorKind::InvalidFileExtension, *extension, {}});
    }

    // What a save killed midway left beside the document goes now.
    std::error_code real_error;
    // Resolving links makes the clean-up look beside the real file. The overload with an error
    // code does not report file system errors by throwing, and the path as given is used when
    // resolving fails.
    const std::filesystem::path real = std::filesystem::weakly_canonical(source, real_error);
    (void)base::remove_ended_partial_files(real_error ? source : real);

    base::log_info("Document Read PersistentFile {{ source: FileSystem({}) }}", base::debug_quoted(source.string()));
    const auto start = Clock::now();
    // The steps sit in a lambda so that each early return still reaches the timing line after it,
    // on failure as on success.
    auto result = [&]() -> std::expected<Model, DocumentError> {
        std::unique_ptr<codec::ByteSource> input;
        std::span<const std::uint8_t> first;
        std::uint64_t file_size = 0;
        if (auto file = codec::BufferedFileSource::open(source)) {
            // The size is taken before the source is moved away; for a compressed file it is the
            // compressed size.
            file_size = (*file)->size();
            // Peeking leaves the bytes in the source, so the decoder still starts at the first
            // byte.
            auto peeked = (*file)->peek(4);
            if (!peeked) {
                return std::unexpected(
                    DocumentError{DocumentErrorKind::FileCorrupted, {}, codec::message(peeked.error())});
            }
            first = *peeked;
            // Moving the unique_ptr passes on the pointer and leaves the source object in place,
            // so a view into its buffer still holds.
            input = std::move(*file);
        } else {
            // A file that cannot be opened becomes an empty input and so meets the same
            // FileNotFound as a file of zero bytes.
            input = std::make_unique<EmptySource>();
        }
        if (first.empty()) return std::unexpected(DocumentError{DocumentErrorKind::FileNotFound, {}, {}});

        if (codec::sniff_compression(first) == codec::Compression::Zstd) {
            auto stream = codec::ZstdSource::create(std::move(input));
            if (!stream) {
                return std::unexpected(
                    DocumentError{DocumentErrorKind::CompressionError, {}, codec::message(stream.error())});
            }
            return decode_document(**stream, {.input_bytes = file_size});
        }
        return decode_document(*input, {.input_bytes = file_size});
    }();
    base::log_info("  Read + deserialize: {}",
                   base::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start)));
    return result;
}

}  // namespace tv::document
