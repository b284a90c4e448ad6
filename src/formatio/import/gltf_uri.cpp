// Buffer URIs of glTF assets: "data:" URIs decoded in place, anything else a
// file that must lie inside the asset's folder (RFC 2397 data URIs, RFC 4648
// base64 with canonical padding).

#include <fmt/format.h>

#include "formatio/import/internal/gltf.h"
#include "formatio/import/internal/source.h"

namespace tv::formatio::gltf {
namespace {

using Kind = SceneIoError::Kind;
using gltf::Reason;

// Gives the six-bit value 0 to 63, or -1 for any other character. '=' also gives -1, so the
// decoder must handle padding before it asks here.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Packs each four characters into 24 bits and emits one to three bytes. "TWE=" has the values 19,
// 22, 4 and a padding 0, which make 0x4D6100; one '=' drops the last byte, leaving 4D 61. Empty
// text decodes to no bytes.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected("length not a multiple of 4");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the third or fourth place of the last group; an '=' elsewhere
            // falls through to an error below.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Catches a character after padding, as in "TQ=E".
            if (padding > 0) return std::unexpected("padding inside the data");
            v[k] = base64_value(c);
            if (v[k] < 0) return std::unexpected(fmt::format("character '{}' outside the alphabet", c));
        }
        const std::uint32_t bits =
            std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 | std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
        // Bits that padding drops must be zero, so each byte sequence has one accepted spelling:
        // "TWF=" leaves 0x40 in the low byte and is refused.
        if ((padding == 1 && (bits & 0xFF)) || (padding == 2 && (bits & 0xFFFF)))
            return std::unexpected("unused trailing bits are not zero");
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
    }
    return out;
}

// `byte_length` goes only to the file read; a data URI yields all its decoded bytes.
std::expected<std::vector<std::uint8_t>, SceneIoError> load_buffer_uri(const std::filesystem::path& path,
                                                                       const std::string& uri,
                                                                       std::uint64_t byte_length) {
    if (uri.size() > 4 && uri.starts_with("data:")) {
        const std::string_view rest = std::string_view(uri).substr(5);
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos)
            return std::unexpected(refusal(Kind::InvalidDirectory, Reason::DataUri, {}, "a data URI without a comma"));
        const std::string_view header = rest.substr(0, comma);
        bool base64 = false;
        // `<=` lets an empty last field be looked at too; `start` then becomes size + 1, which
        // ends the loop.
        for (std::size_t start = 0; start <= header.size();) {
            std::size_t end = header.find(';', start);
            if (end == std::string_view::npos) end = header.size();
            if (header.substr(start, end - start) == "base64") base64 = true;
            start = end + 1;
        }
        // Percent escapes are undone before base64, since '+', '/' and '=' may arrive as %2B, %2F
        // and %3D. The split at the comma comes first, so escaped commas stay data.
        const std::string data = internal::percent_decode(rest.substr(comma + 1));
        if (!base64) return std::vector<std::uint8_t>(data.begin(), data.end());
        auto decoded = decode_base64(data);
        if (!decoded)
            return std::unexpected(refusal(Kind::InvalidDirectory, Reason::DataUri, {},
                                           fmt::format("a data URI's base64: {}", decoded.error())));
        return std::move(*decoded);
    }
    auto file = internal::resolve_inside_folder(path, uri);
    if (!file)
        return std::unexpected(refusal(Kind::ExternalDependencyUnavailable, Reason::ExternalBuffer,
                                       fmt::format("{} ({})", uri, file.error())));
    std::error_code error;
    // With an error code `exists` does not throw; a failed query returns false and is refused like
    // a missing file.
    if (!std::filesystem::exists(*file, error))
        return std::unexpected(refusal(Kind::ExternalDependencyUnavailable, Reason::ExternalBuffer, uri));
    auto bytes = internal::read_whole_file(*file, byte_length);
    // Only the reason is replaced; the reader's error kind stays.
    if (!bytes) bytes.error().reason = Reason::ExternalBuffer;
    return bytes;
}

}  // namespace tv::formatio::gltf
