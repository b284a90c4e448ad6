#pragma once

// A value owned by one thread and lent out at run time: many readers at a
// time or one writer. A borrow that would break that rule is refused
// (nothing), so a caller nested inside a writer can tell that the value is
// being changed and skip its work. Not thread-safe.

#include <optional>
#include <utility>

#include "base/assert.h"

namespace tv::base {

template <class T>
class BorrowCell {
public:
    class Ref {
    public:
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        Ref(Ref&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
        ~Ref() {
            if (cell_ != nullptr) --cell_->state_;
        }
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

    private:
        friend class BorrowCell;
        explicit Ref(const BorrowCell* cell) : cell_(cell) { ++cell_->state_; }
        const BorrowCell* cell_;
    };

    class RefMut {
    public:
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        RefMut(RefMut&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
        ~RefMut() {
            if (cell_ != nullptr) cell_->state_ = 0;
        }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        friend class BorrowCell;
        explicit RefMut(BorrowCell* cell) : cell_(cell) { cell_->state_ = kWriting; }
        BorrowCell* cell_;
    };

    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;
    ~BorrowCell() { TV_ASSERT(state_ == 0); }

    // A shared borrow; nothing while a writer holds the value.
    std::optional<Ref> try_borrow() const {
        if (state_ == kWriting) return std::nullopt;
        return Ref(this);
    }

    // The only borrow; nothing while anyone else holds the value.
    std::optional<RefMut> try_borrow_mut() {
        if (state_ != 0) return std::nullopt;
        return RefMut(this);
    }

    bool is_borrowed_mut() const { return state_ == kWriting; }

private:
    static constexpr int kWriting = -1;
    mutable int state_ = 0;  // readers held, or kWriting
    T value_{};
};

}  // namespace tv::base
