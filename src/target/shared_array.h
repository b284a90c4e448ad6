#pragma once

// An immutable array with shared ownership, for the large target arrays
// that copies of a geometry (undo snapshots, bake inputs) share instead of
// duplicating. Copying a SharedArray shares the elements; the only way to
// change them is make_mutable(), which first takes a private copy when
// anyone else still holds the elements, so no holder ever sees a change it
// did not make.
//
// Thread safety: holders on different threads may read and copy freely.
// make_mutable() must not race with copies of the same SharedArray object
// (each holder calls it on its own object).

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace tv::target {

template <class T>
class SharedArray {
public:
    SharedArray() : data_(std::make_shared<std::vector<T>>()) {}
    explicit SharedArray(std::vector<T> values) : data_(std::make_shared<std::vector<T>>(std::move(values))) {}
    // A move shares too, so that the moved-from array stays valid (and
    // empty-looking arrays never hold a null pointer).
    SharedArray(const SharedArray&) = default;
    SharedArray(SharedArray&& other) noexcept : data_(other.data_) {}
    SharedArray& operator=(const SharedArray&) = default;
    SharedArray& operator=(SharedArray&& other) noexcept {
        data_ = other.data_;
        return *this;
    }
    ~SharedArray() = default;

    std::size_t size() const { return data_->size(); }
    bool empty() const { return data_->empty(); }
    const T& operator[](std::size_t i) const { return (*data_)[i]; }
    std::span<const T> span() const { return *data_; }
    const std::vector<T>& vector() const { return *data_; }
    auto begin() const { return data_->cbegin(); }
    auto end() const { return data_->cend(); }

    // The elements as a shared pointer, for holders that keep them alive
    // (a BVH built over them).
    std::shared_ptr<const std::vector<T>> shared() const { return data_; }

    // True when both hold the very same elements (not merely equal ones).
    bool shares_with(const SharedArray& other) const { return data_ == other.data_; }

    // The elements for writing; copies them first when they are shared.
    std::vector<T>& make_mutable() {
        if (data_.use_count() > 1) data_ = std::make_shared<std::vector<T>>(*data_);
        return *data_;
    }

    friend bool operator==(const SharedArray& a, const SharedArray& b) {
        return a.data_ == b.data_ || *a.data_ == *b.data_;
    }

private:
    // Never null. Held as non-const so that make_mutable can write once it
    // is the only owner; everything else hands out const access.
    std::shared_ptr<std::vector<T>> data_;
};

}  // namespace tv::target
