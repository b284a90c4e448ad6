// The debug save and load, the start-up model and the log durations.

#include <gtest/gtest.h>

#include "base/duration_text.h"
#include "codec/source.h"
#include "codec/zstd_source.h"
#include "document/codec_fixtures.h"
#include "document/codec_test_files.h"
#include "document/files/debug_save.h"
#include "document/files/document_read.h"
#include "document/files/document_save.h"
#include "document/files/startup_model.h"

namespace tv::document {
namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

// Unpacks a whole zstd stream in memory so that tests can look at the encoded bytes. A failed read
// is reported through EXPECT and yields empty bytes, since ASSERT macros cannot be used in a
// function that returns a value.
Bytes decompress(const Bytes& bytes) {
    auto stream = codec::ZstdSource::create(std::make_unique<codec::SliceSource>(bytes));
    EXPECT_TRUE(stream.has_value());
    auto plain = read_all(**stream);
    EXPECT_TRUE(plain.has_value());
    return plain ? *plain : Bytes{};
}

TEST(DebugSave, WriteThenLoad) {
    TempFolder folder;
    // write_debug_save does not create its folder, so the test has to make it first.
    std::filesystem::create_directory(folder / "dbg_output");
    const auto path = folder / "dbg_output" / "debug_save.bin";
    const Model model = test_support::rich_model();
    ASSERT_TRUE(write_debug_save(model, path));
    const Bytes plain = decompress(read_file(path));
    // Stops the test here if the output is too short for the two byte checks that follow. In
    // MessagePack an array of n items, up to 15, starts with 0x90 + n, so 0x91 is one item and
    // 0x95 is five.
    ASSERT_GE(plain.size(), 2u);
    EXPECT_EQ(plain[0], 0x91);  // Document, array form
    EXPECT_EQ(plain[1], 0x95);  // Model, array form
    auto back = load_debug_save(path);
    ASSERT_TRUE(back.has_value()) << back.error().detail;
    EXPECT_EQ(*back, model);

    // A compressed document file (map form) placed there loads as well.
    ASSERT_TRUE(write_document(folder / "doc.tv3", model).has_value());
    // The first debug save still occupies the path, and without overwrite_existing copy_file would
    // fail on it.
    std::filesystem::copy_file(folder / "doc.tv3", path, std::filesystem::copy_options::overwrite_existing);
    auto from_document = load_debug_save(path);
    ASSERT_TRUE(from_document.has_value()) << from_document.error().detail;
    EXPECT_EQ(*from_document, model);
}

TEST(DebugSave, FailuresChangeNothing) {
    TempFolder folder;
    // No dbg_output folder: nothing is written, the folder is not made.
    EXPECT_FALSE(write_debug_save(default_model(), folder / "dbg_output" / "debug_save.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder / "dbg_output"));

    std::filesystem::create_directory(folder / "dbg_output");
    const auto path = folder / "dbg_output" / "debug_save.bin";
    ASSERT_TRUE(write_debug_save(test_support::rich_model(), path));
    const Bytes good = read_file(path);
    struct Row {
        const char* name;
        Bytes content;
    };
    // Each content is derived from a good save, apart from the empty one. The last row holds valid
    // model data without compression, which the debug load refuses although load_startup_model
    // accepts a plain file.
    const Row rows[] = {
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"empty", {}},
        {"not compressed", decompress(good)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(path, row.content);
        EXPECT_FALSE(load_debug_save(path).has_value());
    }
    // A missing file comes back as an error value, just like damaged content.
    EXPECT_FALSE(load_debug_save(folder / "absent.bin").has_value());
}

TEST(StartupModel, SourcesAndFallbacks) {
    TempFolder folder;
    const Model startup = test_support::rich_model();
    // Both forms are written to the same path, so the compressed bytes must be read before the
    // second write replaces them.
    ASSERT_TRUE(write_document(folder / "startup.tv3", startup).has_value());
    const Bytes compressed = read_file(folder / "startup.tv3");
    ASSERT_TRUE(write_document(folder / "startup.tv3", startup, {.compress = false}).has_value());
    const Bytes plain = read_file(folder / "startup.tv3");

    std::filesystem::create_directory(folder / "dbg_output");
    const auto debug_path = folder / "dbg_output" / "debug_save.bin";
    Model debug_model = default_model();
    // One added object sets this model apart from default_model(), which has none, so a silent
    // fallback to the default would be noticed.
    debug_model.objects.emplace_back();
    // The debug save stays on disk for all rows, which means the switch alone decides whether it
    // is used.
    ASSERT_TRUE(write_debug_save(debug_model, debug_path));

    struct Row {
        const char* name;
        // An absent optional means there is no start-up file, while empty Bytes means a file with
        // no content. Both end in the default model.
        std::optional<Bytes> file;
        bool debug_switch;
        StartupSource source;
    };
    // With the switch on, the debug save wins even though a good start-up file is present. Cutting
    // the last 9 bytes off the compressed file makes it unreadable and gives the default model,
    // not a partial one.
    const Row rows[] = {
        {"compressed start-up file", compressed, false, StartupSource::StartupModel},
        {"plain start-up file", plain, false, StartupSource::StartupModel},
        {"debug save present but not asked for", compressed, false, StartupSource::StartupModel},
        {"debug save asked for", compressed, true, StartupSource::DebugSave},
        {"no start-up file", std::nullopt, false, StartupSource::Default},
        {"empty start-up file", Bytes{}, false, StartupSource::Default},
        {"damaged start-up file", Bytes(compressed.begin(), compressed.end() - 9), false, StartupSource::Default},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The span only views the bytes held by the row, which outlive the call. Keeping the
        // optional separate preserves the difference between no file and an empty one.
        std::optional<std::span<const std::uint8_t>> file;
        if (row.file) file = std::span<const std::uint8_t>(*row.file);
        StartupModel result =
            load_startup_model(file, {.load_debug_save = row.debug_switch, .debug_save_path = debug_path});
        EXPECT_EQ(result.source, row.source);
        switch (row.source) {
            case StartupSource::StartupModel: EXPECT_EQ(result.model, startup); break;
            case StartupSource::DebugSave: EXPECT_EQ(result.model, debug_model); break;
            case StartupSource::Default: EXPECT_EQ(result.model, default_model()); break;
        }
    }
}

TEST(SaveTiming, DurationTexts) {
    using std::chrono::nanoseconds;
    struct Row {
        std::int64_t ns;
        std::optional<int> precision;
        const char* text;
    };
    // Without a precision all digits are kept and trailing zeros dropped; with one the number of
    // decimals is fixed. The unit is picked before rounding, so 999'999 ns is 999.999 microseconds
    // and prints as 1000.00, not as 1.00ms. The pair 1'994'999 and 1'995'000 marks the rounding
    // limit between 1.99 and 2.00. The bytes C2 B5 are the UTF-8 micro sign.
    const Row rows[] = {
        {0, std::nullopt, "0ns"},
        {999, std::nullopt, "999ns"},
        {1500, std::nullopt, "1.5\xC2\xB5s"},
        {1'204'531, std::nullopt, "1.204531ms"},
        {2'000'000'000, std::nullopt, "2s"},
        {1'000'000'001, std::nullopt, "1.000000001s"},
        {12'345'678, 2, "12.35ms"},
        {12'000'000, 2, "12.00ms"},
        {999'999, 2, "1000.00\xC2\xB5s"},
        {1'994'999, 2, "1.99ms"},
        {1'995'000, 2, "2.00ms"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(base::duration_text(nanoseconds(row.ns), row.precision), row.text) << row.ns;
    }
}

}  // namespace
}  // namespace tv::document
