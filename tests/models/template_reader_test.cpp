/*
 * Checks how TemplateReader turns a byte stream into templates, and how it stops when the stream
 * is malformed. The tests build RawRecords, often by altering one valid quad, serialise them with
 * stream_of and pass the bytes to read_all. That helper drains the reader into a vector or returns
 * the first error. The cases separate two outcomes: a broken layout ends the whole read with an
 * error, while a well-formed record that yields no template is passed over and reading continues.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "models/patch_template.h"
#include "models/template_records.h"

namespace tv::models {
namespace {

using test_records::RawRecord;
using test_records::stream_of;
using test_records::unit_quad;

// Reads every template; the error when the layout breaks.
std::expected<std::vector<PatchTemplate>, ModelError> read_all(std::span<const std::byte> bytes, std::uint32_t count) {
    TemplateReader reader(bytes, count);
    std::vector<PatchTemplate> out;
    for (;;) {
        auto next = reader.next();
        // An error discards the templates gathered so far, so callers see either the complete list
        // or the error.
        if (!next) return std::unexpected(next.error());
        // A successful result holding no template marks the end of the stream.
        if (!next->has_value()) return out;
        out.push_back(std::move(**next));
    }
}

TEST(TemplateReaderTest, ReadsTheFormatsExampleQuadWithItsIdentifierText) {
    const auto bytes = stream_of({unit_quad()});
    EXPECT_EQ(bytes.size(), 4u + 93u);
    auto templates = read_all(bytes, 1);
    ASSERT_TRUE(templates) << templates.error().message;
    ASSERT_EQ(templates->size(), 1u);
    EXPECT_EQ((*templates)[0].id, "000102030405060708090a0b0c0d0e0f");
}

TEST(TemplateReaderTest, LayoutViolationsStopReadingWithTheStreamCode) {
    struct Case {
        const char* name;
        RawRecord record;
        const char* reason;
    };
    // Each case starts from its own copy of the valid quad, so a change cannot leak into the next
    // case.
    auto with = [](auto change) {
        RawRecord r = unit_quad();
        change(r);
        return r;
    };
    const Case cases[] = {
        {"two vertices", with([](RawRecord& r) {
             // The four corners are rewritten to stay below the new count of 2. Otherwise old
             // indices 2 and 3 would be out of range as well. Vertices now repeat within the face,
             // yet the vertex count is the break that must be reported.
             r.positions.resize(2);
             r.corners = {0, 1, 0, 1};
         }),
         "vertex count 2"},
        {"no faces", with([](RawRecord& r) {
             r.face_sizes.clear();
             r.corners.clear();
         }),
         "no faces"},
        {"corners 2M", with([](RawRecord& r) {
             r.stored_q = 2;
             r.corners = {0, 1};
         }),
         "corner count 2 for 1 faces"},
        {"corners 5M", with([](RawRecord& r) {
             r.stored_q = 5;
             // A fifth index is really appended, so the record is as long as its stored count says
             // and cannot fail for being cut short.
             r.corners.push_back(3);
         }),
         "corner count 5"},
        {"face of five", with([](RawRecord& r) { r.face_sizes = {5}; }), "face 0 has 5 corners"},
        {"sizes do not sum", with([](RawRecord& r) { r.face_sizes = {3}; }), "sum to 3, not 4"},
        {"index equal to N", with([](RawRecord& r) { r.corners[2] = 4; }), "corner index 4 of 4"},
        {"repeated corner", with([](RawRecord& r) {
             r.corners = {0, 1, 3, 1};
         }),
         "lists vertex 1 twice"},
        {"infinite coordinate", with([](RawRecord& r) { r.positions[1][2] = std::numeric_limits<float>::infinity(); }),
         "vertex 1 is not finite"},
        {"NaN coordinate", with([](RawRecord& r) { r.positions[3][0] = std::nanf(""); }), "vertex 3 is not finite"},
        {"huge vertex count", with([](RawRecord& r) { r.stored_n = 0xFFFFFFFFu; }), "positions cut short"},
        {"huge face count", with([](RawRecord& r) {
             // Four corners for each of 0x40000000 faces makes 2^32, which wraps to 0 in 32 bits.
             // The expected message names the face sizes, not the corner count, so the count
             // comparison must not wrap on these values.
             r.stored_m = 0x40000000u;
             r.stored_q = 0xFFFFFFFFu;
         }),
         "face sizes cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid record in front takes 4 + 93 bytes, so the broken one starts at byte 97. The
        // error must give that offset, which also shows that the first record was read.
        const auto bytes = stream_of({unit_quad(), c.record});
        auto templates = read_all(bytes, 2);
        ASSERT_FALSE(templates);
        EXPECT_EQ(templates.error().kind, ModelErrorKind::TemplateStream);
        EXPECT_NE(templates.error().message.find("Ecaae1779"), std::string::npos);
        EXPECT_NE(templates.error().message.find(c.reason), std::string::npos) << templates.error().message;
        EXPECT_NE(templates.error().message.find("at byte 97"), std::string::npos) << templates.error().message;
    }
}

TEST(TemplateReaderTest, EveryCutOfTheLastRecordExtraBytesAndMissingRecordsAreRefused) {
    auto bytes = stream_of({unit_quad(), unit_quad()});
    // The stream is 4 + 2 * 93 = 190 bytes long. The cuts run from 97, where the second record has
    // no bytes at all, to 189, where its last byte is gone.
    for (std::size_t length = 4 + 93; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(read_all(std::span(bytes).first(length), 2));
    }
    EXPECT_FALSE(read_all(bytes, 3)) << "a declared count larger than the records present";
    // Declaring one record leaves the whole second one unread, hence the 93 bytes in the message.
    auto extra = read_all(bytes, 1);
    ASSERT_FALSE(extra) << "bytes after the last declared record";
    EXPECT_NE(extra.error().message.find("93 bytes after the last record"), std::string::npos);
    bytes.push_back(std::byte{0});
    EXPECT_FALSE(read_all(bytes, 2)) << "one byte after the last record";
}

TEST(TemplateReaderTest, RecordsTheBuilderRejectsAreSkippedAndReadingGoesOn) {
    // Two quads that share no vertex: the first face uses vertices 0 to 3, the second 4 to 7.
    // Counts, sizes and indices all agree, so the layout itself is intact.
    RawRecord two_pieces;
    two_pieces.positions = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {6, 0, 1}, {5, 0, 1}};
    two_pieces.face_sizes = {4, 4};
    two_pieces.corners = {0, 3, 2, 1, 4, 7, 6, 5};
    RawRecord second = unit_quad();
    second.id[0] = 0xab;
    const auto bytes = stream_of({two_pieces, second});
    auto templates = read_all(bytes, 2);
    ASSERT_TRUE(templates) << templates.error().message;
    ASSERT_EQ(templates->size(), 1u);
    // The surviving template is the second record: its first id byte is 0xab and the next is still
    // 1 from the quad, giving "ab01".
    EXPECT_EQ((*templates)[0].id.substr(0, 4), "ab01");
}

}  // namespace
}  // namespace tv::models
