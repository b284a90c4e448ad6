// The decode's memory budget and the up-front reservation cap: what a
// hostile input can make the decoder allocate.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>
#include <cstdlib>
#include <new>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zstd.h>

#include "codec/record.h"
#include "codec/value_tree.h"
#include "codec/zstd_source.h"
#include "test_support.h"

// The largest single allocation since the last reset, and the most bytes
// alive at once through operator new since the last reset, across the
// binary.
namespace {
std::atomic<std::size_t> g_largest_allocation{0};
std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_peak_live_bytes{0};

void raise_to(std::atomic<std::size_t>& most, std::size_t value) {
    std::size_t seen = most.load(std::memory_order_relaxed);
    while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    g_live_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

namespace {
void* counted_allocation(std::size_t size) noexcept {
    raise_to(g_largest_allocation, size);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr)
        raise_to(g_peak_live_bytes,
                 g_live_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p));
    return p;
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_allocation(size)) return p;
    throw std::bad_alloc();
}
// The non-throwing form too (the zstd source allocates with it): left to the
// runtime, its blocks would come back through the free below from another
// allocator.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
// Out of line: inlined after a new-expression, the free would look to gcc
// like the release of a pointer from a mismatched allocation function.
[[gnu::noinline]] void operator delete(void* p) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { release(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }

namespace tv::codec::test_support {
namespace {

// A large element that a bin byte can stand for: 0 is accepted, anything
// else refused.
struct Page {
    std::array<std::uint8_t, 4096> bytes{};
};
struct PageValue {
    using Value = Page;
    static Result<Page> read(Reader& r) { return std::unexpected(r.reject(0xc0, "a page")); }
    static Result<Page> from_byte(std::uint8_t b) {
        if (b != 0) return std::unexpected(invalid_type(Found::of_unsigned(b), "a page"));
        return Page{};
    }
    static WriteStatus write(Writer&, const Page&) { return {}; }
};

TEST(ReserveCap, BinStandingForAListReservesAtMostOneMebibyte) {
    // 64 Ki bytes of bin for 4 KiB elements would be 256 MiB reserved; the
    // second byte ends the decode.
    std::vector<std::uint8_t> input = bytes_of("c6 00 01 00 00 00 01");
    input.resize(input.size() + 0x10000 - 2, 0);
    g_largest_allocation = 0;
    const auto decoded = decode<Seq<PageValue>>(input);
    EXPECT_FALSE(decoded.has_value());
    EXPECT_LE(g_largest_allocation.load(), Reader::kReserveBytes);
}

std::string over_budget_text(std::uint64_t budget) {
    return render_error(DecodeError::data_read(IoError::over_budget(budget)));
}

TEST(MemoryBudget, DecodesFailPastTheBudgetAndPassWithinIt) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        bool tree;  // read as a value tree rather than a list of lists
    };
    // 1000 empty lists: 1000 elements of 24 bytes.
    std::vector<std::uint8_t> lists = bytes_of("dd 00 00 03 e8");
    lists.resize(lists.size() + 1000, 0x90);
    // A bin of 40000 bytes.
    std::vector<std::uint8_t> bin = bytes_of("c5 9c 40");
    bin.resize(bin.size() + 40000, 7);
    const Case cases[] = {
        {"list elements", lists, false},
        {"value tree items", lists, true},
        {"bin payload", bin, true},
    };
    constexpr std::uint64_t kBudget = 16 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(streamed);
            auto read = [&](std::uint64_t budget) {
                TrickleSource trickle(c.input);
                Reader reader = streamed ? Reader(trickle, {.memory_budget = budget})
                                         : Reader(std::span<const std::uint8_t>(c.input), {.memory_budget = budget});
                if (c.tree) {
                    auto v = read_value_tree(reader);
                    return v ? std::string("ok") : render_error(v.error());
                }
                auto v = Seq<Seq<U8>>::read(reader);
                return v ? std::string("ok") : render_error(v.error());
            };
            EXPECT_EQ(read(kBudget), over_budget_text(kBudget));
            EXPECT_EQ(read(100 * kBudget), "ok");
        }
    }
}

// A compressed bin that inflates past the budget: what the decode holds at
// once stays within the budget, whether the bin is longer than the budget
// (refused before its bytes are inflated) or shorter but held twice (in the
// gathering buffer and in the decoded value).
TEST(MemoryBudget, ACompressedBinNeverHoldsMoreThanTheBudget) {
    constexpr std::uint64_t kBudget = 2 << 20;
    struct Case {
        const char* name;
        std::uint32_t length;
    };
    for (const Case& c : {Case{"longer than the budget", 8 << 20}, Case{"three quarters of it", 3 << 19}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> plain = bytes_of("c6");
        for (int shift = 24; shift >= 0; shift -= 8) plain.push_back(static_cast<std::uint8_t>(c.length >> shift));
        plain.resize(plain.size() + c.length, 0);
        std::vector<std::uint8_t> packed(ZSTD_compressBound(plain.size()));
        packed.resize(ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 3));
        plain = {};
        auto stream = ZstdSource::create(std::make_unique<SliceSource>(packed));
        ASSERT_TRUE(stream.has_value());
        const std::size_t live_before = g_live_bytes.load();
        g_peak_live_bytes = live_before;
        Reader reader(**stream, {.memory_budget = kBudget});
        auto decoded = Bytes::read(reader);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(render_error(decoded.error()), over_budget_text(kBudget));
        EXPECT_LE(g_peak_live_bytes.load() - live_before, kBudget);
    }
}

// `plain` as one zstd frame of unknown content size; `window_log` 0 keeps
// the level's window.
std::vector<std::uint8_t> zstd_stream(const std::vector<std::uint8_t>& plain, int window_log = 0) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    if (window_log != 0) ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    std::vector<std::uint8_t> packed(ZSTD_compressBound(plain.size()) + 64);
    ZSTD_inBuffer in{plain.data(), plain.size(), 0};
    ZSTD_outBuffer out{packed.data(), packed.size(), 0};
    // Handed over before the end is announced, the size stays unknown and
    // the window as set.
    while (in.pos < in.size) ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_continue);
    while (ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(cctx);
    packed.resize(out.pos);
    return packed;
}

// What decoding `packed` as C under `budget` holds at most at once beyond
// what was alive before, and how the decode ended.
template <class C>
std::pair<std::size_t, std::string> peak_of_decode(const std::vector<std::uint8_t>& packed, std::uint64_t budget) {
    const std::size_t live_before = g_live_bytes.load();
    g_peak_live_bytes = live_before;
    std::string ended = "ok";
    {
        auto stream = ZstdSource::create(std::make_unique<SliceSource>(packed));
        EXPECT_TRUE(stream.has_value());
        if (!stream) return {0, "no stream"};
        Reader reader(**stream, {.memory_budget = budget});
        auto decoded = C::read(reader);
        if (!decoded) ended = render_error(decoded.error());
    }
    return {g_peak_live_bytes.load() - live_before, ended};
}

// A frame that asks for a 128 MiB window is refused at the budget: the
// decompressor takes its window from the decode's budget like any value.
// The same bytes with the usual window decode.
TEST(MemoryBudget, TheDecompressorsWindowIsTakenFromTheBudget) {
    constexpr std::uint64_t kBudget = 16 << 20;
    const std::vector<std::uint8_t> plain = bytes_of("c4 03 01 02 03");
    const auto [usual_peak, usual] = peak_of_decode<Bytes>(zstd_stream(plain), kBudget);
    EXPECT_EQ(usual, "ok");
    EXPECT_LE(usual_peak, kBudget);
    const auto [peak, ended] = peak_of_decode<Bytes>(zstd_stream(plain, 27), kBudget);
    EXPECT_EQ(ended, over_budget_text(kBudget));
    EXPECT_LE(peak, kBudget);
}

// Bombs that inflate into long lists are refused at the budget with no
// more held at any moment than the budget: the list's storage is counted
// as the heap hands it out (the old block while the list grows, each
// small block with its header and rounding).
TEST(MemoryBudget, ListBombsNeverHoldMoreThanTheBudget) {
    constexpr std::uint64_t kBudget = 16 << 20;
    const auto list_of = [](std::uint32_t count, std::string_view element) {
        std::vector<std::uint8_t> plain = bytes_of("dd");
        for (int shift = 24; shift >= 0; shift -= 8) plain.push_back(static_cast<std::uint8_t>(count >> shift));
        const std::vector<std::uint8_t> one = bytes_of(element);
        for (std::uint32_t i = 0; i < count; ++i) plain.insert(plain.end(), one.begin(), one.end());
        return zstd_stream(plain);
    };
    {
        SCOPED_TRACE("8 Mi integers");
        const auto [peak, ended] = peak_of_decode<Seq<U32>>(list_of(8 << 20, "00"), kBudget);
        EXPECT_EQ(ended, over_budget_text(kBudget));
        EXPECT_LE(peak, kBudget);
    }
    {
        SCOPED_TRACE("4 Mi one-byte bins");
        const auto [peak, ended] = peak_of_decode<Seq<Bytes>>(list_of(4 << 20, "c4 01 07"), kBudget);
        EXPECT_EQ(ended, over_budget_text(kBudget));
        EXPECT_LE(peak, kBudget);
    }
    {
        SCOPED_TRACE("within the budget");
        const auto [peak, ended] = peak_of_decode<Seq<U32>>(list_of(1 << 20, "00"), kBudget);
        EXPECT_EQ(ended, "ok");
        EXPECT_LE(peak, kBudget);
    }
}

// Keys no record knows are skipped, however many there are, but a small
// compressed file may not inflate into more of them than the budget: the
// decode stops there instead of staying busy (2^30 keys would take many
// seconds). The same keys within the budget are skipped as before.
TEST(MemoryBudget, AStreamInflatingPastTheBudgetEndsThere) {
    constexpr std::uint32_t kUnknown = 4 << 20;  // 8 MiB of "7f c0" (index 127, nil)
    std::vector<std::uint8_t> plain = bytes_of("df");
    for (int shift = 24; shift >= 0; shift -= 8) plain.push_back(static_cast<std::uint8_t>((kUnknown + 1) >> shift));
    for (std::uint32_t i = 0; i < kUnknown; ++i) plain.insert(plain.end(), {0x7f, 0xc0});
    const std::vector<std::uint8_t> id = bytes_of("a2 'id' 05");
    plain.insert(plain.end(), id.begin(), id.end());
    const std::vector<std::uint8_t> packed = zstd_stream(plain);
    ASSERT_LT(packed.size(), 64u << 10);

    const auto [small_peak, refused] = peak_of_decode<Record<Region>>(packed, 4 << 20);
    EXPECT_EQ(refused, over_budget_text(4 << 20));
    const auto [peak, read] = peak_of_decode<Record<Region>>(packed, 64 << 20);
    EXPECT_EQ(read, "ok");
}

TEST(MemoryBudget, GrowsWithTheInputAboveAFloor) {
    EXPECT_EQ(memory_budget_for(0), kMemoryBudgetFloor);
    EXPECT_EQ(memory_budget_for(kMemoryBudgetFloor), kMemoryBudgetFloor * kMemoryBudgetPerInputByte);
    EXPECT_EQ(memory_budget_for(~std::uint64_t{0} / 2), kNoMemoryBudget);
}

// A FIFO, a device and a folder are refused at once, without blocking.
TEST(BufferedFileSource, OnlyRegularFilesOpen) {
    char pattern[] = "/tmp/tv-codec-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::filesystem::path& path : {dir / "fifo", std::filesystem::path("/dev/zero"), dir}) {
        SCOPED_TRACE(path.string());
        auto opened = BufferedFileSource::open(path);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(message(opened.error()), "not a regular file");
    }
    const std::vector<std::uint8_t> bytes = bytes_of("01 02 03");
    TempFile file(bytes);
    auto opened = BufferedFileSource::open(file.path());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ((*opened)->size(), 3u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::codec::test_support
