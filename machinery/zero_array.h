// Fixed-capacity arrays that start out filled with zeros without touching
// their memory: the pages are mapped fresh from the system and cost nothing
// until written, so a small table does not make a large process. (Memory
// from the heap may have been used before and would have to be cleared,
// which makes it resident.)
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace qv {

// Fresh zero pages for `bytes` bytes, starting on a large-page boundary
// when there are enough of them for a large page (see large_pages.h);
// nullptr when the system has no room.
void* map_zero_pages(std::size_t bytes);
void unmap_zero_pages(void* p, std::size_t bytes);

template <typename T>
class ZeroArray {
public:
    explicit ZeroArray(std::size_t n)
        : data_(static_cast<T*>(map_zero_pages(n * sizeof(T))), Free{n * sizeof(T)}), size_(n) {
        if (data_ == nullptr) throw std::bad_alloc();
    }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::span<T> span() { return {data(), size_}; }
    std::span<const T> span() const { return {data(), size_}; }

    // Index from 1.
    T& operator()(std::size_t i) { return data_.get()[i - 1]; }
    const T& operator()(std::size_t i) const { return data_.get()[i - 1]; }

private:
    struct Free {
        std::size_t bytes;
        void operator()(T* p) const { unmap_zero_pages(p, bytes); }
    };
    std::unique_ptr<T, Free> data_;
    std::size_t size_;
};

// Column-major (point, spectrum) array indexed from 1, point index fastest.
template <typename T>
class ZeroMatrix {
public:
    ZeroMatrix(std::size_t rows, std::size_t cols) : data_(rows * cols), rows_(rows), cols_(cols) {}

    T& operator()(std::size_t i, std::size_t j) { return data_.data()[(j - 1) * rows_ + (i - 1)]; }
    const T& operator()(std::size_t i, std::size_t j) const { return data_.data()[(j - 1) * rows_ + (i - 1)]; }

    // Column j (1-based), all rows.
    std::span<T> column(std::size_t j) { return {data_.data() + (j - 1) * rows_, rows_}; }
    std::span<const T> column(std::size_t j) const { return {data_.data() + (j - 1) * rows_, rows_}; }

    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }
    std::size_t rows() const { return rows_; }  // the leading dimension
    std::size_t cols() const { return cols_; }

private:
    ZeroArray<T> data_;
    std::size_t rows_;
    std::size_t cols_;
};

}  // namespace qv
