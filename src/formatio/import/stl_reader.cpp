// STL reader. Binary: an 80-byte header, a u32 triangle count, then 50-byte
// records (normal, three vertices, attribute word), little-endian. ASCII:
// "solid name", then "facet normal", "vertex" and "endfacet" lines. A file
// whose size fits the binary count is binary even when its header begins
// with "solid", as many exporters write.

#include "formatio/import/stl_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "base/error.h"
#include "base/fresh_pages.h"
#include "codec/texts.h"
#include "formatio/import/internal/recent_numbers.h"
#include "formatio/import/internal/short_number.h"
#include "formatio/import/internal/source.h"
#include "formatio/import/internal/text_bits.h"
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

// Arrays for `faces` triangles with their own corners and a normal per
// corner. Sizing fills each array on one thread; the four fill side by
// side, their fresh pages faulted in on the pool first.
MeshArrays unshared_triangles(std::size_t faces) {
    MeshArrays mesh;
    mesh.vertices_unshared = true;
    mesh.normals.emplace();
    const std::size_t corners = faces * 3;
    tbb::parallel_invoke([&] { base::resize_faulted_in(mesh.positions, corners); },
                         [&] { base::resize_faulted_in(mesh.indices, corners); },
                         [&] { mesh.face_sizes.assign(faces, 3); },
                         [&] { base::resize_faulted_in(*mesh.normals, corners); });
    return mesh;
}

std::expected<MeshArrays, SceneIoError> read_binary(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = binary_count(bytes);
    if (n * 3 > std::uint64_t{UINT32_MAX} + 1) return std::unexpected(index_overflow());
    MeshArrays mesh = unshared_triangles(n);
    // Records are independent: each fills its own three corners.
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n, 16384), [&](const tbb::blocked_range<std::uint64_t>& r) {
        for (std::uint64_t t = r.begin(); t != r.end(); ++t) {
            const std::uint8_t* record = bytes.data() + kHeaderBytes + t * kRecordBytes;
            const Vec3 normal = read_vec3(record);
            for (std::uint64_t k = 0; k < 3; ++k) {
                const std::uint64_t corner = t * 3 + k;
                mesh.indices[corner] = static_cast<std::uint32_t>(corner);
                mesh.positions[corner] = read_vec3(record + 12 + 12 * k);
                (*mesh.normals)[corner] = normal;
            }
        }
    });
    return mesh;
}

SceneIoError invalid(Reason reason, std::string text) { return refusal(Kind::InvalidStl, reason, std::move(text)); }

// The lines of an ASCII STL that the facet grammar reads, found and parsed
// in parallel over chunks of whole lines, then read in order: the grammar,
// the line numbers in messages and the first error are those of one pass
// from the top.
enum class LineKind : std::uint8_t { Facet, Vertex, EndFacet, EndSolid, NotANumber };

// Sixteen bytes: a file holds about one of these in 30 of its bytes, and
// fresh pages for them cost as much as the parsing. A chunk ends at the
// first line feed past its size, so it holds at most one line more than
// there are feeds in that size, and its line numbers fit 29 bits.
struct AsciiLine {
    Vec3 value;                   // the facet's normal or the vertex
    std::uint32_t line : 29 = 0;  // from 0 at the chunk's first line
    LineKind kind : 3 = LineKind::Facet;
};
static_assert(sizeof(AsciiLine) == 16);

struct AsciiChunk {
    std::vector<AsciiLine> lines;  // ends at the first number that is not one
    std::string_view bad_token;    // that token
    std::size_t vertices = 0;
    std::size_t line_count = 0;              // lines that begin in the chunk
    std::optional<std::size_t> last_filled;  // its last line that is not blank
    std::optional<std::size_t> utf8_fault;   // offset of its first byte that is not UTF-8
};

// Bytes per chunk: large enough that scheduling costs nothing beside it,
// small enough that a file of a few hundred kilobytes is read on several
// threads.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
static_assert(kChunkBytes < (std::size_t{1} << 29), "a chunk's line numbers fit AsciiLine::line");

// Pieces of `text` that each end just after a line feed (the last at the
// end of the text), so that every line lies in one piece. No UTF-8
// sequence spans two pieces (a line feed is never part of one), so each
// piece's check finds the same first fault as a check of the whole text.
std::vector<std::string_view> split_at_lines(std::string_view text) {
    std::vector<std::string_view> chunks;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = std::min(text.size(), begin + kChunkBytes);
        if (end < text.size()) {
            const std::size_t feed = text.find('\n', end - 1);
            end = feed == std::string_view::npos ? text.size() : feed + 1;
        }
        chunks.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return chunks;
}

// The next token of `line` from `at` on, which moves past it; empty at the
// line's end.
std::string_view next_token(std::string_view line, std::size_t& at) {
    while (at < line.size() && internal::is_space(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !internal::is_space(line[at])) ++at;
    return line.substr(start, at - start);
}

// Up to three numbers from `at` on into `value`; a missing one is 0 and
// tokens after the third are not read. Gives the token that is not a
// number, if any.
std::optional<std::string_view> parse_numbers(std::string_view line, std::size_t at, Vec3& value) {
    float values[3] = {0, 0, 0};
    std::string_view bad;
    if (internal::parse_float_tokens(line.substr(at), values, bad) < 3 && !bad.empty()) return bad;
    value = Vec3{values[0], values[1], values[2]};
    return std::nullopt;
}

// The first line feed in [at, end), or end. Eight bytes at a time: lines
// are too short for a call to memchr to pay.
const char* find_line_feed(const char* at, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = kOnes * 0x80, kFeeds = kOnes * '\n';
        for (; end - at >= 8; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            // The lowest byte that was a line feed is the lowest high bit set.
            const std::uint64_t x = word ^ kFeeds;
            if (const std::uint64_t feeds = (x - kOnes) & ~x & kHighs) return at + std::countr_zero(feeds) / 8;
        }
    }
    while (at != end && *at != '\n') ++at;
    return at;
}

// Calls `read(line)` on each line of `text`, its line feed left off, until
// it gives false. Tokens skip blanks at either end, so lines need no
// trimming.
template <class Read>
void for_each_line(std::string_view text, Read&& read) {
    const char* const end = text.data() + text.size();
    for (const char* start = text.data(); start < end;) {
        const char* feed = find_line_feed(start, end);
        if (!read(std::string_view(start, static_cast<std::size_t>(feed - start)))) return;
        start = feed + 1;
    }
}

// What the grammar makes of a line: one of its kinds with the offset of
// the numbers, nothing for a blank line, or a line it skips ("outer loop",
// "facet" without "normal", any other word). Only the keywords are read:
// the rest of a skipped line is never split.
struct GrammarLine {
    std::optional<LineKind> kind;
    bool blank = false;
    std::size_t numbers_at = 0;
};

GrammarLine grammar_line(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && internal::is_space(line[at])) ++at;
    if (at == line.size()) return {.blank = true};
    const std::string_view rest = line.substr(at);
    // The line's first token is `word`.
    const auto first_is = [&](std::string_view word) {
        return rest.starts_with(word) && (rest.size() == word.size() || internal::is_space(rest[word.size()]));
    };
    const auto kind = [&](LineKind k, std::size_t length) { return GrammarLine{.kind = k, .numbers_at = at + length}; };
    switch (rest[0]) {
        case 'v':
            if (first_is("vertex")) return kind(LineKind::Vertex, 6);
            break;
        case 'f':
            if (first_is("facet")) {
                std::size_t after = at + 5;
                if (next_token(line, after) == "normal") return kind(LineKind::Facet, after - at);
            }
            break;
        case 'e':
            if (first_is("endfacet")) return kind(LineKind::EndFacet, 8);
            if (first_is("endsolid")) return kind(LineKind::EndSolid, 8);
            break;
        default: break;
    }
    return {};
}

bool is_utf8(std::string_view text) {
    return !codec::check_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

AsciiChunk scan_chunk(std::string_view text) {
    AsciiChunk chunk;
    if (auto fault = codec::check_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
        chunk.utf8_fault = fault->valid_up_to;
        return chunk;
    }
    // About one kept line in 24 bytes of a typical export.
    chunk.lines.reserve(text.size() / 24);
    for_each_line(text, [&](std::string_view line) {
        const GrammarLine read = grammar_line(line);
        if (!read.blank) chunk.last_filled = chunk.line_count;
        if (read.kind) {
            AsciiLine entry{.line = static_cast<std::uint32_t>(chunk.line_count), .kind = *read.kind};
            std::optional<std::string_view> bad;
            if (entry.kind == LineKind::Vertex) ++chunk.vertices;
            if (entry.kind == LineKind::Vertex || entry.kind == LineKind::Facet)
                bad = parse_numbers(line, read.numbers_at, entry.value);
            if (bad) {
                entry.kind = LineKind::NotANumber;
                chunk.lines.push_back(entry);
                chunk.bad_token = *bad;
                return false;
            }
            chunk.lines.push_back(entry);
        }
        ++chunk.line_count;
        return true;
    });
    return chunk;
}

SceneIoError not_a_number(std::size_t line, std::string_view token) {
    return invalid(Reason::NotANumber, fmt::format("line {}: '{}' is not a number", line, token));
}

// A first line, ended by a line feed, that begins with the word "solid".
bool has_solid_header(std::string_view text) {
    const std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, first_end);
    if (line.ends_with('\r')) line.remove_suffix(1);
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

// What the facet grammar found in the scanned lines, read in order.
struct FacetCheck {
    std::size_t faces = 0;              // closed facets; vertex triples when there are none
    std::vector<Vec3> normal_at_chunk;  // the facet normal in force where each chunk begins
    std::vector<std::size_t> first_vertex_of_chunk;
};

// The grammar over the whole text, one pass from the top, so that the first
// error and its line are those of a plain reading; the arrays are filled
// after it, chunk by chunk on the pool.
std::expected<FacetCheck, SceneIoError> check_facets(const std::vector<AsciiChunk>& scanned) {
    FacetCheck check;
    check.normal_at_chunk.reserve(scanned.size());
    check.first_vertex_of_chunk.reserve(scanned.size());
    Vec3 normal{0, 0, 1};
    std::size_t vertices = 0;
    AsciiFacets facets;
    std::size_t first_line = 1;  // number of the chunk's first line
    std::size_t last_line = 0;   // the last line that is not blank
    for (const AsciiChunk& chunk : scanned) {
        check.normal_at_chunk.push_back(normal);
        check.first_vertex_of_chunk.push_back(vertices);
        for (const AsciiLine& entry : chunk.lines) {
            const std::size_t line_number = first_line + entry.line;
            base::Status<SceneIoError> status;
            switch (entry.kind) {
                case LineKind::Facet:
                    normal = entry.value;
                    status = facets.open(line_number);
                    break;
                case LineKind::Vertex:
                    if (vertices > UINT32_MAX) return std::unexpected(index_overflow());
                    ++vertices;
                    facets.vertex(line_number);
                    break;
                case LineKind::EndFacet:
                    status = facets.close(line_number);
                    if (status) ++check.faces;
                    break;
                case LineKind::EndSolid: status = facets.end_solid(line_number); break;
                case LineKind::NotANumber: return std::unexpected(not_a_number(line_number, chunk.bad_token));
            }
            if (!status) return std::unexpected(status.error());
        }
        if (chunk.last_filled) last_line = first_line + *chunk.last_filled;
        first_line += chunk.line_count;
    }
    if (auto status = facets.finish(last_line); !status) return std::unexpected(status.error());
    // Vertices of a facet-less file that make no whole triangle are dropped.
    if (!facets.saw_endfacet()) check.faces = vertices / 3;
    return check;
}

// Every vertex with the normal of its facet, each chunk's at its own place.
MeshArrays facet_mesh(const std::vector<AsciiChunk>& scanned, const FacetCheck& check) {
    MeshArrays mesh = unshared_triangles(check.faces);
    const std::size_t corners = check.faces * 3;
    tbb::parallel_for(std::size_t{0}, scanned.size(), [&](std::size_t c) {
        Vec3 normal = check.normal_at_chunk[c];
        std::size_t vertex = check.first_vertex_of_chunk[c];
        for (const AsciiLine& entry : scanned[c].lines) {
            if (entry.kind == LineKind::Facet) normal = entry.value;
            if (entry.kind != LineKind::Vertex) continue;
            if (vertex >= corners) return;
            mesh.positions[vertex] = entry.value;
            (*mesh.normals)[vertex] = normal;
            mesh.indices[vertex] = static_cast<std::uint32_t>(vertex);
            ++vertex;
        }
    });
    return mesh;
}

// The plain file: every facet "facet normal", three vertices, "endfacet",
// and "endsolid" after the last one. Its chunks are parsed on the pool with
// nothing kept per line, only the vertices and the facet normals, then
// copied into the arrays. Any other file, an error above all, is read by
// the grammar over the scanned lines, so that its result and its message
// are that reading's.
namespace plain {

// Where the reading stands: 0 between facets, 1 after a facet line, 1 + k
// after its k-th vertex; kDead once the file is not plain.
using State = std::uint8_t;
constexpr State kDead = 5;
constexpr State kNext[4][6] = {
    {1, kDead, kDead, kDead, kDead, kDead},  // facet
    {kDead, 2, 3, 4, kDead, kDead},          // vertex
    {kDead, kDead, kDead, kDead, 0, kDead},  // endfacet
    {0, kDead, kDead, kDead, kDead, kDead},  // endsolid
};

// The state after the lines read so far by the state before them. A facet,
// endfacet or endsolid line leaves every start that survives it in the
// same state, which from then on is the only one followed.
class StartStates {
public:
    // False once no start survives.
    bool step(LineKind kind) {
        const State* next = kNext[static_cast<std::size_t>(kind)];
        if (merged_) {
            state_ = next[state_];
            return state_ != kDead;
        }
        bool alive = false;
        for (State& state : by_start_) {
            state = next[state];
            alive |= state != kDead;
            if (state != kDead) state_ = state;
        }
        merged_ = kind != LineKind::Vertex;
        return alive;
    }

    std::array<State, 6> after() const {
        if (!merged_) return by_start_;
        std::array<State, 6> after = by_start_;
        for (State& state : after)
            if (state != kDead) state = state_;
        return after;
    }

private:
    std::array<State, 6> by_start_{0, 1, 2, 3, 4, kDead};
    bool merged_ = false;
    State state_ = kDead;  // of every start that survives, once merged
};

// A chunk parsed without knowing where the reading stands at its start.
// Its first `leading` vertices close a facet of an earlier chunk; each of
// its facet lines then owns the next three.
struct Chunk {
    StartStates starts;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // by facet line
    std::size_t leading = 0;
    std::optional<LineKind> last;  // its last grammar line
    bool plain = true;             // UTF-8, numbers and grammar lines of a plain file
};

// Takes one grammar line, with the numbers of a vertex or a facet line;
// false once the chunk is not plain. Inline: a call per line costs about
// 5 % of the file's reading.
[[gnu::always_inline]] inline bool take_line(Chunk& chunk, LineKind kind, Vec3 value) {
    const bool alive = chunk.starts.step(kind);
    chunk.last = kind;
    if (kind == LineKind::Vertex) {
        if (chunk.normals.empty()) ++chunk.leading;
        chunk.positions.push_back(value);
    } else if (kind == LineKind::Facet) {
        chunk.normals.push_back(value);
    }
    chunk.plain = alive;
    return alive;
}

// Any line, as the grammar reads it.
bool take_any_line(Chunk& chunk, std::string_view line) {
    const GrammarLine read = grammar_line(line);
    if (!read.kind) return true;
    Vec3 value;
    if ((read.kind == LineKind::Vertex || read.kind == LineKind::Facet) &&
        parse_numbers(line, read.numbers_at, value)) {
        chunk.plain = false;
        return false;
    }
    return take_line(chunk, *read.kind, value);
}

// What became of a line read from its tokens: taken or skipped as the
// grammar would, left to the grammar, or taken and found not plain.
enum class QuickLine : std::uint8_t { Taken, Skipped, Unknown, Dead };

// `tokens`' next three as short numbers.
bool quick_numbers(const char* line, const internal::TextBits& bits, internal::LineTokens& tokens, Vec3& value) {
    float values[3];
    for (float& v : values) {
        unsigned begin = 0, end = 0;
        if (!tokens.next(begin, end)) return false;
        if (!internal::parse_plain_decimal(line, begin, end, bits.digits, bits.dots, v) &&
            !internal::parse_short_number(line + begin, line + end, v))
            return false;
    }
    value = Vec3{values[0], values[1], values[2]};
    return true;
}

// The numbers of a vertex or facet line whose keywords end at `from`, as
// quick_numbers reads them, or those of the same text read lately.
bool recent_or_quick_numbers(const char* line, const internal::TextBits& bits, internal::LineTokens& tokens,
                             unsigned from, unsigned length, internal::RecentNumbers& recent, Vec3& value) {
    if (length - from > internal::NumbersText::kMaxBytes) return quick_numbers(line, bits, tokens, value);
    const internal::NumbersText text = internal::numbers_text(line + from, length - from);
    internal::RecentNumbers::Slot& slot = recent.slot(text);
    if (slot.holds(text)) {
        value = slot.value;
        return true;
    }
    if (!quick_numbers(line, bits, tokens, value)) return false;
    slot.keep(text, value);
    return true;
}

// A line below 64 bytes as grammar_line and parse_numbers read it, with
// its text bits and internal::kShortNumberReach bytes readable past it:
// the keyword by its token, the numbers by their bits or parse_short_number. Unknown
// when it cannot tell (a number of another form, fewer than three numbers),
// before the line is taken.
QuickLine take_quick_line(Chunk& chunk, const char* line, const internal::TextBits& bits, unsigned length,
                          internal::RecentNumbers& recent) {
    internal::LineTokens tokens(bits.blanks, length);
    unsigned begin = 0, end = 0;
    if (!tokens.next(begin, end)) return QuickLine::Skipped;
    const std::string_view first(line + begin, end - begin);
    Vec3 value;
    LineKind kind;
    if (first == "vertex") {
        kind = LineKind::Vertex;
    } else if (first == "facet") {
        if (!tokens.next(begin, end) || std::string_view(line + begin, end - begin) != "normal")
            return QuickLine::Skipped;
        kind = LineKind::Facet;
    } else if (first == "endfacet" || first == "endsolid") {
        return take_line(chunk, first == "endfacet" ? LineKind::EndFacet : LineKind::EndSolid, value) ? QuickLine::Taken
                                                                                                      : QuickLine::Dead;
    } else {
        return QuickLine::Skipped;
    }
    if (!recent_or_quick_numbers(line, bits, tokens, end, length, recent, value)) return QuickLine::Unknown;
    return take_line(chunk, kind, value) ? QuickLine::Taken : QuickLine::Dead;
}

// Bytes a window of text bits needs readable from its start: past a line
// that ends in it, a number's reach or a numbers text's.
constexpr std::size_t kWindowReach =
    internal::kTextBitsWindow + std::max<std::size_t>(internal::kShortNumberReach, internal::NumbersText::kMaxBytes);

Chunk parse(std::string_view text) {
    Chunk chunk;
    if (!internal::is_ascii(text) && !is_utf8(text)) {
        chunk.plain = false;
        return chunk;
    }
    // About one vertex in 40 bytes of a typical export.
    chunk.positions.reserve(text.size() / 40);
    chunk.normals.reserve(text.size() / 120);
    const char* p = text.data();
    const char* const end = p + text.size();
    // The bits of the 64 bytes from `window`, which serve each line that
    // ends inside them.
    const char* window = p;
    internal::TextBits bits;
    internal::RecentNumbers recent;
    while (p < end) {
        std::size_t offset = static_cast<std::size_t>(p - window);
        bool inside = offset < internal::kTextBitsWindow && (bits.feeds >> offset) != 0;
        if (!inside && static_cast<std::size_t>(end - p) >= kWindowReach) {
            window = p;
            offset = 0;
            bits = internal::text_bits(p);
            inside = bits.feeds != 0;
        }
        if (inside) {
            const auto length = static_cast<unsigned>(std::countr_zero(bits.feeds >> offset));
            const QuickLine quick = take_quick_line(chunk, p, bits.from(offset), length, recent);
            if (quick == QuickLine::Dead) return chunk;
            if (quick == QuickLine::Unknown && !take_any_line(chunk, std::string_view(p, length))) return chunk;
            p += length + 1;
            continue;
        }
        // A long line, or one near the end.
        const char* feed = find_line_feed(p, end);
        if (!take_any_line(chunk, std::string_view(p, static_cast<std::size_t>(feed - p)))) return chunk;
        p = feed + 1;
    }
    return chunk;
}

// The plain file's arrays; none for a file that is not plain.
std::optional<MeshArrays> read(const std::vector<std::string_view>& pieces) {
    std::vector<Chunk> chunks(pieces.size());
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t c) { chunks[c] = parse(pieces[c]); });
    State state = 0;
    bool has_facet = false;
    std::optional<LineKind> last;
    std::vector<std::size_t> first_vertex(chunks.size() + 1, 0);
    std::vector<Vec3> normal_before(chunks.size(), Vec3{0, 0, 1});  // of the facet open where each chunk begins
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Chunk& chunk = chunks[c];
        if (!chunk.plain) return std::nullopt;
        state = chunk.starts.after()[state];
        if (state == kDead) return std::nullopt;
        if (chunk.last) last = chunk.last;
        first_vertex[c + 1] = first_vertex[c] + chunk.positions.size();
        if (c + 1 < chunks.size())
            normal_before[c + 1] = chunk.normals.empty() ? normal_before[c] : chunk.normals.back();
        has_facet |= !chunk.normals.empty();
    }
    const std::size_t vertices = first_vertex.back();
    if (state != 0 || (has_facet && last != LineKind::EndSolid) || vertices > UINT32_MAX) return std::nullopt;

    MeshArrays mesh = unshared_triangles(vertices / 3);
    tbb::parallel_for(std::size_t{0}, chunks.size(), [&](std::size_t c) {
        const Chunk& chunk = chunks[c];
        const std::size_t first = first_vertex[c];
        std::copy(chunk.positions.begin(), chunk.positions.end(),
                  mesh.positions.begin() + static_cast<std::ptrdiff_t>(first));
        for (std::size_t v = 0; v < chunk.positions.size(); ++v) {
            (*mesh.normals)[first + v] = v < chunk.leading ? normal_before[c] : chunk.normals[(v - chunk.leading) / 3];
            mesh.indices[first + v] = static_cast<std::uint32_t>(first + v);
        }
    });
    return mesh;
}

}  // namespace plain

std::expected<MeshArrays, SceneIoError> read_ascii(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return std::unexpected(refusal(Kind::UnsupportedFormat, Reason::NoSolidHeader, {}, "the file is empty"));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string_view> chunks = split_at_lines(text);
    if (has_solid_header(text))
        if (auto mesh = plain::read(chunks)) return std::move(*mesh);
    std::vector<AsciiChunk> scanned(chunks.size());
    tbb::parallel_for(std::size_t{0}, chunks.size(), [&](std::size_t c) { scanned[c] = scan_chunk(chunks[c]); });
    for (std::size_t c = 0; c < chunks.size(); ++c)
        if (scanned[c].utf8_fault) {
            const std::size_t at = static_cast<std::size_t>(chunks[c].data() - text.data()) + *scanned[c].utf8_fault;
            return std::unexpected(
                refusal(Kind::UnsupportedFormat, Reason::NotUtf8, {},
                        fmt::format("neither binary STL nor UTF-8 text (byte {} is not UTF-8)", at)));
        }
    if (!has_solid_header(text))
        return std::unexpected(refusal(Kind::UnsupportedFormat, Reason::NoSolidHeader, {},
                                       text.find('\n') == std::string_view::npos
                                           ? "the text has a single line"
                                           : "the first line does not begin with the word \"solid\""));

    const auto facets = check_facets(scanned);
    if (!facets) return std::unexpected(facets.error());
    return facet_mesh(scanned, *facets);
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

std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path, const base::WorkProgress& progress) {
    return internal::read_file_scene(path, read_scene_bytes, progress);
}

}  // namespace tv::formatio::stl
