#include "base/borrow_cell.h"

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(BorrowCell, ManyReadersOrOneWriter) {
    BorrowCell<int> cell(3);
    {
        auto reader = cell.try_borrow();
        auto second_reader = cell.try_borrow();
        ASSERT_TRUE(reader && second_reader);
        EXPECT_EQ(**reader, 3);
        EXPECT_FALSE(cell.try_borrow_mut().has_value());
    }
    {
        auto writer = cell.try_borrow_mut();
        ASSERT_TRUE(writer.has_value());
        **writer = 4;
        EXPECT_TRUE(cell.is_borrowed_mut());
        EXPECT_FALSE(cell.try_borrow().has_value());
        EXPECT_FALSE(cell.try_borrow_mut().has_value());
    }
    EXPECT_FALSE(cell.is_borrowed_mut());
    EXPECT_EQ(**cell.try_borrow(), 4);
}

TEST(BorrowCell, MovedBorrowReleasesOnce) {
    BorrowCell<int> cell(0);
    {
        auto writer = cell.try_borrow_mut();
        auto moved = std::move(*writer);
        writer.reset();
        EXPECT_TRUE(cell.is_borrowed_mut());
    }
    EXPECT_TRUE(cell.try_borrow_mut().has_value());
}

}  // namespace
}  // namespace tv::base
