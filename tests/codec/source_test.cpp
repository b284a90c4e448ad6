// Byte sources: the compression sniff, zstd frames back to back and
// skippable frames, a zstd stream cut at every byte, and the float text rule.

#include <gtest/gtest.h>

#include <zstd.h>

#include "codec/record.h"
#include "test_support.h"

namespace tv::codec::test_support {
namespace {

TEST(Sniff, MagicNumbers) {
    struct Case {
        const char* bytes;
        Compression expected;
    };
    // Zstd skippable frames have sixteen magics, first byte 50 to 5f followed by 2a 4d 18. The
    // table takes both ends of that range and its neighbours 4f and 60, which must stay Plain. A
    // magic cut to three bytes and an empty input are Plain too, not errors.
    const Case cases[] = {
        {"28 b5 2f fd", Compression::Zstd},
        {"50 2a 4d 18", Compression::Zstd},
        {"5f 2a 4d 18 00", Compression::Zstd},
        {"4f 2a 4d 18", Compression::Plain},
        {"60 2a 4d 18", Compression::Plain},
        {"28 b5 2f", Compression::Plain},
        {"", Compression::Plain},
        {"81 a5 6d 6f", Compression::Plain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sniff_compression(bytes_of(c.bytes)), c.expected) << c.bytes;
    }
}

// Builds the frame by hand: a four-byte magic, the payload length as four little-endian bytes,
// then the payload. A size of 5 gives 05 00 00 00 and five ee bytes, 13 bytes in all; a size of 0
// gives just the 8-byte header.
std::vector<std::uint8_t> skippable_frame(std::size_t size) {
    std::vector<std::uint8_t> out = bytes_of("53 2a 4d 18");
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    }
    out.insert(out.end(), size, 0xee);
    return out;
}

// Returns the rendered value or, when decoding fails, text that starts with the error kind in
// brackets, so the success and failure tests can both compare strings.
std::string decode_zstd_bytes(std::span<const std::uint8_t> file) {
    auto stream = ZstdSource::create(std::make_unique<SliceSource>(file));
    EXPECT_TRUE(stream.has_value());
    Reader reader(**stream);
    return decode_render<Seq<Record<Point>>>(reader);
}

TEST(ZstdSource, FramesBackToBackAndSkippableFrames) {
    // One list split across two frames, with skippable frames around them.
    auto first = zstd_compress(bytes_of("92 92 01 02"));
    // The first frame ends after the outer list header and point (1, 2), and this one holds point
    // (3, 4). Neither is a whole list, so the reader has to carry on over the frame boundary in
    // mid-value.
    auto second = zstd_compress(bytes_of("92 03 04"));
    std::vector<std::uint8_t> file = skippable_frame(5);
    file.insert(file.end(), first.begin(), first.end());
    auto middle = skippable_frame(0);
    file.insert(file.end(), middle.begin(), middle.end());
    file.insert(file.end(), second.begin(), second.end());
    EXPECT_EQ(decode_zstd_bytes(file), "[Point(1.0,2.0),Point(3.0,4.0)]");

    // The same bytes through a real file. They begin with a skippable frame, so the sniff has to
    // accept 53 2a 4d 18 for the zstd source to be chosen at all.
    TempFile on_disk(file);
    auto opened = open_document_source(on_disk.path());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->compression, Compression::Zstd);
    Reader reader(*opened->source);
    EXPECT_EQ(decode_render<Seq<Record<Point>>>(reader), "[Point(1.0,2.0),Point(3.0,4.0)]");
}

// The list header promises two points but the frame carries one, which forces the reader past the
// end of the frame and into the garbage. The fault then shows up where the second point's marker
// is due.
TEST(ZstdSource, GarbageAfterAFrameIsACompressionError) {
    auto frame = zstd_compress(bytes_of("92 92 01 02"));
    frame.insert(frame.end(), {0x01, 0x02, 0x03, 0x04, 0x05});
    std::string got = decode_zstd_bytes(frame);
    EXPECT_TRUE(got.starts_with("[MarkerReadFailed]")) << got;
}

TEST(ZstdSource, CutAtEveryByteFailsWithoutAValue) {
    // Decoding every prefix is quadratic in the file size, so the document
    // is kept small (one zstd block).
    Doc doc;
    for (int i = 0; i < 1500; ++i) {
        // Since 10007 is prime and i stays below it, the multiplication gives 1500 distinct names
        // in scattered order: 0, 7919, 5831 and so on.
        doc.items.push_back({.name = fmt::format("item {}", i * 7919 % 10007), .index = static_cast<std::uint64_t>(i)});
    }
    auto plain = encode_to_vector<Record<Doc>>(doc, {.named_fields = true});
    ASSERT_TRUE(plain.has_value());
    auto packed = zstd_compress(*plain, 1);
    ASSERT_GT(plain->size(), 64u * 1024u);

    std::size_t incomplete = 0;
    for (std::size_t cut = 0; cut < packed.size(); ++cut) {
        auto stream = ZstdSource::create(std::make_unique<SliceSource>(std::span(packed).first(cut)));
        ASSERT_TRUE(stream.has_value());
        auto result = decode<Record<Doc>>(**stream);
        ASSERT_FALSE(result.has_value()) << cut;
        const DecodeError& e = result.error();
        // Either kind is right, because the cut may leave the reader waiting for a marker or for
        // the data that follows one.
        ASSERT_TRUE(e.kind == ErrorKind::MarkerReadFailed || e.kind == ErrorKind::DataReadFailed) << cut;
        incomplete += e.io.text == "incomplete frame";
    }
    EXPECT_EQ(incomplete, packed.size() - 1);  // every cut but the empty file ends inside the frame

    // The uncut file must decode, which shows that the failures above come from the cuts. The
    // comparison holds although decoding draws new Knobs ids, as Knobs leaves them out of its
    // equality.
    auto whole = ZstdSource::create(std::make_unique<SliceSource>(packed));
    auto result = decode<Record<Doc>>(**whole);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, doc);
}

TEST(BufferedFileSource, LargeFileAcrossBufferRefills) {
    Doc doc;
    for (int i = 0; i < 20000; ++i) {
        // Name lengths run from 0 to 39, so items differ in size and the buffer edges fall at
        // varying places inside them.
        doc.items.push_back({.name = std::string(i % 40, 'q'), .hidden = i % 3 == 0});
    }
    auto plain = encode_to_vector<Record<Doc>>(doc);
    ASSERT_TRUE(plain.has_value());
    // Keeps the test meaningful if the capacity grows: a file that fitted into one buffer would
    // never be refilled.
    ASSERT_GT(plain->size(), 3 * BufferedFileSource::kCapacity);
    TempFile file(*plain);
    auto opened = open_document_source(file.path());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->compression, Compression::Plain);
    auto back = decode<Record<Doc>>(*opened->source);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, doc);
}

TEST(BufferedFileSource, MissingFile) {
    auto opened = open_document_source("/nonexistent/tv_codec_no_such_file.tv3");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().os_code, ENOENT);
    EXPECT_EQ(message(opened.error()), "cannot open /nonexistent/tv_codec_no_such_file.tv3: No such file or directory");
}

TEST(Texts, FloatText) {
    struct Case {
        double value;
        const char* text;
    };
    // Finite values are written without an exponent and with a fractional part, and negative zero
    // keeps its sign. The widened 0.1f shows that the digits are those of the double, not the
    // shorter float form.
    const Case cases[] = {
        {1.0, "1.0"},
        {2.5, "2.5"},
        {1e20, "100000000000000000000.0"},
        {1e-7, "0.0000001"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {-1.5e-3, "-0.0015"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_text(c.value), c.text);
    }
}

TEST(Texts, Utf8Faults) {
    struct Case {
        const char* bytes;
        std::optional<Utf8Fault> fault;
    };
    // The first number is the offset where the faulty sequence starts, the second the length of
    // the bad part. No length means the input ended inside a sequence that could still have become
    // valid: e2 82 alone has none, while e2 82 followed by 'x' has 2.
    const Case cases[] = {
        {"'abc'", std::nullopt},
        {"c3 a9", std::nullopt},
        {"f0 9f 98 80", std::nullopt},
        {"'a' ff", Utf8Fault{1, 1}},
        {"c0 80", Utf8Fault{0, 1}},     // overlong
        {"ed a0 80", Utf8Fault{0, 1}},  // surrogate
        {"e2 82", Utf8Fault{0, std::nullopt}},
        {"e2 82 'x'", Utf8Fault{0, 2}},
        {"f0 9f 98 'x'", Utf8Fault{0, 3}},
        {"f4 90 80 80", Utf8Fault{0, 1}},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        auto got = check_utf8(bytes_of(c.bytes));
        ASSERT_EQ(got.has_value(), c.fault.has_value()) << c.bytes;
        if (got) {
            EXPECT_EQ(got->valid_up_to, c.fault->valid_up_to) << c.bytes;
            EXPECT_EQ(got->error_len, c.fault->error_len) << c.bytes;
        }
    }
    // Long ASCII runs, read a word at a time: a fault at every place in and
    // after the words, and a valid sequence between two of them.
    for (std::size_t at = 0; at < 40; ++at) {
        std::vector<std::uint8_t> bytes(40, 'a');
        bytes[at] = 0xff;
        const auto got = check_utf8(bytes);
        ASSERT_TRUE(got.has_value()) << at;
        EXPECT_EQ(got->valid_up_to, at);
        // Replaces the ff with a two-byte character that straddles each possible word edge in
        // turn. At 39 there is no room for a9, so the lone c3 must be a fault; every earlier place
        // must be valid.
        bytes[at] = 0xc3;
        if (at + 1 < bytes.size()) bytes[at + 1] = 0xa9;
        EXPECT_EQ(check_utf8(bytes).has_value(), at + 1 == bytes.size()) << at;
    }
    // The cut sequence e2 82 becomes one replacement character, not one per byte. The expected
    // literal is split because a b straight after \xBD would be read as another hex digit.
    EXPECT_EQ(utf8_lossy(bytes_of("'a' ff 'b' e2 82")),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Texts, VariantListsAndEscapes) {
    static constexpr std::string_view one[] = {"A"};
    EXPECT_EQ(unknown_variant("x", one).text, "unknown variant `x`, expected `A`");
    EXPECT_EQ(found_text(Found::of_str("a\\b\n\x01")), "string \"a\\\\b\\n\\u{1}\"");
    // The braces must come through untouched, so custom text is not treated as a format string.
    EXPECT_EQ(DecodeError::custom("plain {} text").text, "plain {} text");
}

}  // namespace
}  // namespace tv::codec::test_support
