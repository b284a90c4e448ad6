#include "base/fresh_pages.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(FreshPages, FaultingInKeepsTheContents) {
    // Several pieces of pages, and a range that starts and ends inside pages.
    std::vector<std::uint32_t> values(3'000'000);
    std::iota(values.begin(), values.end(), 7u);
    fault_in_pages(values.data() + 5, (values.size() - 11) * sizeof(std::uint32_t));
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i + 7) << i;
}

TEST(FreshPages, ResizingKeepsTheElementsAndClearsTheNewOnes) {
    struct Row {
        std::size_t from;
        std::size_t to;
    };
    // Growing from empty, past the capacity, within it, and shrinking.
    for (const Row row : {Row{0, 1'500'000}, Row{1000, 2'000'000}, Row{1000, 1001}, Row{2'000'000, 10}}) {
        SCOPED_TRACE(row.to);
        std::vector<std::uint64_t> values(row.from);
        std::iota(values.begin(), values.end(), 1u);
        resize_faulted_in(values, row.to);
        ASSERT_EQ(values.size(), row.to);
        for (std::size_t i = 0; i < row.to; ++i) ASSERT_EQ(values[i], i < row.from ? i + 1 : 0) << i;
    }
}

}  // namespace
}  // namespace tv::base
