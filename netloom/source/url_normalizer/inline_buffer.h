// A working buffer of plain elements for the URL parser: the first N elements live inside the
// object, so that an ordinary URL needs no heap; beyond that the elements move to a block from
// malloc, which grows by the framework vector's rule (to the larger of twice the size and the
// size needed). Growth past the largest element count throws std::length_error with the
// operation's text, a null block std::bad_alloc; the buffer is then unchanged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace UrlNorm {

template <class T, std::uint32_t N>
class InlineBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
    static_assert(N > 0);

public:
    using value_type = T;

    // The most elements whose block size fits in 32 bits.
    static constexpr std::uint32_t kMaxSize = 0xFFFFFFFFu / sizeof(T);
    static constexpr std::uint32_t kInlineCapacity = N;

    InlineBuffer() = default;
    // The data pointer may point into the object itself.
    InlineBuffer(const InlineBuffer&) = delete;
    InlineBuffer& operator=(const InlineBuffer&) = delete;
    ~InlineBuffer()
    {
        if (data_ != inline_)
            std::free(data_);
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    std::uint32_t size() const noexcept { return size_; }
    std::uint32_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    bool on_heap() const noexcept { return data_ != inline_; }

    T& operator[](std::uint32_t i) noexcept { return data_[i]; }
    const T& operator[](std::uint32_t i) const noexcept { return data_[i]; }
    T& back() noexcept { return data_[size_ - 1]; }

    // The block stays.
    void clear() noexcept { size_ = 0; }
    void pop_back() noexcept { --size_; }

    void push_back(T value)
    {
        if (size_ == capacity_)
            Grow(1, "vector::append");
        data_[size_++] = value;
    }

    // Appends [first, last), which must not lie inside this buffer.
    void append(const T* first, const T* last)
    {
        const auto n = static_cast<std::uint64_t>(last - first);
        if (n == 0)
            return;
        if (n > kMaxSize - size_)
            throw std::length_error("vector::append");
        if (n > capacity_ - size_)
            Grow(static_cast<std::uint32_t>(n), "vector::append");
        std::memcpy(data_ + size_, first, n * sizeof(T));
        size_ += static_cast<std::uint32_t>(n);
    }

    // Cuts, or appends value-initialised elements.
    void resize(std::uint32_t n)
    {
        if (n > size_) {
            if (n > capacity_)
                Grow(n - size_, "vector::reserve");
            std::fill(data_ + size_, data_ + n, T());
        }
        size_ = n;
    }

private:
    // Room for `more` elements beyond the size.
    void Grow(std::uint32_t more, const char* what)
    {
        if (more > kMaxSize - size_)
            throw std::length_error(what);
        const std::uint64_t wanted =
            std::max<std::uint64_t>(std::uint64_t{size_} * 2, std::uint64_t{size_} + more);
        const auto capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, kMaxSize));
        auto* block = static_cast<T*>(std::malloc(std::size_t{capacity} * sizeof(T)));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, data_, std::size_t{size_} * sizeof(T));
        if (data_ != inline_)
            std::free(data_);
        data_ = block;
        capacity_ = capacity;
    }

    T inline_[N];
    T* data_ = inline_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

// The byte buffers of the 8-bit URL parser: an ordinary URL fits inline.
using UrlByteBuffer = InlineBuffer<char, 256>;

}  // namespace UrlNorm
