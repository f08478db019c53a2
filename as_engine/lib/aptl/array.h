// The engine library's array template: elements stored contiguously, the first 256 bytes of them
// inside the array object itself, a buffer from a `ZafAllocator` beyond that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include "ZUtils/zaf_allocator.h"
#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"

namespace aptl {

namespace detail {

// Growth policy tag of the array (only the one kind exists).
template <int Kind>
struct ResizeTraits {};

// The source text named in the array's check lines.
inline constexpr const char kArraySource[] = "lib/aptl/array";

void LogIndexOutOfRange(int line);

}  // namespace detail

template <class T, class ArgT = const T&, class Traits = detail::ResizeTraits<1>>
class array {
public:
    static constexpr std::size_t kInlineBytes = 256;
    static constexpr std::uint32_t kInlineCapacity =
        static_cast<std::uint32_t>(kInlineBytes / sizeof(T));

    explicit array(const ZafAllocator* allocator) : allocator_(allocator) {}
    // Takes the source's allocator and reserves its count once. Throws ZAFErrorException (the
    // count ceiling, no memory, or an element copy's exception, the copy then left empty).
    array(const array& other);
    // Assign, throwing ZAFErrorException with its code.
    array& operator=(const array& other);
    ~array() { Release(); }

    std::uint32_t count() const { return count_; }
    std::uint32_t capacity() const { return capacity_; }
    bool uses_inline_room() const { return data() == InlineRoom(); }
    const ZafAllocator* allocator() const { return allocator_; }
    int last_error() const { return last_error_; }
    // Elements beyond this many cannot be held: their bytes would not fit 32 bits.
    static std::uint32_t element_ceiling();

    // An index outside the elements is logged and throws ZAFErrorException
    // (ZAF_ERROR_INVALID_ARGUMENT); nothing is read.
    T& operator[](std::int64_t index);
    const T& operator[](std::int64_t index) const;

    T* begin() { return data(); }
    T* end() { return data() + count_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count_; }

    // 0; ZAF_ERROR_INVALID_ARGUMENT past the ceiling, an element copy's code; throws
    // ZAFErrorException (ZAF_ERROR_NO_MEMORY) when the buffer cannot be allocated.
    int Reserve(std::uint32_t n);
    // Position beyond the count appends. 0 or an error code.
    int Insert(std::uint32_t position, ArgT element);
    // Throws ZAFErrorException with the code on failure.
    void Append(ArgT element);
    void Clear();
    // Copies the other array's elements. 0 or an error code.
    int Assign(const array& other);

private:
    T* data() { return data_ ? data_ : InlineRoom(); }
    const T* data() const { return data_ ? data_ : InlineRoom(); }
    T* InlineRoom() { return reinterpret_cast<T*>(inline_room_); }
    const T* InlineRoom() const { return reinterpret_cast<const T*>(inline_room_); }
    void DestroyElements();
    void Release();
    int CheckedReserve(std::uint32_t n);

    alignas(T) unsigned char inline_room_[kInlineBytes > 0 ? kInlineBytes : 1];
    // Null while the elements live in the inline room (so a copied object never points into
    // another object's room).
    T* data_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = kInlineCapacity;
    const ZafAllocator* allocator_;
    int last_error_ = 0;
};

template <class T, class ArgT, class Traits>
std::uint32_t array<T, ArgT, Traits>::element_ceiling()
{
    static const std::uint32_t ceiling =
        static_cast<std::uint32_t>(std::numeric_limits<std::uint32_t>::max() / sizeof(T));
    return ceiling;
}

template <class T, class ArgT, class Traits>
array<T, ArgT, Traits>::array(const array& other) : allocator_(other.allocator_)
{
    if (other.count_ == 0)
        return;
    // The whole count at once: a copy takes at most one heap buffer.
    const int reserved = CheckedReserve(other.count_);
    if (reserved != ZAF_OK) {
        last_error_ = reserved;
        throw ZAFErrorException(reserved);
    }
    T* elements = data();
    const T* source = other.data();
    try {
        for (; count_ < other.count_; ++count_)
            new (elements + count_) T(source[count_]);
    } catch (...) {
        Release();
        throw;
    }
}

template <class T, class ArgT, class Traits>
array<T, ArgT, Traits>& array<T, ArgT, Traits>::operator=(const array& other)
{
    const int result = Assign(other);
    if (result != ZAF_OK)
        throw ZAFErrorException(result);
    return *this;
}

template <class T, class ArgT, class Traits>
T& array<T, ArgT, Traits>::operator[](std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(count_)) {
        detail::LogIndexOutOfRange(860);
        throw ZAFErrorException(ZAF_ERROR_INVALID_ARGUMENT);
    }
    return data()[index];
}

template <class T, class ArgT, class Traits>
const T& array<T, ArgT, Traits>::operator[](std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(count_)) {
        detail::LogIndexOutOfRange(867);
        throw ZAFErrorException(ZAF_ERROR_INVALID_ARGUMENT);
    }
    return data()[index];
}

template <class T, class ArgT, class Traits>
int array<T, ArgT, Traits>::Reserve(std::uint32_t n)
{
    if (capacity_ >= n)
        return ZAF_OK;
    const std::uint64_t grown = n < 512 ? std::uint64_t{n} + n / 2 : std::uint64_t{n} + n / 10;
    const std::uint32_t new_capacity =
        grown > std::numeric_limits<std::uint32_t>::max() ? n : static_cast<std::uint32_t>(grown);
    if (new_capacity > element_ceiling())
        return ZAF_ERROR_INVALID_ARGUMENT;
    T* buffer = static_cast<T*>(zaf_allocator_malloc(allocator_, std::size_t{new_capacity} * sizeof(T)));
    if (!buffer)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    T* old = data();
    std::uint32_t copied = 0;
    try {
        for (; copied < count_; ++copied)
            new (buffer + copied) T(old[copied]);
    } catch (const ZAFErrorException& error) {
        while (copied > 0)
            buffer[--copied].~T();
        zaf_allocator_free(allocator_, buffer);
        return error.code();
    }
    for (std::uint32_t i = count_; i > 0; --i)
        old[i - 1].~T();
    if (data_)
        zaf_allocator_free(allocator_, data_);
    data_ = buffer;
    capacity_ = new_capacity;
    return ZAF_OK;
}

template <class T, class ArgT, class Traits>
int array<T, ArgT, Traits>::CheckedReserve(std::uint32_t n)
{
    try {
        return Reserve(n);
    } catch (const ZAFErrorException& error) {
        return error.code();
    }
}

template <class T, class ArgT, class Traits>
int array<T, ArgT, Traits>::Insert(std::uint32_t position, ArgT element)
{
    try {
        // Copied before the buffer may move: the element may be one of this array's.
        const T copy(element);
        if (count_ == capacity_) {
            if (count_ == std::numeric_limits<std::uint32_t>::max())
                return ZAF_ERROR_INVALID_ARGUMENT;
            const int result = CheckedReserve(count_ + 1);
            if (result == ZAF_ERROR_NO_MEMORY)
                return result;
            if (result != ZAF_OK) {
                log_error("ZAF_ERROR_INDICATION at %s:389", detail::kArraySource);
                return result;
            }
        }
        if (position > count_)
            position = count_;
        T* elements = data();
        if (position == count_) {
            new (elements + count_) T(copy);
            ++count_;
            return ZAF_OK;
        }
        new (elements + count_) T(elements[count_ - 1]);
        ++count_;
        for (std::uint32_t i = count_ - 2; i > position; --i)
            elements[i] = elements[i - 1];
        elements[position] = copy;
    } catch (const ZAFErrorException& error) {
        return error.code();
    }
    return ZAF_OK;
}

template <class T, class ArgT, class Traits>
void array<T, ArgT, Traits>::Append(ArgT element)
{
    const int result = Insert(count_, element);
    if (result != ZAF_OK) {
        last_error_ = result;
        throw ZAFErrorException(result);
    }
}

template <class T, class ArgT, class Traits>
void array<T, ArgT, Traits>::DestroyElements()
{
    T* elements = data();
    while (count_ > 0)
        elements[--count_].~T();
}

template <class T, class ArgT, class Traits>
void array<T, ArgT, Traits>::Release()
{
    DestroyElements();
    if (data_)
        zaf_allocator_free(allocator_, data_);
    data_ = nullptr;
    capacity_ = kInlineCapacity;
}

template <class T, class ArgT, class Traits>
void array<T, ArgT, Traits>::Clear()
{
    Release();
}

template <class T, class ArgT, class Traits>
int array<T, ArgT, Traits>::Assign(const array& other)
{
    if (&other == this)
        return ZAF_OK;
    const int reserved = CheckedReserve(other.count_);
    if (reserved == ZAF_ERROR_NO_MEMORY)
        return reserved;
    if (reserved != ZAF_OK) {
        log_error("ZAF_ERROR_INDICATION at %s:225", detail::kArraySource);
        return reserved;
    }
    T* elements = data();
    const T* source = other.data();
    try {
        const std::uint32_t common = count_ < other.count_ ? count_ : other.count_;
        for (std::uint32_t i = 0; i < common; ++i)
            elements[i] = source[i];
        while (count_ > other.count_)
            elements[--count_].~T();
        for (; count_ < other.count_; ++count_)
            new (elements + count_) T(source[count_]);
    } catch (const ZAFErrorException& error) {
        return error.code();
    }
    return ZAF_OK;
}

}  // namespace aptl
