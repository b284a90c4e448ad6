// STL reader. Binary: an 80-byte header, a u32 triangle count, then 50-byte
// records (normal, three vertices, attribute word), little-endian. ASCII:
// "solid name", then "facet normal", "vertex" and "endfacet" lines. A file
// whose size fits the binary count is binary even when its header begins
// with "solid", as many exporters write.

#include "formatio/import/stl_reader.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/error.h"
#include "codec/texts.h"
#include "formatio/import/internal/source.h"
#include "target/manifold_repair.h"

namespace tv::formatio::stl {
namespace {

using base::Vec3;
using Kind = SceneIoError::Kind;
using stl::Reason;

constexpr std::size_t kHeaderBytes = 84;
constexpr std::size_t kRecordBytes = 50;

float read_f32(const std::uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

Vec3 read_vec3(const std::uint8_t* at) { return {read_f32(at), read_f32(at + 4), read_f32(at + 8)}; }

std::uint64_t binary_count(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes) return 0;
    return std::uint64_t{bytes[80]} | std::uint64_t{bytes[81]} << 8 | std::uint64_t{bytes[82]} << 16 |
           std::uint64_t{bytes[83]} << 24;
}

bool is_binary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes) return false;
    // 64-bit: 50 * 2^32 does not fit 32 bits.
    return binary_count(bytes) <= (bytes.size() - kHeaderBytes) / kRecordBytes;
}

SceneIoError index_overflow() { return refusal(Kind::InvalidExport, Reason::IndexOverflow, "scene index overflow"); }

std::expected<MeshArrays, SceneIoError> read_binary(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = binary_count(bytes);
    if (n * 3 > std::uint64_t{UINT32_MAX} + 1) return std::unexpected(index_overflow());
    MeshArrays mesh;
    mesh.vertices_unshared = true;
    mesh.positions.reserve(n * 3);
    mesh.indices.reserve(n * 3);
    mesh.face_sizes.assign(n, 3);
    mesh.normals.emplace();
    mesh.normals->reserve(n * 3);
    const std::uint8_t* record = bytes.data() + kHeaderBytes;
    for (std::uint64_t t = 0; t < n; ++t, record += kRecordBytes) {
        const Vec3 normal = read_vec3(record);
        for (int k = 0; k < 3; ++k) {
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
            mesh.positions.push_back(read_vec3(record + 12 + 12 * k));
            mesh.normals->push_back(normal);
        }
    }
    return mesh;
}

SceneIoError invalid(Reason reason, std::string text) { return refusal(Kind::InvalidStl, reason, std::move(text)); }

// Three numbers after the keyword tokens; a missing one is 0.
std::expected<Vec3, SceneIoError> read_numbers(std::span<const std::string_view> tokens, std::size_t count,
                                               std::size_t line) {
    float values[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3 && k < count; ++k) {
        auto value = internal::parse_float(tokens[k]);
        if (!value)
            return std::unexpected(
                invalid(Reason::NotANumber, fmt::format("line {}: '{}' is not a number", line, tokens[k])));
        values[k] = *value;
    }
    return Vec3{values[0], values[1], values[2]};
}

bool valid_first_line(std::string_view line) {
    if (!line.starts_with("solid")) return false;
    return line.size() == 5 || internal::is_space(line[5]);
}

// The facet grammar: "facet normal" opens a facet, three "vertex" lines and
// "endfacet" close it, "endsolid" ends the solid. A facet that is not whole
// refuses the file, since dropping it would silently lose the triangles
// after it or, at the end, those of a cut-off file. Files made only of
// "vertex" lines (no facets) group their vertices in threes.
class AsciiFacets {
public:
    base::Status<SceneIoError> open(std::size_t line) {
        if (open_line_ != 0) {
            const std::string text =
                fmt::format("line {}: the facet that begins at line {} has no endfacet", line, open_line_);
            return std::unexpected(invalid(Reason::FacetNotClosed, text));
        }
        if (pending_ != 0) return short_facet(line);
        open_line_ = line;
        saw_facet_ = true;
        ended_ = false;
        return {};
    }

    void vertex(std::size_t line) {
        if (pending_++ == 0 && open_line_ == 0) loose_line_ = line;
    }

    // Closes one triangle; an error for a facet of other than three vertices.
    base::Status<SceneIoError> close(std::size_t line) {
        if (pending_ != 3) return short_facet(line);
        pending_ = 0;
        open_line_ = 0;
        saw_endfacet_ = true;
        return {};
    }

    base::Status<SceneIoError> end_solid(std::size_t line) {
        if (open_line_ != 0 || (saw_endfacet_ && pending_ != 0)) return open(line);
        ended_ = true;
        return {};
    }

    base::Status<SceneIoError> finish(std::size_t last_line) const {
        if (open_line_ != 0 || (saw_endfacet_ && pending_ != 0))
            return std::unexpected(
                invalid(Reason::Truncated,
                        fmt::format("the file ends inside the facet that begins at line {}", facet_line())));
        if (saw_facet_ && !ended_)
            return std::unexpected(
                invalid(Reason::Truncated, fmt::format("the file ends after line {} without endsolid", last_line)));
        return {};
    }

    bool saw_endfacet() const { return saw_endfacet_; }

private:
    std::size_t facet_line() const { return open_line_ != 0 ? open_line_ : loose_line_; }

    base::Status<SceneIoError> short_facet(std::size_t line) const {
        return std::unexpected(invalid(Reason::FacetVertexCount,
                                       fmt::format("line {}: the facet that begins at line {} has {} vertices, not 3",
                                                   line, facet_line(), pending_)));
    }

    std::size_t open_line_ = 0;   // line of the open facet's "facet", 0 when none is open
    std::size_t loose_line_ = 0;  // line of the first vertex read outside a facet
    std::size_t pending_ = 0;     // vertices since the last closed triangle
    bool saw_facet_ = false;
    bool saw_endfacet_ = false;
    bool ended_ = false;  // "endsolid" after the last facet
};

std::expected<MeshArrays, SceneIoError> read_ascii(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return std::unexpected(refusal(Kind::UnsupportedFormat, Reason::NoSolidHeader, {}, "the file is empty"));
    if (auto fault = codec::check_utf8(bytes))
        return std::unexpected(
            refusal(Kind::UnsupportedFormat, Reason::NotUtf8, {},
                    fmt::format("neither binary STL nor UTF-8 text (byte {} is not UTF-8)", fault->valid_up_to)));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t first_end = text.find('\n');
    std::string_view first = text.substr(0, first_end);
    if (first.ends_with('\r')) first.remove_suffix(1);
    if (first_end == std::string_view::npos || !valid_first_line(first))
        return std::unexpected(refusal(Kind::UnsupportedFormat, Reason::NoSolidHeader, {},
                                       first_end == std::string_view::npos
                                           ? "the text has a single line"
                                           : "the first line does not begin with the word \"solid\""));

    MeshArrays mesh;
    mesh.vertices_unshared = true;
    mesh.normals.emplace();
    Vec3 normal{0, 0, 1};
    AsciiFacets facets;
    std::size_t line_number = 0;
    std::size_t last_line = 0;  // the last line that is not blank
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = internal::trim(text.substr(start, end - start));
        start = end + 1;
        ++line_number;
        std::array<std::string_view, 5> tokens;
        const std::size_t count = internal::split_tokens(line, tokens);
        if (count == 0) continue;
        last_line = line_number;
        const std::size_t stored = std::min(count, tokens.size());
        base::Status<SceneIoError> status;
        if (tokens[0] == "facet" && count > 1 && tokens[1] == "normal") {
            auto value = read_numbers(std::span(tokens).subspan(2), stored - 2, line_number);
            if (!value) return std::unexpected(value.error());
            normal = *value;
            status = facets.open(line_number);
        } else if (tokens[0] == "vertex") {
            auto value = read_numbers(std::span(tokens).subspan(1), stored - 1, line_number);
            if (!value) return std::unexpected(value.error());
            if (mesh.positions.size() > UINT32_MAX) return std::unexpected(index_overflow());
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.positions.size()));
            mesh.positions.push_back(*value);
            mesh.normals->push_back(normal);
            facets.vertex(line_number);
        } else if (tokens[0] == "endfacet") {
            status = facets.close(line_number);
            if (status) mesh.face_sizes.push_back(3);
        } else if (tokens[0] == "endsolid") {
            status = facets.end_solid(line_number);
        }
        if (!status) return std::unexpected(status.error());
    }
    if (auto status = facets.finish(last_line); !status) return std::unexpected(status.error());
    if (!facets.saw_endfacet()) mesh.face_sizes.assign(mesh.positions.size() / 3, 3);
    // Vertices of a facet-less file that make no whole triangle.
    mesh.indices.resize(mesh.face_sizes.size() * 3);
    mesh.positions.resize(mesh.indices.size());
    mesh.normals->resize(mesh.indices.size());
    return mesh;
}

}  // namespace

std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path) {
    auto mesh = is_binary(bytes) ? read_binary(bytes) : read_ascii(bytes);
    if (!mesh) return std::unexpected(mesh.error());
    Scene scene;
    scene.name = internal::file_stem(path);
    mesh->name = scene.name;
    scene.meshes.push_back(std::move(*mesh));
    target::instance_every_mesh(scene.meshes, scene.instances);
    return scene;
}

std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path) {
    return internal::read_file_scene(path, read_scene_bytes);
}

}  // namespace tv::formatio::stl
