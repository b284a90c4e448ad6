#include "base/duration_text.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace tv::base {
namespace {

// `integer`.`fraction / (divisor * 10)` with `unit`; divisor is the place
// value of the first fraction digit.
std::string decimal(std::uint64_t integer, std::uint64_t fraction, std::uint64_t divisor, const char* unit,
                    std::optional<int> precision) {
    char digits[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
    const int limit = precision ? std::clamp(*precision, 0, 9) : 9;
    int count = 0;
    while (fraction > 0 && count < limit && divisor > 0) {
        digits[count++] = static_cast<char>('0' + fraction / divisor);
        fraction %= divisor;
        divisor /= 10;
    }
    // What is left decides the rounding of the last printed digit.
    if (fraction > 0 && divisor > 0 && fraction >= divisor * 5) {
        int i = count;
        bool carry = true;
        while (carry && i > 0) {
            --i;
            if (digits[i] < '9') {
                ++digits[i];
                carry = false;
            } else {
                digits[i] = '0';
            }
        }
        if (carry) ++integer;
    }
    const int shown = precision ? limit : count;
    std::string out = fmt::format("{}", integer);
    if (shown > 0) {
        out += '.';
        out.append(digits, static_cast<std::size_t>(shown));
    }
    out += unit;
    return out;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds duration, std::optional<int> precision) {
    const std::uint64_t total = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
    const std::uint64_t seconds = total / 1'000'000'000;
    const std::uint64_t nanos = total % 1'000'000'000;
    if (seconds > 0) return decimal(seconds, nanos, 100'000'000, "s", precision);
    if (nanos >= 1'000'000) return decimal(nanos / 1'000'000, nanos % 1'000'000, 100'000, "ms", precision);
    if (nanos >= 1'000) return decimal(nanos / 1'000, nanos % 1'000, 100, "\xC2\xB5s", precision);
    return decimal(nanos, 0, 1, "ns", precision);
}

}  // namespace tv::base
