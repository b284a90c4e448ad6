// Document save and read through real files: both file forms, the checks of
// other tools (zstd, an independent MessagePack reader), the extension and
// first-bytes rules, damaged files, and saves that fail part-way.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "base/atomic_file.h"
#include "base/process_signals.h"
#include "codec/sink.h"
#include "codec/writer.h"
#include "codec/zstd_source.h"
#include "document/codec_fixtures.h"
#include "document/codec_test_files.h"
#include "document/files/document_read.h"
#include "document/files/document_save.h"
#include "document/files/records_codec.h"

namespace tv::document {
namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::starts_with;
using test_support::TempFolder;
using test_support::write_file;

constexpr std::uint8_t kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};

// Passes `budget` bytes to `inner`, then refuses every write, as a full disk
// would.
class FailingSink final : public codec::Sink {
public:
    FailingSink(codec::Sink& inner, std::size_t budget) : inner_(inner), budget_(budget) {}
    codec::WriteStatus write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > budget_) {
            (void)inner_.write(bytes.first(budget_));
            budget_ = 0;
            return std::unexpected(
                codec::EncodeError{.kind = codec::EncodeErrorKind::Io, .io = codec::IoError::from_errno(ENOSPC)});
        }
        budget_ -= bytes.size();
        return inner_.write(bytes);
    }
    codec::WriteStatus finish() override { return inner_.finish(); }

private:
    codec::Sink& inner_;
    std::size_t budget_;
};

struct SaveCase {
    const char* name;
    SaveSwitches switches;
};

std::vector<SaveCase> save_cases() {
    return {{"compressed", {.compress = true, .stream_to_file = false}},
            {"plain streamed", {.compress = false, .stream_to_file = true}},
            {"plain in memory", {.compress = false, .stream_to_file = false}}};
}

TEST(DocumentFile, SaveThenReadEveryForm) {
    TempFolder folder;
    const Model model = test_support::rich_model();
    for (const SaveCase& c : save_cases()) {
        SCOPED_TRACE(c.name);
        const auto path = folder / fmt::format("{}.tv3", c.name);
        ASSERT_TRUE(write_document(path, model, c.switches).has_value());
        const Bytes bytes = read_file(path);
        if (c.switches.compress) {
            EXPECT_TRUE(starts_with(bytes, Bytes(std::begin(kZstdMagic), std::end(kZstdMagic))));
        } else {
            EXPECT_TRUE(starts_with(bytes, test_support::join({{0x81, 0xa5}, test_support::str("model")})));
        }
        auto back = read_document(path);
        ASSERT_TRUE(back.has_value()) << back.error().detail;
        EXPECT_EQ(*back, model);
        // Saved again, the file is the same.
        ASSERT_TRUE(write_document(path, *back, c.switches).has_value());
        EXPECT_EQ(read_file(path), bytes);
    }
    // Nothing but the documents is left in the folder.
    EXPECT_EQ(folder.entries().size(), save_cases().size());
}

// A name near the 255-byte limit saves: the temporary name beside it stays
// within the limit.
TEST(DocumentFile, LongNamesSave) {
    TempFolder folder;
    const auto path = folder / (std::string(246, 'n') + ".tv3");
    ASSERT_TRUE(write_document(path, default_model()).has_value());
    auto back = read_document(path);
    ASSERT_TRUE(back.has_value()) << back.error().detail;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{path.filename().string()});
}

// What a save killed midway leaves beside the document is removed when the
// document is opened again; a save still running in a live process keeps
// its file.
TEST(DocumentFile, OpeningRemovesThePartialSavesOfEndedProcesses) {
    TempFolder folder;
    const auto path = folder / "doc.tv3";
    ASSERT_TRUE(write_document(path, default_model()).has_value());
    auto live = base::AtomicFileWriter::create(path);
    ASSERT_TRUE(live);
    const pid_t child = ::fork();
    if (child == 0) {
        // Killed while writing: nothing runs after this.
        auto writer = base::AtomicFileWriter::create(path);
        if (writer) (void)writer->write(std::string(1 << 20, 'x'));
        ::_exit(writer ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(folder.entries().size(), 3u);
    ASSERT_TRUE(read_document(path).has_value());
    std::vector<std::string> left = folder.entries();
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {live->temporary_path().filename().string(), "doc.tv3"};
    EXPECT_EQ(left, expected);
}

TEST(DocumentFile, ArrayFormFileReads) {
    TempFolder folder;
    const Model model = test_support::rich_model();
    codec::VectorSink sink;
    codec::Writer writer(sink, {.named_fields = false});
    ASSERT_TRUE(records::write_document_record(writer, model).has_value());
    ASSERT_TRUE(writer.finish().has_value());
    write_file(folder / "array.tv3", sink.bytes());
    auto back = read_document(folder / "array.tv3");
    ASSERT_TRUE(back.has_value()) << back.error().detail;
    EXPECT_EQ(*back, model);
}

TEST(DocumentFile, OtherToolsAcceptTheFiles) {
    TempFolder folder;
    const Model model = test_support::rich_model();
    const auto compressed = folder / "compressed.tv3";
    const auto plain = folder / "plain.tv3";
    ASSERT_TRUE(write_document(compressed, model).has_value());
    ASSERT_TRUE(write_document(plain, model, {.compress = false}).has_value());

    const int zstd = test_support::run_program({"zstd", "-q", "-t", compressed.string()});
    // The system interpreter carries the distribution's msgpack module.
    const std::string interpreter = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const int python =
        test_support::run_program({interpreter, std::string(TV_DOCUMENT_TEST_DIR) + "/check_document_keys.py",
                                   plain.string(), std::to_string(model.objects.size())});
    if (zstd == -1 || python == -1 || python == 77) GTEST_SKIP() << "zstd, python3 or its msgpack module is missing";
    EXPECT_EQ(zstd, 0);
    EXPECT_EQ(python, 0);
    // A file zstd does not accept is noticed too.
    Bytes broken = read_file(compressed);
    broken.resize(broken.size() / 2);
    write_file(folder / "broken.tv3", broken);
    EXPECT_NE(test_support::run_program({"zstd", "-q", "-t", (folder / "broken.tv3").string()}), 0);
}

TEST(DocumentFile, ExtensionAndFirstBytes) {
    TempFolder folder;
    const Model model = default_model();
    ASSERT_TRUE(write_document(folder / "doc.tv3", model, {.compress = false}).has_value());
    const Bytes plain = read_file(folder / "doc.tv3");
    ASSERT_TRUE(write_document(folder / "doc.tv3", model).has_value());
    const Bytes compressed = read_file(folder / "doc.tv3");

    // A skippable frame ahead of the document: only the zstd path reads it.
    Bytes skippable = {0x50, 0x2a, 0x4d, 0x18, 0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4};
    skippable.insert(skippable.end(), compressed.begin(), compressed.end());

    struct Row {
        const char* name;
        std::string file;
        std::optional<Bytes> content;  // nothing: the file does not exist
        std::optional<DocumentErrorKind> error;
        std::string text = {};
    };
    const Row rows[] = {
        {"upper-case extension", "scene.TV3", plain, std::nullopt},
        {"other extension", "scene.tv2", plain, DocumentErrorKind::InvalidFileExtension, "tv2"},
        {"hidden name only", ".tv3", plain, DocumentErrorKind::InvalidFileExtension, ""},
        {"no extension", "scene", plain, DocumentErrorKind::InvalidFileExtension, ""},
        {"empty extension", "scene.", plain, DocumentErrorKind::InvalidFileExtension, ""},
        {"parent folder", "..", std::nullopt, DocumentErrorKind::InvalidFileExtension, ""},
        {"missing file", "missing.tv3", std::nullopt, DocumentErrorKind::FileNotFound},
        {"empty file", "empty.tv3", Bytes{}, DocumentErrorKind::FileNotFound},
        {"three bytes like a frame", "short.tv3", Bytes{0x28, 0xb5, 0x2f}, DocumentErrorKind::DeserializationError},
        {"plain", "plain.tv3", plain, std::nullopt},
        {"compressed", "compressed.tv3", compressed, std::nullopt},
        {"skippable frame first", "skip.tv3", skippable, std::nullopt},
        {"trailing bytes ignored", "trailing.tv3", test_support::join({plain, {0xc1, 0xc1}}), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = folder / row.file;
        if (row.content) write_file(path, *row.content);
        auto result = read_document(path);
        if (!row.error) {
            ASSERT_TRUE(result.has_value()) << result.error().detail;
            EXPECT_EQ(*result, model);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, *row.error);
        EXPECT_EQ(result.error().text, row.text);
    }
}

// A save past the file-size limit fails with an error and leaves the old
// file, instead of the limit's signal ending the program. Run in a child
// process, which the limit and the signal disposition do not outlive.
TEST(DocumentFile, SavePastTheFileSizeLimitFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const auto path = folder / "limited.tv3";
    ASSERT_TRUE(write_document(path, default_model(), {.compress = false}).has_value());
    const Bytes before = read_file(path);
    const Model model = test_support::rich_model();
    const auto save_past_the_limit = [&] {
        base::ignore_file_size_signal();
        const rlimit limit{.rlim_cur = 256, .rlim_max = RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto saved = write_document(path, model, {.compress = false});
        const bool kept = read_file(path) == before;
        std::_Exit(!saved && saved.error().kind == DocumentErrorKind::FileWriteFailed && kept ? 0 : 1);
    };
    EXPECT_EXIT(save_past_the_limit(), ::testing::ExitedWithCode(0), "");
}

// What is not a regular file is refused at once (a FIFO without writer
// would block the open for ever); the read reports it like a missing file.
TEST(DocumentFile, OnlyRegularFilesAreRead) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo.tv3").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.tv3");
    std::filesystem::create_symlink("/dev/zero", folder / "device.tv3");
    for (const char* name : {"fifo.tv3", "folder.tv3", "device.tv3"}) {
        SCOPED_TRACE(name);
        auto result = read_document(folder / name);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, DocumentErrorKind::FileNotFound);
    }
}

// Every single-bit flip of a compressed file either fails to read or reads
// the saved model: the content checksum catches what the decoder would take.
TEST(DocumentFile, BitFlipsNeverLoadAlteredContent) {
    TempFolder folder;
    const Model model = test_support::rich_model();
    const auto path = folder / "doc.tv3";
    ASSERT_TRUE(write_document(path, model).has_value());
    const Bytes good = read_file(path);
    int refused = 0;
    // Every seventh bit: each bit position of the bytes in turn.
    for (std::size_t bit = 0; bit < good.size() * 8; bit += 7) {
        Bytes flipped = good;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        auto stream = codec::ZstdSource::create(std::make_unique<codec::SliceSource>(flipped));
        ASSERT_TRUE(stream.has_value());
        auto result = decode_document(**stream);
        if (!result) {
            ++refused;
            continue;
        }
        EXPECT_EQ(*result, model) << "bit " << bit;
    }
    EXPECT_GT(refused, 0);
}

// Every cut and many flipped bytes of both file forms fail cleanly (or, for
// a flip that keeps the document valid, read); never a crash.
TEST(DocumentFile, DamagedFiles) {
    TempFolder folder;
    const Model model = test_support::rich_model();
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        const auto path = folder / "doc.tv3";
        ASSERT_TRUE(write_document(path, model, {.compress = compress}).has_value());
        const Bytes good = read_file(path);
        const auto damaged = folder / "damaged.tv3";
        for (std::size_t cut = 1; cut < good.size(); cut += 1 + cut / 64) {
            write_file(damaged, Bytes(good.begin(), good.begin() + cut));
            auto result = read_document(damaged);
            ASSERT_FALSE(result.has_value()) << "cut at " << cut;
            EXPECT_EQ(result.error().kind, DocumentErrorKind::DeserializationError) << "cut at " << cut;
        }
        for (std::size_t at = 0; at < good.size(); at += 1 + at / 32) {
            Bytes flipped = good;
            flipped[at] ^= 0xff;
            write_file(damaged, flipped);
            auto result = read_document(damaged);
            if (!result) {
                EXPECT_TRUE(result.error().kind == DocumentErrorKind::DeserializationError ||
                            result.error().kind == DocumentErrorKind::CompressionError)
                    << "flip at " << at;
            }
        }
    }
}

// A padding past the inspector's range opens as the largest one: a bake
// would otherwise pad for hours.
TEST(DocumentFile, PaddingIsClampedOnRead) {
    TempFolder folder;
    Model model = test_support::rich_model();
    model.texture_sets[0].padding = 1u << 31;
    const auto path = folder / "padding.tv3";
    ASSERT_TRUE(write_document(path, model).has_value());
    auto back = read_document(path);
    ASSERT_TRUE(back.has_value()) << back.error().detail;
    EXPECT_EQ(back->texture_sets[0].padding, kMaxTexturePadding);
}

// A compressed file that stops before its frame ends (its last byte, or the
// four bytes of the content checksum its header announces) is damaged, even
// when the document itself decodes from what is left.
TEST(DocumentFile, AFrameThatDoesNotEndIsRefused) {
    TempFolder folder;
    const Model model = test_support::rich_model();
    const auto path = folder / "doc.tv3";
    ASSERT_TRUE(write_document(path, model).has_value());
    const Bytes good = read_file(path);
    for (std::size_t missing : {1, 2, 4}) {
        SCOPED_TRACE(missing);
        write_file(path, Bytes(good.begin(), good.end() - static_cast<std::ptrdiff_t>(missing)));
        auto result = read_document(path);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, DocumentErrorKind::DeserializationError);
        EXPECT_NE(result.error().detail.find("incomplete frame"), std::string::npos) << result.error().detail;
    }
}

// Indices that decode fine but point outside their arrays are refused before
// anyone uses the model.
TEST(DocumentFile, IndexCorruption) {
    TempFolder folder;
    struct Row {
        const char* name;
        void (*damage)(Model&);
        const char* detail_part;
    };
    const Row rows[] = {
        {"active object", [](Model& m) { m.active_object = 99; }, "active_object"},
        {"texture set index", [](Model& m) { m.objects[2].texture_set_index = 7; }, "texture_set_index"},
        {"half-edge vertex", [](Model& m) { m.objects[0].editmesh.source_mesh.topology.hcon[3].vertex = 1000; },
         "vertex"},
        {"face loop that does not close",
         [](Model& m) {
             editmesh::Topology& t = m.objects[0].editmesh.source_mesh.topology;
             t.hcon[t.hcon[t.fcon[0]].prev].next = t.hcon[t.fcon[0]].next;
         },
         "whose prev is"},
        {"target index",
         [](Model& m) {
             m.objects[0].target->pieces()->at(0).indices = target::SharedArray<std::uint32_t>({0, 1, 9, 0, 2, 3});
         },
         "indices"},
        {"texture size", [](Model& m) { m.texture_sets[0].baked_udims[0].occlusion->width = 3; }, "occlusion"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Model model = test_support::rich_model();
        row.damage(model);
        const auto path = folder / "bad.tv3";
        ASSERT_TRUE(write_document(path, model).has_value());
        auto result = read_document(path);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, DocumentErrorKind::DeserializationError);
        EXPECT_NE(result.error().detail.find(row.detail_part), std::string::npos) << result.error().detail;
    }
}

// A save that fails at any point leaves the previous file exactly as it was
// and no temporary file behind.
// Writes what it is given to /dev/full, where every write fails with
// ENOSPC as on a full disk.
class FullDeviceSink final : public codec::Sink {
public:
    FullDeviceSink() : fd_(::open("/dev/full", O_WRONLY | O_CLOEXEC)), sink_(fd_) {}
    ~FullDeviceSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool opened() const { return fd_ >= 0; }
    codec::WriteStatus write(std::span<const std::uint8_t> bytes) override { return sink_.write(bytes); }
    codec::WriteStatus finish() override { return sink_.finish(); }

private:
    int fd_;
    codec::BufferedFileSink sink_;
};

// A save that meets a full disk, in every form, says so, and keeps the file.
TEST(DocumentFile, AFullDiskIsNamedAsSuch) {
    if (!FullDeviceSink().opened()) GTEST_SKIP() << "no /dev/full";
    TempFolder folder;
    const auto path = folder / "full.tv3";
    ASSERT_TRUE(write_document(path, default_model()).has_value());
    const Bytes before = read_file(path);
    const Model model = test_support::rich_model();
    for (SaveCase c : save_cases()) {
        SCOPED_TRACE(c.name);
        c.switches.wrap_file_sink = [](codec::Sink&) -> std::unique_ptr<codec::Sink> {
            return std::make_unique<FullDeviceSink>();
        };
        auto result = write_document(path, model, c.switches);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, DocumentErrorKind::NoSpaceLeft) << message(result.error());
        EXPECT_NE(result.error().detail.find("No space left on device"), std::string::npos) << result.error().detail;
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"full.tv3"});
    }
}

TEST(DocumentFile, FailedSaveKeepsThePreviousFile) {
    TempFolder folder;
    const auto path = folder / "keep.tv3";
    ASSERT_TRUE(write_document(path, default_model()).has_value());
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Bytes before = read_file(path);

    Model poisoned = test_support::rich_model();
    poisoned.objects[0].target->pieces()->at(0).regions_lock().poison();
    const Model model = test_support::rich_model();

    struct Row {
        const char* name;
        const Model* model;
        SaveSwitches switches;
        DocumentErrorKind error;
    };
    auto failing_after = [](std::size_t budget) {
        return [budget](codec::Sink& file) -> std::unique_ptr<codec::Sink> {
            return std::make_unique<FailingSink>(file, budget);
        };
    };
    const Row rows[] = {
        {"disk full at once, compressed",
         &model,
         {.compress = true, .wrap_file_sink = failing_after(0)},
         DocumentErrorKind::NoSpaceLeft},
        // The 8 KiB buffer holds the whole small file: the flush fails.
        {"disk full part-way, plain",
         &model,
         {.compress = false, .stream_to_file = true, .wrap_file_sink = failing_after(100)},
         DocumentErrorKind::NoSpaceLeft},
        {"disk full part-way, in memory",
         &model,
         {.compress = false, .wrap_file_sink = failing_after(100)},
         DocumentErrorKind::NoSpaceLeft},
        {"poisoned regions, compressed", &poisoned, {.compress = true}, DocumentErrorKind::SerializationError},
        {"poisoned regions, plain",
         &poisoned,
         {.compress = false, .stream_to_file = true},
         DocumentErrorKind::SerializationError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = write_document(path, *row.model, row.switches);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().kind == row.error || result.error().kind == DocumentErrorKind::CompressionError)
            << static_cast<int>(result.error().kind);
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"keep.tv3"});
    }

    // A save that succeeds keeps the file's permission bits.
    ASSERT_TRUE(write_document(path, model).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A folder that does not exist: nothing is written anywhere.
    auto nowhere = write_document(folder / "missing" / "doc.tv3", model);
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_EQ(nowhere.error().kind, DocumentErrorKind::FileWriteFailed);
    EXPECT_EQ(nowhere.error().detail, "cannot create a temporary file beside " +
                                          (folder / "missing" / "doc.tv3").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tv::document
