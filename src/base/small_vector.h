#pragma once

// A growable array that keeps its first N elements inline and moves to the
// heap only beyond them. Valence- and face-sized scratch (the corners of a
// face, the faces around a vertex) fits inline almost always, so the mesh hot
// paths that use it do not allocate. Elements must be trivially copyable.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>

#include "base/assert.h"

namespace tv::base {

template <class T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds plain data only");
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() = default;
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    explicit SmallVector(std::span<const T> values) { assign(values.data(), values.size()); }
    SmallVector(const SmallVector& other) { assign(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            size_ = 0;
            assign(other.data(), other.size());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            heap_.reset();
            capacity_ = N;
            take(other);
        }
        return *this;
    }
    ~SmallVector() = default;

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // True while the elements live in the inline buffer.
    bool is_inline() const { return heap_ == nullptr; }

    T* data() { return heap_ ? heap_.get() : inline_; }
    const T* data() const { return heap_ ? heap_.get() : inline_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    T& operator[](std::size_t i) {
        TV_ASSERT(i < size_);
        return data()[i];
    }
    const T& operator[](std::size_t i) const {
        TV_ASSERT(i < size_);
        return data()[i];
    }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }

    operator std::span<const T>() const { return {data(), size_}; }
    std::span<const T> span() const { return {data(), size_}; }

    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        auto grown = std::make_unique_for_overwrite<T[]>(n);
        if (size_ > 0) std::memcpy(grown.get(), data(), size_ * sizeof(T));
        heap_ = std::move(grown);
        capacity_ = n;
    }

    void push_back(const T& value) {
        if (size_ == capacity_) {
            // `value` may live inside this vector; copy it before growing.
            const T copy = value;
            reserve(capacity_ * 2);
            data()[size_++] = copy;
            return;
        }
        data()[size_++] = value;
    }

    void pop_back() {
        TV_ASSERT(size_ > 0);
        --size_;
    }

    // New elements are value-initialised (zero for plain data).
    void resize(std::size_t n) {
        reserve(n);
        for (std::size_t i = size_; i < n; ++i) data()[i] = T{};
        size_ = n;
    }

    // Keeps the capacity.
    void clear() { size_ = 0; }

    // Removes element i, keeping the order of the rest.
    void erase_at(std::size_t i) {
        TV_ASSERT(i < size_);
        T* d = data();
        std::memmove(d + i, d + i + 1, (size_ - i - 1) * sizeof(T));
        --size_;
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assign(const T* values, std::size_t n) {
        reserve(n);
        if (n > 0) std::memcpy(data(), values, n * sizeof(T));
        size_ = n;
    }

    void take(SmallVector& other) {
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            capacity_ = other.capacity_;
            size_ = other.size_;
        } else {
            assign(other.inline_, other.size_);
        }
        other.size_ = 0;
        other.capacity_ = N;
    }

    std::unique_ptr<T[]> heap_;  // null while inline
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
    T inline_[N];
};

}  // namespace tv::base
