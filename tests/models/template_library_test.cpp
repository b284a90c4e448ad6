/*
 * The embedded template stream is followed from its compressed bytes to the sorted library, and
 * small hand-made streams cover the cases the shipped one does not. Data passes a stream size
 * check, inflation, a digest check and then the record reader, which groups the templates by
 * corner count. The tests pin the shipped contents, hold each template to geometric rules, and
 * damage the stream at each stage to see which error kind comes back.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "models/model_files.h"
#include "models/patch_template.h"
#include "models/template_records.h"

namespace tv::models {
namespace {

using test_records::RawRecord;
using test_records::stream_of;

TEST(TemplateLibraryTest, EmbeddedLibraryLoadsWithTheExpectedTemplatesPerCornerCount) {
    auto library = load_template_library();
    ASSERT_TRUE(library) << library.error().message;
    // Maps a corner count to its number of templates; the counts add up to the 31 checked below.
    // Counts without templates are left out of the comparison.
    const std::map<std::size_t, std::size_t> expected = {{3, 11}, {4, 14}, {5, 2}, {6, 1}, {8, 2}, {12, 1}};
    std::map<std::size_t, std::size_t> counted;
    for (std::size_t k = 0; k < (*library)->ranges.size(); ++k) {
        if (!(*library)->with_corners(k).empty()) counted[k] = (*library)->with_corners(k).size();
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ((*library)->templates.size(), 31u);
    // A corner count past the end of the ranges gives an empty result instead of an out-of-bounds
    // read.
    EXPECT_TRUE((*library)->with_corners(99).empty());

    // The stream declares one record more: the padding that fills its fixed
    // size, which the builder rejects and the reader skips.
    const ManifestEntry* entry = find_manifest_entry("templates.deflate");
    ASSERT_NE(entry, nullptr);
    const auto stream = embedded_model("templates.deflate");
    ASSERT_TRUE(stream);
    const auto inflated =
        inflate_template_stream(*stream, kTemplateStreamBytes, kTemplateInflatedBytes, entry->inflated_digest);
    ASSERT_TRUE(inflated);
    std::uint32_t declared = 0;
    // The inflated stream opens with its record count in four bytes.
    std::memcpy(&declared, inflated->data(), sizeof declared);
    EXPECT_EQ(declared, 32u);
}

TEST(TemplateLibraryTest, EveryEmbeddedTemplateIsAnAllQuadDiskWithConsistentTables) {
    auto library = load_template_library();
    ASSERT_TRUE(library);
    std::set<std::string> ids;
    std::set<std::uint64_t> serials;
    std::uint8_t last_corners = 0;
    for (const PatchTemplate& t : (*library)->templates) {
        SCOPED_TRACE(t.id);
        EXPECT_TRUE(ids.insert(t.id).second) << "identifiers are unique";
        EXPECT_TRUE(serials.insert(t.serial).second);
        EXPECT_EQ(t.id.size(), 32u);
        // The ranges by corner count are only valid if the templates are sorted this way.
        EXPECT_GE(t.corner_count, last_corners) << "sorted by corner count";
        last_corners = t.corner_count;
        EXPECT_EQ(t.triangle_count, 0);
        for (const auto& face : t.face_vertices) EXPECT_EQ(face.size(), 4u);
        // With quads only, the total of face corners is four for each face.
        EXPECT_EQ(t.corner_total, 4 * t.face_vertices.size());
        EXPECT_EQ(t.corners.size(), t.corner_count);
        EXPECT_EQ(t.sides.size(), t.corner_count);
        EXPECT_EQ(t.boundary_polygon.size(), t.boundary_length);
        EXPECT_LE(t.positions.size(), 18u);
        EXPECT_LE(t.face_vertices.size(), 12u);
        // Each loop vertex is either a corner or lies between two corners, so the two kinds must
        // add up to the boundary length.
        std::size_t loop_vertices = t.corner_count;
        for (const TemplateCorner& c : t.corners) loop_vertices += c.between;
        if (t.corner_count > 0) {
            EXPECT_EQ(loop_vertices, t.boundary_length);
        }
        // The loop runs counter-clockwise: the turning of the whole loop (at
        // each corner copysign(pi, theta) - theta, negative at a reflex one,
        // plus the sides' turning) is one full turn, not minus one.
        double turning = 0.0;
        for (const TemplateCorner& c : t.corners) {
            // For a square each corner adds pi - pi/2, and four of them make 2 pi. A reflex corner
            // stored as -pi/2 adds -pi + pi/2, so it turns back by a quarter.
            turning += std::copysign(std::numbers::pi, c.theta) - c.theta + c.turning;
        }
        if (t.corner_count > 0) {
            EXPECT_NEAR(turning, 2 * std::numbers::pi, 1e-4);
        }
        // Side parameters rise strictly inside (0, 1) along each side.
        for (const TemplateSide& side : t.sides) {
            // Starting at 0 with a strict comparison rules out a vertex on the first corner and
            // two vertices at the same place; a side without vertices passes.
            float last = 0.0f;
            for (std::uint32_t v : side.side_vertices) {
                EXPECT_EQ(t.vertex_classes[v].kind, VertexKind::Side);
                EXPECT_GT(t.vertex_classes[v].value, last);
                last = t.vertex_classes[v].value;
            }
            EXPECT_LT(last, 1.0f);
        }
    }
}

// One 3-cornered triangle record and one 5-cornered record (a quad and a
// triangle).
RawRecord triangle_record() {
    RawRecord r;
    r.positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    r.face_sizes = {3};
    r.corners = {0, 1, 2};
    return r;
}

// The shared edge runs from 4 to 2 in the quad and from 2 to 4 in the triangle, so both faces have
// the same winding. The boundary turns by 45 or 90 degrees at its five vertices, enough for each
// to be a corner.
RawRecord pentagon_record() {
    RawRecord r;
    r.positions = {{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 2}, {0, 0, 1}};
    r.face_sizes = {4, 3};
    r.corners = {0, 4, 2, 1, 4, 3, 2};
    return r;
}

TEST(TemplateLibraryTest, RangesCoverEveryCornerCountUpToTheLargest) {
    RawRecord second = triangle_record();
    // Gives the second triangle an identifier that starts with "01", which tells it apart from the
    // first after sorting.
    second.id[0] = 1;
    const auto bytes = stream_of({pentagon_record(), triangle_record(), second});
    auto library = read_template_library(bytes);
    ASSERT_TRUE(library) << library.error().message;
    // The largest corner count is 5, and index 0 is included, which makes six ranges.
    ASSERT_EQ(library->ranges.size(), 6u);
    // Ranges are half-open. The two triangles move ahead of the pentagon, so 3 covers [0, 2) and 5
    // covers [2, 3); the unused 4 is empty and starts where 3 ends.
    const std::pair<std::size_t, std::size_t> expected[] = {{0, 0}, {0, 0}, {0, 0}, {0, 2}, {2, 2}, {2, 3}};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(library->ranges[k].begin, expected[k].first) << k;
        EXPECT_EQ(library->ranges[k].end, expected[k].second) << k;
    }
    EXPECT_EQ(library->templates[1].id.substr(0, 2), "01") << "stable among equal corner counts";
    EXPECT_EQ(library->templates[2].triangle_count, 1);
}

TEST(TemplateLibraryTest, RecordCountMustLieBetweenOneAnd459) {
    const RawRecord quad = test_records::unit_quad();
    struct Case {
        std::uint32_t count;
        bool loads;
    };
    // Both ends of the allowed interval are tried together with the first value outside each.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{459, true}, Case{460, false}}) {
        SCOPED_TRACE(c.count);
        // The records are copies of one quad with one identifier, so the loading cases also show
        // that repeated identifiers are accepted.
        const auto bytes = stream_of(std::vector<RawRecord>(c.count, quad), c.count);
        auto library = read_template_library(bytes);
        EXPECT_EQ(library.has_value(), c.loads);
        if (library) {
            EXPECT_EQ(library->templates.size(), c.count);
        } else {
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(library.error().message.rfind("Ea8542591: templates: record count", 0), 0u);
        }
    }
    // An empty stream is too short to hold even the record count.
    EXPECT_FALSE(read_template_library(std::span<const std::byte>()));
}

TEST(TemplateLibraryTest, StreamFailingItsSizeOrDigestIsAnErrorValue) {
    const ManifestEntry* entry = find_manifest_entry("templates.deflate");
    ASSERT_NE(entry, nullptr);
    auto embedded = embedded_model("templates.deflate");
    ASSERT_TRUE(embedded);
    const std::vector<std::byte> good(embedded->begin(), embedded->end());
    ASSERT_EQ(good.size(), kTemplateStreamBytes);
    // The untouched stream must pass first; otherwise the failures below could have another cause.
    ASSERT_TRUE(inflate_template_stream(good, kTemplateStreamBytes, kTemplateInflatedBytes, entry->inflated_digest));

    struct Case {
        const char* name;
        std::vector<std::byte> stream;
        Sha256 digest;
        ModelErrorKind kind;
    };
    auto flipped_tail = good;
    // A byte of the final stored block: the stream still inflates, to other bytes.
    flipped_tail[kTemplateStreamBytes - 100] ^= std::byte{0x01};
    auto flipped_head = good;
    // Inverting the first byte changes the block header bits with which a deflate stream opens, so
    // decoding itself fails.
    flipped_head[0] ^= std::byte{0xff};
    Sha256 other_digest = entry->inflated_digest;
    // The last of the 32 digest bytes is changed, so a comparison that stopped early would miss
    // it.
    other_digest[31] ^= 1;
    const Case cases[] = {
        {"one bit in the stored data", flipped_tail, entry->inflated_digest, ModelErrorKind::DigestMismatch},
        {"digest one bit off", good, other_digest, ModelErrorKind::DigestMismatch},
        {"one byte short", std::vector<std::byte>(good.begin(), good.end() - 1), entry->inflated_digest,
         ModelErrorKind::SizeMismatch},
        {"broken deflate", flipped_head, entry->inflated_digest, ModelErrorKind::Inflate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inflated = inflate_template_stream(c.stream, kTemplateStreamBytes, kTemplateInflatedBytes, c.digest);
        ASSERT_FALSE(inflated);
        EXPECT_EQ(inflated.error().kind, c.kind) << inflated.error().message;
    }
    // The right bytes with a stream size that differs from the expected one.
    auto sized =
        inflate_template_stream(good, kTemplateStreamBytes + 1, kTemplateInflatedBytes, entry->inflated_digest);
    ASSERT_FALSE(sized);
    EXPECT_EQ(sized.error().kind, ModelErrorKind::SizeMismatch);
    auto longer =
        inflate_template_stream(good, kTemplateStreamBytes, kTemplateInflatedBytes + 1, entry->inflated_digest);
    ASSERT_FALSE(longer);
    // The stream yields one byte less than asked for. This counts as a failure to inflate and is
    // reported before any digest is compared.
    EXPECT_EQ(longer.error().kind, ModelErrorKind::Inflate);
}

TEST(TemplateLibraryTest, DamagedStreamIsOneLogLineAndAnErrorNeverAnAbort) {
    const ManifestEntry* entry = find_manifest_entry("templates.deflate");
    ASSERT_NE(entry, nullptr);
    auto embedded = embedded_model("templates.deflate");
    ASSERT_TRUE(embedded);
    std::vector<std::byte> damaged(embedded->begin(), embedded->end());
    // The size stays right and the stream still inflates, so the damage shows only in the digest.
    damaged[kTemplateStreamBytes - 100] ^= std::byte{0x40};
    // The capture encloses just the load, so the newline count below covers what that call logs
    // and nothing else.
    testing::internal::CaptureStderr();
    auto library = load_template_library(damaged, entry->inflated_digest);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error().kind, ModelErrorKind::DigestMismatch);
    EXPECT_EQ(logged.rfind("[models] Ea8542591: templates: inflated SHA-256 ", 0), 0u) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

}  // namespace
}  // namespace tv::models
