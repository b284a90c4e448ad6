/*
 * Runs the STL reader on files built in memory and checks the scene or the error that
 * read_scene_bytes returns. The first tests use small binary and ASCII files, whole, cut short or
 * malformed, and compare line numbers and messages exactly. Later ones build texts of many
 * thousand lines, because such texts are read in pieces and must give what a single pass would.
 * The last group generates lines with varied number forms and keeps the tokens beside the text, so
 * that the expected floats come from the tokens. It ends with the slot that remembers a recent
 * line's numbers, tested directly.
 */
#include "formatio/import/stl_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formatio/import/internal/recent_numbers.h"
#include "formatio/import/internal/source.h"

namespace tv::formatio::stl {
namespace {

using base::Vec3;
using Kind = SceneIoError::Kind;
using stl::Reason;

// Copies byte for byte, so a text may hold bytes that are not UTF-8, such as \xff.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Appends the float's bytes in the host's order. Binary STL is little-endian, so the files built
// with this are right on a little-endian host.
void put_f32(std::vector<std::uint8_t>& out, float value) {
    std::uint8_t b[4];
    std::memcpy(b, &value, 4);
    out.insert(out.end(), b, b + 4);
}

// Triangle t: normal (0, 0, t), corners (t, 0, 0), (t, 1, 0), (t, 0, 1).
std::vector<std::uint8_t> binary_stl(std::uint32_t announced, std::uint32_t written, std::string_view header = "") {
    // The header is 80 bytes, and the caller's text must fit in it since the copy below is not
    // bounded. The count takes 4 bytes and a triangle 50, so a file with one triangle has 80 + 4 +
    // 50 = 134 bytes. The announced count is separate from the number written so that a test can
    // make the two disagree.
    std::vector<std::uint8_t> out(80, 0);
    std::memcpy(out.data(), header.data(), header.size());
    // The count is written low byte first by shifting, whatever the host's byte order.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(announced >> (8 * k)));
    for (std::uint32_t t = 0; t < written; ++t) {
        const float f = static_cast<float>(t);
        for (float v : {0.0f, 0.0f, f, f, 0.0f, 0.0f, f, 1.0f, 0.0f, f, 0.0f, 1.0f}) put_f32(out, v);
        // Two zero bytes for the attribute field close the record: 12 floats of 4 bytes and these
        // 2 make 50.
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// The header begins with "solid", as an ASCII file does, yet the file must be read as binary. The
// name comes from the path without its directory and extension, and the extension is in capitals.
TEST(StlReaderTest, BinaryKeepsEveryCornerAndFacetNormal) {
    auto scene = read_scene_bytes(binary_stl(2, 2, "solid but binary"), "dir/part.STL");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    EXPECT_EQ(scene->name, "part");
    ASSERT_EQ(scene->meshes.size(), 1u);
    const MeshArrays& mesh = scene->meshes[0];
    EXPECT_EQ(mesh.name, "part");
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mesh.face_sizes, (std::vector<std::uint16_t>{3, 3}));
    // Corners are stored three to a triangle, so index 4 is the second corner of triangle 1, (1,
    // 1, 0), and normal 3 is the facet normal repeated at that triangle's first corner.
    EXPECT_EQ(mesh.positions[4], (Vec3{1, 1, 0}));
    EXPECT_EQ((*mesh.normals)[3], (Vec3{0, 0, 1}));
    EXPECT_FALSE(mesh.uvs || mesh.colors || mesh.tangents || mesh.material_indices);
    ASSERT_EQ(scene->instances.size(), 1u);
    EXPECT_EQ(scene->instances[0].name, "part");
}

// The count decides how much is read: 141 bytes with one announced triangle still give one face,
// and the 7 bytes after it are no error.
TEST(StlReaderTest, BinaryIgnoresTrailingBytes) {
    auto bytes = binary_stl(1, 1);
    bytes.insert(bytes.end(), 7, 0xAB);
    auto scene = read_scene_bytes(bytes, "a.stl");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->meshes[0].face_sizes.size(), 1u);
}

TEST(StlReaderTest, CountPastTheFileIsNotBinaryAndReservesNothing) {
    // 2^32 - 1 announced triangles in a 134-byte file: taken as ASCII, which
    // it is not.
    auto scene = read_scene_bytes(binary_stl(0xFFFFFFFF, 1), "a.stl");
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().kind, Kind::UnsupportedFormat);
    // One byte less than the 84 that the header and the count take, so there is no whole count to
    // read.
    auto short_file = read_scene_bytes(std::vector<std::uint8_t>(83, 0), "a.stl");
    ASSERT_FALSE(short_file);
    EXPECT_EQ(short_file.error().kind, Kind::UnsupportedFormat);
}

// Either outcome is accepted at each length, but a scene that is returned must have three indices
// for each face. The count stays 3 in all the prefixes that reach it, so the announced size is
// past the end in each of them.
TEST(StlReaderTest, TruncationAtEveryOffsetFailsOrReadsWholeRecords) {
    const auto bytes = binary_stl(3, 3);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        auto scene = read_scene_bytes(std::span(bytes).first(size), "a.stl");
        if (scene) {
            const MeshArrays& mesh = scene->meshes[0];
            EXPECT_EQ(mesh.indices.size(), mesh.face_sizes.size() * 3) << size;
        }
    }
}

TEST(StlReaderTest, AsciiReadsFacetsWithEitherLineEnd) {
    const std::string unix_text =
        "solid cube\n facet normal 0 0 -1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 1e0 1 0\n"
        "  endloop\n endfacet\n facet normal 0 1 0\n  outer loop\n   vertex -2 +3 4.5\n   vertex 1 2\n"
        "   vertex 0 0 0\n  endloop\n endfacet\nendsolid cube\n";
    std::string windows_text;
    // Puts a carriage return before each line feed, so both texts have the same lines and must
    // give the same mesh.
    for (char c : unix_text) {
        if (c == '\n') windows_text += '\r';
        windows_text += c;
    }
    for (const std::string& text : {unix_text, windows_text}) {
        auto scene = read_scene_bytes(bytes_of(text), "c.stl");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        const MeshArrays& mesh = scene->meshes[0];
        EXPECT_EQ(mesh.face_sizes.size(), 2u);
        // Corner 3 is the first of the second facet. Its line also shows that a leading plus sign
        // is read.
        EXPECT_EQ(mesh.positions[3], (Vec3{-2, 3, 4.5f}));
        EXPECT_EQ(mesh.positions[4], (Vec3{1, 2, 0}));  // a missing number is 0
        EXPECT_EQ((*mesh.normals)[0], (Vec3{0, 0, -1}));
        EXPECT_EQ((*mesh.normals)[5], (Vec3{0, 1, 0}));
    }
}

// With no facet lines the vertices are taken three at a time, and the fourth, which completes no
// triangle, is dropped without an error. No normal was given, so the corners get (0, 0, 1).
TEST(StlReaderTest, AsciiWithoutEndfacetGroupsVertexTriples) {
    auto scene = read_scene_bytes(bytes_of("solid\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 5 5 5\n"), "a.stl");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->meshes[0].face_sizes.size(), 1u);
    EXPECT_EQ(scene->meshes[0].indices.size(), 3u);
    EXPECT_EQ((*scene->meshes[0].normals)[0], (Vec3{0, 0, 1}));
}

// A text that is not taken for STL gives UnsupportedFormat with its explanation in detail and an
// empty text. One that is taken for STL but holds a bad number gives InvalidStl with the line in
// text and an empty detail.
TEST(StlReaderTest, AsciiErrors) {
    struct Row {
        const char* name;
        std::string text;
        Kind kind;
        Reason reason;
        std::string message;
        std::string detail;
    };
    const Row rows[] = {
        {"empty", "", Kind::UnsupportedFormat, Reason::NoSolidHeader, "", "the file is empty"},
        {"single line", "solid x", Kind::UnsupportedFormat, Reason::NoSolidHeader, "", "the text has a single line"},
        {"capitals", "SOLID x\nvertex 0 0 0\n", Kind::UnsupportedFormat, Reason::NoSolidHeader, "",
         "the first line does not begin with the word \"solid\""},
        {"leading blank", " solid x\nvertex 0 0 0\n", Kind::UnsupportedFormat, Reason::NoSolidHeader, "",
         "the first line does not begin with the word \"solid\""},
        {"run-on word", "solidworks\nvertex 0 0 0\n", Kind::UnsupportedFormat, Reason::NoSolidHeader, "",
         "the first line does not begin with the word \"solid\""},
        {"not utf-8", "solid \xff\nvertex 0 0 0\n", Kind::UnsupportedFormat, Reason::NotUtf8, "",
         "neither binary STL nor UTF-8 text (byte 6 is not UTF-8)"},
        {"bad normal", "solid\nfacet normal 0 0 abc\n", Kind::InvalidStl, Reason::NotANumber,
         "line 2: 'abc' is not a number", ""},
        {"bad vertex", "solid\n\nvertex 1 2 3x\n", Kind::InvalidStl, Reason::NotANumber, "line 3: '3x' is not a number",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto scene = read_scene_bytes(bytes_of(row.text), "a.stl");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, row.kind);
        EXPECT_EQ(scene.error().reason, ReadReason(row.reason));
        EXPECT_EQ(scene.error().text, row.message);
        EXPECT_EQ(scene.error().detail, row.detail);
    }
}

// Facet t of an ASCII solid: normal (0, 0, 1), corners (t, 0, 0), (t, 1, 0),
// (t, 0, 1); `corners` vertex lines instead of three.
std::string ascii_facet(int t, int corners = 3) {
    // With three corners a facet takes seven lines: normal, outer loop, three vertices, endloop
    // and endfacet. The line numbers expected further down rest on that.
    std::string out = " facet normal 0 0 1\n  outer loop\n";
    // Corner 1 moves along y and corner 2 along z. A fourth corner, k = 3, repeats the first one,
    // (t, 0, 0).
    for (int k = 0; k < corners; ++k) out += fmt::format("   vertex {} {} {}\n", t, k == 1 ? 1 : 0, k == 2 ? 1 : 0);
    return out + "  endloop\n endfacet\n";
}

std::string ascii_solid(int facets) {
    std::string out = "solid part\n";
    for (int t = 0; t < facets; ++t) out += ascii_facet(t);
    return out + "endsolid part\n";
}

TEST(StlReaderTest, AsciiCutAnywhereIsRefusedOrWhole) {
    // Whatever the offset, a prefix of the file never reads as some but not
    // all of its triangles: a cut-off file is refused (a cut before the
    // first facet reads no triangle, which the loader refuses).
    const std::string text = ascii_solid(3);
    // The upper bound is inclusive, so the uncut text is tried as well.
    for (std::size_t size = 0; size <= text.size(); ++size) {
        auto scene = read_scene_bytes(bytes_of(text.substr(0, size)), "a.stl");
        if (scene) {
            const std::size_t faces = scene->meshes[0].face_sizes.size();
            EXPECT_TRUE(faces == 3 || faces == 0) << size;
        } else if (size > text.find('\n')) {
            // The reason is checked only once the first line is there with its line feed. A
            // shorter prefix is a single line, which is refused as no STL text rather than as a
            // truncated one.
            EXPECT_EQ(scene.error().kind, Kind::InvalidStl) << size;
            EXPECT_EQ(scene.error().reason, ReadReason(Reason::Truncated)) << size;
        }
    }
    auto cut = read_scene_bytes(bytes_of(text.substr(0, text.find("endloop", 200))), "a.stl");
    ASSERT_FALSE(cut);
    EXPECT_EQ(display_text(cut.error()), "invalid STL data: the file ends inside the facet that begins at line 16");
    auto no_end = read_scene_bytes(bytes_of(text.substr(0, text.find("endsolid"))), "a.stl");
    ASSERT_FALSE(no_end);
    // All three facets are whole here and only endsolid is gone: 1 + 7 * 3 = 22 lines remain, and
    // the file is still refused.
    EXPECT_EQ(no_end.error().text, "the file ends after line 22 without endsolid");
}

TEST(StlReaderTest, FacetsThatAreNotWholeRefuseTheFile) {
    struct Row {
        const char* name;
        std::string text;
        Reason reason;
        std::string message;
    };
    // The middle facet is the bad one and has good facets on both sides, so reading on past it, or
    // dropping it quietly, would show as a scene instead of an error.
    const std::string two = ascii_facet(0) + ascii_facet(1, 2) + ascii_facet(2);
    const std::string four = ascii_facet(0) + ascii_facet(1, 4) + ascii_facet(2);
    const std::string unclosed = ascii_facet(0) + " facet normal 0 0 1\n   vertex 1 0 0\n" + ascii_facet(2);
    const std::string loose = "vertex 0 0 0\nvertex 1 0 0\nendfacet\n";
    // A message names the line where the fault shows and the line where the facet began. The
    // middle facet begins at 2 + 7 = 9; with two vertices its endfacet is at 9 + 5 = 14, with four
    // at 16. Where endfacet is missing, the fault shows at the next facet line, 11. Loose vertices
    // count as a facet that begins at the first of them.
    const Row rows[] = {
        {"two vertices", "solid\n" + two + "endsolid\n", Reason::FacetVertexCount,
         "line 14: the facet that begins at line 9 has 2 vertices, not 3"},
        {"four vertices", "solid\n" + four + "endsolid\n", Reason::FacetVertexCount,
         "line 16: the facet that begins at line 9 has 4 vertices, not 3"},
        {"no endfacet", "solid\n" + unclosed + "endsolid\n", Reason::FacetNotClosed,
         "line 11: the facet that begins at line 9 has no endfacet"},
        {"endsolid inside a facet", "solid\n facet normal 0 0 1\n vertex 0 0 0\nendsolid\n", Reason::FacetNotClosed,
         "line 4: the facet that begins at line 2 has no endfacet"},
        {"endfacet after two loose vertices", "solid\n" + loose, Reason::FacetVertexCount,
         "line 4: the facet that begins at line 2 has 2 vertices, not 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto scene = read_scene_bytes(bytes_of(row.text), "a.stl");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, Kind::InvalidStl);
        EXPECT_EQ(scene.error().reason, ReadReason(row.reason));
        EXPECT_EQ(scene.error().text, row.message);
    }
    // The same builder with nothing wrong must read, so the refusals above come from the changed
    // facets and not from the form of the text. Each corner has its own vertex, which
    // vertices_unshared records.
    auto whole = read_scene_bytes(bytes_of(ascii_solid(3)), "a.stl");
    ASSERT_TRUE(whole) << debug_text(whole.error());
    EXPECT_EQ(whole->meshes[0].face_sizes.size(), 3u);
    EXPECT_TRUE(whole->meshes[0].vertices_unshared);
}

// Texts of several megabytes are read in pieces of whole lines; facets,
// line numbers and the first fault must come out as from one pass.
TEST(StlReaderTest, LargeAsciiReadsAsOneText) {
    constexpr int kFacets = 30000;  // about 3.3 MB, facet t begins at line 2 + 7t
    const std::string solid = ascii_solid(kFacets);
    auto whole = read_scene_bytes(bytes_of(solid), "a.stl");
    ASSERT_TRUE(whole) << debug_text(whole.error());
    const MeshArrays& mesh = whole->meshes[0];
    ASSERT_EQ(mesh.face_sizes.size(), std::size_t{kFacets});
    ASSERT_EQ(mesh.positions.size(), std::size_t{kFacets} * 3);
    // These checks are ASSERTs so that one misplaced piece stops the test at the first wrong
    // corner instead of reporting tens of thousands.
    for (std::size_t corner = 0; corner < mesh.positions.size(); ++corner) {
        const float t = static_cast<float>(corner / 3);
        const Vec3 expected{t, corner % 3 == 1 ? 1.0f : 0.0f, corner % 3 == 2 ? 1.0f : 0.0f};
        ASSERT_EQ(mesh.positions[corner], expected) << corner;
        ASSERT_EQ(mesh.indices[corner], corner);
    }

    // Finds facet t by its first vertex line, since the normal lines are all alike. The blank
    // after the number matters: without it, facet 953 would also match the start of 9531.
    const auto facet_at = [&](int t) {
        return solid.find(fmt::format(" facet normal 0 0 1\n  outer loop\n   vertex {} ", t));
    };
    // Swaps facet t for another text by cutting up to the start of facet t + 1, which must
    // therefore exist: t may not be the last facet. Facets before t keep their line numbers.
    const auto with_facet = [&](int t, const std::string& replacement) {
        std::string text = solid;
        const std::size_t at = facet_at(t);
        return text.replace(at, facet_at(t + 1) - at, replacement);
    };
    struct Row {
        int facet;
        std::string text;
        Reason reason;
        std::string message;
        std::string detail;
    };
    std::vector<Row> rows;
    for (int t : {9531, 9532, 19064, 28000}) {
        rows.push_back(
            {t, with_facet(t, ascii_facet(t, 2)), Reason::FacetVertexCount,
             fmt::format("line {}: the facet that begins at line {} has 2 vertices, not 3", 2 + 7 * t + 5, 2 + 7 * t),
             ""});
        // The replacement ends right after the bad number, so the facet also lacks its endfacet.
        // The number, two lines into the facet, comes first and must be the fault reported.
        rows.push_back({t, with_facet(t, fmt::format(" facet normal 0 0 1\n  outer loop\n   vertex {} 0 0x\n", t)),
                        Reason::NotANumber, fmt::format("line {}: '0x' is not a number", 4 + 7 * t), ""});
        std::string broken = solid;
        // The byte goes in just before the facet, so its offset in the whole text is facet_at(t).
        // An offset counted from the start of a piece would not match.
        broken.insert(facet_at(t), "\xff");
        rows.push_back({t, broken, Reason::NotUtf8, "",
                        fmt::format("neither binary STL nor UTF-8 text (byte {} is not UTF-8)", facet_at(t))});
    }
    // Without endsolid the last line is 1 + 7 * 30000 = 210001. The facet number in this row only
    // labels the trace.
    rows.push_back({kFacets, solid.substr(0, solid.find("endsolid")), Reason::Truncated,
                    fmt::format("the file ends after line {} without endsolid", 1 + 7 * kFacets), ""});
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("facet {}: {}", row.facet, row.message + row.detail));
        auto scene = read_scene_bytes(bytes_of(row.text), "a.stl");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().reason, ReadReason(row.reason));
        EXPECT_EQ(scene.error().text, row.message);
        EXPECT_EQ(scene.error().detail, row.detail);
    }
}

TEST(StlReaderTest, LargeAsciiGivesEachCornerItsFacetsNormal) {
    // Read in pieces side by side: facets whose normal line and vertices lie
    // in different pieces keep their own normal, and a facet-less text its
    // whole vertex triples only.
    constexpr int kFacets = 30000;
    std::string solid = "solid part\n", loose = "solid part\n";
    for (int t = 0; t < kFacets; ++t) {
        // The normal carries the facet's number, so a corner that took its normal from a
        // neighbouring facet is noticed. With equal normals the mix-up would pass.
        solid += fmt::format(" facet normal {} 0 1\n  outer loop\n", t);
        for (int k = 0; k < 3; ++k) {
            solid += fmt::format("   vertex {} {} 0\n", t, k);
            loose += fmt::format("vertex {} {} 0\n", t, k);
        }
        solid += "  endloop\n endfacet\n";
    }
    solid += "endsolid part\n";
    // Two vertices too many for whole triples. They must be dropped, so the last corner is still
    // that of facet 29999, (29999, 2, 0), with index 89999.
    loose += "vertex 1 2 3\nvertex 4 5 6\n";
    auto scene = read_scene_bytes(bytes_of(solid), "a.stl");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    const MeshArrays& mesh = scene->meshes[0];
    ASSERT_EQ(mesh.positions.size(), std::size_t{kFacets} * 3);
    for (std::size_t corner = 0; corner < mesh.positions.size(); ++corner) {
        const float t = static_cast<float>(corner / 3);
        ASSERT_EQ((*mesh.normals)[corner], (Vec3{t, 0, 1})) << corner;
        ASSERT_EQ(mesh.positions[corner], (Vec3{t, static_cast<float>(corner % 3), 0})) << corner;
    }
    auto triples = read_scene_bytes(bytes_of(loose), "a.stl");
    ASSERT_TRUE(triples) << debug_text(triples.error());
    const MeshArrays& loose_mesh = triples->meshes[0];
    ASSERT_EQ(loose_mesh.face_sizes.size(), std::size_t{kFacets});
    ASSERT_EQ(loose_mesh.positions.size(), std::size_t{kFacets} * 3);
    EXPECT_EQ(loose_mesh.positions.back(), (Vec3{kFacets - 1, 2, 0}));
    EXPECT_EQ(loose_mesh.indices.back(), std::uint32_t{kFacets} * 3 - 1);
}

TEST(StlReaderTest, LargeAsciiOfAnyValidFormKeepsEveryFacet) {
    // Facets in several solids, and one whose "facet normal" line is gone
    // (its corners take the normal in force), far into a text of many
    // pieces: each reading matches one plain pass from the top.
    constexpr int kFacets = 30000, kChanged = 20000;
    const auto facet = [](int t, bool with_normal) {
        std::string text = with_normal ? fmt::format(" facet normal {} 0 1\n", t) : "";
        text += "  outer loop\n";
        for (int k = 0; k < 3; ++k) text += fmt::format("   vertex {} {} 0\n", t, k);
        return text + "  endloop\n endfacet\n";
    };
    struct Row {
        const char* name;
        bool several_solids;
        bool normal_line_gone;
    };
    for (const Row& row : {Row{"several solids", true, false}, Row{"a facet without its normal line", false, true}}) {
        SCOPED_TRACE(row.name);
        std::string text = "solid part\n";
        for (int t = 0; t < kFacets; ++t) {
            // Starts a new solid before facets 6999, 13999, 20999 and 27999. All five solids must
            // end up in the one mesh with corners numbered straight through.
            if (row.several_solids && t % 7000 == 6999) text += "endsolid part\nsolid next\n";
            text += facet(t, !(row.normal_line_gone && t == kChanged));
        }
        text += "endsolid part\n";
        auto scene = read_scene_bytes(bytes_of(text), "a.stl");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        const MeshArrays& mesh = scene->meshes[0];
        ASSERT_EQ(mesh.face_sizes.size(), std::size_t{kFacets});
        ASSERT_EQ(mesh.positions.size(), std::size_t{kFacets} * 3);
        for (std::size_t corner = 0; corner < mesh.positions.size(); ++corner) {
            const int t = static_cast<int>(corner / 3);
            // Facet 20000 has no normal line of its own, so its corners are expected to carry the
            // normal of facet 19999. Positions are not affected.
            const int normal_of = row.normal_line_gone && t == kChanged ? t - 1 : t;
            ASSERT_EQ((*mesh.normals)[corner], (Vec3{static_cast<float>(normal_of), 0, 1})) << corner;
            ASSERT_EQ(mesh.positions[corner], (Vec3{static_cast<float>(t), static_cast<float>(corner % 3), 0}))
                << corner;
            ASSERT_EQ(mesh.indices[corner], corner);
        }
    }
}

namespace stl_plain_forms_test {

// A plain file's lines in the forms writers use and those at the edges of
// the line reader: indents of blanks and tabs, either line end, numbers
// short and long, with exponents of any length or words the general
// parser reads, tokens past the third, a missing third number, lines past
// 64 bytes, blank lines.
struct Generated {
    // The text and the tokens are filled together: entry c of vertices belongs to corner c of the
    // mesh, and its facet's normal is entry c / 3 of normals.
    std::string text;
    std::vector<std::array<std::string, 3>> vertices;  // number tokens, "" for a missing one
    std::vector<std::array<std::string, 3>> normals;   // by facet
};

// Picks one of twelve forms; 9 to 11 fall to the default, so plain fixed-point numbers come up
// most often.
std::string number_token(std::mt19937& random) {
    std::uniform_int_distribution<int> form(0, 11), digits(1, 18);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    const float v = value(random);
    switch (form(random)) {
        case 0: return fmt::format("{}", v);
        case 1: return fmt::format("{:.9g}", v);
        case 2: return fmt::format("{:e}", v * 1e-9f);
        case 3: return fmt::format("{:.6f}", v);
        case 4: return fmt::format("{:.3e}", v * 1e12f);  // exponent past the short form's power
        // The exponent is padded with zeros to three digits: -12.7 with 5 drawn gives "-12e-005".
        case 5: return fmt::format("{}e-{:03}", static_cast<int>(v), digits(random));
        // Up to 18 digits before the point, more than a float can hold exactly, so the rounding
        // has to match as well.
        case 6: return std::string(static_cast<std::size_t>(digits(random)), '7') + ".5";
        case 7: return fmt::format("+{}", std::abs(static_cast<int>(v)));
        case 8:
            // The draw is from 1 to 18, so the remainder by 6 makes the six texts equally likely.
            return std::vector<std::string>{
                "1.", ".5", "inf", "-0", "1e+05", "0.000000000000000001"}[std::size_t(digits(random)) % 6];
        // Between 0 and 8 decimals; with 0 there is no point at all.
        default: return fmt::format("{:.{}f}", v, digits(random) % 9);
    }
}

// Builds a whole file from the seed; odd seeds use CRLF and even ones LF. The order of the draws
// within one expression is up to the compiler, so the text may differ between builds, but the
// tokens are recorded as they are written and always fit it.
Generated generate(int facets, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, 15);
    const std::string feed = seed % 2 ? "\r\n" : "\n";
    const auto blank = [&] { return std::vector<std::string>{" ", "  ", "\t", " \t "}[std::size_t(pick(random)) % 4]; };
    const auto indent = [&] { return std::string(static_cast<std::size_t>(pick(random) % 7), ' '); };
    Generated out;
    out.text = "solid generated" + feed;
    // Fills the caller's tokens and returns the rest of the line, from the blank after the keyword
    // to the line end.
    const auto numbers = [&](std::array<std::string, 3>& tokens) {
        std::string line;
        for (std::string& token : tokens) token = number_token(random);
        if (pick(random) == 0) tokens[2].clear();  // read as 0
        for (const std::string& token : tokens)
            if (!token.empty()) line += blank() + token;
        // Extra tokens are added only when the third number is there. After a missing one, "extra"
        // would itself be the third token and be read as a number.
        if (!tokens[2].empty() && pick(random) == 1) line += " extra tokens";  // not read
        if (pick(random) == 2) line += std::string(60, ' ');                   // past one window of line bits
        return line + feed;
    };
    for (int t = 0; t < facets; ++t) {
        if (pick(random) == 3) out.text += feed;
        // The reference from emplace_back stays valid while numbers writes to it, because numbers
        // adds no entry to the vector.
        out.text += indent() + "facet" + blank() + "normal" + numbers(out.normals.emplace_back());
        out.text += indent() + "outer loop" + feed;
        for (int k = 0; k < 3; ++k) out.text += indent() + "vertex" + numbers(out.vertices.emplace_back());
        out.text += indent() + "endloop" + feed + indent() + "endfacet" + feed;
    }
    out.text += "endsolid generated" + feed;
    return out;
}

// The expected floats come from parse_float, so the tests show that the reader agrees with it on
// each token, not that parse_float itself is right. Each token must parse, as the result is
// dereferenced unchecked; an empty one stays 0.
Vec3 expected_value(const std::array<std::string, 3>& tokens) {
    float v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        if (!tokens[k].empty()) v[k] = *internal::parse_float(tokens[k]);
    return {v[0], v[1], v[2]};
}

// Compares the bytes because == would let -0 pass for 0. This needs a Vec3 without padding.
bool same_bits(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(StlReaderTest, PlainFilesOfEveryLineFormReadAsTheirTokens) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const Generated file = generate(3000, seed);  // several pieces
        auto scene = read_scene_bytes(bytes_of(file.text), "g.stl");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        const MeshArrays& mesh = scene->meshes[0];
        ASSERT_EQ(mesh.positions.size(), file.vertices.size());
        for (std::size_t corner = 0; corner < file.vertices.size(); ++corner) {
            ASSERT_TRUE(same_bits(mesh.positions[corner], expected_value(file.vertices[corner]))) << corner;
            ASSERT_TRUE(same_bits((*mesh.normals)[corner], expected_value(file.normals[corner / 3]))) << corner;
        }
    }
}

// The numbers' texts of a line, after its keywords: the first three
// tokens, "" for a missing one.
std::array<std::string, 3> tokens_of(std::string_view text) {
    std::array<std::string, 3> tokens;
    std::size_t at = 0;
    // Stops at the first missing token and leaves the rest empty: " 1 2" gives "1", "2" and "". A
    // fourth token is never reached, and a carriage return counts as a blank, so it does not stick
    // to the last number.
    for (std::string& token : tokens) {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\r", at), text.size());
        token = std::string(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

TEST(StlReaderTest, RepeatedNumberTextsReadAsTheirTokens) {
    // Vertex and normal lines repeat texts a few lines apart, as meshes do,
    // among texts that differ from them in one byte, a blank, a sign, the
    // length, an extra token or a tail past 48 bytes: each line's numbers
    // are its own text's, whatever was read before it.
    const std::vector<std::string> texts = {
        " 1 2 3", " 1 2 3 ", " 1 2 34", " 1 2 3.5", "\t1\t2\t3", " -1 2 3", " 1 2 -3", " 2 1 3", " 12 2 3",
        " 1e+00 -.5 2", " 1e+01 -.5 2", " 1.5 -0 +1", " 1.5 0 +1", " 1 2 3 4", " 1 2 3 extra", " 0.35000002 0.42 0.006",
        " 0.35000003 0.42 0.006", " 1 2", " 1 2 3\r", " 1 2 3" + std::string(46, ' '), " 1 2 3" + std::string(42, ' '),
        " -1.25e-07 3.4028235e+38 7", "  1  2  3",
        // Alike but for one byte in each part of the table's 48 bytes,
        // or the byte just past them.
        " 1.000000 2.0000001 3", " 1.000000 2.0000002 3", " 100000.0 200000.0 300000.5", " 100000.0 200000.0 300000.2",
        " -65.0000153 57.5164566 21.8123398", " -65.0000153 57.5164566 21.8123399", " 1 -4.29652431e-07 -5.0624005e-10",
        " 1 -4.29652431e-07 -5.0624006e-10", " 1 2" + std::string(43, ' ') + "3", " 1 2" + std::string(43, ' ') + "34",
        " 1 2" + std::string(43, ' ') + "35"};
    for (const char* feed : {"\n", "\r\n"}) {
        SCOPED_TRACE(feed[0] == '\r' ? "CRLF" : "LF");
        // The generator is seeded anew for each line end, so both passes draw the same sequence of
        // texts.
        std::mt19937 random(7);
        // A near draw below 4, two times in three, repeats one of the last six texts; a second
        // draw says which. The test for more than 6 picks keeps that index inside the vector.
        std::uniform_int_distribution<std::size_t> near(0, 5), any(0, texts.size() - 1);
        std::vector<std::size_t> picks;
        const auto pick = [&] {
            // Mostly a text of the last few lines, as a mesh's corners are.
            picks.push_back(picks.size() > 6 && near(random) < 4 ? picks[picks.size() - 1 - near(random)]
                                                                 : any(random));
            return texts[picks.back()];
        };
        std::string text = std::string("solid repeats") + feed;
        std::vector<std::size_t> vertex_picks, normal_picks;
        for (int t = 0; t < 4000; ++t) {  // several pieces
            text += " facet normal" + pick() + feed + "  outer loop" + feed;
            // The pick is noted right after its line is written, while it is still the last one.
            // Normal and vertex lines draw from the same history, so a text can pass from one kind
            // of line to the other.
            normal_picks.push_back(picks.back());
            for (int k = 0; k < 3; ++k) {
                text += "   vertex" + pick() + feed;
                vertex_picks.push_back(picks.back());
            }
            text += std::string("  endloop") + feed + " endfacet" + feed;
        }
        text += std::string("endsolid repeats") + feed;
        auto scene = read_scene_bytes(bytes_of(text), "r.stl");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        const MeshArrays& mesh = scene->meshes[0];
        ASSERT_EQ(mesh.positions.size(), vertex_picks.size());
        for (std::size_t corner = 0; corner < vertex_picks.size(); ++corner) {
            // The expected numbers are worked out from the text of this very line, so numbers left
            // over from a similar earlier line would differ in some bit.
            ASSERT_TRUE(same_bits(mesh.positions[corner], expected_value(tokens_of(texts[vertex_picks[corner]]))))
                << corner << " '" << texts[vertex_picks[corner]] << "'";
            ASSERT_TRUE(same_bits((*mesh.normals)[corner], expected_value(tokens_of(texts[normal_picks[corner / 3]]))))
                << corner << " '" << texts[normal_picks[corner / 3]] << "'";
        }
    }
}

TEST(StlReaderTest, RecentNumbersHoldOnlyTheirOwnText) {
    // Texts that share a slot are told apart by every byte and the length:
    // each of the 48 bytes changed in turn, one byte less, a NUL at the end
    // (a text's bytes past its length are zero).
    const std::string base = "-0.35000002 12.5e+01 7.25 1 2 3 -65.0000153 571 ";
    ASSERT_EQ(base.size(), internal::NumbersText::kMaxBytes);
    std::vector<std::pair<std::string, unsigned>> others;  // bytes (readable past the length) and length
    // Makes 48 variants, each with one byte changed. A 5 becomes 6 and anything else 5, so the new
    // byte always differs from the old.
    for (std::size_t at = 0; at < base.size(); ++at) {
        std::string changed = base;
        changed[at] = changed[at] == '5' ? '6' : '5';
        others.emplace_back(changed, base.size());
    }
    // The same bytes with a length of 47: the text is one byte shorter and must not match.
    others.emplace_back(base, base.size() - 1);
    internal::RecentNumbers::Slot slot;
    const internal::NumbersText own = internal::numbers_text(base.c_str(), static_cast<unsigned>(base.size()));
    slot.keep(own, Vec3{1, 2, 3});
    EXPECT_TRUE(slot.holds(own));
    for (const auto& [bytes, length] : others) {
        // The added bytes lie past the length given and only make sure there is enough to read.
        const std::string readable = bytes + std::string(48, 'x');
        EXPECT_FALSE(slot.holds(internal::numbers_text(readable.c_str(), length))) << bytes << " " << length;
    }
    // numbers_text reads NumbersText::kMaxBytes bytes whatever the length,
    // so every text below has that many.
    const std::string shorter = "1 2 3" + std::string(43, '9');  // bytes past the length are not its text
    const std::string same = "1 2 3" + std::string(43, ' ');
    // Keeping a second text replaces the first in the slot. The next check has other bytes after
    // the fifth, and it must still match, since only the first 5 belong to the text.
    slot.keep(internal::numbers_text(shorter.c_str(), 5), Vec3{4, 5, 6});
    EXPECT_TRUE(slot.holds(internal::numbers_text(same.c_str(), 5)));
    // A NUL at the end of a text reads as the zeros past a shorter one.
    const std::string with_nul = std::string("1 2 3") + '\0' + std::string(42, ' ');
    slot.keep(internal::numbers_text(with_nul.c_str(), 6), Vec3{7, 8, 9});
    // Cut to 5 bytes, the text has a zero where the kept one has its NUL, so the bytes agree
    // throughout and only the lengths, 6 and 5, tell them apart.
    EXPECT_FALSE(slot.holds(internal::numbers_text(with_nul.c_str(), 5)));
}

}  // namespace stl_plain_forms_test

}  // namespace
}  // namespace tv::formatio::stl
