// History entries, the private snapshot store and the snapshot file forms.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "base/private_folder.h"
#include "codec/error.h"
#include "codec/lz4.h"
#include "codec/writer.h"
#include "document/history/history.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_file.h"
#include "document/history/snapshot_store.h"
#include "history_test_support.h"

namespace tv::document {
namespace {

namespace fs = std::filesystem;
using test_support::entry_folders;
using test_support::make_store;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

// The tests use `store` and `dir` from StoreTest: the store under test and the temporary folder
// around it. Files outside the store's reach are planted directly in `dir`.
class HistoryEntryTest : public test_support::StoreTest {};
class SnapshotStoreTest : public test_support::StoreTest {};

// Reads the digits after the underscore, so an id ending in "_42" gives 42.
std::uint64_t counter_of(const std::string& id) {
    const auto underscore = id.find('_');
    EXPECT_NE(underscore, std::string::npos) << id;
    std::uint64_t n = 0;
    std::from_chars(id.data() + underscore + 1, id.data() + id.size(), n);
    return n;
}

// Writes `bytes` as one bin value.
SnapshotEncoder bin_encoder(std::vector<std::uint8_t> bytes) {
    // The bytes are moved into the lambda, so the encoder owns them and can run after this
    // function has returned. Up to 255 bytes are written as 0xc4, the length and the bytes.
    return [bytes = std::move(bytes)](codec::Writer& w) { return w.bin(bytes); };
}

// Runs one item through the store-once protocol. `store_item` decides whether the lambda runs at
// all: it is skipped for a position already in `set` and for one at or beyond `count`, and both
// still report success.
base::Status<DocumentError> store_bytes(HistoryEntry& entry, StoredSet& set, std::uint64_t position,
                                        std::uint64_t count, std::vector<std::uint8_t> bytes) {
    return store_item(entry, set, position, count, [&] {
        return write_snapshot(entry, item_file_name("emesh_", position), SnapshotForm::Block, bin_encoder(bytes));
    });
}

// ---------------------------------------------------------------------------

TEST_F(HistoryEntryTest, IdsAreMillisecondsAndAProcessCounter) {
    // The two entries are made back to back, so their counters must differ by exactly one; an
    // entry made between them would break the check below.
    HistoryEntry a("A", store);
    HistoryEntry b("B", store);
    ASSERT_NE(a.id(), b.id());
    EXPECT_EQ(counter_of(b.id()), counter_of(a.id()) + 1);
    const std::string ms = a.id().substr(0, a.id().find('_'));
    EXPECT_GE(ms.size(), 13u);  // after 2001-09-09
    EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(a.description(), "A");
    // The size stays 0 until `update_size_on_disk` has measured the folder.
    EXPECT_EQ(a.size_bytes(), 0u);
}

TEST_F(HistoryEntryTest, NoFolderUntilTheFirstStoreAndMeasuringNothingFails) {
    {
        HistoryEntry entry("Nothing", store);
        EXPECT_FALSE(entry.has_folder());
        // Measuring needs the folder, which only a store creates, so here it reports an error and
        // leaves the size at 0.
        auto measured = entry.update_size_on_disk();
        ASSERT_FALSE(measured.has_value());
        EXPECT_EQ(measured.error().kind, DocumentErrorKind::FileWriteFailed);
        EXPECT_EQ(entry.size_bytes(), 0u);
    }
    // Checked after the entry is gone: neither the failed measurement nor the destructor may leave
    // a folder behind.
    EXPECT_TRUE(entry_folders(*store).empty());
}

TEST_F(HistoryEntryTest, StoreOnceProtocol) {
    HistoryEntry entry("Step", store);
    StoredSet set;

    // The first store of an item wins, even when the item changed since.
    ASSERT_TRUE(store_bytes(entry, set, 3, 5, {1, 2, 3}).has_value());
    // Position 3 is already in the set, so this succeeds without writing.
    ASSERT_TRUE(store_bytes(entry, set, 3, 5, {9, 9, 9, 9}).has_value());
    auto first = read_block_snapshot(entry, "emesh_3");
    ASSERT_TRUE(first.has_value());
    // 0xc4 is the bin marker and 3 its length. Had the second store overwritten the first, this
    // would read c4 04 09 09 09 09.
    EXPECT_EQ(*first, (std::vector<std::uint8_t>{0xc4, 3, 1, 2, 3}));

    // Beyond the object count: success, no file, not remembered, but the
    // folder exists.
    HistoryEntry other("Beyond", store);
    StoredSet other_set;
    // Position 7 is beyond a count of 5.
    ASSERT_TRUE(store_bytes(other, other_set, 7, 5, {1}).has_value());
    EXPECT_TRUE(other.has_folder());
    EXPECT_FALSE(store->has_file(other.id(), "emesh_7"));
    EXPECT_TRUE(other_set.empty());

    ASSERT_TRUE(entry.update_size_on_disk().has_value());
    // The size is that of the compressed file on disk, not of the three payload bytes.
    EXPECT_EQ(entry.size_bytes(), fs::file_size(store->root() / entry.id() / "emesh_3"));
}

TEST_F(HistoryEntryTest, DestroyingAnEntryRemovesItsFolder) {
    std::string id;
    {
        HistoryEntry entry("Step", store);
        StoredSet set;
        ASSERT_TRUE(store_bytes(entry, set, 0, 1, {1}).has_value());
        id = entry.id();
        EXPECT_TRUE(fs::exists(store->root() / id / "emesh_0"));
        // Both objects are destroyed at the end of this block. The check on the next line shows
        // that the move itself removes nothing; the one after the block shows that the folder
        // still goes with its new owner.
        HistoryEntry moved = std::move(entry);  // the folder follows the move
        EXPECT_TRUE(fs::exists(store->root() / id));
    }
    EXPECT_FALSE(fs::exists(store->root() / id));
}

TEST_F(HistoryEntryTest, SizeWalkCountsRegularFilesOnlyAndSubFolders) {
    HistoryEntry entry("Step", store);
    StoredSet set;
    ASSERT_TRUE(store_bytes(entry, set, 0, 1, std::vector<std::uint8_t>(100, 7)).has_value());
    const fs::path folder = store->root() / entry.id();
    // Taken from the disk because the size of the compressed block is not known beforehand.
    const std::uint64_t own = fs::file_size(folder / "emesh_0");

    // Planted by hand: a sub-folder with a file, and a link to a big file.
    fs::create_directory(folder / "sub");
    write_file(folder / "sub" / "f", std::vector<std::uint8_t>(1000, 1));
    write_file(dir.path() / "big", std::vector<std::uint8_t>(50000, 1));
    // Following this link would add 50000 to the sum, so the exact total below shows that links
    // are skipped and that folders add nothing of their own.
    fs::create_symlink(dir.path() / "big", folder / "link");

    ASSERT_TRUE(entry.update_size_on_disk().has_value());
    EXPECT_EQ(entry.size_bytes(), own + 1000);
}

// ---------------------------------------------------------------------------
// [Links and foreign files]

TEST_F(SnapshotStoreTest, PrivateFolderIsOwnerOnlyAndRemovedWithTheStore) {
    // Copied because the path is still needed after `store` has been reset.
    const fs::path root = store->root();
    {
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        HistoryEntry entry("Step", store);
        StoredSet set;
        ASSERT_TRUE(store_bytes(entry, set, 0, 1, {1}).has_value());
        ASSERT_EQ(::stat((root / entry.id() / "emesh_0").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((root / entry.id()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The entry outlives the last outside reference to the store; the
        // store's removal of everything must not trip over it.
        store->remove_all();
        EXPECT_FALSE(fs::exists(root));
    }
    // By now the entry has been destroyed with its files already gone, and the store goes after
    // it. Neither may fail on the missing folder or bring it back.
    store.reset();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(SnapshotStoreTest, LinkAtTheFileNameIsNotFollowed) {
    const fs::path victim = dir.path() / "victim";
    write_file(victim, {1, 2, 3, 4, 5});

    HistoryEntry entry("Step", store);
    // The folder must exist before a link can be planted under the very name the store is about to
    // write.
    ASSERT_TRUE(create_history_entry_directory(entry).has_value());
    const fs::path at = store->root() / entry.id() / "emesh_0";
    fs::create_symlink(victim, at);

    StoredSet set;
    auto stored = store_bytes(entry, set, 0, 1, {9, 9});
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind, DocumentErrorKind::FileWriteFailed);
    // A failed store is not remembered, so the item does not count as stored.
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(read_file(victim), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // Nothing of the link is read back as a snapshot either.
    EXPECT_FALSE(read_snapshot_file(entry, "emesh_0").has_value());
}

TEST_F(SnapshotStoreTest, LinkAtTheFolderNameIsNotFollowed) {
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);

    HistoryEntry entry("Step", store);
    // Planted before the first store, so the link is already in place when the entry tries to make
    // its folder. That is reported as a permission error, unlike the link at a file name, which is
    // a write failure.
    fs::create_symlink(outside, store->root() / entry.id());
    StoredSet set;
    auto stored = store_bytes(entry, set, 0, 1, {1});
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind, DocumentErrorKind::FileSystemPermissionDenied);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(SnapshotStoreTest, LinkAtTheSharedFolderIsNotFollowed) {
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);
    // Planted before anything is shared. The entry's own folder is made normally below, so the
    // failure can only come from the shared folder.
    fs::create_symlink(outside, store->root() / "shared");
    HistoryEntry entry("Step", store);
    ASSERT_TRUE(create_history_entry_directory(entry).has_value());
    const std::vector<std::uint8_t> data(64, 1);
    // The callback claims success without writing, so it cannot be the cause of the failure.
    auto shared = store->share(entry.id(), shared_key_of(1, data), [&](int) { return true; });
    EXPECT_FALSE(shared.has_value());
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(SnapshotStoreTest, ProcessStoreIsEmptiedAtExit) {
    store.reset();  // the folder is the process store's alone
    // The child runs this test alone in a fresh process: a test program
    // that runs many tests in one process (the sanitized shards) may have
    // made its process store before, which a forked child would inherit.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child starts the test program again and runs only this test, instead of
    // going on from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit codes tell the failures apart: 2 means the store failed, 3 that nothing appeared
    // under TMPDIR. Without the check for 3, the empty folder at the end would also pass if the
    // store had been made somewhere else.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", dir.path().c_str(), 1);
            // Made before the process store, so destroyed after it: the
            // store's own exit removes the folder.
            static std::optional<HistoryEntry> kept;
            kept.emplace("Kept until exit");
            StoredSet set;
            if (!store_bytes(*kept, set, 0, 1, {1, 2, 3}).has_value()) std::exit(2);
            if (fs::is_empty(dir.path())) std::exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The flag applies to the whole test program, so the earlier style is put back for the tests
    // that follow.
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A test's death test forks: its child exits through the process store's
// clean-up, which must not take the parent's snapshots with it.
TEST_F(SnapshotStoreTest, AForkedChildThatExitsLeavesTheProcessStoreToItsParent) {
    const std::shared_ptr<SnapshotStore> process = SnapshotStore::process_store();
    ASSERT_TRUE(process);
    // The folder name carries a stamp of the process that made it.
    EXPECT_TRUE(process->root().filename().string().starts_with(
        base::private_folder_stem("tavrilo-history", base::this_process_stamp())))
        << process->root();
    HistoryEntry entry("Kept by the parent", process);
    StoredSet set;
    ASSERT_TRUE(store_bytes(entry, set, 0, 1, {1, 2, 3}).has_value());
    // The child does nothing but exit, which is enough to run its exit-time clean-up on the
    // process store it has inherited. The parent's folder and file are checked afterwards.
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(process->root()));
    EXPECT_TRUE(process->has_file(entry.id(), item_file_name("emesh_", 0)));
}

TEST_F(SnapshotStoreTest, ReplacedFolderIsNeitherWrittenNorEmptied) {
    const fs::path outside = dir.path() / "outside";
    fs::create_directory(outside);
    // These carry the same names as the entry's own snapshots, so a write, read or removal that
    // went through the link would hit them and show.
    write_file(outside / "emesh_0", {4, 4});
    write_file(outside / "emesh_1", {5, 5});

    std::string id;
    {
        HistoryEntry entry("Step", store);
        id = entry.id();
        StoredSet set;
        // The count is 2 although only position 0 is stored, which keeps position 1 valid for the
        // attempt after the swap.
        ASSERT_TRUE(store_bytes(entry, set, 0, 2, {1}).has_value());
        // Swap the entry folder for a link to a folder outside.
        fs::remove_all(store->root() / id);
        fs::create_symlink(outside, store->root() / id);
        // Position 1 is not in the set yet, so this has to try a real write. Position 0 would
        // return success without touching the disk.
        EXPECT_FALSE(store_bytes(entry, set, 1, 2, {2}).has_value());
        EXPECT_FALSE(read_snapshot_file(entry, "emesh_0").has_value());
    }
    // The entry's removal did not reach through the link.
    EXPECT_EQ(read_file(outside / "emesh_0"), (std::vector<std::uint8_t>{4, 4}));
    EXPECT_EQ(read_file(outside / "emesh_1"), (std::vector<std::uint8_t>{5, 5}));
    // The link itself is left in place as well, since it is not a folder the store made.
    EXPECT_TRUE(fs::is_symlink(store->root() / id));
}

TEST_F(SnapshotStoreTest, RemovalLeavesForeignFilesAlone) {
    fs::path folder;
    {
        HistoryEntry entry("Step", store);
        StoredSet set;
        ASSERT_TRUE(store_bytes(entry, set, 0, 1, {1}).has_value());
        folder = store->root() / entry.id();
        // Written past the store, which therefore has no record of it. When the entry goes, its
        // own file is removed, and the folder stays because this one is still inside.
        write_file(folder / "foreign", {7});
    }
    EXPECT_FALSE(fs::exists(folder / "emesh_0"));
    EXPECT_EQ(read_file(folder / "foreign"), (std::vector<std::uint8_t>{7}));
}

TEST_F(SnapshotStoreTest, RewritingAFileReplacesOnlyTheStoresOwnFile) {
    HistoryEntry entry("Step", store);
    ASSERT_TRUE(create_history_entry_directory(entry).has_value());
    ASSERT_TRUE(write_snapshot(entry, "scene.bin", SnapshotForm::Plain, bin_encoder({1})).has_value());
    // The store wrote this name itself, so it may replace the file.
    ASSERT_TRUE(write_snapshot(entry, "scene.bin", SnapshotForm::Plain, bin_encoder({2, 2})).has_value());
    // Plain files hold the encoded value uncompressed: marker, length 2 and the two bytes, with
    // nothing left of the first version.
    EXPECT_EQ(*read_snapshot_file(entry, "scene.bin"), (std::vector<std::uint8_t>{0xc4, 2, 2, 2}));

    // A file put there by someone else is in the way.
    write_file(store->root() / entry.id() / "model", {0});
    // The name is taken by a file the store did not create, so the call fails instead of
    // overwriting it.
    EXPECT_FALSE(store->create_file(entry.id(), "model").has_value());
}

TEST_F(SnapshotStoreTest, SharedDataIsWrittenOnceAndRemovedWithItsLastReference) {
    const std::vector<std::uint8_t> data(4096, 3);
    const SharedKey key = shared_key_of(1, data);
    EXPECT_NE(key, shared_key_of(2, data));  // the kind tag is part of the key
    int writes = 0;
    // Counts its calls, to show whether the store asked for the data again, and reports a short
    // write as a failure.
    auto write = [&](int fd) {
        ++writes;
        return ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    };
    {
        HistoryEntry a("A", store);
        ASSERT_TRUE(create_history_entry_directory(a).has_value());
        ASSERT_TRUE(store->share(a.id(), key, write).has_value());
        {
            HistoryEntry b("B", store);
            ASSERT_TRUE(create_history_entry_directory(b).has_value());
            // The key is already there, so `b` only adds a reference and the callback does not run
            // a second time.
            ASSERT_TRUE(store->share(b.id(), key, write).has_value());
            EXPECT_EQ(writes, 1);
        }
        // `b` is gone, but `a` still holds a reference, so the data must stay readable.
        EXPECT_EQ(store->shared_count(), 1u);
        EXPECT_EQ(*store->read_shared(key), data);
    }
    EXPECT_EQ(store->shared_count(), 0u);
    EXPECT_FALSE(store->read_shared(key).has_value());
    // The shared folder itself remains; only the data in it goes with the last reference.
    EXPECT_TRUE(fs::is_empty(store->root() / "shared"));
}

// ---------------------------------------------------------------------------
// [File forms]

std::vector<std::uint8_t> sample_msgpack(std::size_t n) {
    std::vector<std::uint8_t> out;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run and platform.
        x = x * 1103515245u + 12345u;
        // Each seventh byte is pseudo-random and the others cycle through 0 to 15: index 17 gives
        // 1, index 14 a random byte. The result compresses, but not down to almost nothing.
        out.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? x >> 24 : i & 0x0f));
    }
    return out;
}

TEST(SnapshotFileTest, FrameHeaderIsFixedAndRoundTrips) {
    // The header allows blocks of up to 64 KiB, so 0 and 10 fit in one block, while 70000 needs
    // two and 300000 needs five.
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{70000}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        TempFolder dir;
        auto store = make_store(dir);
        HistoryEntry entry("Step", store);
        ASSERT_TRUE(create_history_entry_directory(entry).has_value());
        const auto payload = sample_msgpack(size);
        ASSERT_TRUE(write_snapshot(entry, "model", SnapshotForm::Frame, bin_encoder(payload)).has_value());
        const auto file = read_file(store->root() / entry.id() / "model");
        // 11 bytes are the least a frame can have here: the 7-byte header and the 4-byte end mark.
        ASSERT_GE(file.size(), 11u);
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 6),
                  (std::vector<std::uint8_t>{0x04, 0x22, 0x4d, 0x18, 0x60, 0x40}));
        const std::uint8_t descriptor[2] = {0x60, 0x40};
        // The header's checksum is the second byte of the XXH32 of the two descriptor bytes, with
        // seed 0. Both are fixed, so it is the same for each size.
        EXPECT_EQ(file[6], static_cast<std::uint8_t>(XXH32(descriptor, 2, 0) >> 8));
        // The zero end mark is the last thing in the file, so no content checksum follows it.
        EXPECT_EQ(std::vector<std::uint8_t>(file.end() - 4, file.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
        auto back = read_frame_snapshot(entry, "model");
        ASSERT_TRUE(back.has_value());
        // Reading a frame gives back the encoded value, not the bare payload, so the expected
        // bytes must include the bin header.
        codec::VectorSink expected;
        codec::Writer w(expected);
        ASSERT_TRUE(w.bin(payload).has_value());
        ASSERT_TRUE(w.finish().has_value());
        EXPECT_EQ(*back, expected.bytes());
    }
}

TEST(SnapshotFileTest, BlockRoundTripsAndKeepsItsLengthPrefix) {
    const auto payload = sample_msgpack(5000);
    auto file = codec::encode_lz4_sized_block(payload);
    ASSERT_TRUE(file.has_value());
    // The prefix is the uncompressed length, low byte first: 5000 is 0x1388, stored as 88 13 00
    // 00.
    EXPECT_EQ((*file)[0] | (*file)[1] << 8 | (*file)[2] << 16 | (*file)[3] << 24, 5000);
    auto back = codec::decode_lz4_sized_block(*file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, payload);
}

// `damage` is a plain function pointer, so the lambdas in the table cannot capture anything. It
// takes the file by value, which leaves the good block intact for the next row.
struct DamagedBlockCase {
    const char* name;
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t>);
    codec::Lz4ReadError expected;
};

TEST(SnapshotFileTest, DamagedBlocksAreRefused) {
    const auto payload = sample_msgpack(5000);
    const auto good = *codec::encode_lz4_sized_block(payload);
    const DamagedBlockCase cases[] = {
        {"empty", [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }, codec::Lz4ReadError::TooShort},
        {"three bytes", [](std::vector<std::uint8_t> f) { return std::vector<std::uint8_t>(f.begin(), f.begin() + 3); },
         codec::Lz4ReadError::TooShort},
        {"length 4 GiB - 1",
         [](std::vector<std::uint8_t> f) {
             f[0] = f[1] = f[2] = f[3] = 0xff;
             return f;
         },
         codec::Lz4ReadError::BadLength},
        {"length beyond what the block can expand to",
         [](std::vector<std::uint8_t> f) {
             // 40 bytes leave 36 for the block after the prefix. LZ4 expands by about 255 to 1 at
             // most, so 36 bytes can give some 9 KB, and the claimed length can be refused without
             // allocating it.
             f.resize(40);
             f[0] = 0;
             f[1] = 0;
             f[2] = 0;
             f[3] = 0x10;  // 256 MiB from 36 bytes
             return f;
         },
         codec::Lz4ReadError::BadLength},
        {"block cut short",
         [](std::vector<std::uint8_t> f) {
             // The prefix still says 5000, which is plausible for half the block, so the damage is
             // found only while decoding.
             f.resize(f.size() / 2);
             return f;
         },
         codec::Lz4ReadError::Corrupt},
        {"length above the content",
         [](std::vector<std::uint8_t> f) {
             // The second byte goes from 0x13 to 0x14, so the prefix claims 5256. The block itself
             // is sound and yields 5000 bytes, hence a wrong length and not a corrupt block.
             f[1] = static_cast<std::uint8_t>(f[1] + 1);  // 256 more than the block holds
             return f;
         },
         codec::Lz4ReadError::BadLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = codec::decode_lz4_sized_block(c.damage(good));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(SnapshotFileTest, BitFlipsInABlockNeverCrashAndNeverReturnTheOriginal) {
    const auto payload = sample_msgpack(3000);
    const auto good = *codec::encode_lz4_sized_block(payload);
    // Starts behind the 4-byte length prefix, which the damage table covers, and samples one byte
    // in seven.
    for (std::size_t i = 4; i < good.size(); i += 7) {
        auto bad = good;
        bad[i] ^= 0x20;
        auto result = codec::decode_lz4_sized_block(bad);
        // Success is allowed because the block form has no checksum: a flipped literal still
        // decodes, only to other bytes. Requiring an error here would make the test fail on valid
        // behaviour.
        if (result) {
            EXPECT_NE(*result, payload) << "flip at " << i;
        }
    }
}

TEST(SnapshotFileTest, EveryTruncationOfAFrameFails) {
    TempFolder dir;
    auto store = make_store(dir);
    HistoryEntry entry("Step", store);
    ASSERT_TRUE(create_history_entry_directory(entry).has_value());
    ASSERT_TRUE(write_snapshot(entry, "model", SnapshotForm::Frame, bin_encoder(sample_msgpack(70000))).has_value());
    const auto file = read_file(store->root() / entry.id() / "model");
    // Tries each length up to 64, where the header and the first block's start lie, then goes on
    // in steps of 97 to keep the number of decodes down.
    for (std::size_t n = 0; n < file.size(); n += (n < 64 ? 1 : 97)) {
        auto result = codec::decode_lz4_frames(std::span(file).first(n), SnapshotStore::kDefaultReadLimit);
        EXPECT_FALSE(result.has_value()) << "length " << n;
    }
    // And a frame that decompresses beyond the caller's limit is refused.
    auto limited = codec::decode_lz4_frames(file, 1000);
    ASSERT_FALSE(limited.has_value());
    // The same undamaged file is used, and its content of over 70000 bytes is far above the limit
    // of 1000, so the size alone causes the refusal.
    EXPECT_EQ(limited.error(), codec::Lz4ReadError::TooLarge);
}

// A temporary folder that cannot hold the store is named, with the
// system's reason, and a missing one is no permission problem.
TEST(SnapshotStoreErrors, AFolderThatCannotHoldTheStoreIsNamedWithTheReason) {
    TempFolder temp;
    write_file(temp.path() / "plain", {1});
    struct Row {
        const char* name;
        fs::path parent;
        DocumentErrorKind kind;
        std::string reason;
    };
    // Both rows give the same error kind, so only the system's text tells a missing parent from a
    // plain file in its place.
    const Row rows[] = {
        {"missing", temp.path() / "gone", DocumentErrorKind::FileNotFound, "No such file or directory"},
        {"a file in its place", temp.path() / "plain", DocumentErrorKind::FileNotFound, "Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = SnapshotStore::create(row.parent);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, row.kind);
        // The whole message is compared: the action, the parent folder and the system's reason.
        EXPECT_EQ(made.error().detail, "cannot create a private folder in " + row.parent.string() + ": " + row.reason);
    }
}

// The process's store in a TMPDIR that does not exist: every step's
// failure names the folder and why, and standard error says so once. In a
// fresh process (the store is made once per process).
TEST(SnapshotStoreErrors, TheProcessStoreTellsWhyItIsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing = "/nonexistent-tv-tmp";
    // The child exits with 0 only when the step failed with FileNotFound. The pattern also fixes
    // the order on standard error: the general notice first, then the step's own message, with
    // (.|\n)* bridging whatever lines lie between.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", missing.c_str(), 1);
            HistoryEntry entry("Step");
            auto made = create_history_entry_directory(entry);
            std::fprintf(stderr, "step: %s\n", made ? "made" : made.error().detail.c_str());
            std::exit(!made && made.error().kind == DocumentErrorKind::FileNotFound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Undo history cannot be kept: cannot create a private folder in /nonexistent-tv-tmp: No such file or "
        "directory\n(.|\n)*step: cannot create a private folder in /nonexistent-tv-tmp: No such file or directory");
}

}  // namespace
}  // namespace tv::document
