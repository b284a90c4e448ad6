// Coverage feedback for libFuzzer from gcc's instrumentation.
//
// gcc offers -fsanitize-coverage=trace-pc (a call per basic block) but not
// the inline 8-bit counters that LLVM's libFuzzer reads, and libFuzzer 14
// refuses the trace-pc callback. The link wraps that callback
// (-Wl,--wrap=__sanitizer_cov_trace_pc) into a table of 8-bit counters
// indexed by a hash of the caller's address, registered with libFuzzer as an
// inline-counter module. Hash collisions merge a few edges; the feedback is
// still real block coverage.
//
// gcc's trace-cmp also reports floating-point comparisons, which libFuzzer
// has no callbacks for; they carry no useful feedback for a byte-format
// reader and are ignored.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 16;
alignas(64) std::uint8_t g_counters[kCounters];

struct Registration {
    Registration() { __sanitizer_cov_8bit_counters_init(g_counters, g_counters + kCounters); }
} g_registration;

}  // namespace

extern "C" {

void __wrap___sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uintptr_t index = (pc ^ (pc >> 16) ^ (pc >> 32)) & (kCounters - 1);
    ++g_counters[index];
}

void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
