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
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/error.h"
#include "formatio/import/internal/normals.h"
#include "formatio/import/internal/obj_parse.h"
#include "formatio/import/internal/source.h"
#include "target/manifold_repair.h"

namespace tv::formatio::obj {
namespace {

using base::Vec2;
using base::Vec3;
using Kind = SceneIoError::Kind;

// A corner count is stored as a 16-bit number in face_sizes, and 65535 is the largest that fits;
// raising this limit would make the casts to std::uint16_t wrap.
constexpr std::size_t kMaxFaceCorners = 65535;
// Kept positions per task of a mesh's gather.
constexpr std::size_t kGatherGrain = 16384;

using obj::Reason;
using namespace pooled;

// Malformed statements are refused through here; the callers put the line number in the text
// themselves. Broken UTF-16 has a kind of its own below, since it is met before there are any
// lines to count.
SceneIoError invalid(Reason reason, std::string text) { return refusal(Kind::InvalidObj, reason, std::move(text)); }

SceneIoError broken_utf16(std::string detail) {
    return refusal(Kind::UnsupportedFormat, Reason::BrokenUtf16, {}, std::move(detail));
}

// Appends one code point as one to four bytes: the lead byte carries the length and the top bits,
// each following byte six more bits. 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC and 0x1F600
// becomes F0 9F 98 80. Surrogate values are not checked for here; decode_utf16 must have paired or
// refused them first.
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

// Expects the bytes after the byte-order mark. Empty input gives an empty string.
std::expected<std::string, SceneIoError> decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
    if (bytes.size() % 2 != 0)
        return std::unexpected(broken_utf16("UTF-16 text of an odd number of bytes: the last character is cut"));
    std::string out;
    out.reserve(bytes.size());
    // Reads the two bytes at i and i + 1, so i must be even and below the size; the check for an
    // odd length makes the second byte certain to exist.
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return little_endian ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1];
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate as the very last unit has nothing after it to read. Zero stands in
            // for the missing half and fails the range test below, so truncated text and a wrong
            // second half give the same error.
            const std::uint32_t low = bytes.size() - i < 4 ? 0 : unit(i + 2);
            // The reported offset is i + 2 because the byte-order mark was cut off before the
            // call, while the message counts bytes from the start of the input.
            if (low < 0xDC00 || low > 0xDFFF)
                return std::unexpected(broken_utf16(fmt::format("unpaired UTF-16 surrogate at byte {}", i + 2)));
            // Each half carries ten bits above the 0x10000 that two units start from. D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then skips the
            // second half, which would otherwise be refused as unpaired.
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
        // Trailing white space is removed before this test, so a backslash followed by blanks or a
        // carriage return still continues the line. has_continued_line has to trim in the same
        // way, or it would miss files that need joining.
        if (line.ends_with('\\')) {
            out.append(line.substr(0, line.size() - 1));
            out.push_back(' ');
        } else {
            out.append(line);
            // The last line gets a line feed only if the text had one there. Text that ends in a
            // line feed yields one more, empty line, which adds nothing.
            if (!last) out.push_back('\n');
        }
        // After the last line start becomes size + 1, which is what ends the loop; the condition
        // is <= so that an empty last line is still visited.
        start = end + 1;
    }
    return out;
}

// Answers whether joining is needed without building any text, stopping at the first continued
// line.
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

// One face corner with its indices already resolved to zero-based places in the file-wide lists.
// An empty optional means that the part was left out, as the middle one in "3//7".
struct Corner {
    std::uint32_t position;
    std::optional<std::uint32_t> uv;
    std::optional<std::uint32_t> normal;
};


SceneIoError out_of_range(std::string_view what, std::string_view text, std::size_t line) {
    return invalid(Reason::IndexOutOfRange, fmt::format("line {}: {} index {} is out of range", line, what, text));
}

// "-"? digits, resolved against `count` elements read so far.
std::expected<std::uint32_t, SceneIoError> resolve_index(std::string_view text, std::size_t count,
                                                         std::string_view what, std::size_t line) {
    // Written indices count from 1, and negative ones count back from the newest element. With 10
    // elements read, "1" gives 0, "10" gives 9, "-1" gives 9 and "-10" gives 0.
    std::int64_t k = 0;
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    // The digits are checked by hand because from_chars would stop quietly at the first other
    // character and accept "12x" as 12. A lone "-" fails as well, having no digits.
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
    // Zero is no valid index and needs no test of its own: it takes the second branch, gives size
    // + 0, and the range check refuses it. The same check refuses every index into an empty list,
    // and elements defined further down the file, since count covers only those read so far.
    const std::int64_t resolved = k >= 1 ? k - 1 : size + k;
    if (resolved < 0 || resolved >= size || resolved > std::int64_t{UINT32_MAX})
        return std::unexpected(out_of_range(what, text, line));
    return static_cast<std::uint32_t>(resolved);
}

// Splits a token such as "5/2/7" at its slashes and resolves each part against the matching list.
// A missing or empty second or third part leaves its optional empty; the position is required.
// Whatever follows a third slash is ignored.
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
        // A malformed position is reported with the whole token, which resolve_index does not
        // know; an index out of range keeps the error that names just the number.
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

// Appends one face to the mesh being gathered. Between faces corner_uvs is either empty or exactly
// as long as corners, while corner_normals holds only the normals that were given and
// normal_ranges says which corners they belong to. On an error the lists may hold part of a face,
// so the state must not be used for a mesh afterwards.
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
            // The first face with texture coordinates may follow faces without any, whose corners
            // are filled with zeros here. After 12 plain corners the list jumps from empty to 12
            // entries before the first real one is added. If it already has that length, nothing
            // changes.
            if (with_uv == 0) state.corner_uvs.resize(first + i, Vec2{});
            // A coordinate is stored only while every earlier corner of the face had one too. Once
            // a corner lacks it the face is bound to be refused below, and the counter goes on
            // just to show that.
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
    // Once a mesh has any texture coordinates, faces without them add zeros so that the list keeps
    // pace with corners.
    if (with_uv == 0 && !state.corner_uvs.empty()) state.corner_uvs.resize(first + n, Vec2{});
    if (with_normal != 0 && with_normal != n)
        return std::unexpected(
            invalid(Reason::IncompleteAttributes, fmt::format("line {}: face has incomplete normal attributes", line)));
    if (with_normal == n) {
        // A face whose corners start where the last range ends extends that range, so a mesh with
        // normals throughout keeps a single range however many faces it has. Triangles at corners
        // 0 and 3 give {0, 6}.
        if (!state.normal_ranges.empty() && state.normal_ranges.back().second == first)
            state.normal_ranges.back().second = first + n;
        else state.normal_ranges.push_back({first, first + n});
    }
    state.face_sizes.push_back(static_cast<std::uint16_t>(n));
    return {};
}

// Turns the gathered faces into a mesh and empties the per-mesh lists. Positions, texture
// coordinates, normals and any_color stay, because later faces may still refer to anything earlier
// in the file.
void finish_mesh(ParseState& state) {
    // A group without faces makes no mesh, so an "o" directly followed by a "g" yields one mesh,
    // under the later name.
    if (!state.has_faces || state.corners.empty()) {
        state.has_faces = false;
        return;
    }
    MeshArrays mesh;
    mesh.name = state.name;
    std::vector<std::uint32_t>& local = state.mesh_numbers;
    // The table lives on between meshes and only its new tail is filled here, so a file of many
    // small groups does not pay for a table of full length each time.
    if (local.size() < state.positions.size()) local.resize(state.positions.size(), kUnused);
    mesh.indices.resize(state.corners.size());
    // Yields two things: mesh.indices, with the corners renumbered for this mesh, and
    // file_indices, the file-wide position behind each new number. Corners 7, 9, 7, 4 become 0, 1,
    // 0, 2 with file_indices 7, 9, 4.
    const std::vector<std::uint32_t> file_indices = number_by_first_use(state.corners, local, mesh.indices);
    mesh.positions.resize(file_indices.size());
    // any_color is never reset, so each mesh closed after the first coloured vertex gets a colour
    // list, even if none of its own vertices has a colour; those are filled with white.
    if (state.any_color) mesh.colors.emplace(file_indices.size());
    // Each k writes only its own slots and the shared state is only read, so the tasks need no
    // locking.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, file_indices.size(), kGatherGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t k = r.begin(); k < r.end(); ++k) {
                              const std::uint32_t i = file_indices[k];
                              mesh.positions[k] = state.positions[i];
                              if (!mesh.colors) continue;
                              const auto& c = state.colors[i];
                              (*mesh.colors)[k] = c ? target::Rgba{c->x, c->y, c->z, 1.0f} : target::Rgba{1, 1, 1, 1};
                          }
                      });
    mesh.face_sizes = std::move(state.face_sizes);
    if (!state.corner_uvs.empty()) mesh.uvs = std::move(state.corner_uvs);
    std::size_t given = 0;
    for (auto [begin, end] : state.normal_ranges) given += end - begin;
    // With a normal at each corner the packed list is already in corner order and can be moved as
    // it is. With none, mesh.normals stays unset.
    if (given == mesh.indices.size()) {
        if (given > 0) mesh.normals = std::move(state.corner_normals);
    } else if (given > 0) {
        // Some faces came without normals. Normals are generated for the entire mesh, which needs
        // its positions, indices and face sizes in place by now, and the given ones then overwrite
        // theirs. The ranges are in corner order, so next walks the packed list in step with them.
        std::vector<Vec3> normals = internal::generate_normals(mesh);
        std::size_t next = 0;
        for (auto [begin, end] : state.normal_ranges)
            for (std::size_t c = begin; c < end; ++c) normals[c] = state.corner_normals[next++];
        mesh.normals = std::move(normals);
    }
    state.meshes.push_back(std::move(mesh));
    // Lists that may have been moved from are set to empty explicitly. The name stays as it is
    // until the next "o" or "g" replaces it.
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

// The number of arguments decides their meaning: four are x y z w, six or more are a position and
// a colour, and with five the extra two are ignored. The first seven must still be numbers where
// present, and anything after them is not looked at.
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
        // The point is divided by its weight: "v 2 4 6 2" is stored as (1, 2, 3). Zero, infinite
        // and NaN weights were refused above, as they would give no usable point.
        p = p * (1.0f / v[3]);
    } else if (args.size() >= 6) {
        color = Vec3{v[3], v[4], v[5]};
        state.any_color = true;
    }
    if (beyond_farthest(p)) {
        SceneIoError far =
            invalid(Reason::FarCoordinate,
                    fmt::format("line {}: a coordinate lies beyond 1e18 in size, too far out to compute with", line));
        far.line = line;
        return std::unexpected(std::move(far));
    }
    // positions and colors grow together, one entry per vertex, because finish_mesh reads both
    // with the same index. A vertex without a colour adds an empty optional.
    state.positions.push_back(p);
    state.colors.push_back(color);
    return {};
}

// The tokens of one line, its comment cut off; none for a blank line.
void line_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = internal::trim(line);
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && internal::is_space(line[i])) ++i;
        const std::size_t token_start = i;
        while (i < line.size() && !internal::is_space(line[i])) ++i;
        if (i > token_start) tokens.push_back(line.substr(token_start, i - token_start));
    }
}

// The statements of `text`, whose first line is line `line_number` + 1.
base::Status<SceneIoError> parse(ParseState& state, std::string_view text, std::size_t line_number = 0) {
    // Errors end the parse at once, and what was read before them stays in state. The mesh still
    // open at the end of the text is left for the caller to close.
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        line_tokens(line, tokens);
        // Blank and comment lines are skipped only after line_number was raised, so they count in
        // the reported numbers.
        if (tokens.empty()) continue;
        const std::string_view keyword = tokens[0];
        const std::span<const std::string_view> args = std::span(tokens).subspan(1);
        base::Status<SceneIoError> status;
        // Keywords must match exactly, case included. A statement that matches none of these, such
        // as "usemtl" or "s", falls through with status still a success and is ignored.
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
            // The old mesh must be closed before the name changes, since finish_mesh takes the
            // name from state. Only the first word after the keyword is used.
            finish_mesh(state);
            state.name = args.empty() ? "unnamed" : std::string(args[0]);
        }
        if (!status) return status;
    }
    return {};
}

// Pieces of about a megabyte that each end just after a line feed (the last
// at the end of the text), so that every line lies in one piece.
std::vector<std::string_view> pieces_at_line_feeds(std::string_view text) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<std::string_view> pieces;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = std::min(text.size(), begin + kPiece);
        if (end < text.size()) {
            // The search starts at the last byte of the piece, so a piece that already ends in a
            // line feed stays as it is. A line longer than a piece stretches it to the end of that
            // line, or of the text if no line feed follows.
            const std::size_t feed = text.find('\n', end - 1);
            end = feed == std::string_view::npos ? text.size() : feed + 1;
        }
        pieces.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return pieces;
}

// The text of UTF-8 bytes without a UTF-16 byte-order mark, after any
// UTF-8 one, as decode_text would give it; nothing for other bytes. The
// check runs on the pool over pieces that end at line feeds, which no UTF-8
// sequence spans.
std::optional<std::string_view> utf8_in_place(std::span<const std::uint8_t> bytes) {
    // UTF-16 is left to decode_text, which has to convert it and so cannot return a view of the
    // input.
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return std::nullopt;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string_view> pieces = pieces_at_line_feeds(text);
    std::atomic<bool> valid{true};
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
        const std::string_view piece = pieces[i];
        // The flag only ever goes from true to false and is read after the loop has joined, so the
        // order of the stores does not matter.
        if (!internal::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}))
            valid.store(false, std::memory_order_relaxed);
    });
    if (!valid.load()) return std::nullopt;
    return text;
}


// --- Statements read ahead on the pool ---
//
// Pieces of the text are tokenised and their numbers parsed on the pool;
// one pass in file order then applies them, resolving face indices against
// the counts read so far. A piece stops at its first line that is not
// plainly well formed (a number that is not one, a face that needs more than
// the common path, ...): from there the statement parser above reads the
// rest of the file, so every error and its line are those of one pass from
// the top. A file that is one mesh read ahead whole is applied on the pool
// instead (obj_apply.cpp), with the same result.


// "-"? digits that fit 32 bits, as resolve_index reads them.
std::optional<std::int32_t> written_index(std::string_view text) {
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // 32 bits keep the lists read ahead small. A larger number is not an error here: the piece
    // stops, and resolve_index judges it with 64 bits. Zero passes and is left to the check
    // against the list sizes.
    std::int32_t k = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return k;
}

// The numbers of one statement into `out`; false when read_vertex, "vt" or
// "vn" would refuse it.
bool ahead_numbers(std::span<const std::string_view> args, std::span<const float> defaults, std::vector<float>& out) {
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        if (i >= args.size()) {
            out.push_back(defaults[i]);
            continue;
        }
        const auto value = internal::parse_float(args[i]);
        // Numbers already added stay in out. That does no harm, because the piece ends at this
        // line and no kept entry points at them.
        if (!value) return false;
        out.push_back(*value);
    }
    return true;
}

// Reads one statement into the lists of the piece and describes it in entry; indices stay as
// written, because the counts they refer to depend on earlier pieces. False means that the
// statement parser has to read this line, which it may then accept or refuse.
bool read_ahead_line(std::span<const std::string_view> tokens, AheadLine& entry, AheadPiece& piece) {
    const std::string_view keyword = tokens[0];
    const std::span<const std::string_view> args = tokens.subspan(1);
    if (keyword == "v") {
        static constexpr float kDefaults[7] = {0, 0, 0, 1, 1, 1, 1};
        float v[7];
        std::vector<float>& values = piece.values;
        const std::size_t at = values.size();
        if (!ahead_numbers(args, kDefaults, values)) return false;
        std::copy(values.begin() + std::ptrdiff_t(at), values.end(), v);
        // The seven parsed numbers were only borrowed space at the end of the list. They are taken
        // off again, and the final position goes in their place, followed by the colour if there
        // is one: three or six values per vertex, starting at entry.first.
        values.resize(at);
        Vec3 p{v[0], v[1], v[2]};
        // The rules for weights, colours and far points must match those of read_vertex, or the
        // result would depend on which of the two read the line.
        if (args.size() == 4) {
            if (!(std::isfinite(v[3]) && v[3] != 0.0f)) return false;
            p = p * (1.0f / v[3]);
        }
        if (beyond_farthest(p)) return false;
        entry = {
            AheadKind::Vertex, args.size() != 4 && args.size() >= 6, false, false, entry.line, std::uint32_t(at), 0};
        values.insert(values.end(), {p.x, p.y, p.z});
        if (entry.color) values.insert(values.end(), {v[3], v[4], v[5]});
        return true;
    }
    if (keyword == "vt" || keyword == "vn") {
        static constexpr float kZeros[3] = {0, 0, 0};
        entry.kind = keyword == "vt" ? AheadKind::Uv : AheadKind::Normal;
        entry.first = std::uint32_t(piece.values.size());
        return ahead_numbers(args, std::span(kZeros, keyword == "vt" ? 2 : 3), piece.values);
    }
    if (keyword == "f") {
        // A face of exactly 65535 corners is allowed but still stops the piece here; read_face
        // then accepts it and refuses only larger ones.
        if (args.size() < 3 || args.size() >= kMaxFaceCorners) return false;
        entry.kind = AheadKind::Face;
        entry.first = std::uint32_t(piece.positions.size());
        entry.uv_first = std::uint32_t(piece.uvs.size());
        entry.normal_first = std::uint32_t(piece.normals.size());
        entry.count = std::uint32_t(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::array<std::string_view, 3> parts;
            std::size_t part_count = 0;
            for (std::size_t start = 0; part_count < 3;) {
                const std::size_t slash = args[i].find('/', start);
                parts[part_count++] =
                    args[i].substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
                if (slash == std::string_view::npos) break;
                start = slash + 1;
            }
            const bool uv = part_count > 1 && !parts[1].empty();
            const bool normal = part_count > 2 && !parts[2].empty();
            // The first corner sets which parts the face has and the others must agree, so a
            // single flag per attribute describes the entire face. "1/1 2/2 3" returns false at
            // its third corner and gets its error from read_face.
            if (i == 0) {
                entry.uv = uv;
                entry.normal = normal;
            } else if (uv != entry.uv || normal != entry.normal) {
                return false;
            }
            const auto position = written_index(parts[0]);
            if (!position) return false;
            piece.positions.push_back(*position);
            if (uv) {
                const auto k = written_index(parts[1]);
                if (!k) return false;
                piece.uvs.push_back(*k);
            }
            if (normal) {
                const auto k = written_index(parts[2]);
                if (!k) return false;
                piece.normals.push_back(*k);
            }
        }
        return true;
    }
    if (keyword == "o" || keyword == "g") {
        entry.kind = AheadKind::Group;
        entry.first = std::uint32_t(piece.names.size());
        piece.names.push_back(args.empty() ? std::string_view("unnamed") : args[0]);
        return true;
    }
    entry.count = kUnused;  // any other statement: nothing to keep
    return true;
}

// Reads one piece without touching shared state, so pieces can run side by side. Line numbers in
// the result count from 0 within the piece and are shifted later, when the lengths of the earlier
// pieces are known.
AheadPiece read_ahead(std::string_view text) {
    AheadPiece piece;
    std::vector<std::string_view> tokens;
    // The condition is < here, unlike in parse: a piece that ends in a line feed must not count an
    // empty line after it, or the numbers of all later pieces would be one too high.
    for (std::size_t start = 0; start < text.size(); ++piece.line_count) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line_tokens(text.substr(start, end - start), tokens);
        if (!tokens.empty()) {
            AheadLine entry;
            entry.line = piece.line_count;
            if (!read_ahead_line(tokens, entry, piece)) {
                // Both the line and its offset are kept, so that reading can resume right at this
                // statement with the right number. Everything before it remains valid.
                piece.stop = piece.line_count;
                piece.stop_offset = start;
                return piece;
            }
            if (entry.count != kUnused) piece.lines.push_back(entry);
        }
        start = end + 1;
    }
    return piece;
}


// read_face for a face read ahead; false, with nothing changed, when an
// index is out of range.
bool apply_face(ParseState& state, const AheadPiece& piece, const AheadLine& face) {
    const std::size_t n = face.count;
    // All indices are checked before anything is stored. On false the statement parser reads the
    // same face again from the same state, and a half-added face would leave stray corners behind.
    for (std::size_t i = 0; i < n; ++i) {
        if (!resolved(piece.positions[face.first + i], state.positions.size())) return false;
        if (face.uv && !resolved(piece.uvs[face.uv_first + i], state.uvs.size())) return false;
        if (face.normal && !resolved(piece.normals[face.normal_first + i], state.normals.size())) return false;
    }
    state.has_faces = true;
    const std::size_t first = state.corners.size();
    // Fills in zeros for earlier faces without texture coordinates, as in read_face; the list is
    // then as long as corners and the two grow together.
    if (face.uv) state.corner_uvs.resize(first, Vec2{});
    for (std::size_t i = 0; i < n; ++i) {
        state.corners.push_back(*resolved(piece.positions[face.first + i], state.positions.size()));
        if (face.uv) state.corner_uvs.push_back(state.uvs[*resolved(piece.uvs[face.uv_first + i], state.uvs.size())]);
        if (face.normal)
            state.corner_normals.push_back(
                state.normals[*resolved(piece.normals[face.normal_first + i], state.normals.size())]);
    }
    if (!face.uv && !state.corner_uvs.empty()) state.corner_uvs.resize(first + n, Vec2{});
    if (face.normal) {
        if (!state.normal_ranges.empty() && state.normal_ranges.back().second == first)
            state.normal_ranges.back().second = first + n;
        else state.normal_ranges.push_back({first, first + n});
    }
    state.face_sizes.push_back(static_cast<std::uint16_t>(n));
    return true;
}

// parse() of the whole text, its pieces read ahead on the pool.
base::Status<SceneIoError> parse_on_pool(ParseState& state, std::string_view text) {
    const std::vector<std::string_view> pieces = pieces_at_line_feeds(text);
    std::vector<AheadPiece> ahead(pieces.size());
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) { ahead[i] = read_ahead(pieces[i]); });
    // The pass below applies every piece from the top, so it counts on a false result leaving
    // state as it was.
    if (apply_on_pool(state, ahead)) return {};
    std::size_t lines_before = 0;  // lines of the pieces before this one
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const AheadPiece& piece = ahead[i];
        for (const AheadLine& entry : piece.lines) {
            const float* v = piece.values.data() + entry.first;
            switch (entry.kind) {
                case AheadKind::Vertex:
                    // The weight was already divided out and the distance checked during the
                    // read-ahead, so the values are stored as they are.
                    state.positions.push_back({v[0], v[1], v[2]});
                    state.colors.push_back(entry.color ? std::optional<Vec3>(Vec3{v[3], v[4], v[5]}) : std::nullopt);
                    state.any_color = state.any_color || entry.color;
                    break;
                case AheadKind::Uv: state.uvs.push_back({v[0], v[1]}); break;
                case AheadKind::Normal: state.normals.push_back({v[0], v[1], v[2]}); break;
                case AheadKind::Face:
                    // By now the lists hold exactly what precedes this face in the file, which is
                    // what relative indices such as -1 need. The pieces have to be applied in
                    // order for that reason.
                    if (!apply_face(state, piece, entry)) {
                        // The statement parser finds the error and its line.
                        const std::size_t offset = std::size_t(pieces[i].data() - text.data());
                        std::size_t line_start = 0;
                        // Entries keep a line number but no offset, so the start of the line is
                        // found by stepping over entry.line line feeds. This runs at most once, as
                        // the parse below takes the rest of the text.
                        for (std::uint32_t l = 0; l < entry.line; ++l)
                            line_start = pieces[i].find('\n', line_start) + 1;
                        return parse(state, text.substr(offset + line_start), lines_before + entry.line);
                    }
                    break;
                case AheadKind::Group:
                    finish_mesh(state);
                    // The names read ahead are views into the text; state gets a string of its
                    // own.
                    state.name = std::string(piece.names[entry.first]);
                    break;
            }
        }
        if (piece.stop) {
            const std::size_t offset = std::size_t(pieces[i].data() - text.data()) + piece.stop_offset;
            return parse(state, text.substr(offset), lines_before + *piece.stop);
        }
        lines_before += piece.line_count;
    }
    return {};
}

}  // namespace

std::expected<std::string, SceneIoError> decode_text(std::span<const std::uint8_t> bytes) {
    // The byte-order marks are tested before the UTF-8 check, since text behind a UTF-16 mark is
    // not valid UTF-8 and would otherwise be read byte by byte.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16(bytes.subspan(2), true);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16(bytes.subspan(2), false);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (internal::is_valid_utf8(bytes)) return std::string(bytes.begin(), bytes.end());
    std::string out;
    out.reserve(bytes.size() * 2);
    // In ISO 8859-1 the value of a byte is its code point, so each one becomes one or two bytes of
    // UTF-8, which is why twice the size is reserved. This path cannot fail.
    for (std::uint8_t byte : bytes) append_utf8(out, byte);
    return out;
}

std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path) {
    // Most files are UTF-8 already: they are parsed where they lie.
    std::string decoded;
    // Points either into bytes or into decoded, so both must outlive the parse, and text has to be
    // set again whenever decoded changes.
    std::string_view text;
    if (auto in_place = utf8_in_place(bytes)) {
        text = *in_place;
    } else {
        auto converted = decode_text(bytes);
        if (!converted) return std::unexpected(converted.error());
        decoded = std::move(*converted);
        text = decoded;
    }
    // The plain search for a backslash spares most files the slower look at each line end. A
    // backslash elsewhere, as in a path, does not cause a copy.
    if (text.find('\\') != std::string_view::npos && has_continued_line(text)) {
        // text may point into decoded itself. The joined text is built completely as a new string
        // before it replaces the old one, and the view is renewed right after.
        decoded = join_continued_lines(text);
        text = decoded;
    }
    ParseState state;
    if (auto status = parse_on_pool(state, text); !status) return std::unexpected(status.error());
    // Only "o" and "g" close a mesh during the parse, so the last one is closed here. A file
    // without either becomes a single mesh, and one without faces gives a scene with no meshes.
    finish_mesh(state);
    Scene scene;
    scene.name = internal::file_stem(path);
    scene.meshes = std::move(state.meshes);
    target::instance_every_mesh(scene.meshes, scene.instances);
    return scene;
}

std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path, const base::WorkProgress& progress) {
    return internal::read_file_scene(path, read_scene_bytes, progress);
}

}  // namespace tv::formatio::obj
