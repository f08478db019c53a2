// The framework vector: elements in one block from the vector's allocator, or from malloc when it
// holds none, so that the block goes back to the allocator that gave it whichever module frees
// the vector. Growth takes a new block (never the allocator's Realloc) sized to the larger of
// twice the size and the size needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "orx/iallocator.h"

namespace orx {

namespace detail {

template <class It, class = void>
struct IsIterator : std::false_type {};

template <class It>
struct IsIterator<It, std::void_t<typename std::iterator_traits<It>::iterator_category>>
    : std::true_type {};

struct VectorLayout;

}  // namespace detail

template <class T>
class vector_t {
    static_assert(alignof(T) <= alignof(std::max_align_t), "blocks carry malloc's alignment");
    static_assert(std::is_nothrow_move_constructible_v<T> || std::is_copy_constructible_v<T>,
                  "elements are moved or copied into a grown block");

    template <class It>
    using EnableIfIterator = std::enable_if_t<detail::IsIterator<It>::value, int>;

public:
    using value_type = T;
    using size_type = std::uint32_t;
    using iterator = T*;
    using const_iterator = const T*;

    // The most elements whose block size fits in 32 bits.
    static constexpr size_type kMaxSize = 0xFFFFFFFFu / sizeof(T);

    // Empty, without a block; `allocator` (referenced) supplies the blocks.
    explicit vector_t(IAllocator* allocator = nullptr) noexcept : allocator_(allocator)
    {
        if (allocator_)
            allocator_->AddRef();
    }

    // Holds the source's allocator and one block of exactly the source's size.
    vector_t(const vector_t& other) : vector_t(other.allocator_)
    {
        if (other.empty())
            return;
        begin_ = end_ = Allocate(other.size());
        end_of_storage_ = begin_ + other.size();
        end_ = std::uninitialized_copy(other.begin_, other.end_, begin_);
    }

    vector_t(vector_t&& other) noexcept { swap(other); }

    // Destroys the elements from the last to the first, frees the block, releases the allocator.
    ~vector_t()
    {
        DestroyRange(begin_, end_);
        Deallocate(begin_);
        if (allocator_)
            allocator_->Release();
    }

    // Copy and swap: this vector ends up with the source's allocator, and its old block goes
    // back to its old allocator.
    vector_t& operator=(const vector_t& other)
    {
        if (this != &other) {
            vector_t copy(other);
            swap(copy);
        }
        return *this;
    }

    vector_t& operator=(vector_t&& other) noexcept
    {
        vector_t taken(std::move(other));
        swap(taken);
        return *this;
    }

    iterator begin() noexcept { return begin_; }
    iterator end() noexcept { return end_; }
    const_iterator begin() const noexcept { return begin_; }
    const_iterator end() const noexcept { return end_; }
    T* data() noexcept { return begin_; }
    const T* data() const noexcept { return begin_; }
    size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
    size_type capacity() const noexcept { return static_cast<size_type>(end_of_storage_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }
    IAllocator* allocator() const noexcept { return allocator_; }

    T& operator[](size_type i) noexcept { return begin_[i]; }
    const T& operator[](size_type i) const noexcept { return begin_[i]; }
    T& front() noexcept { return *begin_; }
    const T& front() const noexcept { return *begin_; }
    T& back() noexcept { return end_[-1]; }
    const T& back() const noexcept { return end_[-1]; }

    T& at(size_type i)
    {
        if (i >= size())
            throw std::out_of_range("orx::vector_t::at()");
        return begin_[i];
    }
    const T& at(size_type i) const { return const_cast<vector_t*>(this)->at(i); }

    // Room for `n` elements in all.
    void reserve(size_type n)
    {
        if (n > kMaxSize)
            throw std::length_error("vector::reserve");
        if (n > capacity())
            Relocate(n, size(), 0, [](T*) {});
    }

    // Appends copies of [first, last), which may lie inside this vector.
    template <class It, EnableIfIterator<It> = 0>
    void append(It first, It last)
    {
        const auto n = CountOf(first, last, "vector::append");
        Append(n, [&](T* at) { std::uninitialized_copy(first, last, at); });
    }

    // Appends `n` copies of `value`, which may be an element of this vector.
    void append(size_type n, const T& value)
    {
        Append(n, [&](T* at) { std::uninitialized_fill_n(at, n, value); });
    }

    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        Append(1, [&](T* at) { ::new (static_cast<void*>(at)) T(std::forward<Args>(args)...); });
        return back();
    }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    // Inserts `n` copies of `value` before `pos`.
    iterator insert(const_iterator pos, size_type n, const T& value)
    {
        return Insert(pos, n, [&](T* at) { std::uninitialized_fill_n(at, n, value); });
    }

    iterator insert(const_iterator pos, const T& value) { return insert(pos, 1, value); }

    // Inserts copies of [first, last), which may lie inside this vector, before `pos`.
    template <class It, EnableIfIterator<It> = 0>
    iterator insert(const_iterator pos, It first, It last)
    {
        const auto n = CountOf(first, last, "vector::insert");
        return Insert(pos, n, [&](T* at) { std::uninitialized_copy(first, last, at); });
    }

    iterator erase(const_iterator first, const_iterator last)
    {
        T* from = begin_ + (first - begin_);
        T* new_end = std::move(begin_ + (last - begin_), end_, from);
        DestroyRange(new_end, end_);
        end_ = new_end;
        return from;
    }

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

    void pop_back() noexcept
    {
        --end_;
        end_->~T();
    }

    // Destroys the elements from the last to the first; the block stays.
    void clear() noexcept
    {
        DestroyRange(begin_, end_);
        end_ = begin_;
    }

    // Cuts, or appends value-initialised elements (zero for plain types).
    void resize(size_type n)
    {
        if (n <= size()) {
            DestroyRange(begin_ + n, end_);
            end_ = begin_ + n;
            return;
        }
        const size_type added = n - size();
        Append(added, [&](T* at) { std::uninitialized_value_construct_n(at, added); });
    }

    void swap(vector_t& other) noexcept
    {
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
        std::swap(end_of_storage_, other.end_of_storage_);
        std::swap(allocator_, other.allocator_);
    }

private:
    friend struct detail::VectorLayout;

    // Destroys a range from its last element to its first unless dismissed.
    struct RangeGuard {
        T* first;
        T* last;
        ~RangeGuard() { DestroyRange(first, last); }
        void Dismiss() { first = last; }
    };

    // Frees a new block unless dismissed.
    struct BlockGuard {
        vector_t* owner;
        T* block;
        ~BlockGuard() { owner->Deallocate(block); }
    };

    static void DestroyRange(T* first, T* last) noexcept
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (last != first)
                (--last)->~T();
        }
    }

    // Moves (or, when moving may throw, copies) [first, last) into raw memory at `to`.
    static void Transfer(T* first, T* last, T* to)
    {
        if constexpr (std::is_nothrow_move_constructible_v<T>)
            std::uninitialized_move(first, last, to);
        else
            std::uninitialized_copy(first, last, to);
    }

    template <class It>
    size_type CountOf(It first, It last, const char* what) const
    {
        const auto n = std::distance(first, last);
        if (n < 0 || static_cast<std::uint64_t>(n) > kMaxSize)
            throw std::length_error(what);
        return static_cast<size_type>(n);
    }

    T* Allocate(size_type count)
    {
        const auto bytes = static_cast<std::uint32_t>(count * sizeof(T));
        void* block = allocator_ ? allocator_->Alloc(bytes) : std::malloc(bytes);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void Deallocate(T* block) noexcept
    {
        if (block)
            FreeBlock(allocator_, block);
    }

    // The larger of twice the size and size + n, capped at the element limit so that the
    // block size cannot wrap around.
    size_type GrownCapacity(size_type n) const noexcept
    {
        const std::uint64_t doubled = std::uint64_t{size()} * 2;
        const std::uint64_t wanted = std::max<std::uint64_t>(doubled, std::uint64_t{size()} + n);
        return static_cast<size_type>(std::min<std::uint64_t>(wanted, kMaxSize));
    }

    // Moves the elements into a new block of `capacity` elements, leaving a gap of `gap`
    // elements at index `at` that `build` fills first: a source inside the old block is still
    // intact while it is copied. On failure the vector is unchanged.
    template <class Build>
    void Relocate(size_type capacity, size_type at, size_type gap, Build build)
    {
        T* block = Allocate(capacity);
        BlockGuard block_guard{this, block};
        T* gap_begin = block + at;
        T* gap_end = gap_begin + gap;
        build(gap_begin);
        RangeGuard gap_guard{gap_begin, gap_end};
        Transfer(begin_, begin_ + at, block);
        RangeGuard head_guard{block, gap_begin};
        Transfer(begin_ + at, end_, gap_end);
        head_guard.Dismiss();
        gap_guard.Dismiss();
        block_guard.block = nullptr;

        const size_type count = size() + gap;
        DestroyRange(begin_, end_);
        Deallocate(begin_);
        begin_ = block;
        end_ = block + count;
        end_of_storage_ = block + capacity;
    }

    template <class Build>
    void Append(size_type n, Build build)
    {
        if (n > kMaxSize - size())
            throw std::length_error("vector::append");
        if (n == 0)
            return;
        if (n <= static_cast<size_type>(end_of_storage_ - end_)) {
            build(end_);
            end_ += n;
        } else {
            Relocate(GrownCapacity(n), size(), n, build);
        }
    }

    template <class Build>
    iterator Insert(const_iterator pos, size_type n, Build build)
    {
        const auto at = static_cast<size_type>(pos - begin_);
        if (n > kMaxSize - size())
            throw std::length_error("vector::insert");
        if (n == 0)
            return begin_ + at;
        if (n <= static_cast<size_type>(end_of_storage_ - end_)) {
            // Built at the end first, so that a source inside the vector is still in place.
            T* old_end = end_;
            build(end_);
            end_ += n;
            std::rotate(begin_ + at, old_end, end_);
        } else {
            Relocate(GrownCapacity(n), at, n, build);
        }
        return begin_ + at;
    }

    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* end_of_storage_ = nullptr;
    IAllocator* allocator_ = nullptr;
};

template <class T>
void swap(vector_t<T>& a, vector_t<T>& b) noexcept
{
    a.swap(b);
}

namespace detail {

// The field order is part of the cross-module layout; on the 32-bit target it is fixed.
struct VectorLayout {
    using V = vector_t<std::uint32_t>;
    static_assert(offsetof(V, begin_) == 0);
    static_assert(offsetof(V, end_) == sizeof(void*));
    static_assert(offsetof(V, end_of_storage_) == 2 * sizeof(void*));
    static_assert(offsetof(V, allocator_) == 3 * sizeof(void*));
#if defined(__i386__)
    static_assert(sizeof(V) == 16);
#endif
};

}  // namespace detail

}  // namespace orx
