#include "base/fresh_pages.h"

#include <algorithm>
#include <cstdint>

#include <tbb/parallel_for.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tv::base {
namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
// Pages per task; smaller ranges are faulted in on the calling thread.
constexpr std::uintptr_t kPiece = std::uintptr_t{1} << 21;

}  // namespace

void fault_in_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (at + bytes) & ~(kPage - 1);
    if (end <= begin) return;
    // Large fresh storage is asked for in 2 MiB pages where the kernel
    // grants them: one fault (and one page to free later) per 512.
    const std::uintptr_t huge_begin = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t huge_end = end & ~(kHugePage - 1);
#if defined(MADV_HUGEPAGE)
    if (huge_end > huge_begin) madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#endif
    // A failure (an older kernel) only leaves the faults to the first writes.
    tbb::parallel_for(std::uintptr_t{0}, (end - begin + kPiece - 1) / kPiece, [&](std::uintptr_t k) {
        const std::uintptr_t from = begin + k * kPiece;
        madvise(reinterpret_cast<void*>(from), std::min(end, from + kPiece) - from, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace tv::base
