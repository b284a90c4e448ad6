// Progress reports and cancel checks of reading a file and building its
// objects, as the import tasks drive them.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formatio/import/import_queue.h"
#include "formatio/import/import_tasks.h"
#include "formatio/import/internal/source.h"
#include "formatio/import/load_scene.h"
#include "support/progress_recorder.h"
#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

using test_support::ProgressRecorder;
using test_support::TempFolder;

// Checks how progress and cancelling pass through an import: reading raw bytes, loading a whole
// file, building objects, and the task around that build. Generated strips of triangles are
// written to a temporary folder and read back, or built, with a ProgressRecorder's handle passed
// down. The recorder keeps the reports and, when given a fraction, also cancels. Each run is then
// judged by its reports together with its result: a full run rises to one, a cancelled run returns
// an error and reports nothing afterwards. The lookup here knows no key, so no test depends on a
// catalog.
std::optional<std::string> no_texts(std::string_view) { return std::nullopt; }

// A strip of n separate triangles, as the bytes of each file kind.
std::vector<std::uint8_t> binary_stl(std::uint32_t n) {
    // An 80-byte header and a 4-byte count come first, then 50 bytes per triangle, so 100
    // triangles take 5084 bytes. The size_t factor keeps the product out of 32-bit arithmetic.
    std::vector<std::uint8_t> bytes(84 + std::size_t{50} * n, 0);
    std::memcpy(bytes.data() + 80, &n, 4);
    for (std::uint32_t t = 0; t < n; ++t) {
        const float x = float(t);
        // Normal first, then three corners: 48 bytes. The last two bytes of each 50-byte record
        // stay zero from the vector's fill.
        const float floats[12] = {0, 0, 1, x, 0, 0, x + 1, 0, 0, x, 1, 0};
        std::memcpy(bytes.data() + 84 + std::size_t{50} * t, floats, sizeof(floats));
    }
    return bytes;
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> ascii_stl(std::uint32_t n) {
    std::string text = "solid strip\n";
    for (std::uint32_t t = 0; t < n; ++t)
        text += fmt::format(
            "facet normal 0 0 1\nouter loop\nvertex {0} 0 0\nvertex {1} 0 0\nvertex {0} 1 0\n"
            "endloop\nendfacet\n",
            t, t + 1);
    return text_bytes(text + "endsolid strip\n");
}

std::vector<std::uint8_t> obj_text(std::uint32_t n) {
    std::string text;
    for (std::uint32_t t = 0; t < n; ++t) text += fmt::format("v {0} 0 0\nv {1} 0 0\nv {0} 1 0\n", t, t + 1);
    // OBJ indices count from 1 and no vertex is shared: t = 0 gives "f 1 2 3", t = 1 gives "f 4 5
    // 6".
    for (std::uint32_t t = 0; t < n; ++t) text += fmt::format("f {} {} {}\n", 3 * t + 1, 3 * t + 2, 3 * t + 3);
    return text_bytes(text);
}

struct FileCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Small files of each reader, and a binary STL of several file pieces,
// which reports while its bytes are read.
std::vector<FileCase> file_cases() {
    // The large file always needs a fourth piece: rounding down to whole triangles loses at most
    // 49 bytes, and the 84 bytes in front more than make up for them.
    return {{"strip.stl", binary_stl(100)},
            {"ascii.stl", ascii_stl(100)},
            {"strip.obj", obj_text(100)},
            {"large.stl", binary_stl(3 * internal::kFilePieceBytes / 50)}};
}

TEST(ReadProgress, FileBytesReportPerBatchAndStopAtACancel) {
    constexpr std::size_t kPiece = 16;
    // A whole multiple of the batch size, so the expected count below is exact: one report at the
    // start and one for each of 8 batches, 9 in all.
    const std::size_t pieces = 8 * internal::kPiecesPerReport;
    TempFolder folder;
    std::vector<std::uint8_t> bytes(pieces * kPiece, 7);
    test_support::write_file(folder / "f.bin", bytes);

    ProgressRecorder whole;
    ASSERT_TRUE(internal::read_file_bytes(folder / "f.bin", kPiece, whole.progress()).has_value());
    EXPECT_TRUE(whole.rises_to_one());
    EXPECT_EQ(whole.reports().size(), 1u + pieces / internal::kPiecesPerReport);

    ProgressRecorder cancelled(0.25f);
    const auto read = internal::read_file_bytes(folder / "f.bin", kPiece, cancelled.progress());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_EQ(cancelled.reports_after_cancel(), 0u);
    // Evenly spaced reports would lie 1/8 apart, so a bound of 0.5 leaves room after 0.25 yet
    // fails if reading runs on to the end.
    EXPECT_LT(cancelled.reports().back(), 0.5f);
}

TEST(ReadProgress, RisesFromZeroToOneOverALoad) {
    for (const FileCase& file : file_cases()) {
        SCOPED_TRACE(file.name);
        TempFolder folder;
        test_support::write_file(folder / file.name, file.bytes);
        ProgressRecorder recorder;
        // The string conversion in the count check below compares characters; comparing the bare
        // name with a literal would compare addresses.
        const auto meshes = load_scene_file(folder / file.name, no_texts, recorder.progress());
        ASSERT_TRUE(meshes.has_value());
        EXPECT_TRUE(recorder.rises_to_one());
        // The parse and the checks report apart; a large file's bytes too.
        EXPECT_GE(recorder.reports().size(), std::string(file.name) == "large.stl" ? 4u : 2u);
    }
}

TEST(ReadProgress, ACancelStopsALoadWithoutMeshes) {
    for (const FileCase& file : file_cases()) {
        for (const float cancel_at : {0.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << file.name << " at " << cancel_at);
            TempFolder folder;
            test_support::write_file(folder / file.name, file.bytes);
            ProgressRecorder recorder(cancel_at);
            const auto meshes = load_scene_file(folder / file.name, no_texts, recorder.progress());
            ASSERT_FALSE(meshes.has_value());
            EXPECT_TRUE(meshes.error().cancelled);
            EXPECT_EQ(recorder.reports_after_cancel(), 0u);
            // A load that had already reported 1 would have counted as finished, so the last
            // report must lie below it.
            EXPECT_LT(recorder.reports().back(), 1.0f);
        }
    }
    // A cancel that comes before the read starts reads nothing.
    TempFolder folder;
    test_support::write_file(folder / "large.stl", file_cases().back().bytes);
    std::atomic<bool> cancel{true};
    // The flag is set before the call and there is no report callback, so the flag alone has to
    // stop the load.
    const auto meshes = load_scene_file(folder / "large.stl", no_texts, base::WorkProgress(&cancel, nullptr));
    ASSERT_FALSE(meshes.has_value());
    EXPECT_TRUE(meshes.error().cancelled);
}

// Three meshes of a strip each, imported as three targets.
PendingImport three_strips() {
    TempFolder folder;
    test_support::write_file(folder / "strip.obj", obj_text(300));
    auto mesh = load_scene_file(folder / "strip.obj", no_texts);
    // ASSERT_TRUE cannot stand here, since it returns without a value and this function returns an
    // import.
    EXPECT_TRUE(mesh.has_value());
    std::vector<target::MeshArrays> meshes(3, mesh->front());
    return PendingImport{"strips", std::move(meshes), ImportOptions::defaults()};
}

TEST(BuildProgress, RisesOverTheObjectsAndACancelKeepsNone) {
    ProgressRecorder recorder;
    const auto built = build_import(three_strips(), recorder.progress());
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->objects.size(), 3u);
    EXPECT_TRUE(recorder.rises_to_one());
    // At least six reports for each of the three meshes, so progress moves within an object and
    // not just between objects.
    EXPECT_GE(recorder.reports().size(), 3u * 6u);

    // The late points matter as much as the early ones: objects finished before the cancel must
    // not come back as a partial result. The text is the same each time because all three meshes
    // are copies with the same name.
    for (const float cancel_at : {0.0f, 0.2f, 0.5f, 0.9f}) {
        SCOPED_TRACE(cancel_at);
        ProgressRecorder cancelled(cancel_at);
        const auto stopped = build_import(three_strips(), cancelled.progress());
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error(), "Could not import mesh: mesh 'default': the build was cancelled");
        EXPECT_EQ(cancelled.reports_after_cancel(), 0u);
    }
}

// The task shows its job's progress through the sink while its one step
// runs, never falling, and 1 once it is done.
TEST(ImportTaskProgress, TheSinkSeesTheJobRise) {
    auto outbox = std::make_shared<std::vector<ImportOutcome>>();
    auto task = build_import_task(three_strips(), no_texts, outbox);
    // Before the first step the task already has its title and status, the latter made from the
    // entry's name "strips".
    EXPECT_EQ(task->progress(), (document::TaskProgress{"Import", "Building strips", 0.0f}));
    std::vector<float> seen;
    task->set_progress_sink([&](document::TaskProgress progress) {
        EXPECT_EQ(progress.status, "Building strips");
        seen.push_back(progress.fraction);
    });
    const std::atomic<bool> cancel{false};
    EXPECT_FALSE(task->step(cancel));
    EXPECT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A first report below one half shows that the sink is called during the work, not just when
    // it ends.
    EXPECT_LT(seen.front(), 0.5f);
    EXPECT_EQ(task->progress().fraction, 1.0f);
}

}  // namespace
}  // namespace tv::formatio
