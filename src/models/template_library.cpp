// The template library: the embedded raw deflate stream is inflated in one
// call (it must end exactly at the end of the input and of the output),
// checked against the digest of the inflated bytes that the manifest holds,
// and read into templates sorted by corner count with one index range per
// corner count. Failures of the stream as a whole carry the code
// Ea8542591, breaks of a record's layout Ecaae1779; both are error values
// that the caller reports, never an abort.

#include <algorithm>
#include <climits>

#include <fmt/format.h>
#include <zlib.h>

#include "base/log.h"
#include "models/model_files.h"
#include "models/patch_template.h"

namespace tv::models {

namespace {

constexpr std::string_view kTemplateFile = "templates.deflate";

std::unexpected<ModelError> inflate_error(std::string message) {
    return std::unexpected(ModelError{ModelErrorKind::Inflate, "Ea8542591: templates: " + std::move(message)});
}

// Needs `sorted` in ascending corner_count. Counts 2, 2, 4 give five ranges: {0, 0}, {0, 0}, {0,
// 2}, {2, 2} and {2, 3}; a corner count that no template has gets an empty range. An empty list
// gives one empty range.
std::vector<TemplateRange> corner_ranges(std::span<const PatchTemplate> sorted) {
    const std::size_t count = sorted.empty() ? 1 : std::size_t{sorted.back().corner_count} + 1;
    std::vector<TemplateRange> ranges(count);
    std::size_t start = 0;
    for (std::size_t g = 0; g < count; ++g) {
        const auto rest = sorted.subspan(start);
        // Templates with fewer than g corners are already behind `start`, so the ones equal to g
        // stand at the front of `rest`, as partition_point requires.
        const auto end =
            std::partition_point(rest.begin(), rest.end(), [&](const PatchTemplate& t) { return t.corner_count == g; });
        const auto n = static_cast<std::size_t>(end - rest.begin());
        ranges[g] = {start, start + n};
        start += n;
    }
    return ranges;
}

}  // namespace

// A corner count beyond the largest one yields an empty span, as does one without templates. The
// span looks into `templates` and must not outlive the library.
std::span<const PatchTemplate> PatchTemplateLibrary::with_corners(std::size_t corner_count) const {
    if (corner_count >= ranges.size()) return {};
    const TemplateRange r = ranges[corner_count];
    return std::span<const PatchTemplate>(templates).subspan(r.begin, r.end - r.begin);
}

std::expected<std::vector<std::byte>, ModelError> inflate_template_stream(std::span<const std::byte> compressed,
                                                                          std::size_t compressed_size,
                                                                          std::size_t inflated_size,
                                                                          const std::array<std::uint8_t, 32>& digest) {
    if (compressed.size() != compressed_size) {
        return std::unexpected(ModelError{ModelErrorKind::SizeMismatch,
                                          fmt::format("Ea8542591: templates: stream of {} bytes, expected {}",
                                                      compressed.size(), compressed_size)});
    }
    // zlib's avail_in and avail_out are uInt, so a larger size would be cut by the casts below.
    if (compressed_size > UINT_MAX || inflated_size > UINT_MAX) return inflate_error("sizes beyond zlib's range");
    std::vector<std::byte> out(inflated_size);
    // Zeroed fields select zlib's default allocator; inflateInit2 reads them, so they must be set
    // before it.
    z_stream stream{};
    // Raw deflate: no zlib header, no trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return inflate_error("inflateInit2 failed");
    // zlib may declare next_in without const; inflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH asks for the whole stream in one call. A status other than Z_STREAM_END covers
    // broken or truncated input as well as output that does not fit.
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t consumed = compressed.size() - stream.avail_in;
    const std::size_t produced = out.size() - stream.avail_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return inflate_error(
            fmt::format("inflate stopped with status {} after {} bytes in, {} out", status, consumed, produced));
    }
    // Z_STREAM_END says only that the final block ended. Input may be left behind it, or the
    // output may be shorter than the buffer, whose tail would then be zeros.
    if (consumed != compressed_size || produced != inflated_size) {
        return inflate_error(fmt::format("stream ended after {} bytes in, {} out; expected {} and {}", consumed,
                                         produced, compressed_size, inflated_size));
    }
    const Sha256 actual = sha256(out);
    if (actual != digest) {
        return std::unexpected(ModelError{ModelErrorKind::DigestMismatch,
                                          fmt::format("Ea8542591: templates: inflated SHA-256 {} differs from {}",
                                                      hex(actual), hex(digest))});
    }
    return out;
}

std::expected<PatchTemplateLibrary, ModelError> read_template_library(std::span<const std::byte> inflated) {
    if (inflated.size() < 4) {
        return std::unexpected(ModelError{ModelErrorKind::TemplateStream, "Ea8542591: templates: no record count"});
    }
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = (count << 8) | std::to_integer<std::uint32_t>(inflated[i]);
    if (count < 1 || count > kMaxTemplateRecords) {
        return std::unexpected(ModelError{ModelErrorKind::TemplateStream,
                                          fmt::format("Ea8542591: templates: record count {} outside 1 to {}", count,
                                                      kMaxTemplateRecords)});
    }
    PatchTemplateLibrary library;
    TemplateReader reader(inflated, count);
    // next() returns an error, a template, or an empty optional at the end. It passes over records
    // that do not build, so the library can hold fewer templates than `count`, even none.
    for (;;) {
        auto next = reader.next();
        if (!next) return std::unexpected(next.error());
        if (!next->has_value()) break;
        library.templates.push_back(std::move(**next));
    }
    // Stable, so templates of equal corner count keep their order in the stream. The ranges are
    // positions in this sorted list; reordering the list afterwards would make them wrong.
    std::stable_sort(library.templates.begin(), library.templates.end(),
                     [](const PatchTemplate& a, const PatchTemplate& b) { return a.corner_count < b.corner_count; });
    library.ranges = corner_ranges(library.templates);
    return library;
}

std::expected<std::shared_ptr<const PatchTemplateLibrary>, ModelError> load_template_library(
    std::span<const std::byte> stream, const std::array<std::uint8_t, 32>& digest) {
    auto inflated = inflate_template_stream(stream, kTemplateStreamBytes, kTemplateInflatedBytes, digest);
    // An inflate failure is carried over into the library's result type, so the single branch
    // below logs and returns errors of either step.
    auto library = inflated ? read_template_library(*inflated)
                            : std::expected<PatchTemplateLibrary, ModelError>(std::unexpected(inflated.error()));
    if (!library) {
        base::log_error("[models] {}", library.error().message);
        return std::unexpected(library.error());
    }
    return std::make_shared<const PatchTemplateLibrary>(std::move(*library));
}

std::expected<std::shared_ptr<const PatchTemplateLibrary>, ModelError> load_template_library() {
    auto bytes = embedded_model(kTemplateFile);  // logs its own failure
    if (!bytes) return std::unexpected(bytes.error());
    // The overload logs its own errors, and the early return above keeps an embedded_model failure
    // from being logged twice. The digest handed on is that of the inflated bytes, not of the
    // stream.
    return load_template_library(*bytes, find_manifest_entry(kTemplateFile)->inflated_digest);
}

}  // namespace tv::models
