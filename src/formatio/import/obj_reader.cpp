// OBJ reader: a line parser of our own. Positions, texture coordinates and
// normals are file-wide lists (OBJ indices count from the start of the
// file); each "o" or "g" closes the current mesh, which then keeps only the
// positions it uses, renumbered in order of first use. Faces are checked as
// they are read, and every error names its line.

#include "formatio/import/obj_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/error.h"
#include "formatio/import/internal/normals.h"
#include "formatio/import/internal/source.h"
#include "target/manifold_repair.h"

namespace tv::formatio::obj {
namespace {

using base::Vec2;
using base::Vec3;
using Kind = SceneIoError::Kind;

constexpr std::size_t kMaxFaceCorners = 65535;
constexpr std::uint32_t kUnused = UINT32_MAX;

using obj::Reason;

SceneIoError invalid(Reason reason, std::string text) { return refusal(Kind::InvalidObj, reason, std::move(text)); }

SceneIoError broken_utf16(std::string detail) {
    return refusal(Kind::UnsupportedFormat, Reason::BrokenUtf16, {}, std::move(detail));
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::expected<std::string, SceneIoError> decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
    if (bytes.size() % 2 != 0)
        return std::unexpected(broken_utf16("UTF-16 text of an odd number of bytes: the last character is cut"));
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return little_endian ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1];
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            const std::uint32_t low = bytes.size() - i < 4 ? 0 : unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::unexpected(broken_utf16(fmt::format("unpaired UTF-16 surrogate at byte {}", i + 2)));
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::unexpected(broken_utf16(fmt::format("unpaired UTF-16 surrogate at byte {}", i + 2)));
        }
        append_utf8(out, code);
    }
    return out;
}

// Lines ending with a backslash continue on the next one; the rebuilt text
// numbers a continued statement as one line.
std::string join_continued_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && internal::is_space(line.back())) line.remove_suffix(1);
        if (line.ends_with('\\')) {
            out.append(line.substr(0, line.size() - 1));
            out.push_back(' ');
        } else {
            out.append(line);
            if (!last) out.push_back('\n');
        }
        start = end + 1;
    }
    return out;
}

bool has_continued_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && internal::is_space(line.back())) line.remove_suffix(1);
        if (line.ends_with('\\')) return true;
        start = end + 1;
    }
    return false;
}

struct Corner {
    std::uint32_t position;
    std::optional<std::uint32_t> uv;
    std::optional<std::uint32_t> normal;
};

struct ParseState {
    std::vector<Vec3> positions;
    std::vector<std::optional<Vec3>> colors;  // one per position
    std::vector<Vec2> uvs;
    std::vector<Vec3> normals;
    bool any_color = false;

    std::string name = "default";
    bool has_faces = false;
    std::vector<std::uint32_t> corners;  // file-wide position indices until finished
    std::vector<std::uint16_t> face_sizes;
    std::vector<Vec2> corner_uvs;  // empty, or filled up to the current face
    std::vector<Vec3> corner_normals;
    std::vector<std::pair<std::size_t, std::size_t>> normal_ranges;  // corner ranges with given normals

    std::vector<MeshArrays> meshes;
    // The current mesh's number of each file position it uses, kUnused for
    // the others; kept between meshes, and cleared of each mesh's entries
    // when it is finished, so that each mesh costs only its own corners.
    std::vector<std::uint32_t> mesh_numbers;
};

SceneIoError out_of_range(std::string_view what, std::string_view text, std::size_t line) {
    return invalid(Reason::IndexOutOfRange, fmt::format("line {}: {} index {} is out of range", line, what, text));
}

// "-"? digits, resolved against `count` elements read so far.
std::expected<std::uint32_t, SceneIoError> resolve_index(std::string_view text, std::size_t count,
                                                         std::string_view what, std::size_t line) {
    std::int64_t k = 0;
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    bool syntax_ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (syntax_ok) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
        // Beyond 64 bits: certainly beyond any list.
        if (error == std::errc::result_out_of_range) return std::unexpected(out_of_range(what, text, line));
    }
    if (!syntax_ok) {
        if (what == "position")
            return std::unexpected(
                invalid(Reason::InvalidIndex,
                        fmt::format("line {}: face vertex '{}' has no valid position index", line, text)));
        return std::unexpected(
            invalid(Reason::InvalidIndex, fmt::format("line {}: {} index '{}' is invalid", line, what, text)));
    }
    const std::int64_t size = static_cast<std::int64_t>(count);
    const std::int64_t resolved = k >= 1 ? k - 1 : size + k;
    if (resolved < 0 || resolved >= size || resolved > std::int64_t{UINT32_MAX})
        return std::unexpected(out_of_range(what, text, line));
    return static_cast<std::uint32_t>(resolved);
}

std::expected<Corner, SceneIoError> read_corner(const ParseState& state, std::string_view token, std::size_t line) {
    std::array<std::string_view, 3> parts;
    std::size_t part_count = 0;
    std::size_t start = 0;
    while (part_count < 3) {
        const std::size_t slash = token.find('/', start);
        parts[part_count++] = token.substr(start, slash == std::string_view::npos ? token.npos : slash - start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    const auto no_position = [&] {
        return std::unexpected(
            invalid(Reason::InvalidIndex,
                    fmt::format("line {}: face vertex '{}' has no valid position index", line, token)));
    };
    if (parts[0].empty()) return no_position();
    Corner corner{};
    auto position = resolve_index(parts[0], state.positions.size(), "position", line);
    if (!position) {
        if (position.error().reason != ReadReason(Reason::IndexOutOfRange)) return no_position();
        return std::unexpected(position.error());
    }
    corner.position = *position;
    if (part_count > 1 && !parts[1].empty()) {
        auto uv = resolve_index(parts[1], state.uvs.size(), "texture-coordinate", line);
        if (!uv) return std::unexpected(uv.error());
        corner.uv = *uv;
    }
    if (part_count > 2 && !parts[2].empty()) {
        auto normal = resolve_index(parts[2], state.normals.size(), "normal", line);
        if (!normal) return std::unexpected(normal.error());
        corner.normal = *normal;
    }
    return corner;
}

base::Status<SceneIoError> read_face(ParseState& state, std::span<const std::string_view> tokens, std::size_t line) {
    state.has_faces = true;
    const std::size_t first = state.corners.size();
    std::size_t with_uv = 0;
    std::size_t with_normal = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i >= kMaxFaceCorners)
            return std::unexpected(
                invalid(Reason::FaceTooLarge, fmt::format("line {}: face has too many vertices", line)));
        auto corner = read_corner(state, tokens[i], line);
        if (!corner) return std::unexpected(corner.error());
        state.corners.push_back(corner->position);
        if (corner->uv) {
            if (with_uv == 0) state.corner_uvs.resize(first + i, Vec2{});
            if (with_uv == i) state.corner_uvs.push_back(state.uvs[*corner->uv]);
            ++with_uv;
        }
        if (corner->normal) {
            if (with_normal == i) state.corner_normals.push_back(state.normals[*corner->normal]);
            ++with_normal;
        }
    }
    const std::size_t n = tokens.size();
    if (n < 3) {
        return std::unexpected(
            invalid(Reason::FaceTooSmall,
                    fmt::format("line {}: face has only {} vertices; at least 3 are required", line, n)));
    }
    if (with_uv != 0 && with_uv != n)
        return std::unexpected(
            invalid(Reason::IncompleteAttributes,
                    fmt::format("line {}: face has incomplete texture-coordinate attributes", line)));
    if (with_uv == 0 && !state.corner_uvs.empty()) state.corner_uvs.resize(first + n, Vec2{});
    if (with_normal != 0 && with_normal != n)
        return std::unexpected(
            invalid(Reason::IncompleteAttributes, fmt::format("line {}: face has incomplete normal attributes", line)));
    if (with_normal == n) {
        if (!state.normal_ranges.empty() && state.normal_ranges.back().second == first)
            state.normal_ranges.back().second = first + n;
        else state.normal_ranges.push_back({first, first + n});
    }
    state.face_sizes.push_back(static_cast<std::uint16_t>(n));
    return {};
}

void finish_mesh(ParseState& state) {
    if (!state.has_faces || state.corners.empty()) {
        state.has_faces = false;
        return;
    }
    MeshArrays mesh;
    mesh.name = state.name;
    std::vector<std::uint32_t>& local = state.mesh_numbers;
    if (local.size() < state.positions.size()) local.resize(state.positions.size(), kUnused);
    mesh.indices.resize(state.corners.size());
    std::vector<std::uint32_t> file_indices;
    for (std::size_t c = 0; c < state.corners.size(); ++c) {
        const std::uint32_t file_index = state.corners[c];
        std::uint32_t& number = local[file_index];
        if (number == kUnused) {
            number = static_cast<std::uint32_t>(file_indices.size());
            file_indices.push_back(file_index);
        }
        mesh.indices[c] = number;
    }
    for (const std::uint32_t i : file_indices) local[i] = kUnused;
    mesh.positions.reserve(file_indices.size());
    for (std::uint32_t i : file_indices) mesh.positions.push_back(state.positions[i]);
    if (state.any_color) {
        mesh.colors.emplace();
        mesh.colors->reserve(file_indices.size());
        for (std::uint32_t i : file_indices) {
            const auto& c = state.colors[i];
            mesh.colors->push_back(c ? target::Rgba{c->x, c->y, c->z, 1.0f} : target::Rgba{1, 1, 1, 1});
        }
    }
    mesh.face_sizes = std::move(state.face_sizes);
    if (!state.corner_uvs.empty()) mesh.uvs = std::move(state.corner_uvs);
    std::size_t given = 0;
    for (auto [begin, end] : state.normal_ranges) given += end - begin;
    if (given == mesh.indices.size()) {
        if (given > 0) mesh.normals = std::move(state.corner_normals);
    } else if (given > 0) {
        std::vector<Vec3> normals = internal::generate_normals(mesh);
        std::size_t next = 0;
        for (auto [begin, end] : state.normal_ranges)
            for (std::size_t c = begin; c < end; ++c) normals[c] = state.corner_normals[next++];
        mesh.normals = std::move(normals);
    }
    state.meshes.push_back(std::move(mesh));
    state.corners.clear();
    state.face_sizes = {};
    state.corner_uvs = {};
    state.corner_normals.clear();
    state.normal_ranges.clear();
    state.has_faces = false;
}

// Numbers of "v", "vt" and "vn": a missing one takes its default, one that
// is there but not a number is an error.
std::expected<float, SceneIoError> number(std::span<const std::string_view> tokens, std::size_t i, float fallback,
                                          std::size_t line) {
    if (i >= tokens.size()) return fallback;
    auto value = internal::parse_float(tokens[i]);
    if (!value)
        return std::unexpected(
            invalid(Reason::NotANumber, fmt::format("line {}: '{}' is not a number", line, tokens[i])));
    return *value;
}

base::Status<SceneIoError> read_vertex(ParseState& state, std::span<const std::string_view> args, std::size_t line) {
    float v[7];
    const float defaults[7] = {0, 0, 0, 1, 1, 1, 1};
    for (std::size_t i = 0; i < 7; ++i) {
        auto value = number(args, i, defaults[i], line);
        if (!value) return std::unexpected(value.error());
        v[i] = *value;
    }
    Vec3 p{v[0], v[1], v[2]};
    std::optional<Vec3> color;
    if (args.size() == 4) {
        // x y z w: a homogeneous position.
        if (!(std::isfinite(v[3]) && v[3] != 0.0f))
            return std::unexpected(invalid(Reason::BadVertexWeight,
                                           fmt::format("line {}: vertex weight {} cannot place a point", line, v[3])));
        p = p * (1.0f / v[3]);
    } else if (args.size() >= 6) {
        color = Vec3{v[3], v[4], v[5]};
        state.any_color = true;
    }
    state.positions.push_back(p);
    state.colors.push_back(color);
    return {};
}

base::Status<SceneIoError> parse(ParseState& state, std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = internal::trim(line);
        if (line.empty()) continue;
        tokens.clear();
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && internal::is_space(line[i])) ++i;
            const std::size_t token_start = i;
            while (i < line.size() && !internal::is_space(line[i])) ++i;
            if (i > token_start) tokens.push_back(line.substr(token_start, i - token_start));
        }
        const std::string_view keyword = tokens[0];
        const std::span<const std::string_view> args = std::span(tokens).subspan(1);
        base::Status<SceneIoError> status;
        if (keyword == "v") {
            status = read_vertex(state, args, line_number);
        } else if (keyword == "vt") {
            auto u = number(args, 0, 0, line_number);
            auto v = number(args, 1, 0, line_number);
            if (!u) return std::unexpected(u.error());
            if (!v) return std::unexpected(v.error());
            state.uvs.push_back({*u, *v});
        } else if (keyword == "vn") {
            float n[3];
            for (std::size_t k = 0; k < 3; ++k) {
                auto value = number(args, k, 0, line_number);
                if (!value) return std::unexpected(value.error());
                n[k] = *value;
            }
            state.normals.push_back({n[0], n[1], n[2]});
        } else if (keyword == "f") {
            status = read_face(state, args, line_number);
        } else if (keyword == "o" || keyword == "g") {
            finish_mesh(state);
            state.name = args.empty() ? "unnamed" : std::string(args[0]);
        }
        if (!status) return status;
    }
    return {};
}

// The text of UTF-8 bytes without a UTF-16 byte-order mark, after any
// UTF-8 one, as decode_text would give it; nothing for other bytes. The
// check runs on the pool over pieces that end at line feeds, which no UTF-8
// sequence spans.
std::optional<std::string_view> utf8_in_place(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return std::nullopt;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<std::string_view> pieces;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = std::min(text.size(), begin + kPiece);
        if (end < text.size()) {
            const std::size_t feed = text.find('\n', end - 1);
            end = feed == std::string_view::npos ? text.size() : feed + 1;
        }
        pieces.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    std::atomic<bool> valid{true};
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
        const std::string_view piece = pieces[i];
        if (!internal::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}))
            valid.store(false, std::memory_order_relaxed);
    });
    if (!valid.load()) return std::nullopt;
    return text;
}

}  // namespace

std::expected<std::string, SceneIoError> decode_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16(bytes.subspan(2), true);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16(bytes.subspan(2), false);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (internal::is_valid_utf8(bytes)) return std::string(bytes.begin(), bytes.end());
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) append_utf8(out, byte);
    return out;
}

std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path) {
    // Most files are UTF-8 already: they are parsed where they lie.
    std::string decoded;
    std::string_view text;
    if (auto in_place = utf8_in_place(bytes)) {
        text = *in_place;
    } else {
        auto converted = decode_text(bytes);
        if (!converted) return std::unexpected(converted.error());
        decoded = std::move(*converted);
        text = decoded;
    }
    if (text.find('\\') != std::string_view::npos && has_continued_line(text)) {
        decoded = join_continued_lines(text);
        text = decoded;
    }
    ParseState state;
    if (auto status = parse(state, text); !status) return std::unexpected(status.error());
    finish_mesh(state);
    Scene scene;
    scene.name = internal::file_stem(path);
    scene.meshes = std::move(state.meshes);
    target::instance_every_mesh(scene.meshes, scene.instances);
    return scene;
}

std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path) {
    return internal::read_file_scene(path, read_scene_bytes);
}

}  // namespace tv::formatio::obj
